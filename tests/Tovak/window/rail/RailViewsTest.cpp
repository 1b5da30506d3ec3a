// The window's frame on the offscreen platform over a model on real repositories: the rail's rows,
// menus and dialogs, the welcome view, the status bar, the pane host's dividers and the focus
// tracker; and the screenshots of the content layout in two themes and of the welcome view.
#include "tests/Tovak/support/ModelHarness.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/TovakStyle.h"
#include "Tovak/window/HeadBranch.h"
#include "Tovak/window/RailText.h"
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/views/ContentLabel.h"
#include "Tovak/window/views/FadePresence.h"
#include "Tovak/window/views/PaneControls.h"
#include "Tovak/window/views/PaneCard.h"
#include "Tovak/window/views/PaneCardFactory.h"
#include "Tovak/window/views/PaneHost.h"
#include "Tovak/window/views/PaneResizeHandle.h"
#include "Tovak/window/views/ProjectRail.h"
#include "Tovak/window/views/RailRows.h"
#include "Tovak/window/views/TovakMain.h"
#include "Tovak/window/views/TovakStatusBar.h"
#include "Tovak/window/views/WelcomeView.h"
#include "Tovak/window/views/WorktreesSheet.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tovak {
namespace {

// Records what the window asks of other areas, and does the model-only part like the defaults.
class RecordingWindowPeers : public WindowPeers {
public:
    using WindowPeers::WindowPeers;
    // One string per request, in the order the requests came. A request with an argument is its
    // word, a space and the argument, so the tests compare whole entries such as "reveal " plus a
    // path, take back() for the latest one, or count equal entries.
    std::vector<std::string> calls;
    // The one answer attention() gives for whichever project is asked about; empty unless a test
    // sets it.
    std::optional<AgentAttention> attentionFor;
    void revealInFileManager(const std::string& path) override { calls.push_back("reveal " + path); }
    void openFolderPanel() override { calls.push_back("openFolder"); }
    void openPull() override { calls.push_back("openPull"); }
    void chooseProjectIcon(const std::string& path) override { calls.push_back("chooseIcon " + path); }
    // Recorded as a bare word, so that the focus test can count the capsule ticks by counting
    // equal entries.
    void updateActivityCapsule() override { calls.push_back("capsule"); }
    std::optional<AgentAttention> attention(const std::string&, bool) override { return attentionFor; }
    std::optional<std::string> activeColumn;
    // Answers for the editor pane only. The other panes get no active column, whatever a test has
    // put into activeColumn.
    std::optional<std::string> activeColumnID(TovakPane pane) const override {
        return pane == TovakPane::editor ? activeColumn : std::nullopt;
    }
    // The entry holds the pane's raw name and then the column, so a press in the left editor
    // column reads "activateColumn editor LEFT".
    void activateColumn(TovakPane pane, const std::string& column) override {
        calls.push_back("activateColumn " + std::string(rawText(pane)) + " " + column);
    }
};

// A session without a shell behind it. The tests put one into the settings before they ask for the
// terminal pane, which needs no more than that to show; it reports no current directory.
class StandInTerminal : public TerminalSessionBase {
public:
    std::optional<std::string> currentDirectory() const override { return std::nullopt; }
};

// A window over a model with projects open: the content (rail, panes) above the status bar.
struct Window {
    // The order of the members matters. Each is built from those above it: the model from the
    // harness, the peers from the model. They are destroyed from the bottom up, so the widgets
    // under root go while the cards, the peers and the model they refer to still exist.
    test::ModelHarness harness;
    // Declared before the model, so the folders on disk outlive it. The index is the order of
    // opening, which path() relies on.
    std::vector<std::unique_ptr<test::TestRepo>> repos;
    std::unique_ptr<TovakModel> model = harness.makeModel(false, false);
    RecordingWindowPeers peers{*model};
    PlaceholderCards cards;
    // Owns main and bar: adding them to its layout makes them its children, so the two raw
    // pointers below are valid as long as root is and must not be deleted by hand.
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    TovakMain* main = nullptr;
    TovakStatusBar* bar = nullptr;

    // Opens the given number of projects, each with one commit and a branch of its own, then
    // builds the window over the finished model. The project opened last is the current one; with
    // zero projects the window starts on its welcome view.
    explicit Window(int projects = 0) {
        // A static switch, set before any widget exists so that the first layout is already at its
        // final state. MovingWindow turns it off again after this constructor has run.
        MotionAnimation::setInstant(true);
        for (int i = 0; i < projects; ++i) {
            auto repo = std::make_unique<test::TestRepo>();
            repo->write("README.md", "# project " + std::to_string(i) + "\n");
            repo->write("src/main.c", "int main(void) { return 0; }\n");
            repo->commitAll("first");
            // The branch differs from project to project: the second one, index 1, is on
            // feature/rail-1.
            repo->git({"checkout", "-q", "-b", "feature/rail-" + std::to_string(i)});
            harness.open(*model, repo->path());
            repos.push_back(std::move(repo));
        }
        // Sized before it is shown, so the first layout uses these numbers. The divider tests
        // compute their limits from the width of root.
        root->resize(1280, 800);
        auto* column = new QVBoxLayout(root.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        main = new TovakMain(*model, peers, cards);
        bar = new TovakStatusBar(*model, peers, &cards);
        // The stretch of 1 against none gives main all the height that the status bar does not
        // need.
        column->addWidget(main, 1);
        column->addWidget(bar);
        // The window must be shown, because isVisible() is false for every child of a hidden
        // window and many checks here rest on it.
        root->show();
        settle();
    }
    // Lets model and widgets come to rest. A model change may reach the widgets through posted
    // events, and handling those may give the model new work, so the two are drained in turn,
    // three times over. Call it after a change to the model and before checking the widgets.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            harness.settle();
            QCoreApplication::processEvents();
        }
    }
    std::string path(int i) const { return repos.at(i)->path(); }
    ProjectRail& rail() { return *main->rail(); }
    // A reference into the live list, not a copy. Read it again after each change, and copy out
    // whatever must outlast one, as the context menu test does with its project.
    const std::vector<RailRow>& rows() { return rail().entryList()->rows(); }
    // The rows are painted by the list and are no widgets themselves, so the click goes to the
    // list at the middle of the row's rectangle.
    void clickRow(size_t index) {
        RailEntryList* list = rail().entryList();
        QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(index).center());
    }
    // Finds a dialog's button by its object name. With no dialog open the overlay is null and so
    // is the result.
    QPushButton* alertButton(SheetOverlay* overlay, const char* name) {
        return overlay ? overlay->findChild<QPushButton*>(name) : nullptr;
    }
    // Looks an item up by its exact text, so a title that contains a value has to be given with
    // the current value, like the font size in the appearance menu.
    QAction* action(QMenu* menu, const char* title) {
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf8(title)) return a;
        // The ASSERT macros return without a value and cannot be used in a function that has a
        // result; this one records the failure and goes on.
        ADD_FAILURE() << "no item " << title;
        return nullptr;
    }
};

// Two projects are enough to tell the current row from the other. The steps build on each other:
// the first row is opened, the busy flag is set and cleared, and only then are the toggle and the
// add button pressed.
TEST(ProjectRailView, RowsFollowTheProjectListAndOpenTheirProject) {
    Window w(2);
    ASSERT_TRUE(w.main->showingPanes());
    ASSERT_EQ(w.rows().size(), 2u);
    EXPECT_EQ(w.rows()[0].entry.project.rootPath, w.path(0));
    EXPECT_FALSE(w.rows()[0].text.current);
    EXPECT_TRUE(w.rows()[1].text.current);  // the last one opened
    // A press in the space between two rows belongs to neither.
    RailEntryList* list = w.rail().entryList();
    // QRect::bottom() is the last pixel line inside the row, so plus 3 is the third line below it.
    // The answer is an empty optional, not the nearer row.
    EXPECT_FALSE(list->rowAt(QPoint(10, list->rowRect(0).bottom() + 3)));
    w.clickRow(0);
    w.settle();
    EXPECT_EQ(w.model->project.repositoryURL.get(), w.path(0));
    EXPECT_TRUE(w.rows()[0].text.current);

    // While busy every row is disabled, the add button too; the toggle stays usable.
    w.model->project.busy = true;
    // The flag is set on the model alone; the widgets take their enabled state from it once the
    // window has settled.
    w.settle();
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(w.rail().addButton()->isEnabled());
    EXPECT_TRUE(w.rail().nameToggle()->isEnabled());
    // Cleared before the clicks that follow, since a disabled add button would ignore the press
    // and no request would be recorded.
    w.model->project.busy = false;
    w.settle();

    // The names toggle flips the host's flag and the rail's width; widening keeps the user's choice.
    EXPECT_EQ(w.rail().width(), 48);
    QTest::mouseClick(w.rail().nameToggle(), Qt::LeftButton);
    w.settle();
    EXPECT_TRUE(w.main->namesExpanded());
    EXPECT_EQ(w.rail().width(), 168);
    // The highlight is 16 narrower than the rail: 152 in the wide rail of 168, and 32 in the
    // narrow one of 48.
    EXPECT_EQ(list->highlightWidth(), 152);
    w.root->resize(1500, 800);
    w.settle();
    EXPECT_TRUE(w.main->namesExpanded());
    QTest::mouseClick(w.rail().addButton(), Qt::LeftButton);
    EXPECT_EQ(w.peers.calls.back(), "openFolder");
}

// The rows have no widgets, so assistive tools see them only through the children the list's own
// interface hands out. Name, description, place and actions of each child are compared with the
// row data and the painted rectangle.
TEST(ProjectRailView, EachPaintedRowIsAnAccessibleButtonThatPressesAndOpensItsMenu) {
    Window w(2);
    RailEntryList* list = w.rail().entryList();
    QAccessibleInterface* listAccess = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(listAccess, nullptr);
    EXPECT_EQ(listAccess->role(), QAccessible::List);
    // An ASSERT, because the loop below asks for exactly these children.
    ASSERT_EQ(listAccess->childCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* row = listAccess->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row, listAccess->child(i));  // one interface per row
        EXPECT_EQ(listAccess->indexOfChild(row), i);
        EXPECT_EQ(row->parent(), listAccess);
        EXPECT_EQ(row->role(), QAccessible::Button);
        EXPECT_EQ(row->text(QAccessible::Name), qs(w.rows()[size_t(i)].text.spokenLabel));
        EXPECT_EQ(row->text(QAccessible::Description), qs(w.rows()[size_t(i)].text.tooltip));
        // rowRect() is in the list's coordinates while accessibility works in screen coordinates,
        // so the corner is mapped and the size kept.
        const QRect painted = list->rowRect(size_t(i));
        EXPECT_EQ(row->rect(), QRect(list->mapToGlobal(painted.topLeft()), painted.size()));
        // The way back from a screen point to the row, taken at the middle of the rectangle just
        // checked.
        EXPECT_EQ(listAccess->childAt(row->rect().center().x(), row->rect().center().y()), row);
    }
    // Fetched once and kept over the changes below, to show that an interface reads the current
    // row data each time it is asked.
    QAccessibleInterface* first = listAccess->child(0);
    QAccessibleActionInterface* actions = first->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(),
                                                   QAccessibleActionInterface::showMenuAction()}));

    // Pressing opens the row's project; the menu action opens its context menu.
    actions->doAction(QAccessibleActionInterface::pressAction());
    w.settle();
    EXPECT_EQ(w.model->project.repositoryURL.get(), w.path(0));
    // Opening the project changed the row; the interface obtained before that must give the new
    // label, not the one it had when it was made.
    EXPECT_EQ(first->text(QAccessible::Name), qs(w.rows()[0].text.spokenLabel));
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    // The action opens the menu without blocking, so it can be looked up right away among the
    // rail's children by its object name.
    auto* menu = w.rail().findChild<QMenu*>("rail-project-menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->actions().front()->text(), "在文件管理器中显示");
    menu->close();

    // While busy the rows are disabled and offer nothing.
    w.model->project.busy = true;
    w.settle();
    EXPECT_TRUE(first->state().disabled);
    // The action interface held from before answers for the present state: the list of actions is
    // empty while the model is busy, though it held two a moment ago.
    EXPECT_TRUE(actions->actionNames().isEmpty());
    actions->doAction(QAccessibleActionInterface::pressAction());
    w.model->project.busy = false;
    w.settle();

    // A shorter list leaves the last row's interface answering as gone.
    QAccessibleInterface* second = listAccess->child(1);
    // Edited as a copy and assigned back in one step, so the views meet only the finished list.
    ProjectList one = w.model->project.projects;
    one.erase(one.begin());
    w.model->project.projects = one;
    w.settle();
    EXPECT_EQ(listAccess->childCount(), 1);
    // The project erased was the first, yet it is the second row's interface that ends. An
    // interface stands for a position in the list, not for a project: with one row left, index 0
    // is still there and index 1 is not.
    EXPECT_FALSE(second->isValid());
    EXPECT_EQ(listAccess->indexOfChild(second), -1);
}

// Walks the menu through its dialogs in one window. The first project is removed, so everything
// after that works on the one that remains, which is also the open one.
TEST(ProjectRailView, ContextMenuRemovesAfterConfirmingAndSetsTheEmojiIcon) {
    Window w(2);
    // Index 0 is the project that is not open, as the last one opened is current.
    const std::string closed = w.path(0);
    // A copy, because the rows are replaced when the list changes and the menu is asked for this
    // project several times.
    ProjectPreferences first = w.rows()[0].entry.project;

    // Cancel and Escape close the confirmation and change nothing.
    QMenu* menu = w.rail().contextMenu(first, false);
    w.action(menu, "从项目列表移除…")->trigger();
    // Choosing the item only opens the confirmation, and does so at once, without settling; the
    // project list is untouched until the confirm button is pressed.
    ASSERT_NE(w.rail().removalDialog(), nullptr);
    // removing() holds the project in question for as long as the dialog is open, and is empty
    // again after it closes.
    EXPECT_EQ(w.rail().removing()->rootPath, closed);
    QLabel* message = w.rail().removalDialog()->findChild<QLabel*>("alert-message");
    EXPECT_EQ(message->text().toStdString(), removalMessage(false));
    w.alertButton(w.rail().removalDialog(), "alert-cancel")->click();
    EXPECT_EQ(w.rail().removalDialog(), nullptr);
    EXPECT_FALSE(w.rail().removing());
    w.action(w.rail().contextMenu(first, false), "从项目列表移除…")->trigger();
    QTest::keyClick(w.rail().removalDialog(), Qt::Key_Escape);
    EXPECT_EQ(w.rail().removalDialog(), nullptr);
    // Checked once for both ways out, the cancel button and Escape.
    EXPECT_EQ(w.model->project.projects->size(), 2u);

    w.action(w.rail().contextMenu(first, false), "从项目列表移除…")->trigger();
    w.alertButton(w.rail().removalDialog(), "alert-confirm")->click();
    w.settle();
    // The model is checked before the rows: the rail must follow the list, not edit its own rows.
    ASSERT_EQ(w.model->project.projects->size(), 1u);
    EXPECT_EQ(w.rows().size(), 1u);

    // The open project as the only one: its remove item is disabled.
    ProjectPreferences only = w.rows()[0].entry.project;
    EXPECT_FALSE(w.action(w.rail().contextMenu(only, false), "从项目列表移除…")->isEnabled());

    // Emoji: several typed, the first one stored; the menu then offers the default icon back.
    w.action(w.rail().contextMenu(only, false), "使用 Emoji…")->trigger();
    ASSERT_NE(w.rail().emojiField(), nullptr);
    // Two emoji in one string. Each takes two UTF-16 units, so keeping the first one means cutting
    // after a whole character and not after one unit.
    w.rail().emojiField()->setText("🦊🐱");
    w.alertButton(w.rail().emojiDialog(), "alert-confirm")->click();
    w.settle();
    ASSERT_TRUE(w.model->project.projects->front().customIcon);
    EXPECT_EQ(w.model->project.projects->front().customIcon->value, "🦊");
    EXPECT_FALSE(w.rail().emojiProject());
    // Read again, because the copy from before has no custom icon and the menu goes by the project
    // it is given.
    only = w.rows()[0].entry.project;
    w.action(w.rail().contextMenu(only, false), "恢复默认图标")->trigger();
    w.settle();
    EXPECT_FALSE(w.model->project.projects->front().customIcon);

    // The worktree row's menu: reveal and remove only.
    QMenu* worktreeMenu = w.rail().contextMenu(only, true);
    // Separators are left out as they carry no title. The comparison covers the order of the items
    // as well as their number.
    QStringList titles;
    for (QAction* a : worktreeMenu->actions())
        if (!a->isSeparator()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"在文件管理器中显示", "从项目列表移除…"}));
    w.action(worktreeMenu, "在文件管理器中显示")->trigger();
    EXPECT_EQ(w.peers.calls.back(), "reveal " + only.rootPath);
}

// Covers the lower part of the rail: the buttons that bring closed panes back, then the settings
// and appearance menus, whose items are triggered without showing the menus.
TEST(ProjectRailView, RestoreButtonsAndMenusDriveTheModel) {
    Window w(1);
    EXPECT_TRUE(w.rail().restoreButtons().size() >= 1u);  // the terminal starts closed
    w.model->closePane(TovakPane::changes);
    w.model->closePane(TovakPane::editor);
    w.settle();
    std::vector<std::string> names;
    // The buttons come in the fixed order of the panes, not in the order of closing: the terminal
    // was closed from the start and is still the last.
    for (RailRowButton* b : w.rail().restoreButtons()) names.push_back(b->objectName().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"rail-restore-changes", "rail-restore-editor", "rail-restore-terminal"}));
    EXPECT_EQ(w.rail().restoreButtons()[2]->toolTip(), "恢复终端（Ctrl+3）");
    // Index 1 is the editor in the order just checked. Restoring it takes one button away, which
    // leaves two of three.
    QTest::mouseClick(w.rail().restoreButtons()[1], Qt::LeftButton);
    w.settle();
    EXPECT_FALSE(w.model->settings.paneLayout->closed.count(TovakPane::editor));
    EXPECT_EQ(w.rail().restoreButtons().size(), 2u);

    QMenu* settings = w.rail().settingsMenu();
    // Sent by hand in place of opening the menu, so that whatever the menu prepares for being
    // shown is done before its items are looked up.
    emit settings->aboutToShow();
    w.action(settings, "AI 设置…")->trigger();
    EXPECT_TRUE(w.model->settings.showAISettings);
    w.action(settings, "记住了什么…")->trigger();
    EXPECT_TRUE(w.model->review.showMemory);
    EXPECT_TRUE(w.action(settings, "接入 agent…")->isEnabled());

    QMenu* appearance = w.rail().appearanceMenu();
    // 40 is the largest size. Increasing it from there leaves 40, and decreasing it gives 39, so a
    // step is 1.
    w.model->settings.editorFontSize = 40;
    // The title of the first item contains the size, so the menu has to be brought up to date
    // after the change; otherwise the lookup by text would miss it.
    emit appearance->aboutToShow();
    w.action(appearance, "增大字号（当前 40）")->trigger();
    EXPECT_EQ(w.model->settings.editorFontSize, 40);
    emit appearance->aboutToShow();
    w.action(appearance, "减小字号")->trigger();
    EXPECT_EQ(w.model->settings.editorFontSize, 39);
    w.model->settings.appearance = TovakAppearance::dark;
    w.settle();
    // Only the beginning is compared, because the name of the current theme follows it.
    EXPECT_TRUE(w.rail().appearanceButton()->toolTip().startsWith("明暗：深色 · 主题："));
}

// Uses real worktrees of a real repository: one with a new file, which has something to look at,
// and later one without changes, which may be cleaned up. The sheet is built directly, beside the
// window, and works on the same model.
TEST(ProjectRailView, NoticeRowOpensTheWorktreesSheetWhoseActionsReachTheModel) {
    Window w(1);
    test::TempDir place;
    const std::string worktree = place / "home/.codex/worktrees/fix";
    w.repos[0]->git({"worktree", "add", "-q", "-b", "codex/fix", worktree});
    {
        // The stream is a temporary, so the file is written and closed at the end of the
        // statement, before git looks at the folder. An untracked file is enough to make the
        // worktree count as having changes.
        std::ofstream(worktree + "/new.txt") << "new\n";
    }
    w.model->refreshWorktrees(true);
    w.settle();
    ASSERT_EQ(w.rows().size(), 2u);
    ASSERT_TRUE(w.rows()[1].notice());
    EXPECT_EQ(w.rows()[1].noticeText(), "Codex有 1 处待看");
    w.clickRow(1);
    // The click only sets the flag in the model. The sheet driven below is made by hand and does
    // not depend on it.
    EXPECT_TRUE(w.model->flows.showWorktrees);

    bool dismissed = false;
    // The callback only notes that the sheet wants to close. The sheet itself stays alive on the
    // stack, which lets the test press another of its buttons after the one that dismisses it.
    WorktreesSheet sheet(*w.model, w.peers, [&] { dismissed = true; });
    // Loads the sheet's list. It is called a second time below, because the worktree added there
    // came after this load.
    sheet.appeared();
    w.settle();
    auto sections = sheet.findChildren<QLabel*>("worktrees-section");
    ASSERT_FALSE(sections.isEmpty());
    EXPECT_EQ(sections.front()->text(), "有东西要看（1）");
    EXPECT_EQ(sheet.findChildren<QPushButton*>("worktree-clean").size(), 0);  // uncommitted files

    // A clean worktree can go: Escape leaves it, the destructive button removes its folder.
    const std::string clean = place / "clean";
    w.repos[0]->git({"worktree", "add", "-q", "-b", "clean-branch", clean});
    sheet.appeared();
    w.settle();
    auto cleanButtons = sheet.findChildren<QPushButton*>("worktree-clean");
    // Two worktrees are listed by now but only one can be cleaned up; the one with the new file
    // still has no button.
    ASSERT_EQ(cleanButtons.size(), 1);
    cleanButtons.front()->click();
    ASSERT_NE(sheet.confirmation(), nullptr);
    EXPECT_EQ(sheet.confirmation()->findChild<QLabel*>("alert-title")->text(), "清理工作树「clean-branch」？");
    // Sent to the destructive button itself, to show that Escape cancels from there too and does
    // not press it.
    QTest::keyClick(sheet.confirmation()->findChild<QPushButton*>("alert-confirm"), Qt::Key_Escape);
    EXPECT_EQ(sheet.confirmation(), nullptr);
    EXPECT_FALSE(sheet.confirming());
    EXPECT_TRUE(std::filesystem::exists(clean));
    // Looked up anew instead of using the earlier pointer, as the sheet may have rebuilt its rows
    // in the meantime.
    sheet.findChildren<QPushButton*>("worktree-clean").front()->click();
    sheet.confirmation()->findChild<QPushButton*>("alert-confirm")->click();
    w.settle();
    // The folder on disk is the real test of the cleanup; the missing button after it shows that
    // the sheet loaded its list again.
    EXPECT_FALSE(std::filesystem::exists(clean));
    EXPECT_EQ(sheet.findChildren<QPushButton*>("worktree-clean").size(), 0);

    sheet.findChild<QPushButton*>("worktrees-done")->click();
    EXPECT_TRUE(dismissed);
    // Opening a worktree from the sheet makes its folder the current repository and clears the
    // flag that the click on the notice row had set.
    sheet.findChild<QPushButton*>("worktree-open")->click();
    w.settle();
    EXPECT_FALSE(w.model->flows.showWorktrees);
    EXPECT_EQ(w.model->project.repositoryURL.get(), worktree);
}

// Two welcome views are involved. The one of main is shown while no project is open; the one of
// the pane host appears when a project is open but all its panes are closed.
TEST(WelcomeViewTest, ListsProjectsWithTheirBranchesAndOpensOne) {
    Window w(0);
    EXPECT_FALSE(w.main->showingPanes());
    ASSERT_NE(w.main->welcome(), nullptr);
    EXPECT_TRUE(w.main->welcome()->rows().empty());
    EXPECT_FALSE(w.main->welcome()->findChild<QWidget*>("welcome-list")->isVisible());

    // Projects known from the configuration, none open yet.
    test::TestRepo a, b;
    // Each repository gets a commit, so that its head points at something that can be shown next
    // to the project.
    for (test::TestRepo* r : {&a, &b}) {
        r->write("x", "x");
        r->commitAll();
    }
    // Takes the second repository off its branch, so there is no branch name to show for it and
    // the first seven characters of the commit id stand in its place.
    b.git({"checkout", "-q", "--detach"});
    ProjectPreferences pa, pb;
    pa.rootPath = a.path();
    pa.name = "alpha";
    pb.rootPath = b.path();
    pb.name = "beta";
    // A demo project shows the word for demo where the others show their path.
    pb.isDemo = true;
    // Only the list is set. No project is opened, so the window stays on the welcome view and just
    // gains rows.
    w.model->project.projects = ProjectList{pa, pb};
    w.settle();
    WelcomeView* welcome = w.main->welcome();
    ASSERT_EQ(welcome->rows().size(), 2u);
    // The expected name is read from the repository, so the test does not depend on what git calls
    // its first branch.
    EXPECT_EQ(welcome->branches().at(a.path()), readHeadBranch(a.path(), true));
    EXPECT_EQ(welcome->branches().at(b.path()), b.head().substr(0, 7));
    EXPECT_EQ(welcome->rows()[1]->findChild<QLabel*>("welcome-project-path")->text(), "演示");

    w.model->project.busy = true;
    w.settle();
    EXPECT_FALSE(welcome->rows()[0]->isEnabled());
    EXPECT_FALSE(welcome->findChild<QPushButton*>("welcome-open")->isEnabled());
    // Opening a single file stays possible while the model is busy; opening a folder or a listed
    // project does not.
    EXPECT_TRUE(welcome->findChild<QPushButton*>("welcome-open-file")->isEnabled());
    w.model->project.busy = false;
    w.settle();

    // click() does nothing on a disabled button, so the busy flag had to be cleared and the window
    // settled before this.
    welcome->rows()[0]->click();
    w.settle();
    EXPECT_EQ(w.model->project.repositoryURL.get(), a.path());
    EXPECT_TRUE(w.main->showingPanes());

    // Every pane closed: the host's welcome view offers the other project and the pane buttons.
    for (TovakPane pane : {TovakPane::changes, TovakPane::editor, TovakPane::terminal}) w.model->closePane(pane);
    w.settle();
    WelcomeView* closedView = w.main->host()->welcome();
    ASSERT_NE(closedView, nullptr);
    EXPECT_TRUE(closedView->isVisible());
    // Two projects are known and one is open, which leaves one to offer.
    ASSERT_EQ(closedView->rows().size(), 1u);
    EXPECT_EQ(closedView->findChild<QLabel*>("welcome-list-heading")->text(), "其他项目");
    // The pane buttons are in the order changes, editor, terminal, so index 1 brings back the
    // editor. One open pane is enough to hide the welcome view.
    closedView->findChildren<QPushButton*>("welcome-pane")[1]->click();
    w.settle();
    EXPECT_FALSE(w.model->settings.paneLayout->closed.count(TovakPane::editor));
    EXPECT_FALSE(closedView->isVisible());
}

// The bar's parts are found by object name and checked against one state of the model after
// another: clean, one changed file, counts set by hand, busy, and busy in another theme.
TEST(StatusBarView, FollowsTheSnapshotAndBusy) {
    Window w(1);
    // Returns the plain widget type, since labels and buttons are looked up alike; the caller
    // casts where it needs the text or a click.
    auto label = [&](const char* name) { return w.bar->findChild<QWidget*>(name); };
    EXPECT_EQ(static_cast<QLabel*>(label("status-activity-text"))->text(), "就绪");
    // A count of zero hides its label and does not show a 0.
    EXPECT_FALSE(label("status-unstaged")->isVisible());
    EXPECT_TRUE(label("status-folder")->isVisible());

    w.repos[0]->write("README.md", "changed\n");
    w.model->refreshStatus(false, false);
    w.settle();
    EXPECT_TRUE(label("status-unstaged")->isVisible());
    EXPECT_EQ(static_cast<QLabel*>(label("status-unstaged"))->text(), "工作区 1");

    // The counts are written into a copy of the snapshot, which spares the test a remote
    // repository with commits ahead and behind. Assigning the copy back makes the bar follow.
    RepositorySnapshot snapshot = *w.model->project.snapshot.get();
    snapshot.unpushed = 2;
    snapshot.behind = 4;
    w.model->project.snapshot = snapshot;
    w.settle();
    EXPECT_EQ(static_cast<QLabel*>(label("status-unpushed"))->text(), "↑2 未推送");
    // Kept for the end of the test, where the same button has to be disabled while the model is
    // busy.
    auto* pull = static_cast<QPushButton*>(label("status-pull"));
    EXPECT_TRUE(pull->isVisible());
    EXPECT_EQ(pull->text(), "↓4 可拉取");
    pull->click();
    EXPECT_EQ(w.peers.calls.back(), "openPull");
    static_cast<QPushButton*>(label("status-folder"))->click();
    EXPECT_EQ(w.peers.calls.back(), "reveal " + w.path(0));

    // The default theme has the companion in the activity's place; the others the waiting mark.
    w.model->project.busy = true;
    w.settle();
    EXPECT_TRUE(label("companion-status-item")->isVisible());
    EXPECT_FALSE(label("status-activity")->isVisible());
    EXPECT_EQ(static_cast<QLabel*>(label("companion-status-text"))->text(), "正在执行…");
    // fromRawValue() gives a result that may be empty, so the name has to be one of the known
    // themes before it is dereferenced.
    w.model->settings.theme = *TovakTheme::fromRawValue("zinc");
    w.settle();
    EXPECT_FALSE(label("companion-status-item")->isVisible());
    EXPECT_EQ(static_cast<QLabel*>(label("status-activity-text"))->text(), "正在执行…");
    EXPECT_TRUE(label("status-waiting")->isVisible());
    // The waiting mark and the idle mark share one place; exactly one of them is visible.
    EXPECT_FALSE(label("status-idle-mark")->isVisible());
    EXPECT_FALSE(pull->isEnabled());
}

// Follows one width through its three holders: the sizes of main change with each mouse move, the
// card shows them at once, and the stored layout in the model is written when the button is
// released.
TEST(PaneHostView, DividerDragsAreClampedWrittenOnceAtTheEndAndKeptAcrossResizes) {
    Window w(1);
    PaneHost* host = w.main->host();
    ASSERT_TRUE(host->visibility().side);
    PaneResizeHandle* divider = host->sideDivider();
    ASSERT_TRUE(divider->isVisible());
    const double start = w.model->settings.paneLayout->sidebarWidth;
    // A card's widget is larger than the card by its content margins. The stored widths are
    // without them, so they are taken off before comparing.
    auto cardWidth = [](QWidget* card) { return card->width() - card->contentsMargins().left() - card->contentsMargins().right(); };
    EXPECT_EQ(cardWidth(host->sideCard()), int(start));
    // Made after the setup, so it counts only the writes that the drag causes.
    test::PropertySpy spy(*w.model);

    const QPoint centre = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(w.main->sizes().dragging);
    QTest::mouseMove(divider, centre + QPoint(60, 0));
    // The first move starts from the place of the press, so a travel of 60 to the right gives
    // exactly 60 more width.
    EXPECT_EQ(w.main->sizes().sidebarWidth(), start + 60);
    EXPECT_EQ(cardWidth(host->sideCard()), int(start + 60));
    EXPECT_EQ(spy.count(PropertyId::paneLayout), 0u);  // the model waits for the end of the drag
    // The divider has moved with the card by now and the point is in its own coordinates, so the
    // travel is not exactly 2000. It lies far beyond the limit either way.
    QTest::mouseMove(divider, centre + QPoint(2000, 0));
    // The upper end of the drag range, computed from the window's width and the narrow rail, as
    // the names are not shown here.
    const double widest = PaneLimits::sideDragRange(w.root->width(), RailMetrics::projectRailWidth(w.model->settings.theme, false)).second;
    EXPECT_EQ(w.main->sizes().sidebarWidth(), widest);
    QTest::mouseRelease(divider, Qt::LeftButton, {}, centre + QPoint(2000, 0));
    EXPECT_FALSE(w.main->sizes().dragging);
    // Two moves and a release make one write, not three.
    EXPECT_EQ(spy.count(PropertyId::paneLayout), 1u);
    EXPECT_EQ(w.model->settings.paneLayout->sidebarWidth, widest);

    // A window resize keeps the stored size; a narrow window shows at most the widest card.
    w.root->resize(1500, 900);
    w.settle();
    EXPECT_EQ(cardWidth(host->sideCard()), int(widest));
    EXPECT_EQ(w.model->settings.paneLayout->sidebarWidth, widest);
    w.root->resize(900, 700);
    w.settle();
    // The shown width is limited by the host's present width, while the stored one on the next
    // line keeps the user's choice.
    EXPECT_EQ(cardWidth(host->sideCard()), int(PaneLimits::widestSide(host->width())));
    EXPECT_EQ(w.model->settings.paneLayout->sidebarWidth, widest);

    // A double click restores the default and writes it.
    QTest::mouseDClick(divider, Qt::LeftButton, {}, divider->rect().center());
    w.settle();
    EXPECT_EQ(w.model->settings.paneLayout->sidebarWidth, 320);

    // The terminal divider grows the terminal when dragged up, within its range.
    w.root->resize(1280, 800);
    // The terminal pane needs a session to show. focusPane() then opens it, as it is closed at the
    // start.
    w.model->settings.terminalSession = std::make_shared<StandInTerminal>();
    w.model->focusPane(TovakPane::terminal);
    w.settle();
    ASSERT_TRUE(host->visibility().terminal);
    {
        PaneResizeHandle* lower = host->terminalDivider();
        const double height = w.main->sizes().terminalHeight();
        QTest::mousePress(lower, Qt::LeftButton, {}, lower->rect().center());
        // Up is the negative direction of y, so 40 points up make the terminal, which lies below
        // the divider, 40 higher.
        QTest::mouseMove(lower, lower->rect().center() - QPoint(0, 40));
        QTest::mouseRelease(lower, Qt::LeftButton, {}, lower->rect().center() - QPoint(0, 40));
        EXPECT_EQ(w.model->settings.paneLayout->terminalHeight, height + 40);
        // As with the widths, the margins are taken off the widget's height before it is compared
        // with the stored one.
        EXPECT_EQ(host->terminalCard()->height() - host->terminalCard()->contentsMargins().top() -
                      host->terminalCard()->contentsMargins().bottom(),
                  int(height + 40));
    }
}

// Every change goes from a card's button or title bar to the layout in the model, and the host
// arranges itself by that layout after settling.
TEST(PaneHostView, MaximizeAndCloseComeFromTheCardsAndTheHostFollows) {
    Window w(1);
    PaneHost* host = w.main->host();
    host->editorCard()->maximizeButton()->click();
    w.settle();
    EXPECT_EQ(w.model->settings.paneLayout->maximized, TovakPane::editor);
    // Maximizing hides the other pane without closing it, which is why it returns below without
    // being reopened.
    EXPECT_FALSE(host->visibility().side);
    EXPECT_FALSE(host->sideCard()->isVisible());
    EXPECT_FALSE(host->sideDivider()->isVisible());
    EXPECT_TRUE(host->editorCard()->maximized());
    // Without a position the double click lands in the middle of the title bar. On a maximized
    // card it restores the former layout.
    QTest::mouseDClick(host->editorCard()->titleBar(), Qt::LeftButton);
    w.settle();
    EXPECT_FALSE(w.model->settings.paneLayout->maximized);
    EXPECT_TRUE(host->sideCard()->isVisible());
    host->sideCard()->closeButton()->click();
    w.settle();
    EXPECT_TRUE(w.model->settings.paneLayout->closed.count(TovakPane::changes));
    EXPECT_FALSE(host->sideCard()->isVisible());
    // With the side card and its divider gone, the visible edge of the editor card is one pane gap
    // from the left of the host.
    EXPECT_EQ(host->editorCard()->x() + host->editorCard()->contentsMargins().left(),
              int(w.model->settings.theme->resolvedDefinition().style.paneGap));
}

// First the way from a press to the focused pane, then the way back from a focus request to a
// widget, and last the 30 second tick, which lives and stops together with the panes.
TEST(PaneFocus, PressesReportThePaneAndRequestsFocusTheLargestMatchingView) {
    Window w(1);
    PaneHost* host = w.main->host();
    PaneCard* side = host->sideCard();
    PaneCard* editor = host->editorCard();
    auto* field = new QLineEdit;
    auto* small = new QTextEdit;
    auto* large = new QTextEdit;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addWidget(small);
    // The stretch of 4 against none makes this view the taller one, which is what sets the two
    // apart for the focus.
    column->addWidget(large, 4);
    editor->setContent(box);
    side->setContent(field);
    // The views need their final sizes before a request is made, because the choice goes by size.
    w.settle();

    QTest::mouseClick(side->content(), Qt::LeftButton);
    EXPECT_EQ(w.model->settings.paneLayout->focused, TovakPane::changes);
    QTest::mouseClick(editor->titleBar(), Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(w.model->settings.paneLayout->focused, TovakPane::editor);

    // Two requests in a row: only the one still current when the deferred step runs acts.
    w.model->settings.paneFocusRequest = PaneFocusRequest{int(TovakPane::editor), false, "A"};
    // Replaces request A before any event has been handled. The focus has to end up in the line
    // field of the side card, not in the editor.
    w.model->settings.paneFocusRequest = PaneFocusRequest{int(TovakPane::changes), false, "B"};
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->hasFocus() || QApplication::focusWidget() == field);
    w.model->settings.paneFocusRequest = PaneFocusRequest{int(TovakPane::editor), false, "C"};
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), large);
    // Both views are made read-only, so no editable one is left to prefer; the choice falls back
    // to the read-only views and again takes the larger.
    large->setReadOnly(true);
    small->setReadOnly(true);
    w.model->settings.paneFocusRequest = PaneFocusRequest{int(TovakPane::editor), false, "D"};
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), large);  // a read-only text view as the last choice

    // The capsule tick runs every 30 s while a project is open; without a snapshot the panes go,
    // the press monitor stops and the tick with it, and both come back with the next snapshot.
    auto ticks = [&] { return std::count(w.peers.calls.begin(), w.peers.calls.end(), "capsule"); };
    // Moves the harness's clock, so the tick comes without a real wait.
    w.harness.advance(std::chrono::seconds(30));
    EXPECT_EQ(ticks(), 1);
    w.harness.advance(std::chrono::seconds(30));
    EXPECT_EQ(ticks(), 2);
    EXPECT_TRUE(w.main->tracker().monitoring());
    w.model->project.hasSnapshot = false;
    w.settle();
    EXPECT_FALSE(w.main->showingPanes());
    EXPECT_FALSE(w.main->tracker().monitoring());
    // Time for two ticks, yet the count stays at 2, because the timer stopped when the panes went.
    w.harness.advance(std::chrono::seconds(60));
    EXPECT_EQ(ticks(), 2);
    w.model->project.hasSnapshot = true;
    w.settle();
    EXPECT_TRUE(w.main->tracker().monitoring());
    w.harness.advance(std::chrono::seconds(29));
    EXPECT_EQ(ticks(), 2);  // the first refresh comes 30 s after the panes appear
    w.harness.advance(std::chrono::seconds(1));
    EXPECT_EQ(ticks(), 3);
}

// Sizes and active column are set against each other: the larger text view is in the right column
// while the left one is named active, so the result shows which of the two rules decided.
TEST(PaneFocus, ColumnPressesActivateTheColumnAndFocusGoesIntoTheActiveColumn) {
    Window w(1);
    PaneCard* editor = w.main->host()->editorCard();
    // Two editor columns side by side, each registered with the tracker as the column views do;
    // the right one holds the larger text view.
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    QWidget* columns[2];
    QTextEdit* texts[2];
    for (int i = 0; i < 2; ++i) {
        columns[i] = new QWidget;
        auto* inner = new QVBoxLayout(columns[i]);
        texts[i] = new QTextEdit;
        inner->addWidget(texts[i]);
        // Widths of one to three, which makes the text view on the right the larger.
        row->addWidget(columns[i], i == 0 ? 1 : 3);
    }
    editor->setContent(box);
    w.main->tracker().registerColumn(columns[0], TovakPane::editor, "LEFT");
    w.main->tracker().registerColumn(columns[1], TovakPane::editor, "RIGHT");
    // Another pane is made the focused one, so that the press in the column below has something to
    // change.
    w.model->setFocusedPane(TovakPane::changes);
    w.settle();

    // A press in a column reports the column first, then the pane.
    QTest::mouseClick(columns[0], Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_EQ(w.peers.calls.size(), 1u);
    EXPECT_EQ(w.peers.calls.back(), "activateColumn editor LEFT");
    EXPECT_EQ(w.model->settings.paneLayout->focused, TovakPane::editor);
    // A press on the card's title bar is in no column.
    QTest::mouseClick(editor->titleBar(), Qt::LeftButton, {}, QPoint(100, 10));
    // Still the one entry from the press in the column; the title bar added none.
    EXPECT_EQ(w.peers.calls.size(), 1u);

    // A focus request goes into the column the peers name as active, not to the largest view
    // of the pane; without an active column the largest view of the pane wins.
    w.peers.activeColumn = "LEFT";
    w.model->settings.paneFocusRequest = PaneFocusRequest{int(TovakPane::editor), false, "A"};
    QCoreApplication::processEvents();
    // The smaller of the two views gets the focus, because its column is the active one.
    EXPECT_EQ(QApplication::focusWidget(), texts[0]);
    w.peers.activeColumn.reset();
    w.model->settings.paneFocusRequest = PaneFocusRequest{int(TovakPane::editor), false, "B"};
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), texts[1]);
}

// ---------------------------------------------------------------------------------------------
// Transitions: checked at their start and end by moving each animation by hand, and under reduce
// motion; nothing waits on time.

bool sameSpec(const MotionSpec& a, const MotionSpec& b) {
    // The curves are compared at one inner point. At 0 and 1 easing curves usually agree with each
    // other, so the ends would not tell them apart.
    return a.durationMs == b.durationMs && a.curve.valueForProgress(0.3) == b.curve.valueForProgress(0.3);
}

// A window whose animations run, bound to an environment that says whether to reduce motion.
struct MovingWindow : Window {
    // The base window is built while animations are instant. The environment is bound and the
    // window settled before they are allowed to run, so a test starts from a layout at rest and
    // the first animation it sees is its own.
    explicit MovingWindow(bool reduceMotion, int projects = 1) : Window(projects) {
        env.setReduceMotion(reduceMotion);
        ThemeScope::bind(root.get(), env);
        settle();
        MotionAnimation::setInstant(false);
    }
    // The switch is static and shared by all tests, so it goes back to instant even when a test
    // ends early at an ASSERT.
    ~MovingWindow() { MotionAnimation::setInstant(true); }
    ThemeEnvironment env;
};

// The visible card without its margins, in the coordinates of its parent.
QRect cardRect(QWidget* card) { return card->geometry().marginsRemoved(card->contentsMargins()); }

TEST(Transitions, PanesArriveAndLeaveWithTheLayoutSpringAndJumpUnderReduceMotion) {
    {
        MovingWindow w(false);
        PaneHost* host = w.main->host();
        PaneCard* side = host->sideCard();
        PaneCard* editor = host->editorCard();
        // Both rectangles are kept as the start of the closing and as the end of the reopening;
        // after the round trip the cards must be back exactly here.
        const QRect sideBefore = side->geometry();
        const QRect editorBefore = editor->geometry();

        // Closing the side card: it fades out where it was while the editor takes its room.
        w.model->closePane(TovakPane::changes);
        w.settle();
        // The host uses this one animation for each rearrangement, so the reference stays good for
        // the reopening and the welcome view below.
        MotionAnimation& a = host->arrangement();
        ASSERT_EQ(a.state(), QAbstractAnimation::Running);
        EXPECT_TRUE(sameSpec(a.lastSpec(), Motion::layout()));
        // Settling may already have moved the animation along, so it is set back to its very
        // beginning before the first state is checked.
        a.setCurrentTime(0);
        EXPECT_TRUE(side->isVisible());
        EXPECT_EQ(PaneHost::opacityOf(side), 1.0);
        EXPECT_EQ(side->geometry(), sideBefore);
        EXPECT_EQ(editor->geometry(), editorBefore);
        a.setCurrentTime(a.duration() / 2);
        EXPECT_GT(PaneHost::opacityOf(side), 0.0);
        EXPECT_LT(PaneHost::opacityOf(side), 1.0);
        EXPECT_LT(side->x(), sideBefore.x());  // drifting 6 points to the left
        EXPECT_LT(editor->x(), editorBefore.x());
        a.setCurrentTime(a.duration());
        EXPECT_FALSE(side->isVisible());
        // The opacity effect is only there for the transition and has to be gone after it, on
        // leaving as well as on arriving.
        EXPECT_EQ(side->graphicsEffect(), nullptr);
        const int gap = int(w.model->settings.theme->resolvedDefinition().style.paneGap);
        EXPECT_EQ(cardRect(editor).left(), gap);

        // Reopening it: it starts transparent, 6 points left of its place, and ends in it.
        w.model->focusPane(TovakPane::changes);
        w.settle();
        a.setCurrentTime(0);
        EXPECT_TRUE(side->isVisible());
        EXPECT_EQ(PaneHost::opacityOf(side), 0.0);
        const QRect arriving = side->geometry();
        a.setCurrentTime(a.duration());
        // The arriving card started 6 points to the left, so its first rectangle moved 6 to the
        // right is its final one.
        EXPECT_EQ(side->geometry(), arriving.translated(6, 0));
        EXPECT_EQ(side->graphicsEffect(), nullptr);
        EXPECT_EQ(side->geometry(), sideBefore);
        EXPECT_EQ(editor->geometry(), editorBefore);

        // With every pane closed the welcome view fades in over the host.
        w.model->closePane(TovakPane::changes);
        w.model->closePane(TovakPane::editor);
        w.settle();
        ASSERT_NE(host->welcome(), nullptr);
        a.setCurrentTime(0);
        EXPECT_TRUE(host->welcome()->isVisible());
        EXPECT_EQ(PaneHost::opacityOf(host->welcome()), 0.0);
        // At the start the leaving editor is still fully opaque while the welcome view over it is
        // fully transparent; by the end they have changed places.
        EXPECT_EQ(PaneHost::opacityOf(editor), 1.0);
        a.setCurrentTime(a.duration());
        EXPECT_EQ(PaneHost::opacityOf(host->welcome()), 1.0);
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(host->welcome()->geometry(), host->rect());
    }
    {
        // Under reduce motion the change is not animated at all.
        MovingWindow w(true);
        PaneHost* host = w.main->host();
        w.model->closePane(TovakPane::changes);
        w.settle();
        EXPECT_NE(host->arrangement().state(), QAbstractAnimation::Running);
        // The host still records the motion it used, and its length of 0 shows that the change was
        // made as a jump.
        EXPECT_EQ(host->arrangement().lastSpec().durationMs, 0);
        EXPECT_FALSE(host->sideCard()->isVisible());
        EXPECT_EQ(host->sideCard()->graphicsEffect(), nullptr);
        EXPECT_EQ(cardRect(host->editorCard()).left(), int(w.model->settings.theme->resolvedDefinition().style.paneGap));
    }
}

TEST(Transitions, ADoubleClickedDividerSpringsBackWhileTheModelHasTheDefaultAtOnce) {
    // The same double click in both modes. In either case the model has the default at once; only
    // the way the card gets there differs.
    for (const bool reduceMotion : {false, true}) {
        MovingWindow w(reduceMotion);
        PaneHost* host = w.main->host();
        w.main->sizes().setSidebarWidth(400);
        // Writes the width just set into the model, as the end of a drag would, so the double
        // click has a stored value of 400 to replace.
        host->commitSizes();
        w.settle();
        ASSERT_EQ(cardRect(host->sideCard()).width(), 400);
        QTest::mouseDClick(host->sideDivider(), Qt::LeftButton, {}, host->sideDivider()->rect().center());
        // Checked without settling: the model does not wait for the animation, whose first frame
        // below still shows 400.
        EXPECT_EQ(w.model->settings.paneLayout->sidebarWidth, 320);
        MotionAnimation& a = host->sizeReset();
        if (reduceMotion) {
            EXPECT_NE(a.state(), QAbstractAnimation::Running);
            EXPECT_EQ(cardRect(host->sideCard()).width(), 320);
            continue;
        }
        ASSERT_EQ(a.state(), QAbstractAnimation::Running);
        EXPECT_TRUE(sameSpec(a.lastSpec(), Motion::layout()));
        a.setCurrentTime(0);
        EXPECT_EQ(cardRect(host->sideCard()).width(), 400);
        a.setCurrentTime(a.duration());
        EXPECT_EQ(cardRect(host->sideCard()).width(), 320);
    }
}

// One animation drives the rail's width, and the names' visibility and the highlights move with
// it. They are compared at the start, half way and at the end.
TEST(Transitions, RailNamesFadeAndHighlightsGrowWithTheRailWidth) {
    {
        MovingWindow w(false);
        ProjectRail& rail = w.rail();
        ASSERT_FALSE(w.main->namesExpanded());
        // reveal() runs from 0, names hidden, to 1, names fully shown.
        EXPECT_EQ(rail.entryList()->reveal(), 0.0);
        EXPECT_EQ(rail.entryList()->highlightWidth(), 32);
        rail.nameToggle()->click();
        MotionAnimation& a = w.main->railWidth();
        ASSERT_EQ(a.state(), QAbstractAnimation::Running);
        EXPECT_TRUE(sameSpec(a.lastSpec(), Motion::layout()));
        a.setCurrentTime(0);
        EXPECT_EQ(rail.width(), 48);
        EXPECT_EQ(rail.entryList()->reveal(), 0.0);
        EXPECT_EQ(rail.addButton()->reveal(), 0.0);
        a.setCurrentTime(a.duration() / 2);
        EXPECT_GT(rail.width(), 48);
        EXPECT_LT(rail.width(), 168);
        const double mid = rail.entryList()->reveal();
        EXPECT_GT(mid, 0.0);
        EXPECT_LT(mid, 1.0);
        // The rows and the buttons must share the same value at every moment, or the names would
        // fade at different speeds.
        EXPECT_EQ(rail.addButton()->reveal(), mid);
        // The highlight grows from 32 to 152, which is 120 in all, in step with the names: a
        // reveal of 0.5 would give 92.
        EXPECT_DOUBLE_EQ(rail.entryList()->highlightWidth(), 32 + 120 * mid);
        a.setCurrentTime(a.duration());
        EXPECT_EQ(rail.width(), 168);
        EXPECT_EQ(rail.entryList()->reveal(), 1.0);
        EXPECT_EQ(rail.nameToggle()->reveal(), 1.0);
        EXPECT_EQ(rail.entryList()->highlightWidth(), 152);
        // The panes begin where the rail ends, so the host has moved along with it.
        EXPECT_EQ(w.main->host()->x(), 168);
    }
    {
        MovingWindow w(true);
        ProjectRail& rail = w.rail();
        rail.nameToggle()->click();
        EXPECT_NE(w.main->railWidth().state(), QAbstractAnimation::Running);
        EXPECT_EQ(w.main->railWidth().lastSpec().durationMs, 0);
        EXPECT_EQ(rail.width(), 168);
        EXPECT_EQ(rail.entryList()->reveal(), 1.0);
        EXPECT_EQ(rail.entryList()->highlightWidth(), 152);
    }
}

// Runs in both modes, because reduced motion does not drop these transitions: it exchanges the
// rolling digits for a fade.
TEST(Transitions, StatusBarCountsRollUpAndTheActivityTextCrossFades) {
    for (const bool reduceMotion : {false, true}) {
        MovingWindow w(reduceMotion);
        auto* unstaged = w.bar->findChild<ContentLabel*>("status-unstaged");
        auto* activity = w.bar->findChild<ContentLabel*>("status-activity-text");
        ASSERT_TRUE(unstaged && activity);
        w.repos[0]->write("README.md", "changed\n");
        w.model->refreshStatus(false, false);
        w.settle();
        // A count that appears shows at once.
        EXPECT_EQ(unstaged->text(), "工作区 1");
        EXPECT_FALSE(unstaged->content().transitioning());

        // An untracked file counts along with the changed one, which takes the label from 1 to 2.
        // This time a visible number is replaced, so there is something to animate.
        w.repos[0]->write("more.txt", "new\n");
        w.model->refreshStatus(false, false);
        w.settle();
        EXPECT_EQ(unstaged->text(), "工作区 2");
        MotionContent& count = unstaged->content();
        count.animation().setCurrentTime(0);
        // The mode is added to the message, since the same line runs twice.
        EXPECT_TRUE(count.transitioning()) << reduceMotion;
        // text() already gives the new content while the old one is kept for drawing until the
        // animation ends.
        EXPECT_EQ(count.previous().toString(), "工作区 1");
        EXPECT_EQ(count.effective().kind,
                  reduceMotion ? ContentTransition::Kind::opacity : ContentTransition::Kind::numericText);
        EXPECT_TRUE(sameSpec(count.animation().lastSpec(), reduceMotion ? Motion::reducedFade() : Motion::content()));
        count.animation().setCurrentTime(count.animation().duration());
        EXPECT_FALSE(count.transitioning());

        w.model->settings.theme = *TovakTheme::fromRawValue("zinc");  // a theme without the companion
        w.settle();
        w.model->project.busy = true;
        w.settle();
        // The spinner and the idle mark cross-fade in their shared place.
        auto* spinner = w.bar->findChild<QWidget*>("status-waiting");
        // The object that fades the spinner is a child of the spinner, so it is found by its type.
        auto* spin = spinner->findChild<FadePresence*>();
        ASSERT_NE(spin, nullptr);
        EXPECT_TRUE(sameSpec(spin->animation().lastSpec(), reduceMotion ? Motion::reducedFade() : Motion::disclose()));
        spin->animation().setCurrentTime(0);
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_EQ(widgetOpacity(spinner), 0.0);
        spin->animation().setCurrentTime(spin->animation().duration());
        EXPECT_EQ(widgetOpacity(spinner), 1.0);
        w.model->project.busy = false;
        w.settle();
        EXPECT_EQ(activity->text(), "就绪");
        // The text of the busy state was set while this label showed it, so it is the content
        // being faded out now.
        EXPECT_EQ(activity->content().previous().toString(), "正在执行…");
        // Plain text fades in both modes; the rolling kind is for counts.
        EXPECT_EQ(activity->content().effective().kind, ContentTransition::Kind::opacity);
    }
}

// ---------------------------------------------------------------------------------------------
// Screenshots (build/screenshots/window-*.png)

void shoot(QWidget* widget, const char* name) {
    // Creates missing parent folders too and succeeds when the folder is already there.
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    // In a helper, a failed ASSERT returns from the helper only; the test that called it goes on
    // with its next picture.
    ASSERT_TRUE(widget->grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/" + name));
}

TEST(WindowScreenshots, ContentLayoutInTwoThemesAndTheWelcomeView) {
    // Installed before the first window is built, so that every picture is drawn with it.
    TovakStyle::install();
    struct Shot {
        const char* theme;
        TovakAppearance appearance;
        const char* file;
    };
    for (const Shot& shot : {Shot{"indigo", TovakAppearance::light, "window-indigo-light.png"},
                             Shot{"terrazzo", TovakAppearance::dark, "window-terrazzo-dark.png"},
                             Shot{"zinc", TovakAppearance::dark, "window-zinc-dark.png"},
                             Shot{"lime", TovakAppearance::light, "window-lime-light.png"}}) {
        ThemeEnvironment env;
        env.setTheme(*TovakTheme::fromRawValue(shot.theme));
        env.setAppearance(shot.appearance);
        env.setGlass(false);
        Window w(3);
        // The theme is set twice on purpose: the environment serves the widgets bound to it, while
        // the rail's width and the choice between companion and waiting mark follow the model's
        // setting.
        w.model->settings.theme = *TovakTheme::fromRawValue(shot.theme);
        w.model->settings.appearance = shot.appearance;
        ThemeScope::bind(w.root.get(), env);
        // Index 2 is the project opened last and so the one shown. One file is changed and left
        // unstaged, the other is new and staged, which puts two different kinds of change into the
        // picture.
        w.repos[2]->write("README.md", "changed\n");
        w.repos[2]->write("notes.txt", "new\n");
        w.repos[2]->git({"add", "notes.txt"});
        w.model->refreshStatus(false, false);
        w.settle();
        RepositorySnapshot counted = *w.model->project.snapshot.get();
        counted.behind = 3;  // the pull button in the status bar
        w.model->project.snapshot = counted;
        // Gives the terminal pane a session, so that the picture has all three panes in it.
        w.model->settings.terminalSession = std::make_shared<StandInTerminal>();
        w.model->focusPane(TovakPane::terminal);
        // Animations are instant in this window, so the names are fully shown after settling and
        // the picture does not catch them half way.
        w.main->setNamesExpanded(true);
        w.root->resize(1280, 800);
        w.settle();
        shoot(w.root.get(), shot.file);
        // The status bar's trailing half, twice as large, to read its counts.
        const QPixmap bar = w.bar->grab(QRect(w.bar->width() / 2, 0, w.bar->width() / 2, w.bar->height()));
        // The bar is scaled to twice its size in both directions and saved under the picture's
        // name with a prefix of its own, so the two files do not overwrite each other.
        ASSERT_TRUE(bar.scaled(bar.size() * 2).save(QString(TOVAK_SCREENSHOT_DIR) + "/status-" + shot.file));
    }
    ThemeEnvironment env;
    env.setGlass(false);
    Window w(0);
    ThemeScope::bind(w.root.get(), env);
    test::TestRepo a;
    a.write("x", "x");
    a.commitAll();
    ProjectPreferences p;
    p.rootPath = a.path();
    p.name = "tovak-demo";
    // Copied from the first and then given its own path and name. Only the first project has a
    // repository made for it here; the second is just an entry in the list.
    ProjectPreferences q = p;
    q.rootPath = "/srv/projects/service-api";
    q.name = "service-api";
    w.model->project.projects = ProjectList{p, q};
    w.settle();
    shoot(w.root.get(), "window-welcome.png");
}

} // namespace
} // namespace tovak
