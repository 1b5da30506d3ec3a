/*
 * Checks the text helpers: UTF-8 decoding and cutting, trimming, splitting, number parsing,
 * comparison, Markdown path detection, newline clean-up, hashing, Base64 and UUIDs. The tests are
 * independent of each other and call free functions on literal input, apart from Sha256, which
 * gathers its input over several update calls before finishHex. Non-ASCII text is written as byte
 * escapes, so the expected offsets can be counted by hand.
 */
#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/TextDocument.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/base/Uuid.h"

#include <gtest/gtest.h>

using namespace tovak;

namespace {

TEST(Utf8, LossyDecodingReplacesEachMaximalIllFormedSubpart) {
    struct Case { std::string in; std::string out; };
    const std::string R = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xE2\x82", R},                  // truncated three-byte sequence: one replacement
        {"\xE2\x82" "A", R + "A"},
        {"\xF0\x9F\x98", R},              // truncated four-byte sequence
        {"\xC0\xAF", R + R},              // overlong: each byte alone
        {"\xED\xA0\x80", R + R + R},      // a surrogate is not UTF-8
        {"\xF4\x90\x80\x80", R + R + R + R}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8Lossy(c.in), c.out) << c.in;
        // Ties the two functions together: text is valid exactly when lossy decoding gives it back
        // unchanged.
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.out) << c.in;
    }
    EXPECT_FALSE(decodeUtf8Strict("\xFF"));
    EXPECT_EQ(decodeUtf8Strict("ok"), "ok");
}

TEST(Utf8, CountsAndCutsAtSequenceBoundaries) {
    std::string s = "a\xE4\xB8\xAD\xF0\x9F\x98\x80";   // a, 中, 😀
    // The string has 1 + 3 + 4 = 8 bytes. In UTF-16 it is 1 + 1 + 2 = 4 units, because the emoji
    // needs a surrogate pair, and it shows as 3 characters.
    EXPECT_EQ(utf16Length(s), 4u);
    EXPECT_EQ(graphemeCount(s), 3u);
    // Two UTF-16 units cover a and 中, which take 1 + 3 = 4 bytes.
    EXPECT_EQ(byteOffsetOfUtf16(s, 2), 4u);
    // A limit in bytes never splits a sequence: three bytes would end inside 中, so only a is kept.
    // In the same way the last five bytes begin inside 中, and the tail starts at the emoji
    // instead.
    EXPECT_EQ(truncateUtf8(s, 3), "a");
    EXPECT_EQ(tailUtf8(s, 5), "\xF0\x9F\x98\x80");
    EXPECT_EQ(graphemeCount("e\xCC\x81"), 1u);         // e + combining acute is one character
    EXPECT_EQ(graphemeCount("\r\n"), 1u);
    EXPECT_EQ(graphemePrefix("ab\xE4\xB8\xAD" "d", 3), "ab\xE4\xB8\xAD");
    EXPECT_EQ(graphemeSuffix("ab\xE4\xB8\xAD" "d", 2), "\xE4\xB8\xAD" "d");
}

TEST(Text, TrimsWithThePlatformsCharacterSets) {
    EXPECT_EQ(trimWhitespaceAndNewlines(" \t\n x y \r\n\xE3\x80\x80"), "x y"); // ideographic space trimmed
    // Newlines are not in this set, and since they stand outermost here they also shield the
    // spaces next to them.
    EXPECT_EQ(trimWhitespace("\n x \n"), "\n x \n");
    EXPECT_EQ(trimWhitespace("  x\t"), "x");
    EXPECT_EQ(trimNewlines("\n\nx\n"), "x");
    EXPECT_EQ(trimWhitespaceAndNewlines(""), "");
    EXPECT_EQ(split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(splitNonEmpty(",a,,b,", ','), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parseInt("-12"), -12);
    EXPECT_FALSE(parseInt("12x"));
    EXPECT_EQ(parseInt("+7"), 7);
    EXPECT_FALSE(parseInt("+-5")) << "one sign at most";
    EXPECT_FALSE(parseInt("+"));
    EXPECT_FALSE(parseDouble("+-1.5"));
    // A number too large for the result gives no value instead of wrapping round.
    EXPECT_FALSE(parseInt("99999999999999999999"));
}

TEST(Text, NaturalOrderAndCaseInsensitiveSearch) {
    // Runs of digits compare as numbers, so 2 comes before 10, although the character 2 sorts
    // after 1.
    EXPECT_LT(localizedStandardCompare("file2", "file10"), 0);
    // A result of 0 means equal in order, not the same text, so it cannot stand in for ==.
    EXPECT_EQ(localizedStandardCompare("ABC", "abc"), 0);
    EXPECT_TRUE(caseInsensitiveContains("Hello World", "WORLD"));
    // An empty search text matches nothing, unlike std::string::find, which finds it at position
    // 0.
    EXPECT_FALSE(caseInsensitiveContains("Hello", ""));
    EXPECT_TRUE(canonicallyEquivalent("\xC3\xA9", "e\xCC\x81"));
}

TEST(TextDocument, MarkdownIsTheLastComponentsExtensionInAnyAsciiCase) {
    struct Case { const char* path; bool markdown; };
    const Case cases[] = {
        {"README.md", true},
        {"doc.MD", true},
        {"docs/guide.Markdown", true},
        {"a/b.markdown", true},
        {"notes.mdown", true},
        {"archive.tar.md", true},
        {"md", false},                  // a name without a dot
        {".md", false},                 // only an extension: a hidden file
        {"docs/.markdown", false},
        {"md/b.txt", false},            // the folder's name does not count
        {"docs.md/readme.txt", false},
        {"notes.md/", false},           // a folder git lists as untracked
        {"a.mdx", false},
        {"a.m", false},
        {"a.", false},
        {"", false},
        {"a.mar\xE2\x84\xAA" "down", false},  // KELVIN SIGN lower-cases to "k" only in Unicode
    };
    for (const Case& c : cases) EXPECT_EQ(isMarkdownPath(c.path), c.markdown) << c.path;
}

TEST(TextDocument, NewlinesBecomeLineFeedsAndLeadingByteOrderMarksGo) {
    // A CR LF pair has to be taken as one newline before lone CRs are handled, or it would turn
    // into two. After c come LF, CR and CR LF, which gives three line feeds.
    EXPECT_EQ(unixNewlines("a\r\nb\rc\n\r\r\n"), "a\nb\nc\n\n\n");
    EXPECT_EQ(unixNewlines("\xEF\xBB\xBF" "a"), "\xEF\xBB\xBF" "a");
    // Both marks at the start go, but one in the middle of the text stays as content.
    EXPECT_EQ(normalizedNewlines("\xEF\xBB\xBF\xEF\xBB\xBF" "a\r\nb\xEF\xBB\xBF\r"), "a\nb\xEF\xBB\xBF\n");
    EXPECT_EQ(normalizedNewlines("\xEF\xBB"), "\xEF\xBB");  // a cut mark is text, not a mark
    EXPECT_EQ(normalizedNewlines(""), "");
}

TEST(Digest, Sha256AndEncodings) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 h;
    // Splitting the input across updates must not change the digest.
    h.update("a");
    h.update("bc");
    EXPECT_EQ(h.finishHex(), sha256Hex("abc"));
    EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    std::string out;
    ASSERT_TRUE(base64Decode("Zm8=", out));
    EXPECT_EQ(out, "fo");
    // Decoding is strict about padding: the length must be complete, and = may not stand before
    // data.
    EXPECT_FALSE(base64Decode("Zm8", out));
    EXPECT_FALSE(base64Decode("Z=m8", out));
}

TEST(Digest, UuidsAreUpperCaseVersionFour) {
    std::string a = makeUuid(), b = makeUuid();
    EXPECT_NE(a, b);
    EXPECT_TRUE(isUuidText(a));
    // Eight digits, a hyphen, four digits and another hyphen put the version digit at index 14.
    // Index 19 opens the fourth group, whose top two bits are fixed to 10, leaving 8, 9, A or B.
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos);
    for (char c : a) EXPECT_FALSE(c >= 'a' && c <= 'z');
}

} // namespace
