/*
 * Runs one value towards a target and passes each step to a callback. `update` chooses by the key
 * between animating and jumping, and `animateTo` itself falls back to a jump when there is nothing
 * to animate. Both ways end in `set`, which stores the value before it calls `apply_`.
 */
#include "Tovak/theme/views/MotionAnimation.h"

#include "Tovak/theme/views/ThemeScope.h"

#include <QWidget>

namespace tovak {

namespace {
bool gInstant = false;
} // namespace

MotionAnimation::MotionAnimation(QWidget* owner, MotionSpec spec, bool fades, Apply apply)
    : QVariantAnimation(owner), owner_(owner), spec_(std::move(spec)), fades_(fades), apply_(std::move(apply)) {
    connect(this, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { set(v); });
}

MotionAnimation* MotionAnimation::fading(QWidget* owner, MotionSpec spec, Apply apply) {
    return new MotionAnimation(owner, std::move(spec), true, std::move(apply));
}

MotionAnimation* MotionAnimation::noFade(QWidget* owner, MotionSpec spec, Apply apply) {
    return new MotionAnimation(owner, std::move(spec), false, std::move(apply));
}

void MotionAnimation::setInstant(bool instant) { gInstant = instant; }

MotionSpec MotionAnimation::resolved() const {
    // Read at each change, so a new reduce-motion setting counts from the next one.
    return Motion::resolve(spec_, owner_ && themeEnvironment(owner_).reduceMotion(), fades_);
}

void MotionAnimation::set(const QVariant& v) {
    value_ = v;
    if (apply_) apply_(v);
}

void MotionAnimation::update(const QVariant& key, const QVariant& target) {
    const bool keyed = key != key_;
    key_ = key;
    if (keyed) animateTo(target);
    else if (target != target_) jumpTo(target);
}

void MotionAnimation::animateTo(const QVariant& target) {
    // Asking again for the target already being approached lets the run continue instead of
    // restarting it.
    if (target == target_ && (state() == Running || value_ == target)) return;
    const MotionSpec spec = resolved();
    const bool shown = owner_ && owner_->isVisible();
    if (gInstant || spec.durationMs == 0 || !shown || !value_.isValid()) {
        jumpTo(target);
        return;
    }
    stop();
    target_ = target;
    last_ = spec;
    // Starts from where the value is now, so a reversal at 0.4 runs from 0.4 back to 0 without a
    // leap, over the full duration.
    setStartValue(value_);
    setEndValue(target);
    setDuration(spec.durationMs);
    setEasingCurve(spec.curve);
    start();
}

void MotionAnimation::jumpTo(const QVariant& target) {
    stop();
    target_ = target;
    last_ = MotionSpec{0, QEasingCurve()};
    set(target);
}

} // namespace tovak
