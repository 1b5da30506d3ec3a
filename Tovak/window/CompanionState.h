#pragma once
// The companion: the mascot in the status bar that tells at a glance what the app is doing. The
// model's state is condensed into one `CompanionState` with a short text (the first rule that
// applies wins), and each state has a still pose and a moving one that the mark draws. `success`
// never comes from the model: only the status item's celebration of a new commit shows it.
#include <optional>
#include <string>

namespace tovak {

class TovakModel;

enum class CompanionState { idle, working, thinking, success, attention, error, sleep };

struct CompanionStatus {
    CompanionState state = CompanionState::sleep;
    std::optional<std::string> text;
    friend bool operator==(const CompanionStatus&, const CompanionStatus&) = default;
};

// `agentAnswering`: some agent session starts, runs or switches its model.
CompanionStatus companionStatus(const TovakModel& model, bool agentAnswering);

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
