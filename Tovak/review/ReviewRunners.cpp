/*
 * Runs git actions, undo and redo one at a time and records what can be undone. beginGitAction
 * claims the model's busy flag; the work then goes through model.runOperation, and runPerformed
 * runs it on the runner and pushes the undo entry. runGitAction, runPlan and runStaging wrap that
 * path, while runRecorded and runUndoable skip the busy check and the reporting, which are left to
 * their caller. undoOrRedo takes a similar route but completes the move of an existing entry
 * instead of pushing a new one.
 */
#include "Tovak/review/ReviewRunners.h"

#include "Tovak/review/SeenMarking.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Uuid.h"

#include <QPointer>

namespace tovak::review {

// A false return has changed nothing. After true the model is marked busy, so the caller must go
// on to start the operation.
bool beginGitAction(TovakModel& model) {
    if (!model.project.repository || model.project.busy) return false;
    model.project.busy = true;
    model.changes.diffRequest = makeUuid();
    if (model.changes.diffLoading) model.changes.diffLoading = false;
    model.commit.deliveryPlan = nullptr;
    return true;
}

namespace {

// A performed action: the entry to push when it left something to undo, and its message.
struct Performed {
    std::optional<RecordedStep> recorded;
    std::string message;
};
using PerformedWork = std::function<Performed(GitRepository&)>;

// Without a repository it resolves with an empty message and does no work. The work holds its own
// copy of the repository pointer, so a later change of project does not redirect it.
Deferred<std::string> runPerformed(TovakModel& model, const std::string& title, PerformedWork work) {
    auto repository = model.project.repository;
    if (!repository) return Deferred<std::string>::resolved(std::string());
    Deferred<std::string> result;
    QPointer<TovakModel> self(&model);
    model.runner()
        .run(&model, TaskHandle(), [repository, work = std::move(work)](std::stop_token) { return work(*repository); })
        .then([self, title, result](const Outcome<Performed>& outcome) mutable {
            if (!outcome.ok()) return result.reject(outcome.error());
            const Performed& done = outcome.get();
            // The entry is pushed before the message resolves, so whoever waits for the message
            // finds it there. If the model is gone the push is skipped, but the result still
            // settles.
            if (self && done.recorded) self->pushUndo(title, done.recorded->step, done.recorded->expected);
            result.resolve(done.message);
        });
    return result;
}

PerformedWork performed(GitStep work) {
    return [work = std::move(work)](GitRepository& r) {
        RecordedStep step = work(r);
        // The message is copied out before the step that holds it is moved away.
        std::string message = step.message;
        return Performed{std::move(step), std::move(message)};
    };
}

// The reported run of one action; the preamble has been done by the caller.
Deferred<Done> report(TovakModel& model, const std::string& title, PerformedWork work, std::function<void()> onSuccess,
                      std::function<void()> completion) {
    QPointer<TovakModel> self(&model);
    return model.runOperation(
        title, false,
        [self, title, work = std::move(work)]() {
            if (!self) return Deferred<std::string>::failed(std::make_exception_ptr(CancelledError()));
            return runPerformed(*self, title, work);
        },
        std::move(onSuccess), std::move(completion));
}

} // namespace

Deferred<std::string> runRecorded(TovakModel& model, const std::string& title, GitStep work) {
    return runPerformed(model, title, performed(std::move(work)));
}

Deferred<std::string> runUndoable(TovakModel& model, const std::string& title, std::function<UndoStep(GitRepository&)> capture,
                                  std::function<std::string(GitRepository&)> operation) {
    return runRecorded(model, title, [capture = std::move(capture), operation = std::move(operation)](GitRepository& r) {
        return performUndoable(r, [&] { return capture(r); }, [&] { return operation(r); });
    });
}

// When the action cannot begin, the result is false at once and neither closure is called. A
// failed run also resolves to false instead of rejecting.
Deferred<bool> runGitAction(TovakModel& model, const std::string& title, std::function<void()> onSuccess,
                            GitActionWork operation, std::function<void(bool)> completion) {
    if (!beginGitAction(model)) return Deferred<bool>::resolved(false);
    // Set by the success closure and read by the completion, which needs runOperation to call them
    // in that order.
    auto succeeded = std::make_shared<bool>(false);
    PerformedWork work = [operation = std::move(operation)](GitRepository& r) {
        auto [step, message] = operation(r);
        Performed done{std::nullopt, message};
        if (step) {
            // Taken after the operation has run, so that it reflects the state left behind, and
            // before the next line moves the step out.
            std::optional<UndoStep> expected = recaptureQuietly(r, *step);
            done.recorded = RecordedStep{std::move(*step), std::move(expected), std::move(message)};
        }
        return done;
    };
    Deferred<bool> finished;
    report(
        model, title, std::move(work),
        [succeeded, onSuccess = std::move(onSuccess)] {
            *succeeded = true;
            if (onSuccess) onSuccess();
        },
        [succeeded, completion = std::move(completion)] {
            if (completion) completion(*succeeded);
        })
        .then([finished, succeeded](const Outcome<Done>&) mutable { finished.resolve(*succeeded); });
    return finished;
}

bool runPlan(TovakModel& model, const ReviewPlan& plan, std::function<void()> onSuccess, std::function<void()> completion) {
    // Checked before beginGitAction, because returning after it would leave the model busy with
    // nothing running. On false neither closure is called.
    if (plan.kind != ReviewPlan::Kind::gitStep || !plan.work) return false;
    if (!beginGitAction(model)) return false;
    report(model, plan.title, performed(plan.work), std::move(onSuccess), std::move(completion));
    return true;
}

bool runStaging(TovakModel& model, const ReviewPlan& plan, std::vector<std::string> paths, bool recordsKeys,
                std::function<void()> onSuccess, std::function<void()> completion) {
    if (!recordsKeys) return runPlan(model, plan, std::move(onSuccess), std::move(completion));
    // Decides whether the staged keys must be read beforehand: if no listed path has staged
    // content, there is nothing to subtract. A rename counts under its old path too.
    bool stagedBefore = false;
    if (const OptionalSnapshot& s = model.project.snapshot; s) {
        for (const FileChange& f : s->files) {
            if (f.hasStaged() && std::find(paths.begin(), paths.end(), f.path) != paths.end()) stagedBefore = true;
            if (f.hasStaged() && f.originalPath &&
                std::find(paths.begin(), paths.end(), *f.originalPath) != paths.end()) stagedBefore = true;
        }
    }
    // Written once by the work in the background, read by the success closure after it.
    auto box = std::make_shared<std::set<std::string>>();
    ReviewPlan keyed = plan;
    keyed.work = [work = plan.work, paths, stagedBefore, box](GitRepository& r) {
        const std::set<std::string> before = stagedBefore ? stagedReviewKeys(r, paths) : std::set<std::string>{};
        RecordedStep step = work(r);
        // Keeps just the keys this step added: with a and b staged before and a, b and c after,
        // the box gets c, so content staged earlier is not marked seen by this step.
        for (const std::string& key : stagedReviewKeys(r, paths)) {
            if (!before.count(key)) box->insert(key);
        }
        return step;
    };
    QPointer<TovakModel> self(&model);
    return runPlan(
        model, keyed,
        [self, box, onSuccess = std::move(onSuccess)] {
            // Runs in the success closure, so a failed staging records nothing, and before
            // onSuccess, so that the caller's code runs with the keys already recorded.
            if (self) recordSeenKeys(*self, *box);
            if (onSuccess) onSuccess();
        },
        std::move(completion));
}

void undoOrRedo(TovakModel& model, bool undo) {
    const UndoDirection direction = undo ? UndoDirection::undo : UndoDirection::redo;
    // Captured at the start, so the finished move goes to the stacks of the repository it began
    // in, even if another project is open by then.
    const std::string key = model.repositoryKey();
    std::optional<UndoEntry> entry = model.review.undoStacks.newest(key, direction);
    if (model.project.busy || !model.project.repository || !entry) {
        model.peers().beep();
        return;
    }
    // Checked before beginGitAction, so that a blocked switch does not leave the model busy.
    if (entry->step.is<UndoStep::BranchSwitch>()) {
        if (auto reason = model.peers().branchSwitchBlocker(model)) {
            model.project.errorMessage = *reason;
            return;
        }
    }
    const std::string title = UndoStacks::activityTitle(direction, entry->title);
    // The return value can be dropped: its two conditions, a repository and no busy flag, were
    // checked above.
    beginGitAction(model);
    auto repository = model.project.repository;
    QPointer<TovakModel> self(&model);
    model.runOperation(title, false, [self, repository, entry = *entry, direction, key]() {
        Deferred<std::string> result;
        if (!self) {
            result.reject(std::make_exception_ptr(CancelledError()));
            return result;
        }
        self->runner()
            .run(self.data(), TaskHandle(), [repository, entry](std::stop_token) { return performUndo(*repository, entry); })
            .then([self, entry, direction, key, result](const Outcome<UndoOutcome>& outcome) mutable {
                if (!outcome.ok()) return result.reject(outcome.error());
                UndoOutcome done = outcome.get();
                if (self) {
                    TovakModel& m = *self;
                    // Reached after performUndo has succeeded; on an error the entry's move is not
                    // completed and the ledger stays as it was.
                    m.review.undoStacks.completeMove(key, direction, entry, done.reversing, done.expected);
                    m.updateUndoLabels();
                    ReviewLedger ledger = m.review.reviewLedger;
                    // Works on a copy and writes it back if applySeenKeys returns true; otherwise
                    // the ledger is not reassigned and no save is scheduled here.
                    if (applySeenKeys(ledger, entry.seenKeys, direction)) {
                        m.review.reviewLedger = std::move(ledger);
                        m.scheduleSave();
                    }
                    m.review.lastAccept = std::nullopt;
                    m.review.reviewFocusAfterUndo = std::make_pair(entry.step.paths(), m.clock().wallNow());
                }
                // Notices are set apart by blank lines, with no gap before the first when the
                // message is empty: notices A and B alone give A, a blank line, then B. The result
                // resolves even if the model is gone, as the git work is done.
                std::string message = done.message;
                for (const std::string& notice : done.notices) message += (message.empty() ? "" : "\n\n") + notice;
                result.resolve(message);
            });
        return result;
    });
}

} // namespace tovak::review
