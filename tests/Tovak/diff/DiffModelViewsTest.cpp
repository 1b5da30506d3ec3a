// The diff views over a real model: line selection and staging through the model against a real
// repository (compared with `git apply --cached` of the same lines), the settings controls bound
// both ways, the list following the model's layout, fold, busy flag, comments and return point;
// the column stacks with their dividers and room flag, the editor columns and the terminal
// columns over test doubles of the areas they host; and their screenshot scenarios.
#include "Tovak/diff/DiffKeys.h"
#include "Tovak/diff/UnifiedRows.h"
#include "Tovak/diff/views/ChangePreviewView.h"
#include "Tovak/diff/views/DiffSettingsControls.h"
#include "Tovak/diff/views/EditorColumnsView.h"
#include "Tovak/diff/views/PaneColumnsStack.h"
#include "Tovak/diff/views/SideBySideDiff.h"
#include "Tovak/diff/views/SplitMenu.h"
#include "Tovak/diff/views/TerminalColumnsView.h"
#include "Tovak/theme/views/PaneTabs.h"
#include "Tovak/theme/views/ThemedSegmented.h"

#include "tests/Tovak/support/FakeEditorWorkspace.h"
#include "tests/Tovak/support/ModelHarness.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace tovak {
namespace {

using Kind = DiffListLayout::Kind;

// The search includes `from` itself, so looking for a second block of a kind has to start one past
// the first.
std::optional<size_t> firstBlock(const DiffListView& view, Kind kind, size_t from = 0) {
    const auto& blocks = view.listLayout().blocks();
    for (size_t i = from; i < blocks.size(); ++i)
        if (blocks[i].kind == kind) return i;
    return std::nullopt;
}

// The pointer leads into the diff passed in and is good only as long as that diff is. When the
// same text occurs twice with one kind, the first line wins.
const DiffLine* lineOf(const FileDiff& diff, DiffLineKind kind, std::string_view text) {
    for (const auto& hunk : diff.hunks())
        for (const auto& line : hunk.lines)
            if (line.kind == kind && line.text == text) return &line;
    return nullptr;
}

// A project open in a model, with one changed file whose working diff the model has loaded.
struct ModelFixture {
    // Members are destroyed in reverse order, so the model goes before the harness and the
    // repository it uses.
    test::TestRepo repo;
    test::ModelHarness harness;
    std::unique_ptr<TovakModel> model;

    ModelFixture(const std::string& before, const std::string& after, const std::string& path = "a.txt") {
        // The first text is committed and the second stays in the work tree, which makes the
        // change a working one with nothing staged.
        repo.write(path, before);
        repo.commitAll();
        repo.write(path, after);
        model = harness.makeModel(false);
        harness.open(*model, repo.path());
        loadDiffs(ChangeArea::working);
    }
    // Reads the state and the diffs straight from the repository and replaces the model's whole
    // list. References obtained through diff() must not be used across this call.
    void loadDiffs(ChangeArea area) {
        const auto snapshot = model->project.repository->currentState();
        FileDiffList diffs;
        for (const auto& f : snapshot.files)
            if (area == ChangeArea::working ? f.hasWorking() : f.hasStaged()) diffs.push_back(model->project.repository->diff(f, area));
        model->changes.fileDiffs = std::move(diffs);
    }
    // Needs a loaded list that is not empty; front() of an empty list is undefined.
    const FileDiff& diff() const { return model->changes.fileDiffs->front(); }
};

// The base is built first, so the view is created over a model that already has its diff, and it
// is destroyed before that model.
struct DiffFixture : ModelFixture {
    SideBySideDiff view;
    DiffFixture(const std::string& before, const std::string& after, DiffListSeams seams = {}, int width = 1000)
        : ModelFixture(before, after), view(*model, std::move(seams)) {
        view.resize(width, 600);
        view.show();
        settle();
    }
    DiffListView& list() { return view.list(); }
    // The first pass delivers what a property change has queued, the harness then finishes the
    // model's work, and the second pass lets the view take up the results.
    void settle() {
        QCoreApplication::processEvents();
        harness.settle();
        QCoreApplication::processEvents();
    }
    // Clicks the selection gutter of a line: the old column for a removal, the new for an addition.
    void clickLine(const DiffLine& line) {
        // Looks in the first block of rows alone, so a line of a later hunk is not found and the
        // assertion fails. Such an assertion leaves this helper, not the calling test.
        const size_t rows = *firstBlock(list(), Kind::rows);
        // This local hides the fixture's own `model`; it describes the rows of one block.
        const auto* model = list().rowsModel(rows);
        const auto row = rowIndexOfLine(line.id, list().listLayout().rows(list().listLayout().blocks()[rows]), model->unified());
        ASSERT_TRUE(row);
        const auto origin = list().rowOrigin(rows, *row);
        // Side by side, the new column starts after the old one and a divider of 1, so an addition
        // is clicked at columnWidth + 13. In the unified layout both kinds share the gutter at 12.
        const double x = !model->unified() && line.kind == DiffLineKind::addition ? model->columnWidth() + 1 + 12 : 12;
        // The 11 added to the row's origin is half the row height of 22, so the click lands in the
        // middle of the row.
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(x), static_cast<int>(origin->y()) + 11));
        settle();
    }
};

// A model with a committed one-file repository open in it.
struct OpenProject {
    // The work tree is left clean: tests using this need an open project but no diff.
    test::TestRepo repo;
    test::ModelHarness harness;
    std::unique_ptr<TovakModel> model;
    OpenProject() {
        repo.write("a.txt", "a\n");
        repo.commitAll();
        model = harness.makeModel(false);
        harness.open(*model, repo.path());
    }
    const std::string& root() const { return *model->project.repositoryURL.get(); }
};

// A path with a colon before it names the copy in the index, not the one in the work tree.
std::string indexText(const test::TestRepo& repo, const std::string& path) { return repo.git({"show", ":" + path}); }

TEST(SideBySideDiff, SelectedLinesStagedThroughTheModelGiveTheIndexGitApplyGives) {
    const std::string before = "one\ntwo\nthree\nfour\n";
    const std::string after = "one\nTWO\nthree\nFOUR\nfive\n";
    struct Case {
        std::vector<std::pair<DiffLineKind, std::string>> lines;
        std::string patch;  // the same lines as a patch for git apply --cached
    };
    // Lines left unselected must not reach the index: an unselected deletion stays as context and
    // an unselected addition is dropped. In the last case four goes and five comes without FOUR,
    // giving one, two, three, five.
    const Case cases[] = {
        {{{DiffLineKind::deletion, "two"}, {DiffLineKind::addition, "TWO"}},
         "@@ -1,4 +1,4 @@\n one\n-two\n+TWO\n three\n four\n"},
        {{{DiffLineKind::addition, "five"}}, "@@ -1,4 +1,5 @@\n one\n two\n three\n four\n+five\n"},
        {{{DiffLineKind::deletion, "four"}, {DiffLineKind::addition, "five"}},
         "@@ -1,4 +1,4 @@\n one\n two\n three\n-four\n+five\n"},
    };
    for (const Case& c : cases) {
        DiffFixture f(before, after);
        std::set<std::int64_t> expected;
        for (const auto& [kind, text] : c.lines) {
            const DiffLine* line = lineOf(f.diff(), kind, text);
            ASSERT_TRUE(line) << text;
            f.clickLine(*line);
            expected.insert(line->id);
        }
        ASSERT_EQ(f.model->changes.selectedLines->at("a.txt"), expected);
        EXPECT_EQ(f.list().rowsModel(*firstBlock(f.list(), Kind::rows))->selected(), expected);

        // The bar offers the selection's button; pressing it stages exactly those lines.
        const size_t bar = *firstBlock(f.list(), Kind::hunkBar);
        // Turns the bar's place in the content into a viewport position by taking off the scroll,
        // then goes 17 down into the bar.
        const int y = static_cast<int>(f.list().listLayout().top(bar) - f.list().contentScroll()) + 17;
        bool pressed = false;
        // The button's place is not known to the test, so the pointer moves from the right edge in
        // steps of 3. It clicks where the hovered action carries exactly the chosen line ids,
        // which keeps it from pressing a button meant for other lines.
        for (int x = f.list().viewport()->width() - 12; x > 0 && !pressed; x -= 3) {
            QTest::mouseMove(f.list().viewport(), QPoint(x, y));
            const auto& hovered = f.list().hoveredAction();
            if (hovered && hovered->second.lineIDs == expected) {
                QTest::mouseClick(f.list().viewport(), Qt::LeftButton, {}, QPoint(x, y));
                pressed = true;
            }
        }
        ASSERT_TRUE(pressed);
        f.settle();
        EXPECT_FALSE(f.model->project.busy.get());
        EXPECT_FALSE(f.model->changes.selectedLines->count("a.txt"));  // the new diff numbers its lines anew

        // A second repository with the same committed text gives an independent result to compare
        // with. The patch file written there stays untracked and does not enter its index.
        test::TestRepo reference;
        reference.write("a.txt", before);
        reference.commitAll();
        reference.write("patch.diff", "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n" + c.patch);
        reference.git({"apply", "--cached", "patch.diff"});
        EXPECT_EQ(indexText(f.repo, "a.txt"), indexText(reference, "a.txt"));
        EXPECT_EQ(f.repo.read("a.txt"), after);  // the work tree is left alone
        EXPECT_TRUE(f.model->review.undoLabel->has_value());
    }
}

TEST(SideBySideDiff, HeaderButtonsStageAndUnstageTheWholeFileAndOpenIt) {
    DiffFixture f("one\n", "one\ntwo\n");
    const size_t header = *firstBlock(f.list(), Kind::fileHeader);
    auto buttons = f.list().headerButtons(header);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].first, "编辑");
    EXPECT_EQ(buttons[1].first, "暂存文件");

    // Busy: the buttons do nothing and no line can be selected.
    f.model->project.busy = true;
    // The list follows the busy flag through the event loop, so the flag has to settle before the
    // click.
    f.settle();
    QTest::mouseClick(f.list().viewport(), Qt::LeftButton, {}, buttons[1].second.center().toPoint());
    f.settle();
    EXPECT_EQ(f.repo.git({"diff", "--cached", "--name-only"}), "");
    EXPECT_FALSE(f.list().rowsModel(*firstBlock(f.list(), Kind::rows))->canSelect());
    f.model->project.busy = false;
    f.settle();
    EXPECT_TRUE(f.list().rowsModel(*firstBlock(f.list(), Kind::rows))->canSelect());

    QTest::mouseClick(f.list().viewport(), Qt::LeftButton, {}, buttons[1].second.center().toPoint());
    f.settle();
    EXPECT_EQ(f.repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");

    // The list shows what the model has loaded. After staging, the staged diff must be loaded for
    // the same button to offer the reverse step.
    f.loadDiffs(ChangeArea::staged);
    f.settle();
    // Asked for again, since the caption and the rectangles belong to the list as it was before
    // the reload.
    buttons = f.list().headerButtons(*firstBlock(f.list(), Kind::fileHeader));
    EXPECT_EQ(buttons[1].first, "取消暂存");
    QTest::mouseClick(f.list().viewport(), Qt::LeftButton, {}, buttons[1].second.center().toPoint());
    f.settle();
    EXPECT_EQ(f.repo.git({"diff", "--cached", "--name-only"}), "");
}

TEST(SideBySideDiff, FollowsTheModelsLayoutAndFoldsWhiteSpaceOnlyHunks) {
    std::string before, after;
    for (int i = 0; i < 30; ++i) {
        before += "line " + std::to_string(i) + "\n";
        after += (i == 3 ? "    line 3" : i == 25 ? "LINE 25" : "line " + std::to_string(i)) + std::string("\n");
    }
    DiffFixture f(before, after);
    EXPECT_FALSE(f.list().unified());
    f.model->settings.diffLayout = DiffLayout::unified;
    f.settle();
    EXPECT_TRUE(f.list().unified());
    f.model->settings.diffLayout = DiffLayout::automatic;
    f.settle();
    EXPECT_FALSE(f.list().unified());  // 1000 points wide

    EXPECT_FALSE(firstBlock(f.list(), Kind::foldRow));
    f.model->settings.foldWhitespace = true;
    f.settle();
    const auto fold = firstBlock(f.list(), Kind::foldRow);
    ASSERT_TRUE(fold);
    EXPECT_EQ(f.list().listLayout().blocks()[*fold].section, 0u);  // only the indented hunk folds
    EXPECT_FALSE(firstBlock(f.list(), Kind::foldRow, *fold + 1));
    const int y = static_cast<int>(f.list().listLayout().top(*fold) - f.list().contentScroll()) + 10;
    QTest::mouseClick(f.list().viewport(), Qt::LeftButton, {}, QPoint(200, y));
    f.settle();
    EXPECT_FALSE(firstBlock(f.list(), Kind::foldRow));
    // Opened for as long as the list shows the file, a new read of it included.
    f.loadDiffs(ChangeArea::working);
    f.settle();
    EXPECT_FALSE(firstBlock(f.list(), Kind::foldRow));
}

TEST(SettingsControls, LayoutPickerAndFoldToggleAreBoundBothWays) {
    test::ModelHarness harness;
    auto model = harness.makeModel(false);
    DiffLayoutPicker picker(*model);
    WhitespaceFoldToggle fold(*model);
    picker.show();
    fold.show();
    QCoreApplication::processEvents();
    // The segments run automatic, side by side, unified, as the checks with 0, 1 and 2 in this
    // test show.
    EXPECT_EQ(picker.segments().selectedIndex(), 1);  // side by side before any configuration
    EXPECT_EQ(picker.segments().options()[0].title, QStringLiteral("自动"));
    EXPECT_EQ(picker.segments().toolTip(), QStringLiteral("自动：按差异区宽度选择并排或统一"));
    QTest::mouseClick(&picker.segments(), Qt::LeftButton, {}, picker.segments().segmentRect(2).center().toPoint());
    // The click reaches the model at once. In the other direction the control is checked after the
    // event loop has run, as the next steps do.
    EXPECT_EQ(model->settings.diffLayout.get(), DiffLayout::unified);
    EXPECT_TRUE(model->savePending());
    model->settings.diffLayout = DiffLayout::automatic;
    QCoreApplication::processEvents();
    EXPECT_EQ(picker.segments().selectedIndex(), 0);

    EXPECT_FALSE(fold.isChecked());
    EXPECT_EQ(fold.text(), QStringLiteral("折叠空白改动"));
    fold.click();
    EXPECT_TRUE(model->settings.foldWhitespace.get());
    model->settings.foldWhitespace = false;
    QCoreApplication::processEvents();
    EXPECT_FALSE(fold.isChecked());
}

// Thirty hunks far apart, so that each stands well below the one before.
std::pair<std::string, std::string> manyHunks() {
    std::string before, after;
    for (int i = 0; i < 600; ++i) {
        before += "row " + std::to_string(i) + "\n";
        after += (i % 20 == 10 ? "ROW " : "row ") + std::to_string(i) + "\n";
    }
    return {before, after};
}

TEST(SideBySideDiff, ReturnsToTheHunkAndCentresTheEditedRow) {
    const auto [before, after] = manyHunks();
    DiffFixture f(before, after);
    const DiffHunk& hunk = f.diff().hunks()[20];
    const DiffLine* line = lineOf(f.diff(), DiffLineKind::addition, "ROW 410");
    ASSERT_TRUE(line);
    DiffEditReturn back{"a.txt", ChangeArea::working, TovakContent::diff, f.diff().fingerprint(), hunk.id, hunk.header, 411, line->id, "R1"};
    // Taken before the request, so that the scroll position can be compared with where the hunk
    // stood. The scroll moves by whole points, hence the floor in the checks.
    const double hunkTop = *f.list().listLayout().anchorTop(hunkAnchor(f.diff(), hunk.id));
    f.model->review.diffEditReveal = back;
    QCoreApplication::processEvents();  // the observer's refresh: the hunk to the top at once
    EXPECT_EQ(f.list().contentScroll(), std::floor(hunkTop));
    f.settle();  // then the row is centred
    const double rowTop = *f.list().listLayout().returnRowTop(back);
    // The middle of a row is 11 below its top, and that point goes to half the viewport height.
    // The tolerance of 1 allows for rounding to whole points.
    EXPECT_NEAR(f.list().contentScroll(), rowTop + 11 - f.list().viewport()->height() / 2.0, 1);

    // Carried out once: scrolling away and refreshing does not bring it back.
    f.list().scrollToContentY(0);
    // A change that has nothing to do with the return makes the list refresh. If the request were
    // carried out at each refresh, the list would jump back to the row.
    f.model->changes.selectedLines = LineSelection{{"a.txt", {line->id}}};
    f.settle();
    EXPECT_EQ(f.list().contentScroll(), 0);

    // Another fingerprint: the hunk by its header, but no centring of the row.
    back.id = "R2";
    back.fingerprint = "older";
    // No hunk has this id, so the match must come from the header, which still names the same
    // lines. With the older fingerprint the line id no longer counts, and the scroll stops at the
    // hunk.
    back.hunkID = "gone";
    f.model->review.diffEditReveal = back;
    f.settle();
    EXPECT_EQ(f.list().contentScroll(), std::floor(hunkTop));
}

TEST(SideBySideDiff, CommentRequestsScrollToTheirHunkOrToTheNotice) {
    const auto [before, after] = manyHunks();
    DiffListSeams seams;
    // Declared before the fixture because the lambda below refers to it for as long as the view
    // lives.
    std::vector<std::string> deleted;
    seams.deleteComment = [&](const std::string& id) { deleted.push_back(id); };
    seams.commentHunk = [](const ReviewComment& c, const FileDiff& d) -> std::optional<std::string> {
        if (c.firstLine == 999) return std::nullopt;
        return d.hunks()[10].id;
    };
    DiffFixture f(before, after, seams);
    ReviewComment shown;
    shown.id = "C1";
    shown.projectPath = *f.model->project.repositoryURL.get();
    shown.path = "a.txt";
    shown.firstLine = shown.lastLine = 211;
    shown.body = "这里为什么要大写？";
    ReviewComment elsewhere = shown;
    elsewhere.id = "C2";
    elsewhere.firstLine = elsewhere.lastLine = 999;
    elsewhere.body = "另一条";
    f.model->review.reviewComments = ReviewCommentList{shown, elsewhere};
    f.settle();
    // Both listed at the file's top while no comment is asked for.
    ASSERT_TRUE(firstBlock(f.list(), Kind::comment));
    EXPECT_TRUE(firstBlock(f.list(), Kind::comment, *firstBlock(f.list(), Kind::comment) + 1));

    f.model->changes.reviewCommentReveal = ReviewCommentReveal{"Q1", shown};
    f.settle();
    const auto revealed = firstBlock(f.list(), Kind::revealedComment);
    ASSERT_TRUE(revealed);
    // The comment asked for stands within the section of its own hunk.
    EXPECT_EQ(f.list().listLayout().blocks()[*revealed].section, 10u);
    EXPECT_EQ(f.list().contentScroll(), std::floor(*f.list().listLayout().anchorTop(hunkAnchor(f.diff(), f.diff().hunks()[10].id))));
    QTest::mouseClick(f.list().viewport(), Qt::LeftButton, {}, f.list().commentDeleteButton(*revealed).center().toPoint());
    EXPECT_EQ(deleted, std::vector<std::string>{"C1"});

    // A comment whose change is not shown: the notice opens the list and is scrolled to.
    f.model->changes.reviewCommentReveal = ReviewCommentReveal{"Q2", elsewhere};
    f.settle();
    EXPECT_EQ(f.list().listLayout().blocks().front().kind, Kind::commentNotice);
    EXPECT_EQ(f.list().contentScroll(), 0);
    // A request for the other area changes nothing.
    ReviewComment staged = shown;
    // The list shows the working diff, so a request for the staged area finds nothing to do here.
    // The notice left by Q2 has to go as well.
    staged.area = ChangeArea::staged;
    f.model->changes.reviewCommentReveal = ReviewCommentReveal{"Q3", staged};
    f.settle();
    EXPECT_NE(f.list().listLayout().blocks().front().kind, Kind::commentNotice);
    EXPECT_FALSE(firstBlock(f.list(), Kind::revealedComment));
}

// A pane's columns held by the test.
struct HeldColumns : EditorColumnsHost {
    // Empty until a test sets it. Tests write to it directly, which notifies nobody, so a view
    // learns of the change by refresh() or by a change in the model.
    std::optional<PaneColumns> held;
    std::vector<std::string> calls;
    // Counts the writes, which lets a test tell the live movement of a drag from the one store at
    // its end.
    int stores = 0;
    std::optional<PaneColumns> columns() const override { return held; }
    void store(PaneColumns c) override {
        held = std::move(c);
        ++stores;
    }
    QWidget* makeTabStrip(const std::string& id) override {
        auto* l = new QLabel(QString::fromStdString("tabs " + id.substr(0, 4)));
        l->setObjectName("tab-strip");
        return l;
    }
    QWidget* makeEditorPane(const std::string& id) override {
        auto* l = new QLabel(QString::fromStdString("editor " + id.substr(0, 4)));
        l->setObjectName("editor-pane");
        return l;
    }
    QWidget* makeDiffPane() override {
        auto* l = new QLabel("diff");
        l->setObjectName("diff-pane");
        return l;
    }
    void splitEditor(bool right) override { calls.push_back(right ? "split right" : "split left"); }
    void closeEditorColumn(const std::string& id) override { calls.push_back("close " + id); }
    void returnToDiff() override { calls.push_back("return"); }
};

PaneColumns columnsOf(std::vector<PaneColumn> list, std::vector<double> fractions, size_t active = 0) {
    PaneColumns c;
    c.columns = std::move(list);
    c.fractions = std::move(fractions);
    // Reads from c.columns because `list` has been moved from. `active` must be a valid index, and
    // the fractions need one entry for each column.
    c.activeID = c.columns[active].id;
    return c;
}

TEST(PaneColumnsStack, DividerDragsLiveStoresOnReleaseAndEqualisesOnDoubleClick) {
    test::ModelHarness harness;
    auto model = harness.makeModel(false);
    HeldColumns host;
    host.held = columnsOf({PaneColumn::fresh(), PaneColumn::fresh()}, {0.5, 0.5});
    PaneColumnsStack stack(TovakPane::editor, *model, host, 320);
    stack.resize(1000, 300);
    stack.setColumns({new QWidget, new QWidget}, host.held->fractions);
    stack.show();
    QCoreApplication::processEvents();
    // The divider takes 7 of the 1000, leaving 993 for the columns. Half of that is 496.5, which
    // the widget shows as 497.
    EXPECT_EQ(stack.columnWidgets()[0]->width(), 497);  // 496.5 of 993
    const auto range = stack.layout().dividerRange(0);
    EXPECT_EQ(range.lower, 320);
    // The right column keeps its minimum too: 993 - 320 = 673.
    EXPECT_EQ(range.upper, 673);
    EXPECT_TRUE(model->settings.splitRoom->at(TovakPane::editor));  // 1000 / 3 ≥ 320

    // Drag by the mouse: only the stack's own fractions move until the button is released.
    PaneColumnDivider* divider = stack.dividers()[0];
    const QPointF mid(3, 150);
    // sendEvent handles the event before it returns, so the checks after each step need no event
    // loop.
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, divider->mapToGlobal(at), Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(divider, &e);
    };
    int begun = 0, ended = 0;
    // The callbacks are installed for the whole class and refer to these local counters. They are
    // replaced by empty ones before the counters go out of scope.
    PaneColumnsLiveResize::install([&] { ++begun; }, [&] { ++ended; });
    send(QEvent::MouseButtonPress, mid, Qt::LeftButton);
    send(QEvent::MouseMove, mid + QPointF(100, 0), Qt::LeftButton);
    EXPECT_EQ(host.stores, 0);
    EXPECT_EQ(begun, 1);  // the window's live-resize flag is up while the divider moves
    EXPECT_EQ(ended, 0);
    EXPECT_NEAR(stack.layout().width(0), 596.5, 0.01);
    EXPECT_EQ(stack.columnWidgets()[0]->width(), 597);
    send(QEvent::MouseButtonRelease, mid + QPointF(100, 0), Qt::NoButton);
    EXPECT_EQ(host.stores, 1);
    EXPECT_EQ(ended, 1);
    // The stored value is a share of the 993 without the divider, not of the full 1000.
    EXPECT_NEAR(host.held->fractions[0], 596.5 / 993, 1e-9);
    EXPECT_NEAR(host.held->fractions[0] + host.held->fractions[1], 1, 1e-12);

    // Past the limit the drag stops at the other column's minimum.
    stack.setFractions(host.held->fractions);
    stack.beginDrag(0);
    // Far beyond the range, so the left column stops at 673 and the right one keeps 320.
    stack.dragTo(0, 2000);
    stack.endDrag(0);
    EXPECT_NEAR(host.held->fractions[0], 1 - 320.0 / 993, 1e-9);

    QTest::mouseDClick(divider, Qt::LeftButton, {}, mid.toPoint());
    EXPECT_EQ(host.held->fractions, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(begun, ended);  // a double click's own press and release stay balanced

    // A divider replaced in the middle of a drag still ends the live resize.
    send(QEvent::MouseButtonPress, mid, Qt::LeftButton);
    stack.setColumns({new QWidget, new QWidget}, host.held->fractions);
    // Widgets deleted later are not destroyed by plain event processing outside a running loop, so
    // the deferred deletes are sent explicitly. The end of the live resize is checked after that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(begun, ended);
    PaneColumnsLiveResize::install({}, {});

    // The room flag follows the width, written only when it changes.
    test::PropertySpy spy(*model);
    stack.resize(959, 300);
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->settings.splitRoom->at(TovakPane::editor));
    // At 959 a third is just under 320 and the flag turns false. At 958 it would be false again,
    // so nothing is written and the count stays 1; at 960 a third is exactly 320 and there is
    // room.
    stack.resize(958, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(PropertyId::splitRoom), 1u);
    stack.resize(960, 300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->settings.splitRoom->at(TovakPane::editor));
    EXPECT_EQ(splitBlocker(*model, TovakPane::changes), "这一栏不能拆分");
}

TEST(PaneColumnsStack, TerminalColumnsAreTheOpenProjectsAndAreSaved) {
    OpenProject project;
    auto& model = project.model;
    ModelTerminalColumns host(*model);
    EXPECT_FALSE(host.columns());
    resizeColumns(host, 0, 0.3, 0.1);  // nothing stored, nothing to do
    EXPECT_TRUE(model->settings.terminalColumns->empty());
    // Columns are kept by repository path, so the host finds them only for the project that is
    // open.
    model->settings.terminalColumns =
        PaneColumnsMap{{*model->project.repositoryURL.get(), columnsOf({PaneColumn::fresh(), PaneColumn::fresh(), PaneColumn::fresh()}, {0.2, 0.3, 0.5})}};
    // Asks for 0.05 with a minimum of 0.1, so column 1 gets 0.1. The pair shares 0.3 + 0.5 = 0.8,
    // which leaves 0.7 for its right neighbour; column 0 is not touched.
    resizeColumns(host, 1, 0.05, 0.1);
    EXPECT_NEAR(host.columns()->fractions[1], 0.1, 1e-12);
    EXPECT_NEAR(host.columns()->fractions[2], 0.7, 1e-12);
    EXPECT_TRUE(model->savePending());
    resizeColumns(host, 2, 0.5, 0.1);  // no right neighbour
    EXPECT_NEAR(host.columns()->fractions[2], 0.7, 1e-12);
    equalizeColumns(host);
    EXPECT_NEAR(host.columns()->fractions[0], 1.0 / 3, 1e-12);
    // Columns are stored by now, but no terminal session is open, and that is what blocks the
    // split.
    EXPECT_EQ(splitBlocker(*model, TovakPane::terminal), "先打开终端");
}

struct EditorFixture {
    test::ModelHarness harness;
    // Built from the harness by its initialiser, so the harness has to be declared above it.
    std::unique_ptr<TovakModel> model = harness.makeModel(false);
    HeldColumns host;
    // The argument true makes the column a diff column.
    PaneColumn first = PaneColumn::fresh(), second = PaneColumn::fresh(), diff = PaneColumn::fresh(true);
    EditorFixture() {
        first.tabs = {"a.txt", "b.txt"};
        first.selected = "a.txt";
        second.tabs = {"c.txt"};
        second.selected = "c.txt";
    }
};

TEST(EditorColumnsView, MarksTheActiveColumnAndOffersCloseAndReturn) {
    EditorFixture f;
    f.host.held = columnsOf({f.first}, {1});
    EditorColumnsView view(*f.model, f.host);
    view.resize(1200, 400);
    view.show();
    QCoreApplication::processEvents();
    auto* only = view.column(f.first.id);
    ASSERT_TRUE(only);
    EXPECT_FALSE(only->active());  // one column: no mark and no close button
    // isVisibleTo asks whether the button would show if its column did, so a hidden ancestor
    // cannot distort the answer.
    EXPECT_FALSE(only->closeButton()->isVisibleTo(only));

    f.host.held = columnsOf({f.first, f.second}, {0.5, 0.5}, 1);
    f.model->changes.content = TovakContent::editor;
    // The columns were changed in the host alone, and the view is told by hand.
    view.refresh();
    EXPECT_EQ(view.column(f.first.id), only);  // the column keeps its widgets
    EXPECT_FALSE(only->active());
    EXPECT_TRUE(view.column(f.second.id)->active());
    EXPECT_TRUE(only->closeButton()->isVisibleTo(only));
    static_cast<QAbstractButton*>(only->closeButton())->click();
    EXPECT_EQ(f.host.calls.back(), "close " + f.first.id);

    // An editor column beside the diff column: the mark follows the content.
    f.host.held = columnsOf({f.first, f.diff}, {0.5, 0.5}, 0);
    f.model->changes.content = TovakContent::diff;
    view.refresh();
    EXPECT_TRUE(view.column(f.diff.id)->active());
    EXPECT_FALSE(view.column(f.first.id)->active());
    EXPECT_EQ(view.column(f.diff.id)->titleText(), QStringLiteral("差异"));
    f.model->changes.content = TovakContent::editor;
    // Twelve copies of one diff are enough, as the title shows just their number. No refresh()
    // follows: the view watches the model's properties itself.
    f.model->changes.fileDiffs = FileDiffList(12, FileDiff(FileChange("x", std::nullopt, ".", "M", false), ChangeArea::working, "", {}, "f", true, std::nullopt));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.column(f.diff.id)->active());
    EXPECT_TRUE(view.column(f.first.id)->active());
    EXPECT_EQ(view.column(f.diff.id)->titleText(), QStringLiteral("差异  12 个文件"));

    // "回到改动" only in the column showing the file opened from the diff, only in the editor.
    auto* back = view.column(f.first.id)->returnButton();
    EXPECT_FALSE(back->isVisibleTo(view.column(f.first.id)));
    // The path equals the selected tab of the first column, which is what makes the button appear
    // there.
    f.model->review.diffEditReturn = DiffEditReturn{"a.txt", ChangeArea::working, TovakContent::diff, "f", {}, {}, 1, {}, "R"};
    QCoreApplication::processEvents();
    EXPECT_TRUE(back->isVisibleTo(view.column(f.first.id)));
    f.model->project.busy = true;
    QCoreApplication::processEvents();
    EXPECT_FALSE(back->isEnabled());
    f.model->project.busy = false;
    QCoreApplication::processEvents();
    static_cast<QAbstractButton*>(back)->click();
    // The button hands the return to the host; the view does not change the page itself.
    EXPECT_EQ(f.host.calls.back(), "return");
    f.model->changes.content = TovakContent::diff;
    QCoreApplication::processEvents();
    EXPECT_FALSE(back->isVisibleTo(view.column(f.first.id)));
}

TEST(EditorOrDiffPage, ShowsTheDiffAloneUntilTheEditorOrADiffColumn) {
    EditorFixture f;
    f.host.held = columnsOf({f.first}, {1});
    EditorOrDiffPage page(*f.model, f.host);
    page.resize(1000, 400);
    page.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.showsColumns());
    f.model->changes.content = TovakContent::editor;
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.showsColumns());
    // The columns are swapped without notice, and the change of content after it makes the page
    // decide again. The history content would not call for columns, so the diff column must be the
    // reason.
    f.host.held = columnsOf({f.first, f.diff}, {0.5, 0.5});
    f.model->changes.content = TovakContent::history;
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.showsColumns());  // the diff column exists
}

TEST(SplitMenu, SaysWhyItCannotSplitAndSplitsEitherWay) {
    test::ModelHarness harness;
    auto model = harness.makeModel(false);
    std::vector<bool> splits;
    EditorSplitMenu menu(*model, [&](bool right) { splits.push_back(right); });
    EXPECT_FALSE(menu.isEnabled());
    EXPECT_EQ(menu.toolTip(), QStringLiteral("不能拆分：先打开一个项目"));
    // From here each step removes the obstacle just named and uncovers the next: project, chosen
    // change, page, open file, room. The order of the checks is thus part of what is tested.
    auto workspace = std::make_shared<test::FakeEditorWorkspace>("/r");
    model->settings.editorWorkspace = workspace;
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.toolTip(), QStringLiteral("不能拆分：左侧先选一处改动"));
    model->changes.content = TovakContent::history;
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.toolTip(), QStringLiteral("不能拆分：切到编辑或差异页后可以拆分"));
    model->changes.content = TovakContent::editor;
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.toolTip(), QStringLiteral("不能拆分：先打开一个文件"));
    workspace->openFile("a.txt");
    model->settings.splitRoom = SplitRoomMap{{TovakPane::editor, false}};
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.toolTip(), QStringLiteral("不能拆分：窗口太窄，放不下再一栏"));
    // A pane with no entry in the map counts as having room; only an entry of false blocks the
    // split.
    model->settings.splitRoom = SplitRoomMap{};
    QCoreApplication::processEvents();
    EXPECT_TRUE(menu.isEnabled());
    EXPECT_EQ(menu.toolTip(), QStringLiteral("拆分：在左边或右边再开一栏，同时看两处"));
    const auto actions = menu.itemsMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("向左拆分（Ctrl+Alt+\\）"));
    // The actions can be triggered without opening the menu. The first splits to the left and
    // passes false, the second to the right and passes true.
    actions[0]->trigger();
    actions[1]->trigger();
    EXPECT_EQ(splits, (std::vector<bool>{false, true}));
}

struct Session final : TerminalSessionBase {
    // The id and the name belong to the base class, so they are set in the body and not in an
    // initialiser list.
    Session(std::string i, std::string n) {
        id = std::move(i);
        name = std::move(n);
    }
    std::optional<std::string> currentDirectory() const override { return std::nullopt; }
};

struct TerminalHost : TerminalColumnsHost {
    std::vector<std::string> calls;
    bool unseen = true;
    // Counts the terminal panes made, which shows whether a change of tabs builds one again.
    int panes = 0;
    QWidget* makeTerminalPane(const TerminalSessionPointer& s) override {
        ++panes;
        auto* l = new QLabel(QString::fromStdString("terminal " + s->name));
        l->setObjectName("terminal-pane");
        return l;
    }
    QWidget* makeAgentPane() override { return new QLabel("agent"); }
    std::vector<std::string> uniqueTitles(const TerminalSessionList& sessions) const override {
        std::vector<std::string> out;
        std::map<std::string, int> seen;
        for (const auto& s : sessions) {
            // The counter starts at 0, so the first session of a name keeps it plain and the
            // second "zsh" becomes "zsh 2". The numbering follows the order of the list passed in.
            const int n = ++seen[s->name];
            out.push_back(n == 1 ? s->name : s->name + " " + std::to_string(n));
        }
        return out;
    }
    bool agentUnseen() const override { return unseen; }
    void selectTerminal(const std::string& id) override { calls.push_back("select " + id); }
    void renameTerminal(const TerminalSessionPointer& s) override { calls.push_back("rename " + s->id); }
    void closeTerminal(const std::string& id) override { calls.push_back("close " + id); }
    void splitTerminal(bool right, const std::string& s, const std::string&) override {
        calls.push_back(std::string(right ? "split right " : "split left ") + s);
    }
    void moveTerminalTab(const std::string& k, const std::string&, bool forward) override {
        calls.push_back(std::string(forward ? "move right " : "move left ") + k);
    }
    void openAgentTab() override { calls.push_back("agent"); }
    void closeTerminalColumn(const std::string& id) override { calls.push_back("close column " + id); }
};

TEST(TerminalColumnsView, TabsPerColumnTheAgentTabFirstAndTheTerminalKeptBeneathIt) {
    OpenProject project;
    auto& model = project.model;
    auto s1 = std::make_shared<Session>("S1", "zsh");
    auto s2 = std::make_shared<Session>("S2", "zsh");
    auto s3 = std::make_shared<Session>("S3", "server");
    model->settings.terminalTabs = TerminalSessionList{s1, s2, s3};
    PaneColumn left = PaneColumn::fresh(), right = PaneColumn::fresh();
    left.tabs = {"S1", "S3"};
    left.selected = "S3";
    // GONE has no session behind it and is also the selected key, so the view has to leave out its
    // tab and fall back to a terminal that exists.
    right.tabs = {"S2", "GONE"};
    right.selected = "GONE";
    model->settings.terminalColumns = PaneColumnsMap{{*model->project.repositoryURL.get(), columnsOf({left, right}, {0.5, 0.5})}};
    TerminalHost host;
    TerminalColumnsView view(*model, host);
    view.resize(900, 300);
    view.show();
    QCoreApplication::processEvents();

    auto* first = view.column(left.id);
    auto* second = view.column(right.id);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->tabs().size(), 3u);  // S1, S3 and the agent tab
    EXPECT_EQ(first->tabs()[0].title, "zsh");
    EXPECT_EQ(first->tabs()[2].title, "AI •");  // an unseen agent session
    EXPECT_EQ(first->shownSession(), "S3");
    ASSERT_EQ(second->tabs().size(), 1u);     // the closed session has no tab; no agent tab here
    EXPECT_EQ(second->tabs()[0].title, "zsh 2");  // unique over all tabs, not per column
    EXPECT_EQ(second->shownSession(), "S2");       // the selected key is gone: the first terminal
    EXPECT_TRUE(first->tabs()[0].canSplit);
    // There is no column to the left of the first one, and none to the right of the last.
    EXPECT_FALSE(first->tabs()[0].canMoveLeft);
    EXPECT_TRUE(first->tabs()[0].canMoveRight);
    EXPECT_TRUE(second->tabs()[0].canMoveLeft);
    EXPECT_FALSE(second->tabs()[0].canMoveRight);
    EXPECT_TRUE(first->active());
    EXPECT_FALSE(second->active());

    static_cast<QAbstractButton*>(first->tabWidget(0))->click();
    static_cast<QAbstractButton*>(first->tabWidget(2))->click();
    // The caller owns the menu that tabMenu returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(second->tabMenu(0));
    ASSERT_TRUE(menu);
    // Picks the two entries by their text. The calls are recorded in menu order, so the comparison
    // below also fixes that the split comes before the move.
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("向右拆分") || a->text() == QStringLiteral("移到左边一栏")) a->trigger();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"select S1", "agent", "split right S2", "move left S2"}));

    // The agent tab selected: the first column shows the agent pane over its terminal, which stays.
    const int panes = host.panes;
    model->settings.aiTabSelected = true;
    QCoreApplication::processEvents();
    EXPECT_TRUE(first->agentShown());
    EXPECT_FALSE(second->agentShown());
    EXPECT_EQ(first->tabs()[2].title, "AI");  // no dot while it is selected
    // Tab 1 is S3, still the chosen terminal of the column. It merely loses its mark while the
    // agent tab is selected, and gets it back afterwards.
    EXPECT_FALSE(first->tabs()[1].selected);
    EXPECT_EQ(host.panes, panes);
    model->settings.aiTabSelected = false;
    QCoreApplication::processEvents();
    EXPECT_FALSE(first->agentShown());
    EXPECT_TRUE(first->tabs()[1].selected);
}

// Screenshot scenarios of the views over the model.
TEST(DiffModelViews, Screenshots) {
    // The directory comes from the build as a macro. The images are written and not compared; a
    // scenario fails when one of its assertions does, such as saving the image.
    const QString dir = QStringLiteral(TOVAK_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    {
        std::string before, after;
        for (int i = 0; i < 40; ++i) {
            before += "const value" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
            after += (i == 4 ? "    const value4 = 4;" : i == 20 ? "const value20 = compute(20);" : "const value" + std::to_string(i) + " = " + std::to_string(i) + ";") + std::string("\n");
        }
        DiffListSeams seams;
        seams.deleteComment = [](const std::string&) {};
        DiffFixture f(before, after, seams, 1100);
        f.model->settings.foldWhitespace = true;
        ReviewComment c;
        c.id = "C1";
        c.projectPath = *f.model->project.repositoryURL.get();
        c.path = "a.txt";
        c.firstLine = c.lastLine = 21;
        c.body = "compute 会不会抛异常？这里需要兜底。";
        f.model->review.reviewComments = ReviewCommentList{c};
        f.settle();
        ASSERT_TRUE(f.view.grab().save(dir + "/diff-model-fold-comment.png"));
        // An expanded gap, read through the model's repository.
        if (auto gap = firstBlock(f.list(), Kind::gap, 1)) f.list().toggleGap(*gap);
        f.settle();
        if (auto gap = firstBlock(f.list(), Kind::gap, 1)) f.list().scrollToContentY(f.list().listLayout().top(*gap) - 100);
        QCoreApplication::processEvents();
        ASSERT_TRUE(f.view.grab().save(dir + "/diff-model-gap.png"));
    }
    {
        // A changed image: its preview stands in the list where the file's body goes.
        DiffFixture f("a\n", "b\n", {}, 1100);
        const auto image = [](QColor colour, const std::string& file) {
            QImage picture(160, 100, QImage::Format_RGB32);
            picture.fill(colour);
            ASSERT_TRUE(picture.save(QString::fromStdString(file), "PNG"));
        };
        image(QColor(40, 120, 220), f.repo.path() + "/logo.png");
        // Commits the fixture's change to a.txt along with the first image, so the image written
        // next is the one change left.
        f.repo.commitAll();
        image(QColor(230, 140, 30), f.repo.path() + "/logo.png");
        f.loadDiffs(ChangeArea::working);
        f.settle();
        // The preview widget appears after the list has taken up the new diff, which may take
        // several rounds; fifty is the limit before the assertion below reports it missing.
        for (int i = 0; i < 50 && !f.list().previewWidget("working:logo.png"); ++i) f.settle();
        QWidget* preview = f.list().previewWidget("working:logo.png");
        ASSERT_NE(preview, nullptr);
        auto* change = qobject_cast<ChangePreviewView*>(preview);
        ASSERT_NE(change, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return change->loaded(); }, 10000));  // the sides load on the pool
        f.settle();
        ASSERT_TRUE(f.view.grab().save(dir + "/diff-model-image-preview.png"));
    }
    {
        EditorFixture f;
        f.host.held = columnsOf({f.first, f.diff}, {0.55, 0.45});
        f.model->changes.content = TovakContent::diff;
        // Declared after the fixture, so it is destroyed first, and its child views go with it
        // while the model and the host still exist.
        QWidget frame;
        auto* picker = new DiffLayoutPicker(*f.model, &frame);
        auto* fold = new WhitespaceFoldToggle(*f.model, &frame);
        auto* split = new EditorSplitMenu(*f.model, [](bool) {}, &frame);
        auto* page = new EditorOrDiffPage(*f.model, f.host, &frame);
        picker->move(10, 8);
        fold->move(240, 12);
        split->move(400, 8);
        // The controls take the top 44, and the page fills the remaining 360 of the 404 high
        // frame.
        page->setGeometry(0, 44, 1000, 360);
        frame.resize(1000, 404);
        frame.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(frame.grab().save(dir + "/diff-editor-columns.png"));
    }
    {
        OpenProject project;
        auto& model = project.model;
        model->settings.terminalTabs = TerminalSessionList{std::make_shared<Session>("S1", "zsh"), std::make_shared<Session>("S2", "zsh"),
                                                           std::make_shared<Session>("S3", "npm run dev")};
        PaneColumn left = PaneColumn::fresh(), right = PaneColumn::fresh();
        left.tabs = {"S1", "S3"};
        left.selected = "S1";
        right.tabs = {"S2"};
        // Index 1 makes the right column active. No tab is selected in it, so the view has to
        // choose the terminal to show.
        model->settings.terminalColumns = PaneColumnsMap{{*model->project.repositoryURL.get(), columnsOf({left, right}, {0.6, 0.4}, 1)}};
        TerminalHost host;
        TerminalColumnsView view(*model, host);
        view.resize(900, 240);
        view.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(view.grab().save(dir + "/diff-terminal-columns.png"));
    }
}

} // namespace
} // namespace tovak
