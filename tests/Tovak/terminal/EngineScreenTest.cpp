// The emulator's own screen against the engine's screen layer fed the same bytes: every visible cell,
// the cursor and every line of the scroll-back (text and attributes) must come out the same, through
// edits within lines, region scrolls, wide characters, protected cells, double-width lines, the
// alternate screen and resizes that send lines to the history and bring them back.
#include "Tovak/terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <vterm.h>

#include <cctype>
#include <deque>
#include <string>
#include <vector>

namespace tovak {
namespace {

// Each screen takes the bytes first and the new size after them, so {many(10, "s") + "tail", 3,
// 20} writes at the size in force before and only then shrinks to 3 rows.
struct Step {
    std::string bytes;
    // rows alone decides whether the resize runs, so a step that sets rows must give columns as
    // well.
    int rows = 0, columns = 0; // a resize after the bytes when set
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The engine's own screen with a history kept the plain way.
class Reference {
public:
    Reference(int rows, int columns) : vt_(vterm_new(rows, columns)) {
        // Without UTF-8 input the three bytes of 中 would reach the screen as separate characters
        // and the wide cases would test nothing.
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // The table is static because the engine keeps the pointer rather than a copy. The entries
        // go by position: push and pop are the seventh and eighth, so the nulls before them must
        // stay.
        static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, push, pop};
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        // Without this the screen layer has no second buffer, and output after ?1049h would land
        // on the main screen.
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    // Freeing the terminal also frees its screen and state, so screen_ needs no release of its
    // own.
    ~Reference() { vterm_free(vt_); }
    // A copy would free vt_ twice, and the engine holds this object's address as the callbacks'
    // user pointer.
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    void resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }
    // Negative rows address the history: -1 is the newest line at index 0, -3 is index 2. Nothing
    // is range-checked, so callers stay within historyCount() and historyWidth().
    VTermScreenCell cell(int row, int column) const {
        VTermScreenCell c;
        if (row < 0) return history_[static_cast<size_t>(-row - 1)][static_cast<size_t>(column)];
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
        return c;
    }
    // A line keeps the width it had when it left the screen, so after a resize this can differ
    // from the current column count.
    int historyWidth(int row) const { return static_cast<int>(history_[static_cast<size_t>(-row - 1)].size()); }
    int historyCount() const { return static_cast<int>(history_.size()); }
    VTermPos cursor() const {
        VTermPos p;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
        return p;
    }

private:
    // Called by the engine when a line leaves the top of the screen. The cells are copied because
    // the buffer belongs to the engine, and the newest line goes to the front.
    static int push(int columns, const VTermScreenCell* cells, void* user) {
        auto& self = *static_cast<Reference*>(user);
        self.history_.emplace_front(cells, cells + columns);
        // The oldest line goes at the same limit as the emulator's, otherwise the counts in the
        // "history full" case could not agree.
        if (self.history_.size() > TerminalEmulator::scrollbackLimit) self.history_.pop_back();
        return 1;
    }
    // Called when the screen grows and wants its newest history line back. The engine names the
    // width: a longer line is cut to it, a shorter one padded. With 8 stored cells and 20 asked
    // for, columns 8 to 19 become blanks.
    static int pop(int columns, VTermScreenCell* cells, void* user) {
        auto& self = *static_cast<Reference*>(user);
        if (self.history_.empty()) return 0;
        const std::vector<VTermScreenCell>& line = self.history_.front();
        for (int c = 0; c < columns; ++c) {
            if (static_cast<size_t>(c) < line.size()) {
                cells[c] = line[static_cast<size_t>(c)];
                continue;
            }
            cells[c] = VTermScreenCell{};
            // A zeroed cell has width 0 and plain black as its colours, so both are filled in to
            // make an ordinary blank that expected() reads as having default colours.
            cells[c].width = 1;
            vterm_state_get_default_colors(vterm_obtain_state(self.vt_), &cells[c].fg, &cells[c].bg);
        }
        // The line is on the screen again, so keeping it here would count it twice.
        self.history_.pop_front();
        return 1;
    }

    VTerm* vt_;
    VTermScreen* screen_;
    std::deque<std::vector<VTermScreenCell>> history_;
};

// What the engine's cell means in the emulator's terms. The engine folds the reverse-screen mode
// into each visible cell; the emulator reports that mode on its own (reverseVideo()).
TerminalCell expected(const VTermScreenCell& in, bool screenReverse) {
    TerminalCell cell;
    // The engine marks the right half of a wide character with -1 in the first slot; it becomes a
    // cell of width 0 without text.
    if (in.chars[0] == static_cast<std::uint32_t>(-1)) {
        cell.width = 0;
    } else {
        // The list ends at a zero or at its full length. An e followed by U+0301 gives a text of
        // two characters in one cell, a blank gives an empty text.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && in.chars[i]; ++i) cell.text += static_cast<char32_t>(in.chars[i]);
        cell.width = in.width >= 2 ? 2 : 1;
    }
    cell.bold = in.attrs.bold;
    cell.italic = in.attrs.italic;
    cell.underline = static_cast<std::uint8_t>(in.attrs.underline);
    // Takes the folded mode out again: under ?5h a cell written with SGR 7 reads 0 from the
    // engine, and 0 != true gives back true. With the mode off the attribute passes unchanged.
    cell.reverse = in.attrs.reverse != screenReverse;
    cell.strike = in.attrs.strike;
    cell.blink = in.attrs.blink;
    auto colour = [](const VTermColor& c, bool foreground) -> TerminalColor {
        // Tested first because a default colour also carries an indexed or RGB value and would
        // otherwise be reported as that colour.
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
        if (VTERM_COLOR_IS_INDEXED(&c)) return TerminalColor::indexedColor(c.indexed.idx);
        return TerminalColor::trueColor({c.rgb.red, c.rgb.green, c.rgb.blue});
    };
    cell.foreground = colour(in.fg, true);
    cell.background = colour(in.bg, false);
    return cell;
}

std::string many(int lines, const std::string& prefix) {
    std::string out;
    for (int i = 0; i < lines; ++i)
        out += "\x1b[3" + std::to_string(i % 8) + ";4" + std::to_string((i + 3) % 8) + "m" + prefix +
               std::to_string(i) + "\x1b[K\x1b[0m\r\n";
    return out;
}

class AgainstTheEngine : public ::testing::TestWithParam<Case> {};

TEST_P(AgainstTheEngine, ScreenCursorAndHistoryMatch) {
    TerminalEmulator e(6, 20);
    Reference ref(6, 20);
    for (const Step& step : GetParam().steps) {
        e.feed(step.bytes);
        ref.feed(step.bytes);
        if (step.rows) {
            e.resize(step.rows, step.columns);
            ref.resize(step.rows, step.columns);
        }
    }
    ASSERT_EQ(e.cursor().row, ref.cursor().row);
    ASSERT_EQ(e.cursor().column, ref.cursor().col);
    for (int r = 0; r < e.rows(); ++r)
        for (int c = 0; c < e.columns(); ++c)
            ASSERT_EQ(e.cell(r, c), expected(ref.cell(r, c), e.reverseVideo())) << "row " << r << " column " << c;
    // The counts must agree before the loop, which runs to the emulator's count while the
    // reference indexes its history unchecked.
    ASSERT_EQ(e.scrollbackCount(), ref.historyCount());
    for (int r = -1; r >= -e.scrollbackCount(); --r) {
        ASSERT_EQ(static_cast<int>(e.line(r).size()), ref.historyWidth(r)) << "history row " << r;
        // No folding is undone here: the one case that turns the reverse-screen mode on sends no
        // line to the history. One that did both would need another look at this argument.
        for (int c = 0; c < ref.historyWidth(r); ++c)
            ASSERT_EQ(e.cell(r, c), expected(ref.cell(r, c), false)) << "history row " << r << " column " << c;
    }
}

// A step with empty bytes is a resize alone. In "history full" the first 5 line breaks only move
// the cursor down the 6 rows, so limit + 25 lines are pushed and the oldest 25 fall out.
const Case cases[] = {
    {"characters inserted and deleted", {{"abcdefghij\x1b[1;3H\x1b[2@XY\x1b[1;8H\x1b[3P\x1b[1;2H\x1b[4X"}}},
    {"lines inserted and deleted on a coloured pen",
     {{"\x1b[44m1\r\n2\r\n3\r\n4\r\n5\x1b[2;1H\x1b[2L\x1b[4;1H\x1b[1M\x1b[0m"}}},
    {"reverse index at the top and explicit scrolls", {{"a\r\nb\r\nc\x1b[H\x1bMtop\x1b[2S\x1b[1T"}}},
    {"scrolls up past the whole screen", {{many(3, "x")}, {"\x1b[9S"}}},
    {"wide characters and their halves overwritten", {{"中文字\x1b[1;2Hx\x1b[1;5Hy\x1b[2;20H中"}}},
    {"combining marks and wrapping", {{"e\xcc\x81" "abcdefghijklmnopqrstuvwxyz0123456789\tT\bU"}}},
    {"protected cells survive selective erases",
     {{"\x1b[1\"qPROT\x1b[0\"qfree\x1b[1;1H\x1b[?2K\r\n\x1b[1\"qP\x1b[0\"qx\x1b[?2J"}}},
    {"double-width line", {{"abcdefghijklmnopqrst\x1b#6"}}},
    {"alignment pattern", {{"\x1b#8"}}},
    {"history with colours and erased backgrounds", {{many(40, "line ")}}},
    {"region from the top sends lines to the history", {{"\x1b[1;3r" + many(8, "r")}}},
    {"region below the top keeps nothing", {{"\x1b[2;5r\x1b[5;1H" + many(8, "r")}}},
    {"alternate screen in between", {{many(9, "m") + "\x1b[?1049h" + many(9, "alt")}, {"\x1b[?1049l" + many(3, "n")}}},
    {"history full", {{many(static_cast<int>(TerminalEmulator::scrollbackLimit) + 30, "h")}}},
    {"fewer rows push lines above the cursor", {{many(10, "s") + "tail", 3, 20}}},
    {"fewer rows below the cursor drop blanks", {{"only", 3, 20}}},
    {"more rows bring the history back", {{many(10, "g"), 3, 20}, {"", 9, 20}}},
    {"narrower then wider", {{many(10, "wide and long text "), 6, 8}, {many(2, "n"), 8, 30}}},
    {"reverse screen", {{"\x1b[7mR\x1b[0mN\x1b[?5h"}}},
    {"cursor saved and restored around edits", {{"abc\x1b" "7\x1b[3;3Hx\x1b" "8y"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, AgainstTheEngine, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so
                             // "double-width line" becomes double_width_line. Two names that
                             // differ only in punctuation would collide. The cast keeps isalnum
                             // defined for bytes above 127.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The reverse-screen mode reaches the view once: the cells keep their own reverse attribute.
TEST(EmulatorScreen, ReverseScreenIsReportedApartFromTheCells) {
    TerminalEmulator e(3, 10);
    e.feed("\x1b[7mR\x1b[0mN\x1b[?5h");
    EXPECT_TRUE(e.reverseVideo());
    EXPECT_TRUE(e.cell(0, 0).reverse);
    EXPECT_FALSE(e.cell(0, 1).reverse);
}

} // namespace
} // namespace tovak
