#pragma once
// The model's neighbours for tests: every call is recorded by name, the repositories it makes are
// ScriptedRepositories the test can reach, editor workspaces are fakes, and the answers that
// matter (cached snapshot, scanned files, watcher) can be set.
#include "Tovak/model/ModelPeers.h"
#include "tests/Tovak/support/FakeEditorWorkspace.h"
#include "tests/Tovak/support/ScriptedRepository.h"

#include "TovakCore/base/Executor.h"

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace tovak::test {

class RecordingPeers : public ModelPeers {
public:
    // Names of the calls in order ("publishReviewState", "loadHistory", …).
    std::vector<std::string> calls() const;
    size_t count(const std::string& name) const;
    void clear();

    std::optional<RepositorySnapshot> cachedSnapshot;
    bool editors = true;
    int failReadsOfNewRepositories = 0;  // the first reads of each repository made from now on fail
    std::vector<std::string> treeFiles{"README.md"};
    // Folders of the scanned tree (deferred) and what scanning one gives; a folder named in
    // failingFolders fails.
    std::vector<std::string> deferredFolders;
    std::set<std::string> failingFolders;
    bool failTreeScan = false;
    std::vector<std::pair<std::string, std::string>> perfEvents;  // name, detail
    std::function<void(bool)> watcherCallback;
    std::vector<std::string> notRepositoryReports;
    std::vector<std::vector<std::pair<std::string, std::string>>> prefetched;
    std::vector<AgentContext> handed;
    std::map<std::string, std::shared_ptr<FakeEditorWorkspace>> madeEditors;
    std::map<std::string, std::shared_ptr<ScriptedRepository>> repositories;  // by the path opened
    std::shared_ptr<ScriptedRepository> lastRepository;

    std::optional<RepositorySnapshot> loadCachedSnapshot(const std::string& path, const std::string& folder) override;
    void saveSnapshotCache(const RepositorySnapshot&, const std::string&) override { record("saveSnapshotCache"); }
    void reportNotRepository(TovakModel&, const std::string& path) override { notRepositoryReports.push_back(path); }
    std::unique_ptr<RepositoryWatcherHandle> watchRepository(const std::vector<std::string>& folders,
                                                             std::function<void(bool)> changed) override;
    std::shared_ptr<GitRepository> makeRepository(const std::string& path, const std::map<std::string, std::string>& env,
                                                  bool large) override;
    std::shared_ptr<EditorWorkspace> makeEditorWorkspace(const std::string& root, bool markdownReading) override;

    void publishReviewState(TovakModel&) override { record("publishReviewState"); }
    void checkReviewWatches(TovakModel&) override { record("checkReviewWatches"); }
    void refreshAgentEvents(TovakModel&) override { record("refreshAgentEvents"); }
    void suggestCommitMessage(TovakModel&) override { record("suggestCommitMessage"); }
    void suggestCommitSplit(TovakModel&) override { record("suggestCommitSplit"); }
    void refreshCommitCheck(TovakModel&) override { record("refreshCommitCheck"); }
    void checkBeforeCommit(TovakModel&, const RepositorySnapshot&) override { record("checkBeforeCommit"); }
    void runPostOpenWork(TovakModel&) override { record("runPostOpenWork"); }
    Deferred<Done> loadSelectedDiffs(TovakModel&, bool) override { return recordLoad("loadSelectedDiffs"); }
    Deferred<Done> loadAllChanges(TovakModel&) override { return recordLoad("loadAllChanges"); }
    Deferred<Done> loadHistory(TovakModel&, bool) override { return recordLoad("loadHistory"); }
    Deferred<Done> refreshReviewComments(TovakModel&) override { return recordLoad("refreshReviewComments"); }
    void prefetchReaderPages(const std::vector<std::pair<std::string, std::string>>& pages) override {
        record("prefetchReaderPages");
        prefetched.push_back(pages);
    }
    void handToAgent(TovakModel&, const std::vector<AgentContext>& contexts) override {
        record("handToAgent");
        handed.insert(handed.end(), contexts.begin(), contexts.end());
    }
    void askAI(TovakModel&, const AgentContext& context, const std::optional<std::string>&) override {
        record("askAI");
        handed.push_back(context);
    }
    void requestDiffReload(TovakModel&) override { record("requestDiffReload"); }
    void selectFiles(TovakModel&, const std::set<std::string>& paths, ChangeArea area) override {
        record("selectFiles:" + std::string(rawText(area)) + ":" + (paths.empty() ? "" : *paths.begin()));
    }
    void selectReviewFile(TovakModel&, const FileDiff& diff) override { record("selectReviewFile:" + diff.file().path); }
    // The project search: every request in order; the engine answers (none: an empty result).
    std::vector<ProjectSearchRequest> searchRequests;
    std::function<ProjectSearchResult(const ProjectSearchRequest&)> searchEngine;
    ProjectSearchResult searchProject(const ProjectSearchRequest& request, std::stop_token stop) override {
        {
            std::lock_guard lock(mutex_);
            searchRequests.push_back(request);
        }
        if (stop.stop_requested()) throw CancelledError();
        return searchEngine ? searchEngine(request) : ProjectSearchResult{};
    }
    std::set<std::string> openableComments;
    bool openReviewComment(TovakModel&, const std::string& id, bool recordingJump) override {
        record("openReviewComment:" + id + (recordingJump ? ":recording" : ""));
        return openableComments.count(id) > 0;
    }
    void refreshIdeaTasks(TovakModel&) override { record("refreshIdeaTasks"); }
    void completeTourStep(TovakModel&, const std::string& step) override { record("completeTourStep:" + step); }
    void beep() override { record("beep"); }
    // With `holdFrames`, what waits for the next frame waits until drawFrame().
    bool holdFrames = false;
    std::vector<std::function<void()>> waitingForFrame;
    void afterNextFrame(std::function<void()> body) override {
        if (!holdFrames) return body();
        waitingForFrame.push_back(std::move(body));
    }
    void drawFrame() {
        std::vector<std::function<void()>> now;
        now.swap(waitingForFrame);
        for (auto& body : now) body();
    }
    // The clipboard's texts, oldest first.
    std::vector<std::string> clipboard;
    void setClipboardText(const std::string& text) override {
        record("setClipboardText");
        clipboard.push_back(text);
    }
    // Pastes handed to the terminal: their texts, and the onSent of the newest (run it to play a
    // paste that went in; leave it to play the clipboard fallback).
    std::vector<std::string> pasted;
    std::function<void()> pendingPaste;
    void pasteWhenReady(TovakModel&, const TerminalSessionPointer&, const std::string& text, const std::string&,
                        std::function<void()> onSent) override {
        record("pasteWhenReady");
        pasted.push_back(text);
        pendingPaste = std::move(onSent);
    }
    std::optional<std::string> switchBlocker;
    std::optional<std::string> branchSwitchBlocker(TovakModel&) override { return switchBlocker; }
    void ensureProjectTerminals(TovakModel&) override { record("ensureProjectTerminals"); }
    // New terminal cards: plain sessions with a fresh id, kept in order of creation.
    std::vector<TerminalSessionPointer> madeTerminals;
    TerminalSessionPointer makeTerminalSession(TovakModel&, const std::string& root) override;
    int terminalTabUpdates = 0;  // counted apart from calls(): opening a project rebuilds them too
    void updateTerminalTabs(TovakModel&) override { ++terminalTabUpdates; }
    void applyThemePalette(const std::string& id) override { record("applyThemePalette:" + id); }
    std::set<std::string> lineCountingThemes;  // themes whose identifiers count lines
    bool themeCountsLines(const std::string& id) override { return lineCountingThemes.count(id) > 0; }
    void redrawAllWindows() override { record("redrawAllWindows"); }
    void updateBoard(TovakModel&, const std::string&, const RepositorySnapshot&, std::int64_t) override { record("updateBoard"); }
    ProjectTreeSnapshot scanProjectTree(const std::string&, const IgnoredPaths&, std::stop_token) override;
    ProjectTreeSnapshot scanTreeFolder(const std::string& root, const std::string& path) override;
    void perfEvent(const std::string& name, const std::string& detail) override;

    // The AI settings file: what loading gives, what was written, and a failing write.
    AISettings storedAISettings;
    std::vector<AISettings> writtenAISettings;
    std::optional<std::string> failAISettingsWrite;
    AISettings loadAISettings(const std::string&) override {
        record("loadAISettings");
        return storedAISettings;
    }
    void writeAISettings(const AISettings& settings, const std::string&) override {
        if (failAISettingsWrite) throw LocalizedError(*failAISettingsWrite);
        writtenAISettings.push_back(settings);
    }

    // Terminals, the AI assist and agents as the editor's hooks reach them.
    std::vector<std::optional<TextRange>> terminalRanges;
    std::vector<std::string> terminalTexts;
    std::vector<std::tuple<AIAssistState::Mode, std::string, std::string>> assists;
    bool whitespaceSelections = false;  // agentContext finds only white space
    void sendEditorSelectionToTerminal(TovakModel&, const std::optional<TextRange>& range) override {
        terminalRanges.push_back(range);
    }
    void sendTextToTerminal(TovakModel&, const std::string& text, std::function<void()> onSent) override {
        terminalTexts.push_back(text);
        if (onSent) onSent();
    }
    void startAssist(TovakModel&, AIAssistState::Mode mode, const std::string& text, const std::string& source) override {
        assists.emplace_back(mode, text, source);
    }
    std::optional<AgentContext> agentContext(TovakModel&, const std::string& path, const std::string& text,
                                             const TextRange& range) override {
        if (whitespaceSelections) return std::nullopt;
        return AgentContext{"ctx", path + "@" + std::to_string(range.location), text, std::nullopt};
    }
    std::string agentTitle(TovakModel&) override { return "Codex"; }

    // What the board was told of the agent sessions' attention, in order.
    std::vector<std::map<std::string, AgentAttention>> attentionReports;
    void setAgentAttentionReports(TovakModel&, const std::map<std::string, AgentAttention>& reports) override {
        attentionReports.push_back(reports);
    }

    // The measurement run of "--perf-run".
    bool perfRun = false;
    bool perfRunRequested() override { return perfRun; }
    void runPerformanceMeasurement(TovakModel&) override { record("runPerformanceMeasurement"); }

    void record(const std::string& name);

private:
    Deferred<Done> recordLoad(const std::string& name) {
        record(name);
        return Deferred<Done>::resolved({});
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace tovak::test
