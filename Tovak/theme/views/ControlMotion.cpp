/*
 * Turns a widget's input state into two animated numbers and stores the settings that themed
 * painting reads from it. Events and button signals lead to `sync`, which works out the hover and
 * press targets and hands them to two animations. Their callbacks write `hover_` and `press_` and
 * request a repaint, and painting code finds the motion through `of`. Sizes live in one shared
 * map, while roles and the press kind are dynamic properties on the widget.
 */
#include "Tovak/theme/views/ControlMotion.h"

#include "Tovak/theme/Motion.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QWidget>

namespace tovak {

namespace {
constexpr const char* kProminent = "tovakProminent";
constexpr const char* kDestructive = "tovakDestructive";
constexpr const char* kPressKind = "tovakPressKind";
} // namespace

namespace {
// Sizes set on widgets, inherited by their subtrees; a map, since painting asks on every frame.
QHash<const QWidget*, ControlSize>& sizes() {
    static QHash<const QWidget*, ControlSize> map;
    return map;
}
} // namespace

void setControlSize(QWidget* w, ControlSize size) {
    // Connects once per widget, as later calls find the entry. Without the removal, a new widget
    // allocated at the same address would take over the old one's size.
    if (!sizes().contains(w))
        QObject::connect(w, &QObject::destroyed, [w] { sizes().remove(w); });
    sizes().insert(w, size);
    w->updateGeometry();
    w->update();
}

// The nearest size set on the widget or an ancestor wins: a button set to regular inside a mini
// panel stays regular.
ControlSize controlSize(const QWidget* w) {
    const auto& map = sizes();
    if (!map.isEmpty())
        for (const QWidget* p = w; p; p = p->parentWidget())
            if (auto it = map.constFind(p); it != map.constEnd()) return *it;
    return ControlSize::regular;
}

void setProminent(QWidget* b, bool on) {
    b->setProperty(kProminent, on);
    b->updateGeometry();
    b->update();
}
bool isProminent(const QWidget* b) { return b && b->property(kProminent).toBool(); }
void setDestructive(QWidget* b, bool on) {
    b->setProperty(kDestructive, on);
    b->update();
}
bool isDestructive(const QWidget* b) { return b && b->property(kDestructive).toBool(); }

ControlMotion::ControlMotion(QWidget* w)
    : QObject(w), widget_(w),
      hoverAnim_(MotionAnimation::fading(w, Motion::hover(), [this](const QVariant& v) {
          hover_ = v.toDouble();
          if (widget_) widget_->update();
      })),
      pressAnim_(MotionAnimation::fading(w, Motion::press(), [this](const QVariant& v) {
          press_ = v.toDouble();
          if (widget_) widget_->update();
      })) {
    setObjectName(QStringLiteral("tovak-control-motion"));
    w->installEventFilter(this);
    // Gives both animations a valid value to start from; without one, the first hover or press
    // would jump instead of animating.
    hoverAnim_->jumpTo(0.0);
    pressAnim_->jumpTo(0.0);
    // Other widgets get hover only, as `sync` reads the pressed state from a button alone.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        connect(b, &QAbstractButton::pressed, this, &ControlMotion::sync);
        connect(b, &QAbstractButton::released, this, &ControlMotion::sync);
        connect(b, &QAbstractButton::toggled, this, &ControlMotion::sync);
    }
}

ControlMotion* ControlMotion::attach(QWidget* w) {
    // A second motion on the same widget would filter its events twice and run competing
    // animations.
    if (auto* m = of(w)) return m;
    return new ControlMotion(w);
}

ControlMotion* ControlMotion::of(const QWidget* w) {
    // Looks at direct children only, so a container does not pick up the motion of a control
    // inside it.
    return w ? w->findChild<ControlMotion*>(QStringLiteral("tovak-control-motion"), Qt::FindDirectChildrenOnly) : nullptr;
}

void ControlMotion::setInstant(bool instant) { MotionAnimation::setInstant(instant); }

void ControlMotion::setForcedHover(bool on) {
    forcedHover_ = on;
    sync();
}

bool ControlMotion::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter: under_ = true; sync(); break;
        case QEvent::Leave:
        case QEvent::HoverLeave: under_ = false; sync(); break;
        case QEvent::EnabledChange:
            // A disabled control never shows the pointing hand.
            if (widget_->isEnabled()) widget_->setCursor(Qt::PointingHandCursor);
            else widget_->unsetCursor();
            sync();
            break;
        // The filter runs before the widget handles the event, so `isDown` still has its earlier
        // value here; for buttons, the `pressed` and `released` signals bring the new one.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: sync(); break;
        default: break;
        }
    }
    // Lets the event go on to the widget.
    return false;
}

void ControlMotion::sync() {
    if (!widget_) return;
    const bool enabled = widget_->isEnabled();
    auto* b = qobject_cast<QAbstractButton*>(widget_.data());
    // Being disabled overrides both the mouse and the forced hover, so a control disabled under
    // the pointer animates back to 0.
    const bool hover = enabled && (under_ || forcedHover_);
    const bool down = enabled && b && b->isDown();
    hoverAnim_->animateTo(hover ? 1.0 : 0.0);
    pressAnim_->animateTo(down ? 1.0 : 0.0);
    if (hover != hoverTarget_ || down != pressTarget_) widget_->update();
    hoverTarget_ = hover;
    pressTarget_ = down;
}

void setPressable(QAbstractButton* button, PressKind kind) {
    button->setProperty(kPressKind, int(kind));
    ControlMotion::attach(button);
    // Covers the state at this moment; later changes of the enabled state are handled in
    // `eventFilter`.
    if (button->isEnabled()) button->setCursor(Qt::PointingHandCursor);
}

PressKind pressKind(const QWidget* w) {
    // Any stored value other than `row` reads as `control`, as does a null widget.
    return w && w->property(kPressKind).toInt() == int(PressKind::row) ? PressKind::row : PressKind::control;
}

void applyPressable(QPainter& p, const QWidget* w, const QRectF& rect) {
    const ControlMotion* m = ControlMotion::of(w);
    // Tests the animated value, not the target, so the effect stays after release until the press
    // has run back to 0.
    if (!m || m->press() <= 0) return;
    ThemePainter::applyPress(p, rect, themeEnvironment(w), pressKind(w), m->press());
}

} // namespace tovak
