// The end-of-turn call check that keeps a turn going while it leaves broken calls, and the mcp
// mode's choice of the app's settings folder.
#include "HookTestSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/code/TurnCallCheck.h"
#include "TovakHook/Hook.h"

#include <unistd.h>

namespace tovak::test {
namespace {

// Checks that a stop hook with --check answers with a block decision while the turn leaves a
// broken call, and otherwise ends the turn as usual. BrokenTurn brings a repository to the moment
// before the stop by running prompt, pre, the file change and post in that order; the tests then
// send varying stop payloads and look at the output, the event log, the marker and the post
// snapshot. The last test copies and links the program into temporary folders to see which
// app.json the mcp mode reads. This session id is part of the marker's file name.
const std::string session = "321c148f-4ada-4a2b-b599-0744646829b5";

// A committed project where b.js calls load() of a.js; the turn renames it.
struct BrokenTurn {
    // The inner repo.repo writes and commits files; the hook itself is run through repo.
    HookRepo repo;
    // Read from the marker right after the prompt, because a stop that is let through removes that
    // file.
    std::string batch;
    BrokenTurn() {
        repo.repo.write("a.js", "export function load(x) {\n  return x;\n}\n");
        repo.repo.write("b.js", "import { load } from './a.js';\n\nexport function run() {\n  return load(1);\n}\n");
        repo.repo.commitAll("code");
        EXPECT_EQ(repo.run("prompt", fixture("claude-userpromptsubmit", repo.root)).status, 0);
        batch = readFile(repo.tovak("current-" + session));
        // Has to run before the write below: pre keeps a.js as it was while it still exported
        // load().
        EXPECT_EQ(repo.run("pre", edit()).status, 0);
        // b.js still imports and calls load(), a name that a.js no longer exports from here on.
        repo.repo.write("a.js", "export function fetchAll(x) {\n  return x;\n}\n");
        EXPECT_EQ(repo.run("post", edit()).status, 0);
    }
    // One payload serves both pre and post; the subcommand on the command line selects the step.
    std::string edit() const {
        return fixtureWith("claude-pretooluse-edit", repo.root,
                           {{"tool_input", Json::object({{"file_path", repo.root + "/a.js"}})}});
    }
    std::string stop(const Json::Object& changes = {}) const { return fixtureWith("claude-stop", repo.root, changes); }
    // The empty check comes first because back() on an empty vector is undefined.
    bool stopped() const { return !events(repo.gitDir).empty() && events(repo.gitDir).back().kind == AIEvent::Kind::stop; }
};

TEST(StopCheck, ABrokenCallKeepsTheTurnGoing) {
    BrokenTurn turn;
    // Computed in process before the stop runs, so the hook's reason is compared with the check's
    // own text instead of a copied literal.
    auto expected = TurnCallCheck::run(turn.repo.root, turn.repo.gitDir, turn.batch);
    ASSERT_TRUE(expected) << "the check finds the call of the renamed load()";

    HookResult r = turn.repo.run("stop --check", turn.stop());
    // Blocking is expressed by the JSON on standard output alone; the exit status stays 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(r.out.empty());
    EXPECT_NE(r.out.back(), '\n') << "the decision is written without a line feed";
    auto decision = Json::parse(r.out);
    ASSERT_TRUE(decision && decision->isObject()) << r.out;
    EXPECT_EQ(decision->objectPtr()->size(), 2u);
    EXPECT_EQ(decision->stringAt("decision"), std::optional<std::string>("block"));
    EXPECT_EQ(decision->stringAt("reason"), expected);
    EXPECT_FALSE(turn.stopped()) << "no stop event for a blocked stop";
    EXPECT_FALSE(exists(AIEventStore::post(turn.batch, turn.repo.gitDir)));
    EXPECT_EQ(readFile(turn.repo.tovak("current-" + session)), turn.batch) << "the marker stays";

    // Blocked once, the agent continues; its next stop says so and is let through.
    HookResult again = turn.repo.run("stop --check", fixture("claude-stop-hook-active", turn.repo.root));
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "");
    EXPECT_TRUE(turn.stopped());
    // The blocked stop and this one belong to the same turn, so the batch has not changed.
    EXPECT_EQ(events(turn.repo.gitDir).back().batch, turn.batch);
    EXPECT_TRUE(exists(AIEventStore::post(turn.batch, turn.repo.gitDir)));
    EXPECT_FALSE(exists(turn.repo.tovak("current-" + session)));
}

TEST(StopCheck, OnlyAStopHookWithTheOptionRunsTheCheck) {
    struct Case {
        const char* name;
        std::string arguments;
        Json::Object changes;
    };
    // Each row takes away one condition for the check, so the stop must go through although the
    // call in b.js is broken.
    const Case cases[] = {
        {"without --check", "stop", {}},
        {"lower-case event name", "stop --check", {{"hook_event_name", "stop"}}},
        {"no event name", "stop --check", {{"hook_event_name", nullptr}}},
        {"stop_hook_active true", "stop --check", {{"stop_hook_active", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A stop that is let through ends the turn, so a case cannot reuse the turn of the one
        // before.
        BrokenTurn turn;
        HookResult r = turn.repo.run(c.arguments, turn.stop(c.changes));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(turn.stopped());
    }
    {
        SCOPED_TRACE("stop_hook_active of another type lets the check run");
        BrokenTurn turn;
        // The string "true" is not the JSON boolean, so it does not count as an already continued
        // turn.
        HookResult r = turn.repo.run("stop --check", turn.stop({{"stop_hook_active", "true"}}));
        EXPECT_NE(r.out, "");
        EXPECT_FALSE(turn.stopped());
    }
}

TEST(StopCheck, ATurnThatBrokeNothingStops) {
    HookRepo repo;
    repo.repo.write("a.js", "export function load(x) {\n  return x;\n}\n");
    repo.repo.write("b.js", "import { load } from './a.js';\nexport function run() {\n  return load(1);\n}\n");
    repo.repo.commitAll("code");
    std::string edit = fixtureWith("claude-pretooluse-edit", repo.root,
                                   {{"tool_input", Json::object({{"file_path", repo.root + "/a.js"}})}});
    ASSERT_EQ(repo.run("pre codex", edit).status, 0);
    // Only the body changes: the name load and its single parameter stay, so the call in b.js
    // still fits.
    repo.repo.write("a.js", "export function load(x) {\n  return x + 1;\n}\n");
    HookResult r = repo.run("stop --check", fixture("claude-stop", repo.root));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(events(repo.gitDir).back().kind, AIEvent::Kind::stop);
}

TEST(StopCheck, TheBlockDecisionIsOneObject) {
    // Parsing the text back shows that the line feed, the quotes and the multi-byte characters
    // survive the encoding.
    auto json = Json::parse(hook::blockDecision("第一行\n\"引号\""));
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, Json::object({{"decision", "block"}, {"reason", "第一行\n\"引号\""}}));
}

// The mcp mode gives the server the app's settings folder: the parent of the bin folder the running
// copy is in (links resolved), else the user's settings folder.
TEST(MCPMode, TheSettingsFolderComesFromWhereTheProgramIs) {
    HookRepo repo;
    TempDir place;
    std::string settings = place / "Tovak";
    // The link and the second copy lie in the same folder, other, so they can only give different
    // answers if the link is resolved to Tovak/bin first.
    shOk("mkdir -p " + quote(settings + "/bin") + " " + quote(place / "other") + " && cp " + quote(hookProgram) + " " +
         quote(settings + "/bin/tovak-hook") + " && cp " + quote(hookProgram) + " " + quote(place / "other/tovak-hook") +
         " && ln -s " + quote(settings + "/bin/tovak-hook") + " " + quote(place / "other/link"));
    writeFile(settings + "/app.json", Json::object({{"repository", repo.root}}).prettyData());
    TempDir otherRepo;
    shOk("git init -q .", otherRepo.path());
    // The parent of this path is not named bin, so the call yields the user's settings folder, and
    // the fallback's app.json is written there.
    writeFile(hook::settingsDirectoryFor("/elsewhere/tovak-hook").value() + "/app.json",
              Json::object({{"repository", otherRepo.path()}}).prettyData());

    const std::string request =
        Json::object({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                      {"params", Json::object({{"name", "list_review_comments"}, {"arguments", Json::object()}})}})
            .data() +
        "\n";
    auto answer = [&](const std::string& program) {
        // Run from "/", so the working folder cannot be what leads the server to either
        // repository.
        ShellResult r = sh(quote(program) + " mcp", "/", request);
        EXPECT_EQ(r.status, 0);
        auto reply = Json::parse(r.out);
        // Returning the raw output makes a failed comparison show what the program printed.
        if (!reply) return std::string("no reply: ") + r.out;
        return reply->find("result")->find("content")->arrayPtr()->at(0).stringAt("text").value_or("");
    };
    // Both answers are the empty review of the repository that app.json names: the path tells which.
    writeFile(repo.gitDir + "/tovak/comments.json", "[]");
    writeFile(repo.gitDir + "/tovak/comment-replies.jsonl", "");
    EXPECT_EQ(answer(settings + "/bin/tovak-hook"), "No review comments.");
    EXPECT_EQ(answer(place / "other/link"), "No review comments.");
    // Marks the first repository so that the two answers differ.
    writeFile(repo.gitDir + "/tovak/comments.json",
              R"([{"id":"C1","path":"a.txt","firstLine":1,"lastLine":1,"excerpt":[],"body":"b","outdated":true}])");
    EXPECT_EQ(answer(settings + "/bin/tovak-hook"), "No current review comments (1 outdated).");
    EXPECT_EQ(answer(place / "other/link"), "No current review comments (1 outdated).");
    EXPECT_EQ(answer(place / "other/tovak-hook"), "No review comments.") << "the user's own settings folder names the other";

    EXPECT_EQ(hook::settingsDirectoryFor("/opt/x/bin/tovak-hook"), std::optional<std::string>("/opt/x"));
    // The folder name must be exactly bin; "binary" merely begins with it and falls back to the
    // user's folder.
    EXPECT_EQ(hook::settingsDirectoryFor("/opt/x/binary/tovak-hook"), std::optional<std::string>(userConfigDirectory()));
}

} // namespace
} // namespace tovak::test
