// The real adapters of Claude Code and Codex, at the versions the app pins, installed by the setup
// script the way the app installs them (the pinned lockfile, npm ci, no install scripts). Without
// a login and without the providers' servers they must still start, answer initialize, and report
// the missing login as a clear message; closing ends and reaps the adapter process.
#include "AgentSessionTestSupport.h"

#include "Tovak/agents/ACPAgentSession.h"
#include "Tovak/agents/AgentAdapterInstall.h"

#include <csignal>

namespace tovak::test {
namespace {

using Case = ACPAgentSession::State::Case;

std::string installedSettings() { return TOVAK_SOURCE_DIR "/.cache/acp-settings"; }

class RealAdapters : public ::testing::TestWithParam<AgentKind> {};

TEST_P(RealAdapters, StartWithoutLoginReportTheLoginClearlyAndAreReapedOnClose) {
    AgentKind kind = GetParam();
    if (AgentAdapterInstall::issue(installedSettings(), kind))
        GTEST_SKIP() << "the pinned " << agentDisplayName(kind) << " adapter is not installed: run scripts/setup.sh";
    TempDir dir;
    createDirectories(dir / "project/.git");
    FakeAIServices services; // a fresh home: no login of any agent
    auto host = std::make_shared<AgentHost>(kind, dir / "project", services, PoolTaskRunner::shared());
    ACPAgentSession::Setup setup{kind, dir / "project", dir / "project/.git", 1766100000, host, true, dir / "settings"};
    auto session = std::make_shared<ACPAgentSession>(std::move(setup));
    std::string command = agentAdapterCommand(kind, {}, installedSettings()).text;

    bool initialized = false;
    host->connect(command).then([&](const Outcome<ACPConnectionPointer>& outcome) {
        initialized = outcome.ok();
        if (!outcome.ok()) ADD_FAILURE() << "initialize failed";
    });
    ASSERT_TRUE(waitFor([&] { return initialized; }, 60000));
    EXPECT_TRUE(host->supportsList().has_value());
    pid_t pid = *host->connection()->processIdentifier();

    // Without a login the conversation cannot go far: the session opens or not, but the first
    // prompt (or the opening itself) fails with the agent's sign-in hint.
    session->send("hello", {}, command);
    ASSERT_TRUE(waitFor([&] { return !session->isBusy(); }, 120000));
    ASSERT_EQ(session->state().kind, Case::failed) << session->transcript().entries.back().text;
    std::string message = session->state().message;
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(contains(message, "还没登录")) << message;
    EXPECT_EQ(session->transcript().entries.back().text, message);

    session->close(); // owns its host: the adapter is ended
    EXPECT_FALSE(host->connection());
    ASSERT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; }, 20000)) << "adapter " << pid << " still there";
}

INSTANTIATE_TEST_SUITE_P(Pinned, RealAdapters, ::testing::Values(AgentKind::claude, AgentKind::codex),
                         [](const auto& info) { return agentDisplayName(info.param); });

} // namespace
} // namespace tovak::test
