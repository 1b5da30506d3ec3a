#include "TovakCore/base/Regex.h"

#include <gtest/gtest.h>

using tovak::Regex;

namespace {

TEST(Regex, UnicodeAwareClassesAndGroups) {
    Regex word("^\\w+$");
    EXPECT_TRUE(word.contains("\xE4\xB8\xAD\xE6\x96\x87"));   // 中文 are word characters under UCP
    EXPECT_FALSE(word.contains("a b"));
    Regex hunk("^@@ -(\\d+)(?:,(\\d+))? \\+(\\d+)(?:,(\\d+))? @@");
    std::string s = "@@ -1 +2,3 @@ f()";
    auto m = hunk.search(s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1, s), "1");
    EXPECT_FALSE(m->has(2));
    EXPECT_EQ(m->group(4, s), "3");
    EXPECT_TRUE(Regex("abc", Regex::caseInsensitive).fullMatch("ABC"));
    EXPECT_FALSE(Regex("ab").fullMatch("abc"));
}

TEST(Regex, InvalidSubjectBytesDoNotFailAndBadPatternsThrow) {
    Regex r("b");
    EXPECT_TRUE(r.contains(std::string("a\xFF" "b")));
    EXPECT_THROW(Regex("("), tovak::RegexError);
}

TEST(Regex, FindAllAndReplaceMakeProgressOnEmptyMatches) {
    Regex r("x*");
    EXPECT_EQ(r.findAll("a\xE4\xB8\xAD").size(), 3u);
    EXPECT_EQ(Regex("(\\d+)").replaceAll("a1b22", "<$1>"), "a<1>b<22>");
    EXPECT_EQ(Regex("(?<n>\\d)").replaceAll("a1", "${n}${n}$$"), "a11$");
    EXPECT_EQ(Regex::escape("a.b*c"), "a\\.b\\*c");
    EXPECT_TRUE(Regex(Regex::escape("a.b")).fullMatch("a.b"));
    EXPECT_FALSE(Regex(Regex::escape("a.b")).fullMatch("axb"));
}

TEST(Regex, LongSubjectsDoNotExhaustTheStack) {
    std::string big(1 << 20, 'a');
    big += "!";
    EXPECT_TRUE(Regex("[ab]*!").contains(big));
    // A pattern that needs a frame per character either matches or reports the engine's limit:
    // it never overflows the thread's stack.
    try {
        EXPECT_TRUE(Regex("(a|b)*!").contains(big));
    } catch (const tovak::RegexError&) {
    }
    // Catastrophic backtracking ends in an error rather than a hang.
    std::string evil(40, 'a');
    EXPECT_THROW(Regex("^(a+)+$").contains(evil + "b"), tovak::RegexError);
}

} // namespace
