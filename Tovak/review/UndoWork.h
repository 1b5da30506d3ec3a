#pragma once
// The git side of undoable actions and of undo itself: what runs off the main thread, against
// the repository's own serial executor, before the result goes back to the main thread to touch
// the stacks (UndoStacks). Each function is synchronous and throws the git layer's errors, or
// ReviewError with the user's sentence.
#include "Tovak/review/UndoEntry.h"

#include "TovakCore/git/GitRepository.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovak {

// A performed action, ready to be pushed: what undoes it, the state right after it, and the
// text for the activity log.
struct RecordedStep {
    UndoStep step;
    std::optional<UndoStep> expected;
    std::string message;
};

// The state of the step's paths as they are now, or nothing when that read fails: a missing
// expected state only means the next undo skips its changed-since check.
std::optional<UndoStep> recaptureQuietly(GitRepository& repository, const UndoStep& step);

// Capture first, then the operation, then the state it left. A failing capture or operation
// throws and nothing is to be pushed.
RecordedStep performUndoable(GitRepository& repository, const std::function<UndoStep()>& capture,
                             const std::function<std::string()>& operation);

// For operations that capture for themselves and hand back the step that reverses them.
RecordedStep performGitAction(GitRepository& repository, const std::function<std::pair<UndoStep, std::string>()>& operation);

struct UndoOutcome {
    UndoStep reversing;                 // goes onto the other stack
    std::optional<UndoStep> expected;   // its state right after the undo
    std::string message;                // the restored paths, one per line
    std::vector<std::string> notices;   // what the git layer had to say about how it went
};

// Applies the entry's step. When the entry knows the state its action left and the files differ
// from it now, nothing is written and ReviewError tells which files and that the step stays.
// The comparison and the writes run in one operation of the repository.
UndoOutcome performUndo(GitRepository& repository, const UndoEntry& entry);

// The refusal of an undo whose files were changed after the step.
std::string changedSinceMessage(const std::string& title, const std::vector<std::string>& paths);

} // namespace tovak
