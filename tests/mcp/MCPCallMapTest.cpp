// callers, callees and endpoints over a small real project, the outline cache kept between calls,
// and the CodeGraph answer for projects that have its index.
#include "MCPTestSupport.h"

#include "TovakCore/base/FileIO.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tovak::test {
namespace {

// Runs the call map tools on small repositories written to disk and compares their answers, often
// as whole JSON objects, so that a changed key, order or line number shows up. Project writes and
// commits the sources, a TestServer is started on that folder, and answer or refusal sends one
// tool call and hands back its JSON or its error text. Later tests also look into the server's
// call cache or ask CallGraph directly, and the last one puts a shell script in the place of the
// codegraph command. Expected line numbers count lines in the source texts below, so an added line
// there moves them.
struct Project {
    TestRepo repo;
    Project() {
        repo.write("src/store.js", "export class Store {\n  load(id) {\n    return fetch('/api/items/' + id);\n  }\n}\n\n"
                                   "export function helper(a, b) {\n  return a + b;\n}\n");
        repo.write("src/a.js", "export function load() { return 1; }\n");
        repo.write("src/b.js", "export function load() { return 2; }\nexport function lonely() { return 3; }\n");
        repo.write("src/main.js", "import { helper } from './store.js';\nimport { load } from './a.js';\n\nhelper(1, 2);\n\n"
                                  "export function run() {\n  return load() + helper(3, 4);\n}\n");
        repo.write("src/ext.js", "import { format } from 'date-fns';\nexport function stamp(d) { return format(d); }\n");
        repo.write("server.js", "const express = require('express');\nconst app = express();\n"
                                "app.get('/api/items/:id', function getItem(req, res) { res.send('x'); });\n"
                                "app.post('/api/items', createItem);\nfunction createItem(req, res) { res.send('y'); }\n");
        // One request fits the GET route through its :id part, one fits the POST route by method
        // and path, and /api/nothing fits no route, so each outcome of the matching occurs.
        repo.write("client.js", "export function list() { return fetch('/api/items/7'); }\n"
                                "export function add() { return fetch('/api/items', { method: 'POST' }); }\n"
                                "export function orphan() { return fetch('/api/nothing'); }\n");
        repo.write("README.md", "# project\n");
        repo.commitAll("project");
    }
};

// The checks here are non-fatal because a function that returns a value cannot use the ASSERT
// macros. If the tool fails or its text is no JSON, the test is marked as failed and goes on with
// an empty Json, so a caller that dereferences a find result may then stop on a null pointer.
Json answer(TestServer& t, const std::string& tool, const Json::Object& arguments) {
    ToolAnswer a = t.call(tool, arguments);
    EXPECT_FALSE(a.isError) << a.text;
    auto json = a.json();
    EXPECT_TRUE(json) << a.text;
    return json.value_or(Json());
}

// The counterpart of answer: the call has to fail, and the error text is returned for an exact
// comparison. A call that succeeds fails the test here, with its output as the message.
std::string refusal(TestServer& t, const std::string& tool, const Json::Object& arguments) {
    ToolAnswer a = t.call(tool, arguments);
    EXPECT_TRUE(a.isError) << a.text;
    return a.text;
}

TEST(MCPCallMap, CallersAndCallees) {
    Project p;
    TestServer t(p.repo.path());
    EXPECT_EQ(answer(t, "callers", {{"function", Json("helper")}}), *Json::parse(R"j({
        "function":"helper","file":"src/store.js","line":7,"kind":"function",
        "callers":[{"function":"main.js (top level)","file":"src/main.js","lines":[4],"certain":true,"how":["call"]},
                   {"function":"run","file":"src/main.js","lines":[7],"certain":true,"how":["call"]}]})j"));
    EXPECT_EQ(answer(t, "callees", {{"function", Json("run")}}), *Json::parse(R"j({
        "function":"run","file":"src/main.js","line":6,"kind":"function",
        "calls":[{"function":"helper","lines":[7],"certain":true,"how":["call"],"definedIn":"src/store.js:7"},
                 {"function":"load","lines":[7],"certain":true,"how":["call"],"definedIn":"src/a.js:1"}]})j"));
    EXPECT_EQ(answer(t, "callees", {{"function", Json("stamp")}}), *Json::parse(R"j({
        "function":"stamp","file":"src/ext.js","line":2,"kind":"function",
        "calls":[{"function":"date-fns.format","lines":[2],"certain":true,"how":["call"],"external":true}]})j"))
        << "an outside function has no definedIn";
    EXPECT_EQ(answer(t, "callers", {{"function", Json("lonely")}}), *Json::parse(R"j({
        "function":"lonely","file":"src/b.js","line":2,"kind":"function","callers":[],
        "note":"No callers found. That does not prove nobody uses it: dynamic calls are not seen."})j"));
    EXPECT_EQ(answer(t, "callers", {{"function", Json("createItem")}}).find("callers")->arrayPtr()->at(0),
              *Json::parse(R"j({"function":"server.js (top level)","file":"server.js","lines":[4],"certain":true,
                               "how":["reference"]})j"));
    EXPECT_EQ(answer(t, "callees", {{"function", Json("Store.load")}}).stringAt("kind"), std::optional<std::string>("method"));
}

TEST(MCPCallMap, FindingTheFunction) {
    Project p;
    TestServer t(p.repo.path());
    // The text lists the candidates by path and then line, and a method appears with its class
    // name. Both refusals below must give it word for word.
    const std::string several = "Several functions are named load; pass `file`: load (src/a.js:1), load (src/b.js:1), "
                                "Store.load (src/store.js:2)";
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("load")}}), several);
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("load")}, {"file", Json("")}}), several) << "an empty file is none";
    // Spaces and tabs around the function name are cut off before the lookup, and the file then
    // picks one of the three functions named load.
    EXPECT_EQ(answer(t, "callers", {{"function", Json(" \t load\t")}, {"file", Json("src/b.js")}}).stringAt("file"),
              std::optional<std::string>("src/b.js"));
    EXPECT_EQ(answer(t, "callers", {{"function", Json("Store.load")}}).stringAt("function"), std::optional<std::string>("Store.load"));
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("load")}, {"file", Json("./src/b.js")}}),
              "No function named load in ./src/b.js. Similar: load (src/a.js:1), load (src/b.js:1), Store.load (src/store.js:2)")
        << "paths are compared exactly; similar names are not narrowed by the file";
    // Blank text, empty text, a number and null are all treated like an argument that was left
    // out, so one message serves them all.
    for (Json missing : {Json("   "), Json(""), Json(5), Json(nullptr)}) {
        EXPECT_EQ(refusal(t, "callers", {{"function", missing}}), "`function` is required.") << missing.data();
    }
    EXPECT_EQ(refusal(t, "callees", {}), "`function` is required.");

    // A name without similar names is searched again by its first characters: three for a short name,
    // two thirds of a longer one.
    CallGraph graph = *t.server.projectGraph(t.server.repository({}));
    // These two checks prove that the plain search finds nothing, so the suggestions below must
    // come from the second search with the shortened name. "helx" is cut to "hel", and the nine
    // characters of "helperxxx" are cut to six, "helper".
    ASSERT_TRUE(graph.search("helx", 5).empty());
    ASSERT_TRUE(graph.search("helperxxx", 5).empty());
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("helx")}}), "No function named helx. Similar: helper (src/store.js:7)");
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("helperxxx")}}),
              "No function named helperxxx. Similar: helper (src/store.js:7)");
    // When the shortened search finds nothing either, the "Similar:" part is left out altogether,
    // while the file that was asked for is still named.
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("zzzz")}, {"file", Json("src/a.js")}}), "No function named zzzz in src/a.js.");
}

TEST(MCPCallMap, Endpoints) {
    Project p;
    TestServer t(p.repo.path());
    Json all = answer(t, "endpoints", {});
    // Exactly two keys, endpoints and requestsWithNoRoute: an answer that was not cut short
    // carries nothing else.
    ASSERT_EQ(all.objectPtr()->size(), 2u);
    const Json::Array& endpoints = *all.find("endpoints")->arrayPtr();
    ASSERT_EQ(endpoints.size(), 2u);
    EXPECT_EQ(endpoints[0].stringAt("endpoint"), std::optional<std::string>("GET /api/items/:id"));
    // The inline function has a name, getItem, and still no handler is reported. The handler key
    // is absent then, not empty, unlike in the POST entry below.
    EXPECT_EQ(endpoints[0].find("handler"), nullptr);
    EXPECT_EQ(endpoints[0].find("calledFrom")->arrayPtr()->at(0),
              *Json::parse(R"j({"request":"GET /api/items/7","function":"list","file":"client.js","line":1,"certain":true})j"));
    EXPECT_EQ(endpoints[1], *Json::parse(R"j({"endpoint":"POST /api/items","file":"server.js","line":4,"handler":"createItem",
        "calledFrom":[{"request":"POST /api/items","function":"add","file":"client.js","line":2,"certain":true}]})j"));
    EXPECT_EQ(*all.find("requestsWithNoRoute"),
              *Json::parse(R"j([{"request":"GET /api/nothing","function":"orphan","file":"client.js","line":3,"certain":true}])j"));

    // The filter is matched against labels such as "POST /api/items", so a method name works as
    // well as a piece of the path.
    Json post = answer(t, "endpoints", {{"filter", Json("POST")}});
    ASSERT_EQ(post.find("endpoints")->arrayPtr()->size(), 1u);
    EXPECT_EQ(post.find("endpoints")->arrayPtr()->at(0).stringAt("endpoint"), std::optional<std::string>("POST /api/items"));
    EXPECT_EQ(*post.find("requestsWithNoRoute"), Json::array()) << "a filter lists no unmatched requests";
    EXPECT_EQ(answer(t, "endpoints", {{"filter", Json("server.js")}}).find("endpoints")->arrayPtr()->size(), 0u)
        << "the filter looks at the label only";

    // The old routes are replaced by 250 new ones, of which the answer may show 200. The same
    // server is used again, so this also needs it to notice that server.js has changed since the
    // last call.
    std::string routes = "const express = require('express');\nconst app = express();\n";
    for (int i = 0; i < 250; ++i) routes += "app.get('/r" + std::to_string(i) + "', (req, res) => res.send(''));\n";
    p.repo.write("server.js", routes);
    Json many = answer(t, "endpoints", {});
    EXPECT_EQ(many.find("endpoints")->arrayPtr()->size(), 200u);
}

TEST(MCPCallMap, TheOutlineCacheBelongsToOneRepository) {
    Project first;
    Project second;
    TestServer t(first.repo.path());
    // A file changed within the last moments is read again by the next build (its stamp could
    // still change without a visible difference), so the files must settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    answer(t, "callers", {{"function", Json("helper")}});
    // The cache holds the outlines of one repository at a time, under paths relative to its root.
    // callCacheRoot says which repository those paths belong to, and it must change together with
    // the entries.
    ASSERT_EQ(t.server.callCacheRoot, std::optional<std::string>(first.repo.path()));
    // Held here, so that no later outline can take the same address.
    SharedOutline main = t.server.callCache.entries.at("src/main.js").outline;
    SharedOutline store = t.server.callCache.entries.at("src/store.js").outline;
    // The comparisons below are between pointers, not contents: equal pointers show that nothing
    // was parsed or built again, which equal answers alone could not show.
    std::shared_ptr<const CallGraph> graph = t.server.callCache.graph;
    Json again = answer(t, "callers", {{"function", Json("helper")}});
    EXPECT_EQ(again, answer(t, "callers", {{"function", Json("helper")}}));
    EXPECT_EQ(t.server.callCache.entries.at("src/main.js").outline, main) << "an unchanged file is not read again";
    EXPECT_EQ(t.server.callCache.graph, graph) << "an unchanged project keeps its very graph";

    // The new text drops the call at the top level, so run is the one caller left. The next checks
    // show that the work is limited to what changed: main.js gets a new outline, store.js keeps
    // its old one, and the graph that joins them is built anew.
    first.repo.write("src/main.js", "import { helper } from './store.js';\nexport function run() {\n  return helper(3, 4);\n}\n");
    Json changed = answer(t, "callers", {{"function", Json("helper")}});
    EXPECT_EQ(changed.find("callers")->arrayPtr()->size(), 1u);
    EXPECT_NE(t.server.callCache.entries.at("src/main.js").outline, main);
    EXPECT_EQ(t.server.callCache.entries.at("src/store.js").outline, store);
    EXPECT_NE(t.server.callCache.graph, graph);

    // A file that joins the project, and one that leaves it, are seen at the next call.
    first.repo.write("src/extra.js", "import { helper } from './store.js';\nexport const more = () => helper(5, 6);\n");
    // The new file has not been committed and is found all the same. The two callers are run in
    // main.js and the one in extra.js; once the file is gone again, the count drops back to one.
    EXPECT_EQ(answer(t, "callers", {{"function", Json("helper")}}).find("callers")->arrayPtr()->size(), 2u);
    ::unlink((first.repo / "src/extra.js").c_str());
    EXPECT_EQ(answer(t, "callers", {{"function", Json("helper")}}).find("callers")->arrayPtr()->size(), 1u);

    // Both projects have the same files with the same relative paths, so a cache that looked at
    // paths alone could hand the outlines of the first to the second. The old store outline is
    // still held here, so a different pointer really means a new outline.
    answer(t, "callers", {{"function", Json("helper")}, {"repo", Json(second.repo.path())}});
    EXPECT_EQ(t.server.callCacheRoot, std::optional<std::string>(second.repo.path()));
    EXPECT_NE(t.server.callCache.entries.at("src/store.js").outline, store) << "another repository starts afresh";
}

// The check that lets an unchanged project keep its graph sees every kind of change: it answers
// yes only where a build would hand back the cached graph itself.
TEST(MCPCallMap, AGraphIsCurrentOnlyWhileNothingOfItChanged) {
    struct Case {
        const char* change;
        // Changes the files on disk, the list of files, or both. The list was taken before the
        // change, so a case that adds a file has to add it to the list by hand, as a new listing
        // would.
        std::function<void(Project&, std::vector<std::string>&)> make;
        bool current;
    };
    const Case cases[] = {
        {"nothing", [](Project&, std::vector<std::string>&) {}, true},
        {"a file that is no source", [](Project& p, std::vector<std::string>& files) {
             // This is the one real change after which the graph stays current: the file is new in
             // the list, but the call map does not read Markdown.
             p.repo.write("notes.md", "x");
             files.push_back("notes.md");
         }, true},
        {"a source rewritten, same size", [](Project& p, std::vector<std::string>&) {
             // Only the digit differs, so the length stays the same and a check of the file size
             // alone would miss the change.
             p.repo.write("src/a.js", "export function load() { return 9; }\n");
         }, false},
        {"a source gone", [](Project& p, std::vector<std::string>&) { ::unlink((p.repo / "src/a.js").c_str()); }, false},
        {"a source added", [](Project& p, std::vector<std::string>& files) {
             p.repo.write("src/new.js", "export const n = 1;\n");
             files.push_back("src/new.js");
         }, false},
        {"a source listed twice", [](Project&, std::vector<std::string>& files) { files.push_back("src/a.js"); }, false},
        {"a config added", [](Project& p, std::vector<std::string>& files) {
             // package.json is not a source file either, yet unlike notes.md it makes the graph
             // outdated.
             p.repo.write("package.json", "{}");
             files.push_back("package.json");
         }, false},
        {"a source turned into a link", [](Project& p, std::vector<std::string>&) {
             ::unlink((p.repo / "src/a.js").c_str());
             // The path stays in the list and can still be read through the link, now with the
             // text of b.js, so checking that the file exists is not enough. A failed ASSERT
             // leaves just this lambda, not the test around it.
             ASSERT_EQ(::symlink("b.js", (p.repo / "src/a.js").c_str()), 0);
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        Project p;
        std::vector<std::string> files = CallGraph::projectFiles(p.repo.path());
        // Building from an empty cache reads every source, and the second part of the result is
        // the cache that a later call would start from.
        CallGraphCache cache = CallGraph::build(p.repo.path(), files, CallGraphCache()).second;
        // As the stamps are once the files have settled (a just-written file is never trusted).
        for (auto& [path, entry] : cache.entries) entry.stamp = *CallGraphCache::stamp(p.repo.path(), path);
        // Without this starting point the cases that expect false would prove nothing, since the
        // graph might have been outdated before the change was made.
        ASSERT_TRUE(CallGraph::isCurrent(p.repo.path(), files, cache));
        c.make(p, files);
        EXPECT_EQ(CallGraph::isCurrent(p.repo.path(), files, cache), c.current);
    }
    Project p;
    std::vector<std::string> files = CallGraph::projectFiles(p.repo.path());
    EXPECT_FALSE(CallGraph::isCurrent(p.repo.path(), files, CallGraphCache())) << "nothing built yet";
    CallGraphCache built = CallGraph::build(p.repo.path(), files, CallGraphCache()).second;
    // Added text makes this stored stamp differ from the one on disk. The check must compare
    // stamps entry by entry, and one that differs is enough to refuse the whole graph.
    built.entries.begin()->second.stamp += "~";
    EXPECT_FALSE(CallGraph::isCurrent(p.repo.path(), files, built)) << "a file that had not settled is read again";
}

TEST(MCPCallMap, TheProjectMustHaveSourceFilesAndNotTooMany) {
    Project small;
    TestServer t(small.repo.path());
    // Fills the cache with a good project first, so that the end of the test can check that the
    // refusals in between left it alone.
    answer(t, "callers", {{"function", Json("helper")}});

    TestRepo docs;
    docs.write("README.md", "x");
    docs.write("main.go", "package main\n");
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("x")}, {"repo", Json(docs.path())}}),
              "No JavaScript, TypeScript or Python files: the call map reads only those.");
    EXPECT_EQ(refusal(t, "endpoints", {{"repo", Json(docs.path())}}),
              "No JavaScript, TypeScript or Python files: the call map reads only those.");

    TestRepo many;
    // Creates f1.js to f20001.js, one file more than the limit. printf repeats its format for each
    // number, and xargs gives touch many names at a time, which avoids starting a process per
    // file. The files are empty and not committed, and they count all the same.
    many.run("printf 'f%d.js\\n' $(seq 1 20001) | xargs touch");
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("x")}, {"repo", Json(many.path())}}),
              "20001 source files: too many to read for one call (the limit is 20000).");
    EXPECT_EQ(t.server.callCacheRoot, std::optional<std::string>(small.repo.path())) << "a refusal keeps the cache";
    EXPECT_TRUE(t.server.callCache.entries.count("src/main.js"));
}

// A fake codegraph command: it records its arguments and prints the answer the test sets.
struct FakeCodeGraph {
    // Must stay the first member: members are initialised in the order of their declaration, and
    // the three paths below are made from this folder.
    TempDir folder;
    std::string program = folder / "codegraph";
    std::string arguments = folder / "arguments";
    std::string answerFile = folder / "answer.json";
    FakeCodeGraph() {
        // The script writes one argument per line and replaces the record of the run before. It
        // does so before it looks for the file "fail", so a failing run leaves a record too. Both
        // the failure and the answer are read from files at run time, so a test can change them
        // without writing the script again.
        writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + quote(arguments) + "\nif [ -f " + quote(folder / "fail") +
                               " ]; then echo boom >&2; exit 1; fi\ncat " + quote(answerFile) + "\n");
        ::chmod(program.c_str(), 0755);
    }
    void answer(const std::string& json) const { writeFile(answerFile, json); }
    // There is no way back: once this has been called, each later run of the script ends with
    // status 1 and "boom", whatever answer is set.
    void fail() const { writeFile(folder / "fail", ""); }
};

TEST(MCPCallMap, CodeGraphAnswersForOtherLanguages) {
    TestRepo go;
    go.write("cmd/main.go", "package main\nfunc main() { serve() }\n");
    // The content is no real database. The file's presence is what makes the server turn to
    // CodeGraph, and the fake command does not read it.
    go.write(".codegraph/codegraph.db", "index");
    FakeCodeGraph codegraph;
    // The target's path is absolute and the caller's is relative. The expected answer has both
    // relative to the repository, so the server has to cut off the root where it is present and
    // leave other paths as they are.
    codegraph.answer(R"j({"targets":[{"name":"serve","kind":"function","filePath":")j" + go.path() +
                     R"j(/cmd/server.go","startLine":10}],
        "callers":[{"name":"main","kind":"function","filePath":"cmd/main.go","startLine":2,"relationships":["calls"]}],
        "ambiguous":true,"truncated":true})j");
    TestServer t(go.path());
    t.codeGraph = codegraph.program;

    // The answer is translated, not passed on: relationships becomes how, startLine becomes line,
    // and ambiguous becomes the note. The target has no relationships, which gives an empty how
    // list and not an absent one.
    const Json expected = *Json::parse(R"j({"function":"serve","kind":"function","file":"cmd/server.go","line":10,"how":[],
        "source":"CodeGraph (its own index; lines are where each function is defined)",
        "callers":[{"function":"main","kind":"function","file":"cmd/main.go","line":2,"how":["calls"]}],
        "note":"Several definitions share the name; the list is all of them together. Pass `file` to pick one.",
        "truncated":true})j");
    EXPECT_EQ(answer(t, "callers", {{"function", Json("serve")}, {"file", Json("cmd/main.go")}}), expected)
        << "a file of another language goes straight to CodeGraph";
    EXPECT_EQ(lines(readFile(codegraph.arguments)),
              (std::vector<std::string>{"callers", "serve", "--json", "-p", go.path(), "-l", "100", "-f", "cmd/main.go"}));
    EXPECT_EQ(answer(t, "callers", {{"function", Json("serve")}}), expected)
        << "the built-in map has no source files here, so CodeGraph answers";

    // The fake still prints an answer with callers in it. The callees tool looks for its own key,
    // gives an empty list when that is absent, and must not let the callers through.
    Json callees = answer(t, "callees", {{"function", Json("serve")}, {"file", Json("cmd/main.go")}});
    EXPECT_EQ(*callees.find("callees"), Json::array()) << "the answer names no callees";
    EXPECT_EQ(callees.find("callers"), nullptr);

    // An answer without targets means that CodeGraph does not know the name either, which is a
    // refusal and not an empty list of callers.
    codegraph.answer(R"j({"targets":[]})j");
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("serve")}, {"file", Json("cmd/main.go")}}),
              "No function named serve in Tovak's call map or in CodeGraph.");
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("serve")}}),
              "No JavaScript, TypeScript or Python files: the call map reads only those.")
        << "when CodeGraph fails too, the built-in map's reason is shown";
    codegraph.fail();
    // What the command wrote to its error output becomes the refusal, without the line break that
    // echo adds.
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("serve")}, {"file", Json("cmd/main.go")}}), "boom");
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("serve")}}),
              "No JavaScript, TypeScript or Python files: the call map reads only those.");
    t.codeGraph.reset();
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("serve")}, {"file", Json("cmd/main.go")}}),
              "The project has a CodeGraph index, but no `codegraph` command was found.");
    // The name is checked before the command is looked for: no command is set at this point, and
    // still the refusal is about the empty name.
    EXPECT_EQ(refusal(t, "callers", {{"function", Json("   ")}, {"file", Json("cmd/main.go")}}), "`function` is required.");

    // A name that the command would read as an option is refused, in English like every refusal.
    t.codeGraph = codegraph.program;
    codegraph.answer(R"j({"targets":[]})j");
    ::unlink(codegraph.arguments.c_str());
    // The second name has a space in front, so the check must come after trimming, or " -p" would
    // slip past it as an ordinary name. The file is checked in the same way as the function.
    const std::vector<std::pair<Json::Object, std::string>> options = {
        {{{"function", Json("--help")}, {"file", Json("cmd/main.go")}}, "--help"},
        {{{"function", Json(" -p")}, {"file", Json("cmd/main.go")}}, "-p"},
        {{{"function", Json("serve")}, {"file", Json("-l.go")}}, "-l.go"},
    };
    for (const auto& [arguments, name] : options) {
        EXPECT_EQ(refusal(t, "callers", arguments), "CodeGraph is not asked about a name that starts with \"-\": " + name);
    }
    // The record of the earlier runs was deleted above, so a file here could come only from one of
    // these three calls.
    EXPECT_FALSE(tovak::pathExists(codegraph.arguments)) << "the command never ran";
}

} // namespace
} // namespace tovak::test
