/*
 * Checks how a diff becomes the rows of a side-by-side view, within a limit of rows per file and
 * of UTF-16 units per line, and how finished plans are cached. A patch text becomes a diff through
 * makeDiff or patchDiff, and Budget::plan turns that into sections, untracked rows or a fallback
 * text, plus flags that say what was cut. The helpers for single lines and single hunks are also
 * called directly, so a wrong cut can be told from wrong pairing. The cache test depends on the
 * order of its calls, because a lookup also changes which plan counts as oldest.
 */
#include "Tovak/diff/SideBySideDisplayBudget.h"

#include "DiffFixtures.h"
#include "TovakCore/base/Utf8.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using namespace testing_diff;
using Budget = SideBySideDisplayBudget;

// Compared as a whole string, so a new row limit, unit limit or wording has to be repeated here.
const std::string kNotice =
    "预览上限：每文件最多 100000 行、每行最多 4096 个 UTF-16 单元。部分内容已省略；此文件的选行和整块操作已停用，请使用整文件操作或编辑器查看。";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct PlanCase {
    const char* name;
    DiffSpec spec;
    size_t sections;
    size_t rows;             // over all sections
    // Counted apart from rows, because an untracked text without hunks has no section to hold its
    // lines.
    size_t untrackedRows;
    // The patch text without its last newline where there is nothing to pair, as for a binary file
    // or a new empty one; empty otherwise.
    std::string fallback;
    bool rowsLimited;
    bool textLimited;
    // False in the cases where either limit is hit: picking lines from a diff that is partly
    // hidden would act on text the user can't see.
    bool partialAllowed;
};

// The header count and the generated lines come from the same argument, so the hunk stays well
// formed at any size a case asks for.
std::string bigAdditions(int count) {
    return "@@ -0,0 +1," + std::to_string(count) + " @@\n" + lines(count, [](int i) { return "+line " + std::to_string(i); });
}

// The index code decides how a text without hunks is planned: under "?" its lines become untracked
// rows, under the default "." it ends up as fallback text.
DiffSpec spec(std::string patch, std::string indexCode = ".", std::optional<std::string> notice = std::nullopt) {
    DiffSpec s;
    s.patch = std::move(patch);
    s.indexCode = std::move(indexCode);
    s.notice = std::move(notice);
    return s;
}

TEST(DisplayPlan, TableOfFiles) {
    const std::string head = "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n";
    // The two tab cases have 4000 characters each before expansion and differ only after it. A tab
    // counts as four units: 30 tabs and 3970 letters make 4090, which fits in 4096, while 40 tabs
    // and 3960 letters make 4120, which does not.
    const std::vector<PlanCase> cases = {
        {"empty untracked file", spec("", "?"), 0, 0, 0, "", false, false, true},
        {"new empty tracked file", spec("diff --git a/a.txt b/a.txt\nnew file mode 100644\nindex 0000000..e69de29\n"), 0, 0, 0,
         "diff --git a/a.txt b/a.txt\nnew file mode 100644\nindex 0000000..e69de29", false, false, true},
        {"only additions", spec(head + "@@ -0,0 +1,3 @@\n+a\n+b\n+c\n"), 1, 3, 0, "", false, false, true},
        {"only deletions", spec(head + "@@ -1,2 +0,0 @@\n-a\n-b\n"), 1, 2, 0, "", false, false, true},
        {"200,000 added lines", spec(head + bigAdditions(200000)), 1, 100000, 0, "", true, false, false},
        {"10,000-character line", spec(head + "@@ -1 +1 @@\n-a\n+" + std::string(10000, 'x') + "\n"), 1, 1, 0, "", false, true, false},
        {"tabs within the limit", spec(head + "@@ -1 +1 @@\n-a\n+" + repeat("\t", 30) + std::string(3970, 'y') + "\n"), 1, 1, 0,
         "", false, false, true},
        {"tabs over the limit", spec(head + "@@ -1 +1 @@\n-a\n+" + repeat("\t", 40) + std::string(3960, 'y') + "\n"), 1, 1, 0,
         "", false, true, false},
        {"CRLF lines", spec(head + "@@ -1,2 +1,2 @@\n ctx\r\n-old\r\n+new\r\n"), 1, 2, 0, "", false, false, true},
        {"no newline at end", spec(head + "@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n\\ No newline at end of file\n"), 1, 2,
         0, "", false, false, true},
        {"binary tracked", spec("diff --git a/i.png b/i.png\nBinary files a/i.png and b/i.png differ\n"), 0, 0, 0,
         "diff --git a/i.png b/i.png\nBinary files a/i.png and b/i.png differ", false, false, true},
        {"binary untracked", spec("\x89PNG\nxx\n", "?", "二进制文件"), 0, 0, 0, "\x89PNG\nxx", false, false, true},
        {"untracked without hunks", spec("one\ntwo\r\nthree", "?"), 0, 0, 3, "", false, false, true},
    };
    for (const PlanCase& c : cases) {
        // A failed EXPECT does not stop the loop, so the trace is what tells which case a message
        // belongs to.
        SCOPED_TRACE(c.name);
        const Budget::Plan plan = Budget::plan(makeDiff(c.spec));
        EXPECT_EQ(plan.sections.size(), c.sections);
        // A deletion and the addition that replaces it share one row. The CRLF case therefore
        // counts 2 rows, the context line and the old/new pair, although its hunk has three lines.
        size_t rows = 0;
        for (const auto& s : plan.sections) rows += s.rows.size();
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(plan.untrackedRows.size(), c.untrackedRows);
        EXPECT_EQ(plan.fallbackText, c.fallback);
        EXPECT_EQ(plan.rowsLimited, c.rowsLimited);
        EXPECT_EQ(plan.textLimited, c.textLimited);
        EXPECT_EQ(plan.partialAllowed, c.partialAllowed);
        // No limit is passed to plan here, so this is the default one.
        EXPECT_EQ(plan.maximumRows, 100000);
        // The notice goes with a limit and nothing else: the untracked binary case carries a
        // notice in its spec, and the plan still has none.
        if (c.rowsLimited || c.textLimited) EXPECT_EQ(plan.notice(), kNotice);
        else EXPECT_FALSE(plan.notice());
    }
}

TEST(DisplayPlan, RowsPointAtTheDiffLinesWithNumbers) {
    // Kept in a variable because the test compares line addresses inside this diff's hunks.
    auto diff = patchDiff("@@ -1,2 +1,2 @@\n ctx\r\n-old\r\n+new\r\n\\ No newline at end of file\n");
    const Budget::Plan plan = Budget::plan(diff);
    ASSERT_EQ(plan.sections.size(), 1u);
    const auto& rows = plan.sections[0].rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].isUnchanged());
    // Compares addresses, not text: the row refers to the diff's own line instead of a copy.
    EXPECT_EQ(rows[0].old->line, &diff->hunks()[0].lines[0]);
    EXPECT_EQ(rows[0].new_->lineNumber, 1);
    // The carriage return stays part of the line, as the git layer parses it.
    EXPECT_EQ(rows[1].old->line->text, "old\r");
    EXPECT_EQ(rows[1].new_->line->text, "new\r");
    // The context line took number 1 on both sides, so the replaced line is 2 on both.
    EXPECT_EQ(rows[1].old->lineNumber, 2);
    EXPECT_EQ(rows[1].new_->lineNumber, 2);
    // The end-of-file note annotates the added line, on its own row without a number.
    EXPECT_FALSE(rows[2].old);
    EXPECT_EQ(rows[2].new_->line->kind, DiffLineKind::meta);
    EXPECT_FALSE(rows[2].new_->lineNumber);
}

TEST(DisplayPlan, UntrackedRowsAreNumberedAdditionsInDisplayForm) {
    const Budget::Plan plan = Budget::plan(makeDiff(spec("one\n\ttwo\r\nthree", "?")));
    ASSERT_EQ(plan.untrackedRows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const DiffRow& row = plan.untrackedRows[i];
        // Row and line ids count from 0, while the line numbers checked below count from 1.
        EXPECT_EQ(row.id, static_cast<std::int64_t>(i));
        EXPECT_FALSE(row.old);
        EXPECT_EQ(row.new_->line->id, static_cast<std::int64_t>(i));
        EXPECT_EQ(row.new_->line->kind, DiffLineKind::addition);
        EXPECT_EQ(row.new_->lineNumber, static_cast<std::int64_t>(i + 1));
    }
    // The tab has become four spaces, but the carriage return stays, since the text is split at
    // the line feed alone.
    EXPECT_EQ(plan.untrackedRows[1].new_->line->text, "    two\r");
}

TEST(DisplayPlan, UntrackedRowLimitIsExact) {
    auto text = [](int n) { return lines(n, [](int i) { return std::to_string(i); }); };
    // Exactly at the limit everything is shown, so the flag must stay off; one line more gives the
    // same 100000 rows with the flag on.
    const Budget::Plan exact = Budget::plan(makeDiff(spec(text(100000), "?")));
    EXPECT_EQ(exact.untrackedRows.size(), 100000u);
    EXPECT_EQ(exact.untrackedRows.back().new_->lineNumber, 100000);
    EXPECT_FALSE(exact.rowsLimited);
    const Budget::Plan over = Budget::plan(makeDiff(spec(text(100001), "?")));
    EXPECT_EQ(over.untrackedRows.size(), 100000u);
    EXPECT_TRUE(over.rowsLimited);
    EXPECT_FALSE(over.partialAllowed);
}

TEST(DisplayPlan, BudgetUsedUpByEarlierHunksLeavesLaterHunksOut) {
    const std::string first = "@@ -1,5 +1,5 @@\n-a\n-b\n+A\n+B\n c\n";  // 3 rows
    const std::string second = "@@ -20 +20 @@\n-x\n+y\n";
    // The first hunk pairs a with A and b with B and adds the context line c, which uses up all 3
    // rows.
    const Budget::Plan plan = Budget::plan(patchDiff(first + second), 3);
    // A hunk with no rows left gets no section at all, not an empty one; the flag is the only sign
    // of it.
    EXPECT_EQ(plan.sections.size(), 1u);
    EXPECT_TRUE(plan.rowsLimited);

    // A hunk that needs more rows than remain shows a prefix, and nothing after it.
    const Budget::Plan cut = Budget::plan(patchDiff(first + second + "@@ -40 +40 @@\n-p\n+q\n"), 4);
    ASSERT_EQ(cut.sections.size(), 2u);
    // Of 4 rows the first hunk takes 3. The pair x/y fills the one that is left, and the third
    // hunk finds none.
    EXPECT_EQ(cut.sections[1].rows.size(), 1u);
    EXPECT_TRUE(cut.rowsLimited);
}

TEST(DisplayPlan, LongRemovalRunFillsOldSideWhileAdditionsContinue) {
    // Built by hand with four deletions before three additions, so the old side runs past the
    // limit before the new side has begun.
    DiffHunk hunk("hunk-0", "@@ -1,4 +1,2 @@",
                  {DiffLine(1, "a", DiffLineKind::deletion), DiffLine(2, "b", DiffLineKind::deletion),
                   DiffLine(3, "c", DiffLineKind::deletion), DiffLine(4, "d", DiffLineKind::deletion),
                   DiffLine(5, "A", DiffLineKind::addition), DiffLine(6, "B", DiffLineKind::addition),
                   DiffLine(7, "C", DiffLineKind::addition)});
    // With 2 rows, c and d find no place, yet reading must go on: A and B come later and still
    // belong beside a and b. Stopping at the first line that doesn't fit would leave the new side
    // empty.
    const auto rows = Budget::hunkRows(hunk, 2);
    EXPECT_TRUE(rows.limited);
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[0].old->line->text, "a");
    EXPECT_EQ(rows.rows[0].new_->line->text, "A");
    EXPECT_EQ(rows.rows[1].old->line->text, "b");
    EXPECT_EQ(rows.rows[1].new_->line->text, "B");
}

TEST(DisplayPlan, DisplayLineCutsAtUtf16UnitsAndNeverSplitsAPair) {
    auto units = [](const std::string& s) { return utf16Length(s); };
    const std::string exact(4096, 'a');
    // A line of exactly 4096 units comes back unchanged, without an ellipsis.
    EXPECT_EQ(Budget::displayLine(exact), std::make_pair(exact, false));
    auto [cut, limited] = Budget::displayLine(std::string(4097, 'a'));
    EXPECT_TRUE(limited);
    // The ellipsis takes one unit itself, so 4095 letters are kept and the result is 4096 units
    // long.
    EXPECT_EQ(cut, std::string(4095, 'a') + "…");

    // An emoji whose first half would be the 4095th unit is dropped whole.
    const std::string straddling = std::string(4094, 'a') + "😀" + "bb";
    auto [pair, pairLimited] = Budget::displayLine(straddling);
    EXPECT_TRUE(pairLimited);
    EXPECT_EQ(pair, std::string(4094, 'a') + "…");
    // 4094 letters and the ellipsis: one unit below the limit, because half an emoji can't fill
    // the gap.
    EXPECT_EQ(units(pair), 4095u);
    EXPECT_TRUE(isValidUtf8(pair));

    // Counting is in UTF-16 units, not bytes: 4096 Chinese characters are not cut.
    std::string han;
    // Each of these characters takes 3 bytes in UTF-8 but one UTF-16 unit, so the string has 12288
    // bytes and is still exactly at the limit.
    for (int i = 0; i < 4096; ++i) han += "中";
    EXPECT_FALSE(Budget::displayLine(han).second);
    EXPECT_FALSE(Budget::displayLimited(han));
}

TEST(DisplayPlan, DisplayTextExpandsTabsAndCountsTheExpansion) {
    // A tab is four spaces wherever it stands. With tab stops the second one, after x, would be
    // only three wide.
    EXPECT_EQ(Budget::displayText("\tx\ty"), std::make_pair(std::string("    x    y"), false));
    const std::string within = repeat("\t", 30) + std::string(3970, 'z');
    const std::string over = repeat("\t", 40) + std::string(3960, 'z');
    EXPECT_FALSE(Budget::displayText(within).second);
    EXPECT_EQ(utf16Length(Budget::displayText(within).first), 4090u);
    EXPECT_TRUE(Budget::displayText(over).second);
    // The expanded line has 4120 units and is cut to 4095 plus the ellipsis.
    EXPECT_EQ(utf16Length(Budget::displayText(over).first), 4096u);
    // displayLimited gives just the flag, so it must agree with displayText on both sides of the
    // limit, with and without tabs.
    for (const std::string& s : {within, over, std::string(5000, 'q'), std::string("\t")}) {
        EXPECT_EQ(Budget::displayLimited(s), Budget::displayText(s).second);
    }
}

TEST(DisplayPlan, LeadingGapsStandBetweenSeparatedHunks) {
    const Budget::Plan plan = Budget::plan(patchDiff("@@ -3,3 +3,3 @@\n c3\n-a\n+A\n c5\n"
                                                     "@@ -6,3 +6,3 @@\n c6\n-b\n+B\n c8\n"
                                                     "@@ -20,2 +20,2 @@\n c20\n-d\n+D\n"));
    ASSERT_EQ(plan.sections.size(), 3u);
    ASSERT_TRUE(plan.sections[0].leadingGap);  // lines 1 and 2 above the first hunk
    // Nothing is shown above the first hunk, so its gap has a lower edge but no upper one.
    EXPECT_FALSE(plan.sections[0].leadingGap->previous);
    EXPECT_FALSE(plan.sections[1].leadingGap);  // line 6 follows line 5
    ASSERT_TRUE(plan.sections[2].leadingGap);
    EXPECT_EQ(plan.sections[2].leadingGap->previous->new_->lineNumber, 8);
    EXPECT_EQ(plan.sections[2].leadingGap->next->new_->lineNumber, 20);
    // A hunk starting at line 1, or with a change first, has no gap above it.
    EXPECT_FALSE(Budget::plan(patchDiff("@@ -1,2 +1,2 @@\n c\n-a\n+b\n")).sections[0].leadingGap);
    EXPECT_FALSE(Budget::plan(patchDiff("@@ -5 +5 @@\n-a\n+b\n")).sections[0].leadingGap);
}

TEST(DisplayPlanCache, KeysLruEvictionAndOversizedPlans) {
    DisplayPlanCache cache;
    DiffSpec working = spec("@@ -1 +1 @@\n-a\n+b\n");
    // Same path and patch as the working diff; only the area differs, which must be enough for an
    // entry of its own.
    DiffSpec staged = working;
    staged.area = ChangeArea::staged;
    auto w = makeDiff(working);
    auto s = makeDiff(staged);
    auto first = cache.plan(w);
    EXPECT_EQ(cache.plan(w), first);  // a hit hands out the same plan
    EXPECT_NE(cache.plan(s), first);
    EXPECT_EQ(cache.size(), 2u);
    DiffSpec changed = working;
    // A new fingerprint means new file content, so the plan stored for the old one must not be
    // handed out.
    changed.fingerprint = "f2";
    cache.plan(makeDiff(changed));
    EXPECT_EQ(cache.size(), 3u);
    // The three diffs share one patch, so their plans have equal estimates and the total is three
    // times the first.
    EXPECT_EQ(cache.bytes(), 3 * DisplayPlanCache::estimate(*first));

    // With 320 entries, one more evicts the one used longest ago (here: the staged plan).
    cache.plan(w);
    // The cache size ends the loop, not i: three entries are there, so 317 more are added. With an
    // entry limit below 320 the loop would not end.
    for (int i = 0; cache.size() < 320; ++i) {
        DiffSpec other = working;
        other.path = "f" + std::to_string(i);
        cache.plan(makeDiff(other));
    }
    // Using these two again makes them the newest. The staged plan, last used before the filling
    // began, stays the oldest.
    cache.plan(w);
    cache.plan(makeDiff(changed));
    DiffSpec extra = working;
    extra.path = "extra";
    cache.plan(makeDiff(extra));
    EXPECT_EQ(cache.size(), 320u);
    EXPECT_FALSE(cache.contains(*s));
    EXPECT_TRUE(cache.contains(*w));

    // A plan larger than the whole budget is returned, not stored, and evicts nothing.
    DisplayPlanCache small(1000);
    small.plan(w);
    DiffSpec large = working;
    large.path = "large";
    // The 2000 letters push this plan over the budget of 1000, while the short plan stored before
    // it fits.
    large.patch = "@@ -1 +1 @@\n-" + std::string(2000, 'a') + "\n+b\n";
    // The caller still gets a usable plan; it just isn't kept for the next call.
    auto big = small.plan(makeDiff(large));
    EXPECT_EQ(big->sections.size(), 1u);
    EXPECT_EQ(small.size(), 1u);
    EXPECT_TRUE(small.contains(*w));
}

} // namespace
} // namespace tovak
