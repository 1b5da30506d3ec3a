// The side card offscreen over real repositories: its two tabs (the change count, the banner dot,
// the folder grouping kept across switches, the entrance motion and reduce motion, a project
// change emptying the tree state), the file tab's filter, content search and dialogs, the entry
// rows, the change-list menu's hand-offs, and the composer and conflict page painting with the
// theme they are shown under. Screenshots go to build/screenshots/changes-side-*.png.
#include "Tovak/changes/DiffLoading.h"
#include "Tovak/changes/views/ChangeListView.h"
#include "Tovak/changes/views/ChangesCard.h"
#include "Tovak/changes/views/CommitActionButton.h"
#include "Tovak/changes/views/CommitComposer.h"
#include "Tovak/changes/views/EntryRows.h"
#include "Tovak/changes/views/ProjectFileTree.h"
#include "Tovak/changes/views/QuietButton.h"
#include "Tovak/changes/views/SideCard.h"
#include "Tovak/changes/views/TreePane.h"
#include "Tovak/diff/views/ConflictView.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/PaneTabs.h"
#include "Tovak/theme/views/ThemeProgressBar.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/WaitingIndicator.h"
#include "Tovak/window/views/PaneCardFactory.h"
#include "Tovak/window/views/PaneControls.h"
#include "tests/Tovak/changes/CardFixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace tovak::test {
namespace {

using namespace std::chrono_literals;

// Views follow the model by one queued refresh per turn of the event loop.
void flush() { QApplication::processEvents(); }

// The folder is made first because saving a picture does not create it. A failed ASSERT here ends
// just this helper, so the calling test is marked as failed but runs on.
void shoot(QWidget& widget, const std::string& name) {
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(widget.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/changes-" + QString::fromStdString(name) + ".png"));
}

QStringList actionTexts(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) out << a->text();
    return out;
}

// Matches the whole text, so an item with a reason added to it is not found under its plain name.
// Null means the menu has no such item, which the tests use to prove an absence. The action
// belongs to the menu and dies with it.
QAction* action(const QMenu& menu, const char* text) {
    for (QAction* a : menu.actions())
        if (a->text() == QString::fromUtf8(text)) return a;
    return nullptr;
}

// Logs each call as a word and its arguments and touches no file, so a test can compare the last
// entry. A trailing "/" marks a folder for the terminal and "!" a true `stop`. The same `blocker`
// is given for every path.
struct RecordingTree final : TreePaneActions {
    std::vector<std::string> calls;
    std::optional<std::string> blocker;
    void open(const std::string& p) override { calls.push_back("open:" + p); }
    void showChanges(const std::string& p) override { calls.push_back("changes:" + p); }
    void showHistory(const std::string& p) override { calls.push_back("history:" + p); }
    void terminalHere(const std::string& p, bool folder) override { calls.push_back("terminal:" + p + (folder ? "/" : "")); }
    void sendPath(const std::string& p) override { calls.push_back("send:" + p); }
    void ignore(const std::string& p, bool stop) override { calls.push_back("ignore:" + p + (stop ? "!" : "")); }
    void loadFolder(const std::string& p) override { calls.push_back("load:" + p); }
    void createFile(const std::string& n, const std::string& f) override { calls.push_back("create:" + n + "@" + f); }
    void renameFile(const std::string& p, const std::string& n) override { calls.push_back("rename:" + p + ">" + n); }
    void trashFile(const std::string& p) override { calls.push_back("trash:" + p); }
    std::optional<std::string> fileActionBlocker(const std::string&) override { return blocker; }
    void searchContent(const std::string& q) override { calls.push_back("search:" + q); }
};

// The stage, unstage and discard entries leave out which files were passed; just the calls that
// take a path record it.
struct RecordingOperations final : ChangeFileOperations {
    std::vector<std::string> calls;
    void stageFiles(const std::vector<FileChange>&) override { calls.push_back("stage"); }
    void unstageFiles(const std::vector<FileChange>&) override { calls.push_back("unstage"); }
    void discardFiles(const std::vector<FileChange>&) override { calls.push_back("discard"); }
    void ignore(const std::string& p) override { calls.push_back("ignore:" + p); }
    void editPath(const std::string& p) override { calls.push_back("edit:" + p); }
    void commit() override { calls.push_back("commit"); }
    void showHistory(const std::string& p) override { calls.push_back("history:" + p); }
};

// The name is what follows the last slash, so "src/app/main.cpp" gives "main.cpp" and a path
// without a slash is its own name. Having children makes a node a folder; the flag is there for a
// folder with none.
ProjectFileNode node(std::string path, std::vector<ProjectFileNode> children = {}, bool folder = false) {
    ProjectFileNode n;
    n.path = path;
    n.name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    n.isDirectory = folder || !children.empty();
    n.children = std::move(children);
    return n;
}

// The card fixture's files as the scanned tree the model would hold.
void installTree(TovakModel& model) {
    // Ten nodes in all, folders included, which is the number the file tab test expects. fileCount
    // is set apart from them, to a value large enough to show the thousands separator in the
    // footer.
    auto tree = std::make_shared<ProjectTreeSnapshot>();
    tree->roots = {node("docs", {node("docs/guide.md")}),
                   node("notes", {node("notes/todo.txt")}),
                   node("src", {node("src/app", {node("src/app/main.cpp"), node("src/app/util.cpp")})}),
                   node("a.txt"), node("renamed-b.txt")};
    tree->fileCount = 12345;
    model.settings.projectTree = ProjectTreePointer(tree);
}

// The state and the recorder are declared before the card, so they outlive it. What must survive a
// tab switch is kept outside the panes, since a switch destroys the pane shown.
TEST(SideCardView, TabsFollowTheModelAndKeepTheGroupingAcrossSwitches) {
    CardFixture f;
    SideCardState state;
    RecordingTree tree;
    SideCard side(*f.model, state, &f.ops, &tree);
    side.resize(340, 640);
    side.show();
    PaneTabGroup& tabs = *side.tabs();
    ASSERT_EQ(tabs.tabs().size(), 2u);
    EXPECT_EQ(tabs.tabs()[0]->text(), QString::fromUtf8("文件"));
    EXPECT_EQ(tabs.tabs()[1]->text(), QString::fromUtf8("改动 6"));
    EXPECT_TRUE(side.treePane()) << "the layout starts on the file tab";

    f.model->review.openingBanner = std::string("有 6 个文件改了，逐个看一遍？");
    flush();
    // The dot belongs to the tab that is not on screen: it appears beside the count while the file
    // tab is shown and goes once the changes tab is open, with the banner itself still set.
    EXPECT_EQ(tabs.tabs()[1]->text(), QString::fromUtf8("改动 6 •")) << "the banner marks the other tab";
    tabs.tabs()[1]->click();
    flush();
    ASSERT_TRUE(side.changesPane());
    EXPECT_EQ(f.model->settings.paneLayout->sideTab, SideTab::changes);
    EXPECT_EQ(tabs.tabs()[1]->text(), QString::fromUtf8("改动 6")) << "no dot on the tab shown";
    EXPECT_GT(side.entrance().lastSpec().durationMs, 0) << "the pane slides in";

    // The switch is pressed on the pane but the choice is read from the card. That is why the pane
    // built after the next two tab changes can start out grouped.
    side.changesPane()->layoutSwitch()->click();
    flush();
    EXPECT_TRUE(side.groupChangesByFolder());
    f.model->showSideTab(SideTab::files);
    flush();
    ASSERT_TRUE(side.treePane());
    EXPECT_FALSE(side.changesPane()) << "each switch builds the pane anew";
    f.model->showSideTab(SideTab::changes);
    flush();
    ASSERT_TRUE(side.changesPane());
    EXPECT_TRUE(side.changesPane()->groupByFolder()) << "the grouping outlives the tab switch";

    ThemeEnvironment env;
    // The earlier switch had a duration above 0. With reduce motion bound to the card the same
    // switch is still made, but its animation is given 0 ms.
    env.setReduceMotion(true);
    ThemeScope::bind(&side, env);
    f.model->showSideTab(SideTab::files);
    flush();
    EXPECT_EQ(side.entrance().lastSpec().durationMs, 0) << "reduce motion switches without the slide";

    // Another project empties the tree's filter and open folders, not the grouping.
    state.treeQuery = "guide";
    // A QPointer turns null when its widget is destroyed, so it can prove that the old tree pane
    // is gone and not merely refilled.
    QPointer<TreePane> before = side.treePane();
    side.expansion().expandedPaths = {"docs"};
    side.expansion().seededExpansion = true;
    // The changed repository path by itself counts as another project. The filter text and the
    // open folders name paths of the old one and must go; the grouping is a matter of taste and
    // stays.
    f.model->project.repositoryURL = std::string("/elsewhere");
    flush();
    EXPECT_TRUE(state.treeQuery.isEmpty());
    EXPECT_FALSE(before) << "the other project gets a new tree view";
    EXPECT_EQ(side.treePane()->filterField()->text(), "");
    EXPECT_FALSE(side.expansion().expandedPaths.count("docs")) << "the open folders went with the old project";
    EXPECT_TRUE(side.groupChangesByFolder());

    EXPECT_FALSE(side.demoBadge()->isVisibleTo(&side));
    f.model->project.isDemo = true;
    flush();
    EXPECT_FALSE(side.demoBadge()->isHidden());
    // The number comes from the snapshot and the dot from the banner, so they come and go apart.
    // The file tab is still the one shown, which is why the dot is there.
    f.model->project.snapshot = std::nullopt;
    flush();
    EXPECT_EQ(tabs.tabs()[1]->text(), QString::fromUtf8("改动 •")) << "no count without a snapshot; the banner still marks it";
}

// Uses the pane without its card: the query goes in and out through two functions, and the actions
// end in the recorder. Files are still checked against the fixture's real folder, so the refusals
// are the true ones.
TEST(SideCardView, TheFileTabFiltersAfterThePauseAndChecksItsDialogs) {
    CardFixture f;
    installTree(*f.model);
    SideCardState state;
    RecordingTree actions;
    auto expansion = std::make_shared<ProjectTreeExpansion>();
    TreePane pane(*f.model, actions, [&] { return state.treeQuery.toStdString(); },
                  [&](const std::string& t) { state.treeQuery = QString::fromStdString(t); }, *expansion);
    pane.resize(320, 560);
    pane.show();
    ProjectFileTree& tree = *pane.tree();
    EXPECT_EQ(pane.footer()->text(), QString::fromUtf8("12,345 个文件"));
    EXPECT_EQ(tree.shownPaths().size(), 10u);
    ASSERT_TRUE(tree.itemFor("src/app/util.cpp"));
    EXPECT_EQ(tree.itemFor("src/app/util.cpp")->text(1), "M") << "changed files carry their mark";
    EXPECT_EQ(tree.itemFor("notes/todo.txt")->text(1), "A");
    EXPECT_TRUE(tree.itemFor("src")->isExpanded()) << "the first level opens once";
    EXPECT_TRUE(pane.newFileButton()->isEnabled());
    shoot(pane, "side-tree-pane");

    pane.filterField()->setFocus();
    // Three key presses are three edits. The search row follows the text in the field, while the
    // tree follows the committed query, which changes when the fixture's clock has moved 150 ms.
    QTest::keyClicks(pane.filterField(), "uti");
    EXPECT_TRUE(pane.contentSearchButton()->isVisibleTo(&pane)) << "the search row follows the live text at once";
    EXPECT_EQ(pane.contentSearchButton()->text(), QString::fromUtf8("在文件内容里搜索「uti」 Ctrl+Shift+F"));
    EXPECT_EQ(tree.shownPaths().size(), 10u) << "the tree waits for the pause";
    f.h.clock.advance(150ms);
    EXPECT_EQ(state.treeQuery, "uti");
    // A match brings the folders above it along so that it can be reached; main.cpp beside it is
    // left out.
    EXPECT_EQ(tree.shownPaths(), (std::vector<std::string>{"src", "src/app", "src/app/util.cpp"}));
    pane.contentSearchButton()->click();
    EXPECT_EQ(actions.calls.back(), "search:uti");
    QTest::keyClicks(pane.filterField(), "l");
    // The clock does not move between the last letter and Return, so the new query can only have
    // come from Return.
    QTest::keyClick(pane.filterField(), Qt::Key_Return);
    EXPECT_EQ(state.treeQuery, "util") << "Return commits at once";

    // The place of the row is asked for after filtering, because filtering moves rows. An item
    // that is not laid out has an empty rectangle, and clicks at its centre would prove nothing.
    const QRect row = tree.visualItemRect(tree.itemFor("src/app/util.cpp"));
    ASSERT_FALSE(row.isEmpty());
    // Qt's item views report a double click just for the row that was pressed before it, so a
    // press and release on the same spot come first.
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(actions.calls.back(), "open:src/app/util.cpp");

    // New file: a name ending in / is refused with the reason; a good one reaches the actions.
    NameDialog* create = pane.openNewFileDialog("docs");
    // The dialog is handed back while open, so the test can type into it. Each change of the text
    // is judged again: the confirm button and the message follow "x/", then the taken "guide.md",
    // then the free "notes.md".
    create->field()->setText("x/");
    EXPECT_FALSE(create->confirmButton()->isEnabled());
    EXPECT_EQ(create->messageLabel()->text(), QString::fromUtf8("文件名不能以 / 结尾。"));
    create->field()->setText("guide.md");
    EXPECT_EQ(create->messageLabel()->text(), QString::fromUtf8("已经有 docs/guide.md 了，换个名字。"));
    create->field()->setText("notes.md");
    EXPECT_TRUE(create->confirmButton()->isEnabled());
    create->confirmButton()->click();
    EXPECT_EQ(actions.calls.back(), "create:notes.md@docs");

    NameDialog* rename = pane.openRenameDialog("docs/guide.md");
    EXPECT_EQ(rename->field()->text(), "guide.md");
    rename->confirmButton()->click();
    // The last call is still the create from before, which shows that confirming an unchanged name
    // reaches no action. The dialog has closed by then, so the next step opens a new one.
    EXPECT_NE(actions.calls.back().rfind("rename:", 0), 0u) << "the unchanged name only closes the dialog";
    rename = pane.openRenameDialog("docs/guide.md");
    // A change of case alone is refused, as the rename rules have it, so the button stays off
    // until a different name is typed.
    rename->field()->setText("Guide.md");
    EXPECT_FALSE(rename->confirmButton()->isEnabled());
    rename->field()->setText("howto.md");
    rename->confirmButton()->click();
    EXPECT_EQ(actions.calls.back(), "rename:docs/guide.md>howto.md");

    QDialog* remove = pane.openDeleteConfirmation("src");
    EXPECT_EQ(remove->findChild<QLabel*>("title")->text(), QString::fromUtf8("删除文件夹"));
    // Title and button are looked up by object name. findChild returns null for an unknown name
    // and the result is used unchecked, so renaming either object breaks this test.
    remove->findChild<QPushButton*>("confirm")->click();
    EXPECT_EQ(actions.calls.back(), "trash:src");

    // The row menu asks the blocker and names it after the rename item.
    actions.blocker = std::string("有没保存的改动");
    // The blocker has to be set before the menu is made, as its reason becomes part of the item's
    // text. With no parent given the caller owns the menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(tree.menuFor("src/app/util.cpp", nullptr));
    EXPECT_TRUE(actionTexts(*menu).contains(QString::fromUtf8("重命名…（有没保存的改动）")));
    action(*menu, "只看这个文件的提交历史")->trigger();
    EXPECT_EQ(actions.calls.back(), "history:src/app/util.cpp");

    f.model->project.busy = true;
    flush();
    EXPECT_FALSE(pane.newFileButton()->isEnabled()) << "no new file while busy";
    f.model->project.busy = false;
    flush();
    f.model->settings.treeError = std::string("读不了文件树");
    flush();
    EXPECT_TRUE(pane.errorLabel()->isVisibleTo(&pane));
    EXPECT_FALSE(pane.tree()->isVisibleTo(&pane));
    // The error is cleared before loading is tried, so that the waiting sign is tested on its own.
    // An error takes the place of the tree even though a tree is still in the model.
    f.model->settings.treeError = std::nullopt;
    flush();
    f.model->settings.treeLoading = true;
    flush();
    EXPECT_TRUE(pane.waiting()->isVisibleTo(&pane));
}

TEST(SideCardView, EntryRowsSummariseAndLeadOut) {
    CardFixture f;
    ReviewEntryRow review(*f.model);
    review.resize(320, 44);
    review.show();
    // The number of files comes from the snapshot, but hunks are known only after all diffs are
    // loaded. Until then there is no total to measure against, so the row names the files and
    // shows no bar.
    EXPECT_EQ(review.detail(), QString::fromUtf8("6 个文件有改动"));
    EXPECT_EQ(review.symbol(), "checklist");
    EXPECT_FALSE(review.progressBar()->isVisibleTo(&review)) << "no bar without hunks";
    f.model->changes.content = TovakContent::allChanges;
    flush();
    changes::loadAllChanges(*f.model);
    pump(f);
    EXPECT_TRUE(review.detail().endsWith(QString::fromUtf8(" 处没看过"))) << review.detail().toStdString();
    EXPECT_TRUE(review.progressBar()->isVisibleTo(&review));
    // Hunks are now counted but none has been seen, so the bar is visible and empty.
    EXPECT_EQ(review.progressBar()->fraction(), 0);

    // The all-changes page is left first, so that the click further down has a page to open. That
    // one click has three effects: the page opens, the banner is cleared and the editor pane takes
    // the focus.
    f.model->changes.content = TovakContent::diff;
    flush();
    f.model->review.openingBanner = std::string("上次离开后有 6 个文件改了");
    flush();
    EXPECT_TRUE(review.bannerShown());
    EXPECT_EQ(review.detail(), QString::fromUtf8("上次离开后有 6 个文件改了"));
    review.click();
    flush();
    EXPECT_EQ(f.model->changes.content.get(), TovakContent::allChanges);
    EXPECT_FALSE(review.bannerShown()) << "opening the page clears the banner";
    EXPECT_EQ(f.model->settings.paneLayout->focused, TovakPane::editor);

    // Three stashes: the hint shows as soon as the oldest date is read, however recent.
    for (int i = 0; i < 3; ++i) {
        // Stashing puts a.txt back to its committed text, so the next round's write is a change
        // again and gives a stash of its own.
        f.repo.write("a.txt", "stash " + std::to_string(i) + "\n");
        f.git({"stash", "push", "--quiet", "-m", "s" + std::to_string(i)});
    }
    // Git stamps the stashes with the real time, while the row measures age on the fixture's
    // clock. Set 300 days back, that clock sees no stash as older than 14 days, so the number of
    // stashes alone decides.
    f.h.clock.setWallStart(std::chrono::system_clock::now() - std::chrono::hours(24 * 300));
    StashEntryRow stash(*f.model);
    stash.setCount(1);
    pump(f);
    ASSERT_TRUE(stash.oldest());
    EXPECT_FALSE(stash.hint()) << "one recent stash asks for nothing";
    stash.setCount(3);
    // A new count starts another read of the oldest date. loading() is true from that moment, and
    // the hint can be relied on once pump() has let the read finish.
    EXPECT_TRUE(stash.loading());
    pump(f);
    EXPECT_FALSE(stash.loading());
    ASSERT_TRUE(stash.hint());
    EXPECT_EQ(stash.hint()->rfind("· 最早 ", 0), 0u);
    // Fifteen days on, even one stash is old enough.
    f.h.clock.setWallStart(std::chrono::system_clock::now() + std::chrono::hours(24 * 15));
    // Back to one stash, so age alone must bring the hint. The clock now stands 15 days after the
    // stashes were made, and 15 days reads as 2 weeks.
    stash.setCount(1);
    pump(f);
    ASSERT_TRUE(stash.hint());
    EXPECT_EQ(*stash.hint(), "· 最早 2 周前，该清理了");

    f.model->project.repository = nullptr;
    flush();
    // Five stashes would be enough for a hint, but without a repository there is no date to read.
    // The count is kept all the same.
    stash.setCount(5);
    pump(f);
    EXPECT_FALSE(stash.hint()) << "without a repository nothing is read and no hint shows";
    EXPECT_EQ(stash.count(), 5);
}

// Menus are asked for by the list's keys, an area and a path such as "working:a.txt". Which items
// exist, and whether they are enabled, is settled when the menu is built, so each change of the
// model is followed by a new menu.
TEST(SideCardView, MenusLocateInAllChangesAndHandTheHistoryOn) {
    CardFixture f;
    RecordingOperations ops;
    ChangeListView list(*f.model, ops);
    list.resize(320, 400);
    list.show();
    std::unique_ptr<QMenu> menu(list.menuFor({"working:a.txt"}, nullptr));
    EXPECT_FALSE(action(*menu, "在全部改动中定位")) << "only while the all-changes page is shown";
    action(*menu, "只看这个文件的提交历史")->trigger();
    EXPECT_EQ(ops.calls.back(), "history:a.txt");
    menu.reset(list.menuFor({"working:a.txt", "working:docs/guide.md"}, nullptr));
    EXPECT_FALSE(action(*menu, "只看这个文件的提交历史")) << "one file only";

    f.model->changes.content = TovakContent::allChanges;
    flush();
    changes::loadAllChanges(*f.model);
    pump(f);
    menu.reset(list.menuFor({"working:a.txt"}, nullptr));
    QAction* locate = action(*menu, "在全部改动中定位");
    ASSERT_TRUE(locate);
    locate->trigger();
    ASSERT_TRUE(f.model->review.reviewFileJump.get());
    // Locating leaves a request in the model, made of the file's key and no hunk, which means the
    // file as a whole.
    EXPECT_EQ(f.model->review.reviewFileJump.get()->key, "working:a.txt");
    EXPECT_FALSE(f.model->review.reviewFileJump.get()->hunkID);
    menu.reset(list.menuFor({"staged:src/app/main.cpp"}, nullptr));
    EXPECT_TRUE(action(*menu, "在全部改动中定位"));
    menu.reset(list.menuFor({"working:a.txt"}, nullptr));
    f.model->project.busy = true;
    flush();
    menu.reset(list.menuFor({"working:a.txt"}, nullptr));
    // Being busy keeps the item and greys it out, whereas choosing two files leaves it out
    // altogether.
    EXPECT_FALSE(action(*menu, "只看这个文件的提交历史")->isEnabled()) << "not while busy";
}

TEST(SideCardView, ComposerAndConflictPagePaintWithTheThemeAbove) {
    CardFixture f;
    f.model->commit.showCommitComposer = true;
    flush();
    ThemeEnvironment dark;
    dark.setTheme(TovakTheme::unchecked("indigo"));
    dark.setAppearance(TovakAppearance::dark);
    QWidget host;
    // The theme is bound to the host before the composer is made, so the composer picks it up from
    // its parent. The host owns the composer and is destroyed before the fixture whose model the
    // composer uses.
    ThemeScope::bind(&host, dark);
    auto* composer = new CommitComposer(*f.model, f.ops, &host);
    host.resize(340, 420);
    composer->resize(340, 420);
    host.show();
    // The style sheet is searched for the theme's hover colour written with its alpha. The two
    // themes differ in both name and appearance, so finding the second colour later shows that the
    // sheet was rebuilt.
    const QString darkHover = dark.color(ThemeToken::hover).name(QColor::HexArgb);
    EXPECT_TRUE(composer->editor()->styleSheet().contains(darkHover)) << composer->editor()->styleSheet().toStdString();
    ThemeEnvironment light;
    light.setTheme(TovakTheme::unchecked("lime"));
    light.setAppearance(TovakAppearance::light);
    ThemeScope::bind(&host, light);
    QApplication::processEvents();
    EXPECT_TRUE(composer->editor()->styleSheet().contains(light.color(ThemeToken::hover).name(QColor::HexArgb)))
        << "a new theme above restyles the editor";
    EXPECT_TRUE(composer->suggestButton()->isEnabled()) << "files are staged";
    f.model->project.busy = true;
    flush();
    EXPECT_FALSE(composer->suggestButton()->isEnabled());
    EXPECT_FALSE(composer->splitButton()->isEnabled());
    f.model->project.busy = false;
    flush();

    // The commit button: its confirmation flash springs in and ends on the app clock.
    CommitActionButton& button = *composer->commitButton();
    composer->editor()->setPlainText(QString::fromUtf8("入口返回 0"));
    flush();
    // The check carries the fingerprint of the snapshot in force and is set after the message is
    // typed. With both in place, one click leads through to the committed phase.
    f.model->commit.commitCheck = CommitCheck{f.snap().fingerprint, {}, {}, true};
    flush();
    button.click();
    pump(f);
    EXPECT_EQ(button.phase(), commitcomposer::ButtonPhase::committed);
    EXPECT_TRUE(button.text().startsWith(QString::fromUtf8("已提交 ")));
    // target() is the value the flash is heading for, so the test need not wait for frames: 1
    // while confirmed, 0 once it is over.
    EXPECT_EQ(button.flashAnimation().target().toDouble(), 1.0);
    // Both sides of the limit are tried: one millisecond short the button still confirms, and the
    // next millisecond ends it.
    f.h.clock.advance(std::chrono::milliseconds(CommitComposer::confirmationMilliseconds - 1));
    EXPECT_EQ(button.phase(), commitcomposer::ButtonPhase::committed);
    f.h.clock.advance(1ms);
    EXPECT_NE(button.phase(), commitcomposer::ButtonPhase::committed);
    EXPECT_EQ(button.flashAnimation().target().toDouble(), 0.0);
}

// The share of a picture's pixels that are exactly `colour`.
double share(const QImage& image, QColor colour) {
    // Alpha is masked off and the rest must be equal to the bit, so blended pixels at the edges of
    // text do not count. The picture must not be empty, since the hits are divided by its size.
    const QRgb wanted = colour.rgb();
    std::int64_t hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) hits += (image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF);
    return double(hits) / double(image.width() * image.height());
}

// The mean lightness of the lightest row of pixels: a light card on a dark page stands out.
double lightestRow(const QImage& image) {
    // Averaging over a whole row keeps light text from raising the result much, while a light card
    // fills most of a row. If a tenth of a row is white and the rest has lightness 0.1, the mean
    // is 0.19.
    double most = 0;
    for (int y = 0; y < image.height(); ++y) {
        double sum = 0;
        for (int x = 0; x < image.width(); ++x) sum += QColor(image.pixel(x, y)).lightnessF();
        most = std::max(most, sum / image.width());
    }
    return most;
}

TEST(SideCardView, TheConflictPageIsDarkUnderADarkTheme) {
    ChangesFixture f;
    f.repo.write("c.txt", "head\nthe red apple\nend\n");
    f.repo.commitAll("base");
    // The branch leaves from the base commit, and main then changes the same line in another way.
    // Neither side can win on its own, so the merge stops with a conflict.
    f.git({"checkout", "--quiet", "-b", "other"});
    f.repo.write("c.txt", "head\nthe green apple\nend\n");
    f.repo.commitAll("theirs");
    f.git({"checkout", "--quiet", "main"});
    f.repo.write("c.txt", "head\nthe yellow apple\nend\n");
    f.repo.commitAll("ours");
    // Git ends with an error status on a conflict, which is the result wanted here, so "|| true"
    // hides it. The reload afterwards brings the unfinished merge into the snapshot, whose
    // operation is passed to the view.
    f.repo.run("git merge other >/dev/null 2>&1 || true");
    f.reload();
    ThemeEnvironment dark;
    dark.setTheme(TovakTheme::unchecked("indigo"));
    dark.setAppearance(TovakAppearance::dark);
    // This theme is bound to no widget. It supplies the light card colour of the same "indigo"
    // theme, the one that must hardly appear in the picture.
    ThemeEnvironment light;
    light.setTheme(TovakTheme::unchecked("indigo"));
    light.setAppearance(TovakAppearance::light);
    QWidget host;
    ThemeScope::bind(&host, dark);
    auto* view = new ConflictView(f.ops, f.model->project.repository, &host);
    view->setDiff("c.txt", "fp", f.snap().operation);
    host.resize(700, 420);
    view->resize(700, 420);
    host.show();
    QApplication::processEvents();
    // Without a loaded file the page would have no cards, and both colour checks could pass on an
    // empty view.
    ASSERT_TRUE(view->file());
    const QImage shown = view->grab().toImage();
    EXPECT_LT(share(shown, light.color(ThemeToken::card)), 0.01) << "no light card on the dark page";
    EXPECT_LT(lightestRow(shown), 0.4) << "the block cards are as dark as the page";
}

TEST(SideCardView, QuietButtonHoverJumpsUnderReduceMotion) {
    ThemeEnvironment env;
    QuietButton button(QString::fromUtf8("编辑所选"));
    ThemeScope::bind(&button, env);
    button.show();
    button.setHovering(true);
    EXPECT_EQ(button.hoverAnimation().lastSpec().durationMs, 120);
    // The environment is changed after it was bound and the button follows without a second bind.
    // It is declared before the button, so it outlives it.
    env.setReduceMotion(true);
    button.setHovering(false);
    EXPECT_EQ(button.hoverAnimation().lastSpec().durationMs, 0) << "no fade stands in";
}

TEST(SideCardView, Screenshots) {
    CardFixture f;
    installTree(*f.model);
    f.model->commit.showCommitComposer = true;
    flush();
    for (const char* stash : {"one", "two", "three"}) {
        f.repo.write("e.txt", std::string(stash) + "\n");
        // The path after "--" limits each stash to e.txt, so the fixture's other changes stay for
        // the change list to show. A new file is skipped by a plain stash, hence
        // --include-untracked.
        f.git({"stash", "push", "--quiet", "--include-untracked", "--", "e.txt"});
    }
    f.reload();
    f.model->changes.content = TovakContent::allChanges;
    flush();
    changes::loadAllChanges(*f.model);
    pump(f);
    // Installed a second time so that the file tab shows this tree, whatever the reload and the
    // loading above left in the model.
    installTree(*f.model);
    // Twenty days on, the three stashes are old as well as many, so the stash row has its hint in
    // the pictures.
    f.h.clock.setWallStart(std::chrono::system_clock::now() + std::chrono::hours(24 * 20));
    // The setting is shared by the whole process, so it is put back at the end. A failed picture
    // does not skip that, because the ASSERT sits inside shoot().
    MotionAnimation::setInstant(true);
    for (const auto& [theme, dark] : {std::pair{"lime", false}, std::pair{"indigo", true}}) {
        ThemeEnvironment env;
        env.setTheme(TovakTheme::unchecked(theme));
        env.setAppearance(dark ? TovakAppearance::dark : TovakAppearance::light);
        SideCardState state;
        PaneFocusTracker* none = nullptr;
        (void)none;
        QWidget frame;
        ThemeScope::bind(&frame, env);
        // The frame owns the card and is declared after the state and the environment, so at the
        // end of each round it goes first and takes the card with it.
        auto* side = new SideCard(*f.model, state, &f.ops, nullptr, &frame);
        auto* column = new QVBoxLayout(&frame);
        column->setContentsMargins(0, 0, 0, 0);
        // The tabs are a widget apart from the card's body, so the frame has to place them above
        // it for the picture to look whole.
        column->addWidget(side->tabs(), 0, Qt::AlignLeft);
        column->addWidget(side, 1);
        frame.resize(340, 760);
        frame.show();
        f.model->showSideTab(SideTab::changes);
        flush();
        pump(f);
        shoot(frame, std::string("side-changes-") + (dark ? "dark" : "light"));
        f.model->showSideTab(SideTab::files);
        flush();
        QApplication::processEvents();
        shoot(frame, std::string("side-files-") + (dark ? "dark" : "light"));
        // The chosen tab is kept in the model and outlasts this round's card, so the next round
        // starts from the changes tab again.
        f.model->showSideTab(SideTab::changes);
        flush();
    }
    MotionAnimation::setInstant(false);
}

} // namespace
} // namespace tovak::test
