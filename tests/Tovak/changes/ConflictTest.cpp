// A real merge conflict settled block by block through the resolver's operations: each choice
// is one undo entry that comes back and goes again, a stale page is refused, and marking the
// file resolved stages it without an undo entry.
#include "Tovak/diff/ConflictPage.h"
#include "tests/Tovak/changes/RepoFixture.h"

namespace tovak::test {
namespace {

// The file with lines B, E and H as given, far enough apart that git keeps three blocks.
std::string threeLines(const std::string& b, const std::string& e, const std::string& h) {
    return "a\n" + b + "\nc1\nc2\nc3\nc4\nd\n" + e + "\nf1\nf2\nf3\nf4\ng\n" + h + "\ni\n";
}

struct ConflictFixture : ChangesFixture {
    ConflictFixture() {
        repo.write("c.txt", threeLines("B1", "E1", "H1"));
        repo.commitAll("base");
        git({"checkout", "--quiet", "-b", "other"});
        repo.write("c.txt", threeLines("B3", "E3", "H3"));
        repo.commitAll("theirs");
        git({"checkout", "--quiet", "main"});
        repo.write("c.txt", threeLines("B2", "E2", "H2"));
        repo.commitAll("ours");
        repo.run("git merge other >/dev/null 2>&1 || true");
        reload();
    }
    ConflictFile page() { return *model->project.repository->conflictFile("c.txt"); }
};

TEST(Conflicts, EachBlockResolvedUndoneAndRedoneThenMarked) {
    ConflictFixture f;
    ASSERT_TRUE(f.file("c.txt") && f.file("c.txt")->isConflict());
    EXPECT_EQ(ConflictSideNames::forOperation(f.snap().operation), (ConflictSideNames{"当前分支", "合进来的"}));
    ConflictFile file = f.page();
    ASSERT_EQ(file.blocks().size(), 3u);
    EXPECT_EQ(conflictpage::blockLines(file), (std::vector<std::int64_t>{2, 12, 22}));
    EXPECT_EQ(conflictpage::caption(file), "3 处冲突：每处选一边，或两边都要");

    struct Choice {
        std::int64_t block;
        ConflictFile::Choice choice;
        std::string message;
        std::string contains;
    };
    // Block indices shift as blocks go: the first remaining block is always index 0.
    const Choice choices[] = {
        {0, ConflictFile::Choice::ours, "c.txt 还剩 2 处冲突。", "a\nB2\nc1\n"},
        {0, ConflictFile::Choice::theirs, "c.txt 还剩 1 处冲突。", "d\nE3\nf1\n"},
        {0, ConflictFile::Choice::oursThenTheirs, "c.txt 的冲突都处理了，看一眼再点「标记为已解决」。", "g\nH2\nH3\ni\n"},
    };
    std::vector<std::string> texts{f.repo.read("c.txt")};
    for (const auto& c : choices) {
        f.ops.resolveConflict("c.txt", c.block, c.choice, f.page());
        f.settle();
        EXPECT_EQ(f.errorMessage(), "");
        EXPECT_EQ(f.model->project.activity->front().details, c.message);
        EXPECT_EQ(f.undoTitle(), "处理冲突 c.txt");
        EXPECT_NE(f.repo.read("c.txt").find(c.contains), std::string::npos) << f.repo.read("c.txt");
        texts.push_back(f.repo.read("c.txt"));
    }
    EXPECT_EQ(conflictpage::caption(f.page()), "冲突都处理了");
    for (size_t i = std::size(choices); i-- > 0;) {
        f.undo();
        EXPECT_EQ(f.repo.read("c.txt"), texts[i]) << "undo " << i;
    }
    for (size_t i = 0; i < std::size(choices); ++i) {
        f.redo();
        EXPECT_EQ(f.repo.read("c.txt"), texts[i + 1]) << "redo " << i;
    }
    const size_t entries = f.undoStack().size();
    f.ops.markConflictResolved("c.txt");
    f.settle();
    EXPECT_EQ(f.errorMessage(), "");
    EXPECT_EQ(f.status("c.txt"), "M.");
    EXPECT_EQ(f.undoStack().size(), entries) << "marking resolved records no undo entry";
    EXPECT_EQ(f.model->project.activity->front().details, "c.txt 已暂存，git 认为它的冲突解决了。");
}

TEST(Conflicts, HandEditStalePageAndEarlyMark) {
    ConflictFixture f;
    const ConflictFile onScreen = f.page();
    // Marking resolved with blocks left is refused and pushes nothing.
    f.ops.markConflictResolved("c.txt");
    f.settle();
    EXPECT_NE(f.errorMessage().find(" 里还有 3 处冲突没处理。"), std::string::npos) << f.errorMessage();
    EXPECT_EQ(f.model->project.activity->front().title, "标记已解决 c.txt失败");
    // A hand edit in the editor settles the first block; the page still shows the old file.
    std::string text = f.repo.read("c.txt");
    const ConflictBlock first = onScreen.blocks().front();
    text.replace(text.find(first.raw), first.raw.size(), "B-hand\n");
    f.repo.write("c.txt", text);
    f.model->project.errorMessage = std::nullopt;
    f.ops.resolveConflict("c.txt", 1, ConflictFile::Choice::ours, onScreen);
    f.settle();
    EXPECT_EQ(f.errorMessage(), "仓库或文件已变化，请刷新后重试。");
    EXPECT_EQ(f.repo.read("c.txt"), text);
    EXPECT_EQ(f.undoTitle(), "");
    // Re-read, the page resolves all the rest at once with one side.
    f.ops.resolveConflict("c.txt", std::nullopt, ConflictFile::Choice::theirs, f.page());
    f.settle();
    EXPECT_EQ(f.repo.read("c.txt"), threeLines("B-hand", "E3", "H3"));
}

TEST(Conflicts, BlockLinesWithCRLFAndWithoutFinalNewline) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::int64_t> lines;
    };
    const Case cases[] = {
        {"first line", "<<<<<<< ours\nx\n=======\ny\n>>>>>>> theirs\nz\n", {1}},
        {"crlf", "a\r\nb\r\n<<<<<<< ours\r\nx\r\n=======\r\ny\r\n>>>>>>> theirs\r\nm\r\n<<<<<<< ours\r\nx\r\n=======\r\ny\r\n>>>>>>> theirs\r\n", {3, 9}},
        {"no final newline", "a\n<<<<<<< ours\nx\n=======\ny\n>>>>>>> theirs", {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConflictFile file(c.text);
        EXPECT_EQ(conflictpage::blockLines(file), c.lines);
    }
    // Through the repository: the CRLF file keeps its line ends.
    ChangesFixture f;
    f.repo.write("w.txt", "a\r\n<<<<<<< ours\r\nx\r\n=======\r\ny\r\n>>>>>>> theirs\r\nz\r\n");
    f.repo.write("n.txt", "a\n<<<<<<< ours\nx\n=======\ny\n>>>>>>> theirs");
    f.reload();
    f.ops.resolveConflict("w.txt", 0, ConflictFile::Choice::theirsThenOurs, *f.model->project.repository->conflictFile("w.txt"));
    f.settle();
    EXPECT_EQ(f.repo.read("w.txt"), "a\r\ny\r\nx\r\nz\r\n");
    f.ops.resolveConflict("n.txt", 0, ConflictFile::Choice::ours, *f.model->project.repository->conflictFile("n.txt"));
    f.settle();
    // The side's lines end before the marker line, so the last line gains its break.
    EXPECT_EQ(f.repo.read("n.txt"), "a\nx\n");
}

TEST(Conflicts, SideTextsAndAncestorTexts) {
    ConflictFile file("<<<<<<< HEAD\nsame\nred apple\n||||||| base\n=======\nsame\ngreen apple\n\tonly theirs\n>>>>>>> other\n");
    ASSERT_EQ(file.blocks().size(), 1u);
    const ConflictBlock block = file.blocks().front();
    const auto ours = conflictpage::sideLines(block, true);
    const auto theirs = conflictpage::sideLines(block, false);
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_FALSE(ours[0].changed);
    EXPECT_TRUE(ours[1].changed);
    EXPECT_EQ(ours[1].partner, "green apple");
    ASSERT_EQ(theirs.size(), 3u);
    EXPECT_EQ(theirs[2].text, "    only theirs");
    EXPECT_TRUE(theirs[2].changed);
    EXPECT_EQ(theirs[2].partner, "");
    EXPECT_EQ(conflictpage::blockHeader(block, 4), "第 1 处 · 第 4 行");
    EXPECT_EQ(conflictpage::ancestorText(block.base), "（这一处为空）");
    EXPECT_EQ(conflictpage::ancestorText(std::nullopt), "共同祖先中没有可显示的文本。");
    EXPECT_EQ(ConflictSideNames::forOperation(RepositoryOperation::rebase).ours, "上游已有的");
}

} // namespace
} // namespace tovak::test
