#include "Tovak/diff/DiffSearch.h"
#include "Tovak/diff/SideBySideDisplayBudget.h"
#include "Tovak/diff/UnifiedRows.h"

#include "DiffFixtures.h"
#include "TovakCore/base/Executor.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using namespace testing_diff;
using Budget = SideBySideDisplayBudget;

TEST(UnifiedRows, RemovalsBeforeAdditionsWithinEachStretch) {
    const Budget::Plan plan = Budget::plan(patchDiff("@@ -1,5 +1,4 @@\n c\n-r1\n-r2\n-r3\n+a1\n+a2\n\\ No newline at end of file\n c2\n"));
    const auto& rows = plan.sections[0].rows;
    const auto order = unifiedRows(rows);
    std::vector<std::string> texts;
    for (const auto& r : order) texts.push_back(r.cell.line->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"c", "r1", "r2", "r3", "a1", "a2", "\\ No newline at end of file", "c2"}));
    EXPECT_EQ(order[1].paired->line->text, "a1");  // a modified line carries its partner
    EXPECT_FALSE(order[3].paired);                  // the third removal has none
    EXPECT_EQ(order[0].oldNumber, 1);
    EXPECT_EQ(order[0].newNumber, 1);
    EXPECT_FALSE(order[1].newNumber);
    EXPECT_EQ(rowCount(rows, true), static_cast<std::int64_t>(order.size()));
    EXPECT_EQ(rowCount(rows, false), static_cast<std::int64_t>(rows.size()));
    EXPECT_EQ(rowCount({}, true), 0);
    EXPECT_TRUE(unifiedRows({}).empty());
}

std::vector<Utf16Range> ranges(const DiffSearch::Result& r) {
    std::vector<Utf16Range> out;
    for (const auto& h : r.hits) out.push_back(h.range);
    return out;
}

TEST(DiffSearch, HitsInOldAndNewTextAcrossHunksAndFiles) {
    auto first = patchDiff("@@ -1,2 +1,2 @@\n-ABCabc\n+x\tabc\n c\n@@ -9 +9 @@\n-aaaa\n+q\n\\ No newline abc\n");
    DiffSpec untracked;
    untracked.path = "new.txt";
    untracked.indexCode = "?";
    untracked.patch = "one Abc\n";
    auto second = makeDiff(untracked);
    const auto result = DiffSearch::search("abc", {first, second});
    ASSERT_EQ(result.hits.size(), 4u);
    EXPECT_FALSE(result.limited);
    // Case-insensitive, in unified order: the removal's two hits, then the addition after a tab
    // counted as four spaces; the meta line gives none.
    EXPECT_EQ(result.hits[0].range, (Utf16Range{0, 3}));
    EXPECT_EQ(result.hits[1].range, (Utf16Range{3, 3}));
    EXPECT_EQ(result.hits[2].range, (Utf16Range{5, 3}));
    EXPECT_EQ(result.hits[0].hunkID, first->hunks()[0].id);
    EXPECT_EQ(result.hits[3].fileKey, "working:new.txt");
    EXPECT_FALSE(result.hits[3].hunkID);
    EXPECT_EQ(result.hits[3].lineID, 0);
    // Occurrences do not overlap.
    EXPECT_EQ(ranges(DiffSearch::search("aa", {first})), (std::vector<Utf16Range>{{0, 2}, {2, 2}}));
    EXPECT_TRUE(DiffSearch::search("", {first}).hits.empty());
    // Ranges count UTF-16 units: the emoji takes two.
    EXPECT_EQ(ranges(DiffSearch::search("Ä", {patchDiff("@@ -1 +1 @@\n-😀ä\n+x\n")})), (std::vector<Utf16Range>{{2, 1}}));
}

TEST(DiffSearch, HitLimitAndCancellation) {
    auto diffOf = [](int n) { return patchDiff("@@ -1 +1 @@\n-" + std::string(static_cast<size_t>(n), 'z') + "\n+y\n"); };
    const auto exact = DiffSearch::search("z", {diffOf(4000), diffOf(4000), diffOf(2000)});
    EXPECT_EQ(exact.hits.size(), 10000u);
    EXPECT_FALSE(exact.limited);
    const auto over = DiffSearch::search("z", {diffOf(4000), diffOf(4000), diffOf(2001)});
    EXPECT_EQ(over.hits.size(), 10000u);
    EXPECT_TRUE(over.limited);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(DiffSearch::search("z", {diffOf(3)}, stop.get_token()), CancelledError);
}

TEST(DiffSearch, ChangedTokens) {
    EXPECT_EQ(DiffSearch::changedRanges("let a = 1", "let b = 1"), (std::vector<Utf16Range>{{4, 1}}));
    EXPECT_EQ(DiffSearch::changedRanges("中文abc", "中字abc"), (std::vector<Utf16Range>{{1, 1}}));
    EXPECT_TRUE(DiffSearch::changedRanges("same", "same").empty());
    EXPECT_TRUE(DiffSearch::changedRanges("a b", "a x b").empty());
    EXPECT_TRUE(DiffSearch::changedRanges("", "x").empty());
    // Over 128 tokens: one range over the differing middle.
    std::string left, right;
    for (int i = 0; i < 100; ++i) left += "w ";
    right = left;
    left += "old ";
    right += "new ";
    for (int i = 0; i < 10; ++i) left += "t ", right += "t ";
    EXPECT_EQ(DiffSearch::changedRanges(left, right), (std::vector<Utf16Range>{{200, 3}}));
}

} // namespace
} // namespace tovak
