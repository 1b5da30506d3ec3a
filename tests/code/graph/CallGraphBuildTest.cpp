// Building the graph: numbering, edge assembly, the stamp cache, size limits, config files and
// the git listing.
#include "TovakCore/base/Executor.h"
#include "TovakCore/code/CallGraph.h"
#include "TovakCore/git/GitRepository.h"
#include "tests/code/graph/GraphTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <random>

namespace tovak::test {
namespace {

// Twenty-odd files that import, re-export and call each other, in both languages.
void writeMesh(Project& p) {
    // Each number imports from the next one, wrapping at 12, so both languages form a closed ring:
    // m11.ts reads m0.ts and p11.py reads p0.py. The cache test relies on each py/pN.py having
    // exactly one reader.
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i), next = std::to_string((i + 1) % 12);
        // Every web file holds a plain call, a constructor call, a method call on a fresh object
        // and a call through this, so one loop covers several ways of resolving a target, within a
        // file and across files.
        p.write("web/m" + n + ".ts",
                "import { f" + next + ", K" + next + " } from './m" + next + "';\n"
                "export function f" + n + "(a: number) { return f" + next + "(a) + helper" + n + "(); }\n"
                "function helper" + n + "() { return new K" + next + "().run" + next + "(1); }\n"
                "export class K" + n + " { run" + n + "(x) { this.other(); return f" + n + "(x); } other() {} }\n");
        p.write("py/p" + n + ".py",
                "from py.p" + next + " import g" + next + "\n"
                "class C" + n + ":\n    def work(self, x):\n        return g" + next + "(x)\n"
                "def g" + n + "(x):\n    return C" + n + "().work(x)\n");
    }
    // An empty source file still counts as a file of a supported language and gets its own cache
    // entry.
    p.write("py/__init__.py", "");
    p.write("web/index.ts", "export * from './m0';\nexport * from './m5';\n");
    p.write("web/app.tsx", "import { f3, K7 } from './index';\nexport const App = () => { f3(1); return <K7 />; };\n");
    // These two are listed but are not source files. That leaves 12 + 12 numbered files plus
    // __init__.py, index.ts and app.tsx, the 27 entries the cache test expects.
    p.write("package.json", "{\"name\": \"mesh\"}\n");
    p.write("README.md", "not code\n");
}

TEST(CallGraphBuild, SameGraphFromAnyListingOrderAndThreadCount) {
    Project p;
    writeMesh(p);
    // The single-threaded build is the yardstick for the other builds of this test. The edge count
    // is asserted first because comparing nearly empty graphs would prove little.
    CallGraph::BuildOptions one;
    one.threads = 1;
    const CallGraph reference = p.build(one);
    ASSERT_GT(reference.edges.size(), 40u);

    // A fixed seed repeats the same shuffles on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (size_t threads : {2u, 8u, 0u}) {
        std::vector<std::string> shuffled = p.files;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        CallGraph::BuildOptions options;
        options.threads = threads;
        // Each round starts from an empty cache, so equality has to come from the build itself and
        // not from results of an earlier round.
        expectSameGraph(CallGraph::build(p.root(), shuffled, CallGraphCache(), options).first, reference);
    }
    // A path listed twice counts once.
    std::vector<std::string> doubled = p.files;
    doubled.push_back(p.files.front());
    expectSameGraph(CallGraph::build(p.root(), doubled, CallGraphCache()).first, reference);
}

TEST(CallGraphBuild, SymbolNumberingAndModuleSymbols) {
    Project p{{"b.js", "function one() {}\n\n\n"}, {"a.js", "class A {\n  m() {}\n}\n"}, {"empty.py", ""}};
    CallGraph g = p.build();
    // The listing starts with b.js, yet numbering follows the sorted paths. Within a file the
    // module symbol comes first and the definitions follow in source order, a method after its
    // class.
    EXPECT_EQ(symbolsText(g.symbols), (Lines{"a.js#a.js@1", "a.js#A@1", "a.js#A.m@2", "b.js#b.js@1", "b.js#one@1",
                                             "empty.py#empty.py@1"}));
    EXPECT_EQ(g.symbols[0].kind, CodeSymbol::Kind::module);
    // The module symbol spans the whole file: a.js has three lines, and the newline that ends the
    // third does not open a fourth.
    EXPECT_EQ(g.symbols[0].endLine, 3);
    EXPECT_EQ(g.symbols[5].endLine, 1) << "a module symbol ends at line 1 at least";
    // The symbols of one file take consecutive numbers, here 0 to 2 for a.js, which leaves 3 and 4
    // to b.js and 5 to empty.py.
    EXPECT_EQ(g.symbolsByPath.at("a.js"), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(g.fileCount, 3);
}

TEST(CallGraphBuild, EdgeAssembly) {
    Project p{{"a.jsx", "import { run } from 'lib';\n"
                        "function Target() {}\n"
                        "function caller() {\n"
                        "  Target(); Target();\n"
                        "  Target();\n"
                        "  caller();\n"
                        "  run();\n"
                        "}\n"
                        "function View() { Target(); return <Target />; }\n"}};
    CallGraph g = p.build();
    EXPECT_EQ(edges(g), (Lines{"caller -> Target @4 call", "caller -> Target @5 call", "caller -> ext:lib.run @7 call",
                               "View -> Target @9 call", "View -> Target @9 render"}));
    const auto& uses = g.resolvedUses.at("a.jsx");
    ASSERT_EQ(uses.size(), 4u) << "outside targets are not resolved uses";
    EXPECT_EQ(uses[0].line, 4);
    EXPECT_EQ(uses[1].line, 5);
    const int caller = *g.index(symbolNamed(g, "caller"));
    const int Target = *g.index(symbolNamed(g, "Target"));
    // The numbers are positions in g.edges, in the order of the list above. Edge 2 goes to
    // lib.run, so it is in caller's outgoing list but not among Target's incoming edges.
    EXPECT_EQ(g.outgoing[caller], (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(g.incoming[Target], (std::vector<int>{0, 1, 3, 4}));
    // An outside target has no symbol number, which shows as a negative value in "to". Code that
    // indexes symbols with it must test for that first.
    EXPECT_FALSE(g.edges[2].to >= 0);
    // Target() passes nothing, yet the edge still has an argument record. An empty argument list
    // is thus distinct from having none, as on the render edge.
    EXPECT_EQ(g.edges[3].arguments.has_value(), true);
    EXPECT_EQ(g.edges[4].arguments.has_value(), false) << "renders carry no arguments";
}

TEST(CallGraphBuild, OutlineSizeThresholds) {
    // One line of 500 bytes passes although an average of 300 fails further down, so contents this
    // short are not held to the line-length rule. One byte more and they are.
    EXPECT_TRUE(isOutlinable(std::string(500, 'x')));
    EXPECT_FALSE(isOutlinable(std::string(501, 'x')));
    EXPECT_TRUE(isOutlinable(std::string(400, 'x')));
    EXPECT_FALSE(isOutlinable(std::string(600, 'x')));
    std::string lines;
    while (lines.size() < 1'000'000) lines += std::string(99, 'a') + "\n";
    // Lines of 100 bytes reach exactly 1,000,000 after 10,000 rounds, so this only pins the length
    // on which the limit test depends.
    lines.resize(1'000'000);
    EXPECT_TRUE(isOutlinable(lines));
    EXPECT_FALSE(isOutlinable(lines + "\n")) << "1,000,001 bytes, whatever the lines";
    std::string average = std::string(299, 'a') + "\n" + std::string(299, 'a') + "\n";  // 600 / 2 = 300
    EXPECT_FALSE(isOutlinable(average));
    EXPECT_TRUE(isOutlinable(average + "\n"));  // 601 / 3 = 200

    Project p;
    // 10 characters plus 590 spaces make a single line of 600 bytes, too long to be outlined.
    // short.js below has 19 + 381 = 400 bytes on one line and stays under the limit.
    p.write("one-line.js", "var x = 1;" + std::string(590, ' '));
    p.write("short.js", "function short() {}" + std::string(381, ' '));
    // The filler lines are short, so only the total size can rule this file out.
    std::string big = "function big() {}\n";
    while (big.size() <= 1'000'000) big += "// filler filler filler filler filler filler filler filler\n";
    p.write("big.js", big);
    // The files must be old enough for their stamps to be trusted. Otherwise the second build
    // below could read them again and its count would not be 0.
    settle();
    auto [g, cache] = CallGraph::build(p.root(), p.files, CallGraphCache());
    // Skipped files are part of fileCount: 3 files, of which one-line.js and big.js are skipped.
    EXPECT_EQ(g.fileCount, 3);
    EXPECT_EQ(g.skippedFiles, 2);
    EXPECT_EQ(g.outlines.count("short.js"), 1u);
    ASSERT_EQ(cache.entries.size(), 3u);
    // A skipped file keeps an entry without an outline. That entry is what lets the next build
    // recognise it by its stamp and leave its contents unread.
    EXPECT_FALSE(cache.entries.at("one-line.js").outline);
    EXPECT_FALSE(cache.entries.at("big.js").outline);

    CallGraph::BuildOptions::Statistics stats;
    CallGraph::BuildOptions options;
    options.statistics = &stats;
    auto [again, cache2] = CallGraph::build(p.root(), p.files, cache, options);
    EXPECT_EQ(stats.sourcesRead.load(), 0) << "a skipped file is remembered as skipped";
    EXPECT_EQ(again.skippedFiles, 2);
}

TEST(CallGraphBuild, CacheReusesChangesAndDrops) {
    Project p;
    writeMesh(p);
    settle();
    auto [first, cache] = CallGraph::build(p.root(), p.files, CallGraphCache());
    // Only source files get entries. package.json and README.md are in the listing but not in this
    // number.
    ASSERT_EQ(cache.entries.size(), 27u);

    // Nothing changed: no file is read and the graph is the same, even when the sources could
    // not be read any more.
    if (geteuid() != 0) shOk("chmod 000 " + quote(p / "web/m1.ts"));
    CallGraph::BuildOptions::Statistics stats;
    CallGraph::BuildOptions options;
    options.statistics = &stats;
    auto [second, cache2] = CallGraph::build(p.root(), p.files, cache, options);
    EXPECT_EQ(stats.sourcesRead.load(), 0);
    EXPECT_EQ(stats.configsRead.load(), 0);
    expectSameGraph(second, first);
    EXPECT_EQ(cache2.graph, cache.graph) << "nothing changed: the linked graph is handed back, not linked again";
    if (geteuid() != 0) shOk("chmod 644 " + quote(p / "web/m1.ts"));

    // One edited file: linked again with the files that read it, the rest taken over, and the
    // same graph as a build from scratch.
    p.write("py/p0.py", "def g0(x):\n    return x\n");
    settle();
    CallGraph::BuildOptions::Statistics edited;
    // Each build gets fresh counters, because reusing the old object would mix the counts of
    // several builds.
    options.statistics = &edited;
    auto [afterEdit, cacheEdit] = CallGraph::build(p.root(), p.files, cache2, options);
    // Only p0.py has a new stamp, so one read is enough. p11.py is linked again from its cached
    // outline, since (11 + 1) % 12 = 0 makes it the file that imports g0.
    EXPECT_EQ(edited.sourcesRead.load(), 1);
    EXPECT_EQ(edited.filesLinked.load(), 2) << "py/p0.py and py/p11.py, its only reader";
    expectSameGraph(afterEdit, p.build());
    // The next step must start from the state after the edit. With the older cache, p0.py would
    // count as changed once more and the expected single read would be two.
    cache2 = std::move(cacheEdit);

    // A changed file is read again; a deleted but still listed file is dropped.
    p.write("web/m2.ts", "export function brandNew() {}\n");
    // The path stays in p.files, which is how the build comes to see a listed file that is not on
    // disk.
    p.remove("py/p4.py");
    settle();
    CallGraph::BuildOptions::Statistics stats3;
    options.statistics = &stats3;
    auto [third, cache3] = CallGraph::build(p.root(), p.files, cache2, options);
    // Only web/m2.ts is read. The deleted file has no stamp, so there is nothing to read for it.
    EXPECT_EQ(stats3.sourcesRead.load(), 1);
    EXPECT_NE(cache3.graph, cache2.graph);
    // The slice runs from the file's first symbol number to its last, which works only because the
    // symbols of one file are contiguous.
    EXPECT_EQ(symbolsText(std::vector<CodeSymbol>(third.symbols.begin() + third.symbolsByPath.at("web/m2.ts").front(),
                                                  third.symbols.begin() + third.symbolsByPath.at("web/m2.ts").back() + 1)),
              (Lines{"web/m2.ts#m2.ts@1", "web/m2.ts#brandNew@1"}));
    // fileCount follows the listing, so the deleted p4.py is still among the 27, though it has
    // neither an entry nor an outline.
    EXPECT_EQ(third.fileCount, 27);
    EXPECT_EQ(third.skippedFiles, 0);
    EXPECT_EQ(cache3.entries.count("py/p4.py"), 0u);
    EXPECT_EQ(third.outlines.count("py/p4.py"), 0u);

    // A file that left the listing leaves the cache.
    std::vector<std::string> fewer = p.files;
    // The path must be present, since erasing at end() is undefined behaviour.
    fewer.erase(std::find(fewer.begin(), fewer.end(), "web/m3.ts"));
    auto [fourth, cache4] = CallGraph::build(p.root(), fewer, cache3);
    EXPECT_EQ(cache4.entries.count("web/m3.ts"), 0u);
    EXPECT_EQ(fourth.fileCount, 26);
}

TEST(CallGraphBuild, CachedResolverFollowsTheListing) {
    Project p{{"app.js", "import { later } from './later';\nlater();\n"}};
    settle();
    auto [g1, cache] = CallGraph::build(p.root(), p.files, CallGraphCache());
    // With no later.js in the listing, the import stays an outside name made of the specifier and
    // the imported name: "./later" and "later" give ext:./later.later. The caller is the module
    // symbol, as the call is at top level.
    EXPECT_EQ(edgesFrom(g1, "app.js"), (Lines{"app.js -> ext:./later.later @2 call"}));
    auto [g2, cache2] = CallGraph::build(p.root(), p.files, cache);
    EXPECT_EQ(cache2.resolver, cache.resolver) << "an unchanged project keeps its resolver";
    p.write("later.js", "export function later() {}\n");
    // app.js itself is unchanged, but its import now has a target. The resolver therefore has to
    // be replaced when the listing grows, or the edge would keep pointing outside.
    auto [g3, cache3] = CallGraph::build(p.root(), p.files, cache2);
    EXPECT_EQ(edgesFrom(g3, "app.js"), (Lines{"app.js -> later @2 call"}));
    EXPECT_NE(cache3.resolver, cache2.resolver);
}

TEST(CallGraphBuild, StampSeesEditsThatKeepSizeAndModificationTime) {
    Project p{{"a.js", "function alpha() {}\n"}};
    settle();
    struct stat before {};
    ASSERT_EQ(::stat((p / "a.js").c_str(), &before), 0);
    auto [g1, cache] = CallGraph::build(p.root(), p.files, CallGraphCache());
    // Index 0 is the module symbol of a.js, so the function is at index 1.
    ASSERT_EQ(g1.symbols[1].name, "alpha");

    // Same size, and the modification time put back exactly as it was.
    p.write("a.js", "function gamma() {}\n");
    // utimensat takes the access time first and the modification time second.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (p / "a.js").c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat((p / "a.js").c_str(), &after), 0);
    // These checks guard the premise: alpha and gamma have the same length and the times were
    // restored. If size or time differed, the build below would notice the edit for a trivial
    // reason.
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    auto [g2, cache2] = CallGraph::build(p.root(), p.files, cache);
    EXPECT_EQ(g2.symbols[1].name, "gamma");

    // A file replaced by another one (new inode) with the same size and times.
    settle();
    // After the pause this build records a stamp that the next one would trust. Without it, the
    // next build could read the file again merely because the stamp was fresh, and the replacement
    // would go untested.
    auto [g3, cache3] = CallGraph::build(p.root(), p.files, cache2);
    writeFile(p / "a.tmp", "function delta() {}\n");
    const timespec same[2] = {after.st_atim, after.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (p / "a.tmp").c_str(), same, 0), 0);
    // Renaming over a.js puts the other file's inode behind the same path, while size and
    // modification time stay equal.
    ASSERT_EQ(::rename((p / "a.tmp").c_str(), (p / "a.js").c_str()), 0);
    auto [g4, cache4] = CallGraph::build(p.root(), p.files, cache3);
    EXPECT_EQ(g4.symbols[1].name, "delta");

    // Only the modification time changed: read and outlined again.
    settle();
    auto [g5, cache5] = CallGraph::build(p.root(), p.files, cache4);
    // The contents stay the same, so the graph could not reveal a second read. The test counts
    // reads instead.
    shOk("touch " + quote(p / "a.js"));
    CallGraph::BuildOptions::Statistics stats;
    CallGraph::BuildOptions options;
    options.statistics = &stats;
    CallGraph::build(p.root(), p.files, cache5, options);
    EXPECT_EQ(stats.sourcesRead.load(), 1);
}

TEST(CallGraphBuild, FileChangedJustBeforeABuildIsReadAgain) {
    // Two writes within one tick of the file-time clock leave identical stamps, so a stamp taken
    // right after a change is not trusted by the next build.
    Project p{{"a.js", "function alpha() {}\n"}};
    // There is deliberately no settle() here: the stamp has to be taken right after the write.
    auto [g1, cache] = CallGraph::build(p.root(), p.files, CallGraphCache());
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);  // after the build looked at the file
    struct stat st {};
    ASSERT_EQ(::stat((p / "a.js").c_str(), &st), 0);
    // The nanosecond part may be negative and the sum still holds: from 9.990 s to 10.010 s it is
    // 1 + (-0.98) = 0.02 s.
    const double age = (now.tv_sec - st.st_ctim.tv_sec) + (now.tv_nsec - st.st_ctim.tv_nsec) / 1e9;
    // The clock was read after the build, so the file was at most this old when the build looked
    // at it. Above the limit the stamp may rightly be trusted, and the expectation below would not
    // apply.
    if (age > 0.04) GTEST_SKIP() << "the machine was too slow to build right after the write";
    CallGraph::BuildOptions::Statistics stats;
    CallGraph::BuildOptions options;
    options.statistics = &stats;
    auto [g2, cache2] = CallGraph::build(p.root(), p.files, cache, options);
    EXPECT_EQ(stats.sourcesRead.load(), 1);
    expectSameGraph(g2, g1);

    settle();
    // The stamp in cache2 was also taken soon after the write. One more build after the pause is
    // needed to get a cache with a settled stamp.
    auto [g3, cache3] = CallGraph::build(p.root(), p.files, cache2);
    CallGraph::BuildOptions::Statistics settled;
    options.statistics = &settled;
    CallGraph::build(p.root(), p.files, cache3, options);
    EXPECT_EQ(settled.sourcesRead.load(), 0) << "once settled, the stamp is trusted";
}

TEST(CallGraphBuild, ConfigFiles) {
    // The directory plays no part; the file name decides, and it must match as a whole:
    // my-package.json is refused although it ends in package.json.
    EXPECT_TRUE(isCallGraphConfigFile("web/package.json"));
    EXPECT_TRUE(isCallGraphConfigFile("tsconfig.base.json"));
    EXPECT_TRUE(isCallGraphConfigFile("a/jsconfig.json"));
    EXPECT_TRUE(isCallGraphConfigFile("vite.config.ts"));
    EXPECT_TRUE(isCallGraphConfigFile("webpack.config.js"));
    EXPECT_TRUE(isCallGraphConfigFile("vue.config.js"));
    EXPECT_TRUE(isCallGraphConfigFile("vitest.config.mts"));
    EXPECT_FALSE(isCallGraphConfigFile("tsconfig.yaml"));
    EXPECT_FALSE(isCallGraphConfigFile("my-package.json"));

    // The path alias only works while tsconfig.json is read.
    const std::string tsconfig = "{\"compilerOptions\": {\"baseUrl\": \".\", \"paths\": {\"@lib/*\": [\"src/lib/*\"]}}}";
    Project p{{"tsconfig.json", tsconfig},
              {"src/lib/util.ts", "export function util() {}\n"},
              {"src/main.ts", "import { util } from '@lib/util';\nutil();\n"}};
    settle();
    auto [g, cache] = CallGraph::build(p.root(), p.files, CallGraphCache());
    EXPECT_EQ(edgesFrom(g, "main.ts"), (Lines{"main.ts -> util @2 call"}));
    ASSERT_EQ(cache.configs.count("tsconfig.json"), 1u);

    CallGraph::BuildOptions::Statistics stats;
    CallGraph::BuildOptions options;
    options.statistics = &stats;
    CallGraph::build(p.root(), p.files, cache, options);
    EXPECT_EQ(stats.configsRead.load(), 0) << "an unchanged config comes from the cache";

    // main.ts is not touched. Its edge must still change from util to an outside name, so cached
    // links may not outlive the configuration they were made with.
    p.write("tsconfig.json", "{}");
    settle();
    auto [g2, cache2] = CallGraph::build(p.root(), p.files, cache);
    EXPECT_EQ(cache2.configs.at("tsconfig.json").data, "{}");
    EXPECT_EQ(edgesFrom(g2, "main.ts"), (Lines{"main.ts -> ext:@lib/util.util @2 call"}));

    std::vector<std::string> unlisted = p.files;
    // tsconfig.json was given first, so it is the first listed path. It remains on disk, which
    // shows that the listing decides what the cache keeps.
    unlisted.erase(unlisted.begin());
    EXPECT_EQ(CallGraph::build(p.root(), unlisted, cache2).second.configs.count("tsconfig.json"), 0u);

    // 999,999 bytes are used; 1,000,000 are ignored and leave the cache.
    Project q{{"package.json", "{}" + std::string(999'997, ' ')}};
    // Two braces and 999,997 spaces make 999,999 bytes, the largest size still used. The rewrite
    // below adds one byte and passes cq along, so the old entry has to be dropped and not carried
    // over.
    auto [gq, cq] = CallGraph::build(q.root(), q.files, CallGraphCache());
    EXPECT_EQ(cq.configs.count("package.json"), 1u);
    q.write("package.json", "{}" + std::string(999'998, ' '));
    auto [gq2, cq2] = CallGraph::build(q.root(), q.files, cq);
    EXPECT_EQ(cq2.configs.count("package.json"), 0u);
}

TEST(CallGraphBuild, UnusableFiles) {
    Project p{{"real.js", "function real() {}\n"}};
    shOk("ln -s real.js " + quote(p / "link.js") + " && mkdir " + quote(p / "dir.js"));
    // One usable file, a symbolic link, a directory named like a script, a missing path and an
    // unsupported type. The first four have a supported extension and make up the fileCount of 4.
    std::vector<std::string> files = {"real.js", "link.js", "dir.js", "gone.js", "notes.txt"};
    auto [g, cache] = CallGraph::build(p.root(), files, CallGraphCache());
    EXPECT_EQ(g.fileCount, 4) << "every listed file of a supported language counts";
    EXPECT_EQ(g.skippedFiles, 0) << "files without a stamp are dropped, not skipped";
    EXPECT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(g.outlines.size(), 1u);

    // An empty listing still yields a resolver, unlike the shared CallGraph::empty(), whose
    // resolver is null.
    auto [none, emptyCache] = CallGraph::build(p.root(), {}, CallGraphCache());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.resolver != nullptr);
    EXPECT_TRUE(emptyCache.entries.empty());
    EXPECT_TRUE(emptyCache.configs.empty());

    // The link has no stamp although its target is a regular file, so real.js is not outlined a
    // second time under another name.
    EXPECT_FALSE(CallGraphCache::stamp(p.root(), "link.js"));
    EXPECT_FALSE(CallGraphCache::stamp(p.root(), "gone.js"));
    EXPECT_TRUE(CallGraphCache::stamp(p.root(), "real.js"));
}

TEST(CallGraphBuild, CancelledBuildThrows) {
    Project p;
    writeMesh(p);
    CallGraph::BuildOptions options;
    // This is true at the first poll, so the build has to give up before doing its work.
    options.cancelled = [] { return true; };
    EXPECT_THROW(CallGraph::build(p.root(), p.files, CallGraphCache(), options), CancelledError);
    // The callback holds a reference to this counter, so it must outlive the build. The answer
    // turns true at the 31st poll.
    int calls = 0;
    options.cancelled = [&calls] { return ++calls > 30; };  // late: while linking
    EXPECT_THROW(CallGraph::build(p.root(), p.files, CallGraphCache(), options), CancelledError);
}

TEST(CallGraphBuild, ListingKeepsNamesExactly) {
    TestRepo repo;
    // By default git prints names with quotes or non-ASCII letters escaped and in quotes. The
    // listing must return the raw names, or the files could not be opened.
    repo.write("src/with space.js", "export function spaced() {}\n");
    repo.write("src/quote\"d.js", "export function quoted() {}\n");
    repo.write("src/ünï.py", "def uni():\n    pass\n");
    repo.write(".gitignore", "ignored.js\n");
    repo.write("ignored.js", "function hidden() {}\n");
    repo.commitAll();
    // Written after the commit, so this file is untracked. It is expected in the listing, whereas
    // ignored.js is left out.
    repo.write("untracked.ts", "export function fresh() {}\n");

    std::vector<std::string> listed = CallGraph::projectFiles(repo.path());
    // Sorting makes the comparison independent of the order in which the paths are returned.
    std::sort(listed.begin(), listed.end());
    const Lines expected = {".gitignore", "src/quote\"d.js", "src/with space.js", "src/ünï.py", "untracked.ts"};
    EXPECT_EQ(listed, expected);

    GitRepository repository(repo.path());
    std::vector<std::string> viaRepository = callMapFiles(repository);
    std::sort(viaRepository.begin(), viaRepository.end());
    EXPECT_EQ(viaRepository, expected);

    CallGraph g = CallGraph::build(repo.path(), listed, CallGraphCache()).first;
    // .gitignore is listed but is not source. That each of the other four has an outline shows
    // that the listed names lead to the files on disk.
    EXPECT_EQ(g.fileCount, 4);
    EXPECT_EQ(g.outlines.size(), 4u);

    EXPECT_THROW(CallGraph::projectFiles(TempDir("not-a-repo-").path()), TovakError);
}

} // namespace
} // namespace tovak::test
