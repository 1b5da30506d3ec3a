// The turn reader over a log the real tovak-hook wrote, then appended to, truncated and fed junk.
#include "Tovak/agents/AgentEventReader.h"
#include "Tovak/agents/AgentTurnStore.h"
#include "tests/Tovak/agents/AgentTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

namespace tovak::test {
namespace {

// The tests drive the log reader and the turn store as a pair: readAgentEvents decodes what lies
// behind a byte offset, and the store applies it and keeps the next offset under the key "repo".
// Lines come from the real hook or are appended as raw bytes; a refresh follows, then checks on
// turns, stops and offset. The steps of the long test build on each other, because each refresh
// starts at the offset the previous one left.
void appendBytes(const std::string& path, std::string_view bytes) {
    // Without O_CREAT the log must already exist. A failed ASSERT leaves only this helper, not the
    // calling test.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, bytes));
    ::close(fd);
}

// Reads and applies what is new, as one refresh does.
AgentTurnStore::Applied refresh(AgentTurnStore& store, const std::string& gitDir) {
    auto read = readAgentEvents(gitDir, store.offset("repo"));
    // No read result means nothing to apply, so the store and its offset stay untouched.
    if (!read) return {};
    return store.apply(*read, "repo", gitDir);
}

std::uint64_t sizeOf(const std::string& path) { return readFile(path).size(); }

TEST(TurnReader, FollowsTheRealHooksLogThroughAppendsTruncationAndJunk) {
    HookRepo repo;
    ASSERT_EQ(repo.run("prompt", fixture("claude-userpromptsubmit", repo.root)).status, 0);
    for (const char* payload : {"claude-pretooluse-edit", "claude-pretooluse-write", "claude-pretooluse-bash"}) {
        ASSERT_EQ(repo.run("pre", fixture(payload, repo.root)).status, 0) << payload;
    }
    // The files change between the pre and the post calls, as they would under a real tool: pre
    // has to see the old content and post the new.
    repo.repo.write("a.txt", "alpha\ngamma\n");
    repo.repo.write("b.txt", "new file\n");
    for (const char* payload : {"claude-posttooluse-edit", "claude-posttooluse-write", "claude-posttooluse-bash"}) {
        ASSERT_EQ(repo.run("post", fixture(payload, repo.root)).status, 0) << payload;
    }
    ASSERT_EQ(repo.run("stop", fixture("claude-stop", repo.root)).status, 0);
    std::string log = AIEventStore::events(repo.gitDir);

    AgentTurnStore store;
    AgentTurnStore::Applied applied = refresh(store, repo.gitDir);
    ASSERT_EQ(store.batches("repo").size(), 1u);
    const AIBatch& turn = store.batches("repo")[0];
    EXPECT_EQ(turn.prompt, "change a.txt and add b.txt");
    EXPECT_EQ(turn.agent, "claude");
    EXPECT_EQ(turn.paths, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(turn.restorable, (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(turn.usedShell);
    ASSERT_TRUE(turn.stopped);
    // Three tools ran but there are two steps: the shell call names no file and shows up as
    // usedShell instead.
    ASSERT_EQ(turn.steps.size(), 2u);
    EXPECT_EQ(turn.steps[0].tool, "Edit");
    EXPECT_TRUE(turn.canUndo());
    EXPECT_EQ(applied.stops, (std::vector<AgentTurnStore::Stop>{{turn.id, *turn.stopped}}));
    // The offset sits at the end of the log, so the next read finds nothing and returns nullopt.
    EXPECT_EQ(store.offset("repo"), sizeOf(log));
    EXPECT_FALSE(readAgentEvents(repo.gitDir, store.offset("repo"))) << "nothing new";

    // A second turn whose first line is still being written: the half line waits.
    AIEvent next(2e9, AIEvent::Kind::start, "s2", "turn-2", std::nullopt, std::nullopt, "next", "codex", std::nullopt);
    std::string line = next.toJson().data() + "\n";
    std::uint64_t before = store.offset("repo");
    // These ten bytes contain no line feed. Moving the offset past them would leave the rest of
    // the line undecodable once it arrives.
    appendBytes(log, line.substr(0, 10));
    applied = refresh(store, repo.gitDir);
    EXPECT_FALSE(applied.hadEvents);
    EXPECT_EQ(store.offset("repo"), before);
    appendBytes(log, line.substr(10));
    applied = refresh(store, repo.gitDir);
    EXPECT_TRUE(applied.hadEvents);
    ASSERT_EQ(store.batches("repo").size(), 2u);
    EXPECT_EQ(store.batches("repo")[1].agent, "codex");
    EXPECT_EQ(store.batches("repo")[1].prompt, "next");

    // Junk and foreign lines are consumed and skipped; the stop behind them counts once.
    AIEvent stop(2e9 + 1, AIEvent::Kind::stop, "s2", "turn-2", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt);
    // The third line is valid JSON but names no session or turn, so it is no event. The stop is
    // written twice, yet one is reported. The offset still passes all five lines, so junk is not
    // read again.
    appendBytes(log, "not json\n\n{\"t\":1,\"kind\":\"edit\"}\n" + stop.toJson().data() + "\n" + stop.toJson().data() + "\n");
    applied = refresh(store, repo.gitDir);
    EXPECT_EQ(applied.stops, (std::vector<AgentTurnStore::Stop>{{"turn-2", 2e9 + 1}}));
    EXPECT_EQ(store.offset("repo"), sizeOf(log));

    // Truncated to nothing: reset, turns dropped, offset 0; rewritten shorter: rebuilt from the start.
    ASSERT_EQ(::truncate(log.c_str(), 0), 0);
    // The log is now shorter than the stored offset, which is how a truncation shows. Applying the
    // reset clears the turns and brings the offset to 0, so the rewritten log is read from its
    // beginning.
    auto read = readAgentEvents(repo.gitDir, store.offset("repo"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->reset);
    store.apply(*read, "repo", repo.gitDir);
    EXPECT_TRUE(store.batches("repo").empty());
    EXPECT_EQ(store.offset("repo"), 0u);
    writeFile(log, line);
    refresh(store, repo.gitDir);
    ASSERT_EQ(store.batches("repo").size(), 1u);
    EXPECT_EQ(store.batches("repo")[0].id, "turn-2");
}

TEST(TurnReader, FirstReadOfALargeLogTakesItsTailOnly) {
    TempDir dir;
    std::string gitDir = dir / ".git";
    AIEvent old(1, AIEvent::Kind::start, "s", "old", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    AIEvent recent(2, AIEvent::Kind::start, "s", "recent", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    std::string oldLine = old.toJson().data() + "\n";
    // The text is filled until it exceeds the tail size by more than 1000 bytes, so several whole
    // lines lie before the tail and must be missing from the result.
    std::string text;
    while (text.size() <= firstReadTailBytes + 1000) text += oldLine;
    // The recent event goes in just before the last three old lines, which makes it the fourth
    // event from the end.
    text.insert(text.size() - 3 * oldLine.size(), recent.toJson().data() + "\n");
    createDirectories(AIEventStore::directory(gitDir), 0700);
    writeFile(AIEventStore::events(gitDir), text + "{\"t\":3");
    auto read = readAgentEvents(gitDir, 0);
    ASSERT_TRUE(read);
    // The unfinished line after the text is not counted: the end stays behind the last line feed,
    // so that line can be read once complete.
    EXPECT_EQ(read->end, text.size());
    // The tail begins inside a line, which does not decode; everything after is read.
    size_t lines = text.size() / oldLine.size();
    EXPECT_LT(read->events.size(), lines);
    // Two lines of slack cover the line cut at the start of the tail and the space taken by the
    // unfinished one.
    EXPECT_GE(read->events.size(), firstReadTailBytes / oldLine.size() - 2);
    EXPECT_EQ(read->events[read->events.size() - 4].batch, "recent");
}

TEST(TurnReader, UncapturedFilesAreTouchedButNotRestorable) {
    HookRepo repo;
    ASSERT_EQ(repo.run("prompt", fixture("claude-userpromptsubmit", repo.root)).status, 0);
    // The edit happens but no earlier copy is kept. The file therefore still belongs to the turn's
    // paths, while restorable stays empty and there is nothing to undo.
    editTooLargeToCopy(repo, "a.txt");
    ASSERT_EQ(repo.run("stop", fixture("claude-stop", repo.root)).status, 0);
    AgentTurnStore store;
    refresh(store, repo.gitDir);
    ASSERT_EQ(store.batches("repo").size(), 1u);
    const AIBatch& turn = store.batches("repo")[0];
    EXPECT_EQ(turn.uncaptured, (std::set<std::string>{"a.txt"}));
    EXPECT_TRUE(turn.restorable.empty());
    EXPECT_EQ(turn.paths, (std::vector<std::string>{"a.txt"}));
    EXPECT_FALSE(turn.canUndo());
}

} // namespace
} // namespace tovak::test
