// The project's Markdown index: what a file's lines become, which files are read again, and the
// model's side of it (the debounced refresh over a real repository, the palette's heading and
// task items, the task counts and change marks and their caches), plus the palette commands
// that reach areas built above the palette through the shell's hooks.
#include "tests/Tovak/support/FakeEditorWorkspace.h"
#include "tests/Tovak/support/ModelHarness.h"

#include "Tovak/layout/MarkdownIndexScan.h"
#include "Tovak/layout/ModelPalette.h"
#include "Tovak/layout/PaletteCommands.h"
#include "Tovak/layout/PaletteItems.h"
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <set>

namespace tovak {
namespace {

using Kind = MarkdownIndex::Entry::Kind;
using Status = MarkdownIndex::TaskStatus;

std::vector<std::string> describe(const std::vector<MarkdownIndex::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        std::string line = std::to_string(e.line) + " ";
        if (e.kind == Kind::heading) {
            line += "H" + std::to_string(e.level);
        } else {
            // Indexed by the enum's numeric value, so the order must follow TaskStatus, and a new
            // status needs a name here.
            const char* status[] = {"open", "doing", "done", "cancelled"};
            // The "!" shows the done flag apart from the status, because a cancelled task carries
            // it as well.
            line += std::string("task ") + status[static_cast<int>(e.status)] + (e.done ? "!" : "");
            if (e.dates.due) line += " due=" + *e.dates.due;
            if (e.dates.scheduled) line += " scheduled=" + *e.dates.scheduled;
            if (e.dates.done) line += " doneOn=" + *e.dates.done;
        }
        out.push_back(line + " " + e.text);
    }
    return out;
}

TEST(MarkdownIndexScan, HeadingsAndTasksOutsideCode) {
    const std::string text =
        "# 计划 ##\r\n"                     // 0: closing run dropped, CR dropped
        "#no blank\n"                        // not a heading
        "    # indented code\n"              // four blanks: not a heading
        "###### six\n"                       // 3
        "####### seven\n"                    // too deep
        "- [ ] 写文档 📅 2026-01-05\n"      // 5
        "  * [x] 已完成 ✅ 2026-01-02\n"    // 6: nested, done
        "+ [/] 进行中 ⏳ 2026-02-01\n"      // 7
        "3. [-] 不做了\n"                    // 8: ordered, cancelled
        "- [ ]\n"                            // no text: nothing
        "- [?] odd box\n"                    // unknown box: nothing
        "-[ ] no blank\n"                    // nothing
        "```\n"                              // 12
        "# not a heading\n"
        "- [ ] not a task\n"
        "```\n"
        "## after code\n";                   // 16
    auto entries = parseMarkdownEntries("plan.md", text);
    EXPECT_EQ(describe(entries), (std::vector<std::string>{
                                     "0 H1 计划",
                                     "3 H6 six",
                                     "5 task open due=2026-01-05 写文档",
                                     "6 task done! doneOn=2026-01-02 已完成",
                                     "7 task doing scheduled=2026-02-01 进行中",
                                     "8 task cancelled! 不做了",
                                     "16 H2 after code",
                                 }));
    for (const auto& e : entries) EXPECT_EQ(e.path, "plan.md");
}

// Sets access and modification time to a whole second. Fixed times make "same" and "changed"
// certain, where two quick writes could get equal or different stamps by chance.
void setTime(const std::string& path, long seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(MarkdownIndexScan, ReadsOnlyChangedFilesAndStaysInsideTheRoot) {
    test::TempDir root;
    test::TempDir outside;
    createDirectories(root / "docs");
    test::writeFile(root / "a.md", "# A\n- [ ] one\n");
    test::writeFile(root / "docs/b.MARKDOWN", "## B\n");
    test::writeFile(root / "code.txt", "# not markdown\n");
    test::writeFile(outside / "secret.md", "# secret\n");
    // Two ways out through links: link.md is itself a link, while linked/secret.md is an ordinary
    // file below a linked folder. Checking only the last path component would miss the second.
    ASSERT_EQ(::symlink((outside / "secret.md").c_str(), (root / "link.md").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (root / "linked").c_str()), 0);
    setTime(root / "a.md", 1000);
    // Only the first two may be indexed. The rest are a wrong extension, a linked file, a climb
    // through "..", an absolute path, a missing file and a linked folder. The upper-case extension
    // of the second shows that case is ignored.
    const std::vector<std::string> paths = {"a.md", "docs/b.MARKDOWN", "code.txt", "link.md", "../" + lastPathComponent(outside.path()) + "/secret.md",
                                            "/etc/hostname.md", "gone.md", "linked/secret.md"};

    MarkdownIndex first = scanMarkdownIndex(nullptr, paths, root.path());
    std::set<std::string> files;
    for (const auto& [path, info] : first.files) files.insert(path);
    EXPECT_EQ(files, (std::set<std::string>{"a.md", "docs/b.MARKDOWN"}));
    EXPECT_EQ(describe(allMarkdownEntries(first)), (std::vector<std::string>{"0 H1 A", "1 task open one", "0 H2 B"}));
    EXPECT_NE(first.revision, 0);

    // Nothing changed: the same revision, from the previous index or from nothing.
    EXPECT_EQ(scanMarkdownIndex(&first, paths, root.path()).revision, first.revision);
    // Equal even without a previous index, so the revision follows from what was scanned and is
    // not a running number.
    EXPECT_EQ(scanMarkdownIndex(nullptr, paths, root.path()).revision, first.revision);

    // Same size and time: the previous entries are kept without reading the file.
    test::writeFile(root / "a.md", "# Z\n- [ ] two\n");
    // Both versions are 14 bytes long and the time is put back to 1000, so size and time cannot
    // reveal the new text.
    setTime(root / "a.md", 1000);
    MarkdownIndex reused = scanMarkdownIndex(&first, paths, root.path());
    EXPECT_EQ(reused.files.at("a.md").entries, first.files.at("a.md").entries);
    EXPECT_EQ(reused.revision, first.revision);

    // Another time: read again, and a new revision.
    setTime(root / "a.md", 2000);
    // Compared with first again, which recorded time 1000; the file now says 2000 and is read.
    MarkdownIndex changed = scanMarkdownIndex(&first, paths, root.path());
    EXPECT_EQ(describe(changed.files.at("a.md").entries), (std::vector<std::string>{"0 H1 Z", "1 task open two"}));
    EXPECT_NE(changed.revision, first.revision);
}

// The shell's hooks, recorded.
struct Hooked {
    std::vector<std::string> calls;
    // Read when the hook is called, so a test can set it after the hooks are installed. Empty
    // means that nothing stands in the way.
    std::optional<std::string> blocker;
    // The functions capture this, so the Hooked has to stay alive for as long as the palette may
    // call them.
    ModelPalette::AreaHooks hooks() {
        ModelPalette::AreaHooks h;
        h.undoOrRedo = [this](bool undo) { calls.push_back(undo ? "undo" : "redo"); };
        h.newTerminalTab = [this] { calls.push_back("newTerminalTab"); };
        h.stageAll = [this] { calls.push_back("stageAll"); };
        h.unstageAll = [this] { calls.push_back("unstageAll"); };
        h.undoLatestAgentTurn = [this] { calls.push_back("undoLatestAgentTurn"); };
        h.newBranchBlocker = [this] { return blocker; };
        return h;
    }
};

// Builds the command list anew on each call, so enabled reflects the model at that moment. False
// means either disabled or unknown id; true means that run was called, not that it had an effect.
bool runCommand(ModelPalette& palette, const std::string& id) {
    for (const PaletteCommand& command : paletteCommands(palette)) {
        if (command.id != id) continue;
        if (!command.enabled) return false;
        command.run();
        return true;
    }
    return false;
}

class ModelMarkdown : public ::testing::Test {
protected:
    // Everything is committed before the repository is opened, so each test starts from a snapshot
    // without changes.
    void SetUp() override {
        repo.write("notes.md", "# 笔记\n- [ ] 甲\n- [x] 乙\n- [ ] 丙 📅 2026-03-01\n");
        repo.write("readme.md", "# 说明\n## 安装\n");
        repo.write("gone.txt", "x\n");
        repo.write("edited.txt", "x\n");
        repo.commitAll();
        model = harness.makeModel(false, false);
        harness.open(*model, repo.path());
        ASSERT_TRUE(model->project.snapshot->has_value());
    }
    // Opening refills the item cache from the current model; the flag is cleared so that the next
    // call opens again.
    std::set<std::string> itemIds() {
        ModelPalette::of(*model).openCommandPalette();
        model->settings.showPalette = false;
        std::set<std::string> out;
        for (const PaletteItem& item : ModelPalette::of(*model).itemsCache()) out.insert(item.id());
        return out;
    }

    // Members are destroyed in reverse order, so the model goes before the repository and the
    // harness it was made from.
    test::ModelHarness harness;
    test::TestRepo repo;
    std::unique_ptr<TovakModel> model;
};

TEST_F(ModelMarkdown, RefreshDebouncesInstallsOnceAndFeedsThePaletteAndTheCounts) {
    ModelPalette& palette = ModelPalette::of(*model);
    test::PropertySpy spy(*model);
    model->settings.browserPaths = TextList{"notes.md"};
    palette.refreshMarkdownIndex();
    harness.advance(std::chrono::milliseconds(100));
    model->settings.browserPaths = TextList{"notes.md", "readme.md", "gone.txt"};
    palette.refreshMarkdownIndex();  // 0.1 s later: one build, for this list
    // The second request came at 100 ms and restarts the wait of 400 ms, so the build is due at
    // 500. This stops at 499, and the next millisecond triggers it.
    harness.advance(std::chrono::milliseconds(399));
    EXPECT_FALSE(model->settings.markdownIndex->has_value());
    harness.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(model->settings.markdownIndex->has_value());
    // Two requests but one notification: the first never produced an index of its own.
    EXPECT_EQ(spy.count(PropertyId::markdownIndex), 1u);
    // The index is stored with its root, which tells which repository it describes.
    EXPECT_EQ(model->settings.markdownIndexRoot, model->project.repositoryURL.get());
    // Two of the three paths: gone.txt exists but is not Markdown.
    EXPECT_EQ(model->settings.markdownIndex.get()->files.size(), 2u);

    // Headings and open tasks become items; the done task does not.
    auto ids = itemIds();
    EXPECT_TRUE(ids.count("line:readme.md:1"));
    EXPECT_TRUE(ids.count("line:notes.md:1"));
    EXPECT_TRUE(ids.count("line:notes.md:3"));
    EXPECT_FALSE(ids.count("line:notes.md:2"));
    // Picking a heading opens its file with the caret on its line (the index counts from 0).
    auto editor = std::make_shared<test::FakeEditorWorkspace>(repo.path());
    // Must be in place before the pick, since the heading is opened through this workspace.
    model->settings.editorWorkspace = editor;
    for (const PaletteItem& item : palette.itemsCache())
        if (item.id() == "line:readme.md:1") performPaletteItem(palette, item);
    EXPECT_EQ(editor->opened, std::vector<std::string>{"readme.md"});
    ASSERT_EQ(editor->openedAt.size(), 1u);
    EXPECT_EQ(editor->openedAt[0].line, 2);
    EXPECT_EQ(editor->openedAt[0].column, std::nullopt);
    EXPECT_EQ(model->changes.content.get(), TovakContent::editor);
    // Files with tasks only, counted once per index.
    EXPECT_EQ(palette.openTaskCounts(), (std::map<std::string, TaskCount>{{"notes.md", {1, 3}}}));
    EXPECT_TRUE(model->settings.taskCountsCache.has_value());

    // Nothing changed: no notification, the counts stay cached.
    spy.clear();
    palette.refreshMarkdownIndex();
    harness.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(spy.count(PropertyId::markdownIndex), 0u);
    EXPECT_TRUE(model->settings.taskCountsCache.has_value());

    // A changed file: a new index, and the counts are taken again.
    repo.write("notes.md", "# 笔记\n- [x] 甲\n- [x] 乙\n");
    // A fixed time that differs from the stamp of the first write, so the scan reads the file
    // again.
    setTime(repo / "notes.md", 5000);
    palette.refreshMarkdownIndex();
    harness.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(spy.count(PropertyId::markdownIndex), 1u);
    // Installing the new index has cleared the cache; it is filled again only when the counts are
    // next asked for, now two done of two.
    EXPECT_FALSE(model->settings.taskCountsCache.has_value());
    EXPECT_EQ(palette.openTaskCounts(), (std::map<std::string, TaskCount>{{"notes.md", {2, 2}}}));
    EXPECT_FALSE(itemIds().count("line:notes.md:1"));
}

TEST_F(ModelMarkdown, ARefreshForARepositoryNoLongerOpenIsDropped) {
    ModelPalette& palette = ModelPalette::of(*model);
    model->settings.browserPaths = TextList{"notes.md"};
    palette.refreshMarkdownIndex();
    // Changed while the refresh is still waiting, so the build belongs to a repository that is no
    // longer open when its time comes.
    model->project.repositoryURL = std::string("/elsewhere");
    harness.advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(model->settings.markdownIndex->has_value());
    // Without a repository nothing is scheduled at all.
    model->project.repositoryURL = std::nullopt;
    palette.refreshMarkdownIndex();
    // The earlier timer has already fired, so zero shows that this last request added none.
    EXPECT_EQ(harness.clock.pendingCount(), 0u);
}

TEST_F(ModelMarkdown, ChangeMarksFollowTheSnapshot) {
    ModelPalette& palette = ModelPalette::of(*model);
    EXPECT_TRUE(palette.currentChangeIndicators().codes.empty());
    repo.write("new.txt", "n\n");
    repo.git({"add", "new.txt"});
    repo.write("untracked.txt", "u\n");
    repo.write("edited.txt", "y\n");
    // Removed from the index here and from the disk on the next line. With the first step alone
    // the file would remain and be reported as untracked too.
    repo.git({"rm", "-q", "--cached", "gone.txt"});
    repo.run("rm gone.txt");
    model->reloadStatus();
    harness.settle();
    // A staged new file and an untracked one get the same mark, A. The unstaged edit gives M.
    EXPECT_EQ(palette.currentChangeIndicators().codes,
              (std::map<std::string, std::string>{
                  {"new.txt", "A"}, {"untracked.txt", "A"}, {"edited.txt", "M"}, {"gone.txt", "D"}}));
    // A new snapshot clears the cached marks.
    repo.git({"add", "edited.txt"});
    repo.run("rm untracked.txt");
    model->reloadStatus();
    harness.settle();
    // Staging edited.txt keeps it in the set, while the deleted untracked file drops out. A stale
    // cache would still list four paths.
    EXPECT_EQ(palette.currentChangeIndicators().paths, (std::set<std::string>{"new.txt", "edited.txt", "gone.txt"}));
    // Without a snapshot there are none.
    model->project.snapshot = std::nullopt;
    EXPECT_TRUE(palette.currentChangeIndicators().paths.empty());
}

TEST_F(ModelMarkdown, CommandsOfOtherAreasReachTheShellsHooks) {
    ModelPalette& palette = ModelPalette::of(*model);
    // Unjoined, the commands do nothing and nothing breaks.
    EXPECT_TRUE(runCommand(palette, "newTerminal"));

    Hooked hooked;
    palette.setAreaHooks(hooked.hooks());
    // Gives stage-all something to work on while leaving the index as it was, which is why
    // unstage-all stays disabled.
    repo.write("edited.txt", "y\n");
    model->reloadStatus();
    harness.settle();
    EXPECT_TRUE(runCommand(palette, "newTerminal"));
    EXPECT_TRUE(runCommand(palette, "stage-all"));
    EXPECT_FALSE(runCommand(palette, "unstage-all"));  // nothing staged
    model->review.undoLabel = std::string("暂存 edited.txt");
    EXPECT_TRUE(runCommand(palette, "undo"));
    // The call made before the hooks were set left no trace, so newTerminalTab appears once.
    EXPECT_EQ(hooked.calls, (std::vector<std::string>{"newTerminalTab", "stageAll", "undo"}));

    // The branch prompt, unless the git flows name a blocker.
    EXPECT_TRUE(runCommand(palette, "branch-create-switch"));
    EXPECT_EQ(model->flows.refPrompt.get(), RefPrompt::createAndSwitch());
    // Cleared so that the prompt just opened does not affect the next attempt; only the blocker
    // makes the command unavailable.
    model->flows.refPrompt = std::nullopt;
    hooked.blocker = "正在合并";
    EXPECT_FALSE(runCommand(palette, "branch-create-switch"));
}

TEST_F(ModelMarkdown, TheAICommandsOpenTheAssistOnWhatIsShown) {
    ModelPalette& palette = ModelPalette::of(*model);
    using Mode = AIAssistState::Mode;
    // No diff: the quick check is refused with the alert sound; asking opens an empty question.
    palette.quickCheckCurrentDiff();
    EXPECT_EQ(harness.peers.count("beep"), 1u);
    EXPECT_TRUE(runCommand(palette, "ask"));
    ASSERT_EQ(harness.peers.assists.size(), 1u);
    EXPECT_EQ(harness.peers.assists.back(), std::make_tuple(Mode::ask, std::string(), std::string()));

    repo.write("edited.txt", "y\n");
    model->reloadStatus();
    harness.settle();
    const FileChange file = model->project.snapshot.get()->files.front();
    // 18 bytes of patch plus 40000 of filler make 40018, longer than both limits checked below.
    const std::string patch = "@@ -1 +1 @@\n-x\n+y\n" + std::string(40000, 'z');
    model->changes.fileDiff = FileDiff(file, ChangeArea::working, patch, {}, "f", true, std::nullopt);
    EXPECT_TRUE(runCommand(palette, "quickCheck"));
    // The quick check cuts the patch at 30000 bytes and puts the file line in front, outside that
    // limit. Asking sends the bare patch cut at 40000, so its last 18 bytes are dropped.
    EXPECT_EQ(harness.peers.assists.back(),
              std::make_tuple(Mode::explain, "文件：edited.txt\n" + patch.substr(0, 30000), std::string("edited.txt 的改动")));
    EXPECT_TRUE(runCommand(palette, "ask"));
    EXPECT_EQ(harness.peers.assists.back(), std::make_tuple(Mode::ask, patch.substr(0, 40000), std::string("edited.txt")));
}

} // namespace
} // namespace tovak
