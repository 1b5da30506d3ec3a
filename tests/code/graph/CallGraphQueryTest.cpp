// Questions asked of a built graph: callers, callees, most called, search, position lookups.
#include "TovakCore/code/CallGraph.h"
#include "tests/code/graph/GraphTestSupport.h"

namespace tovak::test {
namespace {

TEST(CallGraphQuery, CallersGroupSitesPerCaller) {
    Project p{{"a.js",
               "class A { zork() {} }\n"     // 1
               "function target() {}\n"       // 2
               "function f() {\n"             // 3
               "  x.zork();\n"                // 4  guessed: uncertain call
               "  keep(A.zork);\n"            // 5  resolved: certain reference
               "  target();\n"                // 6
               "}\n"                          // 7
               "function g() { target(); }\n" // 8
               "target();\n"}};               // 9
    // Sites on several lines of one caller make one link.
    p.write("b.js", "import { target } from './a';\nfunction h() {\n  target();\n\n\n\n  target(); target();\n}\n"
                    "function i() {\n  target();\n}\n");
    CallGraph g = p.build();
    EXPECT_EQ(linksText(g.callers(symbolNamed(g, "target"))),
              (Lines{"a.js a.js:9 call", "f a.js:6 call", "g a.js:8 call", "h b.js:3,7 call", "i b.js:10 call"}));
    EXPECT_EQ(linksText(g.callers(symbolNamed(g, "A.zork"))), (Lines{"f a.js:4,5 call+reference"}));
    EXPECT_TRUE(g.callers(symbolNamed(g, "A.zork")).front().certain);
}

TEST(CallGraphQuery, CalleesOfOutsideNamesAndSortOrder) {
    Project p{{"src/api.js",
               "import fetch from 'fetch';\n"
               "class Store { only1() {} }\n"
               "function item10() {}\n"
               "function item9() {}\n"
               "function Zeta() {}\n"
               "function caller() {\n"
               "  fetch('/a');\n"
               "  x.only1();\n"
               "  item10(); Zeta(); item9();\n"
               "  fetch('/b');\n"
               "}\n"}};
    // The type of x is unknown, so x.only1() can only be matched by its method name. That makes
    // the link to Store.only1 uncertain and puts it last.
    CallGraph g = p.build();
    std::vector<CallLink> callees = g.callees(symbolNamed(g, "caller"));
    // Certain before uncertain, definitions before outside names, then titles in file-browser order.
    EXPECT_EQ(linksText(callees), (Lines{"item9 src/api.js:9 call", "item10 src/api.js:9 call", "Zeta src/api.js:9 call",
                                         "fetch src/api.js:7,10 call", "Store.only1 src/api.js:8 call ?"}));
    const CallLink& fetch = callees[3];
    EXPECT_FALSE(fetch.symbol);
    EXPECT_EQ(fetch.external, std::optional<std::string>("fetch"));
    // The id joins the target and the file of the call sites with a bar. An outside name has the
    // prefix ext:, while a definition uses its path, name and start line.
    EXPECT_EQ(fetch.id(), "ext:fetch|src/api.js");
    EXPECT_EQ(callees[0].id(), "src/api.js#item9@4|src/api.js");
    EXPECT_TRUE(g.callers(symbolNamed(g, "caller")).empty());
}

TEST(CallGraphQuery, IndexNeedsAllSixFields) {
    Project p{{"a.js", "function target() {\n}\nfunction f() { target(); }\n"}};
    CallGraph g = p.build();
    CodeSymbol target = symbolNamed(g, "target");
    ASSERT_TRUE(g.index(target));
    EXPECT_EQ(g.callers(target).size(), 1u);
    // This copy stands for a symbol kept from an older graph. With one field off, index finds
    // nothing and both queries return empty lists, so a stale symbol cannot be taken for another
    // definition.
    CodeSymbol moved = target;
    moved.endLine += 1;
    EXPECT_FALSE(g.index(moved));
    EXPECT_TRUE(g.callers(moved).empty());
    EXPECT_TRUE(g.callees(moved).empty());
    CodeSymbol elsewhere = target;
    elsewhere.path = "b.js";
    EXPECT_FALSE(g.index(elsewhere));
}

TEST(CallGraphQuery, MostCalled) {
    std::string many = "function hot() {}\nfunction warm() {}\nfunction cool() {}\nfunction caller() {\n";
    // Twenty sites in one caller tell counting callers from counting sites: hot must end at 3, not
    // at 22.
    for (int i = 0; i < 20; ++i) many += "  hot();\n";
    many += "}\nfunction a() { warm(); cool(); }\nfunction b() { warm(); cool(); }\n";
    Project p{{"a.js", many}, {"b.js", "import * as A from './a';\nimport './a';\nA.hot();\nfunction k() { A.hot(); }\n"}};
    CallGraph g = p.build();
    // The limit is 10, but only three names come back, since caller, a, b and k have no callers
    // themselves.
    Lines top;
    for (const auto& m : g.mostCalled(10)) top.push_back(m.symbol.qualifiedName() + " " + std::to_string(m.count));
    // hot: caller (20 sites, counted once), b.js's top level and k; warm and cool tie in symbol order.
    EXPECT_EQ(top, (Lines{"hot 3", "warm 2", "cool 2"}));
    EXPECT_EQ(g.mostCalled(1).size(), 1u);
    EXPECT_TRUE(g.mostCalled(0).empty());
}

TEST(CallGraphQuery, Search) {
    Project p{{"b.js", "function load() {}\nfunction reload() {}\nfunction loadAll() {}\n"},
              {"a.js", "class Store {\n  load() {}\n  save() {}\n}\nfunction unrelated() {}\n"},
              {"load.js", "function other() {}\n"}};
    CallGraph g = p.build();
    // Exact names come first, in path order, then names that begin with the text, then names that
    // merely contain it. So loadAll precedes reload although reload is defined earlier.
    EXPECT_EQ(symbolsText(g.search("load", 10)),
              (Lines{"a.js#Store.load@2", "b.js#load@1", "b.js#loadAll@3", "b.js#reload@2"}));
    // Surrounding white space and letter case do not matter.
    EXPECT_EQ(symbolsText(g.search("\tLOAD  ", 10)), symbolsText(g.search("load", 10)));
    // The qualified name is searched as well, so a query may cross the dot. That is also why
    // "store" below finds both methods of the class.
    EXPECT_EQ(symbolsText(g.search("store.lo", 10)), (Lines{"a.js#Store.load@2"}));
    EXPECT_EQ(symbolsText(g.search("store", 10)), (Lines{"a.js#Store@1", "a.js#Store.load@2", "a.js#Store.save@3"}));
    EXPECT_EQ(g.search("load", 2).size(), 2u);
    EXPECT_TRUE(g.search("   ", 10).empty());
    EXPECT_TRUE(g.search("load", 0).empty());
    EXPECT_TRUE(g.search("load.js", 10).empty()) << "module symbols never match";
}

TEST(CallGraphQuery, SymbolAtPosition) {
    Project p{{"lib.js", "export function helper() {}\n"},
              {"a.js",
               "import { helper } from './lib';\n"  // 1
               "class Store {\n"                    // 2
               "  load() {\n"                       // 3
               "    helper();\n"                    // 4
               "  }\n"                              // 5
               "}\n"                                // 6
               "\n"                                 // 7
               "function local() {}\n"}};           // 8
    CallGraph g = p.build();
    // A dash stands for no result, which keeps "nothing found" distinct from every path and name.
    auto name = [&](int line, std::optional<std::string> word) {
        auto s = g.symbol("a.js", line, word);
        return s ? s->path + "#" + s->qualifiedName() : std::string("-");
    };
    EXPECT_EQ(name(4, std::nullopt), "a.js#Store.load") << "the innermost definition, not the class";
    EXPECT_EQ(name(2, std::nullopt), "a.js#Store");
    EXPECT_EQ(name(7, std::nullopt), "-") << "never the module symbol";
    EXPECT_EQ(name(4, "helper"), "lib.js#helper") << "a resolved use on the line";
    EXPECT_EQ(name(4, "local"), "a.js#local") << "a definition of the file by that name";
    EXPECT_EQ(name(3, "load"), "a.js#Store.load") << "the cursor on a definition's own line";
    // An empty word counts as no word, so the lookup goes by the line alone.
    EXPECT_EQ(name(4, ""), name(4, std::nullopt));
    EXPECT_EQ(name(7, "nothing"), "-");
    EXPECT_FALSE(g.symbol("unknown.js", 1, std::nullopt));

    ASSERT_TRUE(g.moduleSymbol("a.js"));
    EXPECT_EQ(g.moduleSymbol("a.js")->kind, CodeSymbol::Kind::module);
    EXPECT_FALSE(g.moduleSymbol("README.md"));
}

TEST(CallGraphQuery, EmptyGraphAndLinkKinds) {
    const CallGraph& empty = CallGraph::empty();
    EXPECT_TRUE(empty.isEmpty());
    // The same address twice shows that one shared instance is handed out, not a new graph per
    // call.
    EXPECT_EQ(&empty, &CallGraph::empty());
    EXPECT_EQ(empty.resolver, nullptr);
    EXPECT_TRUE(empty.callers(CodeSymbol{"a.js", "f", std::nullopt, CodeSymbol::Kind::function, 1, 1}).empty());
    EXPECT_TRUE(empty.mostCalled(5).empty());

    // Each kind must survive the trip to its text and back. The parser is case-sensitive, so
    // "Call" is rejected.
    for (auto k : {CallLink::Kind::call, CallLink::Kind::render, CallLink::Kind::reference})
        EXPECT_EQ(callLinkKind(rawValue(k)), k);
    EXPECT_FALSE(callLinkKind("Call"));

    // A link with neither a symbol nor an outside name still gives a title and an id: the name
    // part is simply empty between "ext:" and the bar.
    CallLink unnamed;
    unnamed.sitePath = "x.js";
    EXPECT_EQ(unnamed.title(), "");
    EXPECT_EQ(unnamed.id(), "ext:|x.js");
}

} // namespace
} // namespace tovak::test
