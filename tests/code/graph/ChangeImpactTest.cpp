// What a change touches: changed lines of a hunk, changed definitions, their callers, and the calls
// that removed, renamed or re-signed definitions leave broken.
#include "TovakCore/code/CallGraph.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/git/DiffTypes.h"
#include "tests/code/graph/GraphTestSupport.h"

namespace tovak::test {
namespace {

DiffHunk hunk(const std::string& header, const std::string& kinds) {
    std::vector<DiffLine> lines;
    for (char k : kinds) {
        DiffLineKind kind = k == '+' ? DiffLineKind::addition : k == '-' ? DiffLineKind::deletion
                          : k == '\\' ? DiffLineKind::meta : DiffLineKind::context;
        lines.emplace_back(static_cast<std::int64_t>(lines.size()), "x", kind);
    }
    return DiffHunk("hunk-0", header, lines);
}

TEST(ChangeImpact, ChangedNewLinesOfHunks) {
    struct Case {
        const char* header;
        const char* kinds;  // ' ' context, '+' addition, '-' deletion, '\' meta
        // A gap is the number of the new line that follows a run of removals, since removed lines
        // have no number of their own on the new side.
        std::vector<int> lines, gaps;
    };
    // The first case, step by step: the context line is 10 and the addition 11. The removals share
    // one gap at 12, as the meta line between them does not split the run. The next context line
    // is 12 and the last addition 13.
    const std::vector<Case> cases = {
        {"@@ -1,3 +10,4 @@", " +-\\-- +", {11, 13}, {12}},
        {"@@ -5,4 +5,1 @@ fn()", "--- -", {}, {5, 6}},  // only removals: one gap per run
        {"@@ -1 +1 @@", "", {}, {}},
        {"@@ -1,2 @@", "+ ", {}, {}},  // no new-side start
        {"@@ -1,2 +99999999999 @@", "+", {}, {}},
        {"@@ -1 +abc +7 @@", "+", {7}, {}},  // the first "+digits"
    };
    for (const Case& c : cases) {
        ChangedLines got = changedNewLines(hunk(c.header, c.kinds));
        EXPECT_EQ(got.lines, c.lines) << c.header << " [" << c.kinds << "]";
        EXPECT_EQ(got.gaps, c.gaps) << c.header << " [" << c.kinds << "]";
    }
}

const char* storeSource =
    "class Store {\n"          // 1
    "  load() {\n"             // 2
    "    one();\n"             // 3
    "    two();\n"             // 4
    "  }\n"                    // 5
    "}\n"                      // 6
    "function one() {\n"       // 7
    "  x();\n"                 // 8
    "}\n"                      // 9
    "run(() => {\n"            // 10
    "});\n"                    // 11
    "function two() {}\n"      // 12
    "two();\n";                // 13

TEST(ChangeImpact, ChangedSymbolsFromLinesAndGaps) {
    Project p{{"s.js", storeSource}};
    CallGraph g = p.build();
    // Takes new-side line numbers and gaps in the form changedNewLines returns them, and gives
    // each definition as path#name@line.
    auto changed = [&](std::vector<int> lines, std::vector<int> gaps) {
        return symbolsText(g.changedSymbols("s.js", lines, gaps));
    };
    EXPECT_EQ(changed({3}, {}), (Lines{"s.js#Store.load@2"})) << "the method, not the class";
    EXPECT_EQ(changed({1}, {}), (Lines{"s.js#Store@1"}));
    EXPECT_EQ(changed({13}, {}), Lines{}) << "module level touches no definition";
    EXPECT_EQ(changed({8}, {}), (Lines{"s.js#one@7"}));
    EXPECT_EQ(changed({10}, {11}), Lines{}) << "callbacks are not reported";
    EXPECT_EQ(changed({}, {8}), (Lines{"s.js#one@7"})) << "a removal after the first line";
    EXPECT_EQ(changed({}, {7}), Lines{}) << "a removal just above the first line";
    // The lines are out of order and 3 and 4 both fall in load, so the result shows both the
    // sorting and the merging.
    EXPECT_EQ(changed({12, 3, 4}, {}), (Lines{"s.js#Store.load@2", "s.js#two@12"})) << "once each, by start line";
    EXPECT_EQ(symbolsText(g.changedSymbols("other.js", {1}, {})), Lines{});
}

TEST(ChangeImpact, ChangedSymbolsAgainstOldContents) {
    Project p{{"s.js", storeSource}, {"new.js", "function fresh() {}\ngo(() => {\n});\n"}};
    CallGraph g = p.build();
    std::string old = storeSource;
    old.replace(old.find("two();\n  }"), 6, "three();");
    // No old contents means the file is new, so its definitions all count as changed. unknown.js
    // is not in the graph and adds nothing.
    std::map<std::string, std::optional<std::string>> before = {
        {"s.js", old}, {"new.js", std::nullopt}, {"unknown.js", std::string("x")}};
    std::set<std::string> keys = g.changedSymbols(before, p.root());
    // In a new file the callback is reported too, unlike in the overload that takes lines and
    // gaps.
    EXPECT_EQ(keys, (std::set<std::string>{"s.js#Store.load@2", "new.js#fresh@1", "new.js#go(…) 回调@2"}));

    // Past 5000 line edits the whole differing middle counts as changed.
    std::string rewritten = "class Store {\n";
    for (int i = 0; i < 6000; ++i) rewritten += "// " + std::to_string(i) + "\n";
    rewritten += "two();\n";
    keys = g.changedSymbols({{"s.js", rewritten}}, p.root());
    EXPECT_EQ(keys, (std::set<std::string>{"s.js#Store@1", "s.js#Store.load@2", "s.js#one@7", "s.js#two@12"}));
}

TEST(ChangeImpact, ImpactOfASymbol) {
    Project p{{"a.js", "class K { zork() {} }\nfunction target() {}\nfunction f() { target(); target2(); }\n"
                       "function g() {\n  target();\n  target();\n  x.zork();\n}\nfunction lone() {}\n"}};
    CallGraph g = p.build();
    // One site in f and two in g make 3 sites but 2 callers. target2() is a different name and
    // does not count.
    CallImpact impact = g.impact(symbolNamed(g, "target"));
    EXPECT_EQ(impact.sites, 3);
    EXPECT_EQ(impact.callers, (Lines{"f", "g"}));
    EXPECT_EQ(impact.uncertainSites, 0);
    EXPECT_EQ(impact.id(), "a.js#target@2");
    // The type of x is unknown, so this site is found by the method name alone. It counts in both
    // totals: uncertain sites are a part of sites, not an addition to them.
    CallImpact guessed = g.impact(symbolNamed(g, "K.zork"));
    EXPECT_EQ(guessed.sites, 1);
    EXPECT_EQ(guessed.uncertainSites, 1);
    CallImpact none = g.impact(symbolNamed(g, "lone"));
    EXPECT_EQ(none.sites, 0);
    EXPECT_TRUE(none.callers.empty());
    EXPECT_EQ(none.uncertainSites, 0);
}

// Writes one line per removed definition: its name, the new name if it was renamed, then each site
// with its caller. A question mark follows an uncertain site.
Lines removedText(const std::vector<RemovedCallImpact>& impacts) {
    Lines out;
    for (const auto& r : impacts) {
        std::string s = r.symbol.qualifiedName() + (r.renamedTo ? " -> " + *r.renamedTo : "") + ":";
        for (const auto& site : r.sites) s += " " + site.id() + "(" + site.caller + ")" + (site.certain ? "" : "?");
        out.push_back(s);
    }
    return out;
}

TEST(ChangeImpact, RemovedAndRenamedDefinitions) {
    // The last line calls rename from within lib.js. No case expects lib.js:5, because sites in
    // the changed file itself are left out of the result.
    const std::string lib = "export function keep() {}\nexport function rename() {}\nexport class Box { open2() {} }\n"
                            "function lonely() {}\nrename();\n";
    const std::string user = "import { keep, rename, Box } from './lib';\nfunction use() {\n  rename();\n  keep();\n"
                             "  const b = new Box();\n  b.open2();\n  rename();\n}\n";
    struct Case {
        const char* what;
        std::optional<std::string> now;  // lib.js after the change; nothing: deleted
        Lines expected;
    };
    // A rename is reported only when one removed definition faces one added definition in the same
    // container. With two removed and one added the pairing would be a guess, and a method is not
    // paired with a top-level function.
    const std::vector<Case> cases = {
        {"nothing removed", lib, {}},
        {"a function renamed in place", replaceAll(lib, "function rename()", "function renamed()"),
         {"rename -> renamed: user.js:3(use) user.js:7(use)"}},
        {"two removed, one added: no rename",
         "export function keep2() {}\nexport class Box { open2() {} }\nfunction lonely() {}\n",
         {"keep: user.js:4(use)", "rename: user.js:3(use) user.js:7(use)"}},
        {"a removed method and an added function are in different containers",
         "export function keep() {}\nexport function rename() {}\nexport class Box {}\nfunction lonely() {}\n"
         "function open3() {}\n",
         {"Box.open2: user.js:6(use)"}},
        {"a removed definition without outside callers is still reported",
         "export function keep() {}\nexport function rename() {}\nexport class Box { open2() {} }\n",
         {"lonely:"}},
        {"a deleted file: everything removed, nothing renamed",
         std::nullopt,
         {"keep: user.js:4(use)", "rename: user.js:3(use) user.js:7(use)", "Box: user.js:5(use)",
          "Box.open2: user.js:6(use)", "lonely:"}},
    };
    for (const Case& c : cases) {
        Project p{{"user.js", user}};
        // For a deletion the path is listed without being written, so the graph has no outline for
        // it. removedImpacts then gets no current path, only the old one.
        if (c.now) p.write("lib.js", *c.now);
        else p.files.push_back("lib.js");
        CallGraph g = p.build();
        std::optional<std::string> path = c.now ? std::optional<std::string>("lib.js") : std::nullopt;
        EXPECT_EQ(removedText(g.removedImpacts(path, "lib.js", lib)), c.expected) << c.what;
        if (c.now) {
            // No case alters the parameters of a definition that survives. Removed and renamed
            // ones belong to the other check, so nothing may be reported twice.
            EXPECT_TRUE(g.signatureImpacts("lib.js", lib).empty()) << c.what;
        }
    }
}

TEST(ChangeImpact, RemovedWhenTheGraphHasNoOutlineOrTheFileMoved) {
    const std::string old = "export function a() {}\nexport function b() {}\n";
    // user.js still imports from ./old, which no longer exists, so its call can be tied to a only
    // through the old path passed to removedImpacts.
    Project p{{"user.js", "import { a } from './old';\na();\n"}, {"new.js", "export function a() {}\n"}};
    CallGraph g = p.build();
    // No outline for the path in the graph: every old definition counts as removed.
    EXPECT_EQ(removedText(g.removedImpacts(std::string("gone.js"), "old.js", old)),
              (Lines{"a: user.js:2(user.js)", "b:"}));
    // Moved to new.js: a is still there, b is gone.
    EXPECT_EQ(removedText(g.removedImpacts(std::string("new.js"), "old.js", old)), (Lines{"b:"}));
    // The type is judged by the old path, and .txt has no outline. Without old definitions to
    // compare, nothing can be called removed.
    EXPECT_TRUE(g.removedImpacts(std::string("new.js"), "old.txt", old).empty()) << "no outline of the old contents";
    // An empty graph reports nothing, in contrast to a filled graph that merely lacks the path,
    // where every old definition counts as removed.
    EXPECT_TRUE(CallGraph::empty().removedImpacts(std::string("a.js"), "a.js", old).empty());
}

// Writes one line per changed definition: both parameter lists, the number of sites that could not
// be checked, then the sites with the problem in brackets if there is one.
Lines signatureText(const std::vector<SignatureImpact>& impacts) {
    Lines out;
    for (const auto& s : impacts) {
        std::string t = s.symbol.qualifiedName() + " " + s.before + " -> " + s.after + " unknown " + std::to_string(s.unknown) + ":";
        for (const auto& site : s.sites)
            t += " " + site.id() + "(" + site.caller + ")" + (site.problem ? "[" + *site.problem + "]" : "") +
                 (site.certain ? "" : "?");
        out.push_back(t);
    }
    return out;
}

TEST(ChangeImpact, ChangedParameterLists) {
    struct Case {
        const char* what;
        std::string oldLib, newLib, user;
        Lines expected;
    };
    // A site shows one problem at most. In the Python case f(1, 2) also lacks c, but only the
    // surplus argument is named, and f(1, z=3) names only z. The star makes c keyword-only, which
    // is why the 2 has no place.
    const std::vector<Case> cases = {
        {"a new required parameter; spread calls cannot be checked",
         "export function f(a) {}\n", "export function f(a, b) {}\n",
         "import { f } from './lib';\nfunction g(xs) {\n  f(1);\n  f(...xs);\n}\nf(1, 2);\n",
         {"f (a) -> (a, b) unknown 1: user.js:3(g)[少了 1 个参数（b）] user.js:6(user.js 顶层)"}},
        {"parameters that only became optional are still reported, every site fitting",
         "export function f(a, b) {}\n", "export function f(a, b = 1) {}\n",
         "import { f } from './lib';\nf(1, 2);\nf(1);\n",
         {"f (a, b) -> (a, b?) unknown 0: user.js:2(user.js 顶层) user.js:3(user.js 顶层)"}},
        {"a constructor and its class reach one call line once",
         "export class K { constructor(a) {} }\n", "export class K { constructor(a, b) {} }\n",
         "import { K } from './lib';\nnew K(1);\n",
         {"K.constructor (a) -> (a, b) unknown 0: user.js:2(user.js 顶层)[少了 1 个参数（b）]"}},
        {"a new name and new parameters: left to the removed-definition check",
         "export function f(a) {}\n", "export function g(a, b) {}\n", "import { f } from './lib';\nf(1);\n", {}},
        {"Python: surplus positional and unknown keyword arguments",
         "def f(a, b=1):\n    pass\n", "def f(a, *, c):\n    pass\n",
         "from lib import f\nf(1, 2)\nf(1, z=3)\nf(1, c=2)\n",
         {"f (a, b=…) -> (a, *, c) unknown 0: user.py:2(user.py 顶层)[多了 1 个参数] "
          "user.py:3(user.py 顶层)[没有叫 z 的参数] user.py:4(user.py 顶层)"}},
        {"calls inside the changed file are checked too",
         "function f(a) {}\nf(1);\n", "function f(a, b) {}\nf(1);\n", "", {"f (a) -> (a, b) unknown 0: lib.js:2(lib.js 顶层)[少了 1 个参数（b）]"}},
    };
    for (const Case& c : cases) {
        // The old source decides the language: rfind with position 0 tests only the beginning of
        // the text, so this means "starts with def".
        const bool python = c.oldLib.rfind("def ", 0) == 0;
        const std::string lib = python ? "lib.py" : "lib.js";
        // The graph is built from the new contents alone. The old text enters only through
        // signatureImpacts, which outlines it for the comparison.
        Project p{{lib, c.newLib}};
        if (!c.user.empty()) p.write(python ? "user.py" : "user.js", c.user);
        CallGraph g = p.build();
        EXPECT_EQ(signatureText(g.signatureImpacts(lib, c.oldLib)), c.expected) << c.what;
    }
}

TEST(ChangeImpact, SignatureSitesSortAndBroken) {
    Project p{{"lib.js", "export function f(a, b) {}\n"},
              {"b.js", "import { f } from './lib';\nf(1, 2);\nf(1);\n"},
              {"a.js", "import { f } from './lib';\nf(1, 2);\nf();\n"}};
    CallGraph g = p.build();
    // Sites are checked against the new list (a, b) only: f() in a.js did not fit the old list
    // either and is still reported.
    auto impacts = g.signatureImpacts("lib.js", "export function f(a) {}\n");
    ASSERT_EQ(impacts.size(), 1u);
    Lines order;
    for (const auto& s : impacts[0].sites) order.push_back(s.id() + (s.problem ? "!" : ""));
    // Sites with a problem come first, then path order decides within each group. That puts a.js:3
    // and b.js:3 ahead of a.js:2.
    EXPECT_EQ(order, (Lines{"a.js:3!", "b.js:3!", "a.js:2", "b.js:2"}));
    Lines broken;
    // broken() keeps only the sites with a problem and preserves their order.
    for (const auto& s : impacts[0].broken()) broken.push_back(s.id());
    EXPECT_EQ(broken, (Lines{"a.js:3", "b.js:3"}));
    EXPECT_EQ(impacts[0].id(), "lib.js#f@1");
}

} // namespace
} // namespace tovak::test
