#pragma once
// The model's state, grouped by area. Tracked properties come from the lists of
// ModelProperties.h; the plain fields below them are untracked: writing them tells nobody.
#include "Tovak/model/AllChangesPageData.h"
#include "Tovak/model/Clock.h"
#include "Tovak/model/LineKeyCache.h"
#include "Tovak/model/ModelPeers.h"
#include "Tovak/model/ModelProperties.h"
#include "Tovak/model/PaletteUsage.h"
#include "Tovak/model/Property.h"
#include "Tovak/model/TaskRunner.h"
#include "Tovak/model/UndoStacks.h"

#include "Tovak/workspace/WorkspacePreferences.h"

#include <QMetaObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tovak {

#define TOVAK_PROPERTY_ID(name, type, initial, notify) name,
enum class PropertyId : int { TOVAK_ALL_PROPERTIES(TOVAK_PROPERTY_ID) count };
#undef TOVAK_PROPERTY_ID

#define TOVAK_PROPERTY_MEMBER(name, type, initial, notify) \
    Property<type, Notify::notify> name{host, PropertyId::name, initial};

struct ProjectGroup {
    explicit ProjectGroup(PropertyHost& h) : host(h) {}
    PropertyHost& host;
    TOVAK_PROJECT_PROPERTIES(TOVAK_PROPERTY_MEMBER)

    std::shared_ptr<GitRepository> repository;
    bool gitCheckRunning = false;
    bool startupResumed = false;
    std::optional<std::string> pendingTovakLink;
    std::optional<std::string> removeAfterSwitch;
    // An action to run once the project with this root path is the open one.
    std::optional<std::pair<std::string, std::function<void(TovakModel&)>>> pendingProjectOpen;
    std::map<std::string, std::string> commandEnvironment;
    std::int64_t slowStatusCount = 0;
    std::map<std::string, std::string> savedSnapshotFingerprints;
    std::unique_ptr<RepositoryWatcherHandle> watcher;
    QMetaObject::Connection activationObserver;
    // The status refresh's state machine.
    bool backgroundRefreshing = false;
    bool backgroundRefreshPending = false;
    bool pendingFullRefresh = false;
    std::function<void(bool)> fetchStatusWaiter;
    std::int64_t autoRefreshCount = 0;
    // A read result was dropped while busy: read again once the busy action ends.
    bool replayAfterBusy = false;
};

// The key of a diff already read: the repository root, the side and the path.
struct DiffCacheKey {
    std::string root;
    ChangeArea area = ChangeArea::working;
    std::string path;
    friend auto operator<=>(const DiffCacheKey&, const DiffCacheKey&) = default;
};

struct ChangesGroup {
    explicit ChangesGroup(PropertyHost& h) : host(h) {}
    PropertyHost& host;
    TOVAK_CHANGES_PROPERTIES(TOVAK_PROPERTY_MEMBER)

    TovakContent contentBeforeTasks = TovakContent::editor;
    std::optional<ChangeListInput> changeListInput;
    std::optional<std::pair<std::vector<FileChange>, std::vector<FileChange>>> changeAreas;
    std::map<DiffCacheKey, FileDiff> diffCache;
    std::optional<TaskHandle> prefetchTaskValue;
    std::optional<TaskHandle> lineCountTask;
    std::string diffRequest;
    std::optional<std::chrono::steady_clock::time_point> diffSwitchStart;
};

struct CommitGroup {
    explicit CommitGroup(PropertyHost& h) : host(h) {}
    PropertyHost& host;
    TOVAK_COMMIT_PROPERTIES(TOVAK_PROPERTY_MEMBER)

    std::optional<std::string> autoDraft;
    std::optional<TaskHandle> suggestionTask;
    std::optional<std::string> suggestionKey;
    std::optional<std::map<std::string, std::int64_t>> unreviewedStagedCache;
    std::optional<TaskHandle> commitCheckTask;
    std::set<std::string> deliveryAfterRebase;
};

// The all-changes read running for one repository object and snapshot; later callers join it.
struct AllChangesLoad {
    std::shared_ptr<GitRepository> repository;
    std::string fingerprint;
    Deferred<Done> done;
};

struct ReviewGroup {
    explicit ReviewGroup(PropertyHost& h) : host(h) {}
    PropertyHost& host;
    TOVAK_REVIEW_PROPERTIES(TOVAK_PROPERTY_MEMBER)

    std::string allChangesRequest;
    std::optional<AllChangesLoad> allChangesLoad;
    std::string diffEditRequest;
    std::optional<TaskHandle> sharedPublishTask;
    std::optional<TaskHandle> learningRefreshTask;
    std::map<std::string, std::optional<std::string>> commentReplyStamps;
    std::optional<std::string> dismissedCapsule;
    std::map<std::string, std::vector<AIBatch>> aiBatchStore;  // by repository path, for this run
    std::map<std::string, std::uint64_t> aiEventOffsets;
    std::map<std::string, std::uint64_t> hookErrorOffsets;
    // Both stacks of every repository opened since launch, by repository key.
    UndoStacks undoStacks;
    // Line keys of diffs already keyed, by file key and the fingerprints they were computed from.
    LineKeyCache lineKeyCache;
    // The review page's data for the current changes (and for one agent turn's paths).
    AllChangesPages allChangesPages;
};

struct HistoryGroup {
    explicit HistoryGroup(PropertyHost& h) : host(h) {}
    PropertyHost& host;
    TOVAK_HISTORY_PROPERTIES(TOVAK_PROPERTY_MEMBER)

    std::string historyRequest;
    std::string commitRequest;
    std::map<std::string, CommitDetail> commitDetails;
    std::map<std::string, GitRepository::CommitAbilities> historyAbilities;
    std::optional<std::string> historyAbilityHead;
    std::optional<std::vector<RemoteBranch>> historyAbilityRemotes;
};

struct GitFlowGroup {
    explicit GitFlowGroup(PropertyHost& h) : host(h) {}
    PropertyHost& host;
    TOVAK_GITFLOW_PROPERTIES(TOVAK_PROPERTY_MEMBER)

    std::string stashRequest;
    std::map<std::string, PullStart> pullStartHeads;
    std::optional<TaskHandle> fetchTask;
    std::set<std::string> githubOpenedProjects;
    std::optional<std::chrono::system_clock::time_point> worktreesRead;
};

struct SettingsGroup {
    explicit SettingsGroup(PropertyHost& h) : host(h) {}
    PropertyHost& host;
    TOVAK_SETTINGS_PROPERTIES(TOVAK_PROPERTY_MEMBER)

    std::map<std::string, std::shared_ptr<EditorWorkspace>> editors;
    // The terminal tabs of every project in tab order, and each project's selected tab id.
    std::map<std::string, TerminalSessionList> terminals;
    std::map<std::string, std::string> selectedTerminals;
    std::string treeRequest;
    std::string searchRevision;
    std::optional<TaskHandle> searchTask;
    ScheduledCall searchDelay;  // the pause after typing before the project search starts
    std::set<std::string> treeFolderLoads;
    std::optional<std::string> markdownIndexRoot;
    std::optional<std::map<std::string, TaskCount>> taskCountsCache;
    std::optional<TaskHandle> markdownIndexTask;
    std::optional<TaskHandle> terminalHoverTask;
    std::optional<TaskHandle> assistTask;
    std::optional<TaskHandle> ideaTasksTask;
    bool restoredBackgroundTerminals = false;
    // The sessions the terminal service reported last; written through
    // TovakModel::setKnownBackgroundTerminals, which counts the orphans among them.
    std::vector<PTYProtocol::Session> knownBackgroundTerminals;
    bool applyingSavedAISettings = false;
    PaletteUsage paletteUsage;
    std::set<std::string> terminalTabsCleared;
    std::map<std::string, FileBlame> blameCache;
    std::optional<TaskHandle> readerPrefetchTask;
    ScheduledCall readerPrefetchDelay;
};

#undef TOVAK_PROPERTY_MEMBER

} // namespace tovak
