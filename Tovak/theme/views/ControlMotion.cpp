#include "Tovak/theme/views/ControlMotion.h"

#include "Tovak/theme/Motion.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHash>
#include <QVariantAnimation>
#include <QWidget>

namespace tovak {

namespace {
bool gInstant = false;
constexpr const char* kProminent = "tovakProminent";
constexpr const char* kDestructive = "tovakDestructive";
} // namespace

namespace {
// Sizes set on widgets, inherited by their subtrees; a map, since painting asks on every frame.
QHash<const QWidget*, ControlSize>& sizes() {
    static QHash<const QWidget*, ControlSize> map;
    return map;
}
} // namespace

void setControlSize(QWidget* w, ControlSize size) {
    if (!sizes().contains(w))
        QObject::connect(w, &QObject::destroyed, [w] { sizes().remove(w); });
    sizes().insert(w, size);
    w->updateGeometry();
    w->update();
}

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
    : QObject(w), widget_(w), hoverAnim_(new QVariantAnimation(this)), pressAnim_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("tovak-control-motion"));
    w->installEventFilter(this);
    connect(hoverAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hover_ = v.toDouble();
        if (widget_) widget_->update();
    });
    connect(pressAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        press_ = v.toDouble();
        if (widget_) widget_->update();
    });
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        connect(b, &QAbstractButton::pressed, this, &ControlMotion::sync);
        connect(b, &QAbstractButton::released, this, &ControlMotion::sync);
        connect(b, &QAbstractButton::toggled, this, &ControlMotion::sync);
    }
}

ControlMotion* ControlMotion::attach(QWidget* w) {
    if (auto* m = of(w)) return m;
    return new ControlMotion(w);
}

ControlMotion* ControlMotion::of(const QWidget* w) {
    return w ? w->findChild<ControlMotion*>(QStringLiteral("tovak-control-motion"), Qt::FindDirectChildrenOnly) : nullptr;
}

void ControlMotion::setInstant(bool instant) { gInstant = instant; }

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
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: sync(); break;
        default: break;
        }
    }
    return false;
}

void ControlMotion::sync() {
    if (!widget_) return;
    const bool enabled = widget_->isEnabled();
    auto* b = qobject_cast<QAbstractButton*>(widget_.data());
    const bool hover = enabled && (under_ || forcedHover_);
    const bool down = enabled && b && b->isDown();
    animate(hoverAnim_, hover_, hover, false);
    animate(pressAnim_, press_, down, true);
    if (hover != hoverTarget_ || down != pressTarget_) widget_->update();
    hoverTarget_ = hover;
    pressTarget_ = down;
}

void ControlMotion::animate(QVariantAnimation* anim, double& value, bool target, bool isPress) {
    const double end = target ? 1.0 : 0.0;
    if ((isPress ? pressTarget_ : hoverTarget_) == target && (anim->state() == QAbstractAnimation::Running || value == end))
        return;
    anim->stop();
    const MotionSpec spec =
        Motion::resolve(isPress ? Motion::press() : Motion::hover(), themeEnvironment(widget_).reduceMotion(), true);
    if (gInstant || spec.durationMs == 0) {
        value = end;
        return;
    }
    anim->setStartValue(value);
    anim->setEndValue(end);
    anim->setDuration(spec.durationMs);
    anim->setEasingCurve(spec.curve);
    anim->start();
}

} // namespace tovak
