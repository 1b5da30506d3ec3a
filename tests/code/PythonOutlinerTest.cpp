/*
 * Runs short Python snippets through the outliner under one fixed path and compares what comes
 * back with expected text. The support header's helpers turn definitions, imports, aliases, member
 * types and uses into one-line strings, so a table row can state a whole list and its order. Tests
 * share no state: a snippet is outlined on its own, and a failing table row prints its source.
 * Line spans appear as first-last, counted from 1.
 */
#include "tests/code/OutlineTestSupport.h"

#include <gtest/gtest.h>

namespace tovak::test {
namespace {

// The .py ending is what selects the Python reader. The directory and file name add nothing to the
// records compared in these tests.
FileOutline py(const std::string& source) { return outlined("pkg/mod.py", source); }

// Expected text reads "local name <- module, what is imported". `import os.path` binds the name
// os, so both sides say os, while `import os.path as p` binds p to the full os.path. Leading dots
// of a relative import stay in the module text. The misspelled `imports` row must give no record
// at all rather than a partial one.
TEST(PythonOutliner, ImportForms) {
    struct Case {
        const char* source;
        Lines imports;
        Lines stars;
    } cases[] = {
        {"import os.path", {"os <- os namespace"}, {}},
        {"import os.path as p", {"p <- os.path namespace"}, {}},
        {"import a, b", {"a <- a namespace", "b <- b namespace"}, {}},
        {"from . import x", {"x <- . named:x"}, {}},
        {"from ...pkg.mod import a as b, c", {"b <- ...pkg.mod named:a", "c <- ...pkg.mod named:c"}, {}},
        {"from .. import (x,\n    y as z)", {"x <- .. named:x", "z <- .. named:y"}, {}},
        {"from m import *", {}, {"m"}},
        {"from m imports x", {}, {}},
        // Several statements on one line are read one by one.
        {"import os; import sys", {"os <- os namespace", "sys <- sys namespace"}, {}},
        {"import os; from json import dumps", {"os <- os namespace", "dumps <- json named:dumps"}, {}},
        // A continued line stays one statement.
        {"from errno import A, \\\n    B", {"A <- errno named:A", "B <- errno named:B"}, {}},
        // A backslash before "import" or "as" is no part of the names.
        {"from m \\\n    import a, b", {"a <- m named:a", "b <- m named:b"}, {}},
        {"from n import c \\\n    as d, e", {"d <- n named:c", "e <- n named:e"}, {}},
        {"from . \\\n    import z", {"z <- . named:z"}, {}},
        {"from pkg.sub \\\n  import *", {}, {"pkg.sub"}},
        {"import os \\\n    as o, sys", {"o <- os namespace", "sys <- sys namespace"}, {}},
    };
    for (const auto& c : cases) {
        FileOutline o = py(c.source);
        EXPECT_EQ(imports(o), c.imports) << c.source;
        EXPECT_EQ(o.starImports, c.stars) << c.source;
        // The words of an import statement must not come back as uses or definitions, so both
        // lists have to stay empty for every row, the malformed one included.
        EXPECT_TRUE(o.definitions.empty()) << c.source;
        EXPECT_TRUE(o.uses.empty()) << c.source;
    }
}

// A default value is shown as "=…" without its text. Inside a class the first parameter leaves the
// list, and a trailing "self" marks an instance method; the classmethod row loses cls and gets no
// such mark. The same `self` in a plain function stays an ordinary parameter. A bare `*` is kept,
// a bare `/` is dropped. The span starts at `def`, so the decorated make is 3-3, not 2-3.
TEST(PythonOutliner, ParameterTable) {
    struct Case {
        const char* source;
        const char* definition;
    } cases[] = {
        {"class C:\n    def f(self, a, b=1, *args, k, **kw): pass", "method C.f@2-2 (a, b=…, *args, k, **kwargs) self"},
        {"def f(self, a, b=1, *args, k, **kw): pass", "function f@1-1 (self, a, b=…, *args, k, **kwargs)"},
        {"def f(a, *, b=2): pass", "function f@1-1 (a, *, b=…)"},
        {"def f(a, /, b): pass", "function f@1-1 (a, b)"},
        {"class C:\n    @classmethod\n    def make(cls, x): pass", "method C.make@3-3 (x)"},
        {"class C:\n    def only(self): pass", "method C.only@2-2 () self"},
        {"def f(a: int = 3, b: Dict[str, int] = {}, c=x==y): pass", "function f@1-1 (a=…, b=…, c=…)"},
        {"def f(a,\n      b=None, \\\n      c=1): pass", "function f@1-3 (a, b=…, c=…)"},
        {"async def g(x): pass", "function g@1-1 (x)"},
        {"def f(: pass", "function f@1-1 ()"},
    };
    for (const auto& c : cases) {
        FileOutline o = py(c.source);
        // Must stop the test here on an empty list, since back() on an empty vector is undefined.
        // The class precedes its method in the list, so back() picks the method in the class rows.
        ASSERT_FALSE(o.definitions.empty()) << c.source;
        EXPECT_EQ(definitions(o).back(), c.definition) << c.source;
    }
    EXPECT_TRUE(py("def f[T](x): pass").definitions.empty());
    EXPECT_EQ(definitions(py("class A[T]: pass")), Lines{"class A@1-1"});
}

TEST(PythonOutliner, ScopesEndByIndentationNotComments) {
    FileOutline o = py("class Service:\n"
                       "    def run(self):\n"
                       "        x = 1\n"
                       "# a comment at column 0 ends nothing\n"
                       "\n"
                       "        def inner():\n"
                       "            return x\n"
                       "        return inner\n"
                       "\n"
                       "    class Nested(Base, metaclass=Meta):\n"
                       "        pass\n"
                       "def top():\n"
                       "    pass\n"
                       "    # trailing comment\n");
    EXPECT_EQ(definitions(o), (Lines{"class Service@1-11", "method Service.run@2-8 () self", "function inner@6-7 ()",
                                     "class Nested@10-11 : Base", "function top@12-13 ()"}));
    EXPECT_EQ(o.lineCount, 13);
    // Bodies are token ranges: run's body ends at the last token before "class Nested".
    const auto& run = o.definitions[1];
    EXPECT_LT(run.body.lower, run.body.upper);
    // Definitions are listed in source order, so index 1 is run and index 3 is Nested. The
    // equality ties both ranges to one token position: moving either bound alone by one token
    // breaks it.
    EXPECT_EQ(o.definitions[3].body.lower, run.body.upper + 1);
    EXPECT_EQ(definitions(py("class A(Generic[K, V]): pass")), Lines{"class A@1-1 : Generic V"});
    EXPECT_EQ(definitions(py("class A(models.Model,\n        mixins.Base): pass")), Lines{"class A@1-2 : models.Model mixins.Base"});
}

// A backslash joins only the next physical line: a line holding nothing but a comment, or a
// blank one, ends the logical line, and the `def` after it is read.
TEST(PythonOutliner, ContinuationEndsAtACommentOnlyLine) {
    struct Case {
        const char* source;
        Lines definitions;
    } cases[] = {
        {"x = 1 \\\n# a comment\ndef f():\n    pass\n", {"function f@3-4 ()"}},
        {"x = 1 \\\n\ndef f():\n    pass\n", {"function f@3-4 ()"}},
        {"class A:\n    y = 2 \\\n    # note\n    def m(self):\n        pass\n",
         {"class A@1-5", "method A.m@4-5 () self"}},
        {"y = 2 \\\n    + 3\ndef g(): pass\n", {"function g@3-3 ()"}},
    };
    for (const auto& c : cases) EXPECT_EQ(definitions(py(c.source)), c.definitions) << c.source;
}

TEST(PythonOutliner, LambdasAliasesAndMemberTypes) {
    FileOutline o = py("handler = lambda e: e.x\n"
                       "repo: Repository = make()\n"
                       "client = api.Client(url)\n"
                       "run = tasks.run\n"
                       "x = api.Client(url).conn\n"
                       "if ready:\n"
                       "    pass\n"
                       "else:\n"
                       "    later = lambda: 0\n"
                       "class S:\n"
                       "    def __init__(self, repo: Repo, db):\n"
                       "        self.repo = repo\n"
                       "        self.db = models.Database()\n"
                       "        self.n: int = 0\n"
                       "        self.other = db\n");
    // A lambda assigned to a name counts as a function, but its text has no parameter list, unlike
    // a `def`. The one inside the `else` block is found too, so being indented under a branch does
    // not hide it.
    EXPECT_EQ(definitions(o), (Lines{"function handler@1-1", "function later@9-9", "class S@10-15",
                                     "method S.__init__@11-15 (repo, db) self"}));
    // The annotation wins over the call for repo: it becomes Repository, not make. "(new)" marks a
    // name that holds an instance, while run is a second name for tasks.run itself.
    // `api.Client(url).conn` gives no alias, because the value is an attribute of the instance and
    // not the instance.
    EXPECT_EQ(aliases(o), (Lines{"repo = Repository (new)", "client = api.Client (new)", "run = tasks.run"}));
    // Three sources feed a member's type: S.repo takes the annotation of the parameter assigned to
    // it, S.db the constructor that is called, and S.n its own annotation. `self.other = db` gives
    // nothing because db has no annotation. The expected order is by name, not by source line.
    EXPECT_EQ(memberTypes(o), (Lines{"S.db: models.Database", "S.n: int", "S.repo: Repo"}));
    // The right side of `run = tasks.run` is already recorded as an alias and must not be reported
    // a second time as a reference.
    for (const auto& u : uses(o)) EXPECT_NE(u, "reference tasks.run");
}

// The parentheses after a call hold the number of positional arguments, then the keyword names,
// then "..." when an argument is unpacked: `(1, key=2, *rest)` gives "1 key= ...". A decorator
// without parentheses has no count and also yields a reference, while one with arguments yields
// the call alone. In `f(a=1, b==2)` the comparison must count as positional and not as a keyword
// b.
TEST(PythonOutliner, Uses) {
    struct Case {
        const char* source;
        Lines uses;
    } cases[] = {
        {"obj.method(1, key=2, *rest)", {"call obj.method(1 key= ...)", "reference rest"}},
        {"print(x)", {"reference x"}},
        {"self.save()", {"call self.save(0)"}},
        {"self.value", {}},
        {"super().__init__(a)", {"call super.__init__(1)", "reference a"}},
        {"super().x", {}},
        {"@property\ndef f(): pass", {"call property", "reference property"}},
        {"@app.route('/x')\ndef f(): pass", {"call app.route(1)"}},
        {"d = {k: v, 'a': w}", {"reference v", "reference w"}},
        {"f(a=1, b==2)", {"call f(1 a=)", "reference b"}},
        {"items.sort(key=lambda i: i.rank)", {"call items.sort(0 key=)", "reference i", "reference i.rank"}},
    };
    for (const auto& c : cases) EXPECT_EQ(uses(py(c.source)), c.uses) << c.source;
}

} // namespace
} // namespace tovak::test
