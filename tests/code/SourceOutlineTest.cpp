/*
 * Tests outlining as a whole, from a path and raw bytes to the finished record. The path picks the
 * language and whether JSX is read; the bytes may be empty, badly encoded, cut off or random, and
 * a supported path must still give an outline. An unsupported path gives no value, which is why
 * the tests use the optional result for such checks and the plain record elsewhere. The last tests
 * cover damaged input and parallel use.
 */
#include "tests/code/OutlineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tovak::test {
namespace {

TEST(SourceOutline, LanguageAndEmptyFiles) {
    // The source is valid Python on purpose: the extension decides, and the content is not used to
    // guess a language.
    for (const char* path : {"Makefile", "a.rb", "README", "notes.txt"}) EXPECT_FALSE(outline(path, "def f(): pass")) << path;
    ASSERT_TRUE(outline("X.PY", "def f(): pass"));
    EXPECT_EQ(outline("X.PY", "def f(): pass")->language, SourceLanguage::python);
    EXPECT_EQ(outline("x.Tsx", "")->language, SourceLanguage::javaScript);
    // An empty file of a supported language still has an outline, with empty lists, zero lines and
    // its path filled in. That differs from the missing value an unsupported path gives.
    for (const char* path : {"e.py", "e.ts"}) {
        FileOutline o = outlined(path, "");
        EXPECT_TRUE(o.definitions.empty() && o.imports.empty() && o.uses.empty() && o.routes.empty());
        EXPECT_EQ(o.lineCount, 0);
        EXPECT_EQ(o.path, path);
    }
}

TEST(SourceOutline, LineCountEndsAtTheLastToken) {
    EXPECT_EQ(outlined("a.py", "x = 1\n\n# trailing\n\n").lineCount, 1);
    EXPECT_EQ(outlined("a.js", "a()\nb()\n/* c\n */\n\n").lineCount, 2);
}

TEST(SourceOutline, InvalidUtf8StillOutlines) {
    // 0xFF can never occur in UTF-8. It is replaced by U+FFFD, the three bytes EF BF BD, and stays
    // inside the name, so the function is kept and the one after it is not disturbed.
    FileOutline o = outlined("a.py", "def f\xFF(): pass\ndef g(): pass\n");
    EXPECT_EQ(definitions(o), (Lines{"function f\xEF\xBF\xBD@1-1 ()", "function g@2-2 ()"}));
    // 0xC3 opens a two-byte sequence that "(" cannot finish. The replacement must consume the lead
    // byte alone, or the parenthesis would be lost and the parameter list with it.
    o = outlined("a.js", "function n\xC3(x) {}");
    ASSERT_EQ(o.definitions.size(), 1u);
    EXPECT_EQ(o.definitions[0].symbol.name, "n\xEF\xBF\xBD");
}

TEST(SourceOutline, ByteOrderMarkKeepsTheFirstStatement) {
    EXPECT_EQ(imports(outlined("a.py", "\xEF\xBB\xBFimport os\n")), Lines{"os <- os namespace"});
    EXPECT_EQ(imports(outlined("a.ts", "\xEF\xBB\xBFimport x from 'y'\n")), Lines{"x <- y default"});
    // The literal is split after the mark because a hex escape takes as many hex digits as follow,
    // and "def" consists of them.
    EXPECT_EQ(definitions(outlined("a.py", "\xEF\xBB\xBF" "def f(): pass\n")), Lines{"function f@1-1 ()"});
}

// `<Card />` is a render where the extension allows JSX. Elsewhere "<" is an ordinary operator,
// and Card is then a plain reference. Card is the first use in the snippet, so front() is enough
// to tell the two apart.
TEST(SourceOutline, JsxByExtension) {
    const std::string source = "const v = () => { return <Card /> }";
    for (const char* path : {"page.tsx", "page.jsx", "page.js", "page.vue"})
        EXPECT_EQ(outlined(path, source).uses.front().kind, FileOutline::UseKind::render) << path;
    for (const char* path : {"page.ts", "page.mjs", "page.cjs", "page.mts", "page.cts", "page.svelte"})
        EXPECT_EQ(outlined(path, source).uses.front().kind, FileOutline::UseKind::reference) << path;
}

TEST(SourceOutline, OnlyExportedTopLevelFunctionsReachTheRouteScanner) {
    FileOutline o = outlined("app/api/route.ts", "export async function GET() {}\n"
                                                 "class K { POST() {} }\n"
                                                 "function PUT() { function DELETE() {} }\n"
                                                 "export { DELETE }\n"
                                                 "function PATCH() {}\n");
    // DELETE is exported by name but defined inside PUT: a top-level definition of that name is
    // what counts, and the nested one has no container either, so it is passed.
    std::vector<std::string> got;
    // front() needs a non-empty method list. That holds here because these routes take their
    // method from the function's name; a route for any method would have an empty list.
    for (const auto& r : o.routes) got.push_back(r.methods.front() + "@" + std::to_string(r.line));
    EXPECT_EQ(got, (Lines{"GET@1", "DELETE@3"}));
    // Client calls that would count as requests in JavaScript give none in a Python file, and
    // Python modules list no exports.
    EXPECT_TRUE(outlined("a.py", "requests.get('/x')\nfetch('/y')").requests.empty());
    EXPECT_TRUE(outlined("a.py", "x = 1").exports.empty());
}

// Broken input yields fewer records, never a crash: every prefix of real code, and noise bytes.
TEST(SourceOutline, TruncatedAndNoisyInputNeverBreaks) {
    const std::string js = "import a, { b as c } from 'm'\nexport default class A<T extends B> extends C {\n"
                           "  @Dec() m(@I() x: X, { y = 1 }, ...r) { return `t${ {k: (z) => z / 2} }` + /re[/]/g.test(x) }\n"
                           "}\nmodule.exports = { f: g.h, k() {} };\napp.get('/p', (q, s) => fetch(`/a/${q}`));\n"
                           "const W = memo(function () { return <List.Item a={1} /> });\n";
    const std::string py = "from .. import (a,\n  b as c); import os\n@app.route('/x', methods=['GET'])\n"
                           "class K(Base, metaclass=M):\n    def f(self, a, *args, k=1, **kw):\n"
                           "        self.r: Repo = Repo(); x = lambda: 0\n        return super().f(*a)\n"
                           "urlpatterns = [path('u/', views.U.as_view())]\n";
    // The bound includes the full length, so both the complete text and the empty string are
    // tried. Prefixes leave literals and brackets open, suffixes begin in the middle of them. The
    // second path also brings in the routes that come from a file's place.
    for (size_t n = 0; n <= js.size(); ++n) {
        ASSERT_TRUE(outline("a.tsx", js.substr(0, n)));
        ASSERT_TRUE(outline("pages/api/x.js", js.substr(n)));
    }
    for (size_t n = 0; n <= py.size(); ++n) {
        ASSERT_TRUE(outline("urls.py", py.substr(0, n)));
        ASSERT_TRUE(outline("b.py", py.substr(n)));
    }
    // A fixed start value makes the noise the same in every run, so a failing round can be
    // repeated.
    uint32_t state = 12345;
    const char alphabet[] = "(){}[]<>=:;,./*`'\"$#@!?\\\n \txyz09\xEF\xBB\xBF\xFF";
    for (int round = 0; round < 300; ++round) {
        std::string noise;
        for (int i = 0; i < 200; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, which is defined behaviour. The character is
            // taken from the upper bits because the low bits of such a generator repeat after
            // short periods. The subtraction in the next line leaves out the terminating zero of
            // the array.
            state = state * 1664525u + 1013904223u;
            noise.push_back(alphabet[(state >> 16) % (sizeof(alphabet) - 1)]);
        }
        ASSERT_TRUE(outline("n.ts", noise));
        ASSERT_TRUE(outline("n.py", noise));
    }
}

TEST(SourceOutline, ManyThreadsAtOnce) {
    const std::string js = "import a from 'a'\nexport class S extends a.B { run(x) { return this.q(x) } }\n"
                           "app.get('/p', (req, res) => res.json(S))\n";
    const std::string py = "import os\nclass S(Base):\n    def run(self, x):\n        return os.path.join(x)\n";
    // The expected outlines are made on this thread before any worker starts, and the workers then
    // only read them.
    FileOutline expectJs = outlined("m.ts", js), expectPy = outlined("m.py", py);
    std::vector<std::thread> threads;
    // Workers may find differences at the same moment, so the counter has to be atomic. Eight
    // threads with 200 rounds each make 1600 comparisons per language.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto a = outline("m.ts", js);
                auto b = outline("m.py", py);
                if (definitions(*a) != definitions(expectJs) || uses(*a) != uses(expectJs) || a->routes.size() != 1 ||
                    definitions(*b) != definitions(expectPy) || uses(*b) != uses(expectPy))
                    ++mismatches;
            }
        });
    // Joining comes before the count is read, so no round is missed. It also keeps the locals
    // captured by reference alive while workers run, and destroying a thread that was not joined
    // would terminate the program.
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace tovak::test
