/*
 * Checks the outline's data types on records built by hand, without parsing any source. The first
 * tests cover texts and equality of symbols, the next find the class or definition around a token
 * by comparing ranges, and the last compare calls with parameter lists. The helpers fix the values
 * a test does not care about, so the index and token numbers in the expectations can be followed
 * by eye.
 */
#include "TovakCore/code/Outline.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tovak {
namespace {

CodeSymbol symbol(std::string path, std::string name, std::optional<std::string> container, int line) {
    return {std::move(path), std::move(name), std::move(container), CodeSymbol::Kind::method, line, line + 3};
}

TEST(CodeSymbol, DerivedTexts) {
    CodeSymbol s = symbol("m.py", "f", "A", 7);
    EXPECT_EQ(s.id(), "m.py#A.f@7");
    EXPECT_EQ(s.qualifiedName(), "A.f");
    // Without a container its dot must go too, giving "f" and not ".f".
    s.container.reset();
    EXPECT_EQ(s.id(), "m.py#f@7");
    EXPECT_EQ(s.qualifiedName(), "f");
    EXPECT_EQ(symbol("app/models.py", "hello", "Greeter", 12).id(), "app/models.py#Greeter.hello@12");
    EXPECT_EQ(symbol("src/util.ts", "parse", std::nullopt, 3).fileName(), "util.ts");

    // The set keeps one element only if equal symbols also have equal hashes.
    std::unordered_set<CodeSymbol, CodeSymbolHash> set{s, s};
    EXPECT_EQ(set.size(), 1u);
    CodeSymbol other = s;
    // The end line is not part of id(), so two symbols can share an id and still be unequal.
    other.endLine += 1;
    EXPECT_NE(s, other); // all six fields take part
}

TEST(CodeSymbol, RawValues) {
    // Each kind must survive the way to text and back. Reading is exact: a capital letter, an
    // empty text or the plural "calls" gives no value.
    for (auto k : {CodeSymbol::Kind::function, CodeSymbol::Kind::method, CodeSymbol::Kind::class_, CodeSymbol::Kind::module})
        EXPECT_EQ(codeSymbolKind(rawValue(k)), k);
    EXPECT_EQ(codeSymbolKind("Function"), std::nullopt);
    EXPECT_EQ(codeSymbolKind(""), std::nullopt);
    EXPECT_EQ(useKind("render"), FileOutline::UseKind::render);
    EXPECT_EQ(useKind("calls"), std::nullopt);
}

// A file holding: class Outer (tokens 0-50) with method m (5-20) whose nested function g (8-15);
// class Inner nested in Outer (22-40) with method n (25-30); top-level function f (60-70).
FileOutline nestedOutline() {
    FileOutline o;
    auto def = [&](std::string name, CodeSymbol::Kind kind, int lower, int upper) {
        FileOutline::Definition d;
        // The container stays empty on purpose: nesting can then be learned only from the body
        // ranges. The token numbers serve as line numbers as well.
        d.symbol = {"x.py", std::move(name), std::nullopt, kind, lower, upper};
        d.body = {lower, upper};
        o.definitions.push_back(std::move(d));
    };
    def("Outer", CodeSymbol::Kind::class_, 0, 50);
    def("m", CodeSymbol::Kind::method, 5, 20);
    def("g", CodeSymbol::Kind::function, 8, 15);
    def("Inner", CodeSymbol::Kind::class_, 22, 40);
    def("n", CodeSymbol::Kind::method, 25, 30);
    def("f", CodeSymbol::Kind::function, 60, 70);
    // The tokens are out of order, so the answers must follow the order of the uses. Token 55 lies
    // in the gap between Outer and f, and 50 is the last token of Outer.
    for (int token : {55, 10, 27, 18, 65, 3, 50})
        o.uses.push_back({{"u"}, 1, token, FileOutline::UseKind::reference, std::nullopt});
    return o;
}

TEST(FileOutline, EnclosingClass) {
    FileOutline o = nestedOutline();
    // The argument is an index into definitions in the order of the def calls: Outer 0, m 1, g 2,
    // Inner 3, n 4, f 5. No definition means no class.
    EXPECT_EQ(o.enclosingClass(std::nullopt), std::nullopt);
    EXPECT_EQ(o.enclosingClass(0), 0u);      // a class is its own
    // Both Outer and Inner contain n, and the innermost one wins.
    EXPECT_EQ(o.enclosingClass(4), 3u);      // method of the inner class
    EXPECT_EQ(o.enclosingClass(1), 0u);
    EXPECT_EQ(o.enclosingClass(2), 0u);      // nested function inside a method
    EXPECT_EQ(o.enclosingClass(5), std::nullopt);
}

TEST(FileOutline, EnclosingDefinitions) {
    FileOutline o = nestedOutline();
    // The smallest range around each token wins: 10 is in Outer, m and g, so g (2); 18 is past g
    // but still in m (1). Token 50 belongs to Outer, so the upper end counts as inside.
    std::vector<std::optional<size_t>> expected = {std::nullopt, 2u, 4u, 1u, 5u, 0u, 0u};
    EXPECT_EQ(o.enclosingDefinitions(), expected);
    o.uses.clear();
    EXPECT_TRUE(o.enclosingDefinitions().empty());
}

// Leaves the Python flag at its default, which selects the other notation and the other wording of
// problems. The second value of a parameter says whether it may be left out.
CodeParameters js(std::vector<CodeParameters::Parameter> positional, bool rest = false) {
    CodeParameters p;
    p.positional = std::move(positional);
    p.rest = rest;
    return p;
}

CodeParameters py(std::vector<CodeParameters::Parameter> positional, std::vector<CodeParameters::Parameter> keywordOnly = {},
                  bool rest = false, bool keywords = false, bool takesSelf = false) {
    CodeParameters p;
    p.positional = std::move(positional);
    p.keywordOnly = std::move(keywordOnly);
    p.rest = rest;
    p.keywords = keywords;
    p.python = true;
    // The self parameter is noted only by this flag and is not listed in positional, so counts and
    // texts do not include it.
    p.takesSelf = takesSelf;
    return p;
}

CallArguments call(int positional, std::vector<std::string> keywords = {}, bool spread = false, bool unbound = false) {
    return {positional, std::move(keywords), spread, unbound};
}

TEST(Signature, TextAndKeys) {
    EXPECT_EQ(py({{"a", false}, {"b", true}}, {{"k", false}}, true, true, true).text(), "(a, b=…, *args, k, **kwargs)");
    // A lone "*" marks where the keyword-only parameters begin; with a rest parameter, "*args"
    // already does this.
    EXPECT_EQ(py({{"a", false}}, {{"c", true}}).text(), "(a, *, c=…)");
    EXPECT_EQ(js({{"x", false}, {"y", true}}, true).text(), "(x, y?, ...rest)");
    EXPECT_EQ(CodeParameters{}.text(), "()");

    // Each part of the key starts with its role, so a positional "a" and a keyword-only "a" give
    // different keys.
    auto key = [](const CodeParameters& p) { return signatureKey(p.positional, p.rest, p.keywordOnly, p.keywords); };
    EXPECT_EQ(key(py({{"a", false}, {"b", true}})), (std::vector<std::string>{"p:a:false", "p:b:true"}));
    EXPECT_EQ(key(py({{"a", false}}, {{"k", true}}, true, true)),
              (std::vector<std::string>{"p:a:false", "rest", "k:k:true", "kw"}));
    EXPECT_TRUE(key(CodeParameters{}).empty());
    // self left out and the Python flag take no part.
    EXPECT_EQ(key(py({{"a", false}}, {}, false, false, true)), key(js({{"a", false}})));
}

TEST(Signature, CallProblems) {
    struct Case {
        CallArguments arguments;
        CodeParameters parameters;
        // Empty when the call fits or cannot be judged. A spread hides the real count, so even
        // nine positional arguments and an unknown keyword pass for one parameter. Arguments fill
        // from the left: one argument for (a?, b) goes to a, and b is reported missing. Too many
        // arguments are reported before a missing keyword-only parameter. An unbound call without
        // arguments is reported when the parameters take self and is let through when they do not.
        std::optional<std::string> problem;
    } cases[] = {
        {call(1), js({{"a", false}, {"b", false}}), "少了 1 个参数（b）"},
        {call(0), js({{"a", false}, {"b", false}}), "少了 2 个参数（a、b）"},
        {call(3), js({{"a", false}, {"b", false}}), "多了 1 个参数"},
        {call(1), js({{"a", false}, {"b", true}}), std::nullopt},
        {call(1), js({{"a", true}, {"b", false}}), "少了 1 个参数（b）"},
        {call(5), js({{"a", false}}, true), std::nullopt},
        {call(1, {}, true), js({{"a", false}, {"b", false}}), std::nullopt},
        {call(9, {"x"}, true), py({{"a", false}}), std::nullopt},
        {call(0, {"a"}), py({{"a", false}, {"b", false}}, {{"c", false}}), "少了参数 b、c"},
        {call(2, {"c"}), py({{"a", false}, {"b", false}}, {{"c", false}}), std::nullopt},
        {call(3), py({{"a", false}, {"b", false}}, {{"c", false}}), "多了 1 个参数"},
        {call(2, {"c", "d"}), py({{"a", false}, {"b", false}}, {{"c", false}}), "没有叫 d 的参数"},
        {call(2, {"c", "d"}), py({{"a", false}, {"b", false}}, {{"c", false}}, false, true), std::nullopt},
        {call(0, {"d"}), py({{"a", false}}, {}, false, true), "少了参数 a"},
        {call(0, {"a", "b"}), py({{"a", false}, {"b", true}}), std::nullopt},
        {call(0, {}, false, true), py({{"a", false}}, {}, false, false, true), "少了参数 a"},
        {call(0, {}, false, true), py({{"a", false}}), std::nullopt},
    };
    // The cases have no names, so the signature and the argument count are printed to show which
    // one failed.
    for (const auto& c : cases)
        EXPECT_EQ(callProblem(c.arguments, c.parameters), c.problem)
            << c.parameters.text() << " with " << c.arguments.positional << " positional";
}

} // namespace
} // namespace tovak
