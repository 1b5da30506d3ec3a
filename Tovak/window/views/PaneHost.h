#pragma once
// The part of the main window right of the project rail. From the model's pane layout it decides
// which of the three cards show (the side card, the editor card, the terminal card), sizes them
// from the live pane sizes, puts a divider between the side card and the editor/terminal column
// and another between the editor and the terminal, and writes the dragged sizes into the model
// once a drag ends (a double click restores a divider's default). With every pane hidden it
// shows the welcome view in its panes-closed form. Cards come from the window's card factory and
// are kept while hidden, so their own state survives a close and a reopen.
#include "Tovak/window/PaneArrangement.h"
#include "Tovak/window/views/PaneCardFactory.h"

#include <QWidget>

namespace tovak {

class ModelObserver;
class PaneCard;
class PaneFocusTracker;
class PaneResizeHandle;
class PaneSizes;
class TovakModel;
class WelcomeView;
class WindowPeers;

class PaneHost : public QWidget {
    Q_OBJECT
public:
    PaneHost(TovakModel& model, WindowPeers& peers, PaneCardFactory& cards, PaneFocusTracker& tracker,
             PaneSizes& sizes, SideCardState& sideState, QWidget* parent = nullptr);

    // The width the project rail takes, its inset included (for the side divider's range).
    void setProjectRailWidth(double width);

    PaneVisibility visibility() const { return visibility_; }
    PaneCard* sideCard() const { return side_; }
    PaneCard* editorCard() const { return editor_; }
    PaneCard* terminalCard() const { return terminal_; }
    PaneResizeHandle* sideDivider() const { return sideDivider_; }
    PaneResizeHandle* terminalDivider() const { return terminalDivider_; }
    WelcomeView* welcome() const { return welcome_; }

    void commitSizes();
    void resetSize(PaneDivider divider);

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void refresh();
    void relayout();
    double gap() const;

    TovakModel& model_;
    WindowPeers& peers_;
    PaneCardFactory& cards_;
    PaneFocusTracker& tracker_;
    PaneSizes& sizes_;
    SideCardState& sideState_;
    double projectRailWidth_ = 48;
    PaneVisibility visibility_;
    PaneCard* side_ = nullptr;
    PaneCard* editor_ = nullptr;
    PaneCard* terminal_ = nullptr;
    PaneResizeHandle* sideDivider_;
    PaneResizeHandle* terminalDivider_;
    WelcomeView* welcome_ = nullptr;
};

} // namespace tovak
