// `tovak-hook mcp` as the agents start it: over its real standard input and output, first with the
// raw lines no SDK sends, then driven by the official MCP TypeScript SDK client.
#include "MCPTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tovak::test {
namespace {

// TOVAK_BIN_DIR has to be defined by the build as a string literal, since it is joined to the
// program name by literal concatenation.
const std::string hook = TOVAK_BIN_DIR "/tovak-hook";

// Splits with lines(), which drops a tail that has no line feed, so the check of the last byte
// below is what catches a half-written reply. A line that does not parse is reported and left out,
// so later indexes shift; callers therefore check the count before they index.
std::vector<Json> jsonLines(const std::string& out) {
    std::vector<Json> replies;
    for (const auto& line : lines(out)) {
        auto json = Json::parse(line);
        EXPECT_TRUE(json && json->isObject()) << "not a JSON object line: " << line;
        if (json) replies.push_back(*json);
    }
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "standard output holds nothing but whole JSON lines";
    return replies;
}

// Feeds the program a whole session in one go and checks which lines get a reply. Four do: the
// batch, the initialize request, the tool call and the last ping. The blank lines, the
// notification and the stray result with id 3 get none.
TEST(MCPStdio, RawLinesOverTheRealProgram) {
    TestRepo repo;
    // Mixes both line endings and leaves the last message without one, so the reader must accept
    // "\r\n" and must still handle what is left when the input ends.
    const std::string input = "\n"
                              "[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]\n"
                              "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"1999-01-01\"}}\r\n"
                              "\r\n"
                              "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                              "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n"
                              "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":\"review_status\"}}\n"
                              "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\"}";
    ShellResult r = sh(quote(hook) + " mcp", repo.path(), input);
    EXPECT_EQ(r.status, 0) << "the server ends with its input";
    EXPECT_EQ(r.err, "");
    std::vector<Json> replies = jsonLines(r.out);
    // Stops the test here on a wrong count, because the lines below index replies 0 to 3 directly.
    ASSERT_EQ(replies.size(), 4u) << r.out;
    // A batch array is answered with one JSON-RPC parse error. Its id is null: the id 1 inside the
    // array is not taken over.
    EXPECT_EQ(replies[0].find("error")->integerAt("code"), std::optional<std::int64_t>(-32700));
    EXPECT_TRUE(replies[0].find("id")->isNull());
    EXPECT_EQ(replies[1].integerAt("id"), std::optional<std::int64_t>(2));
    // The client asked for 1999-01-01. The server does not refuse or echo it but answers with the
    // version it speaks, and the client has to decide whether to go on.
    EXPECT_EQ(replies[1].find("result")->stringAt("protocolVersion"), std::optional<std::string>("2025-11-25"));
    // The call carries no `arguments` member at all, and this repository has no saved review
    // state. The answer is still a normal result with a sentence in it, not a protocol error.
    EXPECT_EQ(replies[2].find("result")->find("content")->arrayPtr()->at(0).stringAt("text"),
              std::optional<std::string>("Tovak has not opened this repository yet, so there is no review status."));
    EXPECT_EQ(replies[3], *Json::parse(R"({"jsonrpc":"2.0","id":5,"result":{}})")) << "the last line needs no line feed";

    // Input that ends at once is a normal end: status 0 and not one byte of output.
    ShellResult empty = sh(quote(hook) + " mcp", repo.path(), "");
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
}

// Tries the fixed system path first, then each folder of PATH in order, and returns an empty
// string when none has an executable node. Empty PATH entries are skipped, although a shell would
// read them as the current folder.
std::string findNode() {
    if (::access("/usr/bin/node", X_OK) == 0) return "/usr/bin/node";
    const char* path = std::getenv("PATH");
    // getenv gives null when PATH is unset, so an empty text is split instead.
    for (const auto& folder : split(path ? path : "", ':')) {
        std::string candidate = folder + "/node";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Runs the SDK client as a child that starts the hook itself, then checks the one JSON report the
// client prints. The repository and the files under .git/tovak are prepared first, because the
// tools' answers are built from them.
TEST(MCPStdio, TheOfficialSdkClient) {
    const std::string peer = TOVAK_SOURCE_DIR "/tests/peers/mcp-sdk";
    struct stat st;
    // A missing SDK package skips the test, while a missing node further down fails it.
    if (::stat((peer + "/node_modules/@modelcontextprotocol/sdk").c_str(), &st) != 0) {
        GTEST_SKIP() << "tests/peers/mcp-sdk/node_modules is missing: run scripts/setup.sh (npm ci) to test against the "
                        "official MCP TypeScript SDK";
    }
    const std::string node = findNode();
    ASSERT_FALSE(node.empty()) << "node is needed to run the SDK client";

    TestRepo repo;
    // A chain of three files: c.js calls run at its top level, and run in b.js calls load from
    // a.js.
    repo.write("src/a.js", "export function load(x) {\n  return x;\n}\n");
    repo.write("src/b.js", "import { load } from './a.js';\nexport function run() {\n  return load(1);\n}\n");
    repo.write("src/c.js", "import { run } from './b.js';\nrun();\n");
    repo.commitAll("code");
    // Renames load to fetchAll without committing, while b.js still imports and calls load. The
    // change_impact check at the end rests on this difference between the commit and the working
    // tree.
    repo.write("src/a.js", "export function fetchAll(x) {\n  return x;\n}\n");
    writeFile(repo / ".git/tovak/comments.json",
              R"([{"id":"C1","path":"src/a.js","firstLine":1,"lastLine":3,"excerpt":["+export function fetchAll(x) {"],
                  "body":"Keep the old name.","outdated":false}])");
    // `remaining` is 1 here and comes back from the review_status tool as `hunksNotReviewed` 1.
    writeFile(repo / ".git/tovak/review-status.json",
              R"({"branch":"main","files":[{"path":"src/a.js","staged":false,"working":true,"untracked":false}],"remaining":1})");
    writeFile(repo / ".git/tovak/decisions.jsonl",
              R"({"t":1735689600.5,"path":"src/a.js","action":"reject","scope":"hunk","added":1,"removed":1,"commentOnly":false,"preview":["-a","+b"]})"
              "\n");
    TempDir fakeBin;
    // Stands in for the desktop's opener and writes its arguments, one per line, to a file the
    // test can read. It must be executable to be found through PATH.
    writeFile(fakeBin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + quote(fakeBin / "opened") + "\n");
    ::chmod((fakeBin / "xdg-open").c_str(), 0755);

    // The fake folder comes first in PATH, so its xdg-open wins over a real one. Node is given by
    // its full path and does not depend on this shortened PATH.
    ShellResult r = sh("PATH=" + quote(fakeBin.path()) + ":/usr/bin:/bin " + quote(node) + " " + quote(peer + "/client.mjs") +
                           " " + quote(hook) + " " + quote(repo.path()),
                       repo.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto out = Json::parse(r.out);
    ASSERT_TRUE(out) << r.out << r.err;
    EXPECT_EQ(*out->find("errors"), Json::array()) << "the SDK saw no protocol error (a stray line on standard output is one)";
    EXPECT_EQ(out->stringAt("stderr"), std::optional<std::string>(""));
    EXPECT_EQ(*out->find("server"), Json::object({{"name", "tovak"}, {"version", "1"}}));
    EXPECT_EQ(*out->find("capabilities"), Json::object({{"tools", Json::object({{"listChanged", false}})}}));
    EXPECT_TRUE(startsWith(out->stringAt("instructions").value_or(""), "Tovak is where the user reviews your changes."));

    const Json::Array& tools = *out->find("tools")->arrayPtr();
    std::vector<std::string> names;
    for (const Json& tool : tools) names.push_back(tool.stringAt("name").value_or(""));
    // Vectors are compared, so the order of the tools counts as well as their names.
    EXPECT_EQ(names, (std::vector<std::string>{"list_review_comments", "mark_comment_addressed", "review_status",
                                               "recent_decisions", "show_in_tovak", "callers", "callees", "endpoints",
                                               "change_impact"}));
    EXPECT_EQ(Json(tools), MCPServer::toolList()) << "the SDK read the catalogue back unchanged";

    const Json& calls = *out->find("calls");
    // Gives the error flag and text the client stored under a key. An absent key yields an error
    // that names it, so a comparison fails with a readable message instead of following a null
    // pointer. An absent isError counts as false.
    auto call = [&](const char* key) -> std::pair<bool, std::string> {
        const Json* c = calls.find(key);
        if (!c) return {true, std::string("missing call ") + key};
        return {c->boolAt("isError").value_or(false), c->stringAt("text").value_or("")};
    };
    // A tool's text is itself a JSON document inside the client's report, so it is parsed a second
    // time.
    auto list = Json::parse(call("list").second);
    ASSERT_TRUE(list) << call("list").second;
    EXPECT_EQ(list->find("comments")->arrayPtr()->at(0).stringAt("comment"), std::optional<std::string>("Keep the old name."));
    EXPECT_EQ(call("mark"), std::make_pair(false, std::string("Recorded. The user will confirm it in Tovak.")));
    EXPECT_EQ(call("markUnknown"), std::make_pair(true, std::string("No review comment with id nope.")));
    EXPECT_EQ(call("markNoNote"), std::make_pair(true, std::string("`note` is required: say in one sentence what you changed.")));
    auto listAll = Json::parse(call("listAll").second);
    ASSERT_TRUE(listAll);
    EXPECT_EQ(listAll->find("comments")->arrayPtr()->at(0).find("addressed"), nullptr) << "asked before the reply";
    auto status = Json::parse(call("status").second);
    ASSERT_TRUE(status) << call("status").second;
    EXPECT_EQ(status->integerAt("hunksNotReviewed"), std::optional<std::int64_t>(1));
    auto decisions = Json::parse(call("decisions").second);
    ASSERT_TRUE(decisions) << call("decisions").second;
    // The decisions file says "reject"; the tool reports it as "rejected".
    EXPECT_EQ(decisions->find("decisions")->arrayPtr()->at(0).stringAt("action"), std::optional<std::string>("rejected"));
    EXPECT_EQ(call("show"), std::make_pair(false, std::string("Opened src/a.js:2 in Tovak.")));
    // The first recorded argument is the link. Parsing it with the server's own parser checks that
    // path and line survive the trip.
    auto opened = MCPServer::parse(lines(readFile(fakeBin / "opened")).at(0));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->path, std::optional<std::string>("src/a.js"));
    EXPECT_EQ(opened->line, std::optional<std::int64_t>(2));

    auto callers = Json::parse(call("callers").second);
    ASSERT_TRUE(callers) << call("callers").second;
    // The call in c.js sits outside any function, so the file name with "(top level)" takes the
    // place of a function name.
    EXPECT_EQ(callers->find("callers")->arrayPtr()->at(0).stringAt("function"), std::optional<std::string>("c.js (top level)"));
    EXPECT_TRUE(call("callersMissing").first);
    auto impact = Json::parse(call("impact").second);
    ASSERT_TRUE(impact) << call("impact").second;
    // load is gone from a.js but b.js still calls it, and the tool pairs it with fetchAll as its
    // new name.
    EXPECT_EQ(impact->find("files")->arrayPtr()->at(0).find("removedButStillCalled")->arrayPtr()->at(0).stringAt("renamedTo"),
              std::optional<std::string>("fetchAll"));
    EXPECT_EQ(call("unknown"), std::make_pair(true, std::string("Unknown tool: no_such_tool")));
    EXPECT_EQ(*out->find("ping"), Json::object());

    auto replies = lines(readFile(repo / ".git/tovak/comment-replies.jsonl"));
    // Of the three mark calls only the accepted one leaves a line; the unknown id and the missing
    // note write nothing.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Json::parse(replies[0])->stringAt("note"), std::optional<std::string>("Renamed it."));
}

} // namespace
} // namespace tovak::test
