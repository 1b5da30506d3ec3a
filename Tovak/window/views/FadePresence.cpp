#include "Tovak/window/views/FadePresence.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <algorithm>

namespace tovak {

void setWidgetOpacity(QWidget* w, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (opacity >= 1) {
        if (effect) w->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max(0.0, opacity));
}

double widgetOpacity(const QWidget* w) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

FadePresence* FadePresence::fading(QWidget* target, MotionSpec spec) { return new FadePresence(target, std::move(spec), true); }

FadePresence* FadePresence::noFade(QWidget* target, MotionSpec spec) { return new FadePresence(target, std::move(spec), false); }

FadePresence::FadePresence(QWidget* target, MotionSpec spec, bool fades)
    : QObject(target), target_(target), entering_(spec), fades_(fades) {
    animation_ = makeAnimation(spec);
    shown_ = !target->isHidden();
    animation_->jumpTo(shown_ ? 1.0 : 0.0);
}

FadePresence::~FadePresence() { delete animation_.data(); }

MotionAnimation* FadePresence::makeAnimation(const MotionSpec& spec) {
    // The animation belongs to the target's parent: the target itself is hidden while it is
    // out, and an animation whose owner is hidden jumps.
    QWidget* owner = target_ && target_->parentWidget() ? target_->parentWidget() : target_.data();
    auto apply = [this](const QVariant& v) { this->apply(v.toDouble()); };
    return fades_ ? MotionAnimation::fading(owner, spec, apply) : MotionAnimation::noFade(owner, spec, apply);
}

double FadePresence::opacity() const { return animation_ ? animation_->value().toDouble() : (shown_ ? 1.0 : 0.0); }

void FadePresence::setShown(bool shown, bool animate) {
    if (!animation_) return;
    if (shown == shown_ && animation_->target().toDouble() == (shown ? 1.0 : 0.0)) return;
    shown_ = shown;
    // Already there (a fade that had not begun to move): nothing to animate.
    if (!animate || opacity() == (shown ? 1.0 : 0.0)) {
        animation_->jumpTo(shown ? 1.0 : 0.0);
        return;
    }
    // A fresh animation for the way it goes: the token of the way in or the way out.
    const MotionSpec& spec = !shown && leaving_ ? *leaving_ : entering_;
    if (spec.durationMs != animation_->spec().durationMs || spec.curve != animation_->spec().curve) {
        const double now = opacity();
        animation_->stop();
        delete animation_.data();
        animation_ = makeAnimation(spec);
        animation_->jumpTo(now);
    }
    animation_->animateTo(shown ? 1.0 : 0.0);
}

void FadePresence::apply(double opacity) {
    if (!target_) return;
    if (opacity <= 0 && !shown_) {
        target_->setGraphicsEffect(nullptr);
        target_->hide();
        return;
    }
    target_->show();
    setWidgetOpacity(target_, opacity);
    if (follow_) follow_(opacity);
}

} // namespace tovak
