/*
 * Turns the review area's plans into staging steps by wrapping each plan's work in a closure that
 * reshapes its recorded result into plain git types.
 */
#include "Tovak/diff/ReviewStaging.h"

#include "Tovak/review/ReviewFlow.h"

namespace tovak {

namespace {

StagingStep fromPlan(ReviewPlan plan) {
    StagingStep step{plan.title, {}};
    // A plan without work keeps its title but leaves the function empty, so a caller must test
    // `work` before calling it.
    if (!plan.work) return step;
    step.work = [work = std::move(plan.work)](GitRepository& repository) {
        RecordedStep recorded = work(repository);
        return StagingOutcome{std::move(recorded.step), std::move(recorded.expected), std::move(recorded.message)};
    };
    return step;
}

} // namespace

StagingStep hunkStagingStep(const FileDiff& diff, const DiffHunk& hunk, const std::optional<std::set<std::int64_t>>& lines) {
    return fromPlan(review::applyHunk(diff, hunk, lines));
}

StagingStep fileStagingStep(const FileChange& file, bool stage, const std::string& snapshotFingerprint) {
    return fromPlan(stage ? review::stageFile(file, snapshotFingerprint) : review::unstageFile(file, snapshotFingerprint));
}

} // namespace tovak
