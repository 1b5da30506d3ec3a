#pragma once
// The companion: the mascot in the status bar that tells at a glance what the app is doing. The
// model's state is condensed into one `CompanionState` with a short text (the first rule that
// applies wins); the poses the mark draws for each state live with the mark in the theme. `success`
// never comes from the model: only the status item's celebration of a new commit shows it.
#include "Tovak/theme/CompanionMotion.h"

#include <optional>
#include <string>

namespace tovak {

class TovakModel;

struct CompanionStatus {
    CompanionState state = CompanionState::sleep;
    std::optional<std::string> text;
    friend bool operator==(const CompanionStatus&, const CompanionStatus&) = default;
};

// `agentAnswering`: some agent session starts, runs or switches its model.
CompanionStatus companionStatus(const TovakModel& model, bool agentAnswering);

} // namespace tovak
