#pragma once
// The model's ways of performing an undoable git action, and undo and redo themselves. Each one
// runs its git work in a background task against the open repository, comes back to the main
// thread to push (or move) the undo entry, and reports through the model's operation runner:
// an activity entry or the error, then the snapshot reload and `busy` cleared. Free functions
// over the model so that the model itself knows nothing of the review's plans.
//
// Order callers rely on: git step, undo entry, then the success closure (where decisions and
// seen keys are written). A failed or refused step pushes nothing and runs no success closure.
#include "Tovak/review/ReviewFlow.h"
#include "Tovak/review/UndoWork.h"

#include "Tovak/model/TovakModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tovak::review {

using GitStep = std::function<RecordedStep(GitRepository&)>;

// The preamble of a git action: false, and nothing changed, without a repository or while
// another action runs; otherwise `busy` is set, `diffRequest` renewed (loads in flight are
// dropped), `diffLoading` cleared and the delivery plan dropped.
bool beginGitAction(TovakModel& model);

// Runs `work` in the background and pushes its entry under `title` on the main thread, when the
// model still exists; resolves with the step's message. Reports nothing: callers hand it to the
// model's runOperation. Without a repository it resolves with the empty text at once.
Deferred<std::string> runRecorded(TovakModel& model, const std::string& title, GitStep work);

// Capture, operation, state after it; then the push.
Deferred<std::string> runUndoable(TovakModel& model, const std::string& title, std::function<UndoStep(GitRepository&)> capture,
                                  std::function<std::string(GitRepository&)> operation);

// The work of an action that captures for itself: the step that reverses it (none: the action
// left nothing to undo and no entry is pushed) and the text for the activity log.
using GitActionWork = std::function<std::pair<std::optional<UndoStep>, std::string>(GitRepository&)>;

// The one runner of undoable git actions that capture for themselves (review rejects and
// discards, the git flows, the change list's file actions). Does nothing while busy or without
// a repository. `onSuccess` runs on the main thread after the push; `completion` at the very
// end, also after a failure, told whether the work succeeded. The result says the same (false
// too when the action did not start).
Deferred<bool> runGitAction(TovakModel& model, const std::string& title, std::function<void()> onSuccess,
                            GitActionWork operation, std::function<void(bool succeeded)> completion = {});

// A plan's git step as one reported action (preamble included); false when it did not start.
bool runPlan(TovakModel& model, const ReviewPlan& plan, std::function<void()> onSuccess, std::function<void()> completion = {});

// Staging runs: like runPlan, and when `recordsKeys` the content keys that became staged through
// the step (for `paths`) are recorded as seen and tied to the step's own undo entry before
// `onSuccess` runs. `stagedBefore` says whether any of the paths had staged content in the
// snapshot the action was decided on; when not, nothing is read before the step.
bool runStaging(TovakModel& model, const ReviewPlan& plan, std::vector<std::string> paths, bool recordsKeys,
                std::function<void()> onSuccess, std::function<void()> completion = {});

// Undoes (or redoes) the newest entry of the open repository. Beeps when busy, without a
// repository or with nothing to move; a branch switch the git flows block sets the reason.
void undoOrRedo(TovakModel& model, bool undo);

} // namespace tovak::review
