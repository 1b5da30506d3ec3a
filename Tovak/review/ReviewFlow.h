#pragma once
// Accept and reject at file, hunk and line grain, as plans: each plan names the git step (run off
// the main thread against the repository, bound to the fingerprints the diff was read under),
// the title of its undo entry, and the decision to record once that step has succeeded. The
// model runs `work` in its background task and `finish` back on the main thread; `run` does
// both in one go for callers that are already off the main thread, and for tests.
//
// Order that callers rely on: git step, undo entry, decision. A failed or refused step pushes
// nothing and records nothing.
#include "Tovak/review/DecisionLog.h"
#include "Tovak/review/UndoStacks.h"
#include "Tovak/review/UndoWork.h"

#include "TovakCore/git/GitRepository.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak {

struct ReviewPlan {
    // How the review page goes on once the plan ran.
    enum class Kind {
        decideOnly,     // a staged-area accept: no git work, the decision at once
        gitStep,        // an undoable git step, then the decision
        confirmDiscard, // a working-tree file reject: the discard confirmation takes over
    };
    Kind kind = Kind::decideOnly;
    std::string title;  // the undo entry's title and the activity entry's
    std::string path;
    // The git step; empty for decideOnly and confirmDiscard.
    std::function<RecordedStep(GitRepository&)> work;
    // The decision recorded after the step; absent when the step records none itself.
    std::optional<ReviewDecision::Action> action;
    ReviewDecision::Scope scope = ReviewDecision::Scope::hunk;
    std::vector<DiffLine> lines;
    // A discard of several files records one decision per path; `lines` belong to `path` only.
    std::vector<std::string> decidedPaths;
    // The accept's scope text ("这处", "整个文件", "选中的 3 行"); empty for a reject.
    std::string acceptScope;
};

struct ReviewOutcome {
    std::optional<std::string> undoEntryID;   // the pushed entry, for the seen keys it earns
    std::vector<ReviewDecision> decisions;
    std::string message;                      // for the activity log
};

namespace review {

// Accepts one hunk: staged (already accepted by staging) records only; an untracked file or a
// diff without partial support stages the whole file; otherwise the hunk goes into the index.
ReviewPlan acceptHunk(const FileDiff& diff, const DiffHunk& hunk);
// Accepts the selected changed lines of a hunk; with none of them selected, the whole hunk.
ReviewPlan acceptLines(const FileDiff& diff, const DiffHunk& hunk, const std::set<std::int64_t>& selected);
ReviewPlan acceptFile(const FileDiff& diff);
// Staged: back to the work tree. Working tree: asks first (confirmDiscard).
ReviewPlan rejectFile(const FileDiff& diff);
// One hunk, or the given lines of it: a staged change leaves the index, a working-tree change is
// discarded from the file (the caller asked for confirmation before).
ReviewPlan rejectChange(const FileDiff& diff, const DiffHunk& hunk, const std::optional<std::set<std::int64_t>>& lines);
// The confirmed discard of whole files, bound to the snapshot fingerprint read when the
// confirmation was built; records a file reject per file with the lines of `diff` (when given).
ReviewPlan discardFiles(const std::vector<FileChange>& files, const std::optional<FileDiff>& diff,
                        const std::string& snapshotFingerprint);

// The undoable git steps the plans are made of; also the model's staging operations.
ReviewPlan stageFile(const FileChange& file, const std::string& snapshotFingerprint);
ReviewPlan unstageFile(const FileChange& file, const std::string& snapshotFingerprint);
// Stages (working) or unstages (staged) the hunk or the given lines, titled as the staging
// buttons are ("暂存整块 · a.txt", "取消选定行暂存 · a.txt").
ReviewPlan applyHunk(const FileDiff& diff, const DiffHunk& hunk, const std::optional<std::set<std::int64_t>>& lines);

// Main thread, after `work` succeeded: pushes the undo entry, then records the decision.
ReviewOutcome finish(const ReviewPlan& plan, const std::optional<RecordedStep>& step, UndoStacks& stacks,
                     const std::string& repositoryKey, const DecisionLog* log);
// `work` and `finish` in one go; a confirmDiscard plan does nothing here.
ReviewOutcome run(const ReviewPlan& plan, GitRepository& repository, UndoStacks& stacks, const std::string& repositoryKey,
                  const DecisionLog* log);

} // namespace review
} // namespace tovak
