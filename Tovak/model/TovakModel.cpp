/*
 * Builds the model from its stored state and wires what has to follow when a property is written.
 * The constructor installs the after-set actions first, then loads the side files and preferences,
 * and clears `restoring` once that is done. From then on a write does its own follow-up work: it
 * schedules a save, clears a cache, raises a revision, drops a delivery plan or starts a status
 * refresh that had to wait. The remaining methods turn errors into messages and activity entries,
 * and derive agent attention and terminal counts from the properties.
 */
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Log.h"
#include "TovakCore/base/Uuid.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <sys/stat.h>

namespace tovak {

// The property list macro expands to one case per property, so a property added to that list gets
// its name here without an edit. `count` and values outside the enum give an empty string.
std::string_view propertyName(PropertyId id) {
#define TOVAK_PROPERTY_NAME(name, type, initial, notify) \
    case PropertyId::name: return #name;
    switch (id) {
        TOVAK_ALL_PROPERTIES(TOVAK_PROPERTY_NAME)
    case PropertyId::count: break;
    }
#undef TOVAK_PROPERTY_NAME
    return "";
}

// Rethrows the stored exception to learn its type. A null pointer is answered first because
// rethrowing one is undefined. Handlers are tried in order, so LocalizedError stands before the
// general std::exception to supply its own description.
std::string describe(const std::exception_ptr& error) {
    if (!error) return "";
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

// Git ends with 128 for many fatal errors, so the exit code only narrows the choice and the
// message decides. Any other exception gives false. The pointer must hold an exception, as it is
// rethrown unchecked.
bool isNotRepositoryError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TovakError& e) {
        if (e.kind() != TovakError::Kind::git || e.exitCode() != 128) return false;
        // Git words it in capitals too ("fatal: Not a git repository"); a translated git in Chinese.
        std::string lower = e.message();
        // Lowers ASCII letters only, so the bytes of a UTF-8 message stay intact and the locale
        // has no influence.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
        return lower.find("not a git repository") != std::string::npos ||
               e.message().find("不是 git 仓库") != std::string::npos;
    } catch (...) {
        return false;
    }
}

TovakModel::TovakModel(WorkspaceStore store, Options options, QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      autoRefresh_(options.autoRefresh),
      clock_(options.clock ? options.clock : &SystemClock::shared()),
      runner_(options.runner ? options.runner : &PoolTaskRunner::shared()),
      peers_(options.peers) {
    // Peers passed in stay the caller's property and have to outlive the model; only the default
    // ones are owned here.
    if (!peers_) {
        ownPeers_ = std::make_unique<ModelPeers>();
        peers_ = ownPeers_.get();
    }
    locateGitHubCLI_ = options.locateGitHubCLI;
    if (!locateGitHubCLI_) locateGitHubCLI_ = [peers = peers_] { return peers->gitHubExecutable(); };
    changes.diffRequest = makeUuid();
    review.allChangesRequest = makeUuid();
    review.diffEditRequest = makeUuid();
    history.historyRequest = makeUuid();
    history.commitRequest = makeUuid();
    flows.stashRequest = makeUuid();
    settings.treeRequest = makeUuid();
    settings.searchRevision = makeUuid();
    // Comes before the loads below, so the values they write already pass through the after-set
    // actions.
    installAfterSetActions();

    if (options.checkGit) project.gitStartupState = GitStartupState::checking();
    settingsFolder_ = store_.folder();

    if (autoRefresh_) {
        // Keeps the installed hook program current; construction does not wait for it.
        const std::string hook = joinPath(settingsFolder_, "bin/tovak-hook");
        ModelPeers* peers = peers_;
        runner_->background([peers, hook] {
            // This work is posted directly, without a Deferred to carry an error, so a failure is
            // caught and logged inside the task.
            try {
                peers->updateInstalledHook(hook);
            } catch (const std::exception& e) {
                logFailure("更新 Claude 钩子程序失败", e.what());
            }
        });
    }

    settings.aiSettings = peers_->loadAISettings(settingsFolder_);
    loadSideFiles();

    struct stat st;
    // lstat looks at the entry itself, so a store path that is a dangling link still counts as
    // existing and does not receive the first-start values.
    const bool firstStart = ::lstat(store_.path().c_str(), &st) != 0;
    try {
        preferences = store_.load();
        applyPreferences(firstStart);
    } catch (const std::exception& e) {
        // Unreadable preferences do not stop construction: the model goes on with the values it
        // has and tells the user. The error is also logged, with line breaks turned into spaces to
        // keep the event on one line.
        const std::string description = e.what();
        project.errorMessage = description;
        std::string line = description;
        for (char& c : line)
            if (c == '\n') c = ' ';
        peers_->perfEvent("error", "配置读取失败: " + line);
        project.preferencesStatus = std::string("配置读取失败，原文件保留");
    }
    // Reached after a failed load too. While the flag is set, restartProjectSearch does nothing.
    restoring = false;

    // The board follows what the agent sessions need: once now, and again after any change.
    storeAgentAttention();
    connect(this, &TovakModel::propertyChanged, this, [this](PropertyId id) {
        if (id == PropertyId::agentSessions || id == PropertyId::agentSession) agentSessionChanged();
    });
    peers_->launchMark("launch.modelInit");

    if (autoRefresh_) {
        // The GUI application reports activation; a core application (tests, tools) has no such signal.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0) {
            // Connected by signature text because the signal is declared by QGuiApplication, while
            // only the core application type is known here.
            project.activationObserver =
                connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this, SLOT(applicationStateChanged(Qt::ApplicationState)));
        }
    }
}

TovakModel::~TovakModel() {
    // Disconnects before the members are destroyed; the QObject base would do it only after they
    // are gone.
    if (project.activationObserver) disconnect(project.activationObserver);
}

void TovakModel::applicationStateChanged(Qt::ApplicationState state) {
    // Only becoming active counts. Files may have changed while another application was in front,
    // so this asks for a full read.
    if (state == Qt::ApplicationActive) refreshStatus(false, false);
}

// Side files of the settings folder: a missing, unreadable or undecodable one is the empty
// value, silently, and stays as it is until its owner writes it again.
void TovakModel::loadSideFiles() {
    auto read = [this](const char* name) -> std::optional<Json> {
        // The limit is 4 << 20 = 4194304 bytes, which bounds the memory one side file can take at
        // start.
        BoundedRead file = readFileBounded(joinPath(settingsFolder_, name), 4 << 20);
        if (!file.ok()) return std::nullopt;
        return Json::parse(file.data);
    };
    settings.paletteUsage = PaletteUsage::load(settingsFolder_);
    if (auto json = read("daily-stats.json"))
        if (auto stats = DailyStats::fromJson(*json)) commit.dailyStats = std::move(*stats);
    if (auto json = read("tour.json")) settings.tour = TourState::fromJson(*json);
}

// Copies the stored preferences into the live properties the views read. The values come from
// `preferences`, so anything to be adjusted must be changed there first, as the first-start values
// are.
void TovakModel::applyPreferences(bool firstStart) {
    if (firstStart) {
        preferences.editorFontSize = 18;
        preferences.appearance = TovakAppearance::dark;
    }
    const WorkspacePreferences& p = preferences;
    settings.editorFontSize = p.editorFontSize;
    settings.markdownFontFamily = p.markdownFontFamily;
    settings.markdownFontSize = p.markdownFontSize;
    settings.markdownReadingWidth = p.markdownReadingWidth;
    settings.appearance = p.appearance;
    settings.theme = TovakTheme::unchecked(p.theme);
    settings.glassSurfaces = p.glassSurfaces;
    settings.editorLineBlame = p.editorLineBlame;
    settings.markdownDiffRendered = p.markdownDiffRendered;
    // Without a stored layout the unifiedDiff flag decides: true gives the unified layout, false
    // the two sides.
    settings.diffLayout = p.diffLayout.value_or(p.unifiedDiff ? DiffLayout::unified : DiffLayout::sideBySide);
    settings.foldWhitespace = p.foldWhitespace;
    settings.companionMotion = p.companionMotion;
    settings.ideaHotKey = p.ideaHotKey;
    project.projects = p.projects;
    ReviewCommentList comments;
    // The loop variable hides the member `project` inside the loop. Comments are stored per
    // project but held in one list, which is written once at the end so that its after-set action
    // runs once and not per project.
    for (const auto& project : p.projects)
        comments.insert(comments.end(), project.reviewComments.begin(), project.reviewComments.end());
    review.reviewComments = std::move(comments);
    settings.paneLayout = p.paneLayout;
    settings.showTerminal = p.showTerminal;
    settings.keepTerminalsRunning = p.keepTerminalsRunning;
    // Runs after both the pane layout and showTerminal are set, since it brings the two into line.
    syncTerminalPaneVisibility();
    project.preferencesStatus = std::string("配置已载入");
}

// Each action receives the previous value, so one that needs the new value reads the property
// itself. Actions that write other properties set off those properties' actions in turn.
void TovakModel::installAfterSetActions() {
    // The end of a busy action and the closing of the delivery sheet are the two moments at which
    // a postponed status read can start.
    project.busy.setAfterSet([this](const bool&) {
        if (!project.busy.get()) runWaitingStatusRefresh();
    });
    commit.showDelivery.setAfterSet([this](const bool&) {
        if (!commit.showDelivery.get()) runWaitingStatusRefresh();
    });
    project.snapshot.setAfterSet([this](const OptionalSnapshot& previous) { snapshotChanged(previous); });

    commit.draftMessage.setAfterSet([this](const std::string&) { scheduleSave(); });
    commit.amendLast.setAfterSet([this](const bool&) { scheduleSave(); });
    // A plan is made for one kind, target and script; changing any of these fields makes it stale,
    // so it is dropped and not adjusted.
    auto dropPlan = [this](const auto&) { commit.deliveryPlan = nullptr; };
    commit.deliveryKind.setAfterSet(dropPlan);
    commit.deliveryRemote.setAfterSet(dropPlan);
    commit.deliveryBranch.setAfterSet(dropPlan);
    commit.scriptPath.setAfterSet(dropPlan);
    commit.scriptArguments.setAfterSet(dropPlan);
    // The cached counts come from the commit check and the review ledger, so both clear them; with
    // only one doing so, unreviewedStaged would return old numbers.
    commit.commitCheck.setAfterSet([this](const OptionalCommitCheck&) { commit.unreviewedStagedCache.reset(); });

    review.reviewComments.setAfterSet([this](const ReviewCommentList& previous) { reviewCommentsChanged(previous); });
    review.allChanges.setAfterSet([this](const FileDiffList&) { review.allChangesRevision = review.allChangesRevision + 1; });
    review.reviewLedger.setAfterSet([this](const ReviewLedger&) {
        review.reviewLedgerRevision = review.reviewLedgerRevision + 1;
        commit.unreviewedStagedCache.reset();
    });

    history.branchOverview.setAfterSet(
        [this](const BranchOverview&) { history.branchOverviewRevision = history.branchOverviewRevision + 1; });
    // Opening the sheet completes the tour step; closing it does not.
    settings.showShortcuts.setAfterSet([this](const ShortcutSheetState&) {
        if (settings.showShortcuts.get() != ShortcutSheetState::hidden) peers_->completeTourStep(*this, "shortcuts");
    });
    settings.projectSearchQuery.setAfterSet([this](const std::string&) { restartProjectSearch(); });
    settings.searchCaseSensitive.setAfterSet([this](const bool&) { restartProjectSearch(); });

    auto save = [this](const auto&) { scheduleSave(); };
    settings.keepTerminalsRunning.setAfterSet(save);
    settings.markdownDiffRendered.setAfterSet(save);
    settings.diffLayout.setAfterSet(save);
    settings.foldWhitespace.setAfterSet(save);
    settings.companionMotion.setAfterSet(save);
    settings.ideaHotKey.setAfterSet(save);
    settings.showTerminal.setAfterSet([this](const bool&) {
        syncTerminalPaneVisibility();
        scheduleSave();
    });
    // Writing an equal layout schedules no save.
    settings.paneLayout.setAfterSet([this](const PaneLayoutState& previous) {
        if (!(previous == settings.paneLayout.get())) scheduleSave();
    });
    auto present = [this](const auto&) {
        applyEditorPresentation();
        scheduleSave();
    };
    settings.appearance.setAfterSet(present);
    settings.editorFontSize.setAfterSet(present);
    settings.markdownFontFamily.setAfterSet(present);
    settings.markdownFontSize.setAfterSet(present);
    settings.markdownReadingWidth.setAfterSet(present);
    settings.theme.setAfterSet([this](const TovakTheme&) { applyTheme(); });
    settings.glassSurfaces.setAfterSet([this](const bool&) { applyGlassSurfaces(); });
    settings.editorLineBlame.setAfterSet([this](const bool&) { applyEditorLineBlame(); });
    // The task counts are derived from the index and have to be worked out again for a new one.
    settings.markdownIndex.setAfterSet([this](const OptionalMarkdownIndex&) { settings.taskCountsCache.reset(); });
    settings.aiSettings.setAfterSet([this](const AISettings& previous) { saveAISettings(previous); });
}

void TovakModel::reviewCommentsChanged(const ReviewCommentList& previous) {
    // The list is compared by value, so writing the same comments again raises no revision, saves
    // nothing and publishes nothing.
    if (review.reviewComments.get() == previous) return;
    review.reviewCommentsRevision = review.reviewCommentsRevision + 1;
    scheduleSave();
    peers_->publishReviewState(*this);
}

void TovakModel::replaceBranchOverview(BranchOverview overview) {
    // Written through the property, so the after-set action raises branchOverviewRevision.
    history.branchOverview = std::move(overview);
}

// Runs when the query or the case option changes, and only while the search is shown. The running
// search is cancelled before the revision changes, and the new search is started with that new
// revision.
void TovakModel::restartProjectSearch() {
    if (restoring || !settings.showProjectSearch) return;
    peers_->cancelProjectSearch(*this);
    settings.searchRevision = makeUuid();
    settings.projectSearching = false;
    // An emptied query has nothing to search, and the last query's hits would no longer match it.
    if (settings.projectSearchQuery->empty()) {
        settings.projectSearchResult = std::nullopt;
        return;
    }
    peers_->startProjectSearch(*this, settings.projectSearchQuery, settings.searchCaseSensitive, settings.searchRevision);
}

// Gives one report per project root, the one whose kind has the highest enum value; on a tie the
// first session found stays. Sessions in one root with kinds 1, 2 and 2 yield the second one's
// report, so the order of the enum is part of this rule. Restored and read-only sessions are left
// out.
std::map<std::string, AgentAttention> TovakModel::agentSessionAttention() const {
    std::map<std::string, AgentAttention> reports;
    for (const auto& session : settings.agentSessions.get()) {
        if (!session || session->restored || session->isReadOnly) continue;
        auto attention = session->attention();
        if (!attention) continue;
        auto [it, fresh] = reports.try_emplace(session->root, *attention);
        if (!fresh && static_cast<int>(it->second.kind) < static_cast<int>(attention->kind)) it->second = *attention;
    }
    return reports;
}

// Several changes before the queued call runs give one recomputation, after all of them.
void TovakModel::agentSessionChanged() {
    if (attentionQueued_) return;
    attentionQueued_ = true;
    QPointer<TovakModel> self(this);
    runner_->toMain([self] {
        if (!self) return;
        // Cleared before the recomputation, so a change made while storing queues another run and
        // is not lost.
        self->attentionQueued_ = false;
        self->storeAgentAttention();
    });
}

void TovakModel::storeAgentAttention() { peers_->setAgentAttentionReports(*this, agentSessionAttention()); }

Deferred<std::optional<std::string>> TovakModel::locateGitHubCLI() {
    // The task gets its own copy of the locator and does not touch the model from the pool thread.
    return runner_->run(this, TaskHandle(), [locate = locateGitHubCLI_](std::stop_token) { return locate(); });
}

// g++ 12 reports the empty optional's variant as maybe uninitialized once the comparison of the
// property's write is inlined here; it is a known false report of that compiler for
// optional<variant> and no other compiler or sanitizer run sees a read of it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void TovakModel::dismissCapsule() {
    // `shown` refers to the property's own value, so the batch or key must be remembered before
    // the capsule is cleared below. Other kinds of capsule are removed without being remembered.
    if (const auto& shown = review.capsule.get()) {
        if (auto finished = std::get_if<AIActivityCapsule::Finished>(&shown->value)) review.dismissedCapsule = finished->batch;
        else if (auto external = std::get_if<AIActivityCapsule::External>(&shown->value)) review.dismissedCapsule = external->key;
    }
    review.capsule = std::nullopt;
}
#pragma GCC diagnostic pop

// Stores the background sessions and counts the orphans: sessions no terminal tab is attached to
// and whose folder is not a listed project. Of three sessions, one attached, one in a listed
// project and one neither, the count is 1.
void TovakModel::setKnownBackgroundTerminals(std::vector<PTYProtocol::Session> sessions) {
    settings.knownBackgroundTerminals = std::move(sessions);
    // Compared as parsed UUIDs and not as text, so the spelling of an id does not matter. An id
    // that does not parse holds no session.
    std::set<Uuid> held;
    for (const auto& [root, list] : settings.terminals)
        for (const auto& terminal : list)
            if (terminal->backgroundID)
                if (auto id = Uuid::parse(*terminal->backgroundID)) held.insert(*id);
    std::set<std::string> roots;
    for (const auto& p : project.projects.get()) roots.insert(p.rootPath);
    std::int64_t orphans = 0;
    for (const auto& session : settings.knownBackgroundTerminals)
        if (!held.count(session.id) && !roots.count(session.projectRoot)) ++orphans;
    settings.orphanTerminalCount = orphans;
}

bool TovakModel::isFetching(const std::string& root) const { return flows.fetchJobs->count(root) > 0; }

// Called from the after-set actions of both `busy` and the delivery sheet. Each checks the other
// condition too, so whichever ends last starts the read.
void TovakModel::runWaitingStatusRefresh() {
    if (!project.fetchStatusWaiter && !project.replayAfterBusy) return;
    if (project.busy) return;
    if (commit.showDelivery) return;
    // Cleared before the read starts; if the result has to be deferred again, deferStatusRead sets
    // it anew.
    project.replayAfterBusy = false;
    refreshStatus(false, false);
}

// Shows a changed file in the editor pane. A path without changes is ignored, as is a call while
// busy.
void TovakModel::focusChange(const std::string& path) {
    if (project.busy) return;
    if (!project.snapshot->has_value()) return;
    const auto& files = project.snapshot.get()->files;
    auto it = std::find_if(files.begin(), files.end(), [&](const FileChange& f) { return f.path == path; });
    if (it == files.end()) return;
    // A file with both staged and working changes opens in the working area; the staged area is
    // taken only when nothing is left to stage.
    const ChangeArea wanted = it->hasWorking() ? ChangeArea::working : ChangeArea::staged;
    if (changes.area.get() != wanted) changes.area = wanted;
    selectFile(it->id());
    focusPane(TovakPane::editor);
}

void TovakModel::appendActivity(const std::string& title, const std::string& details, bool isError) {
    ActivityList list = project.activity;
    // Newest first, so cutting the list to the limit drops the oldest entries. The open project is
    // stored with the entry, and currentActivity filters by it.
    list.insert(list.begin(), ActivityEntry{makeUuid(), clock_->wallNow(), title, details, isError, project.repositoryURL});
    project.activity = list;
    if (list.size() > activityLimit) {
        list.resize(activityLimit);
        project.activity = std::move(list);
    }
}

std::vector<ActivityEntry> TovakModel::currentActivity() const {
    std::vector<ActivityEntry> out;
    const OptionalText& url = project.repositoryURL;
    for (const auto& e : project.activity.get())
        if (e.projectPath == url) out.push_back(e);
    return out;
}

// The common route for a failure: the message shown to the user, an entry in the activity list and
// an event line.
void TovakModel::reportFailure(const std::string& title, const std::string& description) {
    project.errorMessage = description;
    appendActivity(title, description, true);
    // Only this copy loses its line breaks; the message and the activity entry keep the full text.
    std::string line = title + ": " + description;
    for (char& c : line)
        if (c == '\n') c = ' ';
    peers_->perfEvent("error", line);
}

} // namespace tovak
