// The editor's hooks into the model over a real repository, and the reader's Markdown prefetch.
#include "tests/Tovak/support/ModelHarness.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tovak {
namespace {

using test::ModelHarness;
using test::TestRepo;

// Opens a real repository with one commit. Opening makes the model create its editor through the
// peers, which keep it in madeEditors by root; tests that go through the hooks take it from there.
class EditorHooks : public ::testing::Test {
protected:
    void SetUp() override {
        repo.write("a.txt", "one\ntwo\n");
        repo.commitAll("first");
        model = h.makeModel();
        h.open(*model, repo.path());
    }
    // Brings the model up to date with files and commits a test made directly in the repository.
    // The settle matters: without it the tasks of the reload may still be waiting.
    void reload() {
        model->reloadStatus();
        h.settle();
    }
    ModelHarness h;
    TestRepo repo;
    std::unique_ptr<TovakModel> model;
};

TEST_F(EditorHooks, SelectionsAreTitledAndLinkedByTheirLines) {
    using Action = TovakModel::SelectionAction;
    // A selection of nothing but white space is dropped before it reaches the peers.
    model->handleReaderSelection(Action::handToAgent, std::nullopt, "docs/a.md", " \n\t ", 3, 3);
    EXPECT_TRUE(h.peers.handed.empty());
    model->handleReaderSelection(Action::handToAgent, std::nullopt, "docs/a.md", "  text\n", 12, 12);
    model->handleReaderSelection(Action::ask, std::string("为什么？"), "docs/a.md", std::string(40010, 'x'), 12, 20);
    ASSERT_EQ(h.peers.handed.size(), 2u);
    EXPECT_EQ(h.peers.handed[0].title, "docs/a.md:12");
    EXPECT_EQ(h.peers.handed[0].text, "text");
    ASSERT_TRUE(h.peers.handed[0].link.has_value());
    EXPECT_EQ(h.peers.handed[0].link->substr(h.peers.handed[0].link->size() - 4), "#L12");
    EXPECT_EQ(h.peers.handed[1].title, "docs/a.md:12-20");
    EXPECT_EQ(h.peers.handed[1].text.size(), 40000u);
    EXPECT_EQ(h.peers.count("askAI"), 1u);
}

TEST_F(EditorHooks, StagingEditedTextWritesTheIndexOnly) {
    std::optional<GitRepository::IndexFile> base;
    // The index is read in the background, so base is filled in during settle, not when this call
    // returns.
    model->loadIndexBase("a.txt").then([&](const auto& o) { base = o.get(); });
    h.settle();
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(base->data, "one\ntwo\n");

    // A call made while busy is discarded, not queued: after busy is cleared and the tasks have
    // settled, the index still holds the old text.
    model->project.busy = true;
    model->stageEditorChange(*base, "one\nTWO\n");  // busy: nothing
    model->project.busy = false;
    h.settle();
    EXPECT_EQ(repo.git({"show", ":a.txt"}), "one\ntwo\n");

    // The new text goes to the index alone, so "TWO" is staged while the file on disk keeps "two".
    // The step is also entered in the activity and offered for undo.
    model->stageEditorChange(*base, "one\nTWO\n");
    h.settle();
    EXPECT_EQ(repo.git({"show", ":a.txt"}), "one\nTWO\n");
    EXPECT_EQ(repo.read("a.txt"), "one\ntwo\n");
    EXPECT_EQ(model->project.activity->front().title, "暂存编辑器中的改动段");
    EXPECT_EQ(model->project.activity->front().details, "a.txt");
    EXPECT_EQ(model->review.undoLabel.get(), "暂存编辑器中的改动段");
    EXPECT_FALSE(model->project.busy.get());

    // Starts with a value, so that finding it empty proves the callback ran and answered that the
    // path is not in the index.
    std::optional<GitRepository::IndexFile> none = GitRepository::IndexFile{};
    model->loadIndexBase("untracked.txt").then([&](const auto& o) { none = o.get(); });
    h.settle();
    EXPECT_FALSE(none.has_value());
}

TEST_F(EditorHooks, TheEditorReachesTheModelThroughItsHooks) {
    auto editor = h.peers.madeEditors.begin()->second;
    editor->commentSelection("docs/a.md", 3, 4, "引用");
    ASSERT_TRUE(model->settings.readerCommentDraft->has_value());
    EXPECT_EQ(model->settings.readerCommentDraft.get()->quote, "引用");
    editor->readerSelectionAI(true, std::nullopt, "docs/a.md", 2, 2, "x");
    EXPECT_EQ(h.peers.count("handToAgent"), 1u);

    std::optional<GitRepository::IndexFile> base;
    editor->loadIndexBase("a.txt", [&](std::optional<GitRepository::IndexFile> b) { base = std::move(b); });
    h.settle();
    ASSERT_TRUE(base.has_value());
    repo.write("a.txt", "changed underneath\n");
    repo.git({"add", "a.txt"});  // the index moved on since the editor read it
    // The base still describes "one\ntwo\n", which the index no longer holds. Staging is refused,
    // the newer index content survives, and the failure goes to the activity.
    editor->stageIndexText(*base, "one\nTWO\n");
    h.settle();
    EXPECT_EQ(repo.git({"show", ":a.txt"}), "changed underneath\n");
    EXPECT_EQ(model->project.activity->front().title, "暂存编辑器中的改动段失败");

    model->project.repository.reset();  // another repository: the bound hooks do nothing
    bool replied = false;
    // Without a repository the hook answers at once with no value, so no settle is needed; replied
    // would stay false if a value came back.
    editor->loadIndexBase("a.txt", [&](std::optional<GitRepository::IndexFile> b) { replied = !b; });
    EXPECT_TRUE(replied);
}

TEST_F(EditorHooks, BlameCacheHoldsAtMost24Paths) {
    for (int i = 0; i < 25; ++i) repo.write("f" + std::to_string(i) + ".txt", "x\n");
    repo.commitAll("many");
    // Lets the model see the commit that holds the 25 files before their blame is asked for.
    reload();
    for (int i = 0; i < 24; ++i) model->loadBlameSource("f" + std::to_string(i) + ".txt");
    h.settle();
    EXPECT_EQ(model->settings.blameCache.size(), 24u);
    const size_t reads = h.runner.backgroundRun();
    model->loadBlameSource("f3.txt");  // cached for this head: no read
    EXPECT_EQ(h.runner.pendingBackground(), 0u);
    // The 25th path does not push out a single entry: the full cache is emptied first, so only
    // f24.txt is left and the size goes from 24 to 1.
    model->loadBlameSource("f24.txt");
    h.settle();
    EXPECT_EQ(h.runner.backgroundRun(), reads + 1);
    EXPECT_EQ(model->settings.blameCache.size(), 1u);
    TovakModel::BlameSource source;
    model->loadBlameSource("nowhere.txt").then([&](const auto& o) { source = o.get(); });
    h.settle();
    // A path missing from the head commit is an ordinary result with its own kind, not a failure.
    EXPECT_EQ(source.kind, TovakModel::BlameSource::Kind::notInHead);
}

TEST_F(EditorHooks, ChangedMarkdownIsPrefetchedAfterAPause) {
    // Numbering from 10 keeps the name order equal to the number order; doc10 would otherwise sort
    // before doc2.
    for (int i = 0; i < 12; ++i) repo.write("doc" + std::to_string(10 + i) + ".md", "# " + std::to_string(i) + "\n");
    repo.write("big.md", std::string(600 * 1024, 'x'));
    reload();
    h.peers.prefetched.clear();
    model->prefetchChangedMarkdown();
    h.clock.advance(100ms);
    model->prefetchChangedMarkdown();  // a second installation cancels the first pass
    // The pause is 300 ms. The first pass would have been due 200 ms into this step, so the empty
    // list shows it was cancelled; the second is due 1 ms after the step ends.
    h.advance(299ms);
    EXPECT_TRUE(h.peers.prefetched.empty());
    h.advance(1ms);
    ASSERT_EQ(h.peers.prefetched.size(), 1u);
    // big.md sorts first and is skipped for its size; the next seven of the eight are read.
    const auto& pages = h.peers.prefetched[0];
    EXPECT_EQ(pages.size(), 7u);
    EXPECT_EQ(pages.front().first, "doc10.md");
}

TEST_F(EditorHooks, SelectionsReachTheTerminalTheAssistAndTheAgents) {
    auto editor = h.peers.madeEditors.begin()->second;
    editor->sendSelectionToTerminal(TextRange{4, 3});
    editor->sendSelectionToTerminal(std::nullopt);
    EXPECT_EQ(h.peers.terminalRanges, (std::vector<std::optional<TextRange>>{TextRange{4, 3}, std::nullopt}));
    bool sent = false;
    editor->sendTextToTerminal("make test", [&] { sent = true; });
    EXPECT_EQ(h.peers.terminalTexts, std::vector<std::string>{"make test"});
    // Set without any settle: the callback runs within the call.
    EXPECT_TRUE(sent);

    editor->assistSelection(AIAssistState::Mode::translate, "text", "a.txt");
    ASSERT_EQ(h.peers.assists.size(), 1u);
    EXPECT_EQ(std::get<0>(h.peers.assists[0]), AIAssistState::Mode::translate);
    EXPECT_EQ(std::get<2>(h.peers.assists[0]), "a.txt");

    EXPECT_EQ(editor->agentTitle(), "Codex");
    // The first argument chooses the route: true hands the text to the agent, false asks the AI
    // with the given question. The peers record both in handed, and the title carries the start of
    // the range, here "@4".
    editor->selectionAI(true, std::nullopt, "a.txt", "two", TextRange{4, 3});
    editor->selectionAI(false, std::string("为什么？"), "a.txt", "two", TextRange{4, 3});
    EXPECT_EQ(h.peers.count("handToAgent"), 1u);
    EXPECT_EQ(h.peers.count("askAI"), 1u);
    ASSERT_EQ(h.peers.handed.size(), 2u);
    EXPECT_EQ(h.peers.handed[0].title, "a.txt@4");
    EXPECT_TRUE(editor->notices.empty());

    h.peers.whitespaceSelections = true;  // nothing but white space: a notice, no hand-off
    editor->selectionAI(true, std::nullopt, "a.txt", "  \n", TextRange{0, 3});
    EXPECT_EQ(editor->notices, std::vector<std::string>{"选中的是空白"});
    EXPECT_EQ(h.peers.count("handToAgent"), 1u);

    model.reset();  // the hooks hold the model weakly
    // The editor outlives the model here. Its hooks then do nothing, so the terminal list stays at
    // 2, and the agent title falls back from "Codex" to a plain "agent".
    editor->sendSelectionToTerminal(std::nullopt);
    EXPECT_EQ(h.peers.terminalRanges.size(), 2u);
    EXPECT_EQ(editor->agentTitle(), "agent");
}

// The measurement run starts once per process, from the first installation after it was asked
// for, however many projects and windows open after that.
TEST(PerformanceRun, StartsOnceAfterTheFirstInstallation) {
    ModelHarness h;
    TestRepo first, second;
    auto model = h.makeModel();
    h.open(*model, first.path());
    EXPECT_EQ(h.peers.count("runPerformanceMeasurement"), 0u);  // not asked for

    // Set after the first project is open, so the next installation is the first to see the
    // request.
    h.peers.perfRun = true;
    h.open(*model, second.path());
    EXPECT_EQ(h.peers.count("runPerformanceMeasurement"), 1u);
    h.open(*model, first.path());
    // A second model on the same peers must not start another run: the limit holds across models,
    // not just within one.
    auto other = h.makeModel();
    h.open(*other, second.path());
    EXPECT_EQ(h.peers.count("runPerformanceMeasurement"), 1u);
}

} // namespace
} // namespace tovak
