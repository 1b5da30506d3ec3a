/*
 * Connects turn tracking to the application model: callbacks from AgentTurns become writes to the
 * model's properties, and user actions such as undo go the other way. The turn store holds the
 * working list, and setBatches copies it to aiBatches, which the notice, the review state and the
 * undo checks read. A change to the store therefore shows up here only after setBatches has run
 * again.
 */
#include "Tovak/agents/AgentTurnsModel.h"

#include "Tovak/agents/AINotifier.h"
#include "Tovak/agents/AgentFailure.h"
#include "Tovak/agents/AgentEventReader.h"
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Log.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace tovak {

namespace {
// The work tree of whole-turn undo and end-of-turn capture, through the repository's executor.
class RepositoryWorktree final : public TurnWorktree {
public:
    // Shared ownership keeps the repository alive for the worker even if the project is switched
    // meanwhile.
    explicit RepositoryWorktree(std::shared_ptr<GitRepository> repository) : repository_(std::move(repository)) {}
    UndoStep recapture(const UndoStep& step) override { return repository_->recapture(step); }
    UndoStep undo(const UndoStep& step) override { return repository_->undo(step); }

private:
    std::shared_ptr<GitRepository> repository_;
};

const AIBatch* findTurn(const std::vector<AIBatch>& batches, const std::string& id) {
    auto it = std::find_if(batches.begin(), batches.end(), [&](const AIBatch& b) { return b.id == id; });
    return it == batches.end() ? nullptr : &*it;
}
} // namespace

// AgentTurns just keeps the host reference in its constructor and calls no host method there,
// which matters because this object's members are still being built at that point.
AgentTurnsModel::AgentTurnsModel(TovakModel& model, Options options)
    : QObject(&model), model_(model), options_(std::move(options)),
      turns_(std::make_unique<AgentTurns>(static_cast<AgentTurnsHost&>(*this), model.clock(), this)),
      publisher_(model.clock(), [this] { return captureReviewState(); }, model.autoRefresh()) {}

AgentTurnsModel::~AgentTurnsModel() = default;

std::optional<std::string> AgentTurnsModel::repositoryPath() const { return model_.project.repositoryURL.get(); }

void AgentTurnsModel::appendActivity(const std::string& title, const std::string& details, bool isError) {
    model_.appendActivity(title, details, isError);
}

void AgentTurnsModel::readCommentReplies() {
    const std::optional<std::string> key = repositoryPath();
    if (!key) return;
    const std::optional<std::string> gitDir = gitDirectory(*key);
    if (!gitDir) return;
    const std::optional<std::map<std::string, std::string>> notes = replies_.read(*key, *gitDir);
    if (!notes) return;
    // Edited as a copy and assigned once, and only if something changed, so a refresh that brought
    // no new reply leaves the property untouched.
    ReviewCommentList comments = model_.review.reviewComments;
    bool changed = false;
    for (ReviewComment& comment : comments) {
        if (comment.projectPath != *key) continue;
        auto note = notes->find(comment.id);
        if (note == notes->end() || comment.addressed == note->second) continue;
        comment.addressed = note->second;
        changed = true;
    }
    if (changed) model_.review.reviewComments = std::move(comments);
}

void AgentTurnsModel::setBatches(const std::vector<AIBatch>& batches) {
    if (const std::optional<std::string> key = repositoryPath()) model_.review.aiBatchStore[*key] = batches;
    model_.review.aiBatches = batches;
}

void AgentTurnsModel::setCapsule(const std::optional<AIActivityCapsule>& capsule) {
    model_.review.capsule = capsule;
    model_.review.dismissedCapsule = turns_->capsule().dismissed();
}

void AgentTurnsModel::dismissCapsule() { turns_->dismissCapsule(); }

void AgentTurnsModel::noteExternalChanges(const std::optional<RepositorySnapshot>& previous, const RepositorySnapshot& now) {
    // Snapshots with different roots belong to different projects, so their differences are not
    // edits made from outside.
    if (!previous || previous->root != now.root) return;
    turns_->noteExternalChanges(*previous, now, !options_.appActive || options_.appActive());
}

void AgentTurnsModel::notifyTurnFinished(const std::string& batch) {
    const std::optional<std::string> url = repositoryPath();
    if (!options_.notifier || !url) return;
    const AIBatch* found = findTurn(model_.review.aiBatches, batch);
    if (!found || !options_.notifier->announcesFinishedTurn(*found, !options_.appActive || options_.appActive())) return;
    // A copy, since the count below arrives later, when the list that the pointer leads into may
    // have been replaced.
    const AIBatch turn = *found;
    // The title names the repository's folder, whatever the project list calls it.
    const std::string name = url->substr(url->find_last_of('/') + 1);
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    // Above 60 changed files, or with no way to count, the notice goes out at once without a count
    // of unseen hunks. Exactly 60 files are still counted.
    if (!options_.unseenHunks || (snapshot && snapshot->files.size() > 60)) {
        NoticeText text = finishedNoticeText(turn, 0, true, name);
        options_.notifier->deliver(text.title, text.body, *url, false, std::nullopt);
        return;
    }
    QPointer<AgentTurnsModel> self(this);
    options_.unseenHunks().then([self, turn, url, name](const Outcome<std::int64_t>& unseen) {
        // No notice is sent when the count fails, the user has moved to another repository or
        // nothing is left unseen.
        if (!self || !unseen.ok() || self->repositoryPath() != url || unseen.get() <= 0) return;
        NoticeText text = finishedNoticeText(turn, int(unseen.get()), false, name);
        self->options_.notifier->deliver(text.title, text.body, *url, false, std::nullopt);
    });
}

UndoStep AgentTurnsModel::captureWorktree(const std::vector<std::string>& paths) {
    // Called off the main thread: the repository object serializes the read with its own work.
    std::shared_ptr<GitRepository> repository = model_.project.repository;
    if (!repository) throw AgentFailure("没有打开的仓库。");
    return repository->captureWorktree(paths, false);
}

// The tovak:: prefix picks the free function; without it the method would call itself without end.
void AgentTurnsModel::logFailure(const std::string& what, const std::string& error) { tovak::logFailure(what, error); }

void AgentTurnsModel::pushUndo(const std::string& title, const UndoStep& step, const std::optional<UndoStep>& expected) {
    model_.pushUndo(title, step, expected);
}

std::optional<ReviewStateCapture> AgentTurnsModel::captureReviewState() const {
    ReviewStateCapture capture;
    capture.app.appPath = QCoreApplication::applicationFilePath().toStdString();
    capture.app.repository = repositoryPath();
    capture.appFile = joinPath(model_.settingsFolder(), "app.json");
    capture.snapshot = model_.project.snapshot.get();
    if (capture.app.repository) capture.gitDir = gitDirectory(*capture.app.repository);
    capture.latestBatch = latestSharedBatch(model_.review.aiBatches);
    for (const ReviewComment& c : model_.review.reviewComments.get()) {
        if (c.projectPath != capture.app.repository) continue;
        capture.comments.push_back(SharedComment{c.id, c.path, c.firstLine, c.lastLine, c.excerpt, c.body, c.outdated});
    }
    return capture;
}

void AgentTurnsModel::publishReviewState() { publisher_.publish(); }

void AgentTurnsModel::refuse(const std::string& message) {
    model_.project.errorMessage = message;
    model_.appendActivity("没有撤回", message, true);
    std::string flat = message;
    // Newlines become spaces to keep the recorded message on one line: a message of two lines, "a"
    // and "b", is written as "a b".
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    model_.peers().perfRecord("error", {}, "没有撤回: " + flat);
}

// The checks come first: a missing repository gets a beep, the turn check can answer with a beep
// or a refusal message, and a busy project makes the call return silently. Only then does the plan
// run on a worker, and its result is recorded when it ends.
void AgentTurnsModel::undoBatch(const std::string& id) {
    auto beep = [this] {
        if (options_.beep) options_.beep();
    };
    std::shared_ptr<GitRepository> repository = model_.project.repository;
    const std::optional<std::string> key = repositoryPath();
    const std::optional<std::string> gitDir = key ? gitDirectory(*key) : std::nullopt;
    if (!repository || !key || !gitDir) return beep();
    TurnUndoCheck check = checkTurnUndo(model_.review.aiBatches, id, *gitDir);
    if (std::holds_alternative<TurnUndoBeep>(check)) return beep();
    if (auto refusal = std::get_if<TurnUndoRefusal>(&check)) return refuse(refusal->message);
    if (model_.project.busy) return;
    auto plan = std::make_shared<TurnUndoPlan>(std::get<TurnUndoPlan>(std::move(check)));
    // Set before the operation starts, so a second undo asked for meanwhile stops at the check
    // above.
    model_.project.busy = true;
    QPointer<AgentTurnsModel> self(this);
    // The repository is fixed here, so the undo itself works on the one it was asked for even if
    // the project changes.
    model_.runOperation(plan->title, false, [this, self, plan, repository, key = *key]() {
        // Returned before the work is done; the handler below settles it through its own copy,
        // rejecting on failure or resolving with the result's text.
        Deferred<std::string> text;
        model_.runner()
            .run(this, TaskHandle(), [plan, repository](std::stop_token) {
                RepositoryWorktree worktree(repository);
                return performTurnUndo(*plan, worktree);
            })
            .then([self, plan, key, text](const Outcome<TurnUndoResult>& done) mutable {
                if (!done.ok()) return text.reject(done.error());
                // If this object is gone, the recording is skipped but the text still resolves, so
                // the operation can end.
                if (self) {
                    // Recording goes first, because the list and the capsule that follow are both
                    // read from the store it is given.
                    recordTurnUndo(*plan, done.get(), self->turns_->store(), key, *self);
                    self->setBatches(self->turns_->store().batches(key));
                    self->turns_->updateActivityCapsule();
                    self->countUndone();
                }
                text.resolve(done.get().text);
            });
        return text;
    });
}

void AgentTurnsModel::countUndone() {
    DailyStats stats = model_.commit.dailyStats;
    stats.add(DailyStats::Counter::aiUndone, 1, model_.clock().wallNow());
    model_.commit.dailyStats = stats;
    // The count is already updated in memory; a failed write is logged and does not turn the
    // finished undo into an error.
    try {
        writeFileAtomically(joinPath(model_.settingsFolder(), "daily-stats.json"), stats.toJson().write({}));
    } catch (const std::exception& e) {
        tovak::logFailure("写 daily-stats.json", e.what());
    }
}

void AgentTurnsModel::undoLatestTurn() {
    // undoBatch checks the turn again, so the one picked here can still be refused.
    if (const AIBatch* turn = latestUndoableTurn(model_.review.aiBatches)) return undoBatch(turn->id);
    if (options_.beep) options_.beep();
}

bool AgentTurnsModel::laterBatchEdited(const std::string& path, const std::string& after) const {
    return tovak::laterBatchEdited(model_.review.aiBatches, path, after);
}

} // namespace tovak
