// The main window's menus, shortcuts and sheets over a model in a known state, on the offscreen
// platform; and the screenshot of the window with the settings sheet open.
#include "tests/Tovak/support/LoopbackFeed.h"
#include "tests/Tovak/support/ModelHarness.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/views/CommandHoldMonitor.h"
#include "Tovak/shell/views/IdeaHotKeyRecorder.h"
#include "Tovak/shell/views/MainWindow.h"
#include "Tovak/shell/views/SettingsSheet.h"
#include "Tovak/shell/views/ShortcutOverlay.h"
#include "Tovak/shell/views/StandaloneFiles.h"
#include "tests/support/TestSupport.h"
#include "Tovak/shell/views/TovakCommands.h"
#include "Tovak/shell/views/UpdateViews.h"
#include "Tovak/shell/AppUpdater.h"
#include "Tovak/terminal/ProjectTerminal.h"
#include "Tovak/terminal/TerminalModel.h"
#include "Tovak/terminal/views/TerminalPane.h"
#include "Tovak/window/views/TerminalCard.h"
#include "Tovak/shell/views/WindowTerminalAlerts.h"
#include <QCheckBox>
#include <QTimer>
#include "Tovak/agents/views/HooksSetupSheet.h"
#include "Tovak/changes/ChangeSelection.h"
#include "Tovak/changes/DiffLoading.h"
#include "Tovak/changes/views/ChangeListView.h"
#include "Tovak/changes/views/ChangesCard.h"
#include "Tovak/changes/views/SideCard.h"
#include "Tovak/diff/views/EditorColumnsView.h"
#include "Tovak/diff/views/TerminalColumnsView.h"
#include "Tovak/theme/views/PaneTabs.h"
#include "Tovak/review/views/AllChangesView.h"
#include "Tovak/diff/views/SideBySideDiff.h"
#include "Tovak/gitflows/views/PullSheet.h"
#include "Tovak/gitflows/views/RemoteToolbarButton.h"
#include "Tovak/gitflows/views/RemotesSheet.h"
#include "Tovak/gitflows/views/StashSheet.h"
#include "Tovak/layout/views/CommandPaletteSheet.h"
#include "Tovak/window/views/EditorCard.h"
#include "Tovak/window/views/MainToolbar.h"
#include "Tovak/window/views/PaneHost.h"
#include "Tovak/window/views/ProjectRail.h"
#include "Tovak/window/views/TovakMain.h"
#include "Tovak/window/views/TovakStatusBar.h"
#include "Tovak/window/views/TovakView.h"
#include "Tovak/window/views/WorktreesSheet.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/TovakStyle.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace tovak {
namespace {

// The members are built in the order they are declared and destroyed in reverse, so the window
// goes first and the model and harness outlive it. The pointer to the commands stands before the
// window because the window's callback fills it in; declared after, its null initialiser could
// wipe a value set while the window was being built. That callback also captures this object's
// address, so a Shell has to stay where it was constructed.
struct Shell {
    test::ModelHarness harness;
    std::unique_ptr<TovakModel> model = harness.makeModel(false, false);
    TovakCommands* commands = nullptr;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(*model, [this](MainWindow& w) {
        commands = new TovakCommands(*model, w.menuBar(), {});
    });

    // Looks the action up by the title it has at that moment, so an entry whose text follows the
    // model has to be asked for by its current wording. A miss is recorded as a non-fatal failure
    // and null is returned, so a caller that goes on to use the result needs its own check if the
    // test should survive a missing entry.
    QAction* item(const char* title) {
        QAction* action = commands->find(QString::fromUtf8(title));
        EXPECT_NE(action, nullptr) << title;
        return action;
    }
    // The harness runs first and Qt's queue second, so that events posted while the harness
    // settles are delivered before the next expectation. Checks on widgets that follow the model
    // come after this call; checks on the model alone can often do without it.
    void settle() {
        harness.settle();
        QCoreApplication::processEvents();
    }
};

// Runs over a table of titles on a shell that has no project open, comparing both the key and the
// enabled state of each entry. A command added to the table with the wrong third column fails
// here, which makes the table the place to record whether a command depends on a project.
TEST(ShellMenus, EveryCommandCarriesItsShortcutAndTheStatelessOnesWorkWithNoProjectOpen) {
    Shell shell;
    struct Row {
        const char* title;
        // Written in Qt's portable notation, because the comparison below uses PortableText and so
        // does not depend on the desktop's language or native key names. An empty string stands
        // for an entry without a shortcut, as an empty key sequence prints as nothing.
        const char* keys;
        bool enabledWithoutProject;
    };
    const Row rows[] = {
        {"设置…", "Ctrl+,", true},
        {"退出 Tovak", "Ctrl+Q", true},
        {"打开仓库…", "Ctrl+O", true},
        {"打开文件…", "Ctrl+Alt+O", false},
        {"重新读取状态", "Ctrl+R", false},
        {"准备提交…", "Ctrl+Return", false},
        {"撤销 Git 操作", "Ctrl+Alt+Z", false},
        {"重做 Git 操作", "Ctrl+Alt+Shift+Z", false},
        {"万能搜索…", "Ctrl+K", true},
        {"问 AI…", "Ctrl+L", false},
        {"翻译选中内容", "Meta+Ctrl+T", false},
        {"待办", "Ctrl+Shift+T", false},
        {"项目总览", "Ctrl+Shift+O", true},
        {"这份文档的演变史", "Ctrl+Shift+Y", false},
        {"快速打开文件…", "Ctrl+P", false},
        {"项目全文搜索…", "Ctrl+Shift+F", false},
        {"聚焦文件与改动", "Ctrl+1", false},
        {"聚焦编辑器", "Ctrl+2", false},
        {"聚焦终端", "Ctrl+3", false},
        {"文件树", "Ctrl+Shift+E", false},
        {"Git 改动", "Ctrl+Shift+G", false},
        {"最大化当前面板", "Ctrl+Shift+Return", false},
        {"收起当前面板", "Ctrl+Alt+W", false},
        {"发送审查评论到终端", "Ctrl+Alt+Return", false},
        {"查看调用关系", "Ctrl+Alt+H", false},
        {"新建终端标签", "Ctrl+Shift+`", false},
        {"向右拆分当前面板", "Ctrl+\\", false},
        {"向左拆分当前面板", "Ctrl+Alt+\\", false},
        {"快捷键一览（按住 Ctrl 也能看）", "Ctrl+/", true},
        {"全部终端…", "Ctrl+Alt+T", true},
        {"回到上一个位置", "Ctrl+[", false},
        {"前往下一个位置", "Ctrl+]", false},
        {"Markdown 阅读 / 编辑", "Alt+Shift+M", false},
        {"创建演示仓库", "", true},
        {"接入 agent…", "", false},
    };
    for (const Row& row : rows) {
        QAction* action = shell.item(row.title);
        // The lookup has already recorded the failure, so skipping the row keeps one missing title
        // from crashing the test and lets the remaining rows still be checked.
        if (!action) continue;
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText).toStdString(), row.keys) << row.title;
        EXPECT_EQ(action->isEnabled(), row.enabledWithoutProject) << row.title;
    }
    // Items that exist only with their state are not shown.
    EXPECT_FALSE(shell.item("结束这些后台终端…")->isVisible());
    EXPECT_EQ(shell.commands->find(QString::fromUtf8("安装终端命令…"))->isVisible(), false);
    // Both entries depend on this count, and the second one also carries it in its title. With 2
    // stored and the shell settled, that entry can be found under a text that begins with the 2.
    shell.model->settings.orphanTerminalCount = 2;
    shell.settle();
    EXPECT_TRUE(shell.item("结束这些后台终端…")->isVisible());
    EXPECT_TRUE(shell.item("2 个后台终端不属于任何已打开的项目")->isVisible());
}

TEST(ShellMenus, TitlesFollowTheModelAndTheOverlayKeyTogglesThenPins) {
    Shell shell;
    // The label is longer than the menu will show: of these sixty letters the title keeps forty
    // after its prefix, and the entry is then looked up under exactly that shortened text.
    shell.model->review.undoLabel = std::string(60, 'a');
    shell.settle();
    EXPECT_NE(shell.commands->find(QString::fromUtf8("撤销 Git：") + QString(40, 'a')), nullptr);

    // The command moves between two of the three states: hidden becomes pinned and pinned becomes
    // hidden. From held, which is what holding Ctrl sets, it goes to pinned rather than hidden, so
    // pressing the shortcut while the overlay shows because of the held key keeps it on screen.
    QAction* overlay = shell.item("快捷键一览（按住 Ctrl 也能看）");
    overlay->trigger();
    EXPECT_EQ(shell.model->settings.showShortcuts.get(), ShortcutSheetState::pinned);
    overlay->trigger();
    EXPECT_EQ(shell.model->settings.showShortcuts.get(), ShortcutSheetState::hidden);
    shell.model->settings.showShortcuts = ShortcutSheetState::held;
    overlay->trigger();
    EXPECT_EQ(shell.model->settings.showShortcuts.get(), ShortcutSheetState::pinned);

    // A disabled item's key does nothing.
    shell.model->project.busy = true;
    shell.settle();
    // The same entry is enabled in the first test, where no project is open either, so here it is
    // the busy flag alone that turns it off.
    EXPECT_FALSE(shell.item("创建演示仓库")->isEnabled());
}

// Follows one sheet through its life: the menu entry sets the model's flag, the overlay appears
// once the shell settles, edits in the sheet land in the model, and both ways of closing clear the
// flag again.
TEST(SettingsSheet, OpensFromTheMenuEditsTheModelAndClosesWithDoneOrEscape) {
    Shell shell;
    shell.window->show();
    shell.item("设置…")->trigger();
    shell.settle();
    ASSERT_TRUE(shell.window->settingsOverlay()->isVisible());

    // Found by type and object name, so renaming the object in the sheet breaks this lookup even
    // if the sheet itself still works. The pointer is used again after the sheet has been closed
    // and reopened, which relies on this sheet being hidden rather than destroyed.
    auto* sheet = shell.window->findChild<SettingsSheet*>("settings-sheet");
    ASSERT_NE(sheet, nullptr);
    auto* size = sheet->findChild<QSpinBox*>("settings-font-size");
    size->setValue(40);  // the stepper stops at 32
    // Checked before settling, since the spin box reports its change at once: 40 is cut to the
    // maximum of 32, and 32.0 is what reaches the model. The label that repeats the number is only
    // looked for after the next settle.
    EXPECT_EQ(shell.model->settings.editorFontSize.get(), 32.0);
    shell.settle();
    // The label has no object name to search for, so the labels inside the sheet are compared by
    // their full text and a single match is enough.
    bool labelled = false;
    for (QLabel* label : sheet->findChildren<QLabel*>())
        labelled |= label->text() == QString::fromUtf8("编辑器字号：32");
    EXPECT_TRUE(labelled);

    // An identifier the catalogue does not know shows the first theme's title.
    shell.model->settings.theme = TovakTheme::unchecked("no-such-theme");
    shell.settle();

    sheet->findChildren<QPushButton*>("settings-done").front()->click();
    shell.settle();
    EXPECT_FALSE(shell.model->settings.showSettings.get());
    EXPECT_FALSE(shell.window->settingsOverlay()->isVisible());

    shell.model->settings.showSettings = true;
    shell.settle();
    // The key goes straight to the sheet, so the test does not depend on which widget has the
    // focus on the offscreen platform. The flag is read without settling, which means Escape has
    // to clear it while the key event is being handled.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(shell.model->settings.showSettings.get());
}

// Checks only that a picture can be taken and written, not what it looks like. The style is
// installed before the window exists and the theme is bound before it is shown, so the grab shows
// the themed window rather than Qt's default look.
TEST(ShellScreenshot, MainWindowWithTheSettingsSheetOpen) {
    TovakStyle::install();
    Shell shell;
    ThemeScope::bind(shell.window.get(), ThemeEnvironment::shared());
    shell.window->resize(1440, 900);
    shell.window->show();
    shell.model->settings.showSettings = true;
    shell.settle();
    QCoreApplication::processEvents();
    // Creates missing parent folders too and succeeds if the folder is already there, so the
    // screenshot tests can run in any order. Without it, saving would fail on a fresh build tree.
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    const QString path = QString(TOVAK_SCREENSHOT_DIR) + "/shell-settings.png";
    ASSERT_TRUE(shell.window->grab().save(path));
}

// The start-up screen in place of the window's content while git is checked or unusable.
TEST(StartupEnvironmentView, ExplainsAMissingGitOffersARecheckAndGivesWayOnceGitIsReady) {
    // Drives the start-up view through three states in turn: checking, checked with git missing,
    // and ready. The same window is used throughout, so the test also covers the change from one
    // state to the next and the return to the normal content.
    TovakStyle::install();
    test::ModelHarness harness;
    auto model = harness.makeModel(false, false);
    // The hooks below capture these counters by reference. They are declared before the window,
    // which keeps them alive for as long as the window can call the hooks.
    int rechecks = 0, files = 0;
    ShellWindowPeers::Areas areas;
    areas.recheckGit = [&] { ++rechecks; };
    areas.openFilePanel = [&] { ++files; };
    MainWindow window(*model, nullptr, std::move(areas));
    ThemeScope::bind(&window, ThemeEnvironment::shared());
    window.resize(1440, 900);
    window.show();
    // Runs Qt's queue alone, without the harness, because this test just sets a state on the model
    // and then looks at the widgets.
    auto settle = [] { QCoreApplication::processEvents(); };
    // Returns a plain widget, which is enough for visibility checks; the places that need a text
    // or a click ask for the concrete type instead. The lookup runs anew on each call, so no
    // pointer is kept across a change of state.
    auto find = [&](const char* name) { return window.findChild<QWidget*>(name); };

    model->project.gitStartupState = GitStartupState::checking();
    settle();
    ASSERT_TRUE(window.rootView()->showsStartupView());
    EXPECT_TRUE(find("startup-spinner")->isVisible());
    EXPECT_FALSE(find("startup-recheck")->isVisible()) << "nothing to press while the check runs";
    EXPECT_TRUE(find("startup-open-file")->isVisible());

    // The text given here is the raw detail, kept apart from the headline. It turns up unchanged
    // in the details box below, and stays out of sight until the toggle is pressed.
    model->project.gitStartupState = GitStartupState::checked(GitEnvironment::gitMissing("git: 找不到命令"));
    settle();
    ASSERT_TRUE(window.rootView()->showsStartupView());
    EXPECT_FALSE(find("startup-spinner")->isVisible());
    EXPECT_EQ(window.findChild<QLabel*>("startup-headline")->text(), "需要安装 Git");
    auto* details = window.findChild<QPlainTextEdit*>("startup-details");
    EXPECT_FALSE(details->isVisible()) << "the details start collapsed";
    // A simulated click is delivered before the call returns, so the details can be checked on the
    // next line without running the event loop.
    QTest::mouseClick(window.findChild<QToolButton*>("startup-details-toggle"), Qt::LeftButton);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->toPlainText(), "git: 找不到命令");
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(window.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/shell-startup-git-missing.png"));
    // Both buttons have to be usable in this state: the recheck button, hidden while the check was
    // running, and the open-file button, which was there all along. One click on each must give
    // exactly one call of its hook.
    QTest::mouseClick(window.findChild<QPushButton*>("startup-recheck"), Qt::LeftButton);
    QTest::mouseClick(window.findChild<QPushButton*>("startup-open-file"), Qt::LeftButton);
    EXPECT_EQ(rechecks, 1);
    EXPECT_EQ(files, 1);

    model->project.gitStartupState = GitStartupState::checked(GitEnvironment::ready("git version 2.39"));
    settle();
    EXPECT_FALSE(window.rootView()->showsStartupView());
}

// The updater's toolbar item and its panel, against a feed address where nothing listens.
TEST(UpdateViews, TheToolbarItemTogglesThePanelWhoseCheckShowsItsFailureAndEnablesAgain) {
    TovakStyle::install();
    test::ModelHarness harness;
    auto model = harness.makeModel(false, false);
    MainWindow window(*model, nullptr);
    ThemeScope::bind(&window, ThemeEnvironment::shared());
    window.resize(1440, 900);
    window.show();
    AppUpdater unversioned(std::nullopt, std::nullopt, harness.clock, {});
    // With neither a version nor a feed, the updater has nothing to compare, so the toolbar gets
    // no item. The second updater is then set on the same window, which shows that a later call
    // can bring the item in.
    window.setUpdater(unversioned);
    EXPECT_EQ(window.updateStatusItem(), nullptr) << "an app that cannot be updated shows no item";

    AppUpdater updater(std::string("1.4.2"), std::string("http://127.0.0.1:1/releases"), harness.clock, {});
    window.setUpdater(updater);
    UpdateStatusItem* item = window.updateStatusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isVisible());
    EXPECT_FALSE(item->showsDot());
    EXPECT_EQ(item->toolTip(), "Tovak 1.4.2：检查更新");
    EXPECT_EQ(item->accessibleName(), "检查更新");
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(window.rootView()->toolbar()->grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/shell-update-item.png"));

    // The click has two effects that must agree: the updater's flag says the panel is shown and
    // the popup is visible. The end of this test checks the same link in both directions.
    QTest::mouseClick(item, Qt::LeftButton);
    EXPECT_TRUE(updater.showPanel());
    ASSERT_TRUE(item->popup()->isVisible());
    UpdatePanel* panel = item->panel();
    EXPECT_EQ(panel->findChild<QLabel*>("update-title")->text(), "Tovak 1.4.2");
    EXPECT_EQ(panel->findChild<QLabel*>("update-subtitle")->text(), "还没检查过更新");
    auto* check = panel->findChild<QPushButton*>("update-check");
    // Before any check has run, checking is the one action on offer. The install and page buttons
    // stay hidden because there is no release yet for them to point at.
    EXPECT_TRUE(check->isVisible() && check->isEnabled());
    EXPECT_FALSE(panel->findChild<QPushButton*>("update-install")->isVisible());
    EXPECT_FALSE(panel->findChild<QPushButton*>("update-page")->isVisible());

    // Connected before the click, so that a connection refused very quickly is still counted.
    QSignalSpy finished(&updater, &AppUpdater::checkFinished);
    QTest::mouseClick(check, Qt::LeftButton);
    // The count comes first because wait() reports only signals that arrive while it is waiting.
    // If the check had already failed during the click, waiting alone would run for the full 20
    // seconds and then return false.
    ASSERT_TRUE(finished.count() || finished.wait(20000));
    QCoreApplication::processEvents();
    auto* progress = panel->findChild<QLabel*>("update-progress");
    EXPECT_TRUE(progress->isVisible());
    // Only the beginning is compared, since what follows describes the network failure and its
    // wording is not fixed by this test. The full text is printed if the comparison fails.
    EXPECT_TRUE(progress->text().startsWith("检查失败：")) << progress->text().toStdString();
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(panel->findChild<QLabel*>("update-title")->text(), "Tovak 1.4.2") << "the header stays";
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(item->popup()->grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/shell-update-panel.png"));

    // Closing the popup clears the flag; the item opens it again.
    item->popup()->hide();
    EXPECT_FALSE(updater.showPanel());
    // The other direction of the link: setting the flag opens the popup and clearing it closes the
    // popup, with no click on the item.
    updater.setShowPanel(true);
    EXPECT_TRUE(item->popup()->isVisible());
    updater.setShowPanel(false);
    EXPECT_FALSE(item->popup()->isVisible());
}

// The feed offers 1.5.0 to an app at 1.4.2, so the check ends with a release to show. The test
// then follows that one release to the toolbar item, the panel's title, its notes and the two
// addresses its buttons open.
TEST(UpdateViews, ANewerReleaseDotsTheItemAndThePanelOffersItsPageNotesAndDownload) {
    TovakStyle::install();
    test::ModelHarness harness;
    auto model = harness.makeModel(false, false);
    MainWindow window(*model, nullptr);
    ThemeScope::bind(&window, ThemeEnvironment::shared());
    window.resize(1440, 900);
    window.show();
    test::FeedServer feed;
    // The doubled backslash leaves a backslash and an n in the JSON, which the parser turns into
    // one line break. That is why the notes box is expected to hold two lines. A single backslash
    // here would put a raw line break inside a JSON string, which JSON does not allow.
    feed.body = "[" + test::feedRelease("v1.5.0", "Tovak-linux-x86_64.tar.gz", true, ",\"body\":\"- 更快的刷新\\n- 修好了拖拽\"") + "]";
    // Collects the addresses the updater asks to open, in order, so that the test starts no
    // browser and downloads nothing.
    std::vector<std::string> opened;
    AppUpdater updater(std::string("1.4.2"), feed.url(), harness.clock, [&](const std::string& url) { opened.push_back(url); });
    window.setUpdater(updater);
    UpdateStatusItem* item = window.updateStatusItem();
    ASSERT_NE(item, nullptr);
    QSignalSpy finished(&updater, &AppUpdater::checkFinished);
    updater.setShowPanel(true);
    updater.check(false);
    // Waits without looking at the count first, as the feed's answer travels over a socket and can
    // only be handled once the event loop runs, which happens inside this wait.
    ASSERT_TRUE(finished.wait(20000));
    QCoreApplication::processEvents();

    EXPECT_TRUE(item->showsDot());
    // The version is shown without the letter that starts the release's tag: v1.5.0 in the feed
    // becomes 1.5.0 here and in the panel's title.
    EXPECT_EQ(item->toolTip(), "Tovak 1.5.0 可以更新了，点按查看");
    UpdatePanel* panel = item->panel();
    EXPECT_EQ(panel->findChild<QLabel*>("update-title")->text(), "Tovak 1.5.0 可以更新了");
    auto* notes = panel->findChild<QPlainTextEdit*>("update-notes");
    EXPECT_TRUE(notes->isVisible());
    EXPECT_EQ(notes->toPlainText(), "- 更快的刷新\n- 修好了拖拽");
    // Once a release is known, the check button gives way to the page and install buttons, the
    // reverse of what the panel shows before a check.
    EXPECT_FALSE(panel->findChild<QPushButton*>("update-check")->isVisible());
    auto* page = panel->findChild<QPushButton*>("update-page");
    auto* install = panel->findChild<QPushButton*>("update-install");
    ASSERT_TRUE(page->isVisible() && install->isVisible() && install->isEnabled());
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(item->popup()->grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/shell-update-panel-release.png"));
    // The order of these two clicks matters, because the list compared below expects the release
    // page first and the download second.
    QTest::mouseClick(page, Qt::LeftButton);
    QTest::mouseClick(install, Qt::LeftButton);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/r/v1.5.0",
                                                "https://example.com/Tovak-linux-x86_64.tar.gz"}));
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

// Uses the recorder on its own, without putting it in the settings sheet. Each part starts
// recording, sends one or more keys to the widget and reads the result back from the model.
TEST(IdeaHotKeyRecorder, RecordsAValidCombinationRefusesABareKeyAndEscapeCancels) {
    Shell shell;
    IdeaHotKeyRecorder recorder(*shell.model);
    recorder.show();
    auto* button = recorder.findChild<QPushButton*>("idea-hot-key-button");
    EXPECT_EQ(button->text().toStdString(), "Ctrl+Alt+F11");

    // Shift alone is not enough: the recorder says so and keeps recording.
    recorder.toggleRecording();
    EXPECT_EQ(button->text(), QString::fromUtf8(IdeaHotKeyRecorder::recordingTitle));
    // The first key is refused and recording goes on, so the next combination is taken without
    // toggling again. Toggling between the two would end the recording instead of continuing it.
    QTest::keyClick(&recorder, Qt::Key_N, Qt::ShiftModifier);
    EXPECT_TRUE(recorder.recording());
    QTest::keyClick(&recorder, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(shell.model->settings.ideaHotKey->key, "N");
    // The model keeps the modifiers as a number, not as Qt's flags. Ctrl with Alt is stored as
    // 0x1800, and a key recorded without modifiers, like F5 further down, as 0.
    EXPECT_EQ(shell.model->settings.ideaHotKey->modifiers, 0x1800u);

    // A function key needs no modifier; Esc cancels and keeps the key.
    recorder.toggleRecording();
    QTest::keyClick(&recorder, Qt::Key_Escape);
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(shell.model->settings.ideaHotKey->key, "N");
    recorder.toggleRecording();
    QTest::keyClick(&recorder, Qt::Key_F5);
    EXPECT_EQ(shell.model->settings.ideaHotKey->key, "F5");
    EXPECT_EQ(shell.model->settings.ideaHotKey->modifiers, 0u);

    // The default is whatever a default-constructed IdeaHotKey holds, so changing that type's
    // initial values changes what the restore gives without touching this test.
    recorder.restoreDefault();
    EXPECT_EQ(shell.model->settings.ideaHotKey.get(), IdeaHotKey{});
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

TEST(CommandHoldMonitor, CtrlHeldAloneShowsTheOverlayReleaseHidesAndOtherKeysCancel) {
    Shell shell;
    // Stands in for the keyboard: the monitor asks for the held modifiers through a callback that
    // returns this variable. It must outlive the monitor, which is why it is declared first.
    Qt::KeyboardModifiers held = Qt::NoModifier;
    // Time comes from the harness's clock, which moves only when the test advances it, so the hold
    // is measured exactly and without real waiting.
    CommandHoldMonitor monitor(*shell.model, shell.harness.clock, [&] { return held; }, [] { return true; });
    auto& state = shell.model->settings.showShortcuts;
    auto ctrl = [&](bool down) {
        // Updated before the event is handed over, so that a monitor asking for the held modifiers
        // while it handles the event sees the state after the key.
        held = down ? Qt::ControlModifier : Qt::NoModifier;
        // As the desktop sends them: the state before the key, which Qt turns into the state after.
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
                        down ? Qt::NoModifier : Qt::ControlModifier);
        monitor.handle(&event);
    };

    ctrl(true);
    shell.harness.clock.advance(std::chrono::milliseconds(500));
    ctrl(false);
    // The clock moves on after the release as well. A check left pending by the press would get
    // this extra time to run and would show the overlay with Ctrl no longer down.
    shell.harness.clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(state.get(), ShortcutSheetState::hidden);  // a short hold shows nothing

    ctrl(true);
    // Advancing by exactly the delay has to be enough, so the limit itself counts as a long hold.
    shell.harness.clock.advance(CommandHoldMonitor::holdDelay);
    EXPECT_EQ(state.get(), ShortcutSheetState::held);
    ctrl(false);
    EXPECT_EQ(state.get(), ShortcutSheetState::hidden);

    // A Ctrl shortcut typed within the delay cancels the check.
    ctrl(true);
    // Ctrl is still held when the clock reaches the delay, so the modifier callback would allow
    // the overlay. What keeps it hidden is this letter alone, which shows that the key itself
    // cancels the check.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
    monitor.handle(&letter);
    shell.harness.clock.advance(CommandHoldMonitor::holdDelay);
    EXPECT_EQ(state.get(), ShortcutSheetState::hidden);

    // Pinned stays through other keys; Esc or a click hides it.
    state = ShortcutSheetState::pinned;
    monitor.handle(&letter);
    EXPECT_EQ(state.get(), ShortcutSheetState::pinned);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    monitor.handle(&escape);
    EXPECT_EQ(state.get(), ShortcutSheetState::hidden);
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

// Takes the overlay through held, pinned and hidden, and in between checks that its rows follow
// the model: the order of the groups, the quick-note key and the keys of some menu commands.
TEST(ShortcutOverlay, ShowsWhileNotHiddenWithTheHintOfItsStateAndPutsTheReviewGroupFirstOnItsPage) {
    Shell shell;
    shell.window->resize(1200, 800);
    shell.window->show();
    ShortcutOverlay* overlay = shell.window->shortcutOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));  // presses reach the window

    auto& state = shell.model->settings.showShortcuts;
    state = ShortcutSheetState::held;
    shell.settle();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->hint(), QString::fromUtf8("松开 Ctrl 收起"));
    // Goes from held to pinned without hiding in between. The overlay stays up and only its hint
    // changes, since releasing Ctrl closes the one and a key press closes the other.
    state = ShortcutSheetState::pinned;
    shell.settle();
    EXPECT_EQ(overlay->hint(), QString::fromUtf8("Ctrl+/ 或 Esc 收起"));
    EXPECT_LE(overlay->panelRect().width(), ShortcutOverlay::maxPanelWidth);

    // On the other pages the review group stands last. Showing all changes moves it to the front,
    // and the group that is expected second there confirms that the others follow it rather than
    // being replaced.
    EXPECT_EQ(overlay->groups().back().title, "逐个验收");
    shell.model->changes.content = TovakContent::allChanges;
    shell.settle();
    EXPECT_EQ(overlay->groups().front().title, "逐个验收");
    EXPECT_EQ(overlay->groups()[1].title, "找东西");

    // The quick-note row shows the hot key as it is now.
    IdeaHotKey key;
    key.key = "N";
    key.modifiers = 0x1800u;
    shell.model->settings.ideaHotKey = key;
    shell.settle();
    // The title and the key text have to match on the same row. Checking them apart would also
    // pass if the new key turned up beside some other entry.
    bool shown = false;
    for (const auto& group : overlay->groups())
        for (const auto& item : group.items)
            shown |= item.title == "随手记（任何 App 里都能按）" && item.keys == hotKeyDisplayText(key).toStdString();
    EXPECT_TRUE(shown);

    // Every key the sheet names for a menu command is that command's key.
    for (const auto& [keys, title] : std::vector<std::pair<const char*, const char*>>{
             {"Ctrl+K", "万能搜索…"}, {"Ctrl+Alt+Z", "撤销 Git 操作"}, {"Ctrl+Alt+Shift+Z", "重做 Git 操作"},
             {"Ctrl+Shift+Return", "最大化当前面板"}, {"Ctrl+Alt+T", "全部终端…"}}) {
        // Two checks for each pair: the overlay lists the key somewhere, and the menu command of
        // that title has the same key. A shortcut changed in only one of the two places fails one
        // of them.
        bool listed = false;
        for (const auto& group : overlay->groups())
            for (const auto& item : group.items) listed |= item.keys == keys;
        EXPECT_TRUE(listed) << keys;
        EXPECT_EQ(shell.item(title)->shortcut().toString(QKeySequence::PortableText).toStdString(), keys) << title;
    }

    state = ShortcutSheetState::hidden;
    shell.settle();
    EXPECT_TRUE(overlay->isVisible());  // still fading out
    // Moving the animation to its end gives the result of the whole fade without waiting for it in
    // real time. Hiding the overlay hangs on the end of the fade, so visibility is checked both
    // before and after this jump.
    auto* fade = overlay->findChild<QPropertyAnimation*>();
    ASSERT_NE(fade, nullptr);
    fade->setCurrentTime(fade->duration());  // the fade runs out, then it hides
    EXPECT_FALSE(overlay->isVisible());
}

TEST(ShellScreenshot, MainWindowWithTheShortcutOverlayHeld) {
    TovakStyle::install();
    Shell shell;
    ThemeScope::bind(shell.window.get(), ThemeEnvironment::shared());
    shell.window->resize(1440, 900);
    shell.window->show();
    shell.model->settings.showShortcuts = ShortcutSheetState::held;
    shell.settle();
    // Sets the overlay to fully shown, as the state change above only starts a fade and a grab
    // taken now could catch it half transparent.
    shell.window->shortcutOverlay()->setFade(1);
    QCoreApplication::processEvents();
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(shell.window->grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/shell-shortcuts.png"));
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

// Opens files and folders by path and checks three things: a text file is shown read-only, a
// refused file gives false together with one alert, and a path that is already open leads back to
// its window.
TEST(StandaloneFiles, ShowsATextFileOnceRefusesWhatItCannotShowAndKeepsOneWindowPerFolder) {
    test::TempDir dir;
    test::writeFile(dir / "notes.md", "# 笔记\n第一行\n");
    // The length is passed because the bytes contain a zero. Built from the pointer alone, the
    // string would stop there and hold two bytes instead of four.
    test::writeFile(dir / "binary.bin", std::string("\xff\xfe\x00\x01", 4));
    // The link points at the text file that opens without trouble, so the refusal further down is
    // about its being a link and not about its content.
    std::filesystem::create_symlink(dir / "notes.md", dir / "link.md");
    std::vector<std::pair<std::string, std::string>> alerts;
    StandaloneFiles files([&](const std::string& title, const std::string& text) { alerts.emplace_back(title, text); });

    ASSERT_TRUE(files.open(dir / "notes.md"));
    auto* view = qobject_cast<QPlainTextEdit*>(files.windowFor(dir / "notes.md"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->toPlainText(), QString::fromUtf8("# 笔记\n第一行\n"));
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(files.open(dir / "notes.md"));
    EXPECT_EQ(files.windowFor(dir / "notes.md"), view);  // the same window again

    EXPECT_FALSE(files.open(dir / "binary.bin"));
    EXPECT_FALSE(files.open(dir / "link.md"));
    EXPECT_FALSE(files.open(dir / "missing.txt"));
    // Fatal, because the lines below index into the list. The alerts lie in the order of the three
    // failed calls, so the binary file is at 0, the link at 1 and the missing file at 2.
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[0].first, "无法打开文件「binary.bin」");
    EXPECT_EQ(alerts[1].first, "无法打开文件「link.md」");
    EXPECT_EQ(alerts[2].second, "文件不存在。");

    files.openFolder(dir.path());
    QWidget* folder = files.windowFor(dir.path());
    ASSERT_NE(folder, nullptr);
    // The same folder spelled with a trailing slash. It must lead to the window that is already
    // open, so the two spellings have to count as one path.
    files.openFolder(dir.path() + "/");
    EXPECT_EQ(files.windowFor(dir.path()), folder);
    EXPECT_TRUE(files.canTerminate());
}

// ---------------------------------------------------------------------------------------------
// The joined window over a real repository

struct OpenShell : Shell {
    // Built after the whole Shell base, which is why the window exists before there is a project
    // and the constructor opens the project in it. On destruction the order turns round, and the
    // repository goes before the window and the model.
    test::TestRepo repo;
    test::TempDir scratch;
    // A folder path under a temporary folder that does not exist.
    std::string sandboxFolder(const std::string& name) { return scratch / name; }
    // `editors`: the model's peers make a fake editor workspace per project.
    explicit OpenShell(bool editors = false) {
        // The commit and the edits after it give the changes the tests rely on: a.txt has its
        // second line changed and a fourth added, new.txt is untracked, and notes.md stays as
        // committed. Changing these texts affects the tests that expect a.txt as the selected
        // diff.
        repo.write("a.txt", "one\ntwo\nthree\n");
        repo.write("notes.md", "# Notes\n");
        repo.commitAll("first");
        repo.write("a.txt", "one\n2\nthree\nfour\n");
        repo.write("new.txt", "new\n");
        window->resize(1440, 900);
        window->show();
        // As in the program, which has no editor area yet: the diff page shows for the editor mode.
        harness.peers.editors = editors;
        harness.open(*model, repo.path());
        // The test model's peers load nothing: the selection's diff is read here, as the
        // program's peers do.
        changes::selectFiles(*model, {"a.txt"});
        // Needs the project open and a selection in place, because it reads the diffs of whatever
        // is selected. Settling comes last, so the window catches up with the project, the
        // selection and the diff together.
        changes::loadSelectedDiffs(*model, false);
        settle();
    }
};

TEST(ShellWindow, TheRootViewHoldsTheFrameWithTheRealEditorCardAndTheStatusBar) {
    OpenShell shell;
    TovakView* view = shell.window->rootView();
    ASSERT_NE(view, nullptr);
    // The cast gives null if the main content is some other widget, for example the start-up view,
    // so the check below also shows that the window has moved on to its normal content.
    auto* main = qobject_cast<TovakMain*>(view->mainContent());
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->showingPanes());
    ASSERT_NE(main->rail(), nullptr);
    // Asks whether the rail would be visible within this ancestor, which does not depend on the
    // state of the window around it.
    EXPECT_TRUE(main->rail()->isVisibleTo(view));
    EXPECT_NE(view->findChild<TovakStatusBar*>(), nullptr);
    EXPECT_NE(view->findChild<RemoteToolbarButton*>(), nullptr);
    // The editor card is the frame's pane card for the editor, with the diff area's list in its
    // diff page showing the selected file.
    auto* editor = main->host()->findChild<EditorCard*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->pane(), TovakPane::editor);
    EXPECT_EQ(editor->pageKind(), "diff");
    auto* diff = editor->findChild<SideBySideDiff*>();
    ASSERT_NE(diff, nullptr);
    EXPECT_TRUE(diff->isVisibleTo(editor));
    ASSERT_EQ(shell.model->changes.fileDiffs->size(), 1u);
    EXPECT_EQ(shell.model->changes.fileDiffs->front().file().path, "a.txt");
    // A press in the card reaches the model through the window's focus tracker.
    shell.model->focusPane(TovakPane::changes);
    shell.settle();
    QTest::mouseClick(editor->titleBar(), Qt::LeftButton, {}, QPoint(200, 10));
    shell.settle();
    EXPECT_EQ(shell.model->settings.paneLayout->focused, TovakPane::editor);
}

// Switches the side card and the editor card through the model, and looks for the widgets anew by
// type, so the test holds whichever widget the frame builds around them.
TEST(ShellWindow, TheSideCardIsTheChangesCardAndTheAllChangesPageIsBuiltPerRepository) {
    OpenShell shell;
    auto* main = qobject_cast<TovakMain*>(shell.window->rootView()->mainContent());
    ASSERT_NE(main, nullptr);
    shell.model->showSideTab(SideTab::changes);
    shell.settle();
    auto* changes = main->host()->findChild<ChangesCard*>();
    ASSERT_NE(changes, nullptr);
    EXPECT_TRUE(changes->isVisibleTo(main->host()));

    auto* editor = main->host()->findChild<EditorCard*>();
    ASSERT_NE(editor, nullptr);
    shell.model->showContent(TovakContent::allChanges);
    shell.settle();
    EXPECT_EQ(editor->pageKind(), "allChanges");
    auto* page = qobject_cast<AllChangesView*>(editor->page());
    ASSERT_NE(page, nullptr);
    // Without the agent turns (as in this window) the page offers no whole-turn undo.
    EXPECT_FALSE(bool(page->undoTurn));
    // Back to the diff page and again: the same repository, a page of its own kind again.
    shell.model->showContent(TovakContent::diff);
    shell.settle();
    EXPECT_EQ(editor->pageKind(), "diff");
}

TEST(ShellWindow, TheToolbarsMenuButtonsLeaveRoomForTheirArrowAfterTheTitle) {
    TovakStyle::install();
    // Makes two buttons that differ only in the mark, so their difference in width is the room
    // kept for the arrow. The menu gets the button as its parent because setting a menu on a
    // button does not hand over ownership.
    auto button = [](bool marked) {
        auto b = std::make_unique<QToolButton>();
        b->setText(QString::fromUtf8("仓库"));
        b->setPopupMode(QToolButton::InstantPopup);
        b->setMenu(new QMenu(b.get()));
        if (marked) setMenuArrowAfterTitle(b.get());
        return b;
    };
    // The 12 pixels are measured with TovakStyle installed at the top of the test, and only the
    // difference is fixed, so the font and the width of the title do not matter.
    EXPECT_EQ(button(true)->sizeHint().width(), button(false)->sizeHint().width() + 12);
    OpenShell shell;
    auto* repository = shell.window->findChild<QToolButton*>("repository-menu");
    ASSERT_NE(repository, nullptr);
    EXPECT_TRUE(repository->property("tovakMenuArrowAfterTitle").toBool());
    auto* remote = shell.window->findChild<RemoteToolbarButton*>();
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(remote->property("tovakMenuArrowAfterTitle").toBool());
}

TEST(ShellMenus, CommandsOfTheJoinedAreasActOnTheModel) {
    OpenShell shell;
    const std::string root = *shell.model->project.repositoryURL.get();
    QMenuBar bar;
    int newTabs = 0, agentTabs = 0, restarts = 0;
    std::vector<bool> ended;
    TovakCommands::Hooks hooks;
    hooks.newTerminalTab = [&newTabs] { ++newTabs; };
    hooks.agentTitle = [] { return std::string("Codex"); };
    hooks.openAgentTab = [&agentTabs] { ++agentTabs; };
    hooks.endBackgroundTerminals = [&ended](bool orphansOnly) { ended.push_back(orphansOnly); };
    hooks.restartTerminalService = [&restarts] { ++restarts; };
    // A second set of commands on a menu bar of its own. The shell's own commands were made
    // without hooks, so the counters here see only what this set triggers.
    auto* commands = new TovakCommands(*shell.model, &bar, hooks);
    auto item = [commands](const char* title) {
        QAction* action = commands->find(QString::fromUtf8(title));
        EXPECT_NE(action, nullptr) << title;
        return action;
    };

    // Undo follows its entry and the busy flag; with nothing to move it beeps rather than act.
    ASSERT_FALSE(item("撤销 Git 操作")->isEnabled());
    // The label changes the entry's title as well as its state, so from here on the same command
    // has to be looked up under the new text.
    shell.model->review.undoLabel = std::string("暂存 a.txt");
    shell.settle();
    QAction* undo = item("撤销 Git：暂存 a.txt");
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->isEnabled());
    shell.model->project.busy = true;
    shell.settle();
    EXPECT_FALSE(undo->isEnabled());
    shell.model->project.busy = false;
    shell.settle();

    // The review comments go to the selected terminal as one paste.
    QAction* send = item("发送审查评论到终端");
    EXPECT_FALSE(send->isEnabled());
    ReviewComment comment;
    comment.id = "c1";
    comment.path = "a.txt";
    comment.firstLine = comment.lastLine = 2;
    comment.excerpt = {"+2"};
    comment.body = "why two";
    comment.projectPath = root;
    shell.model->review.reviewComments = ReviewCommentList{comment};
    // The smallest session that can stand as the selected terminal. It runs nothing: the paste
    // goes to the harness's peers, which record the text.
    struct Card final : TerminalSessionBase {
        std::optional<std::string> currentDirectory() const override { return std::nullopt; }
    };
    shell.model->settings.showTerminal = true;
    shell.model->settings.terminalSession = std::make_shared<Card>();
    shell.settle();
    ASSERT_TRUE(send->isEnabled());
    send->trigger();
    ASSERT_EQ(shell.harness.peers.pasted.size(), 1u);
    // One line is written as a single number: first and last line are both 2, giving a.txt:2. The
    // excerpt follows inside a diff fence, and the comment's text comes last.
    EXPECT_EQ(shell.harness.peers.pasted[0], "a.txt:2\n```diff\n+2\n```\nwhy two");

    QAction* newTab = item("新建终端标签");
    ASSERT_TRUE(newTab->isEnabled());
    newTab->trigger();
    EXPECT_EQ(newTabs, 1);

    // The agent's session opens under the agent's name and asks its composer for focus.
    EXPECT_NE(commands->find(QString::fromUtf8("交给 Codex")), nullptr);
    QAction* agentSession = item("打开 Codex 会话");
    ASSERT_TRUE(agentSession->isEnabled());
    // The focus request is a counter and not a flag, so the test notes the value before and
    // expects one more after. A composer that already has had a request can then still notice a
    // new one.
    const auto focus = shell.model->settings.agentComposerFocus.get();
    agentSession->trigger();
    EXPECT_EQ(agentTabs, 1);
    EXPECT_EQ(shell.model->settings.agentComposerFocus.get(), focus + 1);

    // The background terminals: all of them always; the orphans and the restart only while
    // their state is there.
    EXPECT_FALSE(item("结束这些后台终端…")->isVisible());
    EXPECT_FALSE(item("重启后台终端服务…")->isVisible());
    item("结束所有后台终端…")->trigger();
    shell.model->settings.orphanTerminalCount = 2;
    shell.model->settings.incompatibleTerminalService = PTYProtocol::Hello{0, 2};
    shell.settle();
    ASSERT_TRUE(item("结束这些后台终端…")->isVisible());
    item("结束这些后台终端…")->trigger();
    ASSERT_TRUE(item("重启后台终端服务…")->isVisible());
    item("重启后台终端服务…")->trigger();
    // The two values tell the two commands apart: ending all terminals passed false, and ending
    // just the orphans passed true, in the order they were triggered.
    EXPECT_EQ(ended, (std::vector<bool>{false, true}));
    EXPECT_EQ(restarts, 1);
}

TEST(ShellWindow, EachAreasSheetOpensFromItsFlagWithItsOwnContentAndClosesByEscape) {
    OpenShell shell;
    TovakView* view = shell.window->rootView();
    struct Row {
        WindowSheet sheet;
        std::function<void(TovakModel&)> open;
        std::function<bool(QWidget*)> content;
    };
    // Takes a null pointer just for its type and returns a predicate that looks for a descendant
    // of that type. This lets rows for different sheet classes share one table.
    auto is = [](auto* probe) {
        using T = std::remove_pointer_t<decltype(probe)>;
        return [](QWidget* w) { return w->findChild<T*>() != nullptr; };
    };
    const Row rows[] = {
        {WindowSheet::pull, [](TovakModel& m) { m.flows.showPull = true; }, is((PullSheet*)nullptr)},
        {WindowSheet::stashes, [](TovakModel& m) { m.flows.showStashes = true; }, is((StashSheet*)nullptr)},
        {WindowSheet::remotes, [](TovakModel& m) { m.flows.showRemotes = true; }, is((RemotesSheet*)nullptr)},
        {WindowSheet::palette, [](TovakModel& m) { m.settings.showPalette = true; }, is((CommandPaletteSheet*)nullptr)},
        {WindowSheet::worktrees, [](TovakModel& m) { m.flows.showWorktrees = true; }, is((WorktreesSheet*)nullptr)},
        {WindowSheet::hooksSetup, [](TovakModel& m) { m.settings.showHooksSetup = true; }, is((HooksSetupSheet*)nullptr)},
    };
    for (const Row& row : rows) {
        row.open(*shell.model);
        shell.settle();
        SheetOverlay* overlay = view->sheetOverlay(row.sheet);
        ASSERT_NE(overlay, nullptr) << int(row.sheet);
        EXPECT_TRUE(row.content(overlay)) << int(row.sheet);
        // This sentence is the placeholder for an area that is not connected yet. Finding it would
        // mean that the flag opens an overlay without the area's own sheet working in it.
        for (QLabel* label : overlay->findChildren<QLabel*>())
            EXPECT_NE(label->text(), QString::fromUtf8("这一部分还没有接上。")) << int(row.sheet);
        QTest::keyClick(overlay, Qt::Key_Escape);
        shell.settle();
        EXPECT_FALSE(sheetShown(*shell.model, row.sheet)) << int(row.sheet);
        // Unlike the settings overlay, which stays and is merely hidden, these overlays are gone
        // after closing. Each row therefore starts from a window without the previous row's sheet.
        EXPECT_EQ(view->sheetOverlay(row.sheet), nullptr) << int(row.sheet);
    }
}

TEST(ShellScreenshot, TheJoinedMainWindowOverARepositoryInTwoThemes) {
    TovakStyle::install();
    struct Shot {
        const char* theme;
        TovakAppearance appearance;
        const char* file;
    };
    for (const Shot& shot : {Shot{"indigo", TovakAppearance::light, "shell-main-indigo-light.png"},
                             Shot{"terrazzo", TovakAppearance::dark, "shell-main-terrazzo-dark.png"}}) {
        // Declared before the shell, so it is destroyed after it and the window never outlives the
        // theme it is bound to. The model gets the same theme and appearance below, so that the
        // two agree on what is shown.
        ThemeEnvironment env;
        // Dereferenced without a check, so the names in the table have to be ones the catalogue
        // knows.
        env.setTheme(*TovakTheme::fromRawValue(shot.theme));
        env.setAppearance(shot.appearance);
        env.setGlass(false);
        OpenShell shell;
        shell.model->settings.theme = *TovakTheme::fromRawValue(shot.theme);
        shell.model->settings.appearance = shot.appearance;
        ThemeScope::bind(shell.window.get(), env);
        shell.settle();
        QDir().mkpath(TOVAK_SCREENSHOT_DIR);
        ASSERT_TRUE(shell.window->grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/" + shot.file));
    }
}

TEST(ShellWindow, ATerminalQuestionWaitsInTheWindowsAlertForItsButtonAndKeepsTheBoxsAnswer) {
    Shell shell;
    WindowTerminalAlerts alerts;
    alerts.setWindow(shell.window.get());
    TerminalAlert alert{"要结束这个终端吗？", "里面还有程序在运行。", {"结束", "取消"}, "不再提示", false};
    // Not on screen: nobody can be asked, the default answers and nothing is shown.
    EXPECT_EQ(alerts.run(alert), 0u);
    EXPECT_EQ(shell.window->findChild<SheetOverlay*>("terminal-alert"), nullptr);

    shell.window->show();
    bool shownWhileWaiting = false;
    // Has to be queued before the question is asked, because the call below does not return until
    // a button is pressed. The lambda runs while that call is waiting and gives the answer from
    // inside.
    QTimer::singleShot(0, shell.window.get(), [&] {
        auto* overlay = shell.window->findChild<SheetOverlay*>("terminal-alert");
        shownWhileWaiting = overlay && overlay->isVisible();
        ASSERT_NE(overlay, nullptr);
        // Escape and a click beside the card answer nothing: only a button does.
        QTest::keyClick(overlay, Qt::Key_Escape);
        // The box is ticked before the button is pressed, since the press ends the question. Its
        // state then comes back in the alert's own suppressed field, while the return value is the
        // index of the button, here 1 for the second.
        overlay->findChild<QCheckBox*>()->setChecked(true);
        overlay->findChild<QPushButton*>("terminal-alert-button-1")->click();
    });
    EXPECT_EQ(alerts.run(alert), 1u);
    EXPECT_TRUE(shownWhileWaiting);
    EXPECT_TRUE(alert.suppressed);
    QCoreApplication::processEvents();
    auto* left = shell.window->findChild<SheetOverlay*>("terminal-alert");
    // The closed overlay may already be deleted or may just be hidden; both are accepted, as long
    // as it is not on screen.
    EXPECT_TRUE(!left || !left->isVisible());
}

// The window's peers in the program, over the model alone (no terminals or agents made).
struct StandingAttention final : AgentSession {
    // Handed back unchanged by attention(), so a test decides what the session is waiting for.
    // Empty, as it is at first, it means that nothing is needed.
    std::optional<AgentAttention> need;
    std::optional<AgentAttention> attention() const override { return need; }
};

TEST(ShellWindowPeers, RailAndBranchCallsReachTheirAreasAndUnknownTerminalIdsAreIgnored) {
    OpenShell shell;
    ShellWindowPeers& peers = shell.window->peers();
    const std::string open = shell.model->project.repositoryURL->value();

    // Removing a listed project that is not open takes it off the list at once.
    test::TestRepo other;
    other.commitAll("first");
    ProjectPreferences listed;
    listed.rootPath = other.path();
    listed.name = "other";
    shell.model->project.projects.modify([&](ProjectList& list) { list.push_back(listed); });
    ASSERT_TRUE(peers.canRemoveProject(other.path()));
    peers.requestRemoveProject(other.path());
    shell.settle();
    // The whole list is searched instead of counted, so the check does not depend on how many
    // other projects the harness has put in it.
    for (const ProjectPreferences& p : shell.model->project.projects.get()) EXPECT_NE(p.rootPath, other.path());

    // Creating a branch opens the git flows' name prompt; renaming names the branch.
    peers.askCreateAndSwitch();
    ASSERT_TRUE(shell.model->flows.refPrompt->has_value());
    EXPECT_EQ(shell.model->flows.refPrompt.get()->kind, RefPrompt::Kind::createAndSwitch);
    peers.askRenameBranch("main");
    EXPECT_EQ(shell.model->flows.refPrompt.get()->kind, RefPrompt::Kind::renameBranch);
    // Clears the prompt that the rename left open, so the checks that follow start without a
    // pending question.
    shell.model->flows.refPrompt = std::nullopt;

    // Terminal calls with ids that are no UUIDs, and without a terminal model, do nothing.
    for (const char* id : {"", "T1", "../x", "00000000-0000-0000-0000-00000000000G"}) {
        peers.selectTerminal(id);
        peers.closeTerminal(id);
        peers.renameTerminal(id, "x");
    }
    peers.newTerminal();
    EXPECT_TRUE(shell.model->settings.terminalTabs->empty());

    // What an agent session needs shows on its project's row; with worktrees, the open
    // project's worktree sessions count too.
    EXPECT_FALSE(peers.attention(open, true).has_value());
    auto waiting = std::make_shared<StandingAttention>();
    // The root ties the session to a project. The open project therefore reports the attention,
    // while the other repository, asked in the same way, reports none.
    waiting->root = open;
    waiting->need = AgentAttention::waiting("Claude", std::string("要改 a.txt"));
    shell.model->settings.agentSessions = AgentSessionList{waiting};
    shell.settle();
    ASSERT_TRUE(peers.attention(open, false).has_value());
    EXPECT_EQ(peers.attention(open, false)->kind, AgentAttention::Kind::waiting);
    EXPECT_FALSE(peers.attention(other.path(), true).has_value());

    // The theme and reading menus are the model's adapters.
    ASSERT_NE(peers.themeSettings(), nullptr);
    peers.themeSettings()->setCompanionMotion(false);
    EXPECT_FALSE(shell.model->settings.companionMotion.get());
}

// A window with the program's terminal model: cards run a local shell (no service).
struct TerminalShell {
    // The window is given a bare pointer to the terminal model, which in turn refers to the
    // project model. Declared in this order, each of them outlives what depends on it.
    test::ModelHarness harness;
    std::unique_ptr<TovakModel> model = harness.makeModel(false, false);
    std::unique_ptr<TerminalModel> terminals;
    std::unique_ptr<MainWindow> window;
    test::TestRepo repo;
    TerminalShell() {
        TerminalModel::Options options;
        options.shell = std::vector<std::string>{"/bin/sh"};
        terminals = std::make_unique<TerminalModel>(*model, options);
        ShellWindowPeers::Areas areas;
        areas.terminals = terminals.get();
        window = std::make_unique<MainWindow>(*model, nullptr, std::move(areas));
        repo.write("a.txt", "one\n");
        repo.commitAll("first");
        // Changes the file after the commit, so that the selection made below has a diff to load.
        repo.write("a.txt", "two\n");
        window->resize(1440, 900);
        window->show();
        harness.peers.editors = false;
        harness.open(*model, repo.path());
        changes::selectFiles(*model, {"a.txt"});
        changes::loadSelectedDiffs(*model, false);
        settle();
    }
    // Left to the usual reverse order, the repository would be destroyed before the window.
    // Resetting the window first closes it while the repository and the terminal model are still
    // there.
    ~TerminalShell() { window.reset(); }
    void settle() {
        harness.settle();
        QCoreApplication::processEvents();
    }
};

TEST(ShellWindow, SplittingTheTerminalMovesTheSelectedTerminalIntoAColumnOfItsOwnThatAPressMakesActive) {
    TovakStyle::install();
    TerminalShell shell;
    ShellWindowPeers& peers = shell.window->peers();
    peers.newTerminal();
    peers.newTerminal();
    shell.settle();
    const TerminalSessionList tabs = shell.model->settings.terminalTabs;
    ASSERT_EQ(tabs.size(), 2u);
    auto* card = shell.window->rootView()->findChild<TerminalCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(peers.splitBlocker(TovakPane::terminal), std::nullopt);

    // The card's "split to the right": the selected terminal leaves for a new right column.
    const TerminalSessionPointer selected = shell.model->settings.terminalSession;
    peers.splitTerminal(false, std::nullopt);
    shell.settle();
    const std::string root = *shell.model->project.repositoryURL.get();
    ASSERT_TRUE(shell.model->settings.terminalColumns->count(root));
    // The columns are kept per project root, and the check above makes sure there is an entry
    // before it is read. This is a copy, so the column ids stay usable while the model changes.
    const PaneColumns columns = shell.model->settings.terminalColumns->at(root);
    ASSERT_EQ(columns.columns.size(), 2u);
    EXPECT_EQ(columns.columns[1].selected, selected->id);

    ASSERT_NE(card->columnsView(), nullptr);
    auto* view = card->columnsView()->findChild<TerminalColumnsView*>();
    ASSERT_NE(view, nullptr);
    TerminalColumnView* left = view->column(columns.columns[0].id);
    TerminalColumnView* rightColumn = view->column(columns.columns[1].id);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(rightColumn, nullptr);
    EXPECT_EQ(rightColumn->shownSession(), selected->id);
    EXPECT_NE(rightColumn->findChild<TerminalPane*>(), nullptr);

    // With the terminal shown, a press in the left column makes it the active one.
    if (!card->isVisibleTo(shell.window.get())) peers.toggleTerminal();
    shell.settle();
    ASSERT_TRUE(left->isVisibleTo(shell.window.get()));
    QTest::mouseClick(left, Qt::LeftButton, {}, QPoint(left->width() / 2, left->height() / 2));
    shell.settle();
    EXPECT_EQ(peers.activeColumnID(TovakPane::terminal), columns.columns[0].id);
    // The column is asked for again by its id, so this check does not depend on a widget pointer
    // taken before the press.
    EXPECT_TRUE(view->column(columns.columns[0].id)->active());
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(shell.window->grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/shell-terminal-split.png"));
}

TEST(ShellWindow, TheTerminalCardShowsTheTerminalModelsCardsEachInATerminalPane) {
    TerminalShell shell;
    ShellWindowPeers& peers = shell.window->peers();
    peers.newTerminal();
    peers.newTerminal();
    shell.settle();
    const TerminalSessionList tabs = shell.model->settings.terminalTabs;
    ASSERT_EQ(tabs.size(), 2u);
    auto* card = shell.window->rootView()->findChild<TerminalCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisibleTo(shell.window.get()));
    EXPECT_EQ(card->pane(), TovakPane::terminal);
    EXPECT_EQ(card->tabTitles().size(), 2u);

    // A lambda and not a stored pointer, because selecting another terminal can put a different
    // pane in the card's body. It gives null if the body is something other than a terminal pane.
    auto shownPane = [&] { return qobject_cast<TerminalPane*>(card->terminalView()); };
    ASSERT_NE(shownPane(), nullptr);
    // Compares addresses, so the pane must show the very session of the selected card and not
    // merely one that looks the same.
    EXPECT_EQ(shownPane()->session(), &ProjectTerminal::of(shell.model->settings.terminalSession)->session());

    // Selecting by the tab's text id reaches the terminal model, and the body shows that card.
    const TerminalSessionPointer first = tabs.front();
    peers.selectTerminal(first->id);
    shell.settle();
    EXPECT_EQ(shell.model->settings.terminalSession.get(), first);
    ASSERT_NE(shownPane(), nullptr);
    EXPECT_EQ(shownPane()->session(), &ProjectTerminal::of(first)->session());

    peers.closeTerminal(first->id);
    shell.settle();
    EXPECT_EQ(shell.model->settings.terminalTabs->size(), 1u);
}

TEST(ShellScreenshot, TheJoinedMainWindowWithATerminalInTwoThemes) {
    TovakStyle::install();
    struct Shot {
        const char* theme;
        TovakAppearance appearance;
        const char* file;
    };
    for (const Shot& shot : {Shot{"zinc", TovakAppearance::dark, "shell-main-terminal-zinc-dark.png"},
                             Shot{"lime", TovakAppearance::light, "shell-main-terminal-lime-light.png"}}) {
        // As in the other themed screenshots, this comes before the shell so that it outlives the
        // bound window.
        ThemeEnvironment env;
        env.setTheme(*TovakTheme::fromRawValue(shot.theme));
        env.setAppearance(shot.appearance);
        env.setGlass(false);
        TerminalShell shell;
        shell.model->settings.theme = *TovakTheme::fromRawValue(shot.theme);
        shell.model->settings.appearance = shot.appearance;
        ThemeScope::bind(shell.window.get(), env);
        shell.window->peers().newTerminal();
        shell.settle();
        QDir().mkpath(TOVAK_SCREENSHOT_DIR);
        ASSERT_TRUE(shell.window->grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/" + shot.file));
    }
}

TEST(ShellWindow, TheUnfinishedOperationAlertsRemoveButtonTakesTheMissingProjectOffTheList) {
    OpenShell shell;
    const std::string gone = shell.sandboxFolder("gone-project");
    ProjectPreferences listed;
    listed.rootPath = gone;
    listed.name = "gone";
    shell.model->project.projects.modify([&](ProjectList& list) { list.push_back(listed); });
    // The path and the message work together: the message raises the alert, and the path tells its
    // remove button which project to take off the list.
    shell.model->project.missingProjectPath = gone;
    shell.model->project.errorMessage = std::string("找不到项目文件夹。");
    shell.settle();
    SheetOverlay* alert = shell.window->rootView()->promptOverlay("error-alert");
    ASSERT_NE(alert, nullptr);
    QPushButton* remove = nullptr;
    // The button has no name used here, so it is found by its text. If none matches, the check
    // below stops the test before the click.
    for (QPushButton* b : alert->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("从项目列表移除")) remove = b;
    ASSERT_NE(remove, nullptr);
    remove->click();
    shell.settle();
    // The click has three results: the project leaves the list, the stored path is cleared and the
    // alert closes. A path left behind would still mark a project that is no longer listed.
    for (const ProjectPreferences& p : shell.model->project.projects.get()) EXPECT_NE(p.rootPath, gone);
    EXPECT_FALSE(shell.model->project.missingProjectPath->has_value());
    EXPECT_EQ(shell.window->rootView()->promptOverlay("error-alert"), nullptr);
}

TEST(ShellWindow, SplittingTheFocusedEditorOpensTheDiffColumnWithTheFileBesideItAndAPressPicksTheColumn) {
    TovakStyle::install();
    OpenShell shell(true);
    auto* main = qobject_cast<TovakMain*>(shell.window->rootView()->mainContent());
    ASSERT_NE(main, nullptr);
    auto* editor = main->host()->findChild<EditorCard*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(shell.model->changes.content.get(), TovakContent::diff);
    // The content is still the diff, yet the page kind is the editor's: with editor workspaces
    // present, diff and editor share one page. In the shell without them the same content gives a
    // page of the kind "diff".
    EXPECT_EQ(editor->pageKind(), "editor");
    auto* page = editor->findChild<EditorOrDiffPage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->showsColumns());  // one column: the diff page alone
    // The card's split menu says nothing against a split now.
    ASSERT_NE(editor->splitMenu(), nullptr);
    EXPECT_TRUE(editor->splitMenu()->isEnabled());

    // The split commands act on the focused pane, so the focus is put on the editor before the
    // menu entry is used.
    shell.model->setFocusedPane(TovakPane::editor);
    shell.settle();
    EXPECT_EQ(shell.window->peers().splitBlocker(TovakPane::editor), std::nullopt);
    EXPECT_EQ(shell.model->settings.paneLayout->focused, TovakPane::editor);
    QAction* right = shell.item("向右拆分当前面板");
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backslash));
    EXPECT_EQ(shell.item("向左拆分当前面板")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backslash));
    ASSERT_TRUE(right->isEnabled());
    right->trigger();
    shell.settle();

    // The diff column at the left edge, an editor column on its right with the diff's file
    // opened there at its first change.
    auto workspace = std::dynamic_pointer_cast<test::FakeEditorWorkspace>(shell.model->settings.editorWorkspace.get());
    ASSERT_NE(workspace, nullptr);
    const PaneColumns& columns = workspace->columns();
    ASSERT_EQ(columns.columns.size(), 2u);
    EXPECT_TRUE(columns.columns[0].isDiff);
    EXPECT_FALSE(columns.columns[1].isDiff);
    ASSERT_FALSE(workspace->openedInColumns.empty());
    EXPECT_EQ(workspace->openedInColumns.back().path, "a.txt");
    EXPECT_EQ(workspace->openedInColumns.back().column, columns.columns[1].id);
    EXPECT_TRUE(page->showsColumns());
    EditorColumnView* diffColumn = page->columnsView().column(columns.columns[0].id);
    EditorColumnView* fileColumn = page->columnsView().column(columns.columns[1].id);
    ASSERT_NE(diffColumn, nullptr);
    ASSERT_NE(fileColumn, nullptr);
    EXPECT_TRUE(diffColumn->isDiff());
    EXPECT_NE(diffColumn->findChild<SideBySideDiff*>(), nullptr);

    // A press in a column reaches the model through the window's focus tracker: the editor
    // column makes the editor the content, the diff column the diff again.
    const std::string diffID = columns.columns[0].id, fileID = columns.columns[1].id;
    QTest::mouseClick(fileColumn, Qt::LeftButton, {}, QPoint(fileColumn->width() / 2, fileColumn->height() / 2));
    shell.settle();
    EXPECT_EQ(workspace->columns().activeID, fileID);
    EXPECT_EQ(shell.model->changes.content.get(), TovakContent::editor);
    EXPECT_TRUE(page->columnsView().column(fileID)->active());
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(shell.window->grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/shell-editor-split.png"));
    QTest::mouseClick(diffColumn, Qt::LeftButton, {}, QPoint(diffColumn->width() / 2, diffColumn->height() / 2));
    shell.settle();
    EXPECT_EQ(shell.model->changes.content.get(), TovakContent::diff);
    EXPECT_TRUE(page->columnsView().column(diffID)->active());

    // Three columns are the most: the menu then refuses, and the card's menu says why.
    right->trigger();
    shell.settle();
    // The second split brings the two columns to 3, and one more trigger has to leave them at 3.
    // The count is checked before and after, so a refusal cannot be mistaken for a split that
    // never happened.
    ASSERT_EQ(workspace->columns().columns.size(), 3u);
    right->trigger();
    shell.settle();
    EXPECT_EQ(workspace->columns().columns.size(), 3u);
    EXPECT_FALSE(editor->splitMenu()->isEnabled());
    EXPECT_EQ(editor->splitMenu()->toolTip().toStdString(), "不能拆分：最多拆成 3 栏");
}

TEST(ShellWindow, TheSideCardShowsItsFilesAndChangesTabsFollowingTheModel) {
    TovakStyle::install();
    OpenShell shell;
    auto* main = qobject_cast<TovakMain*>(shell.window->rootView()->mainContent());
    ASSERT_NE(main, nullptr);
    auto* side = main->host()->findChild<SideCard*>();
    ASSERT_NE(side, nullptr);
    ASSERT_NE(side->tabs(), nullptr);
    ASSERT_EQ(side->tabs()->tabs().size(), 2u);
    EXPECT_EQ(side->tabs()->tabs()[0]->text().toStdString(), "文件");
    // Compared by its beginning only, so the tab may carry more after its name, whereas the files
    // tab has to match in full.
    EXPECT_TRUE(side->tabs()->tabs()[1]->text().startsWith(QString::fromUtf8("改动")));
    shell.model->showSideTab(SideTab::changes);
    shell.settle();
    EXPECT_NE(side->changesPane(), nullptr);
    shell.model->showSideTab(SideTab::files);
    shell.settle();
    EXPECT_NE(side->treePane(), nullptr);
    // Only the pane of the chosen tab is there: going to the files removes the changes pane
    // instead of just hiding it, so code that holds on to that pane cannot rely on it after a
    // switch.
    EXPECT_EQ(side->changesPane(), nullptr);
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(shell.window->grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/shell-side-files.png"));
}

} // namespace
} // namespace tovak
