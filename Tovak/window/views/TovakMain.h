#pragma once
// The main window's content area. While no snapshot is loaded it shows the welcome view alone;
// afterwards the project rail at the leading edge and the pane host beside it, with the top
// notices, the floating assist and the tour card floating above. It owns the layout state the
// rail and the panes share (the focus tracker, the live pane sizes, the file tree's filter and
// expansion, the user's choice to show project names), keeps the live sizes in step with the
// stored layout, turns the model's focus requests into keyboard focus one event-loop turn later
// (only when the request is still the current one), reports presses in panes to the model, and
// refreshes the agent activity capsule every 30 seconds while a repository is open.
#include "Tovak/model/Clock.h"
#include "Tovak/window/PaneSizes.h"
#include "Tovak/window/views/PaneCardFactory.h"
#include "Tovak/window/views/PaneFocusTracker.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

namespace tovak {

class FloatingAssist;
class MotionAnimation;
class PaneHost;
class ProjectRail;
class TopNotices;
class TovakModel;
class WelcomeView;
class WindowPeers;

class TovakMain : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds activityTick{30};

    TovakMain(TovakModel& model, WindowPeers& peers, PaneCardFactory& cards, QWidget* parent = nullptr);
    ~TovakMain() override;

    PaneFocusTracker& tracker() { return tracker_; }
    PaneSizes& sizes() { return sizes_; }
    bool namesExpanded() const;
    void setNamesExpanded(bool expanded);
    ProjectRail* rail() const { return rail_; }
    PaneHost* host() const { return host_; }
    WelcomeView* welcome() const { return welcome_; }
    bool showingPanes() const { return panesShown_; }
    double railInset() const;
    // The rail's width as the names toggle moves it.
    MotionAnimation& railWidth() const { return *railWidth_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void refresh();
    void showPanes();
    void hidePanes();
    void relayout();
    void scheduleTick();
    void focusRequested();

    TovakModel& model_;
    WindowPeers& peers_;
    PaneCardFactory& cards_;
    PaneFocusTracker tracker_;
    PaneSizes sizes_;
    SideCardState sideState_;
    std::optional<bool> projectNamesExpanded_;
    WelcomeView* welcome_ = nullptr;
    ProjectRail* rail_ = nullptr;
    PaneHost* host_ = nullptr;
    TopNotices* notices_ = nullptr;
    FloatingAssist* assist_ = nullptr;
    QWidget* tour_ = nullptr;
    PaneLayoutState lastLayout_;
    std::optional<std::string> tickRepository_;
    ScheduledCall tick_;
    bool panesShown_ = false;
    MotionAnimation* railWidth_;
};

} // namespace tovak
