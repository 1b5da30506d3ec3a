/*
 * Checks the diff canvas by its numbers and descriptions, without drawing anything. A diff is
 * turned into a plan, the rows of the plan's first section go to a DiffRowsModel, and the tests
 * ask it what lies at a point, what a cell shows and how far a column scrolls. Points make sense
 * only once the geometry is set, and a search reveal waits while the width is zero. The canvas
 * only names the line a press would toggle; the caller keeps the set of selected ids and hands it
 * back. The first test carries such a set on into staging and compares the index with what git
 * makes of an equivalent patch.
 */
#include "Tovak/diff/DiffRowsModel.h"
#include "Tovak/diff/SideBySideDisplayBudget.h"

#include "DiffFixtures.h"
#include "TovakCore/git/GitRepository.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using namespace testing_diff;
using test::TestRepo;
using test::writeFile;
using Budget = SideBySideDisplayBudget;

// The returned pointer aims at one section's rows but shares ownership of the whole plan, so the
// rows are not copied and the plan lives as long as a canvas holds them. The index is not checked.
std::shared_ptr<const std::vector<DiffRow>> sectionRows(const std::shared_ptr<const Budget::Plan>& plan, size_t i) {
    return std::shared_ptr<const std::vector<DiffRow>>(plan, &plan->sections[i].rows);
}

// The 7 is the width of one text unit, the same that the measure function of the reveal test uses;
// the two must agree for the offsets there to hold.
DiffRowsModel canvasOver(const std::shared_ptr<const Budget::Plan>& plan, bool unified = false, double width = 1001) {
    DiffRowsModel model;
    model.setUnified(unified);
    model.setRows(sectionRows(plan, 0), "k");
    model.setCanSelect(true);
    model.setGeometry(width, 7);
    return model;
}

// Rows are 22 high and the point lies 5 below a row's top: row 2 gives 49, between 44 and 66.
double rowY(std::int64_t row) { return static_cast<double>(row) * 22 + 5; }

// The hunk's lines kept as the selection says, for `git apply --cached`: unselected removals
// stay as context, unselected additions are left out.
std::string patchOfSelection(const FileDiff& diff, const DiffHunk& hunk, const std::set<std::int64_t>& selected) {
    std::string body;
    // The header's counts must match the body or git rejects the patch. In the staging test the
    // old side has 10 lines; one chosen removal and two chosen additions make the new count 10 - 1
    // + 2 = 11.
    int oldCount = 0, newCount = 0;
    for (const DiffLine& line : hunk.lines) {
        const bool chosen = selected.count(line.id) > 0;
        switch (line.kind) {
        case DiffLineKind::context: body += " " + line.text + "\n"; ++oldCount; ++newCount; break;
        case DiffLineKind::deletion:
            body += (chosen ? "-" : " ") + line.text + "\n";
            ++oldCount;
            // A removal that was not chosen becomes a context line, so it counts on the new side
            // as well.
            if (!chosen) ++newCount;
            break;
        case DiffLineKind::addition:
            if (chosen) {
                body += "+" + line.text + "\n";
                ++newCount;
            }
            break;
        case DiffLineKind::meta: body += line.text + "\n"; break;
        }
    }
    const auto rows = DiffAlignment::rows(hunk);
    // The first row must have a numbered old line, which holds when the hunk opens with context.
    // The same start serves both sides because no earlier hunk has shifted the new one.
    const std::int64_t oldStart = *rows.front().old->lineNumber;
    const std::string path = diff.file().path;
    return "diff --git a/" + path + " b/" + path + "\n--- a/" + path + "\n+++ b/" + path + "\n@@ -" + std::to_string(oldStart) +
           "," + std::to_string(oldCount) + " +" + std::to_string(oldStart) + "," + std::to_string(newCount) + " @@\n" + body;
}

TEST(RowCanvas, ClicksOnBothSidesSelectLinesThatStageLikeGitApply) {
    TestRepo repo;
    repo.write("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    repo.commitAll();
    repo.write("a.txt", "1\n2\nthree\nfour\n5\n6\n7\nseven-and-a-half\n8\n10\n");
    GitRepository git(repo.path());
    const GitRepository::State state = git.currentState();
    ASSERT_EQ(state.files.size(), 1u);
    auto diff = std::make_shared<const FileDiff>(git.diff(state.files[0], ChangeArea::working));
    auto plan = std::make_shared<const Budget::Plan>(Budget::plan(diff));
    ASSERT_EQ(plan->sections.size(), 1u);
    // canvasOver() switches selection on whatever the plan says, so the plan's own permission is
    // checked here.
    ASSERT_TRUE(plan->partialAllowed);
    DiffRowsModel canvas = canvasOver(plan);
    const auto& rows = plan->sections[0].rows;
    const double right = canvas.columnWidth() + 1;

    // Find the rows of "3" removed, "four" added, "seven-and-a-half" added and "9" removed.
    auto rowOf = [&](const std::string& text, bool oldSide) -> std::int64_t {
        // Only changed cells count, so an unchanged line with the same text is passed over. The
        // side matters because a removal and an addition can share a row.
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& c = oldSide ? rows[i].old : rows[i].new_;
            if (c && c->isChange() && c->line->text == text) return static_cast<std::int64_t>(i);
        }
        ADD_FAILURE() << text;
        return 0;
    };
    std::set<std::int64_t> selected;
    auto press = [&](double x, std::int64_t row) {
        if (auto line = canvas.lineToToggle(x, rowY(row))) {
            // erase() returns 0 for an id that is not in the set, so a first press inserts the
            // line and a second one takes it out.
            if (!selected.erase(*line)) selected.insert(*line);
        }
        canvas.setSelected(selected);
    };
    press(10, rowOf("3", true));                        // a click in the old side's gutter
    press(right + 10, rowOf("four", false));            // the new side's gutter
    press(right + 3, rowOf("seven-and-a-half", false)); // a second click elsewhere: no range selection
    press(10, rowOf("9", true));
    press(10, rowOf("9", true));                        // pressed again: unselected
    // A press outside the gutter, on an unchanged line or past the rows selects nothing.
    EXPECT_FALSE(canvas.lineToToggle(40, rowY(rowOf("3", true))));
    // Row 0 holds the unchanged "1".
    EXPECT_FALSE(canvas.lineToToggle(10, rowY(0)));
    EXPECT_FALSE(canvas.lineToToggle(10, rowY(static_cast<std::int64_t>(rows.size()))));
    EXPECT_EQ(selected.size(), 3u);

    const DiffHunk& hunk = *plan->sections[0].hunk;
    const std::string patch = patchOfSelection(*diff, hunk, selected);
    git.apply(*diff, hunk.id, selected);
    const std::string ours = repo.git({"show", ":a.txt"});
    // Empties the index of what apply() staged, so that git applies the patch to the committed
    // text; the work tree is left alone.
    repo.git({"reset", "-q"});
    writeFile(repo / "sel.patch", patch);
    repo.git({"apply", "--cached", "sel.patch"});
    EXPECT_EQ(repo.git({"show", ":a.txt"}), ours);
    // The unselected removals "4" and "9" stay and the unselected "three" is missing, though "4"
    // and "three" are part of the same change as the selected lines.
    EXPECT_EQ(ours, "1\n2\n4\nfour\n5\n6\n7\nseven-and-a-half\n8\n9\n10\n");
    EXPECT_EQ(repo.read("a.txt"), "1\n2\nthree\nfour\n5\n6\n7\nseven-and-a-half\n8\n10\n");
}

TEST(RowCanvas, SelectionOffWhenNotAllowed) {
    auto plan = std::make_shared<const Budget::Plan>(Budget::plan(patchDiff("@@ -1 +1 @@\n-a\n+b\n")));
    DiffRowsModel canvas = canvasOver(plan);
    EXPECT_TRUE(canvas.lineToToggle(10, rowY(0)));
    canvas.setCanSelect(false);
    EXPECT_FALSE(canvas.lineToToggle(10, rowY(0)));
}

TEST(RowCanvas, HitTestMenuAndPaintDescriptions) {
    auto plan = std::make_shared<const Budget::Plan>(Budget::plan(patchDiff("@@ -1,3 +1,2 @@\n ctx\n-let a = 1\n-gone\n+let b = 1\n")));
    DiffRowsModel canvas = canvasOver(plan);
    // "let a = 1" and "let b = 1" share a row and "gone" stands alone, which with the context line
    // makes 3. The unified view below gives each line its own row and so has 4.
    ASSERT_EQ(canvas.rowCount(), 3);
    // Just right of the middle belongs to the right column but lies before its gutter.
    auto hit = canvas.rowHit(canvas.columnWidth() + 0.7, rowY(1));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->column, 1);
    EXPECT_FALSE(hit->inGutter);

    const auto unchanged = canvas.menu(10, rowY(0), true);
    ASSERT_EQ(unchanged.size(), 2u);
    EXPECT_EQ(unchanged[0].title, "复制这一行");
    EXPECT_EQ(unchanged[1].title, "复制行号 1");
    EXPECT_EQ(unchanged[1].copyText, "1");
    const auto changed = canvas.menu(10, rowY(1), true);
    ASSERT_EQ(changed.size(), 4u);
    EXPECT_EQ(changed[3].title, "编辑这一处");
    // The last argument decides whether a changed line offers more than the two copy items; an
    // unchanged line has only those two even when it is true.
    EXPECT_EQ(canvas.menu(10, rowY(1), false).size(), 2u);
    EXPECT_TRUE(canvas.menu(canvas.columnWidth() + 30, rowY(2), true).empty());  // no cell there

    const auto removed = canvas.paint(1, 0);
    EXPECT_EQ(removed.sign, "\u2212");
    EXPECT_EQ(removed.text, "let a = 1");
    ASSERT_EQ(removed.changedRanges.size(), 1u);
    // The two paired lines differ only in the letter at index 4.
    EXPECT_EQ(removed.changedRanges[0], (Utf16Range{4, 1}));
    const auto absent = canvas.paint(2, 1);
    EXPECT_TRUE(absent.absent);
    EXPECT_TRUE(absent.hatched);
    EXPECT_EQ(canvas.accessibilityText(), "左右差异，3 行");

    canvas.setUnified(true);
    EXPECT_EQ(canvas.rowCount(), 4);
    EXPECT_EQ(canvas.paint(3, 0).newNumber, 2);
    EXPECT_EQ(canvas.paint(0, 0).oldNumber, 1);
    EXPECT_EQ(canvas.accessibilityText(), "统一差异，4 行");
}

TEST(RowCanvas, TilesColumnsAndSearchReveal) {
    std::string patch = "@@ -1,27 +1,27 @@\n";
    for (int i = 0; i < 26; ++i) patch += " line" + std::to_string(i) + "\n";
    patch += "-" + std::string(300, 'a') + "needle\n+x\n";
    auto plan = std::make_shared<const Budget::Plan>(Budget::plan(patchDiff(patch)));
    DiffRowsModel canvas = canvasOver(plan, false, 601);
    EXPECT_EQ(canvas.rowCount(), 27);
    const auto span = canvas.tiles(0, 200);
    EXPECT_EQ(span.first, 0);
    EXPECT_EQ(span.last, 1);
    EXPECT_EQ(canvas.tiles(400, 606).last, 2);
    EXPECT_EQ(canvas.columns()[0], 306);
    // The longest line on the left has 300 + 6 = 306 units, 2142 wide; the additions bring it to
    // 2255, and 300 less leaves 1955 to scroll.
    EXPECT_EQ(canvas.maxOffset(0), 7 * 306 + 89 + 24 - 300);
    EXPECT_TRUE(canvas.scrollHorizontally(0, -100));
    EXPECT_EQ(canvas.offset(0), 100);
    // A positive delta scrolls back towards the start. From 100 the first call stops at 0, so the
    // second has nothing left to move and returns false.
    EXPECT_FALSE(canvas.scrollHorizontally(0, 1000) && canvas.scrollHorizontally(0, 1));

    const std::int64_t lineID = plan->sections[0].rows[26].old->line->id;
    canvas.setSearchHit(DiffSearchHit{"working:a.txt", plan->sections[0].id(), lineID, {300, 6}});
    auto measure = [](const std::string&, std::int64_t units) { return static_cast<double>(units) * 7; };
    EXPECT_TRUE(canvas.revealSearchHit(measure));
    // The hit starts 300 × 7 = 2100 into the text; even 75 less, a quarter of 300, is beyond the
    // limit of 1955.
    EXPECT_EQ(canvas.offset(0), canvas.maxOffset(0));  // start − a quarter of the width, clamped to the end
    EXPECT_EQ(canvas.paint(26, 0).searchRange, (Utf16Range{300, 6}));

    // Without a width the reveal waits for the next layout.
    DiffRowsModel narrow = canvasOver(plan, false, 0);
    narrow.setSearchHit(DiffSearchHit{"working:a.txt", plan->sections[0].id(), lineID, {300, 6}});
    EXPECT_FALSE(narrow.revealSearchHit(measure));
    EXPECT_TRUE(narrow.pendingSearchReveal());
}

} // namespace
} // namespace tovak
