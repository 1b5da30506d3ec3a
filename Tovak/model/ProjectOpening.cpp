// How a project becomes the open one: the entry points (listed project, chosen folder, the
// project of the last run, the demo project), the open task that saves before and after the
// switch and waits for the start-up cache read, and the installation that switches the whole
// model over in one stretch without suspending.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Uuid.h"

#include <QPointer>

namespace tovak {

namespace {

// Resolves links so that two spellings of one folder compare equal; a path that cannot be resolved
// is compared in its normalized form.
std::string realFolder(const std::string& path) { return resolvedPath(path).value_or(normalizePath(path)); }

// A custom scope without refs would select nothing, so it falls back to the focus scope, as do a
// missing and an unknown mode.
HistoryScope historyScopeFor(const std::optional<std::string>& mode, const std::vector<std::string>& refs) {
    if (mode == "all") return HistoryScope::allBranches();
    if (mode == "custom" && !refs.empty()) return HistoryScope::refList(refs);
    return HistoryScope::focus();
}

} // namespace

std::string TovakModel::projectName() const {
    const OptionalText& url = project.repositoryURL;
    if (!url) return "Tovak";
    for (const auto& p : project.projects.get())
        if (p.rootPath == *url) return p.name;
    return lastPathComponent(*url);
}

// Sets missingProjectPath on both outcomes, so a good folder clears the mark an earlier failure
// left. The failure is reported here; callers only stop.
bool TovakModel::checkProjectFolder(const std::string& path) {
    if (isDirectory(path)) {
        project.missingProjectPath = std::nullopt;
        return true;
    }
    // A failed check names the listed project it was for, and nothing for any other folder.
    const std::string standardized = normalizePath(path);
    const auto& list = project.projects.get();
    const bool listed =
        std::any_of(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath == standardized; });
    project.missingProjectPath = listed ? OptionalText(standardized) : std::nullopt;
    const std::string reason = pathExists(path) ? "此路径不是文件夹。" : "目录不存在、已被移动或当前无权访问。";
    reportFailure("打开项目失败", TovakError::projectDirectoryUnavailable(standardized, reason).what());
    return false;
}

// Opens a project that is already listed, with its stored environment. The path must equal the
// listed root character for character. Each early return is silent and does not call `then`, which
// also holds when the project is already open.
void TovakModel::openProject(const std::string& path, std::optional<CachedSnapshotLoad> cachedSnapshotLoad,
                             std::function<void()> then) {
    if (project.busy) return;
    if (!project.gitStartupState->usable()) return;
    if (project.repositoryURL.get() == path) return;
    const auto& list = project.projects.get();
    auto it = std::find_if(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath == path; });
    if (it == list.end()) return;
    review.reviewFocusAfterUndo = std::nullopt;
    // Copied out of the list entry, so that the opening does not depend on an iterator into a list
    // that is changed later.
    const auto environment = it->environment;
    const bool demo = it->isDemo;
    startOpening(path, environment, demo, std::move(cachedSnapshotLoad), std::move(then));
}

// The common start for listed projects and chosen folders. Busy set here stays on through the
// whole asynchronous chain, and each end of that chain in performOpen has to release it while the
// model lives.
void TovakModel::startOpening(const std::string& path, const std::map<std::string, std::string>& environment,
                              bool isDemo, std::optional<CachedSnapshotLoad> cachedSnapshotLoad,
                              std::function<void()> then) {
    if (project.busy || !project.gitStartupState->usable()) return;
    // Comes before busy and the status text are set, so a missing folder can return without
    // anything to take back.
    if (!checkProjectFolder(path)) return;
    peers_->launchMark("launch.openCalled");
    project.busy = true;
    project.projectReadStatus = std::string("正在打开项目…");
    if (changes.prefetchTaskValue) changes.prefetchTaskValue->cancel();
    const std::string standardized = normalizePath(path);
    Deferred<std::optional<RepositorySnapshot>> cacheLoad;
    // A cache read already started at launch is used only if it was for this same normalized path;
    // otherwise a new one starts on the runner.
    if (cachedSnapshotLoad && cachedSnapshotLoad->path == standardized) {
        cacheLoad = cachedSnapshotLoad->load;
    } else {
        // Peers and folder are taken into locals so that the work on the runner does not reach
        // into the model.
        ModelPeers* peers = peers_;
        const std::string folder = settingsFolder_;
        cacheLoad = runner_->run(this, TaskHandle(),
                                 [peers, standardized, folder](std::stop_token) { return peers->loadCachedSnapshot(standardized, folder); });
    }
    // The cache read is already under way here, so it overlaps with the saving that performOpen
    // does first.
    performOpen(path, cacheLoad, environment, isDemo, std::move(then));
}

// Steps run strictly in turn: save the old project, wait for the cache, install the new project,
// save again, finish. Each callback checks `self` first, because the window's model may be
// destroyed while a step is waiting.
void TovakModel::performOpen(const std::string& path, Deferred<std::optional<RepositorySnapshot>> cacheLoad,
                             std::map<std::string, std::string> environment, bool isDemo, std::function<void()> then) {
    peers_->launchMark("launch.taskStarted");
    const auto t0 = std::chrono::steady_clock::now();
    QPointer<TovakModel> self(this);
    savePreferencesForProjectSwitch().then([=](const Outcome<Done>& saved) {
        if (!self) return;
        if (!saved.ok()) {
            // Nothing has been switched yet, so a failed save ends the opening with the old
            // project and its unsaved state still in place.
            self->reportFailure("保存配置失败", describe(saved.error()));
            self->project.projectReadStatus = std::nullopt;
            self->project.busy = false;
            return;
        }
        self->peers_->perfRecord("project.saveBeforeOpen", std::chrono::steady_clock::now() - t0, "");
        const auto t1 = std::chrono::steady_clock::now();
        cacheLoad.then([=](const Outcome<std::optional<RepositorySnapshot>>& cached) {
            if (!self) return;
            // A cache read that failed is treated like an absent one: the project is then read
            // live, and no error is shown.
            std::optional<RepositorySnapshot> snapshot = cached.ok() ? cached.get() : std::nullopt;
            self->peers_->perfRecord("project.cacheWait", std::chrono::steady_clock::now() - t1, "");
            self->peers_->launchMark(snapshot ? "launch.cacheHit" : "launch.cacheMiss");
            const bool hadCache = snapshot.has_value();
            self->loadProject(path, environment, isDemo, std::move(snapshot), then)
                .then([=](const Outcome<Done>& loaded) {
                    if (!self) return;
                    // The shared end for a loaded and a failed project. Busy is released before
                    // the pending action runs, because entry points such as openProject return at
                    // once while it is set.
                    auto finish = [=] {
                        if (!self) return;
                        self->project.projectReadStatus = std::nullopt;
                        self->project.busy = false;
                        self->runPendingProjectOpen();
                        if (!loaded.ok()) return;
                        // A cached snapshot may be out of date, so the status is read again at
                        // once. After a live read only the worktrees are missing.
                        if (hadCache) self->refreshStatus(true, false);
                        else self->refreshWorktrees(false);
                    };
                    if (!loaded.ok()) {
                        // A folder that is no repository gets its own handling by the peers; other
                        // errors are reported as a plain failure.
                        if (isNotRepositoryError(loaded.error())) self->peers_->reportNotRepository(*self, path);
                        else self->reportFailure("打开项目失败", describe(loaded.error()));
                        return finish();
                    }
                    // The second save writes the new selection and, for a folder opened for the
                    // first time, its new list entry. Finishing waits for it on either outcome.
                    self->savePreferencesForProjectSwitch().then([=](const Outcome<Done>& savedAgain) {
                        if (!self) return;
                        // The new project is open; only its configuration could not be written.
                        if (!savedAgain.ok()) self->reportFailure("保存配置失败", describe(savedAgain.error()));
                        else if (self->project.removeAfterSwitch &&
                                 !self->peers_->removePendingProjectAfterSwitch(*self)) {
                            // Reached only after a successful save and when the peers did not take
                            // the removal over. The request is cleared in the same step that reads
                            // it, so the next switch cannot carry it out again.
                            const std::string gone = *std::exchange(self->project.removeAfterSwitch, std::nullopt);
                            ProjectList list = self->project.projects;
                            std::erase_if(list, [&](const ProjectPreferences& p) { return p.rootPath == gone; });
                            self->project.projects = std::move(list);
                            self->scheduleSave();
                        }
                        finish();
                    });
                });
        });
    });
}

// Unlike openProject this takes a folder that need not be listed; loadProject adds the entry once
// the repository's root is known.
void TovakModel::openFolder(const std::string& chosen) {
    if (project.busy || !project.gitStartupState->usable()) return;
    startOpening(chosen, {}, false);
}

// Runs the action left for a project once that project is the open one. An action for another path
// stays stored until its project is opened.
void TovakModel::runPendingProjectOpen() {
    auto& pending = project.pendingProjectOpen;
    if (!pending || project.repositoryURL.get() != pending->first) return;
    // Taken out and cleared before the call, so the action may store a new pending open without
    // having it wiped afterwards.
    auto action = std::move(pending->second);
    pending.reset();
    action(*this);
}

// Reopens the project selected in the preferences, unless a snapshot is already there or another
// opening is running. A selection that is no longer listed is passed over without a message.
void TovakModel::restoreSelectedProject(std::optional<CachedSnapshotLoad> cachedSnapshotLoad) {
    if (project.snapshot->has_value() || project.busy) return;
    if (!preferences.selectedProjectPath) return;
    const std::string path = *preferences.selectedProjectPath;
    const auto& list = project.projects.get();
    auto it = std::find_if(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath == path; });
    if (it == list.end()) return;
    // Terminals that do not outlive the app have nothing to show at start-up.
    if (!it->isDemo && !settings.keepTerminalsRunning) settings.showTerminal = false;
    openProject(path, std::move(cachedSnapshotLoad));
}

// Saves first, then creates the repository on the runner, installs it through loadProject and
// saves again. It does not go through performOpen: there is no cache to wait for, and the saves
// are synchronous ones that throw.
void TovakModel::createDemoProject() {
    if (project.busy || !project.gitStartupState->usable()) return;
    try {
        saveNow();
    } catch (...) {
        reportFailure("保存配置失败", describe(std::current_exception()));
        // Busy has not been set yet, so this return needs no cleaning up.
        return;
    }
    project.busy = true;
    project.projectReadStatus = std::string("正在创建演示项目…");
    QPointer<TovakModel> self(this);
    ModelPeers* peers = peers_;
    // Used by the two failure ends and the normal one, so that busy and the status text are
    // released together.
    auto finish = [self] {
        if (!self) return;
        self->project.projectReadStatus = std::nullopt;
        self->project.busy = false;
    };
    runner_->run(this, TaskHandle(), [peers](std::stop_token) { return peers->createDemoRepository(); })
        .then([=](const Outcome<std::pair<std::string, std::map<std::string, std::string>>>& demo) {
            if (!self) return;
            if (!demo.ok()) {
                self->reportFailure("创建演示项目失败", describe(demo.error()));
                return finish();
            }
            const auto [root, environment] = demo.get();
            self->loadProject(root, environment, true, std::nullopt, {}).then([=](const Outcome<Done>& loaded) {
                if (!self) return;
                if (!loaded.ok()) {
                    self->reportFailure("创建演示项目失败", describe(loaded.error()));
                    return finish();
                }
                self->appendActivity("演示项目已创建", root + "\n远程 demo 是本地临时裸仓库；终端也使用隔离环境。", false);
                try {
                    // If this save fails the demo project is still open and stays so; only the
                    // report is added.
                    self->saveNow();
                } catch (...) {
                    self->reportFailure("创建演示项目失败", describe(std::current_exception()));
                }
                finish();
            });
        });
}

// Reads the repository, prepares the lists, switches the model over and then loads diffs, page,
// tree and comments. Until the read has succeeded the open project is untouched, so a rejected
// result leaves the old one in place. If the model is destroyed on the way, the result is resolved
// and not rejected.
Deferred<Done> TovakModel::loadProject(const std::string& path, const std::map<std::string, std::string>& environment,
                                       bool isDemo, std::optional<RepositorySnapshot> cachedSnapshot,
                                       std::function<void()> then) {
    // Listed roots are compared by resolved path, so a folder reached through a link still finds
    // its record and its setting for large repositories, which is needed before the repository
    // object is made.
    const std::string chosen = realFolder(path);
    bool large = false;
    for (const auto& p : project.projects.get()) {
        if (realFolder(p.rootPath) == chosen) {
            if (auto record = projectPreferences(p.rootPath)) large = record->largeRepository;
            break;
        }
    }
    auto repository = peers_->makeRepository(path, environment, large);
    const auto t2 = std::chrono::steady_clock::now();
    Deferred<RepositorySnapshot> first;
    // A cached snapshot takes the same path as a live one, only already resolved, so the code
    // below has a single form.
    if (cachedSnapshot) first = Deferred<RepositorySnapshot>::resolved(*cachedSnapshot);
    else first = runner_->run(this, TaskHandle(), [repository](std::stop_token stop) { return repository->load(std::nullopt, true, stop); });
    const std::string detail = cachedSnapshot ? "cached" : "live";
    Deferred<Done> done;
    QPointer<TovakModel> self(this);
    first.then([=](const Outcome<RepositorySnapshot>& read) mutable {
        if (!self) return done.resolve({});
        // Rejecting here comes before `restoring` is set, so a failed read cannot leave that flag
        // on.
        if (!read.ok()) return done.reject(read.error());
        self->peers_->perfRecord("project.status", std::chrono::steady_clock::now() - t2, detail);
        RepositorySnapshot snapshot = read.get();
        const auto t3 = std::chrono::steady_clock::now();
        Deferred<std::optional<ChangeListInput>> prepared;
        // With 500 files nothing is prepared; from 501 on the lists and trees are built on the
        // runner, from a copy of the snapshot.
        if (snapshot.files.size() > ChangeListInput::threshold)
            prepared = self->runner_->run(self.data(), TaskHandle(), [snapshot](std::stop_token) { return ChangeListInput::build(snapshot); });
        else prepared = Deferred<std::optional<ChangeListInput>>::resolved(std::nullopt);
        prepared.then([=](const Outcome<std::optional<ChangeListInput>>& input) mutable {
            if (!self) return done.resolve({});
            TovakModel& m = *self;
            const std::string count = std::to_string(snapshot.files.size());
            m.peers_->perfRecord("project.prepareList", std::chrono::steady_clock::now() - t3, count);
            m.peers_->perfEvent("project.snapshot", count);
            m.peers_->launchMark("launch.repoLoaded");
            // Stays on until the last step of the opening, so that values restored below are not
            // taken for changes made by the user.
            m.restoring = true;
            // A failed preparation is not an error for the opening; the model simply has no
            // prepared input.
            m.changes.changeListInput = input.ok() ? input.get() : std::nullopt;

            m.peers_->cancelProjectSearch(m);
            // The other project's query and hits mean nothing here; restoring keeps the emptied
            // query from starting a search.
            m.settings.projectSearchQuery = std::string();
            m.settings.projectSearchResult = std::nullopt;
            // The waiter is removed before it is called, so it cannot be called twice even if the
            // call leads back here. False tells it that its fetch status will not come.
            if (m.project.fetchStatusWaiter) std::exchange(m.project.fetchStatusWaiter, nullptr)(false);
            m.flows.lastFetch = std::nullopt;
            m.flows.fetchProblem = std::nullopt;
            m.flows.remoteFetchChanges = RemoteBranchChangeList{};
            m.flows.showPull = false;
            m.flows.pullPlan = std::nullopt;
            m.flows.pullLoading = false;
            m.flows.pullProblem = std::nullopt;

            // From here on the project is known by the root git reported, not by the path passed
            // in; choosing a subfolder therefore opens and lists its repository's root.
            const std::string root = snapshot.root;
            m.project.repository = repository;
            m.project.commandEnvironment = environment;
            m.project.repositoryURL = root;
            m.project.snapshot = snapshot;
            m.project.isDemo = isDemo;

            const auto& list = m.project.projects.get();
            // A root already listed keeps its record; only a new one is given defaults.
            if (std::none_of(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath == root; })) {
                ProjectPreferences record = ProjectPreferences::forRoot(root);
                record.isDemo = isDemo;
                if (isDemo) {
                    const auto demos = std::count_if(list.begin(), list.end(), [](const ProjectPreferences& p) { return p.isDemo; });
                    // Counts the demos already listed: with two of them the new one is number 3.
                    // Removing an earlier demo can therefore make a number come up again.
                    record.name = "演示项目 " + std::to_string(demos + 1);
                    record.environment = environment;
                    DeliveryProfile profile = DeliveryProfile::make();
                    profile.name = "演示本地推送";
                    profile.remote = "demo";
                    profile.branch = "main";
                    record.deliveryProfiles = {profile};
                    // Selecting the profile makes applyDeliveryForm fill the form from it, with
                    // the remote \"demo\" and the branch \"main\".
                    record.selectedProfileID = profile.id;
                }
                m.project.projects.modify([&](ProjectList& projects) { projects.push_back(std::move(record)); });
            }
            // An entry exists by now, as a missing one was just added, so the result can be
            // dereferenced. It is copied because the reset below writes to the model the record
            // belongs to.
            const ProjectPreferences record = *m.projectPreferences(root);
            m.resetForNewProject(record, snapshot);

            m.peers_->restoreBackgroundTerminals(m);
            m.peers_->updateTerminalTabs(m);
            // Runs when the new project's state is in place but before terminals are ensured and
            // diffs loaded, so it can still influence both. It is not called when the read failed.
            if (then) then();
            if (m.settings.showTerminal) m.peers_->ensureProjectTerminals(m);
            m.peers_->launchMark("launch.diffStart");

            // Started before the diffs and awaited after them, so the two loads overlap and the
            // selected diff does not wait for the tree.
            Deferred<Done> tree = m.reloadProjectTree();
            // The outcome is ignored here and in the steps below: a diff, page or tree that fails
            // to load does not undo an opening that has already taken place.
            m.peers_->loadSelectedDiffs(m, false).then([=](const Outcome<Done>&) mutable {
                if (!self) return done.resolve({});
                self->peers_->launchMark("launch.diffReady");
                Deferred<Done> page = Deferred<Done>::resolved({});
                // Only these two pages have data of their own to fetch here; the others go on with
                // the already resolved value.
                if (self->changes.content.get() == TovakContent::allChanges) page = self->peers_->loadAllChanges(*self);
                else if (self->changes.content.get() == TovakContent::history) page = self->peers_->loadHistory(*self, false);
                page.then([=](const Outcome<Done>&) mutable {
                    tree.then([=](const Outcome<Done>&) mutable {
                        if (!self) return done.resolve({});
                        self->peers_->launchMark("launch.treeReady");
                        self->peers_->refreshReviewComments(*self).then([=](const Outcome<Done>&) mutable {
                            if (!self) return done.resolve({});
                            // Watching starts after the first loads, bound to this repository and
                            // root.
                            self->startWatching(repository, root).then([=](const Outcome<Done>&) mutable {
                                if (!self) return done.resolve({});
                                self->peers_->startRemoteChecks(*self);
                                // Batches are stored by root, so coming back to a project in the
                                // same run shows its own again, and one without any gets an empty
                                // list.
                                auto kept = self->review.aiBatchStore.find(root);
                                self->review.aiBatches =
                                    kept == self->review.aiBatchStore.end() ? AIBatchList{} : kept->second;
                                self->review.turnFilter = std::nullopt;
                                // The follow-up runs after the next frame: one turn of the event loop later.
                                self->runner_->toMain([self, repository] {
                                    if (self) self->runOpenFollowUp(repository);
                                });
                                self->startPerformanceRunOnce();
                                // Cleared before the result is resolved, so whatever waits for the
                                // opening, such as the second save, already runs with the flag
                                // off.
                                self->restoring = false;
                                done.resolve({});
                            });
                        });
                    });
                });
            });
        });
    });
    return done;
}

// The measurement run drives whole project switches itself, so it starts once per process, from
// the first installation, whichever window that was.
void TovakModel::startPerformanceRunOnce() {
    static bool started = false;
    if (started || !peers_->perfRunRequested()) return;
    // Set before the task is queued, so that a second project opened before it runs does not queue
    // another measurement.
    started = true;
    QPointer<TovakModel> self(this);
    runner_->toMain([self] {
        if (self) self->peers_->runPerformanceMeasurement(*self);
    });
}

// Replaces the previous project's state with the stored record or with empty values. The caller
// must have set the new root and repository already, because the undo labels and the editor
// callbacks read them. The editor workspace has to be installed before the page is chosen further
// down, since that choice asks whether documents are open.
void TovakModel::resetForNewProject(const ProjectPreferences& record, const RepositorySnapshot& snapshot) {
    project.largeRepositoryOffer = false;
    project.slowStatusCount = 0;
    // Only the text \"staged\" selects the staged area; a missing or unknown value means the
    // working one.
    changes.area = record.lastArea == "staged" ? ChangeArea::staged : ChangeArea::working;
    if (changes.prefetchTaskValue) changes.prefetchTaskValue->cancel();
    // Requests get new ids instead of empty ones, here and for the other loads below, so a load
    // begun for the previous project no longer matches.
    changes.diffRequest = makeUuid();
    changes.diffLoading = false;
    changes.selectedFileID = std::nullopt;
    changes.selectedFileIDs = TextSet{};
    changes.fileDiff = std::nullopt;
    changes.fileDiffs = FileDiffList{};
    changes.selectedLines = LineSelection{};
    settings.fileSearch = std::string();
    changes.reviewCommentReveal = std::nullopt;
    review.diffEditReturn = std::nullopt;
    review.diffEditReveal = std::nullopt;
    review.diffEditRequest = makeUuid();

    // Draft and amend switch belong to the project, so unfinished text returns with it and does
    // not carry over into another repository.
    commit.draftMessage = record.draftMessage;
    commit.amendLast = record.amendLast;
    applyDeliveryForm(record, snapshot);
    installEditorWorkspace(record, snapshot.root);

    settings.projectTree = nullptr;
    settings.treeError = std::nullopt;
    review.allChangesLoading = false;
    review.allChangesRequest = makeUuid();
    review.allChanges = FileDiffList{};
    review.allChangesNotice = std::nullopt;
    review.allChangesSelection = LineSelection{};
    review.openingBanner = std::nullopt;
    review.reviewBrowsingFileKey = std::nullopt;
    review.openingReviewTally = std::nullopt;
    review.reviewFileJump = std::nullopt;
    review.lastReject = std::nullopt;
    flows.worktrees = WorktreeStatusList{};
    flows.worktreesRead.reset();
    history.historyRequest = makeUuid();
    history.commitRequest = makeUuid();
    history.history = CommitNodeList{};
    history.historyLaneCount = 1;
    // Counted up and not reset, so the value differs from the previous project's even though both
    // histories may start out empty.
    history.historyRevision = history.historyRevision + 1;
    history.commitDetails.clear();
    history.historyAbilities.clear();
    history.historyRequestedLimit = 500;
    history.historyHasMore = false;
    history.historyPath = std::nullopt;
    history.historyScope = historyScopeFor(record.historyMode, record.historyRefs);
    history.historySearch = std::nullopt;
    history.historyRowsByID = GraphRowMap{};
    history.historyComparison = std::nullopt;
    history.selectedCommitAbilities = std::nullopt;
    replaceBranchOverview(BranchOverview{});
    flows.branchSwitchPrompt = std::nullopt;
    flows.refPrompt = std::nullopt;
    flows.stashPlans = StashPlanMap{};
    flows.stashRequest = makeUuid();
    flows.stashEntries = StashEntryList{};
    commit.showCommitComposer = false;
    history.selectedCommitID = std::nullopt;
    history.commitDetail = std::nullopt;
    history.selectedCommitFile = std::nullopt;
    history.commitFileDiff = std::nullopt;
    history.compareBaseID = std::nullopt;
    // The lines already reviewed come back from their stored keys, so commitChanges does not
    // report them as unreviewed after a switch.
    review.reviewLedger = ReviewLedger::fromKeys(record.reviewedLines);
    // The stacks themselves are not cleared; only the labels change to those filed under the new
    // root.
    updateUndoLabels();
    commit.commitSuggestion = CommitSuggestion{};
    commit.suggestionKey.reset();
    commit.autoDraft.reset();

    const auto& editor = settings.editorWorkspace.get();
    const bool hasDocuments = editor && editor->documentCount() > 0;
    std::optional<TovakContent> page = record.lastContent ? tovakContentFromRaw(*record.lastContent) : std::nullopt;
    // The editor page needs something to show. A stored \"编辑\" with no open document becomes the
    // diff page, while an absent or unknown page becomes the editor if documents are open.
    if (!page || *page == TovakContent::editor) page = hasDocuments ? TovakContent::editor : TovakContent::diff;
    changes.content = *page;
    // Check and override are both tied to a snapshot of the former project, so the new one starts
    // without either.
    commit.commitCheck = std::nullopt;
    commit.commitCheckOverride = std::nullopt;
    settings.blameCache.clear();
    // The stored selection is restored only if that file is still among the changes; otherwise
    // nothing is selected.
    if (record.selectedChangePath) {
        for (const auto& f : snapshot.files) {
            if (f.path == *record.selectedChangePath) {
                changes.selectedFileIDs = TextSet{f.path};
                changes.selectedFileID = f.path;
                break;
            }
        }
    }
}

// Fills the form from the selected profile. Without one, or when the stored id matches no profile,
// it works out kind and remote from the record and the repository and leaves branch and script
// empty.
void TovakModel::applyDeliveryForm(const ProjectPreferences& record, const RepositorySnapshot& snapshot) {
    const DeliveryProfile* chosen = nullptr;
    for (const auto& d : record.deliveryProfiles)
        if (record.selectedProfileID && d.id == *record.selectedProfileID) chosen = &d;
    if (chosen) {
        commit.selectedProfileID = chosen->id;
        commit.profileName = chosen->name;
        commit.deliveryKind = chosen->kind;
        commit.deliveryRemote = chosen->remote;
        commit.deliveryBranch = chosen->branch;
        commit.scriptPath = chosen->scriptPath;
        commit.scriptArguments = chosen->scriptArguments;
    } else {
        commit.selectedProfileID = std::nullopt;
        commit.profileName = std::string();
        // Only push and gerrit are taken over from the last delivery. For another kind or none, a
        // Change-Id hook in the repository decides for gerrit, and its absence for push.
        if (record.lastDeliveryKind == DeliveryKind::push || record.lastDeliveryKind == DeliveryKind::gerrit)
            commit.deliveryKind = *record.lastDeliveryKind;
        else commit.deliveryKind = peers_->hasChangeIDHook(snapshot.root) ? DeliveryKind::gerrit : DeliveryKind::push;
        std::string remote;
        // Remote names may contain slashes: for the upstream \"team/a/main\" with remotes \"team\"
        // and \"team/a\" both match, and the longer \"team/a\" is taken.
        if (snapshot.upstream) {
            // The upstream is "remote/branch"; the remote is the longest listed name it starts with.
            for (const auto& r : snapshot.remotes)
                if (snapshot.upstream->rfind(r + "/", 0) == 0 && r.size() > remote.size()) remote = r;
        }
        // No upstream, or one that matches no listed remote: \"origin\" is preferred, then the
        // first remote. A repository without remotes leaves the field empty.
        if (remote.empty()) {
            if (std::find(snapshot.remotes.begin(), snapshot.remotes.end(), "origin") != snapshot.remotes.end()) remote = "origin";
            else if (!snapshot.remotes.empty()) remote = snapshot.remotes.front();
        }
        commit.deliveryRemote = remote;
        commit.deliveryBranch = std::string();
        commit.scriptPath = std::string();
        commit.scriptArguments = std::string();
    }
    // A plan worked out for the earlier form does not fit the new values.
    commit.deliveryPlan = nullptr;
}

// Each root has one workspace, kept in settings.editors for as long as the map holds it, so
// switching back finds its tabs as they were. Appearance, stored tabs and general callbacks are
// set only when it is made; the callbacks for the index are set at each opening.
void TovakModel::installEditorWorkspace(const ProjectPreferences& record, const std::string& root) {
    std::shared_ptr<EditorWorkspace> slot;
    if (auto it = settings.editors.find(root); it != settings.editors.end()) slot = it->second;
    if (!slot) {
        slot = peers_->makeEditorWorkspace(root, preferences.markdownReading);
        if (slot) {
            slot->setPresentation(editorPresentation());
            slot->setGlassSurfaces(settings.glassSurfaces);
            slot->setLineBlame(settings.editorLineBlame);
            slot->setOutline(preferences.markdownOutline, preferences.markdownOutlineWidth);
            // Tabs are restored before onSessionChange is assigned, so the restoring does not call
            // that handler and schedule a save.
            slot->restoreTabs(record.editorTabs, record.selectedEditorPath, record.editorColumns);
            QPointer<TovakModel> self(this);
            // The callback is stored inside the workspace, so a shared pointer in it would keep
            // the workspace alive for good.
            std::weak_ptr<EditorWorkspace> weak = slot;
            slot->onSessionChange = [self, weak] {
                auto editor = weak.lock();
                if (!self || !editor) return;
                // A workspace kept for another project may still report a change; it is saved, but
                // the visible editor chrome follows only the shown one.
                if (self->settings.editorWorkspace.get() == editor) self->refreshEditorChrome();
                self->scheduleSave();
            };
            slot->showChanges = [self](const std::string& path) {
                if (self) self->showFileDiff(path);
            };
            slot->showCommit = [self](const std::string& id) {
                if (!self) return;
                self->showContent(TovakContent::history);
                self->history.selectedCommitID = id;
            };
            slot->showCallsAt = [self](const std::string&, const std::string&, std::int64_t) {
                if (self) self->peers_->showCallMap(*self);
            };
            slot->readerSelectionAI = [self](bool handToAgent, const std::optional<std::string>& question,
                                             const std::string& path, std::int64_t first, std::int64_t last,
                                             const std::string& text) {
                if (!self) return;
                self->handleReaderSelection(handToAgent ? SelectionAction::handToAgent : SelectionAction::ask, question,
                                            path, text, first, last);
            };
            slot->commentSelection = [self](const std::string& path, std::int64_t first, std::int64_t last,
                                            const std::string& quote) {
                // A new id goes with each draft, so commenting on the same lines twice gives two
                // distinct drafts.
                if (self) self->settings.readerCommentDraft = ReaderCommentDraft{makeUuid(), path, first, last, quote};
            };
            slot->sendSelectionToTerminal = [self](const std::optional<TextRange>& range) {
                if (self) self->peers_->sendEditorSelectionToTerminal(*self, range);
            };
            slot->sendTextToTerminal = [self](const std::string& text, std::function<void()> onSent) {
                if (self) self->peers_->sendTextToTerminal(*self, text, std::move(onSent));
            };
            slot->assistSelection = [self](AIAssistState::Mode mode, const std::string& text, const std::string& source) {
                if (self) self->peers_->startAssist(*self, mode, text, source);
            };
            slot->selectionAI = [self](bool handToAgent, const std::optional<std::string>& question,
                                             const std::string& path, const std::string& text, const TextRange& range) {
                if (!self) return;
                auto context = self->peers_->agentContext(*self, path, text, range);
                // No context means there is nothing to pass on; the user gets a notice and neither
                // the agent nor the question is started.
                if (!context) {
                    if (const auto& current = self->settings.editorWorkspace.get()) current->showNotice("选中的是空白");
                    return;
                }
                if (handToAgent) self->peers_->handToAgent(*self, {*context});
                else self->peers_->askAI(*self, *context, question);
            };
            slot->agentTitle = [self]() -> std::string { return self ? self->peers_->agentTitle(*self) : "agent"; };
            // Stored only if a workspace was made, so after an empty result the next opening tries
            // again.
            settings.editors[root] = slot;
        }
    }
    // May be empty, which clears the previous project's editor; the chrome is refreshed for that
    // case too, before the return.
    settings.editorWorkspace = slot;
    refreshEditorChrome();
    if (!slot) return;
    // Bound anew for each opened repository: the index version and staging go to this one.
    QPointer<TovakModel> self(this);
    auto repository = project.repository;
    slot->loadIndexBase = [self, repository](const std::string& path,
                                             std::function<void(std::optional<GitRepository::IndexFile>)> reply) {
        // The shared pointers are compared, so a workspace bound to an earlier repository object
        // gets nothing, even if the root is the same. The reply is given in this case too, because
        // the editor is waiting for it.
        if (!self || self->project.repository != repository) return reply(std::nullopt);
        self->loadIndexBase(path).then([reply](const Outcome<std::optional<GitRepository::IndexFile>>& base) {
            reply(base.ok() ? base.get() : std::nullopt);
        });
    };
    slot->stageIndexText = [self, repository](const GitRepository::IndexFile& base, const std::string& text) {
        // A request from a workspace whose repository is no longer the open one is dropped, so its
        // text cannot be staged in another project.
        if (self && self->project.repository == repository) self->stageEditorChange(base, text);
    };
    // Comes after both callbacks are bound, so an index read that follows from it already goes to
    // the new repository.
    slot->bumpIndexRevision();
    settings.blameCache.clear();
}

} // namespace tovak
