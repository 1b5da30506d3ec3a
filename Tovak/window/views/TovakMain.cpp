/*
 * Switches the window between the welcome view and the panes, and places their widgets by hand
 * instead of through a Qt layout. Model changes lead to refresh, which shows one side and ends in
 * relayout; resizes and steps of the rail's width animation go to relayout directly. The rail, the
 * host and the floating views are built on the first snapshot and afterwards only hidden and
 * shown, so they keep their state. The focus tracker and the repeating capsule update are stopped
 * while the panes are hidden.
 */
#include "Tovak/window/views/TovakMain.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/window/RailText.h"
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/views/FadePresence.h"
#include "Tovak/window/views/PaneHost.h"
#include "Tovak/window/views/ProjectRail.h"
#include "Tovak/window/views/TopNotices.h"
#include "Tovak/window/views/WelcomeView.h"

#include <QPointer>
#include <QTimer>

namespace tovak {

TovakMain::TovakMain(TovakModel& model, WindowPeers& peers, PaneCardFactory& cards, QWidget* parent)
    : QWidget(parent), model_(model), peers_(peers), cards_(cards) {
    setObjectName("main-content");
    // The rail is created only with the first snapshot, so until then a new width has nothing to
    // lay out.
    railWidth_ = MotionAnimation::noFade(this, Motion::layout(), [this](const QVariant&) {
        if (rail_) relayout();
    });
    railWidth_->jumpTo(RailMetrics::collapsedWidth);
    lastLayout_ = model_.settings.paneLayout;
    new ModelObserver(model_, {PropertyId::hasSnapshot, PropertyId::repositoryURL, PropertyId::theme}, [this] { refresh(); },
                      this);
    new ModelObserver(model_, {PropertyId::paneLayout}, [this] {
        const PaneLayoutState& layout = model_.settings.paneLayout;
        // A notification whose layout equals the last one seen must not push the stored sizes over
        // the live ones.
        if (layout == lastLayout_) return;
        lastLayout_ = layout;
        sizes_.sync(layout.sidebarWidth, layout.terminalHeight);
    }, this);
    // Not coalesced with other changes: every new request counts, even one equal but for its id.
    connect(&model_, &TovakModel::propertyChanged, this, [this](PropertyId id) {
        if (id == PropertyId::paneFocusRequest) focusRequested();
    });
    // Comes last because it may build the panes at once and lays them out, which reads railWidth_.
    refresh();
}

TovakMain::~TovakMain() { tracker_.stop(); }

double TovakMain::railInset() const { return RailMetrics::inset(model_.settings.theme); }

// Once the user has chosen, the choice holds at every width; before that the theme and the current
// width decide.
bool TovakMain::namesExpanded() const {
    return projectNamesExpanded_.value_or(RailMetrics::expandsNamesByItself(model_.settings.theme, width()));
}

// The animation must get its new target before relayout runs: relayout jumps to the end width when
// the target differs from the one it expects, which would skip the movement.
void TovakMain::setNamesExpanded(bool expanded) {
    projectNamesExpanded_ = expanded;
    // The rail's width moves with the layout spring (at once under reduce motion); the host
    // follows it frame by frame.
    railWidth_->update(expanded, expanded ? RailMetrics::expandedWidth : RailMetrics::collapsedWidth);
    relayout();
}

void TovakMain::refresh() {
    PerfLog::shared().countBody("TovakMain");
    if (!model_.project.hasSnapshot) hidePanes();
    else showPanes();
    const std::optional<std::string>& url = model_.project.repositoryURL.get();
    // Theme changes also lead here; comparing the URL keeps them from restarting the wait for the
    // next capsule update.
    if (showingPanes() && url != tickRepository_) {
        tickRepository_ = url;
        scheduleTick();
    }
    relayout();
}

void TovakMain::showPanes() {
    if (welcome_) welcome_->hide();
    if (!rail_) {
        rail_ = new ProjectRail(model_, peers_, this);
        rail_->expanded = [this] { return namesExpanded(); };
        rail_->setExpanded = [this](bool on) { setNamesExpanded(on); };
        host_ = new PaneHost(model_, peers_, cards_, tracker_, sizes_, sideState_, this);
        notices_ = new TopNotices(model_, cards_, this);
        assist_ = new FloatingAssist(model_, cards_, this);
        tour_ = cards_.makeTourCard(model_);
        if (tour_) tour_->setParent(this);
    }
    // The parts exist and are wired by now, so a refresh while they are showing must not start the
    // tracker or sync the sizes again.
    if (panesShown_) return;
    panesShown_ = true;
    rail_->show();
    host_->show();
    notices_->show();
    assist_->refresh();
    if (tour_) tour_->show();
    // Wiring on appear: the stored sizes, the tracker's reports, the press monitor (once).
    const PaneLayoutState& layout = model_.settings.paneLayout;
    lastLayout_ = layout;
    sizes_.sync(layout.sidebarWidth, layout.terminalHeight);
    // The tracker's callbacks hold the model through a QPointer and do nothing once it has been
    // destroyed.
    QPointer<TovakModel> model(&model_);
    tracker_.onClick = [model](TovakPane pane) {
        if (model) model->setFocusedPane(pane);
    };
    WindowPeers* peers = &peers_;
    tracker_.onColumnClick = [model, peers](TovakPane pane, const std::string& column) {
        if (model) peers->activateColumn(pane, column);
    };
    tracker_.activeColumn = [model, peers](TovakPane pane) -> std::optional<std::string> {
        if (!model) return std::nullopt;
        return peers->activeColumnID(pane);
    };
    tracker_.start();
}

// Forgetting tickRepository_ lets the same repository start the tick again when its panes return;
// otherwise the URL would compare equal and no update would be scheduled.
void TovakMain::hidePanes() {
    if (!welcome_) welcome_ = new WelcomeView(model_, peers_, false, this);
    welcome_->show();
    if (!rail_ || !panesShown_) return;
    panesShown_ = false;
    rail_->hide();
    host_->hide();
    notices_->hide();
    assist_->fade().setShown(false, false);
    if (tour_) tour_->hide();
    tracker_.stop();
    tick_.cancel();
    tickRepository_.reset();
}

// Each run schedules the next one, so the updates go on until tick_ is cancelled.
void TovakMain::scheduleTick() {
    tick_ = model_.clock().schedule(std::chrono::duration_cast<Clock::Duration>(activityTick), [this] {
        peers_.updateActivityCapsule();
        scheduleTick();
    });
}

// The request is copied and compared again when the timer fires. If two requests arrive in one
// turn, the first timer finds the second request in the model and gives up, and only the second
// moves the focus.
void TovakMain::focusRequested() {
    const std::optional<PaneFocusRequest> request = model_.settings.paneFocusRequest.get();
    if (!request) return;
    QPointer<TovakMain> self(this);
    QTimer::singleShot(0, this, [self, request] {
        if (!self || self->model_.settings.paneFocusRequest.get() != request) return;
        self->tracker_.focus(static_cast<TovakPane>(request->pane), request->prefersCommitEditor);
    });
}

void TovakMain::relayout() {
    if (welcome_) welcome_->setGeometry(rect());
    if (!rail_) return;
    const double inset = railInset();
    const bool expanded = namesExpanded();
    rail_->applyExpanded();
    const double target = expanded ? RailMetrics::expandedWidth : RailMetrics::collapsedWidth;
    // A change that came without the toggle (the width crossing the automatic bound) jumps.
    if (railWidth_->target().toDouble() != target) railWidth_->jumpTo(target);
    // The reveal set from this width is 0 when collapsed, 1 when expanded and 0.5 halfway.
    const double liveWidth = railWidth_->value().toDouble();
    // Titles fade and the highlight grows with the width, under the same animation.
    rail_->setReveal((liveWidth - RailMetrics::collapsedWidth) / (RailMetrics::expandedWidth - RailMetrics::collapsedWidth));
    const int railWidth = int(liveWidth + 0.5);
    rail_->setGeometry(int(inset), int(inset), railWidth, std::max(0, height() - int(2 * inset)));
    const double projectRailWidth = inset + railWidth;
    host_->setProjectRailWidth(projectRailWidth);
    // The host takes what the rail leaves: with an inset of 10 and a live width of 60.6, the rail
    // rounds to 61 and the host starts at 71. The lower bound of 0 covers a window narrower than
    // the rail.
    host_->setGeometry(int(projectRailWidth), 0, std::max(0, width() - int(projectRailWidth)), height());
    const QSize notices = notices_->sizeHint();
    notices_->setGeometry((width() - notices.width()) / 2, 0, notices.width(), notices.height());
    const QSize assist = assist_->sizeHint();
    assist_->setGeometry(width() - assist.width(), height() - assist.height(), assist.width(), assist.height());
    if (tour_) {
        const QSize tour = tour_->sizeHint();
        tour_->setGeometry(width() - tour.width(), height() - tour.height(), tour.width(), tour.height());
        tour_->raise();
    }
    // The tour card and the assist share the bottom right corner, so the order of the raises
    // matters: the assist ends up on top.
    notices_->raise();
    assist_->raise();
}

void TovakMain::resizeEvent(QResizeEvent*) { relayout(); }

} // namespace tovak
