/*
 * Builds each motion token as a duration plus a curve. Springs are fixed functions of progress
 * from 0 to 1, and the response only scales the duration. `resolve` is the last step, swapping a
 * token under reduce motion.
 */
#include "Tovak/theme/Motion.h"

#include <cmath>

namespace tovak {

namespace {
// Critically damped step response over t = 1.5 × response: ωt = 2π × 1.5 at the end.
qreal criticalSpring(qreal u) {
    // The formula ends at about 0.9992, so the end is pinned to exactly 1.
    if (u >= 1) return 1;
    const qreal w = 2 * M_PI * 1.5 * u;
    return 1 - (1 + w) * std::exp(-w);
}
// Damping 0.72 over 1.5 × response; the small remainder at the end is snapped.
qreal bouncySpring(qreal u) {
    if (u >= 1) return 1;
    const qreal zeta = 0.72;
    const qreal w0 = 2 * M_PI;
    const qreal t = 1.5 * u;
    const qreal wd = w0 * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * w0 * t) * (std::cos(wd * t) + zeta * w0 / wd * std::sin(wd * t));
}
} // namespace

namespace Motion {

MotionSpec easeOut(double seconds) {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return {int(std::lround(seconds * 1000)), c};
}

MotionSpec spring(double response, double damping) {
    QEasingCurve c;
    // A custom easing is a plain function pointer and cannot carry the damping, so any value below
    // 1 plays the 0.72 curve.
    c.setCustomType(damping >= 1 ? criticalSpring : bouncySpring);
    return {int(std::lround(response * 1500)), c};
}

MotionSpec hover() { return easeOut(0.12); }
MotionSpec press() { return spring(0.14); }
MotionSpec content() { return spring(0.16); }
MotionSpec disclose() { return spring(0.2); }
MotionSpec layout() { return spring(0.24); }
MotionSpec bounce() { return spring(0.24, 0.72); }
MotionSpec reducedFade() { return easeOut(0.1); }
MotionSpec quick() { return easeOut(0.1); }

MotionSpec resolve(const MotionSpec& spec, bool reduceMotion, bool fades) {
    if (!reduceMotion) return spec;
    if (fades) return reducedFade();
    return {0, QEasingCurve()};
}

} // namespace Motion
} // namespace tovak
