/*
 * Pins down the extension table and the token stream for JavaScript and Python. Most checks go
 * through a helper that prints kind and text alone, so the tables stay readable; position checks
 * use a longer form, "kind:text@line:column", with "^" for the first token on its line. Lines
 * count from 1 and columns from 0. The boolean passed to the tokenizer switches to Python rules
 * for comments, quotes and string prefixes.
 */
#include "TovakCore/code/SourceLanguage.h"
#include "TovakCore/code/Tokenizer.h"
#include "tests/code/OutlineText.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::tokenText;

// Tokens as "kind:text" (positions left out), joined by spaces.
std::string kinds(std::string_view source, bool python = false) {
    std::string out;
    // Indexed by the numeric value of the token kind, so the order must match the enum. A kind
    // added or moved there needs the same change here, or the labels are wrong or the index runs
    // past the array.
    const char* names[] = {"id", "str", "p", "num"};
    for (const SourceToken& t : tokenize(source, python)) {
        if (!out.empty()) out += ' ';
        out += std::string(names[static_cast<int>(t.kind)]) + ":" + t.text;
    }
    return out;
}

// The last extension decides, whatever its case, and a trailing slash on the path is ignored. A
// name that is nothing but an extension, ".py", has no language, and neither has "js" without a
// dot.
TEST(SourceLanguage, ExtensionTable) {
    struct Case {
        const char* path;
        std::optional<SourceLanguage> language;
    } cases[] = {
        {"a.js", SourceLanguage::javaScript},   {"src/App.jsx", SourceLanguage::javaScript},
        {"x.mjs", SourceLanguage::javaScript},  {"x.cjs", SourceLanguage::javaScript},
        {"a.d.ts", SourceLanguage::javaScript}, {"x.Tsx", SourceLanguage::javaScript},
        {"x.mts", SourceLanguage::javaScript},  {"x.cts", SourceLanguage::javaScript},
        {"C.vue", SourceLanguage::javaScript},  {"C.svelte", SourceLanguage::javaScript},
        {"m.py", SourceLanguage::python},       {"X.PY", SourceLanguage::python},
        {"stub.pyi", SourceLanguage::python},   {"Makefile", std::nullopt},
        {"a.rb", std::nullopt},                 {"README", std::nullopt},
        {"dir.py/", SourceLanguage::python},    {".py", std::nullopt},
        {"js", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sourceLanguageOf(c.path), c.language) << c.path;
}

TEST(Tokenizer, PositionsAndFirstOnLine) {
    auto t = tokenize("a\n  b", false);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(tokenText(t[0]), "id:a@1:0^");
    EXPECT_EQ(tokenText(t[1]), "id:b@2:2^");
    t = tokenize("a b", false);
    EXPECT_EQ(tokenText(t[1]), "id:b@1:2");
    EXPECT_TRUE(tokenize("", false).empty());
    EXPECT_TRUE(tokenize("  // only\n/* comments */\n\t", false).empty());
    EXPECT_TRUE(tokenize("# only a comment\n\n", true).empty());
    // Columns count bytes: a tab is one, a multi-byte character its bytes.
    t = tokenize("\tx = \"é\"; y", false);
    // The tab fills column 0, so x is at 1. The é takes the two bytes 6 and 7, which puts the
    // closing quote at 8, the semicolon at 9 and y at 11.
    EXPECT_EQ(tokenText(t[0]), "id:x@1:1^");
    EXPECT_EQ(tokenText(t.back()), "id:y@1:11");
}

// Whether "/" divides or opens a regular expression depends on the token before it: after a name,
// number, string or closing bracket it divides, after "=" or "(" it opens. A regular expression
// becomes a string token with empty text, flags included, and a "/" inside square brackets does
// not end it. In templates, braces are counted, so the object in `${ {d: 1} }` does not close the
// substitution early. `c?.5:d` is a conditional because a digit follows the dot.
TEST(Tokenizer, JavaScriptTable) {
    struct Case {
        const char* source;
        const char* tokens;
    } cases[] = {
        {"a / b / c", "id:a p:/ id:b p:/ id:c"},
        {"x = /ab+c/gi.test(s)", "id:x p:= str: p:. id:test p:( id:s p:)"},
        {"return /x/", "id:return str:"},
        {"(a) / 2", "p:( id:a p:) p:/ num:2"},
        {"a[0] / 2", "id:a p:[ num:0 p:] p:/ num:2"},
        {"'s' / 2", "str:s p:/ num:2"},
        {"</div>);", "p:< p:/ id:div p:> p:) p:;"},
        {"<a/>", "p:< id:a p:/ p:>"},
        {"f(/[/]x/)", "id:f p:( str: p:)"},
        {"a?.b", "id:a p:?. id:b"},
        {"c?.5:d", "id:c p:? p:. num:5 p:: id:d"},
        {"...rest => x", "p:... id:rest p:=> id:x"},
        {"a == b && c", "id:a p:= p:= id:b p:& p:& id:c"},
        {"1.5e3 0x1F 1_000 3.toString 1e-5", "num:1.5e3 num:0x1F num:1_000 num:3.toString num:1e p:- num:5"},
        {"`a${b}c${ {d: 1} }e`", "str:a id:b str:c p:{ id:d p:: num:1 p:} str:e"},
        {"`x${`y${z}`}`", "str:x str:y id:z str: str:"},
        {"'it\\'s'", "str:it\\'s"},
        {"# private", "p:# id:private"},
        {"a\x0B\x01" "b", "id:a p:\x0B p:\x01 id:b"},
        {"} extra", "p:} id:extra"},
    };
    for (const auto& c : cases) EXPECT_EQ(kinds(c.source), c.tokens) << c.source;

    // "/" after each listed word opens a regular expression, after any other identifier it divides.
    for (const char* word : {"return", "typeof", "case", "do", "else", "in", "of", "new", "delete", "void", "throw",
                             "yield", "await"})
        EXPECT_EQ(kinds(std::string(word) + " /a/g"), std::string("id:") + word + " str:") << word;
    EXPECT_EQ(kinds("value /a/g"), "id:value p:/ id:a p:/ id:g");
    EXPECT_EQ(kinds("x = (/a/)"), "id:x p:= p:( str: p:)");
}

TEST(Tokenizer, LinesSurviveEscapedNewlinesAndUnterminatedLiterals) {
    // A backslash before a line feed inside a string, template or regular expression still counts
    // the line, so later tokens keep their true lines.
    for (const char* source : {"'a\\\nb' z", "`a\\\nb` z", "/a\\\nb/ z"}) {
        // The leading "x = " puts the literal where a value is expected; this is what makes the
        // slash in the third source open a regular expression.
        auto t = tokenize(std::string("x = ") + source, false);
        ASSERT_FALSE(t.empty()) << source;
        EXPECT_EQ(t.back().text, "z") << source;
        EXPECT_EQ(t.back().line, 2) << source;
    }
    auto t = tokenize("x = 'open\ny = 2", false);
    EXPECT_EQ(kinds("x = 'open\ny = 2"), "id:x p:= str:open id:y p:= num:2");
    EXPECT_EQ(tokenText(t[3]), "id:y@2:0^");
    t = tokenize("`a\nb`c", false);
    EXPECT_EQ(tokenText(t[0]), "str:a\nb@1:0^");
    EXPECT_EQ(tokenText(t[1]), "id:c@2:2");
    // Unterminated comment, template and string end with the bytes.
    EXPECT_EQ(kinds("a /* never closed"), "id:a");
    EXPECT_EQ(kinds("`abc"), "str:abc");
    EXPECT_EQ(kinds("\"abc"), "str:abc");
}

// Adjacent strings stay separate tokens, and the prefixes rb, F and u vanish into the string,
// while abc is no prefix and remains a name. "//" is two division signs here and not a comment,
// and a backtick is plain punctuation. An unclosed single quote ends at the line break.
TEST(Tokenizer, PythonTable) {
    struct Case {
        const char* source;
        const char* tokens;
    } cases[] = {
        {"'it''s'", "str:it str:s"},
        {"rb'x' F\"y\" u'z'", "str:x str:y str:z"},
        {"abc'x'", "id:abc str:x"},
        {"x = 1 # note", "id:x p:= num:1"},
        {"a // b", "id:a p:/ p:/ id:b"},
        {"{`}", "p:{ p:` p:}"},
        {"'open\nnext", "str:open id:next"},
    };
    for (const auto& c : cases) EXPECT_EQ(kinds(c.source, true), c.tokens) << c.source;

    auto t = tokenize("s = \"\"\"one\ntwo\"\"\" + x\ny", true);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(tokenText(t[2]), "str:one\ntwo@1:4");
    EXPECT_EQ(tokenText(t[3]), "p:+@2:7");
    EXPECT_EQ(tokenText(t[4]), "id:x@2:9");
    EXPECT_EQ(tokenText(t[5]), "id:y@3:0^");
    t = tokenize("  rb'x'", true);
    // The column is that of the prefix, not of the quote: two spaces, then r at column 2.
    EXPECT_EQ(tokenText(t[0]), "str:x@1:2^");
}

TEST(Tokenizer, ByteOrderMarkIsSkipped) {
    // The mark must not glue onto the first name, or the file's first import is lost.
    for (bool python : {false, true}) {
        auto t = tokenize("\xEF\xBB\xBFimport os", python);
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].text, "import");
        // The mark's three bytes are skipped but still counted, so the first name starts at column
        // 3, and it must nevertheless be flagged as first on its line.
        EXPECT_EQ(t[0].column, 3);
        EXPECT_TRUE(t[0].firstOnLine);
    }
    // Only at the very start: a mark elsewhere stays part of an identifier.
    EXPECT_EQ(kinds("a\xEF\xBB\xBF"), "id:a\xEF\xBB\xBF");
}

TEST(Tokenizer, InvalidUtf8BecomesReplacementCharacter) {
    // The replacement counts as part of a name, so the bad byte does not split the identifier in
    // two.
    auto t = tokenize("na\xFFme = 1", false);
    EXPECT_EQ(t[0].text, "na\xEF\xBF\xBDme");
}

} // namespace
} // namespace tovak
