/*
 * Runs a refresh as ordered steps: log reading and end-of-turn checks go to the thread pool, and
 * their results come back to the main thread, where the store changes and the host is told. Since
 * the project can change while a worker runs, each result is matched against the repository it was
 * started for and is not applied when another one is open.
 */
#include "Tovak/agents/AgentTurns.h"

#include "Tovak/agents/AgentEventReader.h"
#include "Tovak/agents/TurnSnapshots.h"

#include <QPointer>
#include <QThreadPool>

namespace tovak {
namespace {

// Runs `work` on the thread pool and hands its result to `done` on the object's thread, unless
// the object is gone by then.
template <class Work, class Done>
void offMainThread(QObject* owner, Work work, Done done) {
    QPointer<QObject> guard(owner);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)]() mutable {
        // Nothing here catches exceptions, so work has to put a failure into its result.
        auto result = work();
        QObject* target = guard.data();
        if (!target) return;
        QMetaObject::invokeMethod(
            target,
            [guard, result = std::move(result), done = std::move(done)]() mutable {
                if (guard) done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace

AgentTurns::AgentTurns(AgentTurnsHost& host, Clock& clock, QObject* parent) : QObject(parent), host_(host), clock_(clock) {}

double AgentTurns::now() const {
    return std::chrono::duration<double>(clock_.wallNow().time_since_epoch()).count();
}

void AgentTurns::refreshAgentEvents() {
    checkHookErrors();
    host_.readCommentReplies();
    auto repository = host_.repositoryPath();
    auto gitDir = repository ? gitDirectory(*repository) : std::nullopt;
    if (!gitDir) {
        emit refreshed();
        return;
    }
    // The offset doubles as a ticket. If two refreshes both start at 100 and the first moves the
    // store to 180, the second finds 180 instead of 100 and is dropped, so its events are not
    // applied twice.
    std::uint64_t start = store_.offset(*repository);
    offMainThread(
        this, [dir = *gitDir, start] { return readAgentEvents(dir, start); },
        [this, key = *repository, dir = *gitDir, start](std::optional<AIEventRead> read) {
            // Another refresh applied this stretch already, or the project changed meanwhile.
            if (read && host_.repositoryPath() == key && store_.offset(key) == start) apply(*read, key, dir);
            // Sent for a dropped or failed read too, so whoever waits on the refresh is released.
            emit refreshed();
        });
}

void AgentTurns::apply(const AIEventRead& read, const std::string& key, const std::string& gitDir) {
    AgentTurnStore::Applied applied = store_.apply(read, key, gitDir);
    if (!applied.hadEvents) return;
    // The list goes out before the stops are handled, because the host's notice looks the turn up
    // in the published list.
    host_.setBatches(store_.batches(key));
    updateActivityCapsule();
    host_.publishReviewState();
    for (const AgentTurnStore::Stop& stop : applied.stops) {
        captureTurnEnd(stop.batch, gitDir, stop.time);
        host_.notifyTurnFinished(stop.batch);
    }
}

void AgentTurns::checkHookErrors() {
    auto repository = host_.repositoryPath();
    auto gitDir = repository ? gitDirectory(*repository) : std::nullopt;
    if (!gitDir) return;
    auto it = hookErrorOffsets_.find(*repository);
    // An empty position, unlike 0, stands for a repository whose hook errors have not been read in
    // this run.
    auto read = readHookErrors(*gitDir, it == hookErrorOffsets_.end() ? std::nullopt : std::optional(it->second));
    if (!read) return;
    hookErrorOffsets_[*repository] = read->end;
    for (const std::string& line : read->lines) host_.appendActivity("Claude 钩子出错", line, true);
}

void AgentTurns::updateActivityCapsule() {
    auto repository = host_.repositoryPath();
    if (capsule_.update(repository ? store_.batches(*repository) : std::vector<AIBatch>{}, now())) {
        host_.setCapsule(capsule_.capsule());
    }
}

void AgentTurns::dismissCapsule() {
    capsule_.dismiss();
    host_.setCapsule(capsule_.capsule());
}

void AgentTurns::noteExternalChanges(const RepositorySnapshot& previous, const RepositorySnapshot& next, bool appActive) {
    auto repository = host_.repositoryPath();
    if (!repository) return;
    if (capsule_.noteExternalChanges(previous, next, appActive, store_.batches(*repository), now()))
        host_.setCapsule(capsule_.capsule());
}

void AgentTurns::captureTurnEnd(const std::string& batch, const std::string& gitDir, double stoppedAt) {
    auto repository = host_.repositoryPath();
    if (!repository) return;
    const AIBatch* turn = findBatch(store_.batches(*repository), batch);
    // With no kept copies from before the turn there is nothing to restore, so no end state is
    // recorded.
    if (!turn || turn->restorable.empty()) return;
    // Copied because the worker outlasts this call, and a later apply may move or drop the turn.
    std::vector<std::string> paths(turn->restorable.begin(), turn->restorable.end());
    std::string post = AIEventStore::post(batch, gitDir);
    // Taken before the work is queued, so time spent waiting for a thread does not shift it.
    double decided = now();
    // The hook's snapshot is read off the main thread; the app's own capture, needed only when
    // the hook left none, goes through the repository's executor.
    AgentTurnsHost* host = &host_;
    offMainThread(
        this,
        [post, paths, stoppedAt, decided, host] {
            return decideTurnEnd(post, paths, stoppedAt, decided,
                                 [host](const std::vector<std::string>& p) { return host->captureWorktree(p); });
        },
        [this, key = *repository, batch](TurnEnd end) {
            // Logged before the project check, so a failure is not lost when the user has switched
            // away.
            if (end.failure) host_.logFailure("记录 Claude 这一轮结束时的文件失败", *end.failure);
            if (host_.repositoryPath() != key) return;
            // The turn may have been dropped during the capture; then nothing is published, but
            // the signal below is still sent.
            if (store_.setTurnEnd(key, batch, std::move(end.expected), end.resultUnknown)) host_.setBatches(store_.batches(key));
            emit turnEndRecorded(QString::fromStdString(batch));
        });
}

} // namespace tovak
