#pragma once
// The companion mascot's states and how it moves in each: a still pose per state and a moving one
// over time, in the drawing's own units. Kept beside the theme because every area that shows the
// mark (the status bar, the welcome view, the agent pane) draws the same poses; what state the
// app is in is decided by the window.
namespace tovak {

enum class CompanionState { idle, working, thinking, success, attention, error, sleep };

// The pose values the mark is drawn with (artwork units and degrees).
struct CompanionPose {
    double offsetY = 0;
    double scaleX = 1;
    double scaleY = 1;
    double opacity = 1;
    double leafAngle = 0;
    double eyeOpenness = 1;
    double tilt = 0;
    double sparkle = 0;
    int eyes = 0;  // 0 open, 1 down-left, 2 up-right, 3 happy arcs, 4 sleepy arcs, 5 squint
    friend bool operator==(const CompanionPose&, const CompanionPose&) = default;
};

namespace CompanionMotion {
CompanionPose restPose(CompanionState state);
// The moving pose `elapsed` seconds into the state; the still pose for a time that is not finite.
CompanionPose pose(CompanionState state, double elapsed);
// Passing states (success, attention, error) hold their last frame after this many seconds.
inline constexpr double settleSeconds = 1.3;
inline constexpr double celebrationSeconds = 1.6;
bool passes(CompanionState state);
} // namespace CompanionMotion

} // namespace tovak
