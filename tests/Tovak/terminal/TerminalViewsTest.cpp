// The terminal's widgets around the emulator view: the theme's colours, the pane, the tab button
// and the all-terminals sheet over a model with local cards; a link in a card's output hovered and
// opened through the pane; screenshots of the tab strip, the sheet and a link preview under
// build/screenshots/.
#include "Tovak/terminal/TerminalModel.h"
#include "Tovak/terminal/TerminalThemePalette.h"
#include "Tovak/terminal/views/AllTerminalsSheet.h"
#include "Tovak/terminal/views/TerminalPane.h"
#include "Tovak/terminal/views/TerminalTabButton.h"
#include "Tovak/theme/ThemeDefinition.h"
#include "Tovak/theme/views/PaneTabs.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "tests/Tovak/support/FakeEditorWorkspace.h"
#include "tests/Tovak/support/ModelHarness.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace tovak {
namespace {

// Puts the image in a folder beside the binaries' and replaces an earlier one of the same name.
// The ASSERT macros need a void function and leave just this helper, so the calling test goes on
// although it is marked as failed.
void saveShot(QWidget& widget, const std::string& name) {
    std::filesystem::path folder = std::filesystem::path(TOVAK_BIN_DIR).parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString::fromStdString((folder / name).string())));
}

// Packs the channels in the form the theme's colours use: red 0x12, green 0x34 and blue 0x56 give
// 0x123456.
std::uint32_t hex(const TerminalRGB& c) { return (std::uint32_t(c.red) << 16) | (c.green << 8) | c.blue; }

TEST(TerminalTheme, ColoursComeFromTheThemeAndStayReadableOnLightAndDark) {
    for (const ThemeDefinition& definition : ThemeDefinition::builtIn())
        for (bool dark : {false, true}) {
            const ThemeColors& colors = definition.colors(dark);
            TerminalPalette p = themedTerminalPalette(colors);
            // Names the theme and its shade in the message of a failure, which would otherwise not
            // tell which pass of the loop it came from.
            SCOPED_TRACE(definition.id + (dark ? " dark" : " light"));
            EXPECT_EQ(hex(p.foreground), colors.foreground.hex);
            EXPECT_EQ(hex(p.background), colors.editorBackground.hex);
            // In the ANSI order colour 1 is red and 2 is green, so they take the theme's colours
            // for removed and added text.
            EXPECT_EQ(hex(p.ansi[1]), colors.removed.hex);
            EXPECT_EQ(hex(p.ansi[2]), colors.added.hex);
            // "white" and "bright white" text (what `ls` and prompts print) can be read.
            EXPECT_GT(contrastRatio(hex(p.ansi[7]), colors.editorBackground.hex), 2.5);
            // Equal colours have a ratio of 1, so this asks just that black differs from the
            // background. On a dark theme the two may be close.
            EXPECT_GT(contrastRatio(hex(p.ansi[0]), colors.editorBackground.hex), 1.0);
        }
}

class TerminalViews : public ::testing::Test {
protected:
    void SetUp() override {
        repo.write("a.txt", "a\n");
        repo.commitAll("first");
        model = h.makeModel();
        // Local shells are enough for the widgets: there is no service, and no alerts object is
        // passed either, so the tests here close nothing but an idle card.
        model->settings.keepTerminalsRunning = false;
        h.open(*model, repo.path());
        terminals = std::make_unique<TerminalModel>(*model, TerminalModel::Options{nullptr, nullptr, std::vector<std::string>{"/bin/sh"}});
    }
    // Destroyed from the last to the first, so terminals goes while the model it refers to still
    // exists.
    test::ModelHarness h;
    test::TestRepo repo;
    std::unique_ptr<TovakModel> model;
    std::unique_ptr<TerminalModel> terminals;
};

TEST_F(TerminalViews, TabButtonLabelsMenusAndTheDoubleClickToRename) {
    terminals->toggleTerminal();
    auto card = ProjectTerminal::of(model->settings.terminalTabs->front());
    TerminalSession& session = card->session();
    // Read before anything is fed to the emulator, because the title changes with the output.
    const std::string own = session.displayTitle();
    std::vector<std::string> calls;
    TerminalTabButton::Actions actions;
    actions.select = [&] { calls.push_back("select"); };
    actions.rename = [&] { calls.push_back("rename"); };
    actions.close = [&] { calls.push_back("close"); };
    actions.split = [&](bool right) { calls.push_back(right ? "split-right" : "split-left"); };
    // The given title is the label with the number that the strip adds to a repeated one, so it is
    // shown as it stands at first.
    TerminalTabButton tab(session, QString::fromStdString(own + " 2"), true, actions);
    EXPECT_EQ(tab.label().toStdString(), own + " 2");
    // The card's own new title shows at once, although the strip's title is older.
    session.emulator().feed("\x1b]0;vim\x07");
    // The bytes fed above are the standard OSC 0 sequence, closed by BEL, with which a program
    // sets its terminal's title. Feeding them goes around the shell, so there is nothing to wait
    // for.
    EXPECT_EQ(tab.label(), "vim");
    EXPECT_EQ(tab.tab()->text(), "vim");
    EXPECT_TRUE(tab.toolTip().contains(QString::fromUtf8("当前目录：")));

    // Made without a parent, so the unique_ptr is its owner.
    std::unique_ptr<QMenu> menu(tab.makeMenu(nullptr));
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) items << a->text() + (a->isEnabled() ? "" : " (off)");
    // A split callback brings both split entries into the menu, but they stay disabled, as the
    // test sets nothing else about splitting.
    EXPECT_EQ(items, (QStringList{QString::fromUtf8("重命名…"), QString::fromUtf8("关闭这个终端"),
                                  QString::fromUtf8("向左拆分 (off)"), QString::fromUtf8("向右拆分（Ctrl+\\） (off)")}));
    // Trades split for move. With canMoveRight as the one direction allowed, a single move entry
    // follows, the last of three actions.
    actions.split = nullptr;
    actions.move = [&](bool) {};
    actions.canMoveRight = true;
    TerminalTabButton moving(session, "x", false, actions);
    std::unique_ptr<QMenu> second(moving.makeMenu(nullptr));
    EXPECT_EQ(second->actions().back()->text(), QString::fromUtf8("移到右边一栏"));
    EXPECT_EQ(second->actions().size(), 3);

    // A double click: its first click selects, the second renames.
    QTest::mouseClick(tab.tab(), Qt::LeftButton);
    QTest::mouseDClick(tab.tab(), Qt::LeftButton);
    QTest::mouseClick(tab.closeButton(), Qt::LeftButton);
    // Exactly three entries: the double click added one rename and no second select.
    EXPECT_EQ(calls, (std::vector<std::string>{"select", "rename", "close"}));

    // A card that stopped shows its label in italics.
    session.emulator().sendText("exit\r");
    // The end of the shell process reaches the session through the event loop, which qWaitFor
    // keeps turning for at most 10 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.isRunning(); }, 10000));
    // Nothing tells the button by hand; it follows the session's state by itself.
    EXPECT_TRUE(tab.tab()->font().italic());
}

TEST_F(TerminalViews, ThePaneMakesAViewPerCardInTheThemesColours) {
    terminals->toggleTerminal();
    terminals->newTerminalTab();
    auto first = ProjectTerminal::of(model->settings.terminalTabs->at(0));
    auto second = ProjectTerminal::of(model->settings.terminalTabs->at(1));
    TerminalPane pane;
    pane.resize(400, 200);
    pane.setSession(&first->session());
    TovakTerminalView* view = pane.terminalView();
    ASSERT_TRUE(view);
    // Compared by address: the view draws the session's own emulator, not a copy of it.
    EXPECT_EQ(&view->emulator(), &first->session().emulator());
    EXPECT_EQ(view->objectName(), "embedded-terminal");
    EXPECT_EQ(view->accessibleName(), QString::fromUtf8("项目内嵌终端"));
    pane.show();
    // The expected palette comes from the theme in force at the pane, so the check does not depend
    // on which theme that is.
    EXPECT_EQ(view->terminalPalette(), themedTerminalPalette(themeEnvironment(&pane).colors()));
    pane.setSession(&second->session());
    // The view is asked for again, since the pointer taken above belongs to the first session and
    // may no longer be valid.
    EXPECT_EQ(&pane.terminalView()->emulator(), &second->session().emulator());

    // Closing the shown tab deletes the card later; its view goes first, and nothing paints on.
    terminals->closeTerminal(second->uuid());
    // The test's own reference would keep the card alive, so it has to go before the deletion can
    // be seen.
    second.reset();
    // Deferred deletions are not handled by an ordinary processEvents call, so they are delivered
    // here by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pane.terminalView(), nullptr);
    EXPECT_EQ(pane.session(), nullptr);
    // Painting with no view and no session has to work, since the emulator that was shown is gone.
    pane.repaint();
}

// Builds a list row without any process behind it. An idle row ignores the label and has neither
// command line nor program.
AllTerminalRow row(std::string label, std::optional<std::string> project, bool idle, double ageMinutes) {
    AllTerminalRow r;
    r.id = Uuid::random();
    r.projectPath = project;
    r.commandLine = idle ? std::nullopt : std::optional(label);
    // The program is the label's first word: "npm run dev" gives "npm". Without a space find
    // returns npos and the whole label is taken.
    r.runningProgram = idle ? std::nullopt : std::optional(label.substr(0, label.find(' ')));
    r.isRunning = true;
    r.title = "zsh";
    r.directory = project.value_or("/tmp") + "/src";
    r.displayDirectory = "src";
    // The age is subtracted in seconds, so 75 minutes put the creation 4500 s before now.
    r.createdAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                  978307200 - ageMinutes * 60;
    // The row's background session has the same id as the row, as if a service had reported it.
    PTYProtocol::Session s;
    s.id = r.id;
    r.background = s;
    return r;
}

TEST_F(TerminalViews, TheSheetListsSearchesWalksAndJumps) {
    const std::string root = *model->project.repositoryURL.get();
    ProjectPreferences project = model->project.projects->front();
    AllTerminalList list;
    list.groups = {{project, false, {row("npm run dev", root, false, 75), row("", root, true, 3)}},
                   {std::nullopt, false, {row("", std::nullopt, true, 59)}}};
    // The rows reach the sheet through this callback, so the test decides what is listed. Until
    // reload has fetched them, the sheet counts as loading.
    AllTerminalsSheet sheet(*model, *terminals, [&] { return list; });
    EXPECT_TRUE(sheet.loading());
    sheet.reload();
    ASSERT_FALSE(sheet.loading());
    EXPECT_EQ(sheet.selection(), std::optional(list.groups[0].rows[0].id));
    auto* query = sheet.findChild<QLineEdit*>("all-terminals-query");
    auto* idle = sheet.findChild<QPushButton*>("all-terminals-end-idle");
    ASSERT_TRUE(query && idle);
    // One idle shell of the project and one of no project; the npm row is busy and not counted.
    EXPECT_EQ(idle->text(), QString::fromUtf8("结束 2 个空闲终端"));

    // At the first row Up stays where it is and does not wrap round to the end.
    QTest::keyClick(query, Qt::Key_Up);
    EXPECT_EQ(sheet.selection(), std::optional(list.groups[0].rows[0].id));
    // Three steps over three rows: the second, then the third across the border of the groups, and
    // the last step stays there.
    QTest::keyClick(query, Qt::Key_Down);
    QTest::keyClick(query, Qt::Key_Down);
    QTest::keyClick(query, Qt::Key_Down);
    EXPECT_EQ(sheet.selection(), std::optional(list.groups[1].rows[0].id));
    saveShot(sheet, "terminal-all-terminals.png");

    // A row of no project cannot be jumped to: the sheet stays.
    bool dismissed = false;
    sheet.onDismiss = [&] { dismissed = true; };
    QTest::keyClick(query, Qt::Key_Return);
    EXPECT_FALSE(dismissed);
    EXPECT_FALSE(terminals->terminalJump);

    // The search keeps the matching rows; the selection follows to the first visible one.
    QTest::keyClicks(query, "NPM");
    // The search hides the row that was selected, so the selection has to move. It lands on the
    // npm row, which belongs to the open project, and that makes the next Return a jump.
    ASSERT_EQ(sheet.visibleGroups().size(), 1u);
    EXPECT_EQ(sheet.selection(), std::optional(list.groups[0].rows[0].id));
    QTest::keyClick(query, Qt::Key_Return);
    EXPECT_TRUE(dismissed);
    // The sheet records which row was chosen and closes; going there is left to
    // performTerminalJump.
    EXPECT_EQ(terminals->terminalJump->id, list.groups[0].rows[0].id);

    sheet.setQuery("nothing-like-this");
    auto messages = sheet.findChildren<QLabel*>("all-terminals-message");
    // Lets work that the new query queued run before the labels are read.
    QCoreApplication::processEvents();
    // Several labels can share this object name, so it is enough that one of them has the text.
    bool found = false;
    for (auto* m : sheet.findChildren<QLabel*>("all-terminals-message")) found = found || m->text() == QString::fromUtf8("没有找到终端");
    EXPECT_TRUE(found);
}

TEST(AllTerminalsSheetText, StatusTexts) {
    AllTerminalRow r;
    r.isRunning = true;
    // The time is passed in, not read from the clock, so the ages come out exact.
    const double now = 100000;
    struct Case {
        double created;
        std::optional<std::string> program;
        const char* text;
    };
    // 59 minutes stay in minutes, and 61 become 1 hour 1 minute. A creation time 600 s ahead would
    // give a negative age and is shown as 0.
    for (const Case& c : {Case{now - 59 * 60, {}, "空闲 · 59 分钟"}, Case{now - 61 * 60, "vim", "运行中 · 1 小时 1 分"},
                          Case{now + 600, {}, "空闲 · 0 分钟"}}) {
        r.createdAt = c.created;
        r.runningProgram = c.program;
        EXPECT_EQ(AllTerminalsSheet::statusText(r, now).toStdString(), c.text);
    }
    // isRunning is still true from the cases above, so this also shows that an exit counts for
    // more than the running flag.
    r.hasExited = true;
    r.exitCode = 1;
    EXPECT_EQ(AllTerminalsSheet::statusText(r, now).toStdString(), "已退出（退出码 1）");
    // Without an exit code the text leaves out the brackets altogether.
    r.exitCode.reset();
    EXPECT_EQ(AllTerminalsSheet::statusText(r, now).toStdString(), "已退出");
    r.hasExited = false;
    r.isRunning = false;
    EXPECT_EQ(AllTerminalsSheet::statusText(r, now).toStdString(), "未运行");
}

TEST_F(TerminalViews, ScreenshotOfATabStrip) {
    terminals->toggleTerminal();
    terminals->newTerminalTab();
    // Gives the two tabs different labels, so the picture shows a named card beside one with its
    // own title.
    terminals->renameTerminal(ProjectTerminal::of(model->settings.terminalTabs->at(1))->uuid(), "构建");
    QWidget strip;
    auto* row = new QHBoxLayout(&strip);
    std::vector<std::string> labels;
    for (const auto& t : model->settings.terminalTabs.get()) labels.push_back(ProjectTerminal::of(t)->session().displayTitle());
    // The numbering needs the labels of the whole strip at once, as a single button cannot know
    // about its namesakes.
    auto titles = uniqueTerminalTitles(labels);
    // The layout hands the buttons to the strip, which deletes them. The strip is local to the
    // test, so they are gone before the fixture destroys the sessions they show.
    for (size_t i = 0; i < titles.size(); ++i)
        row->addWidget(new TerminalTabButton(ProjectTerminal::of(model->settings.terminalTabs->at(i))->session(),
                                             QString::fromStdString(titles[i]), i == 0, {}));
    row->addStretch(1);
    strip.resize(480, 36);
    saveShot(strip, "terminal-tabs.png");
}

TEST_F(TerminalViews, ALinkInTheOutputPreviewsAndOpensThroughThePane) {
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += i == 12 ? "    return value + 1;  // twelve\n" : "const line" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    repo.write("src/app.ts", lines);
    repo.commitAll("app");
    h.open(*model, repo.path());
    // Records what it is asked to open, so the click at the end can be checked without a real
    // editor.
    auto editor = std::make_shared<test::FakeEditorWorkspace>(repo.path());
    model->settings.editorWorkspace = editor;
    terminals->toggleTerminal();
    auto card = ProjectTerminal::of(model->settings.terminalSession.get());
    ASSERT_TRUE(card);
    TerminalPane pane;
    pane.resize(640, 240);
    pane.setSession(&card->session());
    pane.show();
    TovakTerminalView* view = pane.terminalView();
    // The sequences clear the screen and move the cursor to the top left, so the link starts in
    // the first cell whatever the shell has printed before.
    card->session().emulator().feed("\x1b[2J\x1b[Hsrc/app.ts:12:5: error: unused value\r\n");
    const QSizeF cell = *view->cellSize();
    // The middle of the fifth cell in the first row, which is the "a" of "app.ts" and so well
    // inside the link.
    const QPoint over(static_cast<int>(cell.width() * 4.5), static_cast<int>(cell.height() * 0.5));
    // Sends the mouse event with Ctrl held. A move carries no pressed button, while a press
    // reports its own button as down.
    auto send = [&](QEvent::Type type, Qt::MouseButton button) {
        QMouseEvent event(type, QPointF(over), QPointF(view->mapToGlobal(over)), button,
                          type == QEvent::MouseMove ? Qt::NoButton : button, Qt::ControlModifier);
        QCoreApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseMove, Qt::NoButton);
    // The link covers the line, the column and also the colon after them, as printed in the
    // output.
    ASSERT_EQ(view->hoveredLink(), std::optional<std::string>("src/app.ts:12:5:"));
    EXPECT_FALSE(view->linkPreview());  // only after the pause
    // The pause runs on the harness clock, so the test moves it forward and does not wait; settle
    // then lets the preview be loaded.
    h.clock.advance(std::chrono::milliseconds(TerminalModel::hoverPauseMilliseconds));
    h.settle();
    ASSERT_TRUE(view->linkPreview());
    EXPECT_TRUE(view->linkPreview()->isVisible());
    const TerminalLinkPreview& shown = view->linkPreview()->preview();
    EXPECT_EQ(shown.path, "src/app.ts");
    EXPECT_EQ(shown.hint, "Ctrl+点击打开第 12 行");
    ASSERT_EQ(shown.lines.size(), 10u);
    EXPECT_EQ(shown.lines[2].text, "    return value + 1;  // twelve");
    saveShot(*view->linkPreview(), "terminal-link-preview.png");

    // The press alone opens the file; no release is sent.
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    ASSERT_EQ(editor->openedAt.size(), 1u);
    // The path stays relative to the repository, and the 12 and 5 are passed on as the output
    // counts them, from 1.
    EXPECT_EQ(editor->openedAt[0], (test::FakeEditorWorkspace::OpenedAt{"src/app.ts", 12, 5}));
    EXPECT_EQ(model->changes.content.get(), TovakContent::editor);
    // Letting go of Ctrl closes the preview.
    QTest::keyRelease(view, Qt::Key_Control);
    EXPECT_FALSE(view->linkPreview());
}

} // namespace
} // namespace tovak
