// The root view over a model on real repositories, acted on through its widgets on the offscreen
// platform: every sheet opens from its flag and resets it when closed by its button, Escape or a
// click beside it; prompts close only by their buttons or Escape; the start-up view; the toolbar.
#include "tests/Tovak/window/root/WindowFixture.h"

#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/window/views/BranchMenuButton.h"
#include "Tovak/window/views/MainToolbar.h"
#include "Tovak/window/views/TovakView.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::TestRepo;
using test::WindowFixture;

// Runs a shown TovakView over the fixture's model and a peers object that records calls as
// strings. The tests go one way round: change model state or send a mouse or key event, call
// settle() so the view catches up, then read back overlays, flags and recorded calls. openSheet,
// clickOutside and buttonIn wrap the steps shared by the sheet and prompt tests. As a member of
// the derived struct, the view is destroyed before the base's model and peers, to which it is
// bound.
struct ViewFixture : WindowFixture {
    std::unique_ptr<TovakView> view;
    explicit ViewFixture(TovakViewParts parts = {}) {
        view = std::make_unique<TovakView>(*model, &peers, std::move(parts));
        view->resize(1200, 760);
        // Child widgets report isVisible() as false until their window is shown, and buttonIn and
        // the toolbar checks depend on it.
        view->show();
        settle();
    }
};

// Searches the whole widget tree under w and returns the first button whose text matches exactly
// and which is visible, so a hidden button with the same title is passed over.
QPushButton* buttonIn(QWidget* w, const QString& title) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == title && b->isVisible()) return b;
    // ASSERT macros need a void function, so a miss is recorded as a non-fatal failure and null
    // comes back; a caller that goes on to use the button has to check it.
    ADD_FAILURE() << title.toStdString();
    return nullptr;
}

// Clicks 6 pixels in from the left and 6 up from the bottom, for example at (6, 754) on an overlay
// 760 high. The point has to lie outside the sheet's content, so a sheet that reached this corner
// would break the callers.
void clickOutside(SheetOverlay* overlay) {
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(6, overlay->height() - 6));
}

// The comment composer has no on/off flag: it is open while a draft is present, so it gets a small
// one here. The other sheets go through their flag.
void openSheet(ViewFixture& f, WindowSheet sheet) {
    if (sheet == WindowSheet::commentComposer) {
        ReaderCommentDraft draft;
        draft.id = "D";
        draft.path = "docs/a.md";
        draft.quote = "quoted";
        f.model->settings.readerCommentDraft = draft;
    } else {
        // This picks the overload that takes the model, so it is not a recursive call.
        openSheet(*f.model, sheet);
    }
    f.settle();
}

// Takes its cases from windowSheets(), so a sheet added to that table is tested without a change
// here. One view serves all the rounds, which means a sheet left open by one round would spoil the
// next.
TEST(RootView, EverySheetOpensFromItsFlagAndResetsItHoweverItCloses) {
    ViewFixture f;
    enum class Way { button, escape, outside };
    for (const WindowSheetInfo& info : windowSheets())
        for (Way way : {Way::button, Way::escape, Way::outside}) {
            SCOPED_TRACE(std::string(info.name) + " " + std::to_string(int(way)));
            // Proves that the previous round really closed the sheet before this one opens it.
            EXPECT_EQ(f.view->sheetOverlay(info.sheet), nullptr);
            openSheet(f, info.sheet);
            SheetOverlay* overlay = f.view->sheetOverlay(info.sheet);
            ASSERT_NE(overlay, nullptr);
            EXPECT_EQ(overlay->objectName(), QString::fromLatin1(info.name));
            ASSERT_TRUE(sheetShown(*f.model, info.sheet));
            // Drops whatever opening the sheet recorded, so that the two peer checks at the end
            // see just the calls made by closing it.
            f.peers.calls.clear();
            switch (way) {
            case Way::button: {
                const char* title = info.sheet == WindowSheet::commentComposer ? "取消" : "关闭";
                QPushButton* b = buttonIn(overlay, QString::fromUtf8(title));
                ASSERT_NE(b, nullptr);
                QTest::mouseClick(b, Qt::LeftButton);
                break;
            }
            case Way::escape: {
                // From inside the sheet, as the focused control passes it up.
                QWidget* inner = overlay->content()->findChild<QPlainTextEdit*>();
                // value(0) gives null for an empty list, so a sheet without a text editor or a
                // button gets the key on the overlay itself.
                if (!inner) inner = overlay->content()->findChildren<QPushButton*>().value(0);
                QTest::keyClick(inner ? inner : overlay, Qt::Key_Escape);
                break;
            }
            case Way::outside: clickOutside(overlay); break;
            }
            f.settle();
            EXPECT_FALSE(sheetShown(*f.model, info.sheet));
            // The view is asked again instead of reading the earlier overlay pointer, since the
            // overlay may be gone once the sheet has closed.
            EXPECT_EQ(f.view->sheetOverlay(info.sheet), nullptr);
            // What the two sheets do once dismissed, however that happened.
            EXPECT_EQ(f.peers.called("performTerminalJump"), info.sheet == WindowSheet::allTerminals);
            // Comparing for equality tests both directions: the project search must make this
            // call, and the other sheets must not.
            EXPECT_EQ(f.peers.called("cancelProjectSearch"), info.sheet == WindowSheet::projectSearch);
        }
}

TEST(RootView, AClickBesideASheetClosesEverySheetAndTheDraftAtOnce) {
    ViewFixture f;
    openSheet(f, WindowSheet::delivery);
    openSheet(f, WindowSheet::pull);
    openSheet(f, WindowSheet::commentComposer);
    // Keeps the merge prompt shut, so that just the three sheets are open when the click lands.
    f.model->history.mergePrompt = std::nullopt;
    // The composer was opened last, and the click goes to its overlay, yet the two sheets below it
    // have to close as well.
    SheetOverlay* top = f.view->sheetOverlay(WindowSheet::commentComposer);
    ASSERT_NE(top, nullptr);
    clickOutside(top);
    f.settle();
    for (WindowSheet s : {WindowSheet::delivery, WindowSheet::pull, WindowSheet::commentComposer})
        EXPECT_FALSE(sheetShown(*f.model, s));
    // The arrow on a model property reaches the value it holds, here the optional itself, so this
    // asks whether a draft is still set.
    EXPECT_FALSE(f.model->settings.readerCommentDraft->has_value());
}

TEST(RootView, TheCommentComposerAddsTheTypedTextForItsDraft) {
    ViewFixture f;
    openSheet(f, WindowSheet::commentComposer);
    SheetOverlay* overlay = f.view->sheetOverlay(WindowSheet::commentComposer);
    ASSERT_NE(overlay, nullptr);
    auto* title = overlay->findChild<QLabel*>("comment-composer-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text().toStdString(), "docs/a.md:1 · 「quoted」");
    QTest::keyClicks(overlay->findChild<QWidget*>("comment-composer-body"), "too vague");
    QTest::mouseClick(buttonIn(overlay, QString::fromUtf8("添加评论")), Qt::LeftButton);
    f.settle();
    // Comparing the whole list also proves that nothing else was called. The draft's id and the
    // typed text both arrive in the one call.
    EXPECT_EQ(f.peers.calls, std::vector<std::string>{"addReaderComment D [too vague]"});
    EXPECT_FALSE(f.model->settings.readerCommentDraft->has_value());
}

// Runs each case twice, first closed by Escape and then by its button. Both rounds start with a
// click beside the prompt that must change nothing.
TEST(RootView, PromptsCloseOnlyByTheirButtonsOrEscape) {
    ViewFixture f;
    GitRepository::MergePlan blocked;
    blocked.source = "side";
    blocked.branch = "main";
    blocked.incoming = 0;  // nothing to merge: blocked, only "好"
    // A copy that differs in the incoming count alone, which is enough to turn the answering
    // button from "好" into "合并".
    GitRepository::MergePlan open = blocked;
    open.incoming = 2;

    // Closing a prompt clears its model value, so set is a function that can be run again for the
    // second round; shown reads the same value back.
    struct Case {
        const char* id;
        std::function<void()> set;
        std::function<bool()> shown;
        const char* answer;  // the button that answers it
    };
    // Counts runs of the discard prompt's own action, which is a callback and so leaves no trace
    // in the peers' calls.
    int confirmed = 0;
    const Case cases[] = {
        {"merge-prompt", [&] { f.model->history.mergePrompt = blocked; },
         [&] { return f.model->history.mergePrompt->has_value(); }, "好"},
        {"merge-prompt", [&] { f.model->history.mergePrompt = open; },
         [&] { return f.model->history.mergePrompt->has_value(); }, "合并"},
        {"discard-prompt",
         [&] { f.model->review.discardPrompt = DiscardPrompt{"p1", "丢弃？", "会丢失", "丢弃改动", [&] { ++confirmed; }}; },
         [&] { return f.model->review.discardPrompt->has_value(); }, "丢弃改动"},
        {"error-alert", [&] { f.model->project.errorMessage = "推送失败"; },
         [&] { return f.model->project.errorMessage->has_value(); }, "知道了"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.answer);
        for (int round = 0; round < 2; ++round) {
            c.set();
            f.settle();
            SheetOverlay* overlay = f.view->promptOverlay(c.id);
            ASSERT_NE(overlay, nullptr);
            EXPECT_EQ(overlay->kind(), SheetOverlay::Kind::alert);
            clickOutside(overlay);
            f.settle();
            EXPECT_TRUE(c.shown()) << "a click beside a prompt must not answer it";
            if (round == 0) {
                QTest::keyClick(overlay, Qt::Key_Escape);
            } else {
                QPushButton* b = buttonIn(overlay, QString::fromUtf8(c.answer));
                ASSERT_NE(b, nullptr);
                QTest::mouseClick(b, Qt::LeftButton);
            }
            f.settle();
            EXPECT_FALSE(c.shown());
            EXPECT_EQ(f.view->promptOverlay(c.id), nullptr);
        }
    }
    EXPECT_EQ(confirmed, 1);  // Escape is "取消"; only the button confirmed
    // The list is not cleared between cases, so it covers all eight closings: the button of the
    // mergeable plan is the one that merges, while "好" and Escape leave no call.
    EXPECT_EQ(f.peers.calls, std::vector<std::string>{"merge side"});
}

TEST(RootView, ThePromptsStackOverTheSheetsInTheirOrder) {
    ViewFixture f;
    openSheet(f, WindowSheet::delivery);
    f.model->project.errorMessage = "失败";
    // The error was set before this sheet is opened and must still end up above it, so the order
    // of opening does not decide the stacking.
    openSheet(f, WindowSheet::quickOpen);
    f.settle();
    QWidget* error = f.view->promptOverlay("error-alert");
    QWidget* quick = f.view->sheetOverlay(WindowSheet::quickOpen);
    ASSERT_TRUE(error && quick);
    // Qt keeps a widget's children in stacking order. The comparison relies on both overlays being
    // direct children of the view, because indexOf gives -1 for others.
    const auto children = f.view->children();
    EXPECT_GT(children.indexOf(error), children.indexOf(quick));  // later children are drawn on top
}

TEST(RootView, TheStartUpViewStandsInWhileGitIsUnusable) {
    ViewFixture f;
    EXPECT_FALSE(f.view->showsStartupView());  // unchecked: the main layout
    f.model->project.gitStartupState = GitStartupState::checked(GitEnvironment::gitMissing("没有 git"));
    f.settle();
    EXPECT_TRUE(f.view->showsStartupView());
    EXPECT_TRUE(f.view->toolbar()->isVisible());
    EXPECT_EQ(f.view->minimumSize(), QSize(1020, 650));
    // A new check that follows a failed one keeps the start-up view in place; it gives way when
    // the result is ready.
    f.model->project.gitStartupState = GitStartupState::checking();
    f.settle();
    EXPECT_TRUE(f.view->showsStartupView());
    f.model->project.gitStartupState = GitStartupState::checked(GitEnvironment::ready("git version 2.39"));
    f.settle();
    EXPECT_FALSE(f.view->showsStartupView());
}

TEST(RootView, TheWindowTitleIsTheProjectName) {
    TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("one");
    ViewFixture f;
    // The repository is opened after the view was built, so the title has to follow the model
    // instead of being set once.
    f.open(repo.path());
    EXPECT_EQ(f.view->windowTitle().toStdString(), f.model->projectName());
    // Rules out a match in which both sides are merely "Tovak".
    EXPECT_NE(f.model->projectName(), "Tovak");
}

// Maps item titles to their enabled state and skips separators. The map sorts by title, so a
// comparison ignores menu order, and two items with the same title would fall together.
std::map<QString, bool> menuState(QMenu* menu) {
    std::map<QString, bool> out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) out[a->text()] = a->isEnabled();
    return out;
}

TEST(RootView, ToolbarFollowsBusyAndTheSnapshotAndCallsTheModel) {
    TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("one");
    ViewFixture f;
    MainToolbar* bar = f.view->toolbar();
    const QString open = QString::fromUtf8("打开仓库…（Ctrl+O）"), file = QString::fromUtf8("打开文件…（Ctrl+Alt+O）"),
                  demo = QString::fromUtf8("创建演示仓库"), reload = QString::fromUtf8("重新读取状态（Ctrl+R）");
    // Before any project is open.
    EXPECT_EQ(menuState(bar->repositoryMenu()->menu()),
              (std::map<QString, bool>{{open, true}, {file, true}, {demo, true}, {reload, false}}));
    EXPECT_FALSE(bar->searchButton()->isEnabled());
    EXPECT_FALSE(bar->terminalAction()->isEnabled());
    EXPECT_TRUE(bar->activityButton()->isEnabled());
    EXPECT_FALSE(bar->branchMenu()->isVisible());

    f.open(repo.path());
    EXPECT_TRUE(bar->branchMenu()->isVisible());
    EXPECT_EQ(bar->branchMenu()->text().toStdString(), "main");
    EXPECT_TRUE(bar->searchButton()->isEnabled());
    // While busy, opening a folder, the demo and reload are off, but opening a file and the
    // terminal stay available.
    f.model->project.busy = true;
    f.settle();
    EXPECT_EQ(menuState(bar->repositoryMenu()->menu()),
              (std::map<QString, bool>{{open, false}, {file, true}, {demo, false}, {reload, false}}));
    EXPECT_FALSE(bar->searchButton()->isEnabled());
    EXPECT_TRUE(bar->terminalAction()->isEnabled());
    EXPECT_FALSE(bar->branchMenu()->isEnabled());
    f.model->project.busy = false;
    f.settle();

    // Each control calls its operation.
    auto trigger = [&](const QString& title) {
        // QAction::trigger() does nothing on a disabled action, so busy has to be cleared before
        // this is used. An unknown title is passed over silently and shows up as a missing call.
        for (QAction* a : bar->repositoryMenu()->menu()->actions())
            if (a->text() == title) a->trigger();
        f.settle();
    };
    trigger(open);
    trigger(file);
    EXPECT_EQ(f.peers.calls, (std::vector<std::string>{"openFolderPanel", "openFilePanel"}));
    // Reloading goes through the model to the repository, not to the recorded peers, so it is seen
    // by its load count. The later check asks for an increase and not an exact number.
    const size_t loads = f.harness.peers.repositories.at(repo.path())->loads();
    trigger(reload);
    EXPECT_GT(f.harness.peers.repositories.at(repo.path())->loads(), loads);

    QTest::mouseClick(bar->activityButton(), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(f.model->project.showActivity);
    EXPECT_NE(f.view->sheetOverlay(WindowSheet::activity), nullptr);
    f.model->project.showActivity = false;

    QTest::mouseClick(bar->searchButton(), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(f.model->settings.showProjectSearch);
    EXPECT_NE(f.view->sheetOverlay(WindowSheet::projectSearch), nullptr);
    QTest::keyClick(f.view->sheetOverlay(WindowSheet::projectSearch), Qt::Key_Escape);
    f.settle();
    EXPECT_FALSE(f.model->settings.showProjectSearch);
    EXPECT_TRUE(f.peers.called("cancelProjectSearch"));

    // Ctrl+` toggles the terminal, only while a snapshot exists.
    EXPECT_EQ(bar->terminalAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft));
    // Qt matches a window's shortcut just while that window is active, so the key presses below
    // need the activation to have happened.
    QApplication::setActiveWindow(f.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
    const bool before = f.model->settings.showTerminal;
    QTest::keyClick(f.view.get(), Qt::Key_QuoteLeft, Qt::ControlModifier);
    f.settle();
    EXPECT_NE(f.model->settings.showTerminal.get(), before);
    // Besides the flag, the pane layout must not list the terminal among its closed panes.
    EXPECT_FALSE(f.model->settings.paneLayout->closed.count(TovakPane::terminal));
    QTest::keyClick(f.view.get(), Qt::Key_QuoteLeft, Qt::ControlModifier);
    f.settle();
    EXPECT_EQ(f.model->settings.showTerminal.get(), before);
}

TEST(RootView, BranchMenuItemsReachThePeers) {
    TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("one");
    repo.git({"branch", "feature"});
    ViewFixture f;
    f.open(repo.path());
    QMenu* menu = f.view->toolbar()->branchMenu()->menu();
    std::vector<QString> titles;
    // Separators become a dash in the list, so the comparison covers the grouping as well as the
    // titles and their order.
    for (QAction* a : menu->actions()) titles.push_back(a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(titles, (std::vector<QString>{QString::fromUtf8("新建并切换分支…"), "feature", "main", QStringLiteral("—"),
                                            QString::fromUtf8("改名分支"), QString::fromUtf8("删除分支"),
                                            QString::fromUtf8("合并到「main」"), QStringLiteral("—"),
                                            QString::fromUtf8("添加远端…")}));
    for (QAction* a : menu->actions())
        if (a->text() == "feature") a->trigger();
    EXPECT_EQ(f.peers.calls, std::vector<std::string>{"checkoutBranch feature"});
    EXPECT_EQ(f.view->toolbar()->branchMenu()->toolTip(), QString::fromUtf8("新建、切换分支或查看远端分支"));
}

} // namespace
} // namespace tovak
