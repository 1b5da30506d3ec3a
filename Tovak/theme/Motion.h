#pragma once
// The shared motion tokens: each is a duration and an easing curve for QVariantAnimation.
// Springs are given by their response (the period of the undamped spring) and
// damping fraction; a critically damped spring is played as a curve that settles to within 0.1 %
// at 1.5 × response, so its duration is that. The reduce-motion rule lives here too, so every
// control substitutes the same short fade (or no animation) when the desktop asks for less motion.
#include <QEasingCurve>
#include <QPointF>

namespace tovak {

struct MotionSpec {
    int durationMs = 0;
    QEasingCurve curve;
};

namespace Motion {
// ease-out over `seconds` (the standard ease-out bezier 0, 0, 0.58, 1).
MotionSpec easeOut(double seconds);
// A spring of `response` seconds and `damping` fraction (1 = no overshoot).
MotionSpec spring(double response, double damping = 1.0);

MotionSpec hover();       // ease-out 0.12 s
MotionSpec press();       // spring 0.14 s
MotionSpec content();     // spring 0.16 s (also the progress spring)
MotionSpec disclose();    // spring 0.2 s
MotionSpec layout();      // spring 0.24 s
MotionSpec bounce();      // spring 0.24 s, damping 0.72
MotionSpec reducedFade(); // ease-out 0.1 s
MotionSpec quick();       // ease-out 0.1 s

// What a keyed animation uses: `spec`, or under reduce motion the short fade when `fades`,
// else nothing (duration 0: the change jumps).
MotionSpec resolve(const MotionSpec& spec, bool reduceMotion, bool fades);
} // namespace Motion

} // namespace tovak
