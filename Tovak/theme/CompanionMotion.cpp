/*
 * Computes the mascot's pose purely from a state and the seconds spent in it, keeping nothing
 * between calls. The moving pose starts from the still one and overrides only the values that the
 * state animates, so eye shapes are set in one place.
 */
#include "Tovak/theme/CompanionMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovak {

namespace CompanionMotion {

namespace {
constexpr double tau = 2 * std::numbers::pi;
// The eyes close to 0.12 for the last 0.18 seconds of each period: with a period of 7.2 they are
// open at 7.0 and closed at 7.1.
double blink(double t, double period) { return std::fmod(t, period) > period - 0.18 ? 0.12 : 1; }
} // namespace

bool passes(CompanionState state) {
    return state == CompanionState::success || state == CompanionState::attention || state == CompanionState::error;
}

CompanionPose restPose(CompanionState state) {
    CompanionPose p;
    switch (state) {
    case CompanionState::idle: p.eyes = 0; break;
    case CompanionState::working: p.eyes = 1; break;
    case CompanionState::thinking: p.eyes = 2; break;
    case CompanionState::success: p.eyes = 3; break;
    case CompanionState::attention: p.eyes = 0; p.leafAngle = -16; break;
    case CompanionState::error: p.eyes = 5; p.leafAngle = 18; break;
    case CompanionState::sleep: p.eyes = 4; break;
    }
    return p;
}

CompanionPose pose(CompanionState state, double t) {
    CompanionPose p = restPose(state);
    if (!std::isfinite(t)) return p;
    switch (state) {
    case CompanionState::idle: p.eyeOpenness = blink(t, 7.2); break;
    case CompanionState::working:
        p.tilt = 2 * std::sin(tau * t / 3.2);
        p.eyeOpenness = blink(t, 9);
        break;
    case CompanionState::thinking:
        p.leafAngle = -6 * std::max(0.0, std::sin(tau * t / 4.8));
        p.eyeOpenness = blink(t, 9);
        break;
    case CompanionState::success:
        // Half a sine wave makes one hop: the offset peaks at 10 after 0.45 seconds and is back at
        // 0 by 0.9, where the rest pose takes over.
        if (t < 0.9) {
            double h = std::sin(std::numbers::pi * t / 0.9);
            p.offsetY = 10 * h;
            p.sparkle = h;
        }
        break;
    // The leaf swings from 0 to the rest angle and stays there: -8 at 0.15 seconds, -16 from 0.3
    // on.
    case CompanionState::attention: p.leafAngle = -16 * std::min(t / 0.3, 1.0); break;
    case CompanionState::error: p.leafAngle = 18 * std::min(t / 0.45, 1.0); break;
    case CompanionState::sleep: {
        // The scales move in opposite directions by at most 0.8 percent, so the shape widens
        // slightly as it flattens.
        double s = 0.008 * std::sin(tau * t / 5.2);
        p.scaleX = 1 + s;
        p.scaleY = 1 - s;
        break;
    }
    }
    return p;
}

} // namespace CompanionMotion

} // namespace tovak
