#pragma once
// Shared by the agent-session suites: a stand-in for the AI area's program lookup and secret
// guard, the scripted agent on the official SDK as the adapter command, and waiting on the Qt
// event loop (the hosts' answers arrive as queued calls) for a condition.
#include "Tovak/agents/AgentAIServices.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace tovak::test {

class FakeAIServices final : public AgentAIServices {
public:
    std::map<std::string, std::string> programs; // bare name → path
    std::string path = "/usr/bin:/bin";
    std::map<std::string, std::string> extra;    // more environment
    std::vector<std::string> lookups;

    std::optional<std::string> findExecutable(const std::string& name) override {
        lookups.push_back(name);
        auto found = programs.find(name);
        if (found == programs.end()) return std::nullopt;
        return found->second;
    }
    std::map<std::string, std::string> environment(const std::string& executable) override {
        std::map<std::string, std::string> env = extra;
        env["PATH"] = parentPath(executable) + ":" + path;
        env["HOME"] = sandboxRoot();
        return env;
    }
    // Anything with the word "SECRET-KEY" counts as a credential.
    std::vector<std::string> secretFindings(std::string_view text, size_t) override {
        if (contains(text, "SECRET-KEY")) return {"第 1 行像是密钥"};
        return {};
    }
};

inline std::string peerFolder() { return TOVAK_SOURCE_DIR "/tests/peers/acp-sdk"; }
inline std::string sessionAgentScript() { return TOVAK_SOURCE_DIR "/tests/Tovak/agents/session-agent.mjs"; }

inline bool sdkAvailable() {
    return isDirectory(peerFolder() + "/node_modules/@agentclientprotocol/sdk") && isRegularFile("/usr/bin/node");
}

// The command line that starts the scripted agent, and services that let it find the SDK.
inline std::string sessionAgentCommand() { return "/usr/bin/node '" + sessionAgentScript() + "'"; }
inline void useSessionAgent(FakeAIServices& services) { services.extra["ACP_SDK_DIR"] = peerFolder(); }

#define TOVAK_REQUIRE_SDK()                                                                                   \
    if (!::tovak::test::sdkAvailable())                                                                       \
    GTEST_SKIP() << "tests/peers/acp-sdk/node_modules is missing: run scripts/setup.sh to test against the " \
                    "official Agent Client Protocol SDK"

// Runs the event loop until the condition holds, or fails the test after a generous deadline.
template <class Predicate>
bool waitFor(Predicate done, int milliseconds = 20000) {
    return QTest::qWaitFor(done, milliseconds);
}

} // namespace tovak::test
