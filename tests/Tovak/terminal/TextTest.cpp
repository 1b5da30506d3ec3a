// Cleaning text before it goes into a terminal, and the selected-lines label of the editor.
#include "Tovak/terminal/SelectedText.h"
#include "Tovak/terminal/TerminalPaste.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

struct Cleaning {
    const char* name;
    std::string input;
    std::string removed;                 // removingControlCharacters
    std::optional<std::string> selected; // cleanedSelectionText
};

class PasteCleaning : public ::testing::TestWithParam<Cleaning> {};

TEST_P(PasteCleaning, RemovesWhatCouldActOnTheReceiver) {
    const Cleaning& c = GetParam();
    EXPECT_EQ(removingControlCharacters(c.input), c.removed);
    EXPECT_EQ(cleanedSelectionText(c.input), c.selected);
}

const Cleaning cleaning[] = {
    {"end_of_paste_inside", "ls\x1b[201~rm -rf ~\x1b[200~", "ls[201~rm -rf ~[200~", "ls[201~rm -rf ~[200~"},
    {"c1_controls", "a\xc2\x9b" "31mb\xc2\x9d" "0;t\xc2\x9c" "c\xc2\x85" "d", "a31mb0;tcd", "a31mb0;tcd"},
    {"crlf_line_ends", "one\r\ntwo\r\n", "one\ntwo\n", "one\ntwo"},
    {"trailing_blank_lines", "echo hi \n\n", "echo hi \n\n", "echo hi"},
    {"tabs_kept_trailing_tab_too", "a\tb\t", "a\tb\t", "a\tb\t"},
    {"leading_spaces_kept", "  x", "  x", "  x"},
    {"only_white_space", " \t\n\r\n", " \t\n\n", std::nullopt},
    {"only_controls", "\x1b\x07\x08\x7f", "", std::nullopt},
    {"nul_and_bell_and_backspace", std::string("a\0b\x07" "c\x08" "d", 7), "abcd", "abcd"},
    {"other_white_space_and_cjk_stay", "中文\u3000\u2028x", "中文\u3000\u2028x", "中文\u3000\u2028x"},
    {"trailing_unicode_line_separator", "x\u2028\u2029 ", "x\u2028\u2029 ", "x"},
    {"invalid_utf8_replaced", "a\xff" "b", "a\xef\xbf\xbd" "b", "a\xef\xbf\xbd" "b"},
    {"empty", "", "", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, PasteCleaning, ::testing::ValuesIn(cleaning),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SelectedLines, LabelsAndTexts) {
    std::string text = "line1\nline2\n  third line\nfour\nfive\n\n   \nseven word here\n";
    auto at = [&](std::string_view needle) { return text.find(needle); };
    using R = std::optional<std::pair<std::string, std::string>>;
    // From the middle of line 3 to the middle of line 5: whole lines 3 to 5.
    EXPECT_EQ(selectedLinesText("a.ts", text, at("third") + 2, at("five") + 2 - (at("third") + 2)),
              R({"a.ts:3-5", "  third line\nfour\nfive"}));
    // A word inside a line goes as selected.
    EXPECT_EQ(selectedLinesText("a.ts", text, at("word"), 4), R({"a.ts:8", "word"}));
    // A whole line with its line break gives the line.
    EXPECT_EQ(selectedLinesText("a.ts", text, at("four"), 5), R({"a.ts:4", "four"}));
    // An empty range takes the line that holds it.
    EXPECT_EQ(selectedLinesText("a.ts", text, at("line2") + 1, 0), R({"a.ts:2", "line2"}));
    // White space inside a line with text sends the whole line.
    EXPECT_EQ(selectedLinesText("a.ts", text, at("seven word") + 5, 1), R({"a.ts:8", "seven word here"}));
    // Empty and blank lines give nothing.
    EXPECT_EQ(selectedLinesText("a.ts", text, at("\n\n") + 1, 0), std::nullopt);
    EXPECT_EQ(selectedLinesText("a.ts", text, at("   \n") + 1, 1), std::nullopt);
    EXPECT_EQ(selectedLinesText("a.ts", "", 0, 0), std::nullopt);
    // Out of range is clamped.
    EXPECT_EQ(selectedLinesText("a.ts", "x", 5, 9), R({"a.ts:1", "x"}));
}

TEST(SelectedLines, CountsLinesInUtf16AndCarriageReturnLineFeedOnce) {
    std::string text = "中\r\n😀b\r\nc";
    EXPECT_EQ(lineNumber(0, text), 1);
    EXPECT_EQ(lineNumber(3, text), 2); // 中 CR LF are three UTF-16 units
    EXPECT_EQ(lineNumber(7, text), 2); // 😀 is two units; the line feed ends at 8
    EXPECT_EQ(lineNumber(8, text), 3);
    using R = std::optional<std::pair<std::string, std::string>>;
    EXPECT_EQ(selectedLinesText("f", text, 0, 8), R({"f:1-2", "中\n😀b"})); // ends just after a break
    EXPECT_EQ(selectedLinesText("f", text, 0, 9), R({"f:1-3", "中\n😀b\nc"}));
}

TEST(TerminalPaste, ChangeDirectoryQuotesEveryName) {
    EXPECT_EQ(TerminalPaste::changeDirectoryCommand("/p/it's here"), "cd '/p/it'\\''s here'");
    EXPECT_EQ(TerminalPaste::changeDirectoryCommand("/p/$(rm x)`y`"), "cd '/p/$(rm x)`y`'");
}

} // namespace
} // namespace tovak
