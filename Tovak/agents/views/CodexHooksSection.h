#pragma once
// The Codex part of the hooks setup sheet: writes, updates or removes the app's entries in the
// project's .codex/hooks.json with the guardrail and call-check options, and says whether they
// are there. Codex trusts each hook by its definition, so the texts send the user to /hooks after
// every write; the section sets no trust itself. The options are read from the file when the
// section is made and take effect only when written.
#include "Tovak/agents/HooksInstaller.h"

#include <QWidget>

#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tovak {

class CodexHooksSection final : public QWidget {
    Q_OBJECT
public:
    // `hookPath` is where the settings folder keeps its copy of tovak-hook.
    // `hookSource` the program copied there (none: the one beside the app).
    CodexHooksSection(std::optional<std::string> root, std::string hookPath, std::optional<std::string> hookSource,
                      QWidget* parent = nullptr);

    void write();
    void remove();
    const HooksInstaller::Status& status() const { return status_; }

private:
    void readStatus();
    void report(const std::exception_ptr& failure);
    void refresh();

    std::optional<std::string> root_;
    std::string hookPath_;
    std::optional<std::string> hookSource_;
    HooksInstaller::Status status_;
    QCheckBox* guarded_;
    QCheckBox* checked_;
    QLabel* statusText_;
    QLabel* message_;
    QPushButton* removeButton_;
    QPushButton* writeButton_;
};

} // namespace tovak
