#pragma once
// The sheet in which the user ties the agents to the open project: what Claude Code's hooks do,
// whether they are installed, the guardrail and call-check options, install / reinstall / update
// / remove through HooksInstaller, then the Codex section and the MCP section. The options are
// seeded from the file when the sheet is made; "完成" and Esc clear the model's flag.
#include "Tovak/agents/HooksInstaller.h"
#include "Tovak/agents/views/MCPClientsSection.h"

#include <QWidget>

#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tovak {

class CodexHooksSection;
class TovakModel;

class HooksSetupSheet final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<std::string> hookSource;            // none: the tovak-hook beside the app
        std::map<MCPInstaller::Client, std::string> mcpConfigPaths; // none: each client's own file
        std::optional<MCPInstaller::ClaudeProgram> claude;
    };
    HooksSetupSheet(TovakModel& model, Options options = {}, QWidget* parent = nullptr);

    void install();
    void remove();
    void dismiss();
    const HooksInstaller::Status& status() const { return status_; }
    CodexHooksSection* codexSection() const { return codex_; }
    MCPClientsSection* mcpSection() const { return mcp_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void report(const std::exception_ptr& failure);
    void refresh();

    TovakModel& model_;
    Options options_;
    std::optional<std::string> root_;
    std::string hookPath_;
    HooksInstaller::Status status_;
    QCheckBox* guarded_;
    QCheckBox* checked_;
    QLabel* message_;
    QLabel* statusText_;
    QPushButton* removeButton_;
    QPushButton* mainButton_;
    CodexHooksSection* codex_;
    MCPClientsSection* mcp_;
};

} // namespace tovak
