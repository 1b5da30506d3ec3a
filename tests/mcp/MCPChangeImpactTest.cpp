// change_impact over real uncommitted changes: removed, renamed and re-signed functions, deleted
// and new files, the bounds, and the hunk headers it reads.
#include "MCPTestSupport.h"

namespace tovak::test {
namespace {

// Checks the change_impact tool by committing a small project, editing the working tree and
// reading what the tool says about the difference to HEAD. impact makes the call and returns its
// JSON, and fileNames and texts take the lists out of it. ChangedProject holds one set of edits
// that two tests share, while the test of the bounds builds a larger repository of its own. The
// last test needs no repository: it gives diff text straight to MCPServer::changedLines, which
// turns hunk headers into line numbers.
Json impact(TestServer& t, const Json::Object& arguments = {}) {
    ToolAnswer a = t.call("change_impact", arguments);
    EXPECT_FALSE(a.isError) << a.text;
    return a.json().value_or(Json());
}

// Keeps the order of the answer, which the tests compare too. An entry without a file name becomes
// "?", so it shows up as a difference instead of disappearing, and an answer without a files list
// gives an empty result.
std::vector<std::string> fileNames(const Json& answer) {
    std::vector<std::string> names;
    if (const Json* files = answer.find("files"); files && files->isArray()) {
        for (const Json& f : *files->arrayPtr()) names.push_back(f.stringAt("file").value_or("?"));
    }
    return names;
}

// Takes a pointer so that the result of find can be passed on directly: a key that is absent gives
// an empty list, just like a value that is not an array.
std::vector<std::string> texts(const Json* list) {
    std::vector<std::string> out;
    if (list && list->isArray()) {
        for (const Json& item : *list->arrayPtr()) out.push_back(item.string().value_or("?"));
    }
    return out;
}

// This is also the summary when the time ran out before every file was looked at, as the test of
// the bounds shows. The notChecked list then tells how far it reaches.
const std::string allClear = "No call is left pointing at a removed function or passing arguments that do not fit.";
const std::string noChanges = "No changed JavaScript, TypeScript or Python files.";

TEST(MCPChangeImpact, NothingToCompareWith) {
    TestRepo repo;
    repo.write("a.js", "export function f() {}\n");
    // Staged but not committed: the index has content, but there is no HEAD yet, and the tool
    // needs one to compare with.
    repo.git({"add", "a.js"});
    TestServer t(repo.path());
    ToolAnswer a = t.call("change_impact");
    EXPECT_TRUE(a.isError);
    EXPECT_EQ(a.text, "No commits yet: there is nothing to compare the changes with.");

    repo.commitAll("first");
    repo.write("README.md", "changed\n");
    Json answer = impact(t);
    // The whole object is compared, so no further key may appear when there is nothing to report.
    // comparedWith is the bare "HEAD" here; the longer text about staged changes comes with an
    // answer that has files in it.
    EXPECT_EQ(answer, Json::object({{"repository", repo.path()}, {"comparedWith", "HEAD"}, {"files", Json::array()},
                                    {"summary", noChanges}}));
}

struct ChangedProject {
    TestRepo repo;
    ChangedProject() {
        repo.write("src/a.js", "export function load() {\n  return 1;\n}\n");
        repo.write("src/util.js", "export function pad(s) {\n  return s;\n}\n");
        repo.write("src/store.js", "export function helper(a, b) {\n  return a + b;\n}\n");
        repo.write("src/main.js", "import { load } from './a.js';\nimport { pad } from './util.js';\n"
                                  "import { helper } from './store.js';\n\nexport function run(args) {\n"
                                  "  pad('x');\n  helper(...args);\n  helper(1, 2, 3);\n  return load() + helper(3, 4);\n}\n");
        repo.write("README.md", "# p\n");
        // Everything up to here becomes HEAD. What is written after it is the change that the
        // tests examine, and main.js is left alone, so its calls are the ones that break.
        repo.commitAll("project");
        // The turn's work: load renamed, util.js deleted, helper given a third parameter, a new file.
        repo.write("src/a.js", "export function fetchAll() {\n  return 1;\n}\n");
        repo.run("rm src/util.js");
        repo.write("src/store.js", "export function helper(a, b, c) {\n  return a + b + c;\n}\n");
        repo.write("src/fresh.js", "import { helper } from './store.js';\nexport function fresh() {\n  return helper(1, 2, 3);\n}\n");
        // This file is staged and the other edits are not, so the tool has to look at both kinds
        // together to list all four source files.
        repo.git({"add", "src/fresh.js"});
        repo.write("README.md", "# changed\n");
    }
};

TEST(MCPChangeImpact, WhatTheChangesBreak) {
    ChangedProject p;
    TestServer t(p.repo.path());
    Json answer = impact(t);
    EXPECT_EQ(answer.stringAt("repository"), p.repo.path());
    EXPECT_EQ(answer.stringAt("comparedWith"), std::optional<std::string>("HEAD (staged and not staged together)"));
    EXPECT_EQ(fileNames(answer), (std::vector<std::string>{"src/a.js", "src/fresh.js", "src/store.js", "src/util.js"}))
        << "in git's order; the README is not a source file";
    // The key is absent when every changed file was examined, not present with an empty list.
    EXPECT_EQ(answer.find("notChecked"), nullptr);
    const Json::Array& files = *answer.find("files")->arrayPtr();

    const Json& renamed = files[0];
    // Only the name in the first line of a.js changed, and the tool reports a rename with its new
    // name. The call is looked up in main.js, a file that is not itself part of the change.
    EXPECT_EQ(*renamed.find("removedButStillCalled"), *Json::parse(R"j([{"function":"load","renamedTo":"fetchAll",
        "stillCalledFrom":[{"file":"src/main.js","line":9,"caller":"run","certain":true}]}])j"));
    EXPECT_EQ(renamed.find("parameterChanges"), nullptr);
    EXPECT_EQ(renamed.find("changedFunctions")->arrayPtr()->at(0).stringAt("function"), std::optional<std::string>("fetchAll"));

    const Json& added = files[1];
    EXPECT_EQ(added.find("removedButStillCalled"), nullptr) << "a new file has no old contents";
    EXPECT_EQ(added.find("parameterChanges"), nullptr);
    // A function that nobody calls keeps an empty calledFrom list, whereas the keys for removed
    // functions and changed parameters are left out when they have nothing to say.
    EXPECT_EQ(*added.find("changedFunctions"), *Json::parse(R"j([{"function":"fresh","line":2,"calledFrom":[]}])j"));

    const Json& resigned = files[2];
    const Json& change = resigned.find("parameterChanges")->arrayPtr()->at(0);
    EXPECT_EQ(change.stringAt("function"), std::optional<std::string>("helper"));
    EXPECT_EQ(change.stringAt("before"), std::optional<std::string>("(a, b)"));
    EXPECT_EQ(change.stringAt("after"), std::optional<std::string>("(a, b, c)"));
    // helper(3, 4) passes two arguments where three are now declared, and the text names the
    // parameter left without a value, c.
    EXPECT_EQ(*change.find("callsThatDoNotFit"), *Json::parse(R"j([{"file":"src/main.js","line":9,"caller":"run",
        "problem":"少了 1 个参数（c）","certain":true}])j"));
    EXPECT_EQ(change.integerAt("callsThatFit"), std::optional<std::int64_t>(2)) << "helper(1, 2, 3) twice";
    // The number of arguments in helper(...args) cannot be known from the source, so that call is
    // counted apart, neither as fitting nor as broken.
    EXPECT_EQ(change.integerAt("spreadCallsNotChecked"), std::optional<std::int64_t>(1));
    const Json& changedHelper = resigned.find("changedFunctions")->arrayPtr()->at(0);
    EXPECT_EQ(changedHelper.stringAt("function"), std::optional<std::string>("helper"));
    // Entries are per caller and not per call: run calls helper three times and fresh once, which
    // makes four calls but two entries.
    EXPECT_EQ(changedHelper.find("calledFrom")->arrayPtr()->size(), 2u) << "run and fresh";

    const Json& deleted = files[3];
    EXPECT_EQ(deleted, *Json::parse(R"j({"file":"src/util.js","deleted":true,"removedButStillCalled":[{"function":"pad",
        "stillCalledFrom":[{"file":"src/main.js","line":6,"caller":"run","certain":true}]}]})j"))
        << "a deleted file has only its removed functions";

    EXPECT_EQ(answer.stringAt("summary"),
              std::optional<std::string>("2 call(s) still use a removed or renamed name; 1 call(s) do not fit changed "
                                         "parameters. Fix them, or tell the user why they are fine."));
}

TEST(MCPChangeImpact, ThePathsArgument) {
    ChangedProject p;
    TestServer t(p.repo.path());
    Json only = impact(t, {{"paths", Json::array({"src/a.js", "src/main.js", "nope.js"})}});
    EXPECT_EQ(fileNames(only), (std::vector<std::string>{"src/a.js"})) << "named files that did not change are ignored";
    EXPECT_EQ(fileNames(impact(t, {{"paths", Json("src/a.js")}})).size(), 4u) << "a text is not a list: all files";
    EXPECT_EQ(fileNames(impact(t, {{"paths", Json::array({"src/a.js", 3})}})).size(), 4u) << "not every element is text";
    // An empty list is a valid choice of no files, so nothing is examined. That differs from the
    // two malformed values above, which are ignored and give all four files.
    Json none = impact(t, {{"paths", Json::array()}});
    EXPECT_EQ(none.stringAt("comparedWith"), std::optional<std::string>("HEAD"));
    EXPECT_EQ(none.stringAt("summary"), std::optional<std::string>(noChanges));
}

TEST(MCPChangeImpact, TheBounds) {
    TestRepo repo;
    repo.write("target.js", "export function target() {}\n");
    std::string calls = "import { target } from './target.js';\n";
    for (int i = 0; i < 40; ++i) calls += "target();\n";
    repo.write("calls.js", calls);
    // Counting from 100 keeps all the names equally long, so f100.js to f124.js sort the same way
    // as text and as numbers. The lists expected below depend on that.
    for (int i = 0; i < 25; ++i) repo.write("f" + std::to_string(100 + i) + ".js", "export function f() {}\n");
    repo.commitAll("project");
    repo.write("target.js", "export function other() {}\n");
    for (int i = 0; i < 25; ++i) repo.write("f" + std::to_string(100 + i) + ".js", "export function g() {}\n");

    TestServer t(repo.path());
    Json answer = impact(t);
    ASSERT_EQ(fileNames(answer).size(), 20u);
    EXPECT_EQ(fileNames(answer).front(), "f100.js");
    std::vector<std::string> notChecked = texts(answer.find("notChecked"));
    // There are 26 changed files, the 25 numbered ones and target.js. The first 20 are examined
    // and the other six are named here, so the reader learns what was left out.
    EXPECT_EQ(notChecked, (std::vector<std::string>{"f120.js", "f121.js", "f122.js", "f123.js", "f124.js", "target.js"}));

    Json targetOnly = impact(t, {{"paths", Json::array({"target.js"})}});
    const Json& removed = targetOnly.find("files")->arrayPtr()->at(0).find("removedButStillCalled")->arrayPtr()->at(0);
    // The file calls target 40 times, and 30 of those places are listed. Naming target.js in paths
    // is what brings it within the limit of 20 files.
    EXPECT_EQ(removed.find("stillCalledFrom")->arrayPtr()->size(), 30u);
    EXPECT_EQ(targetOnly.stringAt("summary"),
              std::optional<std::string>("40 call(s) still use a removed or renamed name; 0 call(s) do not fit changed "
                                         "parameters. Fix them, or tell the user why they are fine."))
        << "the summary counts every certain site, not only those shown";

    // A clock that moves 31 seconds while the first file is examined: nothing after it is started.
    int reads = 0;
    // The first two readings of the clock give 1000 and every later one 1031. This fits a server
    // that reads it once at the start and once before each file. If it read the clock more often
    // before the first file, the jump would come too early and the threshold here would have to
    // move.
    t.tick = [&] { return 1000.0 + (++reads > 2 ? 31 : 0); };
    Json late = impact(t);
    EXPECT_EQ(fileNames(late), (std::vector<std::string>{"f100.js"}));
    // One file of 26 was examined, so 25 remain. This list is not cut at 20 as the list of
    // examined files is.
    EXPECT_EQ(texts(late.find("notChecked")).size(), 25u);
    EXPECT_EQ(late.stringAt("summary"), std::optional<std::string>(allClear));
}

TEST(MCPChangeImpact, HunkHeadersGiveLinesAndGaps) {
    struct Case {
        std::string diff;
        // Line numbers in the new version of the file. Context lines inside a hunk are included,
        // not just added ones: a hunk at +1,3 that holds "a", an added "c" and "d" gives 1, 2 and
        // 3.
        std::vector<int> lines;
        // Places where lines were only removed. The header then has a new count of 0 and names the
        // line before the removal, so "+4,0" gives the gap 5, the line that now follows it, and
        // "+19,0" gives 20.
        std::vector<int> gaps;
    };
    const Case cases[] = {
        {"@@ -5,2 +4,0 @@\n-a\n-b\n", {}, {5}},
        {"@@ -9,0 +10,3 @@\n+a\n+b\n+c\n", {10, 11, 12}, {}},
        {"@@ -3 +3 @@ ctx\n-a\n+b\n", {3}, {}},
        {"diff --git a/x b/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-a\n-b\n+c\n+d\n@@ -20,1 +19,0 @@\n-e\n@@ -30 +29,2 @@\n-f\n+g\n+h\n",
         {1, 2, 29, 30}, {20}},
        {"@@ -1 +x @@\n@@ no numbers @@\n", {}, {}},
        {"@@ -1 +7,abc @@\n+a\n", {7}, {}},
        {"+5 not a header\n", {}, {}},
        {"@@ -1 +99999999999 @@\n+a\n", {}, {}},
        // A count is believed only as far as the lines that follow bear it out.
        {"@@ -1 +1,555555555 @@\n+a\n+b\n", {1, 2}, {}},
        {"@@ -1 +1,2147483647 @@\n+a\n\\ No newline at end of file\n+b\n@@ -9 +9,3 @@\n+c\n", {1, 2, 9}, {}},
        {"@@ -1,3 +1,3 @@\n a\n-b\n+c\n d\ndiff --git a/y b/y\n+e\n", {1, 2, 3}, {}},
        {"@@ -1 +4,9 @@\n", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.diff);
        ChangedLines changed = MCPServer::changedLines(c.diff);
        EXPECT_EQ(changed.lines, c.lines);
        EXPECT_EQ(changed.gaps, c.gaps);
    }
}

} // namespace
} // namespace tovak::test
