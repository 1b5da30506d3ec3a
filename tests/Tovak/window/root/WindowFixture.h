/*
 * Stands in for the window's peers in tests: a control's request becomes a line of text in a list
 * instead of a dialog, a terminal or a Git action. Most overrides only append to that list; the
 * blockers answer with preset values, and two of them fall back to the real rule. The fixture ties
 * the peers to a model built by the harness. A test opens a repository, presets what it needs,
 * drives a control, settles, then searches the list.
 */
#pragma once
// What the main window's suites share: the window peers double that records what the controls
// called, and a model opened over a real temporary repository.
#include "tests/Tovak/support/ModelHarness.h"

#include "Tovak/window/WindowPeers.h"

#include <QCoreApplication>

#include <optional>
#include <string>
#include <vector>

namespace tovak::test {

class RecordingWindowPeers : public WindowPeers {
public:
    using WindowPeers::WindowPeers;
    // One line per request in order of arrival: the method's name, then its arguments after
    // spaces. Nothing here empties the list, so a test that expects a call not to happen must
    // allow for earlier ones.
    std::vector<std::string> calls;
    // Set, it replaces the base class's answer; unset, the real rule decides. It can therefore
    // force a refusal but cannot force permission. newBlocker works the same way.
    std::optional<std::string> switchBlocker;
    std::optional<std::string> newBlocker;
    // Has no fallback, unlike the two blockers above: unset means that splitting is allowed,
    // whatever the pane.
    std::optional<std::string> splitReason;
    int beeps = 0;
    std::vector<std::string> assists;  // mode:text:source

    void openDelivery() override { calls.push_back("openDelivery"); }
    void openPull() override { calls.push_back("openPull"); }
    void askCreateAndSwitch() override { calls.push_back("askCreateAndSwitch"); }
    void askRenameBranch(const std::string& n) override { calls.push_back("askRenameBranch " + n); }
    void askDeleteBranch(const std::string& n) override { calls.push_back("askDeleteBranch " + n); }
    void planMerge(const std::string& n) override { calls.push_back("planMerge " + n); }
    void merge(const GitRepository::MergePlan& p) override { calls.push_back("merge " + p.source); }
    void checkoutBranch(const std::string& n) override { calls.push_back("checkoutBranch " + n); }
    void checkoutRemoteBranch(const RemoteBranch& b) override { calls.push_back("checkoutRemoteBranch " + b.id()); }
    // Switching to main with stash set is recorded as "performBranchSwitch main stashing"; without
    // it the line ends after the branch name.
    void performBranchSwitch(const BranchSwitchPlan& p, bool stash) override {
        calls.push_back("performBranchSwitch " + p.target.name() + (stash ? " stashing" : ""));
    }
    std::optional<std::string> newBranchBlocker() const override {
        return newBlocker ? newBlocker : WindowPeers::newBranchBlocker();
    }
    std::optional<std::string> branchSwitchBlocker() const override {
        return switchBlocker ? switchBlocker : WindowPeers::branchSwitchBlocker();
    }
    void openFolderPanel() override { calls.push_back("openFolderPanel"); }
    void openFilePanel() override { calls.push_back("openFilePanel"); }
    void relocateMissingProject() override { calls.push_back("relocateMissingProject"); }
    void removeMissingProject() override { calls.push_back("removeMissingProject"); }
    void enableGitAndOpen() override { calls.push_back("enableGitAndOpen"); }
    void cancelProjectSearch() override { calls.push_back("cancelProjectSearch"); }
    void performTerminalJump() override { calls.push_back("performTerminalJump"); }
    void newTerminal() override { calls.push_back("newTerminal"); }
    void reopenTerminal() override { calls.push_back("reopenTerminal"); }
    void selectTerminal(const std::string& id) override { calls.push_back("selectTerminal " + id); }
    void closeTerminal(const std::string& id) override { calls.push_back("closeTerminal " + id); }
    // The brackets keep an empty name visible: renaming t1 to nothing gives "renameTerminal t1
    // []".
    void renameTerminal(const std::string& id, const std::string& name) override {
        calls.push_back("renameTerminal " + id + " [" + name + "]");
    }
    void openAgentTab() override { calls.push_back("openAgentTab"); }
    void splitTerminal(bool left, const std::optional<std::string>& tab) override {
        calls.push_back(std::string("splitTerminal ") + (left ? "left" : "right") + (tab ? " " + *tab : ""));
    }
    std::optional<std::string> splitBlocker(TovakPane) const override { return splitReason; }
    // Kept apart from calls, so called() does not find assists. Every mode other than plain is
    // written as "translate".
    void startAssist(AIAssistState::Mode mode, const std::string& text, const std::string& source) override {
        assists.push_back(std::string(mode == AIAssistState::Mode::plain ? "plain" : "translate") + ":" + text + ":" + source);
    }
    void beep() override { ++beeps; }
    void applySelectedFiles() override { calls.push_back("applySelectedFiles"); }
    void stageFile(const FileChange& f) override { calls.push_back("stageFile " + f.path); }
    void unstageFile(const FileChange& f) override { calls.push_back("unstageFile " + f.path); }
    // Records only the first path, so the list must hold at least one file.
    void discardFiles(const std::vector<FileChange>& f) override { calls.push_back("discardFiles " + f.front().path); }
    void editBeside(const FileDiff& d, const std::optional<std::string>& hunk, const std::set<std::int64_t>& selected) override {
        calls.push_back("editBeside " + d.file().path + (hunk ? " hunk " + *hunk + " lines " + std::to_string(selected.size()) : " first"));
    }
    void editFromDiffAt(const FileDiff& d, std::int64_t line, const std::optional<std::string>& hunk,
                        const std::string& expected) override {
        calls.push_back("editFromDiffAt " + d.file().path + " " + std::to_string(line) + (hunk ? " hunk" : " nohunk") + " [" +
                        expected + "]");
    }
    void sendReviewCommentsToTerminal() override { calls.push_back("sendReviewCommentsToTerminal"); }
    void addReviewCommentsToAgentDraft() override { calls.push_back("addReviewCommentsToAgentDraft"); }
    void copyReviewComments() override { calls.push_back("copyReviewComments"); }
    void openReviewComment(const std::string& id, bool reader) override {
        calls.push_back("openReviewComment " + id + (reader ? " reader" : ""));
    }
    void deleteReviewComment(const std::string& id) override { calls.push_back("deleteReviewComment " + id); }
    void clearOutdatedReviewComments() override { calls.push_back("clearOutdatedReviewComments"); }
    void clearReviewComments() override { calls.push_back("clearReviewComments"); }
    void addReaderComment(const ReaderCommentDraft& d, const std::string& body) override {
        calls.push_back("addReaderComment " + d.id + " [" + body + "]");
    }
    // Compares whole lines, so the arguments must be spelled out too: "planMerge" does not match
    // "planMerge dev".
    bool called(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
};

// A model over the harness and peers over the model; `open` opens a real repository to its end.
struct WindowFixture {
    // The declaration order matters: the harness makes the model and the peers hold on to it, so
    // they are built in this order and destroyed in reverse.
    ModelHarness harness;
    std::unique_ptr<TovakModel> model = harness.makeModel(false, false);
    RecordingWindowPeers peers{*model};

    void open(const std::string& path) {
        harness.open(*model, path);
        settle();
    }
    // Alternates the harness with Qt's event loop, since the work finished in one can queue more
    // in the other. The three rounds are a fixed bound, not a wait until idle.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            harness.settle();
            QCoreApplication::processEvents();
        }
    }
};

} // namespace tovak::test
