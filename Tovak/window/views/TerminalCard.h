#pragma once
// The terminal card (a `PaneCard` of the terminal pane): the terminal tabs of the open project and an "AI" tab in its title row;
// all terminals, split, explain and translate the terminal's selection, new tab and reopen in
// its toolbar; the selected terminal (or, on the AI tab, the agent pane over it, the terminal
// kept in place and taking no clicks) in its body, or the terminals in columns once the pane is
// split. It owns the rename prompt of a tab. Everything else is model state; the terminal views,
// the agent pane and the column view come from their areas through `TerminalCardParts`.
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/views/PaneCard.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QToolButton;

namespace tovak {

class ModelObserver;
class PaneTabGroup;
class SheetOverlay;
class SplitMenu;
class TerminalEmulator;

struct TerminalCardParts {
    // The window's focus tracker hears presses in the card; nothing: a press focuses the pane
    // in the model.
    PaneFocusTracker* tracker = nullptr;
    // The view of a session's terminal; nothing: a blank area.
    std::function<QWidget*(const TerminalSessionPointer& session, QWidget* parent)> terminalView;
    // The tab title (the session's name, else the program's title); nothing: the name or "终端".
    std::function<std::string(const TerminalSessionBase& session)> displayTitle;
    // The terminal's selected text, when the view is not the terminal area's own.
    std::function<std::optional<std::string>(const TerminalSessionBase& session)> selectedText;
    std::function<QWidget*(QWidget* parent)> agentPane;
    std::function<QWidget*(const PaneColumns& columns, QWidget* parent)> columnsView;
};

// The terminal view factory over the terminal area's widget: `emulator` finds a session's
// emulator (nothing: no view).
std::function<QWidget*(const TerminalSessionPointer&, QWidget*)> terminalViewFactory(
    std::function<TerminalEmulator*(const TerminalSessionBase&)> emulator);

class TerminalCard final : public PaneCard {
    Q_OBJECT
public:
    TerminalCard(WindowPeers& peers, TerminalCardParts parts = {}, QWidget* parent = nullptr);

    PaneTabGroup* tabs() const { return tabGroup_; }
    QWidget* titleWidget() const { return title_; }
    QWidget* terminalView() const { return terminal_; }
    QWidget* agentPane() const { return agent_; }
    QWidget* columnsView() const { return columns_; }
    QToolButton* toolButton(const QString& objectName) const;
    SheetOverlay* renamePrompt() const { return rename_; }
    QLineEdit* renameField() const { return renameField_; }
    void openRename(const TerminalSessionPointer& session);
    std::vector<std::string> tabTitles() const;
    void refresh();

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PaneColumns columnsOfProject() const;
    void rebuildTitle(const PaneColumns& columns);
    void rebuildBody(const PaneColumns& columns);
    void assistOnSelection(AIAssistState::Mode mode);
    void placeAgent();
    void closeRename();
    std::string titleOf(const TerminalSessionBase& s) const;

    WindowPeers& peers_;
    TerminalCardParts parts_;
    QWidget* toolbar_;
    QToolButton* allTerminals_;
    SplitMenu* split_;
    QWidget* title_ = nullptr;
    PaneTabGroup* tabGroup_ = nullptr;
    QWidget* body_ = nullptr;
    QPointer<QWidget> terminal_;
    QPointer<QWidget> agent_;
    QPointer<QWidget> columns_;
    TerminalSessionPointer shownSession_;
    std::string bodySignature_;
    std::string titleSignature_;
    SheetOverlay* rename_ = nullptr;
    QLineEdit* renameField_ = nullptr;
    TerminalSessionPointer renaming_;
    ModelObserver* observer_;
};

} // namespace tovak
