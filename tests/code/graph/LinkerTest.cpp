// Name resolution: what each use's name stands for, as the edges of a built graph show it.
#include "TovakCore/code/Linker.h"
#include "TovakCore/code/SourceOutline.h"
#include "tests/code/graph/GraphTestSupport.h"

namespace tovak::test {
namespace {

// One row of the resolution table. The files become a project of their own, and the edges leaving
// `caller` are compared with `expected` in the order the graph holds them. Edges into the caller
// are not part of the comparison.
struct ResolutionCase {
    const char* what;
    // A vector and not a map, because the order written here is the order in which the paths are
    // handed to the build.
    std::vector<std::pair<std::string, std::string>> files;
    // A qualified name such as `Store.load`. Code outside any function is named after its file, as
    // in `main.js`.
    std::string caller;
    // Lines in the form of `edges()`, where a trailing ` ?` marks a guess. An empty list states
    // that the caller gets no edge at all, not even an `ext:` one.
    Lines expected;
};

// The number of hops counts the files from f1 up to and including the one that defines x. With 3
// hops, f1 and f2 re-export and f3 defines; with 1 hop the loop writes nothing and f1 is the
// definition itself.
std::string reexportChain(int hops, Project& project) {
    // main.js imports x from f1; f1 … f(hops-1) re-export it; f(hops) defines it.
    for (int i = 1; i < hops; ++i)
        project.write("chain/f" + std::to_string(i) + ".js",
                      "export { x } from './f" + std::to_string(i + 1) + "';\n");
    project.write("chain/f" + std::to_string(hops) + ".js", "export function x() {}\n");
    project.write("chain/main.js", "import { x } from './f1';\nx();\n");
    // The caller name of the file-level call: the bare file name, without the `chain/` folder.
    return "main.js";
}

// Each row fixes one rule of name lookup. Rows whose titles differ in a single condition belong
// together: three methods called load give three uncertain edges, while a fourth one takes the
// guess away altogether. A change to a limit should therefore be made in both rows around it.
TEST(Linker, ResolutionTable) {
    const std::vector<ResolutionCase> cases = {
        {"this inside a method finds the class's own method",
         {{"store.js", "class Store {\n  persist() {}\n  load() { this.persist(); }\n}\n"}},
         "Store.load",
         {"Store.load -> Store.persist @3 call"}},
        {"this outside any class guesses every one of up to three methods of that name",
         {{"store.js", "class Store {\n  persist() {}\n}\nfunction outside() { this.persist(); }\n"},
          {"other.js", "class Other {\n  persist() {}\n}\n"}},
         "outside",
         {"outside -> Other.persist @4 call ?", "outside -> Store.persist @4 call ?"}},
        {"common method names are never guessed",
         {{"a.js", "class A {\n  save() {}\n  get() {}\n}\nfunction f() { this.save(); x.save(); y.get(); }\n"}},
         "f",
         {}},
        {"an unknown receiver guesses methods named load when one to three exist",
         {{"a.js", "class A { load() {} }\nclass B { load() {} }\nclass C { load() {} }\nfunction f() { api.load(); }\n"}},
         "f",
         {"f -> A.load @4 call ?", "f -> B.load @4 call ?", "f -> C.load @4 call ?"}},
        {"four methods of one name give no guess",
         {{"a.js", "class A { load() {} }\nclass B { load() {} }\nclass C { load() {} }\nclass D { load() {} }\n"
                   "function f() { api.load(); }\n"}},
         "f",
         {}},
        {"a name call alone is never guessed",
         {{"a.js", "class A { unusual() {} }\nfunction f() { unusual(); }\n"}},
         "f",
         {}},
        {"super alone is the first base; super.member looks through the bases",
         {{"base.js", "export class Root { deep() {} }\nexport class Base extends Root { begin() {} }\n"},
          {"child.js", "import { Base } from './base';\nclass Child extends Base {\n  constructor() { super(); }\n"
                       "  run() { super.begin(); super.deep(); }\n}\n"}},
         "Child.constructor",
         {"Child.constructor -> Base @3 call"}},
        {"super.member in the first base and in the base's own bases",
         {{"base.js", "export class Root { deep() {} }\nexport class Base extends Root { begin() {} }\n"},
          {"child.js", "import { Base } from './base';\nclass Child extends Base {\n  run() { super.begin(); super.deep(); }\n}\n"}},
         "Child.run",
         {"Child.run -> Base.begin @3 call", "Child.run -> Root.deep @3 call"}},
        {"a method is found in its class and five generations of bases, no further",
         {{"chain.js", "class C6 { m6() {} }\nclass C5 extends C6 { m5() {} }\nclass C4 extends C5 {}\n"
                       "class C3 extends C4 {}\nclass C2 extends C3 {}\nclass C1 extends C2 {}\nclass C0 extends C1 {}\n"
                       "function use() { const c = new C0(); c.m5(); c.m6(); }\n"}},
         "use",
         {"use -> C0 @8 call", "use -> C5.m5 @8 call", "use -> C6.m6 @8 call ?"}},
        {"a constructed alias is an instance; a plain alias is the class itself",
         {{"api.js", "export class Api { load() {} }\n"},
          {"main.js", "import { Api } from './api';\nconst a = new Api();\na.load();\nconst K = Api;\nK.load();\nK();\n"}},
         "main.js",
         {"main.js -> Api @2 call", "main.js -> Api.load @3 call", "main.js -> Api.load @5 call", "main.js -> Api @6 call"}},
        {"a member typed in the class's code resolves through its type",
         {{"api.js", "export default class Api { load() {} }\n"},
          {"view.js", "import Api from './api';\nclass View {\n  constructor() { this.client = new Api(); }\n"
                      "  show() { this.client.load(); }\n}\n"}},
         "View.show",
         {"View.show -> Api.load @4 call"}},
        {"a name assigned twice resolves to the assignment before the use",
         {{"a.js", "function twice() {\n  let f = one;\n  f();\n  var f = two;\n  f();\n}\nfunction one() {}\nfunction two() {}\n"}},
         "twice",
         {"twice -> one @3 call", "twice -> two @5 call"}},
        {"a nested function is found inside its body and, without a file-level one, outside it",
         {{"a.js", "function host() {\n  function inner() {}\n  inner();\n}\ninner();\n"}},
         "a.js",
         {"a.js -> inner @5 call"}},
        {"an import under another name reaches the export",
         {{"util.js", "export function a(x) { return x; }\n"},
          {"main.js", "import { a as b } from './util';\nb(1);\n"}},
         "main.js",
         {"main.js -> a @2 call"}},
        {"export-all cycles end without a target and still find names exported further on",
         {{"r1.js", "export * from './r2';\n"},
          {"r2.js", "export * from './r1';\nexport { helper } from './r3';\n"},
          {"r3.js", "export function helper() {}\n"},
          {"main.js", "import { helper, ghost } from './r1';\nhelper();\nghost();\n"}},
         "main.js",
         {"main.js -> helper @2 call"}},
        {"outside modules give outside call targets in both languages",
         {{"m.py", "import numpy as np\nnp.array(1)\n"}},
         "m.py",
         {"m.py -> ext:numpy.array @2 call"}},
        {"a default import from an outside module, then a member call",
         {{"a.js", "import axios from 'axios';\naxios.array(1);\n"}},
         "a.js",
         {"a.js -> ext:axios.array @2 call"}},
        {"references and renders of outside names give no target",
         {{"a.jsx", "import { Button } from 'ui-kit';\nfunction V() {\n  keep(Button);\n  return <Button />;\n}\n"}},
         "V",
         {}},
        {"a Python package's submodule imported from the package",
         {{"pkg/__init__.py", "\n"},
          {"pkg/sub.py", "def go():\n    pass\n"},
          {"m.py", "from pkg import sub\nsub.go()\n"}},
         "m.py",
         {"m.py -> go @2 call"}},
        {"Python self and super reach the bases' methods",
         {{"m.py", "class Base:\n    def method(self, x):\n        pass\nclass Child(Base):\n    def run(self):\n"
                   "        self.method(2)\n        super().method(3)\n"}},
         "Child.run",
         {"Child.run -> Base.method @6 call", "Child.run -> Base.method @7 call"}},
    };
    for (const ResolutionCase& c : cases) {
        // A new folder for each row. With a shared one, a method left by an earlier row would
        // count among the candidates of a later guess and could push it past three.
        Project project;
        for (const auto& [path, text] : c.files) project.write(path, text);
        CallGraph graph = project.build();
        // `edgesFrom` matches the caller with the arrow after it, so `f` does not pick up edges of
        // a caller whose name merely begins with f. A failed row does not stop the loop, and its
        // title tells which rule broke.
        EXPECT_EQ(edgesFrom(graph, c.caller), c.expected) << c.what;
    }
}

// The same call text has two right answers depending on where it stands, so the position of the
// use has to take part in the lookup and not just the name.
TEST(Linker, NestedFunctionLosesToFileLevelOutsideItsBody) {
    Project project{{"a.js", "function host() {\n  function inner() {}\n  inner();\n}\nfunction inner() {}\ninner();\n"}};
    CallGraph g = project.build();
    // Both targets are printed as `inner`, so the edge text could not tell them apart. The line on
    // which the target is declared can.
    std::vector<int> targetLines;
    // Indexing with `e.to` needs a target inside the project, since an outside name has a negative
    // index. Both calls here reach a function of a.js.
    for (const auto& e : g.edges) targetLines.push_back(g.symbols[e.to].line);
    // Inside host the nested inner (line 2); at file level the file-level inner (line 5).
    EXPECT_EQ(targetLines, (std::vector<int>{2, 5}));
}

// Checks the limit from both sides, so that neither a shorter nor a longer search passes
// unnoticed.
TEST(Linker, ReexportDepthLimit) {
    {
        Project project;
        // Here f1 to f9 re-export and f10 defines x, which is the longest chain that is still
        // followed.
        reexportChain(10, project);
        EXPECT_EQ(edgesFrom(project.build(), "main.js"), (Lines{"main.js -> x @2 call"}));
    }
    {
        Project project;
        // One more re-export puts the definition in f11, out of reach.
        reexportChain(11, project);
        // A chain that is too long leaves no edge. The import path is relative, so the name is not
        // turned into an outside `ext:` target either.
        EXPECT_EQ(edgesFrom(project.build(), "main.js"), Lines{});
    }
}

// Drives the linker directly on one outline, without a project on disk, because the list of bases
// is read from the linker and not from a finished graph.
TEST(Linker, BasesLeaveOutReceiversAndFunctions) {
    // Weird extends a function and W2 extends an expression on `this`. Neither is a class the
    // linker can look methods up in, so only Good ends up with a base.
    const std::string text =
        "function notAClass() {}\nclass Real {}\nclass Weird extends notAClass {}\nclass W2 extends this.x {}\n"
        "class Good extends Real {}\n";
    auto o = outline("a.js", text);
    // The outline is dereferenced next, so the test has to stop here when there is none.
    ASSERT_TRUE(o);
    std::map<std::string, SharedOutline> outlines{{"a.js", std::make_shared<const FileOutline>(*o)}};
    Linker linker(outlines, std::make_shared<const ModuleResolver>(PathSet{"a.js"}, std::map<std::string, std::string>{}));
    // Must run before `bases()` is read. Building a whole graph is not needed for it.
    linker.computeBases();
    // `bases()` is keyed by symbol index and lists symbol indices. Turning both into names keeps
    // the expectation independent of how symbols are numbered.
    std::map<std::string, std::vector<std::string>> bases;
    for (const auto& [cls, list] : linker.bases()) {
        std::vector<std::string> names;
        for (int b : list) names.push_back(linker.symbols()[b].name);
        bases[linker.symbols()[cls].name] = names;
    }
    // A class without a usable base still has an entry, with an empty list, whereas the function
    // notAClass has no entry.
    EXPECT_EQ(bases, (std::map<std::string, std::vector<std::string>>{
                         {"Real", {}}, {"Weird", {}}, {"W2", {}}, {"Good", {"Real"}}}));
}

// One link of files given as texts.
struct Link {
    // Kept so that the next link can tell by comparison which files were edited.
    std::map<std::string, std::string> texts;
    CallGraph graph;
    // Handed to the next link together with the graph, which alone does not carry what the uses of
    // each file depended on.
    std::shared_ptr<const LinkDependencies> dependencies;
    // How many files had their uses linked in this run. It shows that work was saved, which the
    // graph itself cannot show.
    int linked = 0;
};

// Links `texts` from scratch, or from `before` (the same paths): a file whose text is the same
// keeps its outline object, as the build's cache hands it over, and only the others count as
// changed.
Link linkTexts(const std::map<std::string, std::string>& texts, const Link* before = nullptr) {
    std::map<std::string, SharedOutline> outlines;
    std::vector<std::string> paths;
    // Filled only when there is an earlier link; without one it stays empty and is not passed on.
    Linker::Previous previous;
    for (const auto& [path, text] : texts) {
        paths.push_back(path);
        // `at` throws for a path the earlier link did not have, which is why edits may change or
        // empty a file but not add one.
        if (before && before->texts.at(path) == text) {
            // Shares the earlier outline object instead of making an equal one, so an unedited
            // file is the same by pointer as well as by content.
            outlines.emplace(path, before->graph.outlines.at(path));
            continue;
        }
        auto o = outline(path, text);
        // A failed outline is reported and the path is then left out of `outlines`, so the test
        // goes on without dereferencing an empty result.
        EXPECT_TRUE(o) << path;
        if (o) outlines.emplace(path, std::make_shared<const FileOutline>(std::move(*o)));
        // Marks the file by its path because its text differs, whether or not the names it
        // declares have changed.
        if (before) previous.changed.insert(path);
    }
    // The resolver gets the full list of paths on each link, so imports resolve against the same
    // set of files from scratch and after an edit.
    Linker linker(outlines, std::make_shared<const ModuleResolver>(PathSet(paths), std::map<std::string, std::string>{}));
    Link out;
    out.texts = texts;
    const int count = static_cast<int>(outlines.size());
    if (before) {
        // Plain pointers into `before`, which therefore has to stay alive and unmoved until
        // `graph` has returned.
        previous.graph = &before->graph;
        previous.dependencies = before->dependencies.get();
        out.graph = linker.graph(count, 0, previous);
    } else {
        out.graph = linker.graph(count, 0);
    }
    // Read after `graph`, whose linking run these two results describe.
    out.dependencies = linker.dependencies();
    out.linked = linker.linkedFiles();
    return out;
}

// A starting project and a series of edits, each applied on top of the one before. Paths in an
// edit must already be in `files`.
struct RelinkCase {
    const char* what;
    std::map<std::string, std::string> files;
    // Successive edits, each with the number of files linked again for it: the edited ones and
    // those with uses whose lookups read them (a file that only re-exports has no uses).
    std::vector<std::pair<std::map<std::string, std::string>, int>> edits;
};

// Relinking after an edit takes over the edges of every file that cannot reach the edited one,
// yet gives exactly the graph a link from scratch gives.
TEST(Linker, RelinkAfterEditsEqualsLinkFromScratch) {
    // The first row guards the taking over of edges. Edges name symbols by index, so when a.js
    // grows from one function to three, the symbols of b.js and c.js move although neither file is
    // linked again, and their kept edges have to follow.
    const std::vector<RelinkCase> cases = {
        {"an edit in the first file moves every later symbol",
         {{"a.js", "function one() {}\n"},
          {"b.js", "import { c1 } from './c';\nexport function b1() { c1(); b2(); }\nfunction b2() {}\n"},
          {"c.js", "export function c1() { c2(); }\nfunction c2() {}\n"}},
         {{{{"a.js", "function zero() {}\nfunction one() { zero(); }\nfunction two() {}\n"}}, 1},
          {{{"a.js", ""}}, 1}}},
        {"an importer of a removed export is linked again",
         {{"lib.js", "export function used() {}\nexport function kept() {}\n"},
          {"app.js", "import { used, kept } from './lib';\nused();\nkept();\n"},
          {"other.js", "function solo() { solo(); other(); }\nfunction other() {}\n"}},
         {{{{"lib.js", "export function kept() {}\n"}}, 2}, {{{"lib.js", "export function used() {}\n"}}, 2}}},
        {"an import through a re-export finds a definition added later",
         {{"lib.js", "export function other() {}\n"},
          {"index.js", "export * from './lib';\n"},
          {"app.js", "import { later } from './index';\nlater();\n"},
          {"x.js", "function x() {}\nx();\n"}},
         {{{{"lib.js", "export function other() {}\nexport function later() {}\n"}}, 2}}},
        {"a re-export chain carries the edit to its far end",
         {{"a.js", "export function deep() {}\n"},
          {"b.js", "export * from './a';\n"},
          {"c.js", "import { deep } from './b';\nexport function top() { deep(); }\n"},
          {"d.js", "import { top } from './c';\ntop();\n"}},
         {{{{"a.js", "export function deeper() {}\nexport function deep() { deeper(); }\n"}}, 2}}},
        {"a method added elsewhere changes a guess by its name",
         {{"k.js", "class K {\n  rareName() {}\n}\n"},
          {"n.js", "class N {\n  plain() {}\n}\n"},
          {"u.js", "function f(o) { o.rareName(); }\n"}},
         {{{{"n.js", "class N {\n  plain() {}\n  rareName() {}\n}\n"}}, 2},
          {{{"n.js", "class N {\n  plain() {}\n}\n"}}, 2}}},
        {"a base class two files away",
         {{"base.js", "export class Base {\n  hello() {}\n}\n"},
          {"kid.js", "import { Base } from './base';\nexport class Kid extends Base {\n  run() { this.hello(); }\n}\n"},
          {"user.js", "import { Kid } from './kid';\nconst k = new Kid();\nk.hello();\n"},
          {"zed.js", "function z() {}\nz();\n"}},
         {{{{"base.js", "export class Base {\n  hi() {}\n}\n"}}, 3},
          {{{"base.js", "export class Base {\n  hello() {}\n}\n"}}, 3},
          {{{"zed.js", "function z() {}\nfunction y() { z(); }\n"}}, 1}}},
        {"a Python package's names through its __init__",
         {{"pkg/__init__.py", "from .core import run\n"},
          {"pkg/core.py", "def run():\n    pass\n"},
          {"main.py", "import pkg\npkg.run()\n"},
          {"tool.py", "def t():\n    pass\nt()\n"}},
         {{{{"pkg/core.py", "def go():\n    pass\ndef run():\n    go()\n"}}, 2}}},
    };
    for (const RelinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        Link current = linkTexts(c.files);
        // Without an earlier link every file counts as linked, even one that only re-exports.
        // After an edit such a file is not counted: a change to lib.js behind index.js links
        // lib.js and app.js, hence 2.
        EXPECT_EQ(current.linked, static_cast<int>(c.files.size()));
        int step = 0;
        for (const auto& [edit, expectedLinked] : c.edits) {
            SCOPED_TRACE("edit " + std::to_string(++step));
            // Starts from the texts of the last step and not from the row's own files, so edits
            // add up.
            std::map<std::string, std::string> texts = current.texts;
            for (const auto& [path, text] : edit) texts[path] = text;
            Link next = linkTexts(texts, &current);
            // The reference: the same texts linked without any earlier result.
            Link scratch = linkTexts(texts);
            expectSameGraph(next.graph, scratch.graph);
            // Equal graphs would also come from linking everything again, so the count is checked
            // too. An edit of base.js gives 3, for base.js, kid.js and user.js. The last one never
            // imports base.js but reaches it through Kid; zed.js is left alone.
            EXPECT_EQ(next.linked, expectedLinked);
            // The next edit builds on this relinked result and not on the one from scratch, so a
            // wrong index or dependency carried over here would show in a later step.
            current = std::move(next);
        }
    }
}

// Names in this set are not guessed for an unknown receiver, so adding or removing one changes
// which uncertain edges a graph has.
TEST(Linker, CommonMethodNamesAreTheFixedSet) {
    const auto& names = Linker::commonMethodNames();
    // Pins the size, since the few names looked up below would not notice an addition elsewhere in
    // the set.
    EXPECT_EQ(names.size(), 106u);
    for (const char* n : {"get", "filter_by", "setState", "wait", "then"}) EXPECT_TRUE(names.count(n)) << n;
    EXPECT_FALSE(names.count("Get")) << "the comparison is case-sensitive";
    // The table above relies on this: its guess for `this.persist()` outside a class would vanish
    // if persist were a common name.
    EXPECT_FALSE(names.count("persist"));
}

// Calling a method on the class itself passes the receiver by hand. It must not be counted as an
// argument, or a correct call would seem to have one too many.
TEST(Linker, PythonExplicitReceiverIsUnbound) {
    Project project{{"m.py", "class Base:\n    def method(self, x):\n        pass\n"
                             "def run(obj):\n    Base.method(obj, 1)\n    obj.method(1)\n    b = Base()\n    b.method(2)\n"}};
    CallGraph g = project.build();
    Lines calls;
    for (const auto& e : g.edges) {
        if (e.to < 0 || g.symbols[e.to].name != "method" || !e.arguments) continue;
        calls.push_back(std::to_string(e.line) + ":" + std::to_string(e.arguments->positional) +
                        (e.arguments->unbound ? " unbound" : "") + (e.certain ? "" : " ?"));
    }
    EXPECT_EQ(calls, (Lines{"5:1 unbound", "6:1 ?", "8:1"}));
}

} // namespace
} // namespace tovak::test
