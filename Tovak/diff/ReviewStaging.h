#pragma once
// The staging steps the diff list's buttons run, taken from the review area's plans and handed
// on as plain git work with the undo step it records, so the model's side (which holds its own
// undo records) and the review area's types never meet in one translation unit.
#include "TovakCore/git/DiffTypes.h"
#include "TovakCore/git/GitRepository.h"
#include "TovakCore/git/UndoTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace tovak {

struct StagingOutcome {
    std::optional<UndoStep> step;
    std::optional<UndoStep> expected;
    std::string message;
};

struct StagingStep {
    std::string title;  // the undo entry's and the activity entry's
    // Runs off the main thread against the repository; throws the git layer's error.
    std::function<StagingOutcome(GitRepository&)> work;
};

// Stages (working area) or unstages (staged area) a hunk, or the given lines of it.
StagingStep hunkStagingStep(const FileDiff& diff, const DiffHunk& hunk, const std::optional<std::set<std::int64_t>>& lines);
StagingStep fileStagingStep(const FileChange& file, bool stage, const std::string& snapshotFingerprint);

} // namespace tovak
