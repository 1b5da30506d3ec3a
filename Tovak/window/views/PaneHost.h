#pragma once
// The part of the main window right of the project rail. From the model's pane layout it decides
// which of the three cards show (the side card, the editor card, the terminal card), sizes them
// from the live pane sizes, puts a divider between the side card and the editor/terminal column
// and another between the editor and the terminal, and writes the dragged sizes into the model
// once a drag ends (a double click restores a divider's default). With every pane hidden it
// shows the welcome view in its panes-closed form. Cards come from the window's card factory and
// are kept while hidden, so their own state survives a close and a reopen.
// A change of which panes show moves with the layout spring (not at all under reduce motion):
// staying cards move to their new frames, an arriving card fades in from 6 points off (the side
// card from the left, the editor from above, the terminal from below), a leaving one fades out
// the same way under the others, and the welcome view fades. One progress drives all of it.
#include "Tovak/window/PaneArrangement.h"
#include "Tovak/window/views/PaneCardFactory.h"

#include <QWidget>

#include <map>
#include <optional>

namespace tovak {

class ModelObserver;
class MotionAnimation;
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

    // The change of shown panes under way: 0 where it starts, 1 when it has ended.
    MotionAnimation& arrangement() const { return *arrange_; }
    // A double-clicked divider on its way back to its default.
    MotionAnimation& sizeReset() const { return *reset_; }
    // A pane's opacity now (1 unless it is arriving or leaving).
    static double opacityOf(const QWidget* w);

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void refresh();
    void relayout();
    double gap() const;
    double progress() const;
    double shownSize(PaneDivider divider) const;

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
    MotionAnimation* arrange_;
    MotionAnimation* reset_;
    std::optional<PaneDivider> resetting_;
    bool arranged_ = false;                // the first arrangement appears as it is
    std::map<QWidget*, QRect> leaving_;    // shown when the change began: the frame it had
};

} // namespace tovak
