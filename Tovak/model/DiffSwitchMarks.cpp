/*
 * Turns one timed selection change into performance log entries. The load start only reads the
 * pending start time, while installing the diffs consumes it and schedules the two frame marks.
 */
#include "Tovak/model/DiffSwitchMarks.h"

#include <QPointer>

namespace tovak {

void recordDiffTaskStart(TovakModel& model) {
    const auto& start = model.changes.diffSwitchStart;
    if (start) model.peers().perfRecord("switch.taskStart", model.clock().now() - *start, "");
}

void recordDiffSwitch(TovakModel& model, const std::string& detail) {
    auto& pending = model.changes.diffSwitchStart;
    if (!pending) return;
    // Copied first, because `pending` refers to the field that the next line empties.
    const auto start = *pending;
    pending.reset();
    ModelPeers& peers = model.peers();
    if (!peers.perfLogOpen()) return;
    const auto data = model.clock().now();
    peers.perfRecord("switch.diffData", data - start, detail);
    QPointer<TovakModel> self(&model);
    peers.afterNextFrame([self, start, data, detail] {
        if (!self) return;
        const auto frame = self->clock().now();
        self->peers().perfRecord("switch.diffFrameAfterData", frame - data, detail);
        self->peers().perfRecord("switch.diffFrame", frame - start, detail);
    });
}

void accumulateDiffSelection(TovakModel& model, std::chrono::steady_clock::time_point start) {
    model.peers().perfAccumulate("diff.selection", model.clock().now() - start);
}

} // namespace tovak
