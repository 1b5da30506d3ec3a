// Keeping the open repository's snapshot current. At most one background read runs at a time;
// requests that arrive meanwhile (or while busy or while the delivery sheet is open) fold into
// the pending flags, and every exit of a read replays a pending request. A result is installed
// only when something the views show changed, never while busy, and only for the repository
// that is still open.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Log.h"
#include "TovakCore/base/Unicode.h"

#include <QPointer>

#include <set>

namespace tovak {

// The state of one background read, shared by its callbacks from start to end. `waiter` is moved
// out when it is answered or handed back to the project, so it is called at most once. `url` and
// `repository` record what was open at the start and are compared with the project later, because
// the user may have switched in between.
struct TovakModel::StatusRead {
    std::function<void(bool)> waiter;
    std::shared_ptr<GitRepository> repository;
    std::optional<RepositorySnapshot> previous;
    bool afterOpen = false;
    std::string url;
    bool incremental = false;
    std::string oldFingerprint;
};

namespace {

// Whether a new snapshot changes anything the views show.
bool sameForViews(const RepositorySnapshot& a, const RepositorySnapshot& b) {
    // The fingerprint alone is not enough: a new branch or a changed stash count has to reach the
    // views even when it stays the same.
    return a.fingerprint == b.fingerprint && a.branch == b.branch && a.head == b.head && a.branches == b.branches &&
           a.remotes == b.remotes && a.remoteBranches == b.remoteBranches && a.stashCount == b.stashCount &&
           a.unpushed == b.unpushed;
}

std::set<std::string> pathsOf(const RepositorySnapshot& s) {
    std::set<std::string> out;
    for (const auto& f : s.files) out.insert(f.path);
    return out;
}

// Falls back to the normalized text when the path cannot be resolved, so a comparison still has
// something to work with.
std::string realFolder(const std::string& path) { return resolvedPath(path).value_or(normalizePath(path)); }

} // namespace

// Starts a read or records that one is wanted. Without usable git or an open repository the
// request is dropped, not remembered. `incremental` lets the load build on the present snapshot,
// and `afterOpen` makes a failed read visible to the user.
void TovakModel::refreshStatus(bool afterOpen, bool incremental) {
    ProjectGroup& p = project;
    if (!p.gitStartupState->usable()) return;
    if (!p.repository || !p.repositoryURL->has_value()) return;
    if (p.busy || commit.showDelivery || p.backgroundRefreshing) {
        p.backgroundRefreshPending = true;
        // Sticky until a read starts: if a full and then an incremental request arrive while busy,
        // the single read that follows is still a full one.
        if (!incremental) p.pendingFullRefresh = true;
        return;
    }
    auto read = std::make_shared<StatusRead>();
    // Read before the flag is cleared on the next line; in the other order a pending full request
    // would be lost and the load would build on the old snapshot.
    if (incremental && !p.pendingFullRefresh) read->previous = p.snapshot.get();
    p.pendingFullRefresh = false;
    p.backgroundRefreshing = true;
    p.backgroundRefreshPending = false;
    // The waiter now belongs to this read. A caller that starts waiting later is left in the
    // project for the next read.
    read->waiter = std::exchange(p.fetchStatusWaiter, nullptr);
    read->repository = p.repository;
    read->afterOpen = afterOpen;
    read->url = *p.repositoryURL.get();
    read->incremental = incremental;
    startStatusRead(std::move(read));
}

// Picks up outside edits in the editor and new agent events first, then loads off the main thread.
// The task captures only the repository and the previous snapshot, never the model, which is
// reached again through the QPointer on the main thread.
void TovakModel::startStatusRead(std::shared_ptr<StatusRead> read) {
    if (const auto& editor = settings.editorWorkspace.get())
        if (editor->reloadExternalChanges()) editor->bumpIndexRevision();
    peers_->refreshAgentEvents(*this);
    auto repository = read->repository;
    auto previous = read->previous;
    QPointer<TovakModel> self(this);
    runner_->run(this, TaskHandle(), [repository, previous](std::stop_token stop) {
               return repository->load(previous, false, stop);
           }).then([self, read](const Outcome<RepositorySnapshot>& outcome) {
        if (self) self->decideStatusRead(read, outcome);
    });
}

// Decides on the main thread what becomes of a finished load: end the read, defer it, or install
// it. Each path must lead to endStatusRead, since only that clears backgroundRefreshing; an early
// return without it would block later reads.
void TovakModel::decideStatusRead(std::shared_ptr<StatusRead> read, const Outcome<RepositorySnapshot>& outcome) {
    ProjectGroup& p = project;
    const bool sameURL = p.repositoryURL.get() == read->url;
    if (!outcome.ok() && read->afterOpen && sameURL)
        reportFailure("读取项目失败，显示的是上次保存的状态", describe(outcome.error()));
    // Depends on the request and not on the outcome, so a full request refreshes the worktrees
    // even if its status load failed.
    if (!read->incremental && p.repository == read->repository) refreshWorktrees(false);
    if (outcome.ok() && sameURL) noteStatusDuration(read->repository->lastStatusDuration());

    // A failure, another repository or a closed snapshot leaves nothing to compare with, so a
    // waiting fetch is told false.
    if (!outcome.ok() || p.repository != read->repository || !p.snapshot->has_value()) return endStatusRead(read, false);
    if (p.busy) return deferStatusRead(read);
    const RepositorySnapshot& fresh = outcome.get();
    const RepositorySnapshot old = *p.snapshot.get();
    // Nothing visible changed, so the snapshot in place is already current: the waiter gets true
    // and no view is reloaded.
    if (sameForViews(old, fresh)) return endStatusRead(read, true);

    // Remembered because the list may be prepared in the background below; installStatusRead
    // compares it to notice that another snapshot was installed meanwhile.
    read->oldFingerprint = old.fingerprint;
    // Up to the threshold the snapshot goes in without a prepared list and files() splits it on
    // demand. One file more and the list is built on the pool, to keep that work off the main
    // thread.
    if (fresh.files.size() <= ChangeListInput::threshold) {
        installStatusRead(read, fresh, std::nullopt);
        return;
    }
    QPointer<TovakModel> self(this);
    runner_->run(this, TaskHandle(), [fresh](std::stop_token) { return ChangeListInput::build(fresh); })
        .then([self, read, fresh](const Outcome<std::optional<ChangeListInput>>& prepared) {
            if (!self) return;
            // A failed preparation does not cost the snapshot: without an input, files() splits
            // the changes itself.
            self->installStatusRead(read, fresh, prepared.ok() ? prepared.get() : std::nullopt);
        });
}

// Puts the new snapshot in place and reloads what depends on it. The checks of decideStatusRead
// are made again because time may have passed while the list was prepared. The reloads run one
// after another, and the read counts as running until the last has settled, so no second read
// starts in between.
void TovakModel::installStatusRead(std::shared_ptr<StatusRead> read, RepositorySnapshot fresh,
                                   std::optional<ChangeListInput> input) {
    ProjectGroup& p = project;
    if (p.repository != read->repository) return endStatusRead(read, false);
    if (p.busy || !p.snapshot->has_value() || p.snapshot.get()->fingerprint != read->oldFingerprint)
        return deferStatusRead(read);
    const RepositorySnapshot old = *p.snapshot.get();
    // A delivery plan was made for a certain head and set of changes; once either moves it no
    // longer describes the repository.
    if (old.head != fresh.head || old.fingerprint != fresh.fingerprint) commit.deliveryPlan = nullptr;
    peers_->noteExternalChanges(*this, old, fresh);
    // Both comparisons have to come before `fresh` is moved into the project below.
    const bool pathsChanged = pathsOf(old) != pathsOf(fresh);
    const bool historyChanged =
        old.head != fresh.head || old.branches != fresh.branches || old.remoteBranches != fresh.remoteBranches;
    // Set before the snapshot, whose after-set action runs snapshotChanged, so code that reacts to
    // the new snapshot already finds the list that belongs to it.
    changes.changeListInput = std::move(input);
    p.snapshot = std::move(fresh);
    p.autoRefreshCount += 1;
    peers_->suggestCommitMessage(*this);
    peers_->refreshCommitCheck(*this);
    peers_->refreshMarkdownIndex(*this);
    prefetchChangedMarkdown();
    QPointer<TovakModel> self(this);
    peers_->loadSelectedDiffs(*this, true).then([self, read, pathsChanged, historyChanged](const Outcome<Done>&) {
        if (!self) return;
        self->reloadVisiblePage(
            [self, read, pathsChanged] {
                if (!self) return;
                auto finish = [self, read] {
                    if (self) self->endStatusRead(read, true);
                };
                // The project tree is read again only if a path joined or left the changes. A
                // further edit to a file already listed keeps the path set equal and skips this
                // step.
                if (pathsChanged) self->reloadProjectTree().then([finish](const Outcome<Done>&) { finish(); });
                else finish();
            },
            historyChanged);
    });
}

// The all-changes or history page and the review comments, after a new snapshot.
void TovakModel::reloadVisiblePage(std::function<void()> then, bool historyChanged) {
    // The steps are defined last to first and run as page, then history, then comments, then
    // `then`. Each goes on whatever the outcome of the one before, so a failed page load cannot
    // keep the caller from finishing. If the model is gone the chain stops.
    QPointer<TovakModel> self(this);
    auto comments = [self, then] {
        if (!self) return;
        self->peers_->refreshReviewComments(*self).then([then](const Outcome<Done>&) { then(); });
    };
    auto history = [self, comments, historyChanged] {
        if (!self) return;
        if (self->changes.content.get() == TovakContent::history && historyChanged)
            self->peers_->loadHistory(*self, false).then([comments](const Outcome<Done>&) { comments(); });
        else comments();
    };
    if (changes.content.get() == TovakContent::allChanges)
        peers_->loadAllChanges(*this).then([history](const Outcome<Done>&) { history(); });
    else history();
}

// A result that arrived while busy (or after someone else installed a snapshot): dropped, and
// read again once the busy action ends. A waiting fetch keeps waiting for that read.
void TovakModel::deferStatusRead(const std::shared_ptr<StatusRead>& read) {
    ProjectGroup& p = project;
    if (read->waiter) {
        if (p.repositoryURL.get() == read->url) {
            // There is room for one waiter, so an earlier one is answered false before this read's
            // waiter takes its place.
            if (p.fetchStatusWaiter) std::exchange(p.fetchStatusWaiter, nullptr)(false);
            p.fetchStatusWaiter = std::exchange(read->waiter, nullptr);
        }
    }
    p.backgroundRefreshPending = true;
    // The dropped result may have been based on a snapshot that has since been replaced, so the
    // next load starts without a previous one.
    p.pendingFullRefresh = true;
    // Without this flag the end of the busy action would not start the read again, unless a fetch
    // is waiting: runWaitingStatusRefresh looks at these two only.
    if (p.busy) p.replayAfterBusy = true;
    // No answer is passed because the waiter has normally been handed back above. One whose
    // project was switched away is still here and gets false.
    endStatusRead(read, std::nullopt);
}

// The flag must fall before the replay, or refreshStatus would take this read as still running and
// only note the request again. The replay asks for an incremental read, which pendingFullRefresh
// turns into a load without a previous snapshot. While busy it merely stays pending.
void TovakModel::endStatusRead(const std::shared_ptr<StatusRead>& read, std::optional<bool> answer) {
    project.backgroundRefreshing = false;
    if (read->waiter) std::exchange(read->waiter, nullptr)(answer.value_or(false));
    if (project.backgroundRefreshPending) refreshStatus(false, true);
}

// Gives a fetch the answer of the next status read: true when the snapshot is current afterwards,
// false when the read failed or no longer applies.
Deferred<bool> TovakModel::refreshFetchedStatus() {
    if (!project.gitStartupState->usable() || !project.repository || !project.repositoryURL->has_value())
        return Deferred<bool>::resolved(false);
    Deferred<bool> answer;
    // Only one caller can wait; one that was waiting already is answered rather than left hanging.
    if (project.fetchStatusWaiter) std::exchange(project.fetchStatusWaiter, nullptr)(false);
    // Stored before refreshStatus, which moves it into the read. If that call only folds into the
    // pending flags, the waiter stays here for a later read.
    project.fetchStatusWaiter = [answer](bool value) mutable { answer.resolve(value); };
    refreshStatus(false, false);
    return answer;
}

// The reload the user sees: it holds `busy` for its whole length, so background results that
// arrive meanwhile are deferred.
void TovakModel::reloadStatus() {
    if (project.busy || !project.repository) return;
    project.busy = true;
    project.projectReadStatus = std::string("正在刷新项目状态…");
    QPointer<TovakModel> self(this);
    reloadSnapshot().then([self](const Outcome<Done>& outcome) {
        if (!self) return;
        if (!outcome.ok()) self->reportFailure("刷新失败", describe(outcome.error()));
        self->project.projectReadStatus = std::nullopt;
        // Last on purpose, since clearing `busy` triggers the waiting status refresh through its
        // after-set action.
        self->project.busy = false;
    });
}

// Loads without a previous snapshot and installs the result even if nothing changed. A failed load
// rejects the returned Deferred and leaves the old snapshot; failures of the later page reloads
// are ignored.
Deferred<Done> TovakModel::reloadSnapshot() {
    if (!project.repository) return Deferred<Done>::resolved({});
    if (const auto& editor = settings.editorWorkspace.get())
        if (editor->reloadExternalChanges()) editor->bumpIndexRevision();
    auto repository = project.repository;
    Deferred<Done> done;
    QPointer<TovakModel> self(this);
    runner_->run(this, TaskHandle(), [repository](std::stop_token stop) {
               return repository->load(std::nullopt, true, stop);
           }).then([self, done](const Outcome<RepositorySnapshot>& outcome) mutable {
        if (!self) return done.resolve({});
        if (!outcome.ok()) return done.reject(outcome.error());
        TovakModel& m = *self;
        m.changes.changeListInput = ChangeListInput::build(outcome.get());
        m.project.snapshot = outcome.get();
        m.peers_->suggestCommitMessage(m);
        m.peers_->refreshCommitCheck(m);
        m.reloadProjectTree().then([self, done](const Outcome<Done>&) mutable {
            if (!self) return done.resolve({});
            self->commit.deliveryPlan = nullptr;
            self->peers_->loadSelectedDiffs(*self, false).then([self, done](const Outcome<Done>&) mutable {
                if (!self) return done.resolve({});
                self->reloadVisiblePage([done]() mutable { done.resolve({}); });
            });
        });
    });
    return done;
}

// The after-set action of the snapshot, run for each way of installing one. It compares single
// fields of the old and new value so that only the peers whose input moved are called.
void TovakModel::snapshotChanged(const OptionalSnapshot& previous) {
    const OptionalSnapshot& now = project.snapshot;
    // The cached split belongs to the old snapshot's files; files() makes it again when asked.
    changes.changeAreas.reset();
    // A missing snapshot yields an empty optional, so opening or closing a project counts as a
    // change of each field.
    auto field = [](const OptionalSnapshot& s, auto member) {
        return s ? std::optional(std::invoke(member, *s)) : std::nullopt;
    };
    const bool fingerprintChanged =
        field(previous, &RepositorySnapshot::fingerprint) != field(now, &RepositorySnapshot::fingerprint);
    if (fingerprintChanged)
        if (const auto& editor = settings.editorWorkspace.get()) editor->bumpIndexRevision();
    project.hasSnapshot = now.has_value();
    if (fingerprintChanged || field(previous, &RepositorySnapshot::branch) != field(now, &RepositorySnapshot::branch))
        peers_->publishReviewState(*this);
    if (field(previous, &RepositorySnapshot::head) != field(now, &RepositorySnapshot::head) ||
        field(previous, &RepositorySnapshot::ahead) != field(now, &RepositorySnapshot::ahead) ||
        field(previous, &RepositorySnapshot::upstream) != field(now, &RepositorySnapshot::upstream) ||
        field(previous, &RepositorySnapshot::unpushed) != field(now, &RepositorySnapshot::unpushed))
        peers_->checkReviewWatches(*this);
    const OptionalText& url = project.repositoryURL;
    // Compared as resolved folders, since a project opened through a symbolic link has another
    // path text than the root in its snapshot. A snapshot of a different folder must not reach
    // this project's board.
    if (now && url && realFolder(now->root) == realFolder(*url))
        peers_->updateBoard(*this, *url, *now, review.inReviewCount);
}

std::vector<FileChange> TovakModel::files(ChangeArea area) {
    const OptionalSnapshot& s = project.snapshot;
    if (!s) return {};
    const auto& input = changes.changeListInput;
    // The prepared list is used only if it was built from this very snapshot; otherwise the split
    // below is made once and kept until the snapshot changes.
    if (input && input->root == s->root && input->fingerprint == s->fingerprint)
        return area == ChangeArea::staged ? input->staged : input->working;
    if (!changes.changeAreas) changes.changeAreas = ChangeListInput::split(s->files);
    return area == ChangeArea::staged ? changes.changeAreas->first : changes.changeAreas->second;
}

std::vector<FileChange> TovakModel::visibleFiles(ChangeArea area) {
    std::vector<FileChange> all = files(area);
    const std::string& filter = settings.fileSearch;
    if (filter.empty()) return all;
    std::vector<FileChange> out;
    // `all` is already a copy, so its entries can be moved out without touching the cached lists.
    for (auto& f : all)
        if (caseInsensitiveContains(f.path, filter)) out.push_back(std::move(f));
    return out;
}

std::map<std::string, std::int64_t> TovakModel::unreviewedStaged() {
    const OptionalCommitCheck& check = commit.commitCheck;
    const OptionalSnapshot& s = project.snapshot;
    // A check made for another fingerprint describes other staged hunks, so nothing is reported
    // until the new check arrives.
    if (!check || !s || check->fingerprint != s->fingerprint) return {};
    // The counts are kept until the commit check or the review ledger is written; the after-set
    // actions of both clear them.
    if (!commit.unreviewedStagedCache)
        commit.unreviewedStagedCache = CommitCheck::unreviewedHunkCounts(check->stagedHunks, review.reviewLedger->keys());
    return *commit.unreviewedStagedCache;
}

// Counts the hunks per path whose key is not in the ledger. Two unseen hunks in a.cpp and one seen
// in b.cpp give {a.cpp: 2}; a path with none left has no entry.
std::map<std::string, std::int64_t> CommitCheck::unreviewedHunkCounts(const std::vector<Hunk>& hunks,
                                                                      const std::set<std::string>& reviewed) {
    std::map<std::string, std::int64_t> out;
    for (const auto& h : hunks)
        if (!reviewed.count(h.key)) out[h.path] += 1;
    return out;
}

// Drops the old watcher at once and looks up the folders in the background. The returned Deferred
// settles when that lookup ends, even if it failed, so opening a project does not depend on
// watching.
Deferred<Done> TovakModel::startWatching(std::shared_ptr<GitRepository> repository, const std::string& url) {
    project.watcher.reset();
    if (!autoRefresh_) return Deferred<Done>::resolved({});
    Deferred<Done> done;
    QPointer<TovakModel> self(this);
    runner_->run(this, TaskHandle(), [repository](std::stop_token) { return repository->watchedDirectories(); })
        .then([self, url, done](const Outcome<std::vector<std::string>>& folders) mutable {
            done.resolve({});
            if (!self) return;
            if (!folders.ok()) {
                logFailure("没能开始监听文件变化，改动不会自动刷新", describe(folders.error()));
                return;
            }
            // The project may have been switched during the lookup; its watcher must not be
            // replaced by one for the former folders.
            if (self->project.repositoryURL.get() != url) return;
            // A change in git's own data asks for a full read, while a change to working files can
            // build on the present snapshot.
            self->project.watcher = self->peers_->watchRepository(folders.get(), [self](bool gitMetadata) {
                if (self) self->refreshStatus(false, !gitMetadata);
            });
        });
    return done;
}

void TovakModel::runOpenFollowUp(const std::shared_ptr<GitRepository>& repository) {
    if (project.repository != repository) return;
    peers_->refreshAgentEvents(*this);
    // Checked again because the call above receives the whole model and the steps below are meant
    // for this repository only.
    if (project.repository != repository) return;
    peers_->suggestCommitMessage(*this);
    peers_->refreshCommitCheck(*this);
    peers_->runPostOpenWork(*this);
}

} // namespace tovak
