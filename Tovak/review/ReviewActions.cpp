/*
 * Carries out accepting, rejecting and discarding on the review page. An action builds a plan from
 * the diff the user saw, hands it to a runner, and only in the success callback counts it, records
 * the decision and, for an accept, marks lines as seen. Accepts in the staged area need no git
 * step and do this at once. Discards of working-area changes first store a prompt whose confirm
 * action checks the conditions again before it runs the plan. Callbacks hold the model through a
 * QPointer, since it may be gone when they run.
 */
#include "Tovak/review/ReviewActions.h"

#include "Tovak/review/DecisionLog.h"
#include "Tovak/review/DiscardPrompt.h"
#include "Tovak/review/ReviewFlow.h"
#include "Tovak/review/ReviewKeys.h"
#include "Tovak/review/ReviewRunners.h"
#include "Tovak/review/SeenMarking.h"

#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/Log.h"
#include "TovakCore/base/Uuid.h"

#include <QPointer>

#include <memory>

namespace tovak::review {

namespace {

using Action = ReviewDecision::Action;
using Scope = ReviewDecision::Scope;

// A renamed file concerns two index entries, the new path and the old one, so both are named.
std::vector<std::string> indexPaths(const FileChange& file) {
    std::vector<std::string> paths{file.path};
    if (file.originalPath && *file.originalPath != file.path) paths.push_back(*file.originalPath);
    return paths;
}

// A plan is built from the diff the user decided on; a diff that cannot carry the step (never
// bound to a snapshot) is reported like the refused step it would have been.
std::optional<ReviewPlan> buildPlan(TovakModel& model, const std::string& title, const std::function<ReviewPlan()>& build) {
    try {
        return build();
    } catch (...) {
        model.reportFailure(title + "失败", describe(std::current_exception()));
        return std::nullopt;
    }
}

// `attachToUndo` is false for staged accepts, where no git step ran that an undo could take back.
void finishAccept(TovakModel& model, const std::string& path, const std::string& scope, bool attachToUndo,
                  const std::vector<std::string>& keys) {
    countToday(model, DailyStats::Counter::accepted, 1);
    model.peers().completeTourStep(model, "accept");
    const std::set<std::string> before = model.review.reviewLedger->keys();
    insertSeenKeys(model, keys);
    std::set<std::string> newlySeen;
    // Only keys this accept added go to the undo entry. If a and b were seen before and the accept
    // marks b and c, only c is attached, so b isn't tied to an undo of this accept.
    for (const std::string& key : model.review.reviewLedger->keys()) {
        if (!before.count(key)) newlySeen.insert(key);
    }
    if (attachToUndo) model.review.undoStacks.attachSeenKeys(model.repositoryKey(), newlySeen);
    model.review.lastAccept = RecentAccept{makeUuid(), path, scope};
}

void finishFileAccept(TovakModel& model, const FileDiff& diff, const std::string& scope) {
    countToday(model, DailyStats::Counter::accepted, 1);
    model.peers().completeTourStep(model, "accept");
    markFile(model, diff, true);
    if (diff.file().isUntracked()) insertSeenKeys(model, addedLineKeys(diff.file().path, diff.rawPatch()));
    model.review.lastAccept = RecentAccept{makeUuid(), diff.file().path, scope};
}

// A staged-area accept: the decision and the seen state at once, no git work.
void decideStaged(TovakModel& model, const ReviewPlan& plan, const std::vector<std::string>& keys) {
    recordDecision(model, Action::accept, plan.scope, plan.path, plan.lines);
    finishAccept(model, plan.path, plan.acceptScope, false, keys);
}

} // namespace

// Call this only once the step has succeeded, as it changes the model and writes the log without
// checking. If no git folder is found for the repository, the log is skipped but the recent accept
// and reject are still updated.
void recordDecision(TovakModel& model, Action action, Scope scope, const std::string& path, const std::vector<DiffLine>& lines) {
    // The reject's time is the decision's, so that a reason written for it joins the decision.
    const auto at = model.clock().wallNow();
    // The last accept and the last reject replace each other: a reject clears the accept here, and
    // an accept clears the reject. The new lastAccept is set afterwards by the accept functions.
    if (action == Action::reject) {
        model.review.lastAccept = std::nullopt;
        model.review.lastReject = RecentReject{makeUuid(), path, at};
    } else if (model.review.lastReject.get()) {
        model.review.lastReject = std::nullopt;
    }
    const OptionalText& root = model.project.repositoryURL;
    if (root) {
        if (auto location = AIEventStore::locate(*root)) DecisionLog(location->gitDir, model.clock()).record(action, scope, path, lines, at);
    }
    if (action == Action::reject) model.peers().refreshRuleProposals(model);
}

// Adds the user's reason to the most recent reject. The reason is a record of its own, joined to
// the decision by time and path.
void recordRejectReason(TovakModel& model, const std::string& text) {
    const OptionalRecentReject reject = model.review.lastReject.get();
    const OptionalText& root = model.project.repositoryURL;
    if (!model.project.repository || !root || !reject) return;
    // Cleared before the text is looked at, so an empty reason also closes the matter and a second
    // call finds no reject. `reject` is a copy and stays usable below.
    model.review.lastReject = std::nullopt;
    const std::string reason = DecisionReason::oneLine(text);
    if (reason.empty()) return;
    if (auto location = AIEventStore::locate(*root)) {
        try {
            // reject->date is the time recordDecision used for the decision itself; taking a new
            // time here would break the join.
            TovakShared::append(DecisionReason{DecisionLog::seconds(reject->date), reject->path, reason},
                                TovakShared::reasons(location->gitDir));
        } catch (const std::exception& e) {
            logFailure("记录丢弃原因", e.what());
        }
    }
    model.peers().refreshRuleProposals(model);
}

void countToday(TovakModel& model, DailyStats::Counter counter, std::int64_t by) {
    DailyStats stats = model.commit.dailyStats;
    stats.add(counter, by, model.clock().wallNow());
    model.commit.dailyStats = std::move(stats);
}

// With no line of the hunk selected this accepts the whole hunk.
void acceptSelectedLines(TovakModel& model, const FileDiff& diff, const DiffHunk& hunk) {
    const std::set<std::int64_t> ids = selectedLineIDs(model, hunk, diff);
    if (ids.empty()) return acceptHunk(model, diff, hunk);
    const std::string path = diff.file().path;
    auto plan = buildPlan(model, "暂存选定行 · " + path, [&] { return review::acceptLines(diff, hunk, ids); });
    if (!plan) return;
    // Taken now from the diff on screen, because after staging the model may hold other diffs.
    const std::vector<std::string> keys = keysOf(model, diff, plan->lines);
    if (diff.area() == ChangeArea::staged) {
        decideStaged(model, *plan, keys);
        LineSelection selection = model.review.allChangesSelection;
        if (auto it = selection.find(fileKey(diff)); it != selection.end()) {
            // Only the accepted ids leave the selection; lines selected elsewhere in the same file
            // stay selected.
            for (std::int64_t id : ids) it->second.erase(id);
            model.review.allChangesSelection = std::move(selection);
        }
        return;
    }
    // Tested after the staged branch because only a working-area accept has to stage part of a
    // file.
    if (!diff.isPartialSupported()) return;
    QPointer<TovakModel> self(&model);
    runStaging(model, *plan, {path}, true, [self, plan = *plan, keys] {
        if (!self) return;
        recordDecision(*self, Action::accept, plan.scope, plan.path, plan.lines);
        finishAccept(*self, plan.path, plan.acceptScope, true, keys);
    });
}

void acceptHunk(TovakModel& model, const FileDiff& diff, const DiffHunk& hunk) {
    const std::string path = diff.file().path;
    auto plan = buildPlan(model, "暂存 " + path, [&] { return review::acceptHunk(diff, hunk); });
    if (!plan) return;
    const std::vector<std::string> keys = keysOf(model, diff, hunk.lines);
    // Comes before the repository test, as a plan that only decides runs no git step.
    if (plan->kind == ReviewPlan::Kind::decideOnly) return decideStaged(model, *plan, keys);
    if (!model.project.repository) return;
    QPointer<TovakModel> self(&model);
    runStaging(model, *plan, indexPaths(diff.file()), true, [self, plan = *plan, keys] {
        if (!self) return;
        recordDecision(*self, Action::accept, plan.scope, plan.path, plan.lines);
        finishAccept(*self, plan.path, plan.acceptScope, true, keys);
    });
}

void acceptFile(TovakModel& model, const FileDiff& diff) {
    const std::string path = diff.file().path;
    auto plan = buildPlan(model, "暂存 " + path, [&] { return review::acceptFile(diff); });
    if (!plan) return;
    if (plan->kind == ReviewPlan::Kind::decideOnly) {
        recordDecision(model, Action::accept, Scope::file, path, plan->lines);
        countToday(model, DailyStats::Counter::accepted, 1);
        model.peers().completeTourStep(model, "accept");
        markFile(model, diff, true);
        model.review.lastAccept = RecentAccept{makeUuid(), path, "整个文件"};
        return;
    }
    // Shared by the two callbacks below: the first sets it once staging has succeeded, and the
    // second does nothing unless it is set.
    auto accepted = std::make_shared<bool>(false);
    QPointer<TovakModel> self(&model);
    runStaging(
        model, *plan, indexPaths(diff.file()), true,
        [self, accepted, diff, lines = plan->lines] {
            *accepted = true;
            if (!self) return;
            recordDecision(*self, Action::accept, Scope::file, diff.file().path, lines);
            finishFileAccept(*self, diff, "整个文件");
        },
        [self, accepted, diff] {
            // The seen key of a file without hunks depends on its status, so its staged form,
            // read by the reload, needs a mark of its own.
            if (!*accepted || !diff.hunks().empty() || !self) return;
            for (const FileDiff& d : self->review.allChanges.get()) {
                if (d.area() == ChangeArea::staged && d.file().path == diff.file().path) return markFile(*self, d, true);
            }
        });
}

// Rejecting in the working area destroys edits, so it goes through the prompt; a staged file is
// only unstaged and needs no question. `then` runs after success even if the model is gone by that
// time.
void rejectFile(TovakModel& model, const FileDiff& diff, std::function<void()> then) {
    if (diff.area() == ChangeArea::working) return confirmDiscardFiles(model, {diff.file()}, diff, std::move(then));
    auto plan = buildPlan(model, "取消暂存 " + diff.file().path, [&] { return review::rejectFile(diff); });
    if (!plan) return;
    QPointer<TovakModel> self(&model);
    runStaging(model, *plan, indexPaths(diff.file()), false, [self, plan = *plan, then] {
        if (self) countToday(*self, DailyStats::Counter::rejected, 1);
        if (self) recordDecision(*self, Action::reject, Scope::file, plan.path, plan.lines);
        if (then) then();
    });
}

// A working-area hunk with partial support is discarded here without a question, so the caller
// must have asked already, as confirmDiscardHunk does. Files without partial support are sent to
// the prompt for the whole file.
void rejectChange(TovakModel& model, const FileDiff& diff, const DiffHunk& hunk,
                  const std::optional<std::set<std::int64_t>>& lines, std::function<void()> then) {
    if (!model.project.repository) return;
    if (diff.area() == ChangeArea::working && !diff.isPartialSupported()) {
        return confirmDiscardFiles(model, {diff.file()}, diff, std::move(then));
    }
    auto plan = buildPlan(model, "取消暂存 " + diff.file().path, [&] { return review::rejectChange(diff, hunk, lines); });
    if (!plan) return;
    QPointer<TovakModel> self(&model);
    runPlan(model, *plan, [self, plan = *plan, then] {
        if (self) countToday(*self, DailyStats::Counter::rejected, 1);
        if (self) recordDecision(*self, Action::reject, plan.scope, plan.path, plan.lines);
        if (then) then();
    });
}

// Adds the editor's unsaved paths to the test; with no editor the set is empty and only conflicts
// and submodules block.
std::optional<std::string> discardBlocker(const TovakModel& model, const std::vector<FileChange>& files) {
    std::set<std::string> unsaved;
    if (const EditorWorkspacePointer& editor = model.settings.editorWorkspace; editor) unsaved = editor->unsavedDocumentPaths();
    return tovak::discardBlocker(files, unsaved);
}

// Discards nothing itself: it stores the prompt, and the work is in `confirm`. Files and diff are
// captured by value because the model's lists can change while the prompt is open. If a condition
// fails, no prompt appears and `then` isn't called.
void confirmDiscardFiles(TovakModel& model, const std::vector<FileChange>& files, const std::optional<FileDiff>& diff,
                         std::function<void()> then) {
    const OptionalSnapshot& snapshot = model.project.snapshot;
    if (model.project.busy || files.empty() || !model.project.repository || !snapshot) return;
    if (discardBlocker(model, files)) return;
    const DiscardPromptText text = discardFilesPrompt(files);
    QPointer<TovakModel> self(&model);
    // Held weakly, so that a prompt left open doesn't keep a closed repository alive.
    std::weak_ptr<GitRepository> repository = model.project.repository;
    // Taken when the prompt is made, so the plan refers to the state the user was asked about and
    // not to a later one.
    const std::string fingerprint = snapshot->fingerprint;
    auto confirm = [self, repository, files, diff, fingerprint, then] {
        // Asked again at confirmation, since meanwhile another repository may have been opened or
        // a file edited without saving.
        if (!self || self->project.repository != repository.lock() || discardBlocker(*self, files)) return;
        ReviewPlan plan = review::discardFiles(files, diff, fingerprint);
        runPlan(*self, plan, [self, plan, then] {
            if (!self) return;
            // One count and one record per decided path. Only the path the plan has lines for gets
            // them: three files discarded with the diff of one give three rejects, two of them
            // with zero line counts.
            for (const std::string& path : plan.decidedPaths) {
                countToday(*self, DailyStats::Counter::rejected, 1);
                recordDecision(*self, Action::reject, Scope::file, path, path == plan.path ? plan.lines : std::vector<DiffLine>{});
            }
            if (then) then();
        });
    };
    model.review.discardPrompt = DiscardPrompt{makeUuid(), text.title, text.message, text.action, std::move(confirm)};
}

// Only for the working area; staged hunks go to rejectChange directly. The blocker is tested
// before the fallback to the whole file, and again when the user confirms.
void confirmDiscardHunk(TovakModel& model, const FileDiff& diff, const DiffHunk& hunk,
                        const std::optional<std::set<std::int64_t>>& lines, std::function<void()> then) {
    if (model.project.busy || diff.area() != ChangeArea::working) return;
    if (discardBlocker(model, {diff.file()})) return;
    if (!diff.isPartialSupported()) return confirmDiscardFiles(model, {diff.file()}, diff, std::move(then));
    const DiscardPromptText text = discardHunkPrompt(diff, lines);
    QPointer<TovakModel> self(&model);
    const OptionalText url = model.project.repositoryURL;
    auto confirm = [self, url, diff, hunk, lines, then] {
        if (!self || self->project.repositoryURL.get() != url || discardBlocker(*self, {diff.file()})) return;
        // Reaches the direct discard in rejectChange, as area and partial support were settled
        // before the prompt was stored. Counting and recording happen there, so they aren't
        // repeated here.
        rejectChange(*self, diff, hunk, lines, then);
    };
    model.review.discardPrompt = DiscardPrompt{makeUuid(), text.title, text.message, text.action, std::move(confirm)};
}

} // namespace tovak::review
