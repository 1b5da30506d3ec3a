// Agent sessions and their host against a real peer: the scripted agent built on the official
// Agent Client Protocol SDK, started as the adapter process.
#include "AgentSessionTestSupport.h"

#include "Tovak/agents/ACPAgentSession.h"
#include "Tovak/agents/AgentHost.h"
#include "Tovak/agents/AgentSessionListing.h"
#include "Tovak/agents/SavedAgentSession.h"

#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/Time.h"

#include <sys/wait.h>

#include <csignal>

namespace tovak::test {
namespace {

using Kind = ACPTranscript::Kind;
using Case = ACPAgentSession::State::Case;

// The members depend on their order: dir is set up before root and gitDir, which are built from
// it, and is destroyed after the host that works inside it. Tests declare the Conversation before
// their sessions, so the sessions go first and the host is shut down last.
struct Conversation {
    TempDir dir{"agent-"};
    FakeAIServices services;
    std::string root = dir / "project";
    std::string gitDir = dir / "project/.git";
    AgentHostPointer host;

    Conversation() {
        // Creating .git creates the project folder above it too, which is the root that the host
        // and the sessions are given.
        createDirectories(gitDir);
        useSessionAgent(services);
        host = std::make_shared<AgentHost>(AgentKind::claude, root, services, PoolTaskRunner::shared());
    }
    ~Conversation() { host->shutdown(); }

    // Sessions from repeated calls share the one host, and so one adapter process. They also share
    // the fixed number that, with the agent kind, gives the path of the saved file; tests read the
    // save back with the same number.
    ACPAgentSessionPointer session(bool ownsHost = false) {
        ACPAgentSession::Setup setup{AgentKind::claude, root, gitDir, 1766100000.5, host, ownsHost, dir / "settings"};
        return std::make_shared<ACPAgentSession>(std::move(setup));
    }
};

// Returns the first entry of the kind, or null if there is none. The pointer leads into the
// session's own list, which can move when entries are added, so the checks after a wait look the
// entry up again.
const ACPTranscript::Entry* findKind(const ACPAgentSession& session, Kind kind) {
    for (const auto& entry : session.transcript().entries)
        if (entry.kind == kind) return &entry;
    return nullptr;
}

// An empty transcript gives an empty string, so this can be used in wait conditions and failure
// output before the first entry exists. The result is a copy and stays valid when the transcript
// grows.
std::string lastText(const ACPAgentSession& session) {
    return session.transcript().entries.empty() ? "" : session.transcript().entries.back().text;
}

TEST(AgentSession, ConversationWithStreamedUpdatesPermissionFromTheTranscriptAndModels) {
    TOVAK_REQUIRE_SDK();
    Conversation c;
    auto session = c.session();
    int turns = 0, permissions = 0;
    session->onTurnEnded = [&] { ++turns; };
    session->onPermission = [&] { ++permissions; };

    // Nothing is written before there is a conversation.
    session->save();
    EXPECT_FALSE(isDirectory(SavedAgentSession::folder(c.gitDir)));

    // The call returns before the adapter has answered, hence the starting state right after it.
    // Waiting for any other state, and not for ready alone, lets a failed launch end the wait
    // early and show its notice.
    session->start(sessionAgentCommand());
    EXPECT_EQ(session->state().kind, Case::starting);
    ASSERT_TRUE(waitFor([&] { return session->state().kind != Case::starting; }));
    ASSERT_EQ(session->state().kind, Case::ready) << lastText(*session);
    EXPECT_TRUE(session->isConnected());
    // The generation counts successful launches of this host: 1 after the first, and still 0 in
    // the test where no adapter gets started.
    EXPECT_EQ(c.host->generation(), 1);
    EXPECT_TRUE(c.host->embeddedContext());
    EXPECT_EQ(c.host->supportsList(), true);
    EXPECT_EQ(c.host->supportsLoad(), true);
    EXPECT_TRUE(c.host->supportsClose());
    // The selector's grouped choices, all of them in order.
    EXPECT_EQ(session->modelConfigID(), "model");
    EXPECT_EQ(session->currentModelID(), "fast");
    ASSERT_EQ(session->availableModels().size(), 3u);
    EXPECT_EQ(session->availableModels()[2], (ACPAgentSession::ModelOption{"max", "Max"}));
    // Opened with a session id and no entries: saved, so the session list can count it.
    auto saved = TovakShared::read<SavedAgentSession>(SavedAgentSession::path(c.gitDir, AgentKind::claude, 1766100000.5));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sessionId, "session-1");
    EXPECT_TRUE(saved->transcript.entries.empty());

    // Selecting a model is a request to the agent, and the session is busy until the answer
    // arrives. The result "deep" also shows that the "max" chosen meanwhile was dropped and not
    // queued.
    session->selectModel("deep");
    EXPECT_TRUE(session->isBusy());
    session->selectModel("max"); // busy: ignored
    ASSERT_TRUE(waitFor([&] { return !session->isSelectingModel(); }));
    EXPECT_EQ(session->currentModelID(), "deep");
    EXPECT_EQ(session->state().kind, Case::ready);
    session->selectModel("deep"); // the current one: nothing sent
    EXPECT_FALSE(session->isSelectingModel());
    session->selectModel("max"); // the agent refuses
    ASSERT_TRUE(waitFor([&] { return !session->isSelectingModel(); }));
    // A refusal leaves a notice in the transcript and the failed state, but the model stays the
    // last accepted one. The state does not block the conversation: the send below goes straight
    // to running.
    EXPECT_EQ(session->state().kind, Case::failed);
    EXPECT_TRUE(startsWith(lastText(*session), "切换模型失败：")) << lastText(*session);
    EXPECT_EQ(session->currentModelID(), "deep");

    AgentContextItem context{"c1", "src/a.js:3", "let a = 1", std::string("file:///p/src/a.js#L3")};
    // The white space around the message has to be gone in the transcript entry and in the title.
    // The context carries a URI, so it can travel as an embedded resource.
    session->send("  please work\n", {context}, sessionAgentCommand());
    EXPECT_EQ(session->state().kind, Case::running);
    ASSERT_TRUE(waitFor([&] { return session->awaitingPermission(); }));
    EXPECT_EQ(permissions, 1);
    const auto& entries = session->transcript().entries;
    // The index is 1 because entry 0 is the notice of the refused model. The entry shows the
    // context's title above the message, while the title of the session uses the message alone.
    EXPECT_EQ(entries[1].text, "〔src/a.js:3〕\nplease work");
    EXPECT_EQ(session->displayTitle(), "please work");
    ASSERT_TRUE(findKind(*session, Kind::agent));
    EXPECT_EQ(findKind(*session, Kind::agent)->text, "Hello");
    const auto* tool = findKind(*session, Kind::tool);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->paths, std::vector<std::string>{c.root + "/README.md"});
    ASSERT_TRUE(findKind(*session, Kind::plan));
    const auto* permission = findKind(*session, Kind::permission);
    ASSERT_TRUE(permission);
    EXPECT_EQ(permission->text, "Edit README.md");
    ASSERT_EQ(permission->options.size(), 2u);
    EXPECT_EQ(session->tabStatusSuffix(), " · 等你允许");
    // The same wait is visible in three places: the entry with its options, the suffix of the tab,
    // and the attention value. None of them needs the permission callback, which was counted
    // separately above.
    ASSERT_TRUE(session->attention());
    EXPECT_EQ(session->attention()->kind, AgentAttention::Kind::waiting);

    // The answer is addressed by the id of the permission entry together with the chosen option,
    // so both are copied out of the entry first.
    std::string permissionID = permission->id;
    ACPTranscript::Option allow = permission->options[0];
    session->respond(permissionID, allow);
    session->respond(permissionID, permission->options[1]); // a second answer changes nothing
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::ready; }));
    // Just the prompt counts as a turn; the two model requests before it did not raise the number.
    EXPECT_EQ(turns, 1);
    // Once answered, the permission entry shows the name of the chosen option as its status. The
    // agent's own last text confirms that the first answer is the one it received.
    EXPECT_EQ(findKind(*session, Kind::permission)->status, "Allow");
    EXPECT_EQ(findKind(*session, Kind::tool)->status, "completed");
    EXPECT_TRUE(endsWith(lastText(*session), " chose allow"));
    // Diffs are kept beside the transcript, in a map keyed by the id of the tool entry, so the id
    // is the link between the two.
    auto diffs = session->toolDiffs().find(findKind(*session, Kind::tool)->id);
    ASSERT_NE(diffs, session->toolDiffs().end());
    EXPECT_EQ(diffs->second.front().newText, "new line\n");

    // The resource went as an embedded block, the text block names it.
    session->send("echo", {context}, sessionAgentCommand());
    // Waiting for ready straight after a send is sound because send leaves that state before it
    // returns, so the ready of the previous turn cannot end the wait.
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::ready; }));
    // For "echo" the scripted agent replies with JSON that describes what it received and its own
    // state, which lets the test check the far side of the connection.
    auto echoed = Json::parse(lastText(*session));
    ASSERT_TRUE(echoed) << lastText(*session);
    const auto& prompt = *echoed->find("prompt")->arrayPtr();
    ASSERT_EQ(prompt.size(), 2u);
    EXPECT_EQ(prompt[0].stringAt("text"), "附件：src/a.js:3\n\necho");
    EXPECT_EQ(prompt[1].find("resource")->stringAt("uri"), "file:///p/src/a.js#L3");
    // The agent's side agrees with the session: the refused "max" changed nothing there either.
    EXPECT_EQ(echoed->stringAt("model"), "deep");

    // A session_info_update names the session.
    session->send("hello", {}, sessionAgentCommand());
    // Both conditions are needed, since the title comes in an update of its own and not with the
    // end of the turn.
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::ready && session->title(); }));
    EXPECT_EQ(session->displayTitle(), "Named by the agent");

    saved = TovakShared::read<SavedAgentSession>(SavedAgentSession::path(c.gitDir, AgentKind::claude, 1766100000.5));
    ASSERT_TRUE(saved);
    // The file now holds the whole conversation, equal to the one in memory, although the only
    // explicit save call came before it began. The session writes it as it goes.
    EXPECT_EQ(saved->transcript, session->transcript());
    EXPECT_EQ(saved->title, "Named by the agent");
}

TEST(AgentSession, CancelAnswersWaitingPermissionsThenStopsTheTurn) {
    TOVAK_REQUIRE_SDK();
    Conversation c;
    auto session = c.session();
    // There is no start call here: a send on an unconnected session launches the adapter first, so
    // the state is starting, and the message goes out once the conversation is open.
    session->send("work", {}, sessionAgentCommand());
    EXPECT_EQ(session->state().kind, Case::starting);
    ASSERT_TRUE(waitFor([&] { return session->awaitingPermission(); })) << lastText(*session);
    session->cancel();
    // This is checked without waiting, because cancel itself closes the open permission. An agent
    // still waiting for that answer could not end its turn.
    EXPECT_EQ(findKind(*session, Kind::permission)->status, "已取消");
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::ready; }));
    EXPECT_EQ(lastText(*session), "已停止。");
    // The tool call was still open when the turn stopped, and it must not go on looking as if it
    // were running.
    EXPECT_EQ(findKind(*session, Kind::tool)->status, "failed");

    session->send("wait", {}, sessionAgentCommand());
    // The text "waiting" shows that the agent is inside the turn, so the cancel below meets a
    // running prompt and not one that is still being sent.
    ASSERT_TRUE(waitFor([&] { return endsWith(lastText(*session), "waiting"); }));
    session->send("ignored while running", {}, sessionAgentCommand());
    session->cancel();
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::ready; }));
    EXPECT_EQ(lastText(*session), "已停止。");
    // Only "work" and "wait" may appear as user entries. A third would mean that the message sent
    // during the turn was kept or queued.
    size_t users = 0;
    for (const auto& entry : session->transcript().entries) users += entry.kind == Kind::user;
    EXPECT_EQ(users, 2u);
}

TEST(AgentSession, AnAdapterThatDiesFailsTheTurnAndTheNextSendStartsAFreshProcess) {
    TOVAK_REQUIRE_SDK();
    Conversation c;
    auto session = c.session();
    session->start(sessionAgentCommand());
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::ready; }));
    auto first = c.host->connection();
    // The pid is read while the process lives, for the check after its exit. Signal 0 sends
    // nothing and only asks whether the process exists; it still succeeds for a dead child that
    // has not been reaped, so an error there means the host has collected it.
    pid_t pid = *first->processIdentifier();

    session->send("crash", {}, sessionAgentCommand());
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::failed; }));
    EXPECT_TRUE(startsWith(session->state().message, "agent 已经退出")) << session->state().message;
    // The failed turn reports the exit, with the same text in the state and in the last entry. The
    // loop below makes sure the separate notice about a lost process is not added as well, so one
    // exit is told once.
    EXPECT_EQ(lastText(*session), session->state().message);
    ASSERT_TRUE(waitFor([&] { return !session->isConnected(); }));
    for (const auto& entry : session->transcript().entries) EXPECT_FALSE(startsWith(entry.text, "agent 进程退出了"));
    // The process is gone and reaped.
    ASSERT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; }));

    session->send("hello", {}, sessionAgentCommand());
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::ready; })) << lastText(*session);
    // A second launch took place, on a new connection, without the session being created again or
    // started by hand.
    EXPECT_EQ(c.host->generation(), 2);
    EXPECT_NE(c.host->connection(), first);
    EXPECT_EQ(lastText(*session), "ok");
}

TEST(AgentSession, AnIdleSessionHearsOfTheExitAndTwoSessionsShareOneLaunch) {
    TOVAK_REQUIRE_SDK();
    Conversation c;
    auto a = c.session();
    auto b = c.session();
    // Both calls are made before either can finish, so the second has to join the launch in
    // progress. Generation 1 with two different session ids means one process that carries two
    // conversations.
    a->start(sessionAgentCommand());
    b->start(sessionAgentCommand());
    ASSERT_TRUE(waitFor([&] { return a->state().kind == Case::ready && b->state().kind == Case::ready; }));
    EXPECT_EQ(c.host->generation(), 1);
    EXPECT_NE(a->sessionID(), b->sessionID());

    // An update for a session that is not registered is dropped; the other one's still arrives.
    b->close();
    EXPECT_FALSE(b->isConnected());
    c.host->connection()->close();
    // No turn was running, so the loss of the connection is not a failure: the session goes back
    // to idle, from where a later send can launch again.
    ASSERT_TRUE(waitFor([&] { return a->state().kind == Case::idle; }));
    EXPECT_FALSE(a->isConnected());
    EXPECT_EQ(b->state().kind, Case::ready); // closed: not told
}

TEST(AgentSession, LaunchFailuresBecomeNoticesAndAFailedState) {
    Conversation c;
    auto session = c.session();
    int failures = 0;
    session->onFailure = [&] { ++failures; };
    // No SDK is required in this test, because none of its adapters gets as far as speaking the
    // protocol. This one is not even found, so no process is started and the generation stays 0.
    session->start("no-such-adapter --acp");
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::failed; }));
    EXPECT_EQ(session->state().message, "没有找到 no-such-adapter。请在 AI 设置里检查 ACP 适配器命令。");
    EXPECT_EQ(lastText(*session), session->state().message);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(c.host->generation(), 0);
    EXPECT_EQ(session->tabStatusSuffix(), " · 出错了");

    // An adapter that exits before answering initialize.
    session->send("hi", {}, "/bin/sh -c 'echo login required >&2; exit 1'");
    // The session had already failed once, so the state alone could be the old one; the count of 2
    // ties the wait to the second failure.
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::failed && failures == 2; }));
    // The exit text includes what the adapter wrote to stderr, and the word "login" in it turns
    // the whole message into the sign-in hint, with the original in parentheses.
    EXPECT_EQ(session->state().message,
              "Claude 还没登录：在终端里运行 claude 登录一次，再回来发送。（agent 已经退出：login required）");
    EXPECT_FALSE(c.host->connection());

    // The app's own adapter, not installed: the reason names the install action.
    auto installedHost = std::make_shared<AgentHost>(AgentKind::claude, c.root, c.services, PoolTaskRunner::shared(),
                                                     c.dir / "settings");
    // This session is told that it owns its host, which differs from the one Conversation shuts
    // down. Host and session name the same settings folder, where no adapter is installed.
    ACPAgentSession::Setup setup{AgentKind::claude, c.root, c.gitDir, 1, installedHost, true, c.dir / "settings"};
    ACPAgentSession fresh(std::move(setup));
    fresh.start(agentAdapterCommand(AgentKind::claude, {}, c.dir / "settings").text);
    ASSERT_TRUE(waitFor([&] { return fresh.state().kind == Case::failed; }));
    EXPECT_TRUE(startsWith(fresh.state().message, "还没有安装 Claude 的 ACP 适配器：点「安装 Claude 适配器」"))
        << fresh.state().message;
}

TEST(AgentSession, SessionListFollowsCursorPagesAndGroupsOpenAndSavedSessions) {
    TOVAK_REQUIRE_SDK();
    Conversation c;
    auto session = c.session();
    session->start(sessionAgentCommand());
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::ready; }));
    // A saved conversation of this app, and one of the other agent kind.
    SavedAgentSession::write({AgentKind::claude, 100, {}, std::string("old-3"), std::nullopt}, c.gitDir);
    // The agent lists an "old-1" as well, but this save belongs to the other kind. It must not
    // move that session into the group of this app's own, which is why the group below holds
    // "old-3" alone.
    SavedAgentSession::write({AgentKind::codex, 101, {}, std::string("old-1"), std::nullopt}, c.gitDir);

    AgentSessionListing list;
    bool ended = false;
    // The refresh runs in the background: loading is true as soon as the call returns, and the
    // result is complete once the callback has run.
    list.refresh(*session, sessionAgentCommand()).then([&](const Outcome<Done>&) { ended = true; });
    EXPECT_TRUE(list.isLoading());
    ASSERT_TRUE(waitFor([&] { return ended; }));
    EXPECT_FALSE(list.isLoading());
    EXPECT_FALSE(list.error()) << *list.error();
    EXPECT_EQ(list.supportsList(), true);
    std::vector<std::string> ids, titles;
    for (const auto& item : list.sessions()) {
        ids.push_back(item.id);
        titles.push_back(item.title);
        EXPECT_EQ(item.cwd, c.root);
    }
    // Newest first, undated last; the repeated id keeps its first data; the repeated cursor ends it.
    EXPECT_EQ(ids, (std::vector<std::string>{"old-2", "old-1", "old-4", "old-3"}));
    // The titles line up with the ids above. The session that came without a title, "old-2", gets
    // the placeholder.
    EXPECT_EQ(titles, (std::vector<std::string>{"未命名会话", "first", "fourth", "third"}));

    std::vector<AgentSessionPointer> open = {session};
    // The open session heads the groups even though the agent's list does not contain it. The four
    // listed ones are then divided: one has a save of this kind, and the other three count as
    // opened elsewhere.
    auto groups = list.groups(session.get(), open, "");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].title, "打开着");
    EXPECT_EQ(groups[0].sessions.front().id, "session-1");
    EXPECT_EQ(groups[1].title, "在 Tovak 开的");
    ASSERT_EQ(groups[1].sessions.size(), 1u);
    EXPECT_EQ(groups[1].sessions.front().id, "old-3");
    EXPECT_EQ(groups[2].title, "在别处开的（Codex CLI、App 等）");
    EXPECT_EQ(groups[2].sessions.size(), 3u);
    // A query of spaces alone filters nothing, so all three groups remain.
    EXPECT_EQ(list.groups(session.get(), open, "  ").size(), 3u);
    // The query is trimmed and compared without regard to case, so " FOUR " finds "fourth". Groups
    // left without a match are omitted, hence a single group here and none for the next query.
    auto found = list.groups(session.get(), open, " FOUR ");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].sessions.front().id, "old-4");
    EXPECT_TRUE(list.groups(session.get(), open, "nothing like it").empty());

    session->send("echo", {}, sessionAgentCommand());
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::ready; }));
    // Three requests are the whole first refresh. Without the stop at a cursor already seen, the
    // listing would go on asking for pages.
    EXPECT_EQ(Json::parse(lastText(*session))->integerAt("listRequests"), 3);

    // A second refresh started before the first ends is the one that counts.
    bool first = false, second = false;
    // Both calls must end, including the one that was overtaken, or its caller would wait forever.
    // The list still has four sessions, so the pages of the two runs are not mixed.
    list.refresh(*session, sessionAgentCommand()).then([&](const Outcome<Done>&) { first = true; });
    list.refresh(*session, sessionAgentCommand()).then([&](const Outcome<Done>&) { second = true; });
    ASSERT_TRUE(waitFor([&] { return first && second; }));
    EXPECT_EQ(list.sessions().size(), 4u);
    EXPECT_FALSE(list.isLoading());

    // Closing tells the adapter, which supports it.
    session->close();
    // The new session uses the same host, and so the same agent process, which can therefore
    // report that it was told to close "session-1".
    auto other = c.session();
    other->send("echo", {}, sessionAgentCommand());
    ASSERT_TRUE(waitFor([&] { return other->state().kind == Case::ready; }));
    EXPECT_EQ(*Json::parse(lastText(*other))->find("closed"), Json::array({"session-1"}));
}

} // namespace
} // namespace tovak::test
