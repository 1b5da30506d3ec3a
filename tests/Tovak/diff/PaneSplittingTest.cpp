// The model's column operations over a real project: split rules and their refusal texts,
// the fraction arithmetic, the diff column, the active mark and clicks, tab moves, closing.
#include "Tovak/diff/PaneColumnOperations.h"

#include "ProjectFixture.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::FakeEditorWorkspace;
using testing_diff::Project;

// The first rule that applies gives the text. The case with three narrow columns breaks two rules,
// and the column limit is named, because a wider window wouldn't help there.
TEST(PaneSplitting, RefusalTextsInRuleOrder) {
    struct Case {
        const char* name;
        TovakPane pane;
        // Brings a new project into the state the case describes.
        std::function<void(Project&)> setUp;
        // Empty when the split is allowed.
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases = {
        {"changes pane", TovakPane::changes, [](Project&) {}, "这一栏不能拆分"},
        {"no workspace", TovakPane::editor, [](Project& p) { p.model->settings.editorWorkspace = nullptr; }, "先打开一个项目"},
        {"review page", TovakPane::editor, [](Project& p) { p.model->changes.content = TovakContent::allChanges; },
         "切到编辑或差异页后可以拆分"},
        {"history page", TovakPane::editor, [](Project& p) { p.model->changes.content = TovakContent::history; },
         "切到编辑或差异页后可以拆分"},
        {"three columns", TovakPane::editor, [](Project& p) { p.editorColumns({{"a"}, {"b"}, {"c"}}); }, "最多拆成 3 栏"},
        {"three columns, narrow", TovakPane::editor,
         [](Project& p) {
             p.editorColumns({{"a"}, {"b"}, {"c"}});
             // Records that another column would not fit. The split rules read this note; they are
             // not given a width.
             noteSplitRoom(*p.model, TovakPane::editor, false);
         },
         "最多拆成 3 栏"},
        {"diff page without a diff", TovakPane::editor, [](Project& p) { p.model->changes.content = TovakContent::diff; },
         "左侧先选一处改动"},
        {"editor without a file", TovakPane::editor,
         [](Project& p) {
             p.model->changes.content = TovakContent::editor;
             p.editorColumns({{}});
         },
         "先打开一个文件"},
        {"editor, narrow", TovakPane::editor,
         [](Project& p) {
             p.model->changes.content = TovakContent::editor;
             p.editorColumns({{"a.txt"}});
             noteSplitRoom(*p.model, TovakPane::editor, false);
         },
         "窗口太窄，放不下再一栏"},
        {"editor, allowed", TovakPane::editor,
         [](Project& p) {
             p.model->changes.content = TovakContent::editor;
             p.editorColumns({{"a.txt"}});
             noteSplitRoom(*p.model, TovakPane::editor, true);
         },
         std::nullopt},
        {"diff page, allowed", TovakPane::editor, [](Project& p) { p.loadDiff(); }, std::nullopt},
        {"no terminal", TovakPane::terminal, [](Project&) {}, "先打开终端"},
        {"three terminal columns", TovakPane::terminal,
         [](Project& p) {
             auto ids = p.terminals(3);
             // Works on a copy; the project sees the new columns when the whole map is stored
             // below.
             PaneColumns columns = p.terminalColumns();
             columns.splitColumn(columns.activeID, ids[1], true, true);
             columns.splitColumn(columns.activeID, ids[2], true, true);
             p.model->settings.terminalColumns = PaneColumnsMap{{p.root(), columns}};
         },
         "最多拆成 3 栏"},
        {"terminal, narrow", TovakPane::terminal,
         [](Project& p) {
             p.terminals(1);
             noteSplitRoom(*p.model, TovakPane::terminal, false);
         },
         "窗口太窄，放不下再一栏"},
        {"terminal, allowed", TovakPane::terminal, [](Project& p) { p.terminals(1); }, std::nullopt},
    };
    for (const Case& c : cases) {
        // A project for each case, so that a room note or layout from one can't decide the next.
        Project p;
        c.setUp(p);
        EXPECT_EQ(splitBlocker(*p.model, c.pane), c.refusal) << c.name;
    }
}

TEST(PaneSplitting, FractionArithmetic) {
    // Room for one more column: width / (columns + 1) against the pane's minimum column width.
    struct Room {
        double minimum, width;
        std::size_t columns;
        bool room;
    };
    // The new column counts in the division and the bound is inclusive: 640 / 2 = 320 is just
    // enough, while 959 / 3 is about 319.7 and falls short.
    for (const Room& r : {Room{320, 300, 1, false}, Room{320, 640, 1, true}, Room{240, 480, 1, true},
                          Room{240, 479, 1, false}, Room{320, 959, 2, false}, Room{320, 960, 2, true}})
        EXPECT_EQ(r.width / static_cast<double>(r.columns + 1) >= r.minimum, r.room) << r.width;

    // Splitting a column of 0.5 to the right: two of 0.25 in its place, the new one right and active.
    PaneColumns columns({"a.txt"}, "a.txt");
    const std::string first = columns.activeID;
    // The new column becomes active, which is how its id is read on the next line.
    columns.splitColumn(first, "b.txt", true, false);
    const std::string second = columns.activeID;
    ASSERT_EQ(columns.fractions, (std::vector<double>{0.5, 0.5}));
    // Splits the second column, so its 0.5 becomes 0.25 and 0.25 and the first keeps its width.
    const auto third = columns.splitColumn(second, "a.txt", true, false);
    EXPECT_EQ(columns.fractions, (std::vector<double>{0.5, 0.25, 0.25}));
    EXPECT_EQ(columns.activeID, *third);
    EXPECT_EQ(columns.columns[2].id, *third);
    EXPECT_FALSE(columns.splitColumn(first, "c.txt", true, false));  // three is the limit

    // One drag of a divider. Only the two columns beside it change, and their sum stays: in the
    // first case 0.95 is held back to 0.8 so that the right column keeps its minimum of 0.2. In
    // the case with three columns the pair has 0.8 together, so 0.2 on the left leaves 0.6 on the
    // right.
    struct Drag {
        std::vector<double> before;
        int divider;
        double to, minimum;
        std::vector<double> after;
    };
    const Drag drags[] = {
        {{0.5, 0.5}, 0, 0.95, 0.2, {0.8, 0.2}},
        {{0.5, 0.5}, 0, 0.95, 0.7, {0.5, 0.5}},  // the minimum is capped at half the pair
        {{0.5, 0.5}, 0, 0.05, 0.2, {0.2, 0.8}},
        {{0.2, 0.3, 0.5}, 1, 0.1, 0.2, {0.2, 0.2, 0.6}},
        {{0.5, 0.5}, 1, 0.3, 0.1, {0.5, 0.5}},  // no column right of the divider
    };
    for (const Drag& d : drags) {
        PaneColumns c;
        // Only the fractions are set, as the drag is checked by them alone.
        c.fractions = d.before;
        c.moveDivider(d.divider, d.to, d.minimum);
        // Must stop the test on a mismatch, since the loop below indexes both vectors by the
        // expected length.
        ASSERT_EQ(c.fractions.size(), d.after.size());
        for (std::size_t i = 0; i < d.after.size(); ++i) EXPECT_NEAR(c.fractions[i], d.after[i], 1e-12) << d.to;
    }

    // Removing a column gives its width to its left neighbour, or to the new first column.
    PaneColumns three({"a"}, "a");
    three.splitColumn(three.activeID, "b", true, false);
    three.splitColumn(three.activeID, "c", true, false);
    // Uneven widths, so the result shows which neighbour got the space.
    three.fractions = {0.2, 0.3, 0.5};
    PaneColumns leftGone = three;
    leftGone.closeColumn(three.columns[0].id);
    // The new first column has its own 0.3 and the 0.2 of the closed one; the last keeps 0.5.
    EXPECT_NEAR(leftGone.fractions[0], 0.5, 1e-12);
    EXPECT_NEAR(leftGone.fractions[1], 0.5, 1e-12);
    PaneColumns middleGone = three;
    middleGone.closeColumn(three.columns[1].id);
    // The middle column's 0.3 goes to the left, which makes 0.2 + 0.3.
    EXPECT_NEAR(middleGone.fractions[0], 0.5, 1e-12);

    Project p;
    p.editorColumns({{"a"}, {"b"}, {"c"}});
    // Stores uneven widths directly, so that equalizing has something to change.
    p.editor->setColumns([&] {
        PaneColumns c = p.columns();
        c.fractions = {0.2, 0.3, 0.5};
        return c;
    }());
    equalizeColumns(*p.model, TovakPane::editor);
    for (double f : p.columns().fractions) EXPECT_NEAR(f, 1.0 / 3, 1e-12);
    resizeColumns(*p.model, TovakPane::editor, 0, 0.95, 0.2);
    // The first two columns share 2/3 after equalizing. The drag to 0.95 stops where the second
    // still has 0.2, which leaves about 0.467 for the first.
    EXPECT_NEAR(p.columns().fractions[0], 2.0 / 3 - 0.2, 1e-12);
    EXPECT_EQ(p.editor->forgotten.size(), 2u);
}

TEST(PaneSplitting, EditorSplitShowsTheDocumentTwiceBesideItsColumn) {
    for (bool after : {true, false}) {
        Project p;
        p.model->changes.content = TovakContent::editor;
        p.editorColumns({{"a.txt", "b.txt"}});
        // splitFocusedPane picks the pane by the focus in the layout, so the focus has to be set
        // first.
        p.model->settings.paneLayout.modify([](PaneLayoutState& l) { l.focused = TovakPane::editor; });
        const PaneColumns before = p.columns();
        splitFocusedPane(*p.model, after);
        ASSERT_EQ(p.columns().columns.size(), 2u) << after;
        // The new column stands right of the old one when after is true and left of it otherwise,
        // so the two indexes swap.
        const PaneColumn& fresh = p.columns().columns[after ? 1 : 0];
        const PaneColumn& old = p.columns().columns[after ? 0 : 1];
        // The new column gets the shown document alone, not the other tabs of the column it came
        // from.
        EXPECT_EQ(fresh.tabs, std::vector<std::string>{"a.txt"});
        EXPECT_EQ(fresh.selected, "a.txt");
        EXPECT_EQ(old.tabs, (std::vector<std::string>{"a.txt", "b.txt"}));  // the target keeps its tab
        EXPECT_EQ(p.columns().activeID, fresh.id);
        EXPECT_EQ(p.columns().fractions, (std::vector<double>{0.5, 0.5}));
        ASSERT_EQ(p.editor->forgotten.size(), 1u);
        // The entry holds the layout as it was before the split.
        EXPECT_EQ(p.editor->forgotten[0], before);
        EXPECT_EQ(p.model->settings.paneLayout->focused, TovakPane::editor);
    }

    // An explicit document and column; a column id the workspace does not hold beeps.
    Project p;
    p.model->changes.content = TovakContent::editor;
    p.editorColumns({{"a.txt", "b.txt"}});
    // Names b.txt, which is not the selected tab, to show that the argument overrides the
    // selection.
    splitEditor(*p.model, true, std::string("b.txt"), p.columns().activeID);
    EXPECT_EQ(p.columns().columns[1].selected, "b.txt");
    // Cleared so that the count below belongs to the next call alone.
    p.harness.peers.clear();
    splitEditor(*p.model, true, std::string("b.txt"), std::string("NOT-A-COLUMN"));
    EXPECT_EQ(p.harness.peers.count("beep"), 1u);
    EXPECT_EQ(p.columns().columns.size(), 2u);

    // A refusal beeps and shows the reason as the editor's notice.
    splitEditor(*p.model, true);
    // Already refused: the call above took the columns from two to three, so the size below stays
    // at three.
    splitEditor(*p.model, true);
    EXPECT_EQ(p.columns().columns.size(), 3u);
    p.harness.peers.clear();
    splitEditor(*p.model, true);
    EXPECT_EQ(p.harness.peers.count("beep"), 1u);
    EXPECT_EQ(p.editor->notices.back(), "最多拆成 3 栏");
}

TEST(PaneSplitting, SplittingTheDiffPageAddsTheDiffColumnAndOpensItsFirstChange) {
    for (bool after : {true, false}) {
        Project p;
        p.editorColumns({{}});
        p.loadDiff();
        p.model->changes.content = TovakContent::diff;
        splitEditor(*p.model, after);
        // One flag per column, true for the diff column. The editor column is the new one, so it
        // stands on the side that after asks for.
        EXPECT_EQ(p.diffFlags(), after ? (std::vector<bool>{true, false}) : (std::vector<bool>{false, true}));
        ASSERT_FALSE(p.editor->openedInColumns.empty());
        const std::string editorColumn = p.columns().columns[after ? 1 : 0].id;
        // The file of the shown diff opens in the editor column, not in the column of the diff.
        EXPECT_EQ(p.editor->openedInColumns.back(), (FakeEditorWorkspace::ColumnOpen{"a.txt", editorColumn, false}));
        ASSERT_EQ(p.editor->carets.size(), 1u);
        // The caret goes to the first changed line of the loaded diff, not to the top of the file.
        EXPECT_EQ(p.editor->carets[0].line, 4);
        EXPECT_EQ(p.model->changes.content.get(), TovakContent::editor);
        EXPECT_EQ(p.model->settings.paneLayout->focused, TovakPane::editor);
    }

    // With the diff column there, a split of it adds an empty editor column beside it.
    Project p;
    p.editorColumns({{"<diff>"}, {"b.txt"}}, 1);
    p.loadDiff();
    p.model->changes.content = TovakContent::diff;
    // Names the diff column as the one to split, although b.txt's column is active.
    splitEditor(*p.model, true, std::nullopt, p.columns().columns[0].id);
    EXPECT_EQ(p.diffFlags(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(p.columns().activeID, p.columns().columns[1].id);
    EXPECT_EQ(p.columns().columns[1].selected, "a.txt");
    // The diff column gives half of its 0.5 to the new column; the column of b.txt keeps its
    // width.
    EXPECT_EQ(p.columns().fractions, (std::vector<double>{0.25, 0.25, 0.5}));
}

TEST(PaneSplitting, FirstChangedLine) {
    struct Case {
        const char* name;
        std::string hunks;  // the patch after its file header
        // Empty when there is no hunk or its header gives no usable start.
        std::optional<std::int64_t> line;
    };
    // The count begins at the new side's start and goes up by one for each context line until a
    // change is met: 12 and three context lines give 15. A deletion or a note adds nothing, so the
    // case with a note gives 3 + 1 = 4. Without a change the count runs to the end, 7 + 2 = 9, and
    // a start of 0 is raised to 1.
    const Case cases[] = {
        {"three context lines, then an addition", "@@ -12,3 +12,4 @@\n a\n b\n c\n+d\n", 15},
        {"start 0 without lines", "@@ -0,0 +0,0 @@\n", 1},
        {"no hunks", "", std::nullopt},
        {"deletion first", "@@ -5,2 +5,1 @@\n-x\n y\n", 5},
        {"meta lines are not counted", "@@ -3,2 +3,3 @@\n a\n\\ No newline at end of file\n+b\n", 4},
        {"no change: all context lines", "@@ -7,2 +7,2 @@\n a\n b\n", 9},
        {"the first plus with digits", "@@ -1 +x +20,2 @@\n+a\n", 20},
        {"no number after a plus", "@@ -1 + @@\n+a\n", std::nullopt},
        {"a number too large", "@@ -1 +99999999999999999999 @@\n+a\n", std::nullopt},
    };
    for (const Case& c : cases) {
        // The file header has plus signs too, so the cases also show that those are not taken for
        // a start.
        const std::string patch = "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n" + c.hunks;
        FileDiff diff(FileChange("a.txt", std::nullopt, ".", "M", false), ChangeArea::working, patch, parseHunks(patch),
                      "f", true, std::nullopt);
        EXPECT_EQ(firstChangedLine(diff), c.line) << c.name;
    }
}

TEST(PaneSplitting, TerminalSplitMovesASecondTerminalOrStartsOne) {
    Project p;
    auto ids = p.terminals(1);
    p.model->settings.paneLayout.modify([](PaneLayoutState& l) { l.focused = TovakPane::terminal; });
    // The column has a single terminal, which must stay in it, so the split has to start a second
    // one.
    splitFocusedPane(*p.model, true);
    ASSERT_EQ(p.harness.peers.madeTerminals.size(), 1u);
    const std::string started = p.harness.peers.madeTerminals[0]->id;
    // The started terminal must also be in the project's list, at its end, as the columns refer to
    // terminals by id.
    EXPECT_EQ(p.model->settings.terminals.at(p.root()).back()->id, started);
    ASSERT_EQ(p.terminalColumns().columns.size(), 2u);
    EXPECT_EQ(p.terminalColumns().columns[0].tabs, ids);
    EXPECT_EQ(p.terminalColumns().columns[1].tabs, std::vector<std::string>{started});
    EXPECT_EQ(p.terminalColumns().activeID, p.terminalColumns().columns[1].id);
    EXPECT_EQ(p.model->settings.selectedTerminals.at(p.root()), started);
    // A lower bound: the tabs must be updated at least twice, but the exact count is left open.
    EXPECT_GE(p.harness.peers.terminalTabUpdates, 2);
    // A split changes the stored layout, so a save must be waiting.
    EXPECT_TRUE(p.model->savePending());
    EXPECT_EQ(p.model->settings.paneLayout->focused, TovakPane::terminal);

    // Two terminals in one column: the selected one moves, nothing starts.
    Project q;
    ids = q.terminals(2);
    PaneColumns two = q.terminalColumns();
    // Selects the second terminal, so the split can't pass by simply taking the first.
    two.select(ids[1]);
    q.model->settings.terminalColumns = PaneColumnsMap{{q.root(), two}};
    splitTerminal(*q.model, false);
    EXPECT_TRUE(q.harness.peers.madeTerminals.empty());
    ASSERT_EQ(q.terminalColumns().columns.size(), 2u);
    // With after false the moved terminal's column stands on the left.
    EXPECT_EQ(q.terminalColumns().columns[0].tabs, std::vector<std::string>{ids[1]});
    EXPECT_EQ(q.terminalColumns().columns[1].tabs, std::vector<std::string>{ids[0]});
    // The column that lost its selected tab must select the one it still has.
    EXPECT_EQ(q.terminalColumns().columns[1].selected, ids[0]);
    // A terminal named in lower case is the same tab.
    std::string lower = ids[0];
    // std::tolower takes an int that must fit an unsigned char, so a plain char that is negative
    // would be undefined behaviour without the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Moves the right column's only terminal to the left. The emptied column disappears, which
    // leaves one.
    moveTerminalTab(*q.model, lower, q.terminalColumns().columns[1].id, false);
    EXPECT_EQ(q.terminalColumns().columns.size(), 1u);

    // Refused: a beep and the reason as the error message.
    Project r;
    r.harness.peers.clear();
    splitTerminal(*r.model, true);
    EXPECT_EQ(r.harness.peers.count("beep"), 1u);
    EXPECT_EQ(r.model->project.errorMessage.get(), "先打开终端");
}

TEST(PaneSplitting, ActiveMarkAndClicksFollowTheDiffColumn) {
    Project p;
    p.editorColumns({{"a.txt"}});
    // With one column there is nothing to tell apart, so no mark is drawn.
    EXPECT_EQ(activeColumnID(*p.model, TovakPane::editor), std::nullopt);  // a single column
    EXPECT_EQ(activeColumnID(*p.model, TovakPane::changes), std::nullopt);
    p.editorColumns({{"<diff>"}, {"a.txt"}, {"b.txt"}}, 1);
    const PaneColumns columns = p.columns();
    p.model->changes.content = TovakContent::diff;
    // While the diff page shows, the mark is on the diff column, although the stored active column
    // is still the one at index 1.
    EXPECT_EQ(activeColumnID(*p.model, TovakPane::editor), columns.columns[0].id);
    EXPECT_EQ(isDiffColumn(*p.model, columns.columns[0].id), true);
    EXPECT_EQ(isDiffColumn(*p.model, columns.columns[1].id), false);
    // An unknown id gives no answer, which is not the same as false for an ordinary column.
    EXPECT_EQ(isDiffColumn(*p.model, "NOT-A-COLUMN"), std::nullopt);

    activateColumn(*p.model, TovakPane::editor, columns.columns[2].id);
    EXPECT_EQ(p.columns().activeID, columns.columns[2].id);
    // A click on an editor column also leaves the diff page.
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::editor);
    EXPECT_EQ(activeColumnID(*p.model, TovakPane::editor), columns.columns[2].id);
    activateColumn(*p.model, TovakPane::editor, columns.columns[0].id);  // the diff column
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::diff);
    EXPECT_EQ(p.columns().activeID, columns.columns[2].id);  // never the active column itself
    const int stores = p.editor->columnStores;
    // The column was still the stored active one while the diff showed, so only the page has to
    // change back.
    activateColumn(*p.model, TovakPane::editor, columns.columns[2].id);  // already active: nothing stored
    EXPECT_EQ(p.editor->columnStores, stores);
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::editor);

    // Terminal columns: the click selects the column's terminal, no save.
    auto ids = p.terminals(2);
    EXPECT_EQ(activeColumnID(*p.model, TovakPane::terminal), std::nullopt);
    PaneColumns t = p.terminalColumns();
    t.splitColumn(t.activeID, ids[1], true, true);
    p.model->settings.terminalColumns = PaneColumnsMap{{p.root(), t}};
    EXPECT_EQ(activeColumnID(*p.model, TovakPane::terminal), t.columns[1].id);
    // Taken before the click, since the setup above may have caused updates of its own.
    const int updates = p.harness.peers.terminalTabUpdates;
    activateColumn(*p.model, TovakPane::terminal, t.columns[0].id);
    EXPECT_EQ(p.terminalColumns().activeID, t.columns[0].id);
    // The selected terminal must follow the column, so that both name the same one.
    EXPECT_EQ(p.model->settings.selectedTerminals.at(p.root()), ids[0]);
    EXPECT_EQ(p.harness.peers.terminalTabUpdates, updates + 1);
}

TEST(PaneSplitting, ClosingAndMovingTabs) {
    // The only editor column beside the diff: the diff column goes, the diff page shows full size.
    Project p;
    p.editorColumns({{"<diff>"}, {"a.txt"}}, 1);
    p.model->changes.content = TovakContent::editor;
    // The diff can't stay as a column with no editor beside it, so its column is dropped instead.
    // The editor column remains with its tab, out of sight behind the diff page.
    closeEditorColumn(*p.model, p.columns().columns[1].id);
    EXPECT_EQ(p.diffFlags(), std::vector<bool>{false});
    EXPECT_EQ(p.columns().columns[0].tabs, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::diff);

    // The diff column itself while the diff shows: the editor shows.
    p.editorColumns({{"<diff>"}, {"a.txt"}}, 1);
    // Relies on the page the close above switched to: the diff is showing when its column goes.
    closeEditorColumn(*p.model, p.columns().columns[0].id);
    EXPECT_EQ(p.diffFlags(), std::vector<bool>{false});
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::editor);

    // One column: nothing changes and there is no beep.
    p.harness.peers.clear();
    const PaneColumns one = p.columns();
    closeEditorColumn(*p.model, one.columns[0].id);
    EXPECT_EQ(p.columns(), one);
    EXPECT_EQ(p.harness.peers.count("beep"), 0u);

    // Moving a tab right from the rightmost column beeps, changes nothing, still focuses.
    p.editorColumns({{"a.txt"}, {"b.txt", "c.txt"}}, 1);
    // Focus is put on another pane first, so the check below proves that the move itself brings it
    // back.
    p.model->settings.paneLayout.modify([](PaneLayoutState& l) { l.focused = TovakPane::changes; });
    const PaneColumns before = p.columns();
    moveEditorTab(*p.model, "c.txt", before.columns[1].id, true);
    // Counted since the clear above; the close of a single column added none.
    EXPECT_EQ(p.harness.peers.count("beep"), 1u);
    EXPECT_EQ(p.columns(), before);
    EXPECT_EQ(p.model->settings.paneLayout->focused, TovakPane::editor);
    moveEditorTab(*p.model, "c.txt", before.columns[1].id, false);
    // The tab joins the end of the left column, after the tab that was there.
    EXPECT_EQ(p.columns().columns[0].tabs, (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(p.columns().activeID, before.columns[0].id);

    // A terminal column's tabs move into its neighbour and keep running.
    auto ids = p.terminals(2);
    PaneColumns t = p.terminalColumns();
    t.splitColumn(t.activeID, ids[1], true, true);
    p.model->settings.terminalColumns = PaneColumnsMap{{p.root(), t}};
    closeTerminalColumn(*p.model, t.columns[1].id);
    EXPECT_EQ(p.terminalColumns().columns.size(), 1u);
    EXPECT_EQ(p.terminalColumns().columns[0].tabs, ids);
    // The terminal that moved stays selected in its new column.
    EXPECT_EQ(p.model->settings.selectedTerminals.at(p.root()), ids[1]);
    // No terminal was started in the place of the moved one.
    EXPECT_TRUE(p.harness.peers.madeTerminals.empty());
}

TEST(PaneSplitting, OpenBesideTheDiffOrTheOrdinaryWayWithoutRoom) {
    Project p;
    p.editorColumns({{"b.txt"}});
    p.loadDiff();
    openBesideDiff(*p.model, p.diff());
    // The diff gets a column on the left, and the editor column that was there stays on the right.
    EXPECT_EQ(p.diffFlags(), (std::vector<bool>{true, false}));
    EXPECT_EQ(p.columns().columns[1].selected, "a.txt");
    ASSERT_EQ(p.editor->carets.size(), 1u);
    // As with a split of the diff page, the caret goes to the first changed line.
    EXPECT_EQ(p.editor->carets[0].line, 4);
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::editor);

    Project narrow;
    narrow.editorColumns({{"b.txt"}});
    narrow.loadDiff();
    // The missing room turns the request into an ordinary edit instead of a refusal.
    noteSplitRoom(*narrow.model, TovakPane::editor, false);
    openBesideDiff(*narrow.model, narrow.diff());
    EXPECT_EQ(narrow.diffFlags(), std::vector<bool>{false});
    EXPECT_EQ(narrow.editor->opened.back(), "a.txt");  // the ordinary edit, no notice
    EXPECT_TRUE(narrow.editor->notices.empty());
    EXPECT_TRUE(narrow.editor->carets.empty());

    // Busy: nothing at all.
    Project busy;
    busy.editorColumns({{"b.txt"}});
    busy.model->project.busy = true;
    openBesideDiff(*busy.model, busy.diff());
    // Counts stores, so even writing back the same columns would fail the test.
    EXPECT_EQ(busy.editor->columnStores, 0);
}

TEST(PaneSplitting, AFailedOpenIsReportedAndChangesNoPage) {
    Project p;
    p.editorColumns({{"b.txt"}});
    p.model->changes.content = TovakContent::diff;
    // Makes the fake editor reject a caret in a.txt, so the failure comes when the line is set.
    p.editor->refusedCarets.insert("a.txt");
    openFile(*p.model, "a.txt", 3, p.columns().activeID);
    EXPECT_EQ(p.model->project.errorMessage.get(), "不能定位 a.txt");
    const auto activity = p.model->currentActivity();
    // Stops the test before front() is called on an empty list.
    ASSERT_FALSE(activity.empty());
    EXPECT_EQ(activity.front().title, "打开文件失败");
    EXPECT_TRUE(activity.front().isError);
    // The logged text joins the activity's title and the error message with a colon.
    EXPECT_EQ(p.harness.peers.perfEvents.back(), (std::pair<std::string, std::string>{"error", "打开文件失败: 不能定位 a.txt"}));
    // The page changes only after a successful open, so a failure leaves the user on the diff. The
    // open of b.txt below does switch.
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::diff);

    // Without a line the caret is left alone.
    openFile(*p.model, "b.txt", std::nullopt, p.columns().activeID);
    EXPECT_TRUE(p.editor->carets.empty());
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::editor);
}

} // namespace
} // namespace tovak
