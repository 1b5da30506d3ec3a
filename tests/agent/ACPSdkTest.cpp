// Our client against an agent written with the protocol's official TypeScript SDK: proves we
// speak the protocol as its own implementation does, not only as our fake agent does.
#include "AgentTestHelpers.h"

#include "TovakCore/agent/ACPConnection.h"
#include "TovakCore/agent/ACPTranscript.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <future>

namespace tovak::test {
namespace {

// Tries the fixed location first, then the PATH folders in order, and returns the first executable
// match. An empty result means that no node was found, and the caller turns that into a test
// failure.
std::string findNode() {
    if (::access("/usr/bin/node", X_OK) == 0) return "/usr/bin/node";
    const char* path = std::getenv("PATH");
    // A missing PATH is read as an empty string, because a null pointer must not become a string.
    // Empty components are passed over below: joined with "node" they would name something other
    // than a folder listed in PATH.
    for (const auto& folder : split(path ? path : "", ':')) {
        std::string candidate = joinPath(folder, "node");
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Builds the parameters of session/prompt with a single text block. The SDK agent chooses its
// behaviour by this text: "hi" runs a whole turn, "wait" holds the turn open until it is
// cancelled.
Json textPrompt(const std::string& sessionId, const std::string& text) {
    return Json::object({{"sessionId", sessionId},
                         {"prompt", Json::array({Json::object({{"type", "text"}, {"text", text}})})}});
}

// One connection and one session serve the whole conversation, so the order of the steps matters:
// the transcript compared after the first prompt has to be read before the second prompt adds to
// it. A missing SDK skips the test, while a missing node fails it.
TEST(ACPSdk, InitializePromptPermissionAndCancelAgainstTheOfficialSdk) {
    const std::string peer = TOVAK_SOURCE_DIR "/tests/peers/acp-sdk";
    if (!isDirectory(peer + "/node_modules/@agentclientprotocol/sdk")) {
        GTEST_SKIP() << "tests/peers/acp-sdk/node_modules is missing: run scripts/setup.sh (npm ci) to test "
                        "against the official Agent Client Protocol SDK";
    }
    const std::string node = findNode();
    ASSERT_FALSE(node.empty()) << "node is needed to run the SDK agent";

    TempDir work;
    // Guards the transcript and the recorded questions, which the callbacks fill while the test
    // body waits for replies. These locals are declared before the connection because its
    // callbacks hold references to them.
    std::mutex mutex;
    ACPTranscript transcript;
    std::vector<Json> permissionQuestions;
    std::promise<void> waitingStarted;
    // A promise can be fulfilled once, and a second set_value would throw inside the callback.
    // This flag lets the first match through and ignores later updates.
    bool waitingSeen = false;

    auto connection = ACPConnection::launch(
        node, {peer + "/agent.mjs"}, peer, {{"PATH", "/usr/bin:/bin"}, {"HOME", sandboxRoot()}},
        [&](const std::string& method, const Json& params) -> ACPConnection::Reply {
            // -32601 is JSON-RPC's "method not found", the proper answer for a request that this
            // client does not offer.
            if (method != "session/request_permission") return ACPError(-32601, "Method not found");
            std::lock_guard lock(mutex);
            permissionQuestions.push_back(params);
            // The agent repeats the chosen option id in its text, so the " chose allow" entry
            // expected below proves that this reply arrived and was understood.
            return Json::object({{"outcome", Json::object({{"outcome", "selected"}, {"optionId", "allow"}})}});
        },
        [&](const std::string& method, const Json& params) {
            if (method != "session/update" || !params.find("update")) return;
            std::lock_guard lock(mutex);
            transcript.apply(*params.find("update"));
            // Tests the ending and not the whole text, because consecutive agent chunks grow one
            // entry: "waiting" may be added to the text left by the first prompt.
            if (!waitingSeen && !transcript.entries.empty() && endsWith(transcript.entries.back().text, "waiting")) {
                waitingSeen = true;
                waitingStarted.set_value();
            }
        });

    Json initialized = connection->request(
        "initialize",
        Json::object({{"protocolVersion", 1},
                      {"clientCapabilities",
                       Json::object({{"fs", Json::object({{"readTextFile", false}, {"writeTextFile", false}})},
                                     {"terminal", false}})},
                      {"clientInfo", Json::object({{"name", "tovak"}, {"version", "test"}})}}));
    EXPECT_EQ(initialized.integerAt("protocolVersion"), 1);
    ASSERT_TRUE(initialized.find("agentInfo"));
    EXPECT_EQ(initialized.find("agentInfo")->stringAt("name"), "tovak-test-agent");

    Json session = connection->request("session/new", Json::object({{"cwd", work.path()}, {"mcpServers", Json::array()}}));
    auto sessionId = session.stringAt("sessionId");
    ASSERT_TRUE(sessionId);

    Json done = connection->request("session/prompt", textPrompt(*sessionId, "hi"));
    EXPECT_EQ(done.stringAt("stopReason"), "end_turn");
    {
        // Every update was delivered, in order, before the prompt's own reply.
        std::lock_guard lock(mutex);
        // The number in an id is the entry's position, so the plan is plan-2 after the text at 0
        // and the tool call at 1. The tool entry takes its id from the call's own "call-1"
        // instead.
        ACPTranscript expected;
        expected.append({"agent-0", ACPTranscript::Kind::agent, "Hello"});
        expected.append({"tool-call-1", ACPTranscript::Kind::tool, "Edit README.md", "completed", "edit",
                         {work / "README.md", work / "docs/notes.md"}});
        expected.append({"plan-2", ACPTranscript::Kind::plan, "✓ read\n→ edit"});
        expected.append({"agent-3", ACPTranscript::Kind::agent, " chose allow"});
        EXPECT_EQ(transcript, expected) << transcript.toJson().data();
        // Stops the test here on a wrong count, since the next line indexes the first question.
        ASSERT_EQ(permissionQuestions.size(), 1u);
        const Json& question = permissionQuestions[0];
        EXPECT_EQ(question.stringAt("sessionId"), sessionId);
        ASSERT_TRUE(question.find("toolCall"));
        EXPECT_EQ(question.find("toolCall")->stringAt("toolCallId"), "call-1");
        ASSERT_TRUE(question.find("options") && question.find("options")->arrayPtr());
        EXPECT_EQ(question.find("options")->arrayPtr()->size(), 2u);
    }

    // Sent without blocking, because the cancel below has to go out while this prompt is still
    // unanswered.
    auto waiting = connection->requestAsync("session/prompt", textPrompt(*sessionId, "wait"));
    // Waits for the agent's own text before cancelling. A cancel sent earlier could reach the
    // agent before the turn had begun.
    ASSERT_EQ(waitingStarted.get_future().wait_for(generousDeadline), std::future_status::ready);
    // A zero wait only polls: the prompt must still be pending, or the cancel would prove nothing.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // A notification has no reply of its own. Its effect is seen in the stop reason of the pending
    // prompt.
    connection->notify("session/cancel", Json::object({{"sessionId", *sessionId}}));
    ASSERT_EQ(waiting.wait_for(generousDeadline), std::future_status::ready);
    EXPECT_EQ(waiting.get().stringAt("stopReason"), "cancelled");

    // The SDK's own error replies map to ACPError with its code and message.
    try {
        connection->request("session/prompt", textPrompt("no-such-session", "hi"));
        ADD_FAILURE() << "an unknown session was accepted";
    } catch (const ACPError& e) {
        // -32602 is JSON-RPC's "invalid params": the method is known, but the session id in its
        // parameters is not.
        EXPECT_EQ(e.code, -32602);
        EXPECT_FALSE(e.message.empty());
    }
    try {
        connection->request("no/such_method", Json::object());
        ADD_FAILURE() << "an unknown method was accepted";
    } catch (const ACPError& e) {
        EXPECT_EQ(e.code, -32601);
    }

    std::promise<std::string> closed;
    // Set before close, so that the callback is in place when the connection ends. The promise
    // also limits it to a single call, since a second set_value would throw.
    connection->setOnClose([&](const std::string& text) { closed.set_value(text); });
    connection->close();
    EXPECT_FALSE(connection->isRunning());
    EXPECT_EQ(closed.get_future().wait_for(generousDeadline), std::future_status::ready);
    // Waits until the agent's exit status has been collected, so the test leaves no zombie process
    // behind.
    EXPECT_TRUE(connection->process()->waitUntilReaped(generousDeadline));
}

} // namespace
} // namespace tovak::test
