#pragma once
// The one model of a main window: every view reads its properties and connects to the one
// change signal with the ids it reads. State is grouped by area (project, changes, commit,
// review, history, git flows, settings); the operations of each Part are members implemented in
// their own source files. Used only on the main thread: background work goes through the
// TaskRunner and comes back by a queued call, checking that the model, the repository and the
// request id are still the current ones.
#include "Tovak/model/Clock.h"
#include "Tovak/model/ModelPeers.h"
#include "Tovak/model/ModelState.h"
#include "Tovak/model/TaskRunner.h"

#include "Tovak/workspace/WorkspaceStore.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

// A read of the start-up snapshot cache that began before the open, for the project at `path`.
struct CachedSnapshotLoad {
    std::string path;
    Deferred<std::optional<RepositorySnapshot>> load;
};

class TovakModel final : public QObject, public PropertyHost {
    Q_OBJECT

public:
    struct Options {
        bool autoRefresh = true;
        bool checkGit = true;
        Clock* clock = nullptr;        // SystemClock::shared() when none
        TaskRunner* runner = nullptr;  // PoolTaskRunner::shared() when none
        ModelPeers* peers = nullptr;   // areas without code yet: a do-nothing set when none
        // Finds the `gh` command; runs off the main thread. None: the code-host area's lookup.
        std::function<std::optional<std::string>()> locateGitHubCLI;
    };

    static constexpr std::chrono::milliseconds saveDelay{500};
    static constexpr size_t activityLimit = 100;

    TovakModel(WorkspaceStore store, Options options, QObject* parent = nullptr);
    ~TovakModel() override;

    ProjectGroup project{*this};
    ChangesGroup changes{*this};
    CommitGroup commit{*this};
    ReviewGroup review{*this};
    HistoryGroup history{*this};
    GitFlowGroup flows{*this};
    SettingsGroup settings{*this};

    // Untracked state of the model itself.
    WorkspacePreferences preferences;
    bool restoring = true;
    std::optional<std::chrono::steady_clock::time_point> saveDeadline;

    const WorkspaceStore& store() const { return store_; }
    const std::string& settingsFolder() const { return settingsFolder_; }
    bool autoRefresh() const { return autoRefresh_; }
    // Where the `gh` command is, looked up in the background; none when it is not installed.
    Deferred<std::optional<std::string>> locateGitHubCLI();
    Clock& clock() const { return *clock_; }
    TaskRunner& runner() const { return *runner_; }
    ModelPeers& peers() const { return *peers_; }

    // Observation.
    void runWaitingStatusRefresh();
    void replaceBranchOverview(BranchOverview overview);
    void focusChange(const std::string& path);
    bool isFetching(const std::string& root) const;
    void restartProjectSearch();
    // What the agent sessions need, per project root; kept current in the board.
    std::map<std::string, AgentAttention> agentSessionAttention() const;
    void agentSessionChanged();
    // A finished or outside-change capsule is remembered so the same one is not shown again.
    void dismissCapsule();
    // The service's session list; orphanTerminalCount follows it.
    void setKnownBackgroundTerminals(std::vector<PTYProtocol::Session> sessions);

    // Activity log and failure reports.
    void appendActivity(const std::string& title, const std::string& details, bool isError);
    std::vector<ActivityEntry> currentActivity() const;
    // errorMessage, an error entry titled `title`, and a performance-log "error" line.
    void reportFailure(const std::string& title, const std::string& description);

    // Saving the personal configuration.
    void scheduleSave();
    void saveNow();  // throws the store's error
    Deferred<Done> savePreferencesForProjectSwitch();
    void capturePreferences();
    std::optional<ProjectPreferences> projectPreferences(const std::string& rootPath) const;
    bool savePending() const { return saveTask_.pending(); }
    // Forgets the debounced save, for a caller that has just put back what it changed and must
    // not have the put-back state written on the timer.
    void cancelScheduledSave();

    // Opening a project.
    void openProject(const std::string& path, std::optional<CachedSnapshotLoad> cachedSnapshotLoad = std::nullopt,
                     std::function<void()> then = {});
    void startOpening(const std::string& path, const std::map<std::string, std::string>& environment, bool isDemo,
                      std::optional<CachedSnapshotLoad> cachedSnapshotLoad = std::nullopt, std::function<void()> then = {});
    // A folder the user chose in the open panel (the shell shows the panel: "添加项目", "添加").
    void openFolder(const std::string& chosen);
    void restoreSelectedProject(std::optional<CachedSnapshotLoad> cachedSnapshotLoad = std::nullopt);
    void createDemoProject();
    std::string projectName() const;
    bool checkProjectFolder(const std::string& path);
    Deferred<Done> loadProject(const std::string& path, const std::map<std::string, std::string>& environment,
                               bool isDemo, std::optional<RepositorySnapshot> cachedSnapshot, std::function<void()> then);
    void runPendingProjectOpen();

    // Status refresh.
    void refreshStatus(bool afterOpen, bool incremental);
    Deferred<bool> refreshFetchedStatus();
    void reloadStatus();
    Deferred<Done> reloadSnapshot();
    std::vector<FileChange> files(ChangeArea area);
    std::vector<FileChange> visibleFiles(ChangeArea area);
    std::map<std::string, std::int64_t> unreviewedStaged();

    // Repository watching and the follow-up after opening.
    Deferred<Done> startWatching(std::shared_ptr<GitRepository> repository, const std::string& url);
    void runOpenFollowUp(const std::shared_ptr<GitRepository>& repository);

    // Worktrees.
    Deferred<Done> refreshWorktrees(bool force);
    std::vector<WorktreeStatus> otherWorktrees() const;
    std::optional<WorktreeStatus> otherWorktree(const std::string& branch) const;
    void openWorktree(const WorktreeStatus& worktree);
    void cleanupWorktrees(const std::vector<WorktreeStatus>& worktrees);

    // Large-repository mode and per-project history preferences.
    void noteStatusDuration(double seconds);
    bool largeRepository() const;
    void setLargeRepository(bool on);
    void declineLargeRepositoryOffer();
    void setLargeRepository(bool on, const std::string& projectPath);
    void declineLargeRepository(const std::string& projectPath);
    void setHistoryScope(const HistoryScope& scope, const std::string& projectPath);
    void setHistoryBranchListHidden(bool hidden, const std::string& projectPath);

    // Content and panes.
    void showContent(TovakContent content);
    void toggleTasks();
    void focusPane(TovakPane pane);
    void showSideTab(SideTab tab);
    void toggleMaximize(std::optional<TovakPane> pane = std::nullopt);
    void closePane(std::optional<TovakPane> pane = std::nullopt);
    bool isEditingMarkdown() const;
    void toggleMarkdownReading();
    void syncTerminalPaneVisibility();
    void dismissPanels();
    void setFocusedPane(TovakPane pane);

    // File selection and editor hand-off.
    void selectFile(const std::string& path);
    void showFileDiff(const std::string& path);
    void editPath(const std::string& path);
    void editSelectedFiles();

    // Appearance and editor presentation.
    EditorPresentation editorPresentation() const;
    void applyEditorPresentation();
    void applyGlassSurfaces();
    void applyEditorLineBlame();
    void applyTheme();
    void saveAISettings(const AISettings& previous);
    // Reads the changed files' line counts into `changes.lineCounts` while the theme shows them.
    void refreshLineCounts();
    bool wrapLines() const;
    void adjustEditorFontSize(double step);
    // The colour scheme windows prefer: none follows the system.
    std::optional<TovakAppearance> colorScheme() const;
    void refreshEditorChrome();

    // The delivery form.
    std::string deliveryFormSignature() const;
    bool deliveryPlanIsCurrent() const;
    std::vector<std::pair<std::string, std::string>> deliveryPlanSummary() const;
    std::string deliveryCommandText() const;
    std::vector<DeliveryProfile> deliveryProfiles() const;

    // Operations, commits and the amend message.
    using Operation = std::function<Deferred<std::string>()>;
    Deferred<Done> runOperation(const std::string& title, bool clearsCommitDraft, Operation operation,
                                std::function<void()> onSuccess = {}, std::function<void()> completion = {});
    bool canCommit() const;
    bool hasCommitDraft() const;
    void commitChanges();
    void acceptCommitCheck();
    void setAmendLast(bool on);
    void pushUndo(const std::string& title, UndoStep step, std::optional<UndoStep> expected);
    void updateUndoLabels();
    // The key of the open repository's undo stacks and seen state: its path, empty without one.
    std::string repositoryKey() const;

    // Editor workspace hooks and the reader's prefetch.
    enum class SelectionAction { ask, handToAgent };
    void handleReaderSelection(SelectionAction action, const std::optional<std::string>& question, const std::string& path,
                               const std::string& text, std::int64_t first, std::int64_t last);
    Deferred<std::optional<GitRepository::IndexFile>> loadIndexBase(const std::string& path);
    void stageEditorChange(const GitRepository::IndexFile& base, const std::string& text);
    struct BlameSource {
        enum class Kind { blame, notInHead, unavailable };
        Kind kind = Kind::unavailable;
        std::optional<FileBlame> blame;
    };
    Deferred<BlameSource> loadBlameSource(const std::string& path);
    Deferred<std::vector<FileBlame::Commit>> loadLineHistory(const std::string& path, std::int64_t first, std::int64_t last);
    void prefetchChangedMarkdown();

    // Project tree.
    Deferred<Done> reloadProjectTree();
    void loadTreeFolders(const std::vector<std::string>& folders);
    void finishTreeLoad(const std::string& request);

signals:
    void propertyChanged(tovak::PropertyId id);

private slots:
    void applicationStateChanged(Qt::ApplicationState state);

protected:
    void propertyDidChange(PropertyId id) override { emit propertyChanged(id); }

private:
    void installAfterSetActions();
    void storeAgentAttention();
    void applyPreferences(bool firstStart);
    void loadSideFiles();
    void reviewCommentsChanged(const ReviewCommentList& previous);
    void snapshotChanged(const OptionalSnapshot& previous);
    void startPerformanceRunOnce();
    void resetForNewProject(const ProjectPreferences& record, const RepositorySnapshot& snapshot);
    void applyDeliveryForm(const ProjectPreferences& record, const RepositorySnapshot& snapshot);
    void installEditorWorkspace(const ProjectPreferences& record, const std::string& root);
    void performOpen(const std::string& path, Deferred<std::optional<RepositorySnapshot>> cacheLoad,
                     std::map<std::string, std::string> environment, bool isDemo, std::function<void()> then);
    void runSaveTask();
    void captureTerminals(ProjectPreferences& entry, const TerminalSessionList& terminals) const;
    struct StatusRead;
    void startStatusRead(std::shared_ptr<StatusRead> read);
    void decideStatusRead(std::shared_ptr<StatusRead> read, const Outcome<RepositorySnapshot>& outcome);
    void installStatusRead(std::shared_ptr<StatusRead> read, RepositorySnapshot snapshot,
                           std::optional<ChangeListInput> input);
    void endStatusRead(const std::shared_ptr<StatusRead>& read, std::optional<bool> answer);
    void deferStatusRead(const std::shared_ptr<StatusRead>& read);
    void reloadVisiblePage(std::function<void()> then, bool historyChanged = true);
    void editProjectPreferences(const std::string& projectPath, const std::function<void(ProjectPreferences&)>& edit);
    void loadNextTreeFolder(std::vector<std::string> folders, size_t index, std::string root, std::string request);
    struct WorktreeCleanup;
    void cleanupNext(std::shared_ptr<WorktreeCleanup> cleanup);
    void loadTreeRequest(const std::string& request, const std::string& root);

    WorkspaceStore store_;
    std::string settingsFolder_;
    bool autoRefresh_;
    Clock* clock_;
    TaskRunner* runner_;
    ModelPeers* peers_;
    std::unique_ptr<ModelPeers> ownPeers_;
    ScheduledCall saveTask_;
    bool attentionQueued_ = false;
    std::function<std::optional<std::string>()> locateGitHubCLI_;
};

// The description of an exception for the user.
std::string describe(const std::exception_ptr& error);
// A git failure that says the folder is not a repository (exit 128, "not a git repository").
bool isNotRepositoryError(const std::exception_ptr& error);

} // namespace tovak
