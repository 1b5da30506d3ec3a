#pragma once
// The all-terminals sheet: every terminal of every project and the sessions of no project, in
// the list's groups, searchable and walked with the keyboard; a jump (double click, Return)
// leaves the row in the terminal model's `terminalJump` and closes the sheet, whose owner then
// runs performTerminalJump. Ending one terminal (its button, Ctrl+Backspace), the idle ones, all
// background terminals, and moving a session of no project into the open project are the
// model's actions, one at a time. The list reloads at once when the model's revision changes
// and every 2 seconds while shown.
#include "Tovak/terminal/AllTerminals.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace tovak {

class ModelObserver;
class TerminalModel;
class TovakModel;

class AllTerminalsSheet final : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<AllTerminalList()>;
    AllTerminalsSheet(TovakModel& model, TerminalModel& terminals, Loader load = {}, QWidget* parent = nullptr);
    ~AllTerminalsSheet() override;

    QSize sizeHint() const override { return {680, 480}; }

    void reload();
    void setQuery(const QString& query);
    std::vector<AllTerminalGroup> visibleGroups() const;
    const std::optional<Uuid>& selection() const { return selection_; }
    void moveSelection(int step);
    void jump(const AllTerminalRow& row);
    void jumpToSelection();
    void endSelectedTerminal();
    bool loading() const { return loading_; }

    static QString statusText(const AllTerminalRow& row, double nowReferenceSeconds);

    std::function<void()> onDismiss;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void perform(const std::function<void()>& action);
    void dismiss();
    QWidget* makeRow(const AllTerminalGroup& group, const AllTerminalRow& row);

    TovakModel& model_;
    TerminalModel& terminals_;
    Loader load_;
    AllTerminalList list_;
    QString query_;
    std::optional<Uuid> selection_;
    bool loading_ = true;
    bool acting_ = false;
    QLineEdit* search_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QPushButton* idleButton_ = nullptr;
    QPushButton* endAllButton_ = nullptr;
    QTimer* timer_ = nullptr;
    ModelObserver* observer_ = nullptr;
};

} // namespace tovak
