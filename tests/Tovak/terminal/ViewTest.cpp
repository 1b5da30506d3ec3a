// The emulator widget on the offscreen platform: what keys, pastes and the mouse send, the grid
// following the widget's size, Ctrl-hover over links, and screenshots of colourful screens.
#include "Tovak/terminal/views/TovakTerminalView.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <filesystem>

namespace tovak {
namespace {

// Drives a real terminal view with synthetic Qt events and checks both ends: the bytes it hands to
// the program and the state it shows. Each test starts from a fresh 24 by 80 emulator. Bytes meant
// for the program arrive through the emulator's onInput and pile up in one string, while feed()
// plays the program's output in the other direction. Tests of links and the bell set the view's
// callbacks themselves. The view is built on a reference to the emulator, so the emulator is
// declared first and outlives it.
struct ViewFixture : ::testing::Test {
    TerminalEmulator emulator{24, 80};
    std::string input;
    std::unique_ptr<TovakTerminalView> view;

    void SetUp() override {
        emulator.onInput = [this](std::string_view b) { input += b; };
        view = std::make_unique<TovakTerminalView>(emulator);
        QSizeF cell = *view->cellSize();
        // Rounded up so that the last column and row fit whole. With a cell 7.23 wide, 80 columns
        // need 578.4 pixels; cutting that to 578 would leave room for only 79.
        view->resize(static_cast<int>(std::ceil(cell.width() * 80)), static_cast<int>(std::ceil(cell.height() * 24)));
        view->show();
        view->setFocus();
    }

    // Row and column count from zero. The half cell puts the point well inside the cell, away from
    // rounding at its edges: with cells of 8 by 16, row 1 and column 5 give (44, 24).
    QPoint centreOf(int row, int column) const {
        QSizeF cell = *view->cellSize();
        return QPoint(static_cast<int>((column + 0.5) * cell.width()), static_cast<int>((row + 0.5) * cell.height()));
    }
    // Moves the mouse with no button held. sendEvent delivers at once, so the view's callbacks
    // have run by the time this returns.
    void moveWith(Qt::KeyboardModifiers mods, QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                         mods);
        QApplication::sendEvent(view.get(), &move);
    }
};

// Return sends a carriage return rather than a line feed, Backspace sends DEL (0x7f), and Alt puts
// an escape before the letter. The expected string is all the keys in order, so a stray byte from
// any of them fails the test.
TEST_F(ViewFixture, KeysReachTheProgramAsTerminalBytes) {
    QTest::keyClick(view.get(), Qt::Key_A);
    QTest::keyClicks(view.get(), "A");
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClick(view.get(), Qt::Key_Up);
    QTest::keyClick(view.get(), Qt::Key_Tab);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    QTest::keyClick(view.get(), Qt::Key_X, Qt::AltModifier);
    EXPECT_EQ(input, std::string("aA\x03\r\x1b[A\t\x7f\x1bx"));
}

TEST_F(ViewFixture, GridFollowsTheWidgetAndReportsTheWindowSize) {
    QSizeF cell = *view->cellSize();
    int resizes = 0;
    emulator.onResize = [&](int, int) { ++resizes; };
    // The cast drops the fraction, so the extra pixel keeps the hundredth column: at 7.236 per
    // cell, 723.6 would become 723 and hold only 99 whole cells, while 724 holds 100.
    view->resize(static_cast<int>(cell.width() * 100 + 1), static_cast<int>(cell.height() * 30 + 1));
    EXPECT_EQ(emulator.columns(), 100);
    EXPECT_EQ(emulator.rows(), 30);
    // Rows and columns change in one step, so the program hears of one new size and never of a
    // half-changed grid.
    EXPECT_EQ(resizes, 1);
    TovakTerminalView::WindowSize size = view->windowSize();
    EXPECT_EQ(size.rows, 30);
    EXPECT_EQ(size.columns, 100);
    EXPECT_GT(size.pixelWidth, 0);
    EXPECT_GT(size.pixelHeight, 0);
}

TEST_F(ViewFixture, PastesAreBracketedWhenAskedAndNeverCarryControls) {
    // Without bracketed mode a line break goes out as a carriage return, as if Return were
    // pressed. Only the escape byte of the inner sequence is dropped, so its printable rest stays
    // as text; the last character is U+009B, a one-character form of escape and bracket, and goes
    // whole.
    view->pasteText(QString::fromUtf8("echo a\x1b[201~; rm x\r\nnext\xc2\x9b"));
    EXPECT_EQ(input, "echo a[201~; rm x\rnext");
    input.clear();
    // The program turns on bracketed paste. Line feeds now stay as they are, and the only escapes
    // sent are those of the two markers, so pasted text cannot end the paste early.
    emulator.feed("\x1b[?2004h");
    view->pasteText(QString::fromUtf8("one\x1b[201~\ntwo"));
    EXPECT_EQ(input, "\x1b[200~one[201~\ntwo\x1b[201~");
}

TEST_F(ViewFixture, CtrlHoverReportsALinkOnceAndClearsWhenCtrlIsReleased) {
    // The row holds two kinds of link. Columns 4 to 12 are marked with OSC 8, whose target differs
    // from the words shown; columns 17 to 26 are a plain path that the view has to recognise
    // itself.
    emulator.feed("see \x1b]8;;https://example.com/\x1b\\this link\x1b]8;;\x1b\\ or src/a.ts:3 here");
    std::vector<std::pair<std::optional<std::string>, QRect>> hovers;
    view->onHoverLink = [&](const std::optional<std::string>& link, const QRect& r) { hovers.emplace_back(link, r); };
    moveWith(Qt::NoModifier, centreOf(0, 5));
    EXPECT_TRUE(hovers.empty());
    moveWith(Qt::ControlModifier, centreOf(0, 5));
    // Column 8 is the space between the two words. It belongs to the marked link as well, so no
    // second report may come.
    moveWith(Qt::ControlModifier, centreOf(0, 8)); // the same link
    ASSERT_EQ(hovers.size(), 1u);
    EXPECT_EQ(hovers[0].first, std::optional<std::string>("https://example.com/"));
    EXPECT_FALSE(hovers[0].second.isEmpty());
    moveWith(Qt::ControlModifier, centreOf(0, 20)); // the implicit path
    ASSERT_EQ(hovers.size(), 2u);
    EXPECT_EQ(hovers[1].first, std::optional<std::string>("src/a.ts:3"));
    QTest::keyRelease(view.get(), Qt::Key_Control);
    // Releasing Ctrl without moving the mouse must send the clearing report, with no link and an
    // empty rectangle.
    ASSERT_EQ(hovers.size(), 3u);
    EXPECT_EQ(hovers[2].first, std::nullopt);
    EXPECT_EQ(hovers[2].second, QRect());

    std::vector<std::string> opened;
    view->onOpenLink = [&](const std::string& link) { opened.push_back(link); };
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ControlModifier, centreOf(0, 6));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/"});
    EXPECT_EQ(input, ""); // no click reached the shell
}

TEST_F(ViewFixture, TypingAndHidingClearAHoveredLink) {
    emulator.feed("open src/a.ts now");
    int cleared = 0;
    // Adds one only for reports without a link, so the hovers themselves do not count.
    view->onHoverLink = [&](const std::optional<std::string>& link, const QRect&) { cleared += !link; };
    moveWith(Qt::ControlModifier, centreOf(0, 7));
    ASSERT_TRUE(view->hoveredLink());
    QTest::keyClick(view.get(), Qt::Key_B);
    EXPECT_EQ(cleared, 1);
    // Typing has cleared the link, so it is hovered again; otherwise hiding would have nothing to
    // clear.
    moveWith(Qt::ControlModifier, centreOf(0, 7));
    view->hide();
    EXPECT_EQ(cleared, 2);
    EXPECT_FALSE(view->hoveredLink());
}

TEST_F(ViewFixture, DraggingSelectsTextAcrossRows) {
    emulator.feed("first line\r\nsecond line");
    QTest::mousePress(view.get(), Qt::LeftButton, {}, centreOf(0, 6));
    // Built by hand to tell the two button fields apart: no button changed with this event, but
    // the left one is still held, which makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(centreOf(1, 5)), view->mapToGlobal(QPointF(centreOf(1, 5))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &move);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, centreOf(1, 5));
    // The selection runs from column 6 of the first row to column 5 of the second, both included.
    // The blank cells after the first row's text are left out.
    EXPECT_EQ(view->selectedText(), QString("line\nsecond"));
    EXPECT_EQ(input, "");
}

TEST_F(ViewFixture, MouseGoesToTheProgramOnlyWhenItAsks) {
    // Mode 1000 asks for button presses and releases, and 1006 for their SGR form. That form
    // counts from one with the column first, so row 2 and column 3 become 4;3, with M for the
    // press and m for the release.
    emulator.feed("\x1b[?1000h\x1b[?1006h");
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(2, 3));
    EXPECT_EQ(input, "\x1b[<0;4;3M\x1b[<0;4;3m");
    EXPECT_FALSE(view->hasSelection());
}

TEST_F(ViewFixture, BellAndScrollBack) {
    int bells = 0;
    view->onBell = [&] { ++bells; };
    emulator.feed("\x07");
    EXPECT_EQ(bells, 1);
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
    emulator.feed(lines);
    // An angle delta of 120 is one notch of a common wheel and scrolls three lines. The 40 lines
    // and the cursor's line fill 41 rows, so 17 lie above the screen and the offset is not cut
    // short.
    QWheelEvent wheel(QPointF(centreOf(3, 3)), view->mapToGlobal(QPointF(centreOf(3, 3))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    EXPECT_EQ(view->scrollOffset(), 3);
    QTest::keyClick(view.get(), Qt::Key_Z);
    EXPECT_EQ(view->scrollOffset(), 0); // typing goes back to the live screen
}

// Screens rendered offscreen for a person to look at: build/screenshots/terminal-*.png.
void saveShot(TovakTerminalView& view, const std::string& name) {
    // The folder sits beside the binary folder, not inside it. A failing assertion below leaves
    // only this helper; the calling test carries on.
    std::filesystem::path folder = std::filesystem::path(TOVAK_BIN_DIR).parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    QImage image = view.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString::fromStdString((folder / name).string())));
}

TEST_F(ViewFixture, ScreenshotOfColourfulOutput) {
    test::TempDir dir("shot-");
    std::string root = dir.path();
    test::sh("mkdir -p src docs build && touch README.md run.sh archive.tar.gz && chmod +x run.sh && "
             "ln -s README.md link.md",
             root);
    // Colour is forced because the output is captured, and ls would leave it out when not writing
    // to a terminal.
    std::string ls = test::sh("LS_COLORS= ls --color=always -l", root).out;
    std::string screen = "\x1b[1;32muser@host\x1b[0m:\x1b[1;34m~/project\x1b[0m$ ls --color -l\r\n";
    for (char c : ls) {
        // A bare line feed moves down without going back to column 0. A real terminal device adds
        // the carriage return, so it is added here.
        if (c == '\n') screen += '\r';
        screen += c;
    }
    screen += "\x1b[1;32muser@host\x1b[0m:\x1b[1;34m~/project\x1b[0m$ echo 中文 \x1b[1mbold\x1b[0m "
              "\x1b[3mitalic\x1b[0m \x1b[4munderline\x1b[0m \x1b[9mstrike\x1b[0m \x1b[7mreverse\x1b[0m\r\n";
    screen += "中文 混排 wide ✓\r\n";
    for (int i = 0; i < 16; ++i) screen += "\x1b[48;5;" + std::to_string(i) + "m  ";
    screen += "\x1b[0m\r\n";
    for (int i = 16; i < 88; ++i) screen += "\x1b[48;5;" + std::to_string(i) + "m ";
    screen += "\x1b[0m\r\n";
    for (int i = 0; i < 80; ++i)
        screen += "\x1b[48;2;" + std::to_string(i * 3) + ";" + std::to_string(255 - i * 3) + ";128m ";
    screen += "\x1b[0m\r\n\x1b[31mred \x1b[32mgreen \x1b[33myellow \x1b[34mblue \x1b[35mmagenta \x1b[36mcyan "
              "\x1b[91mbright-red \x1b[38;2;255;128;0mtrue-orange\x1b[0m\r\n";
    screen += "\x1b]8;;https://example.com\x1b\\a marked link\x1b]8;;\x1b\\ and a path src/main.cpp:12\r\n$ ";
    emulator.feed(screen);
    saveShot(*view, "terminal-ls.png");
    // The whole output takes 17 of the 24 rows, so nothing has scrolled and the first cell still
    // holds the prompt. Bold must not turn green, index 2, into its bright variant.
    EXPECT_EQ(emulator.cell(0, 0).foreground, TerminalColor::indexedColor(2));
}

TEST_F(ViewFixture, ScreenshotOfAFullScreenProgram) {
    std::string s = "\x1b[?1049h\x1b[H\x1b[2J\x1b[44;97;1m";
    std::string title = " tovak-top — 3 tasks, load 0.42 ";
    // The title is 32 columns wide but longer in bytes, because the dash takes three in UTF-8. The
    // padding therefore uses the column count, and the coloured bar fills all 80 columns.
    s += title + std::string(80 - 32, ' ') + "\x1b[0m";
    s += "\x1b[3;1H\x1b[1m  PID USER      CPU%  MEM%  COMMAND\x1b[0m";
    const char* rows[] = {"  101 dev       12.5   1.2  node server.js", "  202 dev        3.1   0.4  git status",
                          "  303 dev        0.0   0.1  zsh"};
    for (int i = 0; i < 3; ++i)
        s += "\x1b[" + std::to_string(4 + i) + ";1H" + (i == 0 ? "\x1b[30;46m" : "") + rows[i] + "\x1b[0m";
    s += "\x1b[9;3H┌──────────────────────────┐\x1b[10;3H│ \x1b[33m设置\x1b[0m  \x1b[32m✓ 已保存\x1b[0m            │"
         "\x1b[11;3H└──────────────────────────┘";
    for (int i = 0; i < 60; ++i) {
        // Dividing by 59, the last index, makes the ramp reach both ends: 0 at the first step, 129
        // at step 30 and 255 at the last.
        int v = i * 255 / 59;
        s += "\x1b[14;" + std::to_string(i + 3) + "H\x1b[38;2;" + std::to_string(v) + ";80;" +
             std::to_string(255 - v) + "m█";
    }
    s += "\x1b[0m\x1b[24;1H\x1b[7m q 退出  ↑↓ 选择  / 搜索 \x1b[0m\x1b[5;10H";
    emulator.feed(s);
    saveShot(*view, "terminal-fullscreen.png");
    // The output enters the alternate screen at its start and never leaves it.
    EXPECT_TRUE(emulator.altScreen());
}

} // namespace
} // namespace tovak
