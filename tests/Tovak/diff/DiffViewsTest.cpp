// The diff list on the offscreen platform: the layout choice from its width, clicks in the
// selection gutter going to DiffActions, the row menu, search hits drawn and walked, context
// gaps expanding and collapsing over a real repository; and the screenshot scenarios.
#include "Tovak/diff/views/DiffListView.h"
#include "Tovak/diff/views/HunkCommentPopup.h"

#include "DiffFixtures.h"
#include "Tovak/diff/DiffKeys.h"
#include "Tovak/theme/ThemePalette.h"
#include "TovakCore/git/GitRepository.h"
#include "tests/support/TestSupport.h"
#include "tests/Tovak/support/ManualClock.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/layout/PerfLog.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tovak {
namespace {

using namespace testing_diff;
using Budget = SideBySideDisplayBudget;
using Kind = DiffListLayout::Kind;

// Stands in for the owner of a list. Most overrides append a verb and an id or path to calls, so
// one comparison checks both what was asked and in which order. Line toggles and edit points go to
// vectors of their own, so a test that reads calls alone does not see them.
struct RecordingActions : DiffActions {
    std::vector<std::int64_t> toggled;
    std::vector<std::string> calls;
    std::vector<DiffEditPoint> editPoints;
    // The answer hasEditPoint gives. RowMenuCopiesAndEditsFromTheLine turns it off between two
    // menus, and the second comes without the edit entry and its separator.
    bool editable = true;
    void toggleLine(std::int64_t id, const FileDiff&) override { toggled.push_back(id); }
    void applyHunk(const DiffHunk& h, const FileDiff&) override { calls.push_back("hunk " + h.id); }
    void applySelection(const DiffHunk& h, const FileDiff&) override { calls.push_back("selection " + h.id); }
    void stageFile(const FileChange& f) override { calls.push_back("stage " + f.path); }
    void unstageFile(const FileChange& f) override { calls.push_back("unstage " + f.path); }
    void editFile(const std::string& p) override { calls.push_back("edit " + p); }
    // Holds the text of the latest comment; calls keeps the hunk id alone, so the two are compared
    // separately.
    std::string commentText;
    void comment(const std::string& text, const DiffHunk& h, const FileDiff&) override {
        calls.push_back("comment " + h.id);
        commentText = text;
    }
    void deleteComment(const std::string& id) override { calls.push_back("uncomment " + id); }
    bool hasEditPoint() const override { return editable; }
    void editPoint(const DiffEditPoint& p, const FileDiff&) override { editPoints.push_back(p); }
};

// Wraps one diff in the shared plan that setPlans takes. The diff stays reachable as plan->diff,
// which the preview and screenshot tests use to get back to fingerprints, hunks and line ids.
std::shared_ptr<const Budget::Plan> planOf(std::shared_ptr<const FileDiff> diff) {
    return std::make_shared<const Budget::Plan>(Budget::plan(std::move(diff)));
}

// One hunk: two context lines around a changed pair, then an added line.
const char* const pairPatch = "@@ -1,4 +1,5 @@\n"
                              " keep one\n"
                              "-let colour = alpha(red)\n"
                              "+let colour = beta(red, blue)\n"
                              " keep two\n"
                              "+added line\n"
                              " keep three\n";

// Searches from the given index inclusive, so the next block of a kind is found by passing the
// previous index plus one. Callers that dereference the result at once rely on their patch having
// such a block.
std::optional<size_t> firstBlock(const DiffListView& view, Kind kind, size_t from = 0) {
    const auto& blocks = view.listLayout().blocks();
    for (size_t i = from; i < blocks.size(); ++i)
        if (blocks[i].kind == kind) return i;
    return std::nullopt;
}

// Finds a line by its text without the leading patch marker and returns the first match over the
// hunks. A miss records a failure but does not stop the test, which goes on with -1.
std::int64_t lineID(const FileDiff& diff, std::string_view text) {
    for (const auto& hunk : diff.hunks())
        for (const auto& line : hunk.lines)
            if (line.text == text) return line.id;
    ADD_FAILURE() << "no line " << text;
    return -1;
}

// A shown list with its recorder. The recorder is declared before the view because members are
// built in order and destroyed in reverse: the view is constructed with it and reports clicks to
// it later, so it has to outlive the view.
struct ListFixture {
    RecordingActions actions;
    DiffListView view{actions};
    explicit ListFixture(std::vector<std::shared_ptr<const Budget::Plan>> plans, int width = 1000, int height = 500) {
        // With the scroll bar off, the viewport keeps the full width asked for, however long the
        // content is. The layout cases at 819 and 820 and the column positions depend on that.
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(width, height);
        view.setPlans(std::move(plans));
        view.show();
        // Lets the pending show and resize events run, so that tests find the final geometry
        // before they click or ask for row origins.
        QCoreApplication::processEvents();
    }
    // Clicks in viewport coordinates, 11 below the row's origin, which is the middle of a 22-high
    // row. Both coordinates are cut to whole pixels. A row without an origin fails the assertion,
    // which leaves this helper but not the calling test.
    void clickRow(size_t block, std::int64_t row, double x) {
        auto origin = view.rowOrigin(block, row);
        ASSERT_TRUE(origin);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(x), static_cast<int>(origin->y()) + 11));
    }
};

TEST(DiffListView, LayoutFollowsTheWidthOrThePreference) {
    ListFixture f({planOf(patchDiff(pairPatch))});
    struct Case {
        DiffLayout layout;
        int width;
        bool unified;
    };
    // The automatic choice turns at 820: 819 is still unified, 820 is side by side. The last two
    // cases set a preference against what the width would choose, side by side at 400 and unified
    // at 1400, and the preference wins.
    const Case cases[] = {
        {DiffLayout::automatic, 819, true},   {DiffLayout::automatic, 820, false}, {DiffLayout::automatic, 1400, false},
        {DiffLayout::automatic, 400, true},   {DiffLayout::sideBySide, 400, false}, {DiffLayout::unified, 1400, true},
    };
    for (const Case& c : cases) {
        f.view.setDiffLayout(c.layout);
        f.view.resize(c.width, 500);
        QCoreApplication::processEvents();
        // The cases name widths of the view; this makes sure that the viewport has the same width,
        // since a frame or scroll bar taking a few pixels would move the case at 820 to the other
        // side of the limit.
        ASSERT_EQ(f.view.viewport()->width(), c.width);
        EXPECT_EQ(f.view.unified(), c.unified) << c.width;
        // The rows canvas follows: unified draws one row per line, side by side one per pair.
        const auto rows = firstBlock(f.view, Kind::rows);
        ASSERT_TRUE(rows);
        EXPECT_EQ(f.view.rowsModel(*rows)->unified(), c.unified);
        // The patch has six lines, so unified gives six rows. Side by side puts the removed and
        // the added colour line into one row, which leaves five.
        EXPECT_EQ(f.view.rowsModel(*rows)->rowCount(), c.unified ? 6 : 5);
        // A rows block is 22 per row plus 12: 6 * 22 + 12 = 144 unified, 5 * 22 + 12 = 122 side by
        // side. Later tests work out their heights from the same two numbers.
        EXPECT_EQ(f.view.listLayout().blocks()[*rows].height, (c.unified ? 6 : 5) * 22 + 12);
    }
}

TEST(DiffListView, GutterClicksToggleTheLineTheCanvasNames) {
    const auto diff = patchDiff(pairPatch);
    ListFixture f({planOf(diff)});
    const size_t rows = *firstBlock(f.view, Kind::rows);
    // The right column begins one past the width of the left one, so x values for the new side are
    // counted from here.
    const double right = f.view.rowsModel(rows)->columnWidth() + 1;
    const std::int64_t removed = lineID(*diff, "let colour = alpha(red)");
    const std::int64_t added = lineID(*diff, "let colour = beta(red, blue)");
    const std::int64_t addedAlone = lineID(*diff, "added line");
    struct Case {
        std::int64_t row;
        double x;
        std::optional<std::int64_t> toggled;
    };
    // Side by side the rows are: 0 context, 1 the changed pair, 2 context, 3 the lone added line,
    // 4 context. The same row 1 names the removed line at the left gutter and the added one at the
    // right. The last case is cut to a whole pixel by clickRow and so lands just before the right
    // column.
    const Case cases[] = {
        {1, 12, removed},           {1, right + 12, added},  {3, right + 12, addedAlone},
        {3, 12, std::nullopt},      // the absent old cell
        {0, 12, std::nullopt},      // a context line
        {1, 40, std::nullopt},      // the line number, not the gutter
        {1, right - 0.3, std::nullopt},
    };
    for (const Case& c : cases) {
        f.actions.toggled.clear();
        f.clickRow(rows, c.row, c.x);
        if (c.toggled) EXPECT_EQ(f.actions.toggled, std::vector<std::int64_t>{*c.toggled}) << c.row << " " << c.x;
        else EXPECT_TRUE(f.actions.toggled.empty()) << c.row << " " << c.x;
    }

    // No range selection: a shift-click toggles its own line only, and a drag over the gutter of
    // three rows toggles the line it began on, once.
    const auto y = [&](std::int64_t row) { return static_cast<int>(f.view.rowOrigin(rows, row)->y()) + 11; };
    f.actions.toggled.clear();
    // One line is selected before the shift-click so that there would be something to extend from;
    // a range from row 1 to row 3 would report more than the single id expected below.
    f.view.setSelection(fileKey(*diff), {removed});
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(static_cast<int>(right) + 12, y(3)));
    EXPECT_EQ(f.actions.toggled, std::vector<std::int64_t>{addedAlone});
    f.actions.toggled.clear();
    QTest::mousePress(f.view.viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(right) + 12, y(1)));
    QTest::mouseMove(f.view.viewport(), QPoint(static_cast<int>(right) + 12, y(2)));
    QTest::mouseMove(f.view.viewport(), QPoint(static_cast<int>(right) + 12, y(3)));
    QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(right) + 12, y(3)));
    EXPECT_EQ(f.actions.toggled, std::vector<std::int64_t>{added});
    // Empties the selection again, so that the next check starts from a row that the owner has not
    // selected.
    f.view.setSelection(fileKey(*diff), {});

    // The view never selects by itself; the owner's new set is drawn with the checked box.
    EXPECT_FALSE(f.view.rowsModel(rows)->paint(1, 0).selected);
    f.view.setSelection(fileKey(*diff), {removed});
    EXPECT_TRUE(f.view.rowsModel(rows)->paint(1, 0).selected);
    const QImage image = f.view.viewport()->grab().toImage();
    const auto origin = *f.view.rowOrigin(rows, 1);
    // Samples a point inside the check box of the old side's gutter. The three channel differences
    // are summed and may reach 29, which leaves room for blending while still telling the accent
    // from an unchecked box.
    const QColor box = image.pixelColor(12, static_cast<int>(origin.y()) + 9);
    const QColor accent = ThemeState::currentPalette().color(ThemePalette::Role::accent, false);
    EXPECT_LT(std::abs(box.red() - accent.red()) + std::abs(box.green() - accent.green()) + std::abs(box.blue() - accent.blue()), 30);

    // Unified: one column, every changed line its own row.
    f.view.setDiffLayout(DiffLayout::unified);
    f.actions.toggled.clear();
    // In unified layout the pair takes two rows, so row 2 is the added line, and it is reached at
    // the left gutter because there is one column. The block index found before the flip still
    // names the same rows block.
    f.clickRow(rows, 2, 12);
    EXPECT_EQ(f.actions.toggled, std::vector<std::int64_t>{added});

    // Without line selection the gutter does nothing.
    f.view.setAllowsLineSelection(false);
    f.actions.toggled.clear();
    // Row 1 is the removed line here, one that a gutter click would toggle if line selection were
    // allowed.
    f.clickRow(*firstBlock(f.view, Kind::rows), 1, 12);
    EXPECT_TRUE(f.actions.toggled.empty());
}

TEST(DiffListView, AssistiveToolsSeeEachCanvasOnScreenByLayoutAndRowCount) {
    const auto diff = patchDiff(pairPatch);
    ListFixture f({planOf(diff), planOf(patchDiff(pairPatch, "f2"))});
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&f.view);
    ASSERT_TRUE(list);
    // One child for each rows canvas on screen. Both files fit into the 500-high viewport at
    // first, so there are two.
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("左右差异，5 行"));
    EXPECT_EQ(list->child(0)->role(), QAccessible::Grouping);
    EXPECT_EQ(list->indexOfChild(list->child(1)), 1);
    f.view.setDiffLayout(DiffLayout::unified);
    // The name is read again through the same interface after the flip, so it has to come from the
    // current layout: five rows become six.
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("统一差异，6 行"));
    f.view.resize(1000, 200);
    QCoreApplication::processEvents();
    // The full content height lies beyond the last possible scroll position. One child is still
    // found afterwards, so the request ends at the last screenful and shows the second file
    // instead of empty space.
    f.view.scrollToContentY(f.view.listLayout().height());  // the first file off screen
    EXPECT_EQ(list->childCount(), 1);
}

TEST(DiffListView, RowMenuCopiesAndEditsFromTheLine) {
    const auto diff = patchDiff(pairPatch);
    ListFixture f({planOf(diff)});
    const size_t rows = *firstBlock(f.view, Kind::rows);
    // Returns the entries of the menu at a row, with "-" for a separator. A place without a menu
    // gives an empty list, so a missing menu can be compared like the others.
    const auto titles = [&](std::int64_t row, double x) {
        std::vector<std::string> out;
        auto menu = f.view.rowMenu(QPoint(static_cast<int>(x), static_cast<int>(f.view.rowOrigin(rows, row)->y()) + 11));
        if (!menu) return out;
        for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return out;
    };
    // The x of 100 lies in the old column, so row 1 gives the removed line with its old number 2.
    // A context line has nothing to edit and gets the two copy entries without a separator.
    EXPECT_EQ(titles(1, 100), (std::vector<std::string>{"复制这一行", "复制行号 2", "-", "编辑这一处"}));
    EXPECT_EQ(titles(0, 100), (std::vector<std::string>{"复制这一行", "复制行号 1"}));
    EXPECT_TRUE(titles(3, 100).empty());  // the absent old cell

    auto menu = f.view.rowMenu(QPoint(100, static_cast<int>(f.view.rowOrigin(rows, 1)->y()) + 11));
    // The separator counts as an action, so index 0 copies the line and index 3, after the
    // separator at 2, is the edit entry.
    menu->actions()[0]->trigger();
    // The copied text is the line's own, without the minus sign that the patch has before it.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "let colour = alpha(red)");
    menu->actions()[3]->trigger();
    ASSERT_EQ(f.actions.editPoints.size(), 1u);

    f.actions.editable = false;
    EXPECT_EQ(titles(1, 100), (std::vector<std::string>{"复制这一行", "复制行号 2"}));
}

TEST(DiffListView, SidewaysWheelScrollsTheColumnUnderThePointer) {
    DiffSpec longLine;
    // Both lines are far wider than a column, 400 and 300 characters, so the small wheel steps
    // below are not cut short by the greatest offset.
    longLine.patch = "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-" + std::string(400, 'o') + "\n+" +
                     std::string(300, 'n') + "\n";
    ListFixture f({planOf(makeDiff(longLine))});
    const size_t rows = *firstBlock(f.view, Kind::rows);
    // Sends the wheel event straight to the viewport with the position as a fraction, unlike
    // clickRow, so a pointer can be placed 0.2 into the right column. The same delta is given as
    // pixels and as angle.
    const auto wheel = [&](double x, QPoint pixels) {
        const QPointF at(x, f.view.rowOrigin(rows, 0)->y() + 11);
        QWheelEvent event(at, f.view.viewport()->mapToGlobal(at), pixels, pixels, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f.view.viewport(), &event);
    };
    const DiffRowsModel& model = *f.view.rowsModel(rows);
    const double right = model.columnWidth() + 1;
    wheel(200, QPoint(-40, 0));
    // A negative sideways delta raises the offset by the same amount, and each column keeps its
    // own: the left one moves to 40 while the right one stays at 0.
    EXPECT_EQ(model.offset(0), 40);
    EXPECT_EQ(model.offset(1), 0);
    wheel(right + 0.2, QPoint(-30, 0));  // over the right column
    EXPECT_EQ(model.offset(1), 30);
    wheel(200, QPoint(-50, 50));  // as much down as sideways: the list scrolls, not the text
    EXPECT_EQ(model.offset(0), 40);
    // A huge delta in either direction stops at the ends of the range, 0 and the model's
    // maxOffset.
    wheel(200, QPoint(100000, 0));
    EXPECT_EQ(model.offset(0), 0);
    wheel(200, QPoint(-100000, 0));
    EXPECT_EQ(model.offset(0), model.maxOffset(0));
}

TEST(DiffListView, SearchMarksTheCurrentHitAndWrapsAcrossFiles) {
    DiffSpec second;
    second.path = "b.txt";
    second.patch = "diff --git a/b.txt b/b.txt\n--- a/b.txt\n+++ b/b.txt\n@@ -1,2 +1,2 @@\n-Beta old\n+gamma new\n keep\n";
    const auto a = patchDiff(pairPatch);
    const auto b = makeDiff(second);
    ListFixture f({planOf(a), planOf(b)});
    const size_t rowsA = *firstBlock(f.view, Kind::rows);
    const QImage before = f.view.viewport()->grab().toImage();

    // The query differs in case from both files: it matches "beta" in the added line of the first
    // and "Beta" in the removed line of the second.
    f.view.setSearchQuery("BETA");
    ASSERT_EQ(f.view.searchHits().size(), 2u);  // the new line of a.txt, the old line of b.txt
    EXPECT_EQ(f.view.searchHits()[0].fileKey, "working:a.txt");
    EXPECT_EQ(f.view.searchHits()[1].fileKey, "working:b.txt");
    ASSERT_EQ(f.view.currentHit(), 0u);
    const auto cell = f.view.rowsModel(rowsA)->paint(1, 1);
    ASSERT_TRUE(cell.searchRange);
    // The range is start and length: "let colour = " is 13 characters long and the match takes 4.
    // The old cell of the same row says alpha and therefore has no range.
    EXPECT_EQ(*cell.searchRange, (Utf16Range{13, 4}));
    EXPECT_FALSE(f.view.rowsModel(rowsA)->paint(1, 0).searchRange);

    // The hit is painted in the accent over its characters: the text area changed, the rest not.
    const QImage after = f.view.viewport()->grab().toImage();
    const auto y = static_cast<int>(f.view.rowOrigin(rowsA, 1)->y()) + 11;
    // The extra 89 skips the part of the right cell that lies before its text, so the pixels
    // counted below belong to the characters.
    const double right = f.view.rowsModel(rowsA)->columnWidth() + 1 + 89;
    int changed = 0;
    for (int x = static_cast<int>(right); x < static_cast<int>(right) + 400; ++x)
        if (before.pixel(x, y) != after.pixel(x, y)) ++changed;
    // Compares with a low bound, since the exact number of changed pixels depends on the font. The
    // pixel at x 20 lies outside the hit and has to stay the same.
    EXPECT_GT(changed, 10);
    EXPECT_EQ(before.pixel(20, y), after.pixel(20, y));

    f.view.nextHit();
    EXPECT_EQ(f.view.currentHit(), 1u);
    // The range is given for the current hit alone: after moving on to the second file, the first
    // hit's cell has none. With two hits, the next step wraps from 1 to 0 and the step back from 0
    // to 1.
    EXPECT_FALSE(f.view.rowsModel(rowsA)->paint(1, 1).searchRange);
    f.view.nextHit();
    EXPECT_EQ(f.view.currentHit(), 0u);
    f.view.previousHit();
    EXPECT_EQ(f.view.currentHit(), 1u);
    f.view.setSearchQuery("nowhere");
    EXPECT_TRUE(f.view.searchHits().empty());
    // With no hits there is no current index, so the old one does not survive a query that finds
    // nothing.
    EXPECT_FALSE(f.view.currentHit());
}

TEST(DiffListView, ContextGapsExpandAndCollapse) {
    test::TestRepo repo;
    auto diff = testing_diff::gapDiff(repo);
    GitRepository git(repo.path());
    ListFixture f({planOf(diff)}, 1000, 900);
    int loads = 0;
    // The answer comes later, as from a worker: the toggle shows the gap open at once.
    std::function<void()> answer;
    f.view.setGapLoader([&](const DiffContextGap& gap, const FileDiff& d, std::function<void(DiffListView::GapResult)> done) {
        ++loads;
        // The answer runs after the loader has returned, so it holds copies of the gap, the file
        // versions and the callback. The repository is taken by reference and outlives it in this
        // test.
        answer = [&git, gap, versions = *d.versions(), done] { done(gap.load(git, versions)); };
    });
    const auto gap = firstBlock(f.view, Kind::gap);
    ASSERT_TRUE(gap);
    // Both numbers are taken while the gap is closed and serve as the base for the growth checked
    // below: the whole height and the top of the block after the gap.
    const double height = f.view.listLayout().height();
    const double below = f.view.listLayout().top(*gap + 1);
    const auto click = [&] {
        // Block tops are content coordinates, so the scroll position is taken off to get a
        // viewport y. Ten further down is inside the toggle, which is 24 high and stays at the top
        // of the block when it is open.
        const int y = static_cast<int>(f.view.listLayout().top(*gap)) - f.view.verticalScrollBar()->value() + 10;
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, QPoint(200, y));
    };
    click();
    ASSERT_TRUE(f.view.gapExpanded(*gap));
    EXPECT_EQ(f.view.listLayout().blocks()[*gap].height, 48);  // the toggle and the waiting note
    // The gap goes from open to closed to open while the first read is unanswered. The loader must
    // not be asked again, which the count at the end of the test proves.
    click();  // closing and opening again while it loads reads once
    click();
    ASSERT_TRUE(answer);
    answer();
    ASSERT_TRUE(f.view.gapExpanded(*gap));
    // The 33 context lines make a canvas of 33 * 22 + 12 = 738. The open gap is then 24 + 738 =
    // 762 high: the waiting note is gone, and everything below has moved down by 738.
    const double grown = 33 * 22 + 12;  // lines 5 to 37
    EXPECT_EQ(f.view.listLayout().blocks()[*gap].height, 24 + grown);
    EXPECT_EQ(f.view.listLayout().top(*gap + 1), below + grown);
    EXPECT_EQ(f.view.listLayout().height(), height + grown);
    ASSERT_TRUE(f.view.rowsModel(*gap));
    EXPECT_EQ(f.view.rowsModel(*gap)->rowCount(), 33);
    EXPECT_EQ(f.view.rowsModel(*gap)->paint(0, 1).text, "l5");

    // The expansion survives a layout flip, and the gap rows follow it.
    f.view.setDiffLayout(DiffLayout::unified);
    EXPECT_TRUE(f.view.gapExpanded(*gap));
    // Context lines take one row each in either layout, so the gap keeps 33 rows while the hunks
    // around it change their row counts.
    EXPECT_EQ(f.view.rowsModel(*gap)->rowCount(), 33);
    // The closed height has to be worked out anew for the unified layout, because the changed
    // pairs now take more rows than when the first height was taken.
    const double unifiedHeight = f.view.listLayout().height() - grown;

    click();
    EXPECT_FALSE(f.view.gapExpanded(*gap));
    EXPECT_EQ(f.view.listLayout().blocks()[*gap].height, 24);
    EXPECT_EQ(f.view.listLayout().height(), unifiedHeight);
    // A closed gap has no rows model, so callers have to check the pointer before they use it. The
    // loaded lines are still kept, as reopening does not raise the load count.
    EXPECT_FALSE(f.view.rowsModel(*gap));
    click();  // loaded once, shown again
    EXPECT_TRUE(f.view.gapExpanded(*gap));
    EXPECT_EQ(loads, 1);
}

TEST(DiffListView, GapThatCannotLoadStaysClosedWithItsError) {
    test::TestRepo repo;
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "l" + std::to_string(i) + "\n";
    repo.write("a.txt", text);
    repo.commitAll();
    // The first three characters, "l1" and its line break, are replaced and one line is added at
    // the end. The two changes are far apart, so they form two hunks with a gap between them.
    repo.write("a.txt", "L1\n" + text.substr(3) + "l41\n");
    GitRepository git(repo.path());
    auto diff = std::make_shared<const FileDiff>(git.diff(git.currentState().files[0], ChangeArea::working));
    ListFixture f({planOf(diff)});
    // This loader answers before it returns, inside toggleGap. Empty versions make the load throw,
    // and the message goes to the callback as the error form of the result; without an answer the
    // gap would stay open with its waiting note.
    f.view.setGapLoader([&](const DiffContextGap& gap, const FileDiff&, std::function<void(DiffListView::GapResult)> done) {
        try {
            done(gap.load(git, FileVersions{}));
        } catch (const std::exception& e) {
            done(std::string(e.what()));
        }
    });
    const auto gap = *firstBlock(f.view, Kind::gap);
    f.view.toggleGap(gap);
    EXPECT_FALSE(f.view.gapExpanded(gap));
    // The height is the toggle alone, so neither the waiting note nor any rows are left after the
    // failure.
    EXPECT_EQ(f.view.listLayout().blocks()[gap].height, 24);
    EXPECT_FALSE(f.view.rowsModel(gap));

    // An answer after the list is gone is dropped.
    std::function<void(DiffListView::GapResult)> late;
    {
        // This list lives in an inner scope and is destroyed with its request unanswered, while
        // the callback is moved out and survives. Calling it afterwards must not reach into the
        // destroyed view.
        ListFixture g({planOf(diff)});
        g.view.setGapLoader([&](const DiffContextGap&, const FileDiff&, std::function<void(DiffListView::GapResult)> done) {
            late = std::move(done);
        });
        g.view.toggleGap(*firstBlock(g.view, Kind::gap));
    }
    ASSERT_TRUE(late);
    late(DiffContextGap::Content{});
}

TEST(DiffListView, HunkBarButtonsGoToTheActions) {
    const auto diff = patchDiff(pairPatch);
    ListFixture f({planOf(diff)});
    const size_t bar = *firstBlock(f.view, Kind::hunkBar);
    // The input holds plain pointers to the hunk and the diff, so the shared diff at the top of
    // the test has to stay alive while the input is in use.
    const HunkBarInput input{&diff->hunks()[0], diff.get(), {}, true};
    const HunkBar logic = HunkBar::make(input, f.actions);
    ASSERT_FALSE(logic.buttons.empty());
    // The rightmost button is the last of the bar's list; press it and compare with the logic.
    RecordingActions expected;
    // Runs the same action on a second recorder. The test thus fixes that the drawn button and the
    // bar's logic agree, without naming the button, and stays valid when the order of the buttons
    // changes.
    HunkBar::activate(logic.buttons.back().action, input, expected);
    const int y = static_cast<int>(f.view.listLayout().top(bar)) + 17;
    // Bars are 34 high, so 17 is their middle, and 16 from the right edge falls on the last
    // button.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, QPoint(f.view.viewport()->width() - 16, y));
    EXPECT_EQ(f.actions.calls, expected.calls);
}

TEST(DiffListView, CommentButtonOpensTheComposerWhoseTextGoesToTheActions) {
    const auto diff = patchDiff(pairPatch);
    ListFixture f({planOf(diff)});
    const size_t bar = *firstBlock(f.view, Kind::hunkBar);
    const int y = static_cast<int>(f.view.listLayout().top(bar)) + 17;
    // Walks along the bar in steps of 4 until a composer is open, so the test needs no knowledge
    // of where the button is. The loop stops at once when it opens, and a bar without the button
    // ends at the right edge and fails the next assertion.
    for (int x = 12; x < f.view.viewport()->width() && !f.view.composer(); x += 4)
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, QPoint(x, y));
    ASSERT_TRUE(f.view.composer());
    EXPECT_TRUE(f.actions.calls.empty());  // only the comment button was met on the way
    auto* composer = qobject_cast<HunkCommentPopup*>(f.view.composer());
    ASSERT_TRUE(composer);
    // Nothing has been typed yet, so the button that would add the comment has to be disabled.
    EXPECT_FALSE(composer->addButton()->isEnabled());
    // The spaces at both ends are there to be removed: the actions receive the text trimmed, with
    // the space inside it kept.
    composer->editor()->setPlainText(QStringLiteral("  为什么换成 beta？ "));
    composer->addButton()->click();
    EXPECT_EQ(f.actions.calls, std::vector<std::string>{"comment " + diff->hunks()[0].id});
    EXPECT_EQ(f.actions.commentText, "为什么换成 beta？");
}

TEST(DiffListView, WholeHunkStageUnderAFocusRingThemeLeavesFirstThenActs) {
    const std::string twoHunks = "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n@@ -20,3 +20,3 @@\n t\n-u\n+U\n v\n";
    struct Case {
        const char* theme;
        bool reduceMotion;
        bool leaves;
    };
    // The hunk leaves first only under lime with motion allowed. Reduced motion under the same
    // theme, and indigo with motion, both act at the click and keep the height.
    for (const Case c : {Case{"lime", false, true}, Case{"lime", true, false}, Case{"indigo", false, false}}) {
        const auto diff = patchDiff(twoHunks);
        // Declared before the view, which is given its address. Time moves only by advance, so the
        // delays below are exact and need no waiting.
        test::ManualClock clock;
        ThemeEnvironment env;
        env.setTheme(TovakTheme::unchecked(c.theme));
        env.setReduceMotion(c.reduceMotion);
        RecordingActions actions;
        // The view is built by hand because ListFixture sets its plans and shows the list in its
        // constructor, which leaves no place to bind the theme and the clock beforehand.
        DiffListView view(actions);
        ThemeScope::bind(&view, env);
        view.setClock(&clock);
        view.resize(1000, 500);
        view.setPlans({planOf(diff)});
        view.show();
        QCoreApplication::processEvents();
        const double height = view.listLayout().height();
        const size_t bar = *firstBlock(view, Kind::hunkBar);
        const int y = static_cast<int>(view.listLayout().top(bar)) + 17;
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(view.viewport()->width() - 16, y));  // "暂存此块"
        const std::vector<std::string> applied{"hunk " + diff->hunks()[0].id};
        if (!c.leaves) {
            EXPECT_EQ(actions.calls, applied) << c.theme;
            EXPECT_EQ(view.listLayout().height(), height);
            continue;
        }
        EXPECT_TRUE(actions.calls.empty());
        EXPECT_TRUE(view.hunkLeaving(fileKey(*diff), diff->hunks()[0].id));
        // The list loses the bar of 34 and three side by side rows, 3 * 22 + 12 = 78, so 112 in
        // all. This happens at the click, before the action is sent.
        EXPECT_EQ(view.listLayout().height(), height - 34 - (3 * 22 + 12));  // the list closes over it
        // The action waits for 300 milliseconds: at 299 nothing has been called, and one more
        // sends it. Adding the 1700 below makes the 2000 after which the hunk is shown again.
        clock.advance(std::chrono::milliseconds(299));
        EXPECT_TRUE(actions.calls.empty());
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(actions.calls, applied);
        // Two seconds after it was pressed the mark goes and the hunk (still in this diff) returns.
        clock.advance(std::chrono::milliseconds(1700));
        EXPECT_EQ(view.listLayout().height(), height);
        // A new read of the file brings it back at once.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(view.viewport()->width() - 16, y));
        // The second press hides the hunk again. The clock is not moved before the new plans
        // arrive, so the full height that follows comes from them and not from the time running
        // out.
        EXPECT_LT(view.listLayout().height(), height);
        view.setPlans({planOf(patchDiff(twoHunks, "f2"))});
        EXPECT_EQ(view.listLayout().height(), height);
    }
}

TEST(DiffListView, QuietBarsShowActionsForTheCurrentHoveredOrCommentedHunkAndMarkSeenOnes) {
    const std::string patch = "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n@@ -20,3 +20,3 @@\n t\n-u\n+U\n v\n";
    const auto diff = patchDiff(patch);
    // Another file whose hunks carry the same ids: marks of one file never reach the other.
    DiffSpec other;
    other.path = "b.txt";
    other.patch = "diff --git a/b.txt b/b.txt\n--- a/b.txt\n+++ b/b.txt\n" + patch;
    ListFixture f({planOf(diff), planOf(makeDiff(other))});
    f.view.setQuietHunkActions(true);
    // Each file has two hunks, so the list has four bars in order; first and second belong to
    // a.txt, the other two to b.txt.
    const size_t first = *firstBlock(f.view, Kind::hunkBar);
    const size_t second = *firstBlock(f.view, Kind::hunkBar, first + 1);
    const auto labels = [&](size_t bar) {
        std::vector<std::string> out;
        for (const auto& b : f.view.hunkBar(bar).buttons) out.push_back(b.label);
        return out;
    };
    EXPECT_TRUE(labels(first).empty());
    EXPECT_EQ(f.view.hunkBar(first).seenMark, HunkBar::SeenMark::slotOnly);  // the 18-point slot stays
    f.view.setCurrentHunk(hunkAnchor(*diff, diff->hunks()[0].id));
    // The list follows the order of the buttons on the bar. Being current brings out editing and
    // commenting, and the second bar stays empty because it is a different hunk.
    EXPECT_EQ(labels(first), (std::vector<std::string>{"编辑这一处", "评论此块"}));  // never stage or discard
    EXPECT_TRUE(labels(second).empty());
    const int y = static_cast<int>(f.view.listLayout().top(second)) + 17;
    QTest::mouseMove(f.view.viewport(), QPoint(300, y));
    EXPECT_EQ(labels(second), (std::vector<std::string>{"编辑这一处", "评论此块"}));
    // The block after a bar holds its rows, so the pointer is now over the second hunk's own
    // lines. Its actions go away, which shows that hovering counts on the bar and not on the rows.
    QTest::mouseMove(f.view.viewport(), QPoint(300, static_cast<int>(f.view.listLayout().top(second + 1)) + 30));
    EXPECT_TRUE(labels(second).empty());

    // The current bar is marked along its leading edge; seen hunks get the check, the others "新".
    const QImage image = f.view.viewport()->grab().toImage();
    // Samples the middle of the bar at x 1, inside the marker. The allowed difference is smaller
    // than for the check box, under 12 over the three channels.
    const QColor marker = image.pixelColor(1, static_cast<int>(f.view.listLayout().top(first)) + 17);
    const QColor accent = ThemeState::currentPalette().color(ThemePalette::Role::accent, false);
    EXPECT_LT(std::abs(marker.red() - accent.red()) + std::abs(marker.green() - accent.green()) + std::abs(marker.blue() - accent.blue()), 12);
    // Seen ids are given per file. A file with an entry marks its listed hunks as seen and its
    // others as fresh; a file without an entry, such as b.txt here, keeps the empty slot.
    f.view.setSeenHunks({{fileKey(*diff), {diff->hunks()[1].id}}});
    EXPECT_EQ(f.view.hunkBar(second).seenMark, HunkBar::SeenMark::seen);
    EXPECT_EQ(f.view.hunkBar(first).seenMark, HunkBar::SeenMark::fresh);
    // The inner search finds the third bar, the first of b.txt, and the outer one the fourth. That
    // hunk has the same id as the seen one in a.txt, so it would be marked too if the file key
    // were ignored.
    const size_t otherSecond = *firstBlock(f.view, Kind::hunkBar, *firstBlock(f.view, Kind::hunkBar, second + 1) + 1);
    EXPECT_EQ(f.view.hunkBar(otherSecond).seenMark, HunkBar::SeenMark::slotOnly);
    EXPECT_TRUE(labels(*firstBlock(f.view, Kind::hunkBar, second + 1)).empty());  // not current either
    f.view.setReadOnly(true);
    // The first hunk is still current and still unseen; read-only display overrides both, so its
    // mark and its buttons disappear.
    EXPECT_EQ(f.view.hunkBar(first).seenMark, HunkBar::SeenMark::slotOnly);  // no "新" in a read-only display
    EXPECT_TRUE(labels(first).empty());
}

TEST(DiffListView, AnOwnersHitAndPreviewAreMarkedLikeTheListsOwn) {
    const auto diff = patchDiff(pairPatch);
    ListFixture f({planOf(diff)});
    const size_t rows = *firstBlock(f.view, Kind::rows);
    const std::int64_t added = lineID(*diff, "let colour = beta(red, blue)");
    // The owner hands over one ready hit, and no query has been set. The list reports it as its
    // sole hit and draws it with the range it was given: characters 13 to 16 of the added line.
    f.view.setSearchHit(DiffSearchHit{fileKey(*diff), diff->hunks()[0].id, added, {13, 4}});
    ASSERT_EQ(f.view.searchHits().size(), 1u);
    EXPECT_EQ(f.view.rowsModel(rows)->paint(1, 1).searchRange, (Utf16Range{13, 4}));
    f.view.setSearchHit(std::nullopt);
    EXPECT_FALSE(f.view.rowsModel(rows)->paint(1, 1).searchRange);

    // A preview has a file key, an optional hunk id and a set of line ids. Naming the added line
    // marks its cell and leaves the removed one in the same row alone. An unknown hunk id marks
    // nothing, and no hunk id with no lines marks both changed cells but not the context row.
    f.view.setActionPreview(std::make_pair(fileKey(*diff), DiffActionPreview{diff->hunks()[0].id, {added}}));
    EXPECT_TRUE(f.view.rowsModel(rows)->paint(1, 1).preview);
    EXPECT_FALSE(f.view.rowsModel(rows)->paint(1, 0).preview);
    f.view.setActionPreview(std::make_pair(fileKey(*diff), DiffActionPreview{"another", {}}));
    EXPECT_FALSE(f.view.rowsModel(rows)->paint(1, 1).preview);
    f.view.setActionPreview(std::make_pair(fileKey(*diff), DiffActionPreview{std::nullopt, {}}));  // every changed line
    EXPECT_TRUE(f.view.rowsModel(rows)->paint(1, 0).preview);
    EXPECT_FALSE(f.view.rowsModel(rows)->paint(0, 0).preview);
}

// Screenshot scenarios, written for a person to look at.
TEST(DiffListView, NonTextFilesShowTheOwnersPreviewWhereTheirBodyGoes) {
    test::TestRepo repo;
    repo.write("a.txt", "a\n");
    repo.commitAll();
    // An untracked image and a text file whose hunk comes first.
    repo.write("a.txt", "b\n");
    // The length is given because the text contains null characters; built from the bare literal,
    // the string would end at the first of them.
    repo.write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    GitRepository git(repo.path());
    std::vector<std::shared_ptr<const Budget::Plan>> plans;
    for (const auto& file : git.currentState().files)
        plans.push_back(planOf(std::make_shared<const FileDiff>(git.diff(file, ChangeArea::working))));
    ASSERT_EQ(plans.size(), 2u);
    ListFixture f(plans, 1000, 400);
    EXPECT_FALSE(firstBlock(f.view, Kind::preview));  // no maker: the file names itself as before

    std::vector<ChangePreviewView::Input> made;
    // Setting the maker is enough to bring in the preview block; the plans are not set again. The
    // widget is returned without a parent, and the list makes it a child of its viewport.
    f.view.setPreviewMaker([&](const ChangePreviewView::Input& input) -> QWidget* {
        made.push_back(input);
        auto* w = new QWidget;
        w->setObjectName("preview");
        return w;
    });
    const auto block = firstBlock(f.view, Kind::preview);
    ASSERT_TRUE(block);
    QWidget* preview = f.view.previewWidget("working:logo.png");
    // Whether the image is in view at first depends on the heights above it, so both cases are
    // handled. If it is below, no widget may exist until scrolling brings its block into the
    // viewport.
    const bool onScreen = f.view.listLayout().top(*block) < f.view.viewport()->height();
    if (!onScreen) {
        EXPECT_EQ(preview, nullptr);  // made only once it meets the viewport
        f.view.scrollToContentY(f.view.listLayout().top(*block));
        QCoreApplication::processEvents();
        preview = f.view.previewWidget("working:logo.png");
    }
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].path, "logo.png");
    EXPECT_EQ(made[0].kind, FilePreviewKind::image);
    // The revision is the fingerprint of the file's diff. Index 1 relies on the repository listing
    // a.txt before logo.png.
    EXPECT_EQ(made[0].revision, plans[1]->diff->fingerprint());
    EXPECT_EQ(preview->parentWidget(), f.view.viewport());
    EXPECT_EQ(preview->geometry(), f.view.canvasRect(*block));

    // Scrolling carries it along; the same diffs again keep it.
    f.view.scrollToContentY(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(preview->geometry(), f.view.canvasRect(*block));
    // The same plans keep both the widget and the count of made previews, so a refresh without
    // changes does not build the preview anew.
    f.view.setPlans(plans);
    EXPECT_EQ(f.view.previewWidget("working:logo.png"), preview);
    EXPECT_EQ(made.size(), 1u);
    // A list without the file drops its preview.
    f.view.setPlans({plans[0]});
    EXPECT_EQ(f.view.previewWidget("working:logo.png"), nullptr);
    // The ending is matched without regard to case, and it is taken from the last part of the
    // path: a folder called a.png does not make the file inside it an image.
    EXPECT_EQ(filePreviewKind("docs/Report.PDF"), FilePreviewKind::document);
    EXPECT_EQ(filePreviewKind("a.png/readme"), std::nullopt);
}

TEST(DiffListView, ReportsTheCurrentHunksFrameAsItMoves) {
    test::TestRepo repo;
    auto diff = testing_diff::gapDiff(repo);
    GitRepository git(repo.path());
    ListFixture f({planOf(diff)}, 1000, 900);
    std::vector<QRectF> frames;
    f.view.setCurrentFrameReporter([&](const QRectF& frame) { frames.push_back(frame); });
    EXPECT_TRUE(frames.empty());  // no current hunk
    const auto& plan = *f.view.listLayout().file(0).plan;
    ASSERT_EQ(plan.sections.size(), 2u);
    // The second section lies below the gap, so its frame can be moved later by opening the gap.
    // Setting it reports the frame once, before the call returns.
    f.view.setCurrentHunk(hunkAnchor(*diff, plan.sections[1].id()));
    ASSERT_EQ(frames.size(), 1u);
    // Searches from the block after the gap, because the first hunk bar of the list belongs to the
    // section above it.
    const auto bar = firstBlock(f.view, Kind::hunkBar, *firstBlock(f.view, Kind::gap) + 1);
    ASSERT_TRUE(bar);
    const auto& layout = f.view.listLayout();
    EXPECT_EQ(frames[0].top(), layout.top(*bar));
    EXPECT_EQ(frames[0].bottom(), layout.top(*bar + 2));  // the bar and its rows
    f.view.setCurrentHunk(hunkAnchor(*diff, plan.sections[1].id()));
    EXPECT_EQ(frames.size(), 1u);  // the same frame is not reported again

    // The gap above it opens: the frame moves down by the gap's new height.
    f.view.setGapLoader([&](const DiffContextGap& gap, const FileDiff& d, std::function<void(DiffListView::GapResult)> done) {
        done(gap.load(git, *d.versions()));
    });
    f.view.toggleGap(*firstBlock(f.view, Kind::gap));
    // Opening may report more than one frame on the way, so the test asks for at least one new
    // frame and compares the last: it is lower, with the same height, since the hunk itself has
    // not changed.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_GT(frames.back().top(), frames[0].top());
    EXPECT_EQ(frames.back().height(), frames[0].height());
}

// Sixty files of six hunks, every second hunk changing only white space (folded to one row, so
// the height estimated from the lines is wrong for it).
std::vector<std::shared_ptr<const FileDiff>> manyFiles() {
    std::vector<std::shared_ptr<const FileDiff>> diffs;
    for (int f = 0; f < 60; ++f) {
        std::string patch;
        for (int h = 0; h < 6; ++h) {
            const std::string at = std::to_string(1 + h * 20), count = h % 2 ? ",4" : ",5";
            patch += "@@ -" + at + count + " +" + at + count + " @@\n keep " + std::to_string(h) + "\n";
            // The two sides of an odd hunk differ only in two leading spaces. Even hunks carry the
            // word "needle" once, so a file has three of them, which the search test counts on.
            if (h % 2) patch += "-  spaced " + std::to_string(h) + "\n+spaced " + std::to_string(h) + "\n keep more\n";
            else patch += "-old " + std::to_string(f) + "\n-gone\n+new " + std::to_string(f) + " needle\n keep more\n+added\n";
            patch += " keep last\n";
        }
        DiffSpec spec;
        spec.path = "dir/file" + std::to_string(f) + ".txt";
        spec.patch = "diff --git a/" + spec.path + " b/" + spec.path + "\n--- a/" + spec.path + "\n+++ b/" + spec.path + "\n" + patch;
        diffs.push_back(makeDiff(spec));
    }
    return diffs;
}

TEST(DiffListView, PlansMadeWhenNeededPlaceEveryTargetWhereTheFullyPlannedListHasIt) {
    const auto diffs = manyFiles();
    std::vector<std::shared_ptr<const Budget::Plan>> all;
    for (const auto& d : diffs) all.push_back(planOf(d));
    // Starts without plans so that folding is switched on before they arrive, as it is for the
    // other list. This one is fully planned and serves as the reference for every position.
    ListFixture full({}, 1000, 500);
    full.view.setFoldWhitespace(true);
    full.view.setPlans(all);

    RecordingActions actions;
    DiffListView lazy(actions);
    lazy.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lazy.resize(1000, 500);
    lazy.setFoldWhitespace(true);
    lazy.show();
    QCoreApplication::processEvents();
    size_t made = 0;
    // Starts with an empty plan for every file and a function that makes one by index. It hands
    // out the very plans that the reference list uses, so a difference in position can come only
    // from the time of planning.
    lazy.setPendingPlans(diffs, std::vector<std::shared_ptr<const Budget::Plan>>(diffs.size()), [&](size_t i) {
        ++made;
        return all[i];
    });
    // Only what reaches a screen below the viewport is planned, and it is laid out exactly.
    ASSERT_TRUE(lazy.plansPending());
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, 10u);
    const auto& layout = lazy.listLayout();
    const auto& reference = full.view.listLayout();
    const auto firstPending = [&] {
        for (size_t i = 0; i < diffs.size(); ++i)
            if (lazy.planPending(i)) return i;
        return diffs.size();
    };
    const size_t prefix = firstPending();
    // The block where the first unplanned file begins. Its top lies at least two viewport heights
    // down: the visible screen and one more below it.
    const size_t exactBlocks = *layout.anchorBlock(fileKey(*diffs[prefix]));
    EXPECT_GE(layout.top(exactBlocks), 2.0 * lazy.viewport()->height());
    // The comparison includes the first unplanned block itself, because its top depends only on
    // the blocks above it, and those are exact.
    for (size_t b = 0; b <= exactBlocks; ++b) ASSERT_EQ(layout.top(b), reference.top(b)) << b;

    // A hunk far below: its file and all above it are planned before it is placed.
    const std::string far = hunkAnchor(*diffs[40], diffs[40]->hunks()[3].id);
    // A hunk in an unplanned file has no position yet, so the lookup gives nothing instead of an
    // estimate. Callers have to plan through its file first, as the next step does.
    EXPECT_FALSE(layout.anchorTop(far));
    lazy.planThroughFile(fileKey(*diffs[40]));
    ASSERT_TRUE(layout.anchorTop(far));
    EXPECT_EQ(*layout.anchorTop(far), *reference.anchorTop(far));
    // Planning stops at the file asked for; the one after it is still pending.
    EXPECT_TRUE(lazy.planPending(41));

    // The current hunk's frame, further down still, is the fully planned list's.
    std::optional<QRectF> frame, expected;
    lazy.setCurrentFrameReporter([&](const QRectF& r) { frame = r; });
    full.view.setCurrentFrameReporter([&](const QRectF& r) { expected = r; });
    const std::string current = hunkAnchor(*diffs[50], diffs[50]->hunks()[1].id);
    // File 50 is still unplanned in the lazy list. Making its hunk current plans down to it by
    // itself, as the frame is reported with the exact position and no call to planThroughFile.
    lazy.setCurrentHunk(current);
    full.view.setCurrentHunk(current);
    ASSERT_TRUE(frame && expected);
    EXPECT_EQ(*frame, *expected);

    // Scrolling into estimated files lays them out before they are seen; plans that come later
    // leave the scroll position and what is on screen as they were.
    const double fileTop = *reference.anchorTop(fileKey(*diffs[52]));
    lazy.scrollToContentY(fileTop);
    // The scroll position is kept in whole pixels, so the target is rounded down. It equals the
    // reference position because the files above the target are planned before the scroll is set.
    EXPECT_EQ(lazy.contentScroll(), std::floor(fileTop));
    EXPECT_FALSE(lazy.planPending(52));
    const size_t shownPrefix = firstPending();
    ASSERT_LT(shownPrefix, diffs.size());
    // The first file that is still estimated begins at or below the lower edge of the viewport, so
    // nothing estimated is on screen.
    EXPECT_GE(*layout.anchorTop(fileKey(*diffs[shownPrefix])), lazy.contentScroll() + lazy.viewport()->height());
    EXPECT_NE(layout.height(), reference.height());  // the folded hunks below are still estimated
    const QImage before = lazy.viewport()->grab().toImage();
    std::vector<std::pair<size_t, std::shared_ptr<const Budget::Plan>>> rest;
    // Supplies a plan for each of the 60 files, including those already planned, so the list has
    // to accept a plan that it already has.
    for (size_t i = 0; i < diffs.size(); ++i) rest.emplace_back(i, all[i]);
    lazy.supplyPlans(rest);
    EXPECT_FALSE(lazy.plansPending());
    EXPECT_EQ(lazy.contentScroll(), std::floor(fileTop));
    EXPECT_EQ(layout.height(), reference.height());
    // The total height has changed to the exact one, yet the picture is the same pixel for pixel,
    // because only blocks below the viewport were corrected.
    EXPECT_EQ(lazy.viewport()->grab().toImage(), before);
}

TEST(DiffListView, SearchingAListWithPendingPlansSearchesEveryFile) {
    const auto diffs = manyFiles();
    RecordingActions actions;
    DiffListView lazy(actions);
    lazy.resize(1000, 500);
    lazy.show();
    lazy.setPendingPlans(diffs, std::vector<std::shared_ptr<const Budget::Plan>>(diffs.size()),
                         [&](size_t i) { return planOf(diffs[i]); });
    ASSERT_TRUE(lazy.plansPending());
    lazy.setSearchQuery("needle");
    // Three even hunks in each of the 60 files give 180 hits. Finding them needs the lines of
    // every file, so the search leaves no plan pending.
    EXPECT_EQ(lazy.searchHits().size(), 60u * 3);
    EXPECT_FALSE(lazy.plansPending());
    // The walk starts at hit 0. With three hits per file, hit 162 is 54 * 3, the first in the file
    // with index 54.
    for (int i = 0; i < 162; ++i) lazy.nextHit();  // hit 162: the 55th file's first
    EXPECT_EQ(lazy.searchHits()[*lazy.currentHit()].fileKey, fileKey(*diffs[54]));
    const double scroll = lazy.contentScroll();
    // The bounds are loose on purpose: the top of the hit's file has to be above the lower edge of
    // the viewport, and the next file must not have reached the upper edge.
    EXPECT_GT(scroll, *lazy.listLayout().anchorTop(fileKey(*diffs[54])) - lazy.viewport()->height());
    EXPECT_LT(scroll, *lazy.listLayout().anchorTop(fileKey(*diffs[55])));
}

TEST(DiffListView, TheReviewPagesTracesTimeTheCanvasLayout) {
    test::ManualClock clock;
    test::TempDir dir;
    const std::string path = dir / "perf.log";
    PerfLog log(PerfOptions::fromArguments({"Tovak", "--perf-log", path}), clock, clock.wallNow());
    ASSERT_TRUE(log.isOpen());
    RecordingActions actions;
    DiffListView view(actions);
    view.setPerfLog(&log);
    view.resize(1000, 400);
    const auto plan = planOf(patchDiff("@@ -1 +1 @@\n-a\n+b\n"));
    // Reads the file from disk each time, so it counts entries that have really been written while
    // the log is still open.
    const auto marks = [&] {
        size_t n = 0;
        for (const std::string& line : splitNonEmpty(readFile(path), '\n'))
            if (line.find(".phase.canvasLayout") != std::string::npos) ++n;
        return n;
    };
    log.beginUITrace("allChanges.open", false);
    view.setPlans({plan});
    EXPECT_EQ(marks(), 0u);  // only in the log's focus mode
    log.focusOnly = true;
    // The view is never shown in this test: setting the plans lays out the canvases and writes the
    // entry by itself, and the same plan again is measured again.
    view.setPlans({plan});
    const auto lines = splitNonEmpty(readFile(path), '\n');
    ASSERT_EQ(marks(), 1u);
    // A search from the end limited to position 0 is a test for the prefix: the entry begins with
    // the name of the running trace, followed by the phase and a tab.
    EXPECT_EQ(lines.back().rfind("allChanges.open.phase.canvasLayout\t", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("\tsample=1 "), std::string::npos) << lines.back();
    const auto refresh = log.beginUITrace("allChanges.refreshFrame", false);
    view.setPlans({plan});
    EXPECT_EQ(marks(), 2u);
    EXPECT_NE(readFile(path).find("allChanges.refreshFrame.phase.canvasLayout"), std::string::npos);
    // The sample number is the id of the trace that is running, so the entry belongs to the
    // refresh and not to the trace begun before it.
    EXPECT_NE(readFile(path).find("sample=" + std::to_string(refresh.id) + " "), std::string::npos);
    log.beginUITrace("history.open", false);
    view.setPlans({plan});
    EXPECT_EQ(marks(), 2u);  // other traces are not the review page's
}

TEST(DiffListView, Screenshots) {
    const QString dir = QStringLiteral(TOVAK_SCREENSHOT_DIR);
    // Creates the folder with its parents, since saving an image does not create missing folders.
    QDir().mkpath(dir);
    DiffSpec longLine;
    longLine.path = "src/long.cpp";
    longLine.patch = "diff --git a/src/long.cpp b/src/long.cpp\n--- a/src/long.cpp\n+++ b/src/long.cpp\n@@ -10,3 +10,3 @@\n"
                     " int main() {\n-    return compute(" + std::string(300, 'x') + ");\n+    return compute(" +
                     std::string(280, 'x') + ", 7);\n }\n";
    DiffSpec words;
    words.path = "src/colour.ts";
    words.patch = "diff --git a/src/colour.ts b/src/colour.ts\n--- a/src/colour.ts\n+++ b/src/colour.ts\n"
                  "@@ -1,8 +1,8 @@\n import { mix } from './mix';\n-const primary = rgb(12, 40, 200);\n-const border = "
                  "\"solid 1px\";\n+const primary = hsl(220, 80, 50);\n+const border = \"dashed 2px\";\n export function "
                  "tint(c) {\n-\treturn mix(c, primary, 0.2);\n+\treturn mix(c, primary, 0.35);\n }\n+export const alpha = 0.5;\n";
    const auto plans = std::vector<std::shared_ptr<const Budget::Plan>>{
        planOf(makeDiff(words)), planOf(patchDiff(pairPatch)), planOf(makeDiff(longLine))};
    struct Scenario {
        const char* name;
        int width;
        std::function<void(DiffListView&, const std::vector<std::shared_ptr<const Budget::Plan>>&)> setup;
    };
    // The unified picture needs no setup, as its width of 760 is under the 820 at which the
    // automatic layout changes to two columns.
    const Scenario scenarios[] = {
        {"side-by-side", 1100, [](DiffListView&, const auto&) {}},
        {"unified", 760, [](DiffListView&, const auto&) {}},
        {"long-line", 1100, [](DiffListView& v, const auto&) { v.scrollToContentY(v.listLayout().anchorTop("working:src/long.cpp").value_or(0)); }},
        {"word-highlights", 900, [](DiffListView& v, const auto&) { v.setDiffLayout(DiffLayout::sideBySide); }},
        {"selection", 1100,
         [](DiffListView& v, const auto& p) {
             const FileDiff& d = *p[0]->diff;
             std::set<std::int64_t> chosen;
             // Chooses the changed lines that mention "primary", four in this patch, and leaves
             // the border and alpha lines out, so the picture shows checked and unchecked boxes
             // side by side.
             for (const auto& line : d.hunks()[0].lines)
                 if (line.kind != DiffLineKind::context && line.text.find("primary") != std::string::npos) chosen.insert(line.id);
             v.setSelection(fileKey(d), chosen);
         }},
        {"search", 1100, [](DiffListView& v, const auto&) { v.setSearchQuery("primary"); v.nextHit(); }},
        {"quiet-current-seen", 1100,
         [](DiffListView& v, const auto& p) {
             // The first file's hunk is current and the second file's is seen, so one picture
             // shows the marker with its buttons, and the check on a quiet bar.
             v.setShowsHeaders(false);
             v.setQuietHunkActions(true);
             v.setCurrentHunk(hunkAnchor(*p[0]->diff, p[0]->diff->hunks()[0].id));
             v.setSeenHunks({{fileKey(*p[1]->diff), {p[1]->diff->hunks()[0].id}}});
         }},
    };
    for (const Scenario& s : scenarios) {
        RecordingActions actions;
        DiffListView view(actions);
        view.resize(s.width, 640);
        view.setPlans(plans);
        view.show();
        QCoreApplication::processEvents();
        // The setup runs on a list that is already shown and laid out, since scrolling to an
        // anchor needs its position. The events after it let the change settle before the picture
        // is taken.
        s.setup(view, plans);
        QCoreApplication::processEvents();
        const QString path = dir + "/diff-" + QString::fromLatin1(s.name) + ".png";
        // No picture is compared with a stored one; the test fails only when one cannot be
        // written, and it then stops before the remaining scenarios.
        ASSERT_TRUE(view.grab().save(path)) << path.toStdString();
    }
}

} // namespace
} // namespace tovak
