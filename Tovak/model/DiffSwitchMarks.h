#pragma once
// The performance log's marks of one selection change in the change list: from the user's
// action (`diffSwitchStart`, set only by the selection) to the start of the diff load, to the
// diffs being installed, and to the next frame drawn after that. Written through the model's
// neighbours so that the model needs no performance log of its own; all of it costs one check
// when no log is open, except that the start is always cleared so one change is timed once.
#include "Tovak/model/TovakModel.h"

#include <chrono>
#include <string>

namespace tovak {

// "switch.taskStart" from the selection change to now, when one is being timed.
void recordDiffTaskStart(TovakModel& model);
// The diffs of the selection change are installed: "switch.diffData" now, then
// "switch.diffFrameAfterData" and "switch.diffFrame" after the next frame, all with `detail`.
// Clears `diffSwitchStart`; nothing when it was not set.
void recordDiffSwitch(TovakModel& model, const std::string& detail);
// Adds the time since `start` to the spent-time total "diff.selection".
void accumulateDiffSelection(TovakModel& model, std::chrono::steady_clock::time_point start);

} // namespace tovak
