/*
 * Turns mouse events on a thin bar into resize callbacks and paints a grip line whose opacity has
 * its own timer and animation. `start_` marks a drag: `begin` fills it, moves compute from it, and
 * each place that clears it also calls `onEnd`. Pointer positions are mapped to the window before
 * use, because the bar itself shifts as the panes resize.
 */
#include "Tovak/window/views/PaneResizeHandle.h"

#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace tovak {

PaneResizeHandle::PaneResizeHandle(Axis axis, double thickness, QWidget* parent) : QWidget(parent), axis_(axis) {
    setObjectName(axis == Axis::horizontal ? "pane-divider-side" : "pane-divider-terminal");
    setCursor(axis == Axis::horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    setAttribute(Qt::WA_Hover);
    setThickness(thickness);
    hoverDelay_.setSingleShot(true);
    hoverDelay_.setInterval(120);
    connect(&hoverDelay_, &QTimer::timeout, this, [this] { showGrip(true); });
    fade_ = new QVariantAnimation(this);
    fade_->setDuration(120);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        grip_ = v.toDouble();
        update();
    });
}

void PaneResizeHandle::setThickness(double thickness) {
    // Rounds to the nearest pixel with a floor of 1, so the bar can't vanish: 6.5 gives 7 and 0.2
    // gives 1.
    const int t = std::max(1, int(thickness + 0.5));
    if (axis_ == Axis::horizontal) setFixedWidth(t);
    else setFixedHeight(t);
}

// The upper bound is applied last and so wins when the bounds cross: with {200, 150}, 180 becomes
// 200 and then 150.
double PaneResizeHandle::clamp(double v, Range r) { return std::min(std::max(v, r.first), r.second); }

PaneResizeHandle::Range PaneResizeHandle::currentLimit() const {
    // A handle without a parent is its own `window()`; its limit is then asked for a 0 by 0 size,
    // not for the bar's.
    const QWidget* w = window();
    return limit(w && w != this ? w->size() : QSize(0, 0));
}

void PaneResizeHandle::begin(QPointF windowPoint) {
    start_ = Start{windowPoint, clamp(value(), currentLimit())};
    hoverDelay_.stop();
    // `start_` is already set, so this aims at full opacity rather than the hover level.
    showGrip(true);
    onBegin();
}

void PaneResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    begin(mapTo(window(), event->position()));
    event->accept();
}

void PaneResizeHandle::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (onReset) {
        // The press before this one began a drag that never moved; it ends here, and the reset
        // stands in for it.
        if (start_) {
            start_.reset();
            onEnd();
        }
        onReset();
        showGrip(hovering_);
        return;
    }
    begin(mapTo(window(), event->position()));
}

void PaneResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!start_) return;
    const QPointF at = mapTo(window(), event->position());
    double delta;
    if (axis_ == Axis::horizontal) delta = inverted ? start_->point.x() - at.x() : at.x() - start_->point.x();
    else delta = inverted ? start_->point.y() - at.y() : at.y() - start_->point.y();
    // Measured from the drag's start, so overshoot doesn't pile up: from 300 with a limit of 200
    // to 400, a travel of 150 gives 400, and the value holds there until the travel drops below
    // 100.
    const double next = clamp(start_->value + delta, currentLimit());
    if (next != value()) onChange(next);
}

void PaneResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !start_) return;
    // Cleared before the callback, so `dragging()` already reads false inside `onEnd`.
    start_.reset();
    onEnd();
    showGrip(hovering_);
}

void PaneResizeHandle::finishDrag() {
    hoverDelay_.stop();
    hovering_ = false;
    // A hide and a reparent can follow one another; this check keeps the second from ending the
    // drag again.
    if (start_) {
        start_.reset();
        onEnd();
    }
}

void PaneResizeHandle::hideEvent(QHideEvent* event) {
    finishDrag();
    QWidget::hideEvent(event);
}

bool PaneResizeHandle::event(QEvent* event) {
    if (event->type() == QEvent::ParentAboutToChange) finishDrag();
    return QWidget::event(event);
}

void PaneResizeHandle::enterEvent(QEnterEvent*) {
    hovering_ = true;
    hoverDelay_.start();
}

void PaneResizeHandle::leaveEvent(QEvent*) {
    hovering_ = false;
    hoverDelay_.stop();
    if (!start_) showGrip(false);
}

void PaneResizeHandle::showGrip(bool show) {
    const double target = !show ? 0 : start_ ? 1.0 : 0.7;
    fade_->stop();
    if (themeEnvironment(this).reduceMotion() || !isVisible()) {
        grip_ = target;
        update();
        return;
    }
    if (grip_ == target) return;
    // Starts at the current opacity, so a fade reversed halfway doesn't jump.
    fade_->setStartValue(grip_);
    fade_->setEndValue(target);
    fade_->start();
}

void PaneResizeHandle::paintEvent(QPaintEvent*) {
    if (grip_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(grip_);
    QPen pen(themeEnvironment(this).color(ThemeToken::accent, 0.85), 3, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QPointF c = QRectF(rect()).center();
    if (axis_ == Axis::vertical) {
        const double half = std::min<double>(width(), 28) / 2;
        p.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
    } else {
        const double half = std::min<double>(height(), 28) / 2;
        p.drawLine(QPointF(c.x(), c.y() - half), QPointF(c.x(), c.y() + half));
    }
}

} // namespace tovak
