// The publisher writes after 0.3 s of quiet, on its one queue, what the real MCP server then reports.
#include "Tovak/agents/CommentReplies.h"
#include "Tovak/agents/ReviewStatePublisher.h"
#include "tests/Tovak/support/ManualClock.h"
#include "tests/TovakHook/HookTestSupport.h"

#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/FileIO.h"

namespace tovak::test {
namespace {

// The text of review_status as `tovak-hook mcp` answers it in `folder`.
std::string reviewStatusAnswer(const std::string& folder) {
    // The server takes one JSON message per line. The middle one is a notification without an id
    // and gets no answer, so three lines in give two replies out, and the last belongs to the tool
    // call.
    std::string input = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-11-25\"}}\n"
                        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"review_status\"}}\n";
    ShellResult r = sh(quote(hookProgram) + " mcp", folder, input);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> replies;
    for (auto& line : split(r.out, '\n')) {
        if (!line.empty()) replies.push_back(line);
    }
    EXPECT_EQ(replies.size(), 2u) << r.out;
    auto reply = replies.empty() ? std::nullopt : Json::parse(replies.back());
    EXPECT_TRUE(reply) << r.out;
    if (!reply) return {};
    // The tool's result is JSON carried as a string inside the reply, which is why callers parse
    // the returned text again.
    return reply->find("result")->find("content")->arrayPtr()->at(0).stringAt("text").value_or("");
}

TEST(ReviewStatePublisher, WritesAfterQuietWhatTheMcpServerReports) {
    TestRepo repo;
    repo.write("a.txt", "x\n");
    repo.commitAll();
    TempDir settings;
    std::string gitDir = repo.path() + "/.git";

    int captures = 0;
    std::vector<AIBatch> batches;
    ManualClock clock;
    // The callback captures by reference, so it sees batches as they are when the publisher calls
    // it. The counter shows when that happens.
    ReviewStatePublisher publisher(clock, [&]() -> std::optional<ReviewStateCapture> {
        ++captures;
        ReviewStateCapture c;
        c.app = SharedAppState{"local.tovak", "/opt/Tovak", repo.path()};
        c.appFile = TovakShared::appState(settings.path());
        RepositorySnapshot snapshot;
        snapshot.branch = "main";
        snapshot.files = {FileChange("a.txt", std::nullopt, ".", "M", false), FileChange("new.txt", std::nullopt, "?", "?", false),
                          FileChange("s.txt", std::nullopt, "A", ".", false)};
        c.snapshot = snapshot;
        c.gitDir = gitDir;
        c.remaining = 3;
        c.latestBatch = latestSharedBatch(batches);
        return c;
    });

    // The second trigger at 200 ms restarts the 300 ms wait. At 499 ms nothing has been captured;
    // the one further millisecond below reaches 500 and causes a single capture for both triggers.
    publisher.publish();
    clock.advance(std::chrono::milliseconds(200));
    publisher.publish();
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(captures, 0) << "still inside the quiet time of the second trigger";
    // The values are taken when the quiet ends, not when it was triggered.
    AIBatch turn;
    turn.id = "t1";
    turn.prompt = "fix a";
    turn.paths = {"a.txt"};
    turn.stopped = 5;
    // This later turn touched no files, so the shared latest turn must still be t1.
    AIBatch empty;
    empty.id = "t2";
    batches = {turn, empty};
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(captures, 1);
    // An empty job on the same queue waits for the writes queued before it. Without it, the file
    // checks below would race with them.
    ReviewStatePublisher::queue().run([] {});

    EXPECT_FALSE(pathExists(TovakShared::comments(gitDir))) << "no comments and no file: none is created";
    auto app = TovakShared::read<SharedAppState>(TovakShared::appState(settings.path()));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->repository, repo.path());

    auto answer = Json::parse(reviewStatusAnswer(repo.path()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->stringAt("branch"), "main");
    EXPECT_EQ(answer->integerAt("hunksNotReviewed"), std::optional<std::int64_t>(3));
    EXPECT_EQ(*answer->find("files"), *Json::parse(R"([
        {"path":"a.txt","staged":false,"notStaged":true,"untracked":false},
        {"path":"new.txt","staged":false,"notStaged":false,"untracked":true},
        {"path":"s.txt","staged":true,"notStaged":false,"untracked":false}])"));
    // The stop time set on t1 is reported as finished.
    EXPECT_EQ(*answer->find("latestAITurn"), *Json::parse(R"({"paths":["a.txt"],"finished":true,"prompt":"fix a"})"));

    // With false as the last argument, publish schedules nothing.
    ReviewStatePublisher off(clock, [&]() -> std::optional<ReviewStateCapture> { ++captures; return std::nullopt; }, false);
    off.publish();
    EXPECT_FALSE(off.pending());
}

} // namespace
} // namespace tovak::test

namespace tovak::test {
namespace {

TEST(CommentReplies, ReadOnlyWhenChangedAndTheLaterNoteWins) {
    TestRepo repo;
    std::string gitDir = repo.path() + "/.git";
    CommentReplies replies;
    // nullopt covers both a missing file and an unchanged one, so a caller cannot tell them apart.
    EXPECT_EQ(replies.read("r", gitDir), std::nullopt) << "no file";
    std::string file = TovakShared::replies(gitDir);
    // Replies are appended, never edited: A gets a second line, and reading in file order lets
    // "done" replace "first".
    TovakShared::append(CommentReply{"A", "first", 1}, file);
    TovakShared::append(CommentReply{"B", "other", 2}, file);
    TovakShared::append(CommentReply{"A", "done", 3}, file);
    auto notes = replies.read("r", gitDir);
    ASSERT_TRUE(notes);
    EXPECT_EQ(*notes, (std::map<std::string, std::string>{{"A", "done"}, {"B", "other"}}));
    EXPECT_EQ(replies.read("r", gitDir), std::nullopt) << "unchanged: not decoded again";
    // The key alone differs here; the file is the same and unchanged. A stamp shared between keys
    // would give nullopt.
    EXPECT_TRUE(replies.read("another key", gitDir)) << "each repository keeps its own stamp";
    {
        // The append makes the file count as changed, so it is decoded again. The broken line must
        // be skipped without losing the notes before it.
        std::FILE* f = std::fopen(file.c_str(), "a");
        std::fputs("broken line\n", f);
        std::fclose(f);
    }
    EXPECT_EQ(replies.read("r", gitDir)->at("A"), "done");
}

} // namespace
} // namespace tovak::test
