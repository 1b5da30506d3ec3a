#pragma once
// The model's seams that the shell owns, filled with the shell's own pieces: the start-up snapshot
// cache, the repository watcher, the report of a project folder that is no repository any more,
// the theme made current for all drawing, the demo repository and the performance log; and the
// seams of the areas the program joins: diff loading and review comments (changes, review), the
// terminal model, agent turns and agent conversations. An area not set keeps the model's
// do-nothing default.
#include "Tovak/model/ModelPeers.h"
#include "Tovak/shell/ProjectRemoval.h"

namespace tovak {

class AgentConversations;
class AgentTurnsModel;
class TerminalModel;

class ShellPeers : public ModelPeers {
public:
    std::optional<RepositorySnapshot> loadCachedSnapshot(const std::string& path,
                                                         const std::string& settingsFolder) override;
    void saveSnapshotCache(const RepositorySnapshot& snapshot, const std::string& settingsFolder) override;
    void reportNotRepository(TovakModel& model, const std::string& path) override;
    bool removePendingProjectAfterSwitch(TovakModel& model) override;
    void startRemoteChecks(TovakModel& model) override;
    std::unique_ptr<RepositoryWatcherHandle> watchRepository(const std::vector<std::string>& folders,
                                                             std::function<void(bool gitMetadata)> changed) override;
    void applyThemePalette(const std::string& themeID) override;
    bool themeCountsLines(const std::string& themeID) override;
    void redrawAllWindows() override;
    std::pair<std::string, std::map<std::string, std::string>> createDemoRepository() override;

    // The performance log of the process (lines only while it is open).
    bool perfRunRequested() override;
    // The measurement run; the program quits through `quit` (the app's quit flow) when it is done.
    void runPerformanceMeasurement(TovakModel& model) override;
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }
    void perfEvent(const std::string& name, const std::string& detail) override;
    void launchMark(const std::string& name) override;
    void perfRecord(const std::string& name, std::chrono::steady_clock::duration elapsed,
                    const std::string& detail) override;
    bool perfLogOpen() override;
    void perfAccumulate(const char* name, std::chrono::steady_clock::duration elapsed) override;
    void perfClearTallies() override;
    // After the window's next drawn frame once it has installed its frame hook; before that (and
    // without a window), after two turns of the event loop. A window that is hidden, or hides
    // before its frame, draws none: then on the next turn.
    void afterNextFrame(std::function<void()> body) override;
    std::optional<PerfTrace> perfCurrentTrace(const RepositorySnapshot& state) override;
    void perfTracePublished(const PerfTrace& trace) override;

    // The project's Markdown index, kept by the palette's side of the model.
    void refreshMarkdownIndex(TovakModel& model) override;

    // Review and change selection.
    Deferred<Done> loadSelectedDiffs(TovakModel& model, bool keepScroll) override;
    Deferred<Done> loadAllChanges(TovakModel& model) override;
    Deferred<Done> refreshReviewComments(TovakModel& model) override;
    void requestDiffReload(TovakModel& model) override;
    void checkReviewWatches(TovakModel& model) override;
    void selectFiles(TovakModel& model, const std::set<std::string>& paths, ChangeArea area) override;
    void selectReviewFile(TovakModel& model, const FileDiff& diff) override;

    // Project search: the model's restart waits out the typing pause before searching. The
    // search engine itself is not joined yet; the model's empty result stands in for it.
    void startProjectSearch(TovakModel& model, const std::string& query, bool caseSensitive,
                            const std::string& revision) override;
    void cancelProjectSearch(TovakModel& model) override;

    // Terminals.
    void restoreBackgroundTerminals(TovakModel& model) override;
    void updateTerminalTabs(TovakModel& model) override;
    void ensureProjectTerminals(TovakModel& model) override;
    void setTerminals(TerminalModel* terminals) { terminals_model_ = terminals; }
    // A new card of the project in the project's folder; none without the terminal model.
    TerminalSessionPointer makeTerminalSession(TovakModel& model, const std::string& root) override;
    void sendEditorSelectionToTerminal(TovakModel& model, const std::optional<TextRange>& range) override;
    // The terminal area's send takes no completion: every caller of this seam passes none.
    void sendTextToTerminal(TovakModel& model, const std::string& text, std::function<void()> onSent) override;
    void pasteWhenReady(TovakModel& model, const TerminalSessionPointer& card, const std::string& text,
                        const std::string& copiedNotice, std::function<void()> onSent) override;
    void setClipboardText(const std::string& text) override;

    // Agent turns and conversations.
    void refreshAgentEvents(TovakModel& model) override;
    void noteExternalChanges(TovakModel& model, const std::optional<RepositorySnapshot>& old,
                             const RepositorySnapshot& now) override;
    void publishReviewState(TovakModel& model) override;
    void handToAgent(TovakModel& model, const std::vector<AgentContext>& contexts) override;
    void askAI(TovakModel& model, const AgentContext& context, const std::optional<std::string>& question) override;
    std::string agentTitle(TovakModel& model) override;
    void setAgentTurns(AgentTurnsModel* turns) { turns_ = turns; }
    void setConversations(AgentConversations* conversations) { conversations_ = conversations; }

    // The terminal service's side of removing a project; none until the terminal area sets one.
    RemovalTerminals& removalTerminals() { return terminals_ ? *terminals_ : noTerminals_; }
    void setRemovalTerminals(RemovalTerminals* terminals) { terminals_ = terminals; }

private:
    RemovalTerminals noTerminals_;
    RemovalTerminals* terminals_ = nullptr;
    TerminalModel* terminals_model_ = nullptr;
    std::function<void()> quit_;
    AgentTurnsModel* turns_ = nullptr;
    AgentConversations* conversations_ = nullptr;
};

} // namespace tovak
