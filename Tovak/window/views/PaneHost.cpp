/*
 * Arranges the side, editor and terminal cards, their dividers and the welcome view from the
 * model's layout and the live pane sizes. A model or style change goes to `refresh`, which works
 * out what shows, creates missing widgets and starts a transition if the set of panes changed.
 * Every animation step, size change and resize ends in `relayout`, which recomputes all frames
 * from the current state. Dragging alters the live sizes, and the model gets them when the drag
 * ends.
 */
#include "Tovak/window/views/PaneHost.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/PaneSizes.h"
#include "Tovak/window/views/FadePresence.h"
#include "Tovak/window/views/PaneCard.h"
#include "Tovak/window/views/PaneResizeHandle.h"
#include "Tovak/window/views/WelcomeView.h"

#include <QEvent>

#include <algorithm>

namespace tovak {

namespace {

// Adding 0.5 before the cut to int rounds positive values: from 10 to 20 at 0.25 the sum is 13.0,
// giving 13.
QRect lerp(const QRect& a, const QRect& b, double t) {
    auto mix = [t](int x, int y) { return int(x + (y - x) * t + 0.5); };
    return QRect(QPoint(mix(a.left(), b.left()), mix(a.top(), b.top())), QSize(mix(a.width(), b.width()), mix(a.height(), b.height())));
}

} // namespace

double PaneHost::opacityOf(const QWidget* w) { return widgetOpacity(w); }

PaneHost::PaneHost(TovakModel& model, WindowPeers& peers, PaneCardFactory& cards, PaneFocusTracker& tracker,
                   PaneSizes& sizes, SideCardState& sideState, QWidget* parent)
    : QWidget(parent), model_(model), peers_(peers), cards_(cards), tracker_(tracker), sizes_(sizes), sideState_(sideState) {
    setObjectName("pane-host");
    sideDivider_ = new PaneResizeHandle(PaneResizeHandle::Axis::horizontal, gap(), this);
    sideDivider_->setToolTip("拖动调整宽度，双击恢复默认");
    sideDivider_->value = [this] { return sizes_.sidebarWidth(); };
    // The rail width is read when the handle asks for its range, so `setProjectRailWidth` has
    // nothing to recompute.
    sideDivider_->limit = [this](QSize window) { return PaneLimits::sideDragRange(window.width(), projectRailWidth_); };
    sideDivider_->onChange = [this](double v) { sizes_.setSidebarWidth(v); };
    sideDivider_->onReset = [this] { resetSize(PaneDivider::side); };

    terminalDivider_ = new PaneResizeHandle(PaneResizeHandle::Axis::vertical, gap(), this);
    // The terminal lies below its divider, so its height grows as the divider moves up.
    terminalDivider_->inverted = true;
    terminalDivider_->setToolTip("拖动调整终端高度，双击恢复默认");
    terminalDivider_->value = [this] { return sizes_.terminalHeight(); };
    terminalDivider_->limit = [](QSize window) { return PaneLimits::terminalDragRange(window.height()); };
    terminalDivider_->onChange = [this](double v) { sizes_.setTerminalHeight(v); };
    terminalDivider_->onReset = [this] { resetSize(PaneDivider::terminal); };

    for (PaneResizeHandle* divider : {sideDivider_, terminalDivider_}) {
        divider->onBegin = [this] {
            sizes_.dragging = true;
            PaneSizes::beginLiveResize();
        };
        divider->onEnd = [this] { commitSizes(); };
    }
    arrange_ = MotionAnimation::noFade(this, Motion::layout(), [this](const QVariant&) { relayout(); });
    // 1 is the resting state: `relayout` takes anything lower for a transition under way.
    arrange_->jumpTo(1.0);
    reset_ = MotionAnimation::noFade(this, Motion::layout(), [this](const QVariant&) { relayout(); });
    connect(&sizes_, &PaneSizes::sidebarWidthChanged, this, [this] { relayout(); });
    connect(&sizes_, &PaneSizes::terminalHeightChanged, this, [this] { relayout(); });
    // The layout and the terminal session decide which panes show; the theme decides the gap.
    new ModelObserver(model_, {PropertyId::paneLayout, PropertyId::terminalSession, PropertyId::theme},
                      [this] { refresh(); }, this);
    // Comes last because `refresh` uses the dividers and `arrange_` made above.
    refresh();
}

double PaneHost::gap() const { return model_.settings.theme->resolvedDefinition().style.paneGap; }

void PaneHost::setProjectRailWidth(double width) { projectRailWidth_ = width; }

void PaneHost::commitSizes() { commitPaneSizes(model_, sizes_); }

void PaneHost::resetSize(PaneDivider divider) {
    // The default goes into the live sizes and the model at once; the divider moves to it with
    // the layout spring (at once under reduce motion).
    const double before = divider == PaneDivider::side ? sizes_.sidebarWidth() : sizes_.terminalHeight();
    resetting_ = divider;
    // The old size has to be read and set as the starting point before `resetPaneSize` replaces
    // the live one. If a side width of 340 went back to 260, the live size would be 260 at once
    // while the shown size travels from 340.
    reset_->jumpTo(before);
    resetPaneSize(model_, sizes_, divider);
    reset_->animateTo(divider == PaneDivider::side ? sizes_.sidebarWidth() : sizes_.terminalHeight());
}

// Exact comparison works here because `resetSize` gives the animation the live value itself as its
// target; a later change of the live size breaks the match and ends the detour.
double PaneHost::shownSize(PaneDivider divider) const {
    const double live = divider == PaneDivider::side ? sizes_.sidebarWidth() : sizes_.terminalHeight();
    // Only while the spring still heads for the live size: a drag that follows takes over.
    if (resetting_ != divider || reset_->target().toDouble() != live) return live;
    return reset_->value().toDouble();
}

void PaneHost::refresh() {
    PerfLog::shared().countBody("PaneHost");
    const PaneVisibility next = PaneVisibility::of(model_.settings.paneLayout, model_.settings.terminalSession.get() != nullptr);
    // False on the first call, so the opening arrangement is laid out without a transition.
    const bool changed = arranged_ && next != visibility_;
    if (changed) {
        // Every pane on screen now starts from where it is (a pane still leaving from an earlier
        // change included).
        leaving_.clear();
        // The dividers are not recorded here, so during a change a divider that is needed fades in
        // at its new place and one no longer needed hides at once.
        for (QWidget* w : std::initializer_list<QWidget*>{side_, editor_, terminal_, welcome_})
            if (w && !w->isHidden()) leaving_[w] = w->geometry();
    }
    visibility_ = next;
    arranged_ = true;
    // Cards are made the first time they are needed. A factory that returns null is asked again on
    // the next refresh, and `place` skips the empty slot meanwhile.
    if (visibility_.side && !side_) {
        side_ = cards_.makeSideCard(model_, tracker_, sideState_);
        if (side_) side_->setParent(this);
    }
    if (visibility_.editor && !editor_) {
        editor_ = cards_.makeEditorCard(model_, tracker_);
        if (editor_) editor_->setParent(this);
    }
    if (visibility_.terminal && !terminal_) {
        terminal_ = cards_.makeTerminalCard(model_, tracker_);
        if (terminal_) terminal_->setParent(this);
    }
    if (visibility_.welcome() && !welcome_) welcome_ = new WelcomeView(model_, peers_, true, this);
    sideDivider_->setThickness(gap());
    terminalDivider_->setThickness(gap());
    if (changed) {
        // Restarting from 0 pairs with the frames just recorded in `leaving_`. Without a change
        // the progress is left alone, so a theme change during a transition does not restart it.
        arrange_->jumpTo(0.0);
        arrange_->animateTo(1.0);  // at once under reduce motion or off screen
    } else {
        relayout();
    }
}

double PaneHost::progress() const { return arrange_->value().toDouble(); }

void PaneHost::relayout() {
    const double g = gap();
    const QRectF area = QRectF(rect()).adjusted(g, g, -g, -g);
    const PaneVisibility v = visibility_;
    // A card's frame keeps room for its ring and shadow outside the card itself; the card's own
    // rectangle is what lines up with the pane gap.
    const double t = std::clamp(progress(), 0.0, 1.0);
    const bool moving = t < 1;
    if (!moving) leaving_.clear();
    // Turns a card rectangle into the widget's geometry by adding the margins: with 8 points on
    // each side, a 300-point card needs a 316-point widget.
    auto frame = [](QWidget* w, const QRectF& r) {
        const QMargins m = qobject_cast<CardFrame*>(w) ? w->contentsMargins() : QMargins();
        return r.toAlignedRect().adjusted(-m.left(), -m.top(), m.right(), m.bottom());
    };
    // Places one widget by whether it shows now and whether it was on screen when the change
    // began: staying, arriving, leaving, or hidden throughout.
    auto place = [&](QWidget* w, bool shown, const QRectF& r, QPoint offset = {}) {
        if (!w) return;
        auto from = leaving_.find(w);
        const bool wasShown = from != leaving_.end();
        if (!moving || (!shown && !wasShown)) {
            // Opacity goes back to 1 even for a widget being hidden, so a card that faded out is
            // not left transparent for its next showing.
            setWidgetOpacity(w, 1);
            w->setVisible(shown);
            if (shown) w->setGeometry(frame(w, r));
            return;
        }
        w->setVisible(true);
        if (shown && wasShown) {
            setWidgetOpacity(w, 1);
            w->setGeometry(lerp(from->second, frame(w, r), t));
        } else if (shown) {
            setWidgetOpacity(w, t);
            // The offset shrinks as the card fades in: the editor starts 6 points above its frame
            // and is 3 above it at half progress.
            w->setGeometry(frame(w, r).translated(offset * (1 - t)));
        } else {
            setWidgetOpacity(w, 1 - t);
            // A leaving widget keeps its recorded size and merely shifts, so its content is not
            // squeezed on the way out.
            w->setGeometry(from->second.translated(offset * t));
            w->lower();  // under the panes taking its place
        }
    };
    place(welcome_, v.welcome(), rect());
    // Cards created after the dividers would otherwise be stacked above them.
    sideDivider_->raise();
    terminalDivider_->raise();
    const bool sideDivider = v.side && v.mainColumn();
    double sideWidth = area.width();
    // Without an editor or terminal the side card takes the whole area. The cap limits this layout
    // but leaves the stored width as it is, so a wider host brings it back.
    if (v.mainColumn()) sideWidth = std::min(shownSize(PaneDivider::side), PaneLimits::widestSide(width()));
    place(side_, v.side, QRectF(area.left(), area.top(), v.side ? sideWidth : 0, area.height()), QPoint(-6, 0));
    QRectF column = area;
    // In a 1000-point host with a gap of 8 and a side width of 260, the divider runs from 268 to
    // 276 and the column from 276 to 992.
    if (v.side) column.setLeft(area.left() + sideWidth + (sideDivider ? g : 0));
    place(sideDivider_, sideDivider, QRectF(area.left() + sideWidth, area.top(), g, area.height()));
    const bool terminalDivider = v.editor && v.terminal;
    double terminalHeight = column.height();
    // The terminal gives way so that the editor keeps its minimum height; in a very short column
    // it shrinks to 0 rather than going negative.
    if (v.editor && v.terminal)
        terminalHeight = std::max(0.0, std::min(shownSize(PaneDivider::terminal), column.height() - g - PaneLimits::editorMinimumHeight));
    // In a 600-point column with a gap of 8 and a terminal of 200, the editor gets 392, the
    // divider spans 392 to 400 and the terminal fills the rest.
    const double editorHeight = v.terminal ? column.height() - terminalHeight - (terminalDivider ? g : 0) : column.height();
    place(editor_, v.editor, QRectF(column.left(), column.top(), column.width(), editorHeight), QPoint(0, -6));
    place(terminalDivider_, terminalDivider, QRectF(column.left(), column.top() + editorHeight, column.width(), g));
    place(terminal_, v.terminal, QRectF(column.left(), column.bottom() - terminalHeight, column.width(), terminalHeight),
          QPoint(0, 6));
}

void PaneHost::resizeEvent(QResizeEvent*) { relayout(); }

void PaneHost::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new style may bring another pane gap, which also sets the dividers' thickness.
    if (event->type() == QEvent::StyleChange) refresh();
}

} // namespace tovak
