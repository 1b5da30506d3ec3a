// The five review tools over the files the app shares, as the app writes them.
#include "MCPTestSupport.h"

#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/Unicode.h"

#include <sys/stat.h>
#include <utime.h>

namespace tovak::test {
namespace {

// Exercises the review tools from end to end: JSON files are laid down under the repository's
// .git/tovak folder, a tool is called by name, and its text or parsed JSON is compared. The
// fixture's members are initialised in declaration order, so the repository must stay ahead of the
// git folder path and the server, which both take its path. Files are rewritten between calls on
// the same server, so later expectations in a test rest on what earlier steps left on disk.
// Half-written and malformed data is part of the input, since the tools must still answer then.
struct ReviewRepo {
    TestRepo repo;
    std::string gitDir = repo.path() + "/.git";
    TestServer t{repo.path()};
    void write(const std::string& name, const std::string& content) const { writeFile(gitDir + "/tovak/" + name, content); }
};

// Covers the shapes the listing tells apart: C1 is a single line, so its range prints as "7"; C2
// spans 7 to 9 and is outdated; C3 has an empty excerpt, which gives an empty diff rather than
// none.
const char* const threeComments = R"([
  {"id":"C1","path":"src/a.ts","firstLine":7,"lastLine":7,"excerpt":["+let a = 1"],"body":"rename a","outdated":false},
  {"id":"C2","path":"src/b.ts","firstLine":7,"lastLine":9,"excerpt":["-x","+y"],"body":"why?","outdated":true},
  {"id":"C3","path":"README.md","firstLine":1,"lastLine":2,"excerpt":[],"body":"typo","outdated":false}
])";

TEST(MCPReview, ListReviewComments) {
    ReviewRepo r;
    EXPECT_EQ(r.t.call("list_review_comments").text, "No review comments.") << "no file";
    r.write("comments.json", "[{\"id\":");
    EXPECT_EQ(r.t.call("list_review_comments").text, "No review comments.") << "half written";
    r.write("comments.json", threeComments);
    // Two replies for C1 let the later note win. The line between them is no JSON and must be
    // skipped without losing the one after it. The C3 line stops inside its string, so C3 must be
    // listed without "addressed".
    r.write("comment-replies.jsonl", "{\"id\":\"C1\",\"note\":\"first\",\"t\":1}\n"
                                     "not json\n"
                                     "{\"id\":\"C1\",\"note\":\"renamed it\",\"t\":2}\n"
                                     "{\"id\":\"C3\",\"note\":\"half a line");
    ToolAnswer answer = r.t.call("list_review_comments");
    ASSERT_FALSE(answer.isError) << answer.text;
    auto json = answer.json();
    ASSERT_TRUE(json);
    EXPECT_EQ(json->stringAt("repository"), r.repo.path());
    // Compared as parsed values, so spacing does not matter here; the layout of the text is
    // checked separately below.
    EXPECT_EQ(*json->find("comments"),
              *Json::parse(R"([
                {"id":"C1","file":"src/a.ts","lines":"7","diff":"+let a = 1","comment":"rename a","addressed":"renamed it"},
                {"id":"C3","file":"README.md","lines":"1-2","diff":"","comment":"typo"}])"))
        << "the latest complete reply wins; an outdated comment is left out";
    // The answer is the shared pretty form: sorted keys, two-space indent, slashes as they are.
    EXPECT_NE(answer.text.find("\n  \"comments\" : ["), std::string::npos) << answer.text;
    EXPECT_NE(answer.text.find("src/a.ts"), std::string::npos);

    json = r.t.call("list_review_comments", {{"include_outdated", Json(true)}}).json();
    ASSERT_TRUE(json);
    // With outdated comments included the order of the file is kept, so index 1 is C2. Its two
    // excerpt lines are joined by a line feed, with none at the end.
    const Json& second = json->find("comments")->arrayPtr()->at(1);
    EXPECT_EQ(second.stringAt("lines"), std::optional<std::string>("7-9"));
    EXPECT_EQ(second.stringAt("diff"), std::optional<std::string>("-x\n+y"));
    EXPECT_EQ(second.boolAt("outdated"), std::optional<bool>(true));
    // "include_outdated" given as text counts as missing.
    EXPECT_EQ(r.t.call("list_review_comments", {{"include_outdated", Json("true")}}).json()->find("comments")->arrayPtr()->size(), 2u);

    // With nothing current to list, the answer is plain text with the outdated count, not JSON
    // with an empty array. Asking for outdated comments brings back all three.
    r.write("comments.json", R"([
      {"id":"A","path":"a","firstLine":1,"lastLine":1,"excerpt":[],"body":"x","outdated":true},
      {"id":"B","path":"a","firstLine":1,"lastLine":1,"excerpt":[],"body":"x","outdated":true},
      {"id":"C","path":"a","firstLine":1,"lastLine":1,"excerpt":[],"body":"x","outdated":true}])");
    EXPECT_EQ(r.t.call("list_review_comments").text, "No current review comments (3 outdated).");
    EXPECT_EQ(r.t.call("list_review_comments", {{"include_outdated", Json(true)}}).json()->find("comments")->arrayPtr()->size(), 3u);
}

TEST(MCPReview, MarkCommentAddressed) {
    ReviewRepo r;
    r.write("comments.json", threeComments);
    struct Case {
        Json::Object arguments;
        std::string answer;
        bool isError;
    };
    // The rows run in order against one replies file. Only the last is recorded, which is why
    // exactly two replies are expected after the long note. The id is matched as given: " C1" is
    // not trimmed, hence the two spaces in its message. The note is trimmed before the check for
    // emptiness, and the ideographic space U+3000 counts as white space too.
    const Case cases[] = {
        {{}, "`id` is required.", true},
        {{{"id", Json("")}, {"note", Json("x")}}, "`id` is required.", true},
        {{{"id", Json(1)}, {"note", Json("x")}}, "`id` is required.", true},
        {{{"id", Json("C1")}}, "`note` is required: say in one sentence what you changed.", true},
        {{{"id", Json("C1")}, {"note", Json(" \n\t\u3000\r\n")}}, "`note` is required: say in one sentence what you changed.", true},
        {{{"id", Json("C1")}, {"note", Json(5)}}, "`note` is required: say in one sentence what you changed.", true},
        {{{"id", Json(" C1")}, {"note", Json("x")}}, "No review comment with id  C1.", true},
        {{{"id", Json("C9")}, {"note", Json("x")}}, "No review comment with id C9.", true},
        {{{"id", Json("C2")}, {"note", Json("  explained it\n")}}, "Recorded. The user will confirm it in Tovak.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Json(c.arguments).data());
        ToolAnswer a = r.t.call("mark_comment_addressed", c.arguments);
        EXPECT_EQ(a.text, c.answer);
        EXPECT_EQ(a.isError, c.isError);
    }
    std::string longNote;
    // The character takes three bytes in UTF-8, so the note is 1800 bytes long. The limit is 500
    // graphemes, and a cut by bytes would give a different count.
    for (int i = 0; i < 600; ++i) longNote += "改";
    // Moves the server's clock so that the two replies differ in time. A quarter of a second is
    // exact in a double, so the equality check below needs no tolerance.
    r.t.clock = 1735689601.25;
    EXPECT_FALSE(r.t.call("mark_comment_addressed", {{"id", Json("C1")}, {"note", Json(longNote)}}).isError);

    std::string path = TovakShared::replies(r.gitDir);
    // Read back through the shared reader, which also shows that the second reply was added after
    // the first and did not replace it.
    auto replies = TovakShared::lines<CommentReply>(path);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].id, "C2");
    EXPECT_EQ(replies[0].note, "explained it") << "trimmed; an outdated comment can be answered";
    EXPECT_EQ(replies[0].t, 1735689600);
    EXPECT_EQ(graphemeCount(replies[1].note), 500u);
    EXPECT_EQ(replies[1].t, 1735689601.25);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the replies file is private";
    // The listing shows the answer back.
    auto listed = r.t.call("list_review_comments", {{"include_outdated", Json(true)}}).json();
    EXPECT_EQ(listed->find("comments")->arrayPtr()->at(0).stringAt("addressed"), std::optional<std::string>(replies[1].note));
}

TEST(MCPReview, ReviewStatus) {
    ReviewRepo r;
    EXPECT_EQ(r.t.call("review_status").text, "Tovak has not opened this repository yet, so there is no review status.");
    r.write("review-status.json", R"({"files":[{"path":"a.ts","staged":true,"working":false,"untracked":false},
                                              {"path":"n.ts","staged":false,"working":true,"untracked":true}]})");
    ::utime((r.gitDir + "/tovak/review-status.json").c_str(), nullptr);
    // Pins the file's modification time, from which "updated" is taken: 1735689600 seconds after
    // the epoch is 2025-01-01T00:00:00Z. This must follow the write, which sets the time anew.
    struct utimbuf times{1735689600, 1735689600};
    ::utime((r.gitDir + "/tovak/review-status.json").c_str(), &times);
    auto json = r.t.call("review_status").json();
    ASSERT_TRUE(json);
    // The file's "working" flag comes out as "notStaged", so a.ts with working false reads
    // notStaged false. Comparing the whole object also catches members that should not be there.
    EXPECT_EQ(*json, *Json::parse(R"({"repository":")" + r.repo.path() + R"(","updated":"2025-01-01T00:00:00Z",
        "files":[{"path":"a.ts","staged":true,"notStaged":false,"untracked":false},
                 {"path":"n.ts","staged":false,"notStaged":true,"untracked":true}]})"))
        << "absent branch, remaining and latest turn leave their members out";

    // A remaining count of 0 must still be reported, as hunksNotReviewed 0, unlike an absent one.
    // The batch's id must not reach the answer, which the comparison of the whole latestAITurn
    // object checks.
    r.write("review-status.json", R"({"branch":"main","files":[],"remaining":0,
        "latestBatch":{"id":"hidden","prompt":"do it","paths":["a.ts"],"finished":false}})");
    json = r.t.call("review_status").json();
    EXPECT_EQ(json->stringAt("branch"), std::optional<std::string>("main"));
    EXPECT_EQ(json->integerAt("hunksNotReviewed"), std::optional<std::int64_t>(0));
    EXPECT_EQ(*json->find("latestAITurn"), *Json::parse(R"({"paths":["a.ts"],"finished":false,"prompt":"do it"})"));
    // Valid JSON whose "files" has the wrong type gives the same text as no file at all, not a
    // partly filled answer.
    r.write("review-status.json", R"({"files":"broken"})");
    EXPECT_EQ(r.t.call("review_status").text, "Tovak has not opened this repository yet, so there is no review status.");
}

TEST(MCPReview, RecentDecisions) {
    ReviewRepo r;
    EXPECT_EQ(r.t.call("recent_decisions").text, "No review decisions recorded yet.");
    std::string decisions;
    // 250 entries exceed the cap of 200, so the largest limit is really put to the test. The index
    // shows in the time, path and added count, so an answer tells which entries were picked.
    for (int i = 0; i < 250; ++i) {
        ReviewDecision d;
        // An eighth of a second is exact in a double, so the reasons below, whose times come from
        // the same sum, can match it exactly.
        d.t = 1735689600 + i + 0.125;
        d.path = "f" + std::to_string(i) + ".ts";
        d.action = i % 2 ? ReviewDecision::Action::reject : ReviewDecision::Action::accept;
        d.scope = ReviewDecision::Scope::lines;
        d.added = i;
        d.removed = 1;
        d.commentOnly = i == 249;
        d.preview = {"+a", "-b"};
        decisions += d.toJson().data() + "\n";
    }
    // The torn last line must not count as the newest decision, or it would take a place in the
    // answers with a small limit.
    r.write("decisions.jsonl", decisions + "{\"t\":1,\"path\":\"torn");
    DecisionReason matched{1735689600 + 249 + 0.125, "f249.ts", "too risky"};
    DecisionReason replaced{1735689600 + 249 + 0.125, "f249.ts", "not wanted"};
    DecisionReason otherTime{1735689600 + 248 + 0.126, "f248.ts", "never shown"}; // the last digit differs
    // Both reasons for f249.ts carry the same time and path, with another line between them. The
    // one later in the file wins, so "not wanted" is expected.
    r.write("decision-reasons.jsonl", matched.toJson().data() + "\n" + otherTime.toJson().data() + "\n" +
                                          replaced.toJson().data() + "\n");

    struct Case {
        Json limit;
        size_t count;
    };
    // Whole numbers are clamped to 1 through 200: 0 and -5 give 1, and 1000 gives 200. Text, null
    // and 2.5 fall back to the default of 20, while 3.0 counts as the integer 3.
    const Case cases[] = {{Json(0), 1},    {Json(-5), 1},     {Json(1000), 200},       {Json("3"), 20},
                          {Json(3), 3},    {Json(2.5), 20},   {Json(3.0), 3},          {Json(nullptr), 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit.data());
        auto json = r.t.call("recent_decisions", {{"limit", c.limit}}).json();
        ASSERT_TRUE(json);
        EXPECT_EQ(json->find("decisions")->arrayPtr()->size(), c.count);
    }
    auto json = r.t.call("recent_decisions", {{"limit", Json(2)}}).json();
    ASSERT_TRUE(json);
    // Limit 2 picks entries 248 and 249. 248 seconds after midnight is 00:04:08, with the fraction
    // dropped. Even entries are accepted and odd ones rejected, and "commentOnly" is left out
    // where it is false.
    EXPECT_EQ(*json, *Json::parse(R"({"decisions":[
        {"time":"2025-01-01T00:04:08Z","file":"f248.ts","action":"accepted","scope":"lines","added":248,"removed":1,
         "preview":"+a\n-b"},
        {"time":"2025-01-01T00:04:09Z","file":"f249.ts","action":"rejected","scope":"lines","added":249,"removed":1,
         "preview":"+a\n-b","commentOnly":true,"reason":"not wanted"}]})"))
        << "newest last; a reason joins only on the same time and path; a later reason replaces an earlier one";
}

TEST(MCPReview, ShowInTovak) {
    ReviewRepo r;
    ToolAnswer a = r.t.call("show_in_tovak", {{"path", Json("src/a b.ts")}, {"line", Json(12)}});
    EXPECT_EQ(a.text, "Opened src/a b.ts:12 in Tovak.");
    ASSERT_EQ(r.t.opened.size(), 1u);
    EXPECT_EQ(r.t.opened[0].app, std::nullopt) << "no settings folder, no app state";
    // Parsing the link back checks the path with its space and the line number without fixing how
    // the URL is escaped.
    auto link = MCPServer::parse(r.t.opened[0].url);
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, (MCPServer::Link{r.repo.path(), std::string("src/a b.ts"), 12, std::nullopt, false}));

    // Zero is a number, so it is passed on. The text "3" in the later call is not, so the file
    // opens without a line.
    EXPECT_EQ(r.t.call("show_in_tovak", {{"path", Json("a.ts")}, {"line", Json(0)}}).text, "Opened a.ts:0 in Tovak.");
    EXPECT_NE(r.t.opened.back().url.find("&line=0"), std::string::npos) << "the line is written as given";
    EXPECT_EQ(r.t.call("show_in_tovak", {{"path", Json("a.ts")}, {"line", Json("3")}}).text, "Opened a.ts in Tovak.");
    EXPECT_EQ(r.t.opened.back().url.find("line"), std::string::npos);

    ToolAnswer missing = r.t.call("show_in_tovak", {{"line", Json(3)}});
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(missing.text, "`path` is required.");
    // Opens by this server fail from here on, so the successful calls must come first. The tool
    // passes the message on unchanged as an error.
    r.t.openFailure = "Could not open Tovak (is it installed?).";
    ToolAnswer failed = r.t.call("show_in_tovak", {{"path", Json("a.ts")}});
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(failed.text, "Could not open Tovak (is it installed?).");

    // Declared before the server that is given its path, so it is destroyed after that server.
    TempDir settings;
    // With a settings folder the app described in app.json is handed over along with the link; the
    // server above had no such folder and passed none.
    writeFile(settings / "app.json", R"({"bundleID":"app.tovak","appPath":"/opt/tovak"})");
    TestServer withApp(r.repo.path(), settings.path());
    withApp.call("show_in_tovak", {{"path", Json("a.ts")}});
    ASSERT_EQ(withApp.opened.size(), 1u);
    ASSERT_TRUE(withApp.opened[0].app);
    EXPECT_EQ(withApp.opened[0].app->bundleID, std::optional<std::string>("app.tovak"));
}

// With the root folder as working directory there is no repository to find. The calls pass no
// arguments, so tools that require some also show that the repository is settled first: otherwise
// show_in_tovak would answer that `path` is required.
TEST(MCPReview, TheRepositoryIsCheckedFirst) {
    TestServer t("/");
    for (const char* tool : {"list_review_comments", "mark_comment_addressed", "review_status", "recent_decisions",
                             "show_in_tovak", "callers", "callees", "endpoints", "change_impact"}) {
        ToolAnswer a = t.call(tool);
        EXPECT_TRUE(a.isError) << tool;
        EXPECT_EQ(a.text, "No repository: pass `repo`, or open the project in Tovak.") << tool;
    }
}

} // namespace
} // namespace tovak::test
