// The emulator core fed real escape sequences as bytes, checked on its cells and callbacks.
#include "Tovak/terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovak {
namespace {

// Notes what the emulator reports through its callbacks. The lambdas hold a pointer to this
// object, so it has to stay at its address while the emulator is in use.
struct Recorder {
    std::vector<std::string> titles;
    std::string input;
    int bells = 0;
    // An empty optional stands for a program asking to read the clipboard, a string for one that
    // copies; the string is the data as sent, still in base64.
    std::vector<std::optional<std::string>> clipboard;
    int changes = 0;

    void attach(TerminalEmulator& e) {
        e.onTitle = [this](const std::string& t) { titles.push_back(t); };
        e.onInput = [this](std::string_view b) { input += b; };
        e.onBell = [this] { ++bells; };
        e.onClipboardRequest = [this](const std::optional<std::string>& d) { clipboard.push_back(d); };
        e.onChanged = [this] { ++changes; };
    }
};

std::u32string text(const TerminalEmulator& e, int row, int column) { return e.cell(row, column).text; }

// One row of the table. Where the input is cut into chunks is part of the case, since a sequence
// or a character may be split between two of them.
struct Case {
    const char* name;
    std::vector<std::string> chunks; // fed one after the other
    std::function<void(const TerminalEmulator&, const Recorder&)> check;
};

class EscapeSequences : public ::testing::TestWithParam<Case> {};

TEST_P(EscapeSequences, ShowOnScreenAndCallbacks) {
    const Case& c = GetParam();
    // The expected rows and history counts in the table depend on this size of 5 rows by 20
    // columns.
    TerminalEmulator e(5, 20);
    Recorder r;
    r.attach(e);
    // One feed per chunk, so unfinished input has to survive between calls: a title, a mode number
    // or the three bytes of 中 cut after the second.
    for (const std::string& chunk : c.chunks) e.feed(chunk);
    c.check(e, r);
}

// Some literals are split, as in "\x07" "b", because a hex escape takes as many hex digits as
// follow: written together, \x07b would be the single character 0x7b.
const Case cases[] = {
    {"colours", {"\x1b[31mR\x1b[38;5;200mP\x1b[38;2;1;2;3mT\x1b[0mN\x1b[44;97mB"},
     [](const TerminalEmulator& e, const Recorder&) {
         EXPECT_EQ(e.cell(0, 0).foreground, TerminalColor::indexedColor(1));
         EXPECT_EQ(e.cell(0, 1).foreground, TerminalColor::indexedColor(200));
         EXPECT_EQ(e.cell(0, 2).foreground, TerminalColor::trueColor({1, 2, 3}));
         // Code 0 returns both colours to the default, which is a value of its own and not one of
         // the palette's entries.
         EXPECT_EQ(e.cell(0, 3).foreground, TerminalColor{});
         EXPECT_EQ(e.cell(0, 3).background, TerminalColor{});
         EXPECT_EQ(e.cell(0, 4).background, TerminalColor::indexedColor(4));
         // Code 97 is a bright foreground: 97 - 90 + 8 = 15. Code 44 sets background 4 in the same
         // sequence.
         EXPECT_EQ(e.cell(0, 4).foreground, TerminalColor::indexedColor(15));
     }},
    {"attributes", {"\x1b[1mB\x1b[3mI\x1b[4mU\x1b[22;23;24;7mR\x1b[0m\x1b[9mS"},
     [](const TerminalEmulator& e, const Recorder&) {
         EXPECT_TRUE(e.cell(0, 0).bold);
         EXPECT_FALSE(e.cell(0, 0).italic);
         EXPECT_TRUE(e.cell(0, 1).bold && e.cell(0, 1).italic);
         EXPECT_EQ(e.cell(0, 2).underline, 1);
         EXPECT_TRUE(e.cell(0, 3).reverse);
         // Codes 22, 23 and 24 end bold, italic and underline one by one, while the 7 in the same
         // sequence turns reverse on.
         EXPECT_FALSE(e.cell(0, 3).bold || e.cell(0, 3).italic || e.cell(0, 3).underline);
         EXPECT_TRUE(e.cell(0, 4).strike);
     }},
    {"cursor moves", {"\x1b[3;5HX\x1b[2AY\x1b[10CZ\r\nW"},
     [](const TerminalEmulator& e, const Recorder&) {
         // Positions in the sequence count from 1, so 3;5 is row 2, column 4 here. Writing X moves
         // to column 5, two up gives Y at row 0, and ten right from column 6 puts Z at 16.
         EXPECT_EQ(text(e, 2, 4), U"X");
         EXPECT_EQ(text(e, 0, 5), U"Y");
         EXPECT_EQ(text(e, 0, 16), U"Z");
         EXPECT_EQ(text(e, 1, 0), U"W");
         EXPECT_EQ(e.cursor().row, 1);
         EXPECT_EQ(e.cursor().column, 1);
     }},
    {"alternate screen and back", {"main\x1b[?1049h\x1b[Halt"},
     [](const TerminalEmulator& e, const Recorder&) {
         EXPECT_TRUE(e.altScreen());
         // The ESC[H before the text puts it at column 0 whatever the cursor's column was on the
         // main screen.
         EXPECT_EQ(e.lineText(0), "alt");
     }},
    {"alternate screen left", {"main\x1b[?1049h\x1b[Halt", "\x1b[?1049l"},
     [](const TerminalEmulator& e, const Recorder&) {
         EXPECT_FALSE(e.altScreen());
         // The main screen's text has to come back although row 0 was overwritten on the alternate
         // one.
         EXPECT_EQ(e.lineText(0), "main");
     }},
    {"wide characters", {"中文a"},
     [](const TerminalEmulator& e, const Recorder&) {
         EXPECT_EQ(text(e, 0, 0), U"中");
         // A wide character takes two cells: the first holds the text with width 2, the second has
         // width 0. So 文 starts at column 2 and the letter at 4, and the line text has no gaps
         // between them.
         EXPECT_EQ(e.cell(0, 0).width, 2);
         EXPECT_EQ(e.cell(0, 1).width, 0);
         EXPECT_EQ(text(e, 0, 2), U"文");
         EXPECT_EQ(text(e, 0, 4), U"a");
         EXPECT_EQ(e.lineText(0), "中文a");
     }},
    {"wide character split inside its UTF-8 bytes", {"\xe4\xb8", "\xad!"},
     [](const TerminalEmulator& e, const Recorder&) { EXPECT_EQ(e.lineText(0), "中!"); }},
    {"erase in line and display", {"abcdef\r\nsecond\x1b[1;3H\x1b[K", "\x1b[2;1H\x1b[1K"},
     [](const TerminalEmulator& e, const Recorder&) {
         // The erased part includes the cursor's own cell. From column 2 to the end leaves "ab";
         // from the start to column 0 blanks just the "s", and that blank stays in the line.
         EXPECT_EQ(e.lineText(0), "ab");
         EXPECT_EQ(e.lineText(1), " econd");
     }},
    {"erase whole display", {"abc\r\ndef\x1b[2J"},
     [](const TerminalEmulator& e, const Recorder&) {
         EXPECT_EQ(e.lineText(0), "");
         EXPECT_EQ(e.lineText(1), "");
     }},
    {"scroll region", {"1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[4;1H\n"},
     [](const TerminalEmulator& e, const Recorder&) {
         // The region is rows 2 to 4 and the cursor stands on its bottom row, so the line feed
         // drops "2", moves "3" and "4" up and leaves a blank row. "1" and "5" lie outside and
         // stay.
         EXPECT_EQ(e.lineText(0), "1");
         EXPECT_EQ(e.lineText(1), "3");
         EXPECT_EQ(e.lineText(2), "4");
         EXPECT_EQ(e.lineText(3), "");
         EXPECT_EQ(e.lineText(4), "5");
         EXPECT_EQ(e.scrollbackCount(), 0); // a region scroll keeps nothing
     }},
    {"scroll-back keeps lines that leave the top", {"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7"},
     [](const TerminalEmulator& e, const Recorder&) {
         // Seven lines on five rows push two out. Negative rows count back from the screen's top,
         // so -1 is the newest line in the history.
         EXPECT_EQ(e.scrollbackCount(), 2);
         EXPECT_EQ(e.lineText(-1), "2");
         EXPECT_EQ(e.lineText(-2), "1");
         EXPECT_EQ(e.lineText(0), "3");
     }},
    {"bracketed paste on", {"\x1b[?2004h"},
     [](const TerminalEmulator& e, const Recorder&) { EXPECT_TRUE(e.bracketedPaste()); }},
    {"bracketed paste off again", {"\x1b[?2004h", "\x1b[?2004l"},
     [](const TerminalEmulator& e, const Recorder&) { EXPECT_FALSE(e.bracketedPaste()); }},
    {"bracketed paste among other modes, split", {"\x1b[?1;20", "04h"},
     [](const TerminalEmulator& e, const Recorder&) { EXPECT_TRUE(e.bracketedPaste()); }},
    {"bracketed paste inside a title is no mode", {"\x1b]2;x[?2004h\x07"},
     [](const TerminalEmulator& e, const Recorder&) { EXPECT_FALSE(e.bracketedPaste()); }},
    {"hard reset ends bracketed paste", {"\x1b[?2004h\x1b" "c"},
     [](const TerminalEmulator& e, const Recorder&) { EXPECT_FALSE(e.bracketedPaste()); }},
    {"the same number as a standard mode is not bracketed paste", {"plain text \x1b[2004h and \x1b[1;31mred"},
     [](const TerminalEmulator& e, const Recorder&) { EXPECT_FALSE(e.bracketedPaste()); }},
    {"bracketed paste after plain text and colours", {"plain text \x1b[1;31mred\x1b[0m then\x1b[?2004h"},
     [](const TerminalEmulator& e, const Recorder&) { EXPECT_TRUE(e.bracketedPaste()); }},
    {"other private mode is not bracketed paste", {"\x1b[?20041h\x1b[?200h"},
     [](const TerminalEmulator& e, const Recorder&) { EXPECT_FALSE(e.bracketedPaste()); }},
    {"OSC 0 title", {"\x1b]0;hello\x07"},
     [](const TerminalEmulator& e, const Recorder& r) {
         // The title goes to the callback and is also kept for the getter.
         EXPECT_EQ(r.titles, std::vector<std::string>{"hello"});
         EXPECT_EQ(e.title(), "hello");
     }},
    {"OSC 2 title with ST", {"\x1b]2;wörld 中\x1b\\"},
     [](const TerminalEmulator&, const Recorder& r) {
         // Here ESC and a backslash end the title instead of the bell character, and text beyond
         // ASCII must come through unchanged.
         EXPECT_EQ(r.titles, std::vector<std::string>{"wörld 中"});
     }},
    {"OSC 2 title split across chunks", {"\x1b]2;ab", "cd", "\x07"},
     [](const TerminalEmulator&, const Recorder& r) { EXPECT_EQ(r.titles, std::vector<std::string>{"abcd"}); }},
    {"title split in its terminator", {"\x1b]2;abcd\x1b", "\\after"},
     [](const TerminalEmulator& e, const Recorder& r) {
         EXPECT_EQ(r.titles, std::vector<std::string>{"abcd"});
         // The backslash opening the second chunk still belongs to the terminator; printed, it
         // would make the line "\after".
         EXPECT_EQ(e.lineText(0), "after");
     }},
    {"OSC 8 link", {"\x1b]8;;https://x.y/\x1b\\link\x1b]8;;\x1b\\ plain"},
     [](const TerminalEmulator& e, const Recorder&) {
         EXPECT_EQ(e.lineText(0), "link plain");
         // An OSC 8 with an address opens the link and one with an empty address closes it, so
         // columns 0 to 3 carry it.
         EXPECT_EQ(e.linkAt(0, 0), std::optional<std::string>("https://x.y/"));
         EXPECT_EQ(e.linkAt(0, 3), std::optional<std::string>("https://x.y/"));
         EXPECT_EQ(e.linkAt(0, 6), std::nullopt);
         // The blank right after the link was written once it had been closed.
         EXPECT_EQ(e.linkAt(0, 4), std::nullopt);
     }},
    {"OSC 8 link split, and moved by a scroll", {"\x1b]8;id=1;file:///tmp/a", ".txt\x07", "A\x1b]8;;\x07\r\n\x1b[1S"},
     [](const TerminalEmulator& e, const Recorder&) {
         // The scroll by one moves the linked "A" into the history, so row 0 is now another line
         // and must not keep the link.
         EXPECT_EQ(e.linkAt(0, 0), std::nullopt);
         EXPECT_EQ(e.lineText(-1), "A");
     }},
    {"OSC 52 copy changes nothing", {"\x1b]52;c;aGk=\x07"},
     [](const TerminalEmulator&, const Recorder& r) {
         ASSERT_EQ(r.clipboard.size(), 1u);
         EXPECT_EQ(r.clipboard[0], std::optional<std::string>("aGk="));
         // A copy request gets no reply, so nothing may be sent to the program.
         EXPECT_EQ(r.input, "");
     }},
    {"OSC 52 read is answered with no data", {"\x1b]52;c;?\x07"},
     [](const TerminalEmulator&, const Recorder& r) {
         ASSERT_EQ(r.clipboard.size(), 1u);
         EXPECT_EQ(r.clipboard[0], std::nullopt);
         // The reply has an empty data field, so the program gets its answer but no clipboard
         // contents. It ends with ESC and a backslash although the request ended with a bell.
         EXPECT_EQ(r.input, "\x1b]52;c;\x1b\\");
     }},
    {"OSC 7 folder is ignored", {"\x1b]7;file://host/tmp\x07ok"},
     [](const TerminalEmulator& e, const Recorder& r) {
         EXPECT_EQ(e.lineText(0), "ok");
         EXPECT_TRUE(r.titles.empty());
     }},
    {"bell", {"a\x07" "b"},
     [](const TerminalEmulator& e, const Recorder& r) {
         // The bell character is reported and takes up no cell between the two letters.
         EXPECT_EQ(r.bells, 1);
         EXPECT_EQ(e.lineText(0), "ab");
     }},
    {"device status report is answered", {"\x1b[2;3H\x1b[6n"},
     [](const TerminalEmulator&, const Recorder& r) { EXPECT_EQ(r.input, "\x1b[2;3R"); }},
    {"mouse reporting on and off", {"\x1b[?1000h"},
     [](const TerminalEmulator& e, const Recorder&) { EXPECT_EQ(e.mouseMode(), TerminalMouseMode::click); }},
    {"hidden cursor", {"\x1b[?25l"},
     [](const TerminalEmulator& e, const Recorder&) { EXPECT_FALSE(e.cursor().visible); }},
};

INSTANTIATE_TEST_SUITE_P(Table, EscapeSequences, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest wants letters, digits and underscores in these names, so
                             // "OSC 0 title" becomes OSC_0_title. Case names must still differ
                             // after the replacement, as duplicates are rejected.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(Emulator, ImplicitLinksAreWordsShapedLikePathsOrAddresses) {
    TerminalEmulator e(3, 60);
    e.feed("error in (src/a.ts:12:5) see https://example.com/x done");
    // Column 12 is the "c" of "src". The opening bracket is cut from the word, but the closing one
    // stays in the target.
    EXPECT_EQ(e.linkAt(0, 12), std::optional<std::string>("src/a.ts:12:5)"));
    EXPECT_EQ(e.linkAt(0, 35), std::optional<std::string>("https://example.com/x"));
    EXPECT_EQ(e.linkAt(0, 2), std::nullopt);  // "error"
    EXPECT_EQ(e.linkAt(0, 5), std::nullopt);  // a blank
    EXPECT_EQ(e.linkAt(0, 58), std::nullopt); // past the text
}

// Plain output merges its scrolls; once links appear they must still follow their lines up the
// screen and into the history, in one write as over several.
TEST(Emulator, LinksAfterPlainOutputFollowTheirLinesIntoTheHistory) {
    for (bool oneWrite : {false, true}) {
        TerminalEmulator e(24, 80);
        std::string plain;
        // Forty lines on 24 rows, so the screen has already scrolled many times before the first
        // link appears.
        for (int i = 0; i < 40; ++i) plain += "plain " + std::to_string(i) + "\r\n";
        std::string linked = "\x1b]8;;https://a.b/\x07L end\x1b]8;;\x07\r\n";
        std::string after;
        // Enough lines to push the first link off the screen, while the second, written after
        // them, stays on it.
        for (int i = 0; i < 30; ++i) after += "x\r\n";
        after += "\x1b]8;;https://c.d/\x07M\x1b]8;;\x07\r\nlast\r\nlast\r\n";
        if (oneWrite) {
            e.feed(plain + linked + after);
        } else {
            e.feed(plain);
            e.feed(linked);
            e.feed(after);
        }
        // Finds a line by its text, from the oldest history row down. The 1000 for a missing line
        // lies below the screen, so a lost "L end" fails the check for a negative row.
        auto rowOf = [&](const std::string& text) {
            for (int r = -e.scrollbackCount(); r < e.rows(); ++r)
                if (e.lineText(r) == text) return r;
            return 1000;
        };
        SCOPED_TRACE(oneWrite ? "one write" : "three writes");
        const int l = rowOf("L end"), m = rowOf("M");
        ASSERT_LT(l, 0) << "scrolled into the history";
        // The history keeps the cells' link ids (the pointer does not look them up there).
        EXPECT_EQ(e.linkTarget(e.cell(l, 0).link), "https://a.b/");
        // Column 4 is the last letter of "L end", so the link must cover the whole text; column 10
        // lies past it and has link id 0.
        EXPECT_EQ(e.linkTarget(e.cell(l, 4).link), "https://a.b/");
        EXPECT_EQ(e.cell(l, 10).link, 0u);
        ASSERT_GE(m, 0);
        EXPECT_EQ(e.linkAt(m, 0), std::optional<std::string>("https://c.d/"));
        EXPECT_EQ(e.linkAt(rowOf("last"), 0), std::nullopt);
        EXPECT_EQ(e.linkAt(rowOf("plain 39"), 0), std::nullopt);
    }
}

TEST(Emulator, MouseReportsOnlyWhileTheProgramAsks) {
    TerminalEmulator e(5, 20);
    Recorder r;
    r.attach(e);
    // No mouse mode is on yet, so neither the move nor the press may send anything.
    e.mouseMove(1, 2, 0);
    e.mouseButton(1, true, 0);
    EXPECT_EQ(r.input, "");
    // Mode 1000 asks for clicks and 1006 chooses the form of the reports.
    e.feed("\x1b[?1000h\x1b[?1006h");
    e.mouseMove(1, 2, 0);
    e.mouseButton(1, true, 0);
    // The report gives the column first and counts from 1, so row 1, column 2 becomes 3;2. Button
    // 1 is sent as 0, a final M means pressed, and the move adds nothing in click mode.
    EXPECT_EQ(r.input, "\x1b[<0;3;2M");
    e.feed("\x1b[?1000l");
    EXPECT_EQ(e.mouseMode(), TerminalMouseMode::none);
}

TEST(Emulator, KeysBecomeTheBytesProgramsExpect) {
    TerminalEmulator e(5, 20);
    Recorder r;
    r.attach(e);
    e.sendKey(TerminalKey::up, 0);
    e.sendCharacter(U'c', terminalCtrl);
    e.sendKey(TerminalKey::enter, 0);
    e.sendText("中");
    // Ctrl with "c" gives 0x63 & 0x1f = 0x03, Enter sends a carriage return and not a line feed,
    // and text goes out as its UTF-8 bytes.
    EXPECT_EQ(r.input, "\x1b[A\x03\r中");
    r.input.clear();
    e.feed("\x1b[?1h"); // application cursor keys
    e.sendKey(TerminalKey::up, 0);
    // In application mode the same key sends ESC O A in place of ESC [ A.
    EXPECT_EQ(r.input, "\x1bOA");
}

TEST(Emulator, ResetClearsScreenScrollbackTitleAndModes) {
    TerminalEmulator e(3, 20);
    // Four lines on three rows put one into the history; then bracketed paste and the alternate
    // screen are switched on, so there is something of each kind to reset.
    e.feed("\x1b]2;t\x07" "1\r\n2\r\n3\r\n4\x1b[?2004h\x1b[?1049h");
    // Without a history here, the zero after the reset would prove nothing.
    ASSERT_GT(e.scrollbackCount(), 0);
    e.reset();
    EXPECT_EQ(e.scrollbackCount(), 0);
    EXPECT_EQ(e.lineText(0), "");
    EXPECT_EQ(e.title(), "");
    EXPECT_FALSE(e.bracketedPaste());
    EXPECT_FALSE(e.altScreen());
    EXPECT_EQ(e.cursor().row, 0);
}

TEST(Emulator, ScrollbackIsBoundedAndComesBackWhenTheScreenGrows) {
    TerminalEmulator e(4, 10);
    std::string text;
    // Each line gets colour number i % 8, so a line that returns from the history can be checked
    // for its colour too.
    for (int i = 0; i < 2100; ++i) text += "\x1b[3" + std::to_string(i % 8) + "m" + std::to_string(i) + "\r\n";
    e.feed(text);
    EXPECT_EQ(e.scrollbackCount(), static_cast<int>(TerminalEmulator::scrollbackLimit));
    // The last line break leaves the bottom row blank, so the four rows show 2097, 2098, 2099 and
    // a blank, and 2096 is the newest line in the history.
    EXPECT_EQ(e.lineText(-1), "2096");
    int resized = 0;
    e.onResize = [&](int rows, int columns) {
        ++resized;
        EXPECT_EQ(rows, 6);
        EXPECT_EQ(columns, 10);
    };
    e.resize(6, 10);
    EXPECT_EQ(resized, 1);
    // Two more rows take two lines back from the history, 2095 and 2096, which makes 2094 the
    // newest one left there.
    EXPECT_EQ(e.lineText(0), "2095");
    EXPECT_EQ(e.cell(0, 0).foreground, TerminalColor::indexedColor(2095 % 8));
    EXPECT_EQ(e.lineText(-1), "2094");
}

TEST(Emulator, ColoursResolveThroughThePalette) {
    TerminalPalette palette;
    palette.ansi[1] = {1, 2, 3};
    palette.foreground = {9, 9, 9};
    TerminalEmulator e(2, 10, palette);
    EXPECT_EQ(e.resolve(TerminalColor::indexedColor(1), true), (TerminalRGB{1, 2, 3}));
    // A default colour has no value of its own; the second argument decides whether it becomes the
    // palette's foreground (true) or background (false).
    EXPECT_EQ(e.resolve(TerminalColor{}, true), (TerminalRGB{9, 9, 9}));
    EXPECT_EQ(e.resolve(TerminalColor{}, false), palette.background);
    // From 16 on the colours form a 6 x 6 x 6 cube: 196 - 16 = 180 = 5 x 36, which is full red
    // with no green or blue.
    EXPECT_EQ(e.resolve(TerminalColor::indexedColor(196), true), (TerminalRGB{255, 0, 0}));
    // From 232 on they are greys in steps of 10 from 8: 8 + 10 x (244 - 232) = 128.
    EXPECT_EQ(e.resolve(TerminalColor::indexedColor(244), true), (TerminalRGB{128, 128, 128}));
    EXPECT_EQ(e.resolve(TerminalColor::trueColor({4, 5, 6}), false), (TerminalRGB{4, 5, 6}));
}

TEST(Emulator, OneChangeReportPerChunk) {
    TerminalEmulator e(5, 40);
    Recorder r;
    r.attach(e);
    e.feed("\x1b[31mmany\r\ncells\x1b[2;3Hand moves");
    // Colour, text, a line break and a cursor move in one feed add up to a single report.
    EXPECT_EQ(r.changes, 1);
}

} // namespace
} // namespace tovak
