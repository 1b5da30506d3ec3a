/*
 * Checks the hidden context between hunks, the section that shows one file's diff, and the list
 * layout that stacks such sections, mostly on diffs parsed from patch strings. A gap is made from
 * the unchanged rows that bound it and is then asked for its content with the full text of both
 * sides. A section is built from a shared display plan plus settings, and the layout turns several
 * plans with their settings into block offsets. The last test runs a gap over a real repository,
 * where the text comes through git and a work-tree file changed since the diff must be refused.
 */
#include "Tovak/diff/DiffContextGap.h"
#include "Tovak/diff/FileSection.h"

#include "DiffFixtures.h"
#include "TovakCore/git/TovakError.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using namespace testing_diff;
using Budget = SideBySideDisplayBudget;

// Both ends are included, so numbered(1, 3) is "l1\nl2\nl3\n". Each line names its own number,
// which lets a test read a position off the text; from > to gives an empty string.
std::string numbered(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += "l" + std::to_string(i) + "\n";
    return out;
}

// The two sides share the text and differ only in their line number. The text matters once
// content() is called, because it is compared with the file at that number.
AlignedDiffRow unchanged(const std::string& text, std::int64_t oldNumber, std::int64_t newNumber) {
    return AlignedDiffRow{0, AlignedDiffCell{DiffLine(1, text, DiffLineKind::context), oldNumber},
                          AlignedDiffCell{DiffLine(1, text, DiffLineKind::context), newNumber}};
}

TEST(DiffContextGap, ShowsAtMost200LinesNextToTheHunk) {
    const std::string text = numbered(1, 300);
    // 250 hidden lines between line 10 and line 261: the first 200 after the upper hunk.
    auto between = DiffContextGap::make(unchanged("l10", 10, 10), unchanged("l261", 261, 261));
    ASSERT_TRUE(between);
    const auto content = between->content(text, text);
    ASSERT_EQ(content.rows.size(), 200u);
    EXPECT_EQ(content.remaining, 50);
    EXPECT_EQ(content.rows.front().old->line.text, "l11");
    // The title counts all hidden lines, not the 200 that one expansion shows.
    EXPECT_EQ(between->toggleTitle(false, std::nullopt), "展开 250 行上下文");
    EXPECT_EQ(between->toggleTitle(true, content), "折叠上下文");
    // Above the first hunk: the last 200 before it.
    auto above = DiffContextGap::make(std::nullopt, unchanged("l251", 251, 251));
    EXPECT_EQ(above->content(text, text).rows.front().old->line.text, "l51");
}

TEST(DiffContextGap, NewNumbersFollowTheShiftOfTheSides) {
    const std::string oldText = numbered(1, 20);
    const std::string newText = "extra\n" + oldText;
    auto gap = DiffContextGap::make(unchanged("l5", 5, 6), unchanged("l9", 9, 10));
    const auto content = gap->content(oldText, newText);
    ASSERT_EQ(content.rows.size(), 3u);
    EXPECT_EQ(content.rows[0].old->lineNumber, 6);
    EXPECT_EQ(content.rows[0].new_->lineNumber, 7);
}

TEST(DiffContextGap, TrailingGapAndFailures) {
    const std::string text = numbered(1, 5);
    auto end = DiffContextGap::make(unchanged("l5", 5, 5), std::nullopt);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->toggleTitle(false, std::nullopt), "展开后续上下文");
    const auto content = end->content(text, text);
    EXPECT_TRUE(content.rows.empty());
    EXPECT_EQ(end->toggleTitle(false, content), "已到文件末尾");
    // A file without a final line feed keeps its last line.
    EXPECT_EQ(DiffContextGap::make(unchanged("l3", 3, 3), std::nullopt)->content("l1\nl2\nl3\nl4", "l1\nl2\nl3\nl4").rows.size(), 1u);

    // An error of another type is not caught here and fails the test by escaping.
    auto expectKind = [](auto&& f, TovakError::Kind kind) {
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const TovakError& e) {
            EXPECT_EQ(e.kind(), kind);
        }
    };
    expectKind([&] { end->content("l1\nmoved\nl3\nl4\nl5x\n", text); }, TovakError::Kind::staleSnapshot);
    expectKind([&] { DiffContextGap::make(unchanged("l1", 1, 1), unchanged("l4", 4, 4))->content(text, "l1\nX\nl3\nl4\n"); },
               TovakError::Kind::staleSnapshot);
    expectKind([&] { end->content(std::string("l1\0", 3), text); }, TovakError::Kind::unsupported);
    // No gap where nothing is hidden or a bounding row is a change.
    EXPECT_FALSE(DiffContextGap::make(unchanged("a", 4, 4), unchanged("b", 5, 5)));
    EXPECT_FALSE(DiffContextGap::make(std::nullopt, std::nullopt));
    EXPECT_EQ(DiffContextGap::make(unchanged("a", 1, 1), std::nullopt)->previous->new_->lineNumber, 1);
}

TEST(FileSection, CaptionsBodyFoldAndAnchors) {
    DiffSpec s;
    s.area = ChangeArea::staged;
    // Both pairs differ in blanks alone: "a  b" against "a b" and "x" against " x". Paired side by
    // side, they make four rows with the two context lines.
    s.patch = "--- a\n+++ b\n@@ -1,3 +1,3 @@\n c\n-a  b\n-x\n+a b\n+ x\n c2\n";
    auto plan = std::make_shared<const Budget::Plan>(Budget::plan(makeDiff(s)));
    FileSectionSettings settings;
    settings.foldWhitespace = true;
    settings.allowsLineSelection = true;
    FileSection section(plan, settings);
    EXPECT_EQ(section.oldCaption(), "HEAD（旧）");
    EXPECT_EQ(section.newCaption(), "暂存区（新）");
    EXPECT_EQ(section.body(false), FileSection::Body::hunks);
    const auto& hunk = plan->sections[0];
    EXPECT_TRUE(section.foldsWhitespace(hunk));
    EXPECT_EQ(FileSection::foldLabel(*hunk.hunk), "只改了空白（4 行）· 点开看");
    EXPECT_TRUE(section.rowsSelectable());
    EXPECT_EQ(section.rowsHeight(hunk.rows), 4 * 22 + 12);
    EXPECT_TRUE(section.trailingGap());

    // Opening is remembered by hunk id and wins over foldWhitespace, which is still on.
    settings.openedWhitespace.insert(hunk.id());
    settings.busy = true;
    // Row 3 is the context line c2; searchAnchorRow must lead from its line id back to index 3.
    settings.searchHit = DiffSearchHit{"staged:a.txt", hunk.id(), hunk.rows[3].new_->line->id, {0, 1}};
    FileSection opened(plan, settings);
    EXPECT_FALSE(opened.foldsWhitespace(hunk));
    EXPECT_FALSE(opened.rowsSelectable());
    EXPECT_FALSE(opened.rowsEditable());
    EXPECT_EQ(opened.searchAnchorRow(&hunk), 3);

    DiffSpec untracked;
    untracked.indexCode = "?";
    untracked.patch = "one\ntwo\n";
    FileSection fresh(std::make_shared<const Budget::Plan>(Budget::plan(makeDiff(untracked))), {});
    EXPECT_EQ(fresh.body(false), FileSection::Body::untrackedRows);
    EXPECT_EQ(fresh.oldCaption(), "暂存区（旧）");
    EXPECT_EQ(fresh.rowEditPoint(nullptr, 0)->line, 1);
    DiffSpec empty;
    empty.patch = "diff --git a/x b/x\nold mode 100644\nnew mode 100755\n";
    EXPECT_EQ(FileSection(std::make_shared<const Budget::Plan>(Budget::plan(makeDiff(empty))), {}).fallbackText(),
              "diff --git a/x b/x\nold mode 100644\nnew mode 100755");
    // The key holds NUL separators, hence the length: 2 + 1 + 9 + 1 + 1 = 14. The literal is split
    // before "5" because "\05" would be read as one octal escape.
    EXPECT_EQ(FileSection::rowsKey(*plan->diff, std::nullopt, 5), std::string("f1\0untracked\0" "5", 14));
}

} // namespace
} // namespace tovak

#include "Tovak/diff/DiffListLayout.h"

namespace tovak {
namespace {

TEST(DiffListLayout, PrefixSumsFindBlocksAnchorsAndRows) {
    using testing_diff::DiffSpec;
    DiffSpec a;
    a.path = "a.txt";
    a.patch = "--- a\n+++ b\n@@ -1,2 +1,2 @@\n c\n-x\n+y\n@@ -40 +40 @@\n-p\n+q\n";
    DiffSpec b;
    b.path = "b.txt";
    b.indexCode = "?";
    b.patch = "1\n2\n3\n";
    std::vector<DiffListLayout::File> files;
    for (const DiffSpec& s : {a, b}) {
        FileSectionSettings settings;
        settings.showsHeader = true;
        files.push_back({std::make_shared<const Budget::Plan>(Budget::plan(testing_diff::makeDiff(s))), settings, false});
    }
    auto plan = files[0].plan;
    DiffListLayout layout;
    DiffListMetrics m;
    layout.build(files, m, 480);
    // a: header, captions, bar, rows(2), bar, rows(1), divider; b: header, captions, rows(3), divider.
    ASSERT_EQ(layout.blocks().size(), 11u);
    // Two rows take 2 * 22 + 12 = 56 and one row takes 34; a.txt ends after its divider.
    const double aHeight = m.fileHeader + m.captions + 2 * m.hunkBar + (2 * 22 + 12) + (1 * 22 + 12) + m.divider;
    EXPECT_EQ(layout.anchorTop("working:b.txt"), aHeight);
    EXPECT_EQ(layout.height(), aHeight + m.fileHeader + m.captions + (3 * 22 + 12) + m.divider);
    const double secondBar = m.fileHeader + m.captions + m.hunkBar + 56;
    EXPECT_EQ(layout.anchorTop("working:a.txt#" + plan->sections[1].id()), secondBar);
    // A block owns its top edge, so half a point higher is still block 3. A position past the end
    // gives the last of the 11 blocks.
    EXPECT_EQ(layout.blockAt(secondBar - 0.5), 3u);
    EXPECT_EQ(layout.blockAt(secondBar), 4u);
    EXPECT_EQ(layout.blockAt(1e9), 10u);
    EXPECT_EQ(layout.blocksIn(0, m.fileHeader + 1), (std::pair<size_t, size_t>{0, 1}));

    DiffEditReturn back;
    back.path = "a.txt";
    back.fingerprint = "f1";
    // Row 1 of the first hunk pairs x with y, one row height of 22 below the top of block 3.
    back.lineID = plan->sections[0].rows[1].new_->line->id;
    EXPECT_EQ(layout.returnRowTop(back), layout.top(3) + 22);

    // An expanded block moves everything after it.
    layout.setHeight(3, 200);
    // Block 3 was 56 high and is now 200, so b.txt moves down by 144.
    EXPECT_EQ(layout.anchorTop("working:b.txt"), aHeight + 200 - 56);
}

} // namespace
} // namespace tovak

#include "tests/support/TestSupport.h"

namespace tovak {
namespace {

TEST(DiffContextGap, LoadsBothVersionsOfARealRepository) {
    test::TestRepo repo;
    auto diff = testing_diff::gapDiff(repo);
    GitRepository git(repo.path());
    const std::string changed = repo.read("a.txt");
    ASSERT_TRUE(diff->versions());
    auto plan = Budget::plan(diff);
    ASSERT_EQ(plan.sections.size(), 2u);
    ASSERT_TRUE(plan.sections[1].leadingGap);
    const auto content = plan.sections[1].leadingGap->load(git, *diff->versions());
    EXPECT_EQ(content.rows.size(), 33u);  // lines 5 to 37 lie between the two hunks
    EXPECT_EQ(content.rows.front().new_->line.text, "l5");
    EXPECT_EQ(content.remaining, 0);

    // The work tree moved under the gap: refused as stale; a file over 2 MiB: the output limit.
    repo.write("a.txt", "inserted\n" + changed);
    auto expectKind = [&](const std::string& body, TovakError::Kind kind) {
        // The versions were taken with the diff, before this write, so the load meets a file that
        // is no longer the one described.
        repo.write("a.txt", body);
        try {
            plan.sections[1].leadingGap->load(git, *diff->versions());
            ADD_FAILURE() << "no error";
        } catch (const TovakError& e) {
            EXPECT_EQ(e.kind(), kind);
        }
    };
    expectKind("inserted\n" + changed, TovakError::Kind::staleSnapshot);
    // One byte over the limit is reported as the limit and not as stale, although the content has
    // changed too.
    expectKind(std::string(2 * 1024 * 1024 + 1, 'x'), TovakError::Kind::outputLimit);
    EXPECT_THROW(plan.sections[1].leadingGap->load(git, FileVersions{}), TovakError);
}

} // namespace
} // namespace tovak
