#include "Tovak/window/views/PaneHost.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/PaneSizes.h"
#include "Tovak/window/views/PaneCard.h"
#include "Tovak/window/views/PaneResizeHandle.h"
#include "Tovak/window/views/WelcomeView.h"

#include <QEvent>

#include <algorithm>

namespace tovak {

PaneHost::PaneHost(TovakModel& model, WindowPeers& peers, PaneCardFactory& cards, PaneFocusTracker& tracker,
                   PaneSizes& sizes, SideCardState& sideState, QWidget* parent)
    : QWidget(parent), model_(model), peers_(peers), cards_(cards), tracker_(tracker), sizes_(sizes), sideState_(sideState) {
    setObjectName("pane-host");
    sideDivider_ = new PaneResizeHandle(PaneResizeHandle::Axis::horizontal, gap(), this);
    sideDivider_->setToolTip("拖动调整宽度，双击恢复默认");
    sideDivider_->value = [this] { return sizes_.sidebarWidth(); };
    sideDivider_->limit = [this](QSize window) { return PaneLimits::sideDragRange(window.width(), projectRailWidth_); };
    sideDivider_->onChange = [this](double v) { sizes_.setSidebarWidth(v); };
    sideDivider_->onReset = [this] { resetSize(PaneDivider::side); };

    terminalDivider_ = new PaneResizeHandle(PaneResizeHandle::Axis::vertical, gap(), this);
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
    connect(&sizes_, &PaneSizes::sidebarWidthChanged, this, [this] { relayout(); });
    connect(&sizes_, &PaneSizes::terminalHeightChanged, this, [this] { relayout(); });
    new ModelObserver(model_, {PropertyId::paneLayout, PropertyId::terminalSession, PropertyId::theme},
                      [this] { refresh(); }, this);
    refresh();
}

double PaneHost::gap() const { return model_.settings.theme->resolvedDefinition().style.paneGap; }

void PaneHost::setProjectRailWidth(double width) { projectRailWidth_ = width; }

void PaneHost::commitSizes() { commitPaneSizes(model_, sizes_); }

void PaneHost::resetSize(PaneDivider divider) { resetPaneSize(model_, sizes_, divider); }

void PaneHost::refresh() {
    PerfLog::shared().countBody("PaneHost");
    visibility_ = PaneVisibility::of(model_.settings.paneLayout, model_.settings.terminalSession.get() != nullptr);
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
    relayout();
}

void PaneHost::relayout() {
    const double g = gap();
    const QRectF area = QRectF(rect()).adjusted(g, g, -g, -g);
    const PaneVisibility v = visibility_;
    // A card's frame keeps room for its ring and shadow outside the card itself; the card's own
    // rectangle is what lines up with the pane gap.
    auto place = [](QWidget* w, bool shown, const QRectF& r) {
        if (!w) return;
        w->setVisible(shown);
        if (!shown) return;
        const QMargins m = qobject_cast<CardFrame*>(w) ? w->contentsMargins() : QMargins();
        w->setGeometry(r.toAlignedRect().adjusted(-m.left(), -m.top(), m.right(), m.bottom()));
    };
    place(welcome_, v.welcome(), rect());
    sideDivider_->raise();
    terminalDivider_->raise();
    const bool sideDivider = v.side && v.mainColumn();
    double sideWidth = area.width();
    if (v.mainColumn()) sideWidth = std::min(sizes_.sidebarWidth(), PaneLimits::widestSide(width()));
    place(side_, v.side, QRectF(area.left(), area.top(), v.side ? sideWidth : 0, area.height()));
    QRectF column = area;
    if (v.side) column.setLeft(area.left() + sideWidth + (sideDivider ? g : 0));
    place(sideDivider_, sideDivider, QRectF(area.left() + sideWidth, area.top(), g, area.height()));
    const bool terminalDivider = v.editor && v.terminal;
    double terminalHeight = column.height();
    if (v.editor && v.terminal)
        terminalHeight = std::max(0.0, std::min(sizes_.terminalHeight(), column.height() - g - PaneLimits::editorMinimumHeight));
    const double editorHeight = v.terminal ? column.height() - terminalHeight - (terminalDivider ? g : 0) : column.height();
    place(editor_, v.editor, QRectF(column.left(), column.top(), column.width(), editorHeight));
    place(terminalDivider_, terminalDivider, QRectF(column.left(), column.top() + editorHeight, column.width(), g));
    place(terminal_, v.terminal, QRectF(column.left(), column.bottom() - terminalHeight, column.width(), terminalHeight));
}

void PaneHost::resizeEvent(QResizeEvent*) { relayout(); }

void PaneHost::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange) refresh();
}

} // namespace tovak
