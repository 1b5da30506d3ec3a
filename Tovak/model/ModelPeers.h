#pragma once
// The calls the model makes into areas that are built elsewhere (the shell, the editor, review,
// change selection, delivery, terminals, agents, the project board, the performance log…).
// Each method is a seam shaped by what that area offers the model; the default does nothing
// (or answers "nothing there"), so the model runs whole before those areas exist, and tests
// hand in a recording double to check when and with what the model calls them.
#include "Tovak/model/AIAssistState.h"
#include "Tovak/model/AgentSession.h"
#include "Tovak/model/AISettings.h"
#include "Tovak/model/Deferred.h"
#include "Tovak/model/EditorWorkspace.h"
#include "Tovak/model/ProjectSearchTypes.h"
#include "Tovak/model/ProjectTreeSnapshot.h"
#include "Tovak/model/TerminalSessionBase.h"
#include "Tovak/workspace/PreferenceValues.h"

#include "TovakCore/git/BlameTypes.h"
#include "TovakCore/git/GitRepository.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tovak {

class TovakModel;
struct ReviewComment;

// A running repository watcher; dropping it stops watching.
class RepositoryWatcherHandle {
public:
    virtual ~RepositoryWatcherHandle() = default;
};

class ModelPeers {
public:
    virtual ~ModelPeers() = default;

    // Shell: start-up snapshot cache, project folder checks, the demo repository.
    virtual std::optional<RepositorySnapshot> loadCachedSnapshot(const std::string& /*path*/,
                                                                 const std::string& /*settingsFolder*/) {
        return std::nullopt;
    }
    virtual void saveSnapshotCache(const RepositorySnapshot& /*snapshot*/, const std::string& /*settingsFolder*/) {}
    virtual void reportNotRepository(TovakModel& /*model*/, const std::string& /*path*/) {}
    // Completes a removal recorded before a project switch, once another project is open; false
    // when the shell does not handle it (the model then only drops the list entry).
    virtual bool removePendingProjectAfterSwitch(TovakModel& /*model*/) { return false; }
    // The root and environment of a fresh throw-away demo repository; throws on failure.
    virtual std::pair<std::string, std::map<std::string, std::string>> createDemoRepository() {
        throw LocalizedError("演示仓库不可用。");
    }
    virtual std::unique_ptr<RepositoryWatcherHandle> watchRepository(const std::vector<std::string>& /*folders*/,
                                                                     std::function<void(bool gitMetadata)> /*changed*/) {
        return nullptr;
    }
    virtual void updateInstalledHook(const std::string& /*path*/) {}

    // The repository object of an opened folder (tests hand in one that counts or fails reads).
    virtual std::shared_ptr<GitRepository> makeRepository(const std::string& path,
                                                          const std::map<std::string, std::string>& environment,
                                                          bool largeRepository) {
        return std::make_shared<GitRepository>(path, environment, largeRepository);
    }

    // Editor workspace of a project opened for the first time in this run.
    virtual std::shared_ptr<EditorWorkspace> makeEditorWorkspace(const std::string& /*root*/, bool /*markdownReading*/) {
        return nullptr;
    }

    // Review and agents.
    virtual void publishReviewState(TovakModel&) {}
    virtual void checkReviewWatches(TovakModel&) {}
    virtual void refreshAgentEvents(TovakModel&) {}
    virtual void noteExternalChanges(TovakModel&, const std::optional<RepositorySnapshot>& /*old*/,
                                     const RepositorySnapshot& /*now*/) {}
    virtual void suggestCommitMessage(TovakModel&) {}
    // Opens the AI assist with a proposal of how to split the staged changes into commits.
    virtual void suggestCommitSplit(TovakModel&) {}
    virtual void refreshCommitCheck(TovakModel&) {}
    // Runs the pre-commit check of the snapshot; on success stores it and commits again.
    virtual void checkBeforeCommit(TovakModel&, const RepositorySnapshot&) {}
    virtual void runPostOpenWork(TovakModel&) {}

    // Change selection, review pages and history: loads the model awaits.
    virtual Deferred<Done> loadSelectedDiffs(TovakModel&, bool /*keepScroll*/) { return Deferred<Done>::resolved({}); }
    virtual Deferred<Done> loadAllChanges(TovakModel&) { return Deferred<Done>::resolved({}); }
    virtual Deferred<Done> loadHistory(TovakModel&, bool /*more*/) { return Deferred<Done>::resolved({}); }
    virtual Deferred<Done> refreshReviewComments(TovakModel&) { return Deferred<Done>::resolved({}); }
    virtual void requestDiffReload(TovakModel&) {}
    // The change list's selection: these files of that area (their diffs load), and the file the
    // review page shows, without reading anything.
    virtual void selectFiles(TovakModel&, const std::set<std::string>& /*paths*/, ChangeArea /*area*/) {}
    virtual void selectReviewFile(TovakModel&, const FileDiff& /*diff*/) {}
    virtual void cancelProjectSearch(TovakModel&) {}
    // Starts a search of the project's files; results carry `revision` so stale ones are dropped.
    virtual void startProjectSearch(TovakModel&, const std::string& /*query*/, bool /*caseSensitive*/,
                                    const std::string& /*revision*/) {}
    // The project search engine: the literal query in the open documents' given texts and in the
    // candidate files under the root, within the limits. Runs off the main thread on values only;
    // throws CancelledError once `stop` is triggered, or the engine's error for an unusable root.
    virtual ProjectSearchResult searchProject(const ProjectSearchRequest& /*request*/, std::stop_token /*stop*/) {
        return {};
    }
    // Opens a review comment's place (diff, editor or reader); false when it opened nothing.
    virtual bool openReviewComment(TovakModel&, const std::string& /*id*/, bool /*recordingJump*/) { return false; }
    virtual void refreshMarkdownIndex(TovakModel&) {}
    // The Markdown reader prepares the rendered pages of these (path, text) pairs in advance.
    virtual void prefetchReaderPages(const std::vector<std::pair<std::string, std::string>>& /*pages*/) {}

    // Agents and the AI assist: a selection handed over or asked about.
    struct AgentContext {
        std::string id;
        std::string title;
        std::string text;
        std::optional<std::string> link;
        friend bool operator==(const AgentContext&, const AgentContext&) = default;
    };
    virtual void handToAgent(TovakModel&, const std::vector<AgentContext>& /*contexts*/) {}
    virtual void askAI(TovakModel&, const AgentContext& /*context*/, const std::optional<std::string>& /*question*/) {}
    // The context of a file or of a selection in it; none when the selection is only white space.
    virtual std::optional<AgentContext> agentContext(TovakModel&, const std::string& /*path*/,
                                                     const std::string& /*text*/, const TextRange& /*range*/) {
        return std::nullopt;
    }
    // The display name of the agent hand-offs go to ("Claude" or "Codex").
    virtual std::string agentTitle(TovakModel&) { return "Claude"; }
    // Opens the assist card on a text; nothing for empty text, and the secret guard applies.
    virtual void startAssist(TovakModel&, AIAssistState::Mode /*mode*/, const std::string& /*text*/,
                             const std::string& /*source*/) {}

    // The AI area's settings file in the settings folder. Loading never fails (a missing or
    // unreadable file gives the defaults); writing throws the user's sentence.
    virtual AISettings loadAISettings(const std::string& /*settingsFolder*/) { return {}; }
    virtual void writeAISettings(const AISettings& /*settings*/, const std::string& /*settingsFolder*/) {}

    // Terminals.
    virtual void restoreBackgroundTerminals(TovakModel&) {}
    virtual void updateTerminalTabs(TovakModel&) {}
    virtual void ensureProjectTerminals(TovakModel&) {}
    // A new terminal card of the project at `root` (no saved title, directory or session),
    // started; the caller files it into the project's tabs. None without a terminal area.
    virtual TerminalSessionPointer makeTerminalSession(TovakModel&, const std::string& /*root*/) { return nullptr; }
    // The active editor document's selection (this range, else its saved selection; an empty one
    // sends the current line), or a given text, to the current terminal, showing the pane.
    virtual void sendEditorSelectionToTerminal(TovakModel&, const std::optional<TextRange>& /*range*/) {}
    virtual void sendTextToTerminal(TovakModel&, const std::string& /*text*/, std::function<void()> /*onSent*/) {}
    // The terminal area's paste routine: `text` goes into the card as one bracketed paste once its
    // program takes one (onSent runs after it), else onto the clipboard with the bracketed-paste
    // notice ending in `copiedNotice`. Returns before the paste.
    virtual void pasteWhenReady(TovakModel&, const TerminalSessionPointer& /*card*/, const std::string& /*text*/,
                                const std::string& /*copiedNotice*/, std::function<void()> /*onSent*/) {}
    // The desktop clipboard, as plain text (its old content is replaced).
    virtual void setClipboardText(const std::string& /*text*/) {}

    // The code host: the path of the `gh` command, or none; called off the main thread.
    virtual std::optional<std::string> gitHubExecutable() { return std::nullopt; }

    // Delivery and remotes.
    virtual bool hasChangeIDHook(const std::string& /*root*/) { return false; }
    virtual void startRemoteChecks(TovakModel&) {}

    // Theme: makes the theme current for all drawing, then every window repaints.
    virtual void applyThemePalette(const std::string& /*themeID*/) {}
    virtual void redrawAllWindows() {}
    // Whether the theme shows the changed files' line counts (only then are they read).
    virtual bool themeCountsLines(const std::string& /*themeID*/) { return false; }

    // Pages and panels of other areas.
    virtual void showCallMap(TovakModel&) {}
    // The history page narrowed to one file's commits (the history area answers it).
    virtual void showFileHistory(TovakModel&, const std::string& /*path*/) {}
    virtual void refreshIdeaTasks(TovakModel&) {}
    virtual void completeTourStep(TovakModel&, const std::string& /*step*/) {}
    // The learning from review: its rule proposals are read again after a rejection or a stored
    // rejection reason; a new review comment goes into its note log ("note-log.jsonl").
    virtual void refreshRuleProposals(TovakModel&) {}
    virtual void logReviewComment(TovakModel&, const ReviewComment&) {}
    // The system alert sound of a refused action (nothing to undo, a key that does not apply).
    virtual void beep() {}
    // Why a branch switch cannot run or be undone now (the git flows' blocker); none when it can.
    virtual std::optional<std::string> branchSwitchBlocker(TovakModel&) { return std::nullopt; }
    // The attention agent sessions inside the app report, per project root (the board's share).
    virtual void setAgentAttentionReports(TovakModel&, const std::map<std::string, AgentAttention>& /*reports*/) {}
    virtual void updateBoard(TovakModel&, const std::string& /*path*/, const RepositorySnapshot&, std::int64_t /*inReview*/) {}

    // The file tree of a project (up to 10,000 files, 20,000 entries, depth 64) with the
    // ignored entries marked, and one deferred folder of it; both throw on failure.
    virtual ProjectTreeSnapshot scanProjectTree(const std::string& /*root*/, const IgnoredPaths& /*ignored*/,
                                                std::stop_token /*stop*/) {
        return {};
    }
    virtual ProjectTreeSnapshot scanTreeFolder(const std::string& /*root*/, const std::string& /*path*/) { return {}; }

    // The built-in measurement run, asked for with "--perf-run" on the command line; the model
    // starts it once per process, after the first project it installs.
    virtual bool perfRunRequested() { return false; }
    virtual void runPerformanceMeasurement(TovakModel&) {}

    // Performance log; lines are written only while a log is open.
    virtual void perfEvent(const std::string& /*name*/, const std::string& /*detail*/) {}
    virtual void launchMark(const std::string& /*name*/) {}
    virtual void perfRecord(const std::string& /*name*/, std::chrono::steady_clock::duration /*elapsed*/,
                            const std::string& /*detail*/) {}
    // Whether a performance log is open (marks that cost something to make are skipped without).
    virtual bool perfLogOpen() { return false; }
    // Adds to the spent-time total kept under `name`, and empties those totals and the view-body
    // counts (a selection change starts its figures afresh).
    virtual void perfAccumulate(const char* /*name*/, std::chrono::steady_clock::duration /*elapsed*/) {}
    virtual void perfClearTallies() {}
    // Runs `body` once the next frame has been drawn; without a window, at once.
    virtual void afterNextFrame(std::function<void()> body) { body(); }
    // The UI trace measured now, while a log is open (none between traces); `awaitedArrived` says
    // whether `state` shows the file a refresh trace waits for at a new revision. A work that
    // publishes a traced result early says so with perfTracePublished (the trace's id).
    struct PerfTrace {
        std::string name;
        int id = 0;
        bool awaitedArrived = false;
    };
    virtual std::optional<PerfTrace> perfCurrentTrace(const RepositorySnapshot& /*state*/) { return std::nullopt; }
    virtual void perfTracePublished(const PerfTrace& /*trace*/) {}

    // A project's custom icon follows its folder: an image icon's cached file is renamed for the
    // new path and the icon to store is given back (throws the icon store's error); emoji icons,
    // no icon and an unchanged path come back as they are. Without an icon store nothing moves.
    virtual std::optional<ProjectIcon> relocateCustomIcon(const std::optional<ProjectIcon>& icon,
                                                          const std::string& /*fromPath*/,
                                                          const std::string& /*toPath*/) {
        return icon;
    }
};

} // namespace tovak
