/*
 * Pins down how the Json value type parses, prints, compares, converts and owns its data. Most
 * checks go from text through Json::parse to a value, or from a value through data() or
 * prettyData() to text, and some do both to show that nothing is lost on the way. Parsing reports
 * failure as an empty optional, so the tests check that a result is present before they look
 * inside where a failure could occur. Size and depth tests feed very large inputs to show that the
 * parser refuses them cleanly instead of crashing.
 */
#include "TovakCore/base/Json.h"

#include <gtest/gtest.h>

using tovak::Json;

namespace {

TEST(Json, ParsesDocumentsAndFragments) {
    // The expected value counts only when ok is true. Rows that must be refused leave it as {},
    // which is never compared.
    struct Case { const char* text; bool ok; Json expected; };
    const Case cases[] = {
        {"true", true, Json(true)},
        {"1", true, Json(1.0)},
        {"\"a/b\"", true, Json("a/b")},
        {"null", true, Json()},
        {" [1, 2.5 ,\"x\"] ", true, Json::array({Json(1), Json(2.5), Json("x")})},
        {"{\"a\":{\"b\":[]}}", true, Json::object({{"a", Json::object({{"b", Json::array()}})}})},
        {"\"\\u00e9\\ud83d\\ude00\"", true, Json("\xC3\xA9\xF0\x9F\x98\x80")},
        {"{", false, {}},
        {"", false, {}},
        {"[1,]", false, {}},
        {"{\"a\":1,}", false, {}},
        {"01", false, {}},
        {"1.", false, {}},
        {"-", false, {}},
        {"tru", false, {}},
        {"nul", false, {}},
        {"[1] x", false, {}},
        {"// c\n1", false, {}},
        {"\"tab\tinside\"", false, {}},
        {"\"\xC3\"", false, {}},       // truncated UTF-8 inside a string
        {"1e999", false, {}},           // no JSON value for infinity
    };
    for (const auto& c : cases) {
        auto parsed = Json::parse(c.text);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
        // Both conditions are needed: parsed guards the dereference, and c.ok keeps a wrongly
        // accepted text from being compared with the placeholder value as well.
        if (parsed && c.ok) {
            EXPECT_EQ(*parsed, c.expected) << c.text;
        }
    }
}

TEST(Json, DetectsUtf16AndUtf32LikeThePlatformReader) {
    // The length is given because the text holds zero bytes, and a plain C string would end at the
    // first one. Ten bytes make five UTF-16 units: [ " é " ]. There is no byte order mark, so the
    // encoding has to be told from where the zeros stand.
    std::string utf16le("[\0\"\0\xE9\0\"\0]\0", 10);
    auto a = Json::parse(utf16le);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, Json::array({Json("\xC3\xA9")}));
    // The literal is split because \0 followed by 1 would be read as the single octal escape \01.
    // The four bytes are one big-endian UTF-32 unit, the digit 1.
    std::string utf32be("\0\0\0" "1", 4);
    auto b = Json::parse(utf32be);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->integer(), 1);
    EXPECT_EQ(*Json::parse("\xEF\xBB\xBF{}"), Json::object());
}

TEST(Json, PrintsCompactOneLineWithSlashesUnescaped) {
    struct Case { Json value; const char* text; };
    const Case cases[] = {
        {Json("a/b"), "\"a/b\""},
        {Json(3), "3"},
        {Json(-0.0), "0"},
        {Json(2.5), "2.5"},
        {Json(), "null"},
        {Json(999999999999999.0), "999999999999999"},
        {Json::object({{"s", Json("line\nbreak")}}), "{\"s\":\"line\\nbreak\"}"},
        {Json("\x01\"\\"), "\"\\u0001\\\"\\\\\""},
        {Json::array(), "[]"},
        {Json::object({{"b", Json(1)}, {"a", Json(true)}}), "{\"a\":true,\"b\":1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.data(), c.text);
    // With these flags the slash is escaped, where data() leaves the same value's slash bare.
    EXPECT_EQ(Json("a/b").write({true, false, true}), "\"a\\/b\"");
}

TEST(Json, PrettyFormIsSortedTwoSpaceIndentWithSpacedColons) {
    // The keys are given as z, then a, so the expected text also shows that printing sorts them.
    // The empty object stays {} on one line even in the pretty form.
    Json v = Json::object({{"z", Json::array({Json(1), Json::object()})}, {"a", Json("x/y")}});
    EXPECT_EQ(v.prettyData(), "{\n  \"a\" : \"x/y\",\n  \"z\" : [\n    1,\n    {}\n  ]\n}");
}

TEST(Json, KeepsSixtyFourBitIntegersExact) {
    // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold; stored as a
    // double it would print as 9007199254740992. The other two numbers are the ends of the signed
    // 64-bit range.
    auto v = Json::parse("[9007199254740993, -9223372036854775808, 9223372036854775807]");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->data(), "[9007199254740993,-9223372036854775808,9223372036854775807]");
    EXPECT_EQ((*v->arrayPtr())[0].integer(), 9007199254740993LL);
    // Beyond int64 the value is a double, printed so it reads back the same.
    auto big = Json::parse("18446744073709551616");
    ASSERT_TRUE(big);
    EXPECT_EQ(Json::parse(big->data())->number(), big->number());
}

TEST(Json, TypedReadsNeverConvertBetweenCases) {
    EXPECT_EQ(Json(7).integer(), 7);
    // Fractions are cut toward zero, so -2.9 gives -2, where rounding down would give -3.
    EXPECT_EQ(Json(-2.9).integer(), -2);
    EXPECT_EQ(Json(2.9).integer(), 2);
    EXPECT_FALSE(Json("7").integer());
    EXPECT_FALSE(Json(1).boolean());
    EXPECT_FALSE(Json(1).string());
    // A number outside the 64-bit range gives no integer. Casting such a double directly would be
    // undefined behaviour in C++.
    EXPECT_FALSE(Json(1e300).integer());
    EXPECT_EQ(Json::array({Json(1)}).find("a"), nullptr);
    EXPECT_EQ(Json("s").find("a"), nullptr);
    Json o = Json::object({{"n", Json()}});
    // A key that holds null is found and yields a pointer to a null value, while a missing key
    // yields nullptr. Callers must keep the two apart, and the assertion protects the dereference
    // that follows.
    ASSERT_NE(o.find("n"), nullptr);
    EXPECT_TRUE(o.find("n")->isNull());
    EXPECT_EQ(o.find("missing"), nullptr);
}

TEST(Json, EqualityRules) {
    EXPECT_EQ(*Json::parse("{\"a\":1,\"b\":2}"), *Json::parse("{\"b\":2,\"a\":1}"));
    EXPECT_NE(*Json::parse("[1,2]"), *Json::parse("[2,1]"));
    EXPECT_NE(Json(1), Json(true));
    EXPECT_NE(Json("1"), Json(1));
    EXPECT_EQ(Json(1), Json(1.0));
    // Canonically equivalent strings are equal: precomposed é and e + combining acute.
    EXPECT_EQ(Json("\xC3\xA9"), Json("e\xCC\x81"));
}

TEST(Json, RoundTripsThroughItsOwnPrinter) {
    auto v = Json::parse("{\"n\":12.75,\"list\":[true,null,\"s\"],\"nested\":{\"k\":\"\xE4\xB8\xAD\"}}");
    ASSERT_TRUE(v);
    auto again = Json::parse(v->data());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *v);
    auto pretty = Json::parse(v->prettyData());
    ASSERT_TRUE(pretty);
    EXPECT_EQ(*pretty, *v);
}

TEST(Json, RefusesNestingBeyondTheCapWithoutOverflowingTheStack) {
    // The cap is inclusive: exactly maxDepth nested arrays parse, and one more level is refused
    // even though its brackets balance.
    std::string deep(Json::maxDepth, '[');
    deep += std::string(Json::maxDepth, ']');
    EXPECT_TRUE(Json::parse(deep));
    std::string tooDeep(Json::maxDepth + 1, '[');
    tooDeep += std::string(Json::maxDepth + 1, ']');
    EXPECT_FALSE(Json::parse(tooDeep));
    // Unclosed brackets would be refused in the end anyway. What matters here is that the call
    // returns at all, since a recursive descent through a million levels could exhaust the stack.
    std::string hostile(1'000'000, '[');
    EXPECT_FALSE(Json::parse(hostile));
}

TEST(Json, InvalidUtf8InAValueIsRepairedOnOutput) {
    // The literal is split because b is a hex digit and would otherwise become part of the \xFF
    // escape. The stray byte is kept in the value and comes out as U+FFFD, the bytes EF BF BD.
    Json v(std::string("a\xFF" "b"));
    EXPECT_EQ(v.data(), "\"a\xEF\xBF\xBD" "b\"");
}

} // namespace

namespace {

// Values own what they hold: copies are deep, moves leave null behind, and empty strings, arrays
// and objects read like any other.
TEST(Json, ValuesOwnTheirContents) {
    Json original = Json::object({{"list", Json::array({Json("a"), Json(1), Json::object()})}, {"empty", Json("")}});
    Json copy = original;
    copy.objectPtr()->at("list").arrayPtr()->push_back(Json(true));
    EXPECT_EQ(original.find("list")->arrayPtr()->size(), 3u) << "the copy is its own";
    EXPECT_EQ(copy.find("list")->arrayPtr()->size(), 4u);

    Json moved = std::move(copy);
    EXPECT_TRUE(copy.isNull()); // NOLINT: the moved-from value is defined to be null
    EXPECT_EQ(moved.find("list")->arrayPtr()->size(), 4u);

    // Assigning a value its own element: the element is taken before the old contents go.
    Json nested = Json::array({Json::array({Json("inner")})});
    nested = std::move((*nested.arrayPtr())[0]);
    EXPECT_EQ(nested, Json::array({Json("inner")}));
    Json self = Json::array({Json("x")});
    // Here front() is an lvalue, so this is a copy from inside the target, where the case before
    // it moves. Clearing the array before copying would read a destroyed element.
    self = self.arrayPtr()->front();
    EXPECT_EQ(self, Json("x"));

    for (const Json& empty : {Json(""), Json(std::string()), Json(Json::Array{}), Json(Json::Object{}), *Json::parse("\"\""),
                              *Json::parse("[]"), *Json::parse("{}")}) {
        SCOPED_TRACE(empty.data());
        if (empty.isString()) {
            EXPECT_EQ(*empty.stringPtr(), "");
        }
        if (empty.isArray()) {
            EXPECT_TRUE(empty.arrayPtr()->empty());
        }
        if (empty.isObject()) {
            EXPECT_TRUE(empty.objectPtr()->empty());
        }
        // Growing a copy must leave the empty value as it was. If empty values shared storage that
        // could be written to, both would change and the comparison below would find them equal.
        Json grown = empty;
        if (grown.isArray()) grown.arrayPtr()->push_back(Json(1));
        if (grown.isObject()) grown.set("k", Json(1));
        if (grown.isString()) *grown.stringPtr() = "s";
        EXPECT_NE(grown, empty);
    }
    Json text("moved out");
    std::string out = std::move(*text.stringPtr());
    EXPECT_EQ(out, "moved out");
    EXPECT_EQ(Json(9007199254740993LL).integer(), 9007199254740993LL);
    // 2^53 + 1 lies halfway between two doubles and rounds to the even one, 2^53, so number()
    // loses the last unit that integer() keeps.
    EXPECT_EQ(Json(9007199254740993LL).number(), 9007199254740992.0);
    EXPECT_EQ(Json(18446744073709551615ULL).integer(), std::nullopt);
}

// Long documents have their arrays sized before they are read; what they parse to is the same.
TEST(Json, LongDocumentsParseAsShortOnesDo) {
    auto build = [](size_t elements) {
        Json::Array outer;
        for (size_t i = 0; i < elements; ++i) {
            Json::Array inner;
            for (size_t k = 0; k < i % 4; ++k) inner.push_back(Json(static_cast<long long>(k)));
            // The string holds a comma, brackets and an escaped quote, so a scan that counts
            // elements by punctuation is misled unless it skips strings. The inner lists cycle
            // through zero to three elements.
            outer.push_back(Json::object({{"s", Json("a,b]c[\\\"" + std::to_string(i))}, {"l", Json(std::move(inner))},
                                          {"e", Json::array({Json::array(), Json::object()})}}));
        }
        return Json(std::move(outer));
    };
    for (size_t elements : {size_t(3), size_t(30000)}) {
        Json value = build(elements);
        std::string text = value.data();
        if (elements > 3) {
            // Guards the test itself: if the built values ever got shorter, the large case would
            // no longer reach the length it is meant to exercise.
            ASSERT_GE(text.size(), size_t(1) << 20) << "long enough to be counted";
        }
        EXPECT_EQ(Json::parse(text), std::optional<Json>(value)) << elements;
        EXPECT_EQ(Json::parse(value.prettyData()), std::optional<Json>(value)) << elements;
        // Malformed long text is refused as short text is.
        for (const std::string& broken : {text.substr(0, text.size() - 1), "[" + text, text + "]", "[,," + text + "]"}) {
            EXPECT_EQ(Json::parse(broken), std::nullopt);
        }
    }
    // Two million commas with no elements between them: a count taken from commas alone would
    // reserve room for values that do not exist, and the text must still be refused.
    std::string commas = "[" + std::string(size_t(2) << 20, ',') + "]";
    EXPECT_EQ(Json::parse(commas), std::nullopt);
    // The brackets balance, so the nesting depth is the only reason to refuse this text.
    std::string deep = std::string(size_t(1) << 20, '[') + std::string(size_t(1) << 20, ']');
    EXPECT_EQ(Json::parse(deep), std::nullopt);
}

} // namespace
