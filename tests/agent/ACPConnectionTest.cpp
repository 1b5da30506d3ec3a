/*
 * Drives an ACPConnection against a scripted child process and checks what travels each way over
 * its pipes. Most tests write a script, launch it through FakeAgent, send requests or
 * notifications, then compare futures, handler calls or the agent's log with the expected values.
 * In a script a real line feed ends a step, while a backslash followed by n inside an out step
 * becomes a line feed in the agent's output. Handlers may run off the test's thread, so what they
 * record is guarded by a mutex, an atomic, a promise or a Recorder. The last test does without a
 * process and plays the agent's side over two plain pipes.
 */
#include "AgentTestHelpers.h"

#include "TovakCore/agent/ACPConnection.h"
#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <set>

namespace tovak::test {
namespace {

using namespace std::chrono_literals;

// Turns a request that should fail into a value to compare. A timeout or an unexpected success is
// recorded as a test failure and gives code 0, which no test here expects, so the caller's
// comparison fails as well instead of hanging. It consumes the future, so pass each one only once.
ACPError failureOf(std::future<Json>& future) {
    if (future.wait_for(generousDeadline) != std::future_status::ready) {
        ADD_FAILURE() << "request still waiting";
        return ACPError(0, "still waiting");
    }
    try {
        Json result = future.get();
        ADD_FAILURE() << "request succeeded with " << result.data();
    } catch (const ACPError& e) {
        return e;
    }
    return ACPError(0, "no failure");
}

// Counterpart of failureOf for requests that should succeed. On a timeout or an ACPError it
// records the failure and returns a string that no test expects, so the test carries on to its
// next check.
Json resultOf(std::future<Json>& future) {
    if (future.wait_for(generousDeadline) != std::future_status::ready) {
        ADD_FAILURE() << "request still waiting";
        return Json("still waiting");
    }
    try {
        return future.get();
    } catch (const ACPError& e) {
        ADD_FAILURE() << "request failed: " << e.code << " " << e.message;
        return Json("failed");
    }
}

TEST(ACPConnection, NumbersRequestsFromOneAndMatchesRepliesInAnyOrder) {
    // The agent reads both requests before it answers, and answers id 2 first. Matching replies by
    // order of arrival would swap the two results.
    FakeAgent agent("read\nread\n"
                    "out {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":\"second\"}\\n\n"
                    "out {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"first\":true}}\\n\n"
                    "eof\n");
    auto connection = agent.launch(nullRequests(), ignoreNotifications());
    auto first = connection->requestAsync("initialize", Json::object({{"protocolVersion", 1}}));
    auto second = connection->requestAsync("session/list", Json());
    EXPECT_EQ(resultOf(first), Json::object({{"first", true}}));
    EXPECT_EQ(resultOf(second), Json("second"));
    connection->notify("session/cancel", Json::object({{"sessionId", "S"}}));

    // The script has only two read steps, so the third line is the notification, which the agent
    // logs while it waits in its eof step.
    auto lines = agent.waitForLog(3);
    ASSERT_EQ(lines.size(), 3u);
    // Compact lines with integer ids; params written even when null; a notification has no id.
    EXPECT_EQ(lines[0], R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":1}})");
    EXPECT_EQ(lines[1], R"({"id":2,"jsonrpc":"2.0","method":"session/list","params":null})");
    EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"S"}})");
    connection->close();
}

TEST(ACPConnection, ErrorRepliesBecomeACPErrors) {
    // The position in the list matters: requests are numbered from one, so the case at index i
    // must carry id i + 1 in its reply.
    struct Case {
        std::string reply;
        std::int64_t code;
        std::string message;
    };
    // An error that is not an object, or whose code and message have the wrong types, falls back
    // to -32000 and a general text. A fractional code loses its fraction, so -32602.9 gives
    // -32602. An error key holding null still counts as an error, even beside a result.
    const std::vector<Case> cases = {
        {R"({"id":1,"error":"boom"})", -32000, "agent 返回错误"},
        {R"({"id":2,"error":{"code":-32601,"message":"Method not found"}})", -32601, "Method not found"},
        {R"({"id":3,"error":{"code":"x","message":7}})", -32000, "agent 返回错误"},
        {R"({"id":4,"error":{"code":-32602.9,"message":"bad params"}})", -32602, "bad params"},
        {R"({"id":5,"error":null,"result":1})", -32000, "agent 返回错误"},
    };
    std::string script;
    // Five cases plus two successes make seven reads, so the agent answers only after all seven
    // requests have been sent and no reply can come before its request.
    for (size_t i = 0; i < cases.size() + 2; ++i) script += "read\n";
    // Replies nobody waits for, or with a string id, change nothing.
    script += "out {\"id\":99,\"result\":1}\\n{\"id\":\"6\",\"result\":\"wrong\"}\\n\n";
    for (const auto& c : cases) script += "out " + c.reply + "\\n\n";
    script += "out {\"id\":6}\\n\nout {\"id\":7,\"result\":[1,\"two\"]}\\n\neof\n";
    FakeAgent agent(script);
    auto connection = agent.launch(nullRequests(), ignoreNotifications());

    std::vector<std::future<Json>> futures;
    for (size_t i = 0; i < cases.size() + 2; ++i) futures.push_back(connection->requestAsync("m", Json()));
    for (size_t i = 0; i < cases.size(); ++i) {
        ACPError error = failureOf(futures[i]);
        EXPECT_EQ(error.code, cases[i].code) << cases[i].reply;
        EXPECT_EQ(error.message, cases[i].message) << cases[i].reply;
        EXPECT_STREQ(error.what(), cases[i].message.c_str());
    }
    EXPECT_EQ(resultOf(futures[cases.size()]), Json()) << "a reply with neither result nor error";
    EXPECT_EQ(resultOf(futures[cases.size() + 1]), Json::array({1, "two"}));
    // An error reply fails its own request only; the connection stays usable.
    EXPECT_TRUE(connection->isRunning());
    connection->close();
}

TEST(ACPConnection, AnswersAgentRequestsWithTheirOwnIds) {
    FakeAgent agent(
        "out {\"jsonrpc\":\"2.0\",\"id\":\"abc\",\"method\":\"session/request_permission\",\"params\":{\"q\":1}}\\n"
        "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"fs/read_text_file\",\"params\":{\"path\":\"/x\"}}\\n"
        "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ext/unknown\"}\\n\n"
        "read\nread\nread\neof\n");
    // Declared before the connection, because the handler holds references to both and they must
    // not be destroyed ahead of it.
    std::mutex mutex;
    std::vector<std::pair<std::string, Json>> seen;
    // Covers the three ways a handler can answer: returning a result, returning an ACPError and
    // throwing one. The last two must look alike on the wire, as an error object with code and
    // message.
    auto connection = agent.launch(
        [&](const std::string& method, const Json& params) -> ACPConnection::Reply {
            {
                std::lock_guard lock(mutex);
                seen.emplace_back(method, params);
            }
            if (method == "session/request_permission") {
                return Json::object({{"outcome", Json::object({{"outcome", "selected"}, {"optionId", "allow"}})}});
            }
            if (method == "fs/read_text_file") return ACPError(-32002, "没有这个文件");
            throw ACPError(-32601, "Method not found");
        },
        ignoreNotifications());

    auto lines = agent.waitForLog(3);
    ASSERT_EQ(lines.size(), 3u);
    // Replies are looked up by id because their order is not part of the contract. The JSON text
    // keeps the quotes of a string id, so "7" and 7 would be different keys.
    std::map<std::string, Json> replies; // by the id's JSON text
    for (const auto& line : lines) {
        auto reply = Json::parse(line);
        ASSERT_TRUE(reply) << line;
        EXPECT_EQ(reply->stringAt("jsonrpc"), "2.0");
        // An id of null is still an id: the message counts as a request and its reply must carry
        // the null back, so the key has to be present.
        ASSERT_TRUE(reply->find("id")) << line;
        replies[reply->find("id")->data()] = *reply;
    }
    ASSERT_EQ(replies.count("\"abc\""), 1u);
    EXPECT_EQ(*replies["\"abc\""].find("result"),
              Json::object({{"outcome", Json::object({{"outcome", "selected"}, {"optionId", "allow"}})}}));
    ASSERT_EQ(replies.count("null"), 1u);
    EXPECT_EQ(*replies["null"].find("error"), Json::object({{"code", -32002}, {"message", "没有这个文件"}}));
    ASSERT_EQ(replies.count("7"), 1u);
    EXPECT_EQ(*replies["7"].find("error"), Json::object({{"code", -32601}, {"message", "Method not found"}}));

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& [method, params] : seen) {
        if (method == "ext/unknown") {
            EXPECT_TRUE(params.isNull()) << "absent params reach the handler as null";
        }
    }
    connection->close();
}

TEST(ACPConnection, DeliversNotificationsInOrderThroughSplitMergedAndJunkLines) {
    std::string merged;
    // Messages 0 to 199 go out in one step, so a single read may return many lines, or end in the
    // middle of one.
    for (int i = 0; i < 200; ++i) merged += R"({"jsonrpc":"2.0","method":"n","params":)" + std::to_string(i) + "}\\n";
    std::string script = "out " + merged + "\n";
    // None of these lines is a usable message, and each must be skipped without ending the
    // connection. The 100000 open brackets would exhaust the stack of a parser that recursed
    // without a depth limit.
    script += "out \\n\\r\\nnot json at all\\n[1,2]\\n{}\\n\"text\"\\n" + std::string(100000, '[') + "\\n\n";
    // The first out step stops inside the key "method" and has no line feed, so the reader must
    // keep the half line across the pause. The rest ends in a carriage return and line feed, which
    // must parse like a plain line feed.
    script += "out {\"jsonrpc\":\"2.0\",\"met\nsleep 30\nout hod\":\"n\",\"params\":200}\\r\\n{\"method\":\"n\"}\\n\n";
    script += "out {\"method\":\"n\",\"params\":201}\\n{\"method\":\"n\",\"params\":\"never\"}\nexit 0\n";
    FakeAgent agent(script);
    Recorder recorder;
    std::atomic<int> closes{0};
    auto connection = agent.launch(nullRequests(), recorder.handler());
    connection->setOnClose([&](const std::string&) { ++closes; });

    ASSERT_TRUE(recorder.waitFor(203));
    // Waiting for the close first shows that the output has ended, so a count of 203 (200 merged,
    // one split, one without params, one numbered 201) means the unfinished line was dropped and
    // is not merely late.
    ASSERT_TRUE(eventually([&] { return closes.load() == 1; }));
    auto items = recorder.items();
    ASSERT_EQ(items.size(), 203u) << "a last line without its line feed is never handled";
    for (int i = 0; i <= 200; ++i) EXPECT_EQ(items[i].second, Json(i)) << i;
    EXPECT_TRUE(items[201].second.isNull()) << "absent params arrive as null";
    EXPECT_EQ(items[202].second, Json(201));
}

// Notifications and replies are handled in the order they arrive, so a caller that sees a reply
// knows the notifications sent before it have been handled. The price is that a handler which
// waits for a later reply would never return.
TEST(ACPConnection, BlockedNotificationHandlerHoldsBackLaterReplies) {
    FakeAgent agent("read\nout {\"method\":\"block\"}\\n{\"id\":1,\"result\":\"after\"}\\n\neof\n");
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    auto connection = agent.launch(nullRequests(), [&](const std::string&, const Json&) {
        // A promise can be set only once, so the script must send exactly one notification.
        entered.set_value();
        released.wait();
    });
    auto reply = connection->requestAsync("m", Json());
    ASSERT_EQ(entered.get_future().wait_for(generousDeadline), std::future_status::ready);
    // The agent sends both lines in one step, so the handler is what holds the reply back. A slow
    // machine cannot make this check fail, since the handler stays blocked until the release
    // below.
    EXPECT_EQ(reply.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(resultOf(reply), Json("after"));
    connection->close();
}

TEST(ACPConnection, AgentExitFailsWaitingRequestsAndTellsOnCloseOnce) {
    // The agent exits only after reading both requests, so both are waiting and the close callback
    // is already set when its output ends.
    FakeAgent agent("read\nread\nexit 0\n");
    std::mutex mutex;
    std::vector<std::string> closeTexts;
    auto connection = agent.launch(nullRequests(), ignoreNotifications());
    connection->setOnClose([&](const std::string& text) {
        std::lock_guard lock(mutex);
        closeTexts.push_back(text);
    });
    auto first = connection->requestAsync("a", Json());
    auto second = connection->requestAsync("b", Json());
    for (auto* f : {&first, &second}) {
        ACPError error = failureOf(*f);
        EXPECT_EQ(error.code, -32000);
        EXPECT_EQ(error.message, "agent 已经退出");
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !closeTexts.empty();
    }));
    EXPECT_FALSE(connection->isRunning());
    auto later = connection->requestAsync("c", Json());
    // A request made after the close gets the colon even with no stderr text behind it, whereas
    // the waiting requests above got the message without one.
    EXPECT_EQ(failureOf(later), ACPError(-32000, "agent 已经退出："));
    connection->notify("dropped", Json());
    connection->close();
    // Closing again, even after the agent has left, must do nothing more; the check of closeTexts
    // comes after both calls so that a second callback would show up there.
    connection->close();
    ASSERT_TRUE(connection->process()->waitUntilReaped(generousDeadline));
    EXPECT_TRUE(processGone(*connection->processIdentifier()));
    std::lock_guard lock(mutex);
    EXPECT_EQ(closeTexts, std::vector<std::string>{""});
}

TEST(ACPConnection, StderrTailShowsTheLastBytesWithTheCutCharacterReplaced) {
    // 5000 bytes; the last 600 begin inside "中" (E4 B8 AD), so its two trailing bytes are cut.
    std::string rest = std::string(590, 'b') + "end\\n\\n  \\t";
    // Once the script's escapes become single bytes, rest is 590 + 3 + 5 = 598 bytes, and 4399 + 3
    // + 598 makes 5000. The last 600 therefore start two bytes before rest.
    std::string script = "read\nerr " + std::string(4399, 'a') + "中" + rest + "\nexit 1\n";
    FakeAgent agent(script);
    std::promise<std::string> closed;
    auto connection = agent.launch(nullRequests(), ignoreNotifications());
    connection->setOnClose([&](const std::string& text) { closed.set_value(text); });
    auto waiting = connection->requestAsync("m", Json());
    // Each orphaned byte becomes its own U+FFFD, and the white space at the end goes after the
    // cut. Trimming first would leave 4995 bytes, whose last 600 hold the whole character and four
    // letters a before it.
    std::string expected = "\xEF\xBF\xBD\xEF\xBF\xBD" + std::string(590, 'b') + "end";
    EXPECT_EQ(failureOf(waiting), ACPError(-32000, "agent 已经退出：" + expected));
    auto closeText = closed.get_future();
    ASSERT_EQ(closeText.wait_for(generousDeadline), std::future_status::ready);
    EXPECT_EQ(closeText.get(), expected);
    EXPECT_EQ(connection->stderrTail(), expected);
    auto later = connection->requestAsync("m", Json());
    EXPECT_EQ(failureOf(later), ACPError(-32000, "agent 已经退出：" + expected));
}

TEST(ACPConnection, OverlongLineClosesTheConnection) {
    // The hang step keeps the agent alive, so the close can come only from the line limit and not
    // from the end of its output.
    FakeAgent agent("read\nbig " + std::to_string(ACPConnection::maxLineBytes + 1) + "\nhang\n");
    std::promise<std::string> closed;
    auto connection = agent.launch(nullRequests(), ignoreNotifications());
    connection->setOnClose([&](const std::string& text) { closed.set_value(text); });
    auto waiting = connection->requestAsync("m", Json());
    ACPError error = failureOf(waiting);
    EXPECT_EQ(error.code, -32000);
    EXPECT_EQ(error.message, "agent 发来的一行消息超过 64 MiB，连接已断开");
    auto closeText = closed.get_future();
    ASSERT_EQ(closeText.wait_for(generousDeadline), std::future_status::ready);
    // Here the callback receives the reason for the close, not the stderr tail it gets when the
    // agent exits.
    EXPECT_EQ(closeText.get(), error.message);
    EXPECT_FALSE(connection->isRunning());
    // The test never calls close, so dropping the connection must itself end the hanging agent.
    ASSERT_TRUE(connection->process()->waitUntilReaped(generousDeadline));
}

TEST(ACPConnection, CloseStopsTheWholeAgentTreeEvenWhenItIgnoresSigterm) {
    // The ready message comes last, so by the time the test closes the connection SIGTERM is
    // already ignored and the sleeper's process id is in the log.
    FakeAgent agent("ignoreterm\nsleeper\nout {\"method\":\"ready\"}\\n\nhang\n");
    Recorder recorder;
    auto connection = agent.launch(nullRequests(), recorder.handler());
    ASSERT_TRUE(recorder.waitFor(1));
    auto log = agent.waitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    pid_t sleeper = std::stoi(log[0].substr(std::string("sleeper ").size()));
    pid_t pid = *connection->processIdentifier();

    connection->close();
    EXPECT_FALSE(connection->isRunning());
    ASSERT_TRUE(connection->process()->waitUntilReaped(generousDeadline));
    auto status = connection->process()->waitStatus();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "it ignored SIGTERM, so SIGKILL ended it";
    EXPECT_TRUE(processGone(pid)) << "reaped, no zombie";
    // The sleeper is the agent's child, not ours, so waitUntilReaped says nothing about it and its
    // end has to be polled for.
    EXPECT_TRUE(eventually([&] { return processGone(sleeper); })) << "the agent's own child went with it";
}

TEST(ACPConnection, WritingToAnAgentThatStoppedReadingNeverRaisesSigpipe) {
    FakeAgent agent("closestdin\nout {\"method\":\"ready\"}\\n\nhang\n");
    Recorder recorder;
    auto connection = agent.launch(nullRequests(), recorder.handler());
    ASSERT_TRUE(recorder.waitFor(1));
    // Whatever the process does with SIGPIPE, a write to the dead pipe is only an error.
    struct sigaction defaultAction {}, previous {};
    // Under the default action a single SIGPIPE would end the whole test program, so getting past
    // the two notify calls is itself the check. The previous action is put back for the tests that
    // follow.
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ASSERT_EQ(::sigaction(SIGPIPE, &defaultAction, &previous), 0);
    connection->notify("session/cancel", Json::object({{"sessionId", "S"}}));
    connection->notify("session/cancel", Json::object({{"sessionId", "S"}}));
    ::sigaction(SIGPIPE, &previous, nullptr);
    // Checked without waiting while the agent is still alive: the failed write must mark the
    // connection closed before notify returns.
    EXPECT_FALSE(connection->isRunning());
    auto later = connection->requestAsync("m", Json());
    EXPECT_EQ(failureOf(later).message, "agent 已经退出：");
    connection->close();
    EXPECT_TRUE(connection->process()->waitUntilReaped(generousDeadline));
}

TEST(ACPConnection, WriterBlockedOnAFullPipeDoesNotStopTheReader) {
    // The agent reads request 1, then stops reading until our next request has filled its input
    // pipe, answers request 1 and only then reads on.
    TempDir dir;
    std::string go = dir / "go";
    FakeAgent agent("read\nstdinfull 65536\nout {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"one\"}\\n\n"
                    "waitfile " + go + "\nread\nout {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":\"two\"}\\n\neof\n");
    auto connection = agent.launch(nullRequests(), ignoreNotifications());
    auto first = connection->requestAsync("one", Json());
    // Makes sure request 1 has been read before the second thread starts to write, so the bytes
    // that fill the pipe belong to request 2.
    ASSERT_EQ(agent.waitForLog(1).size(), 1u);
    auto second = std::async(std::launch::async, [&] {
        // Four MiB is far more than the pipe holds, so this call stays in its write until the
        // agent reads again; hence the separate thread.
        return connection->request("two", Json(std::string(size_t(4) << 20, 'z')));
    });
    EXPECT_EQ(resultOf(first), Json("one")) << "the reply must arrive while the other request is stuck in its write";
    // Creating the file lets the agent past its waitfile step. It must come after the check of the
    // first reply, or the second write might already have finished by then.
    writeFile(go, "");
    ASSERT_EQ(second.wait_for(generousDeadline), std::future_status::ready);
    EXPECT_EQ(second.get(), Json("two"));
    connection->close();
}

TEST(ACPConnection, LaunchGivesTheAgentExactlyItsEnvironmentFolderAndDefaultSignals) {
    FakeAgent agent("probe\neof\n");
    TempDir work;
    Recorder recorder;
    // A descriptor that a careless spawn would hand on.
    int stray = ::open("/dev/null", O_RDONLY);
    // Opened without O_CLOEXEC, so it would survive exec and appear in the agent's list of
    // descriptors unless launch closes it. It has to stay open until launch returns.
    ASSERT_GE(stray, 0);
    auto connection = agent.launch(nullRequests(), recorder.handler(),
                                   {{"A", "1"}, {"TOVAK_X", "y z"}, {"BAD=KEY", "v"}}, work.path());
    ::close(stray);
    ASSERT_TRUE(recorder.waitFor(1));
    Json probe = recorder.items()[0].second;
    // The list must match exactly, so nothing is inherited from the test's own environment.
    // BAD=KEY is left out, since the text BAD=KEY=v would be read as a variable named BAD.
    EXPECT_EQ(*probe.find("env"), Json::array({"A=1", "TOVAK_X=y z"}));
    EXPECT_EQ(*probe.find("fds"), Json::array({0, 1, 2}));
    EXPECT_EQ(probe.stringAt("cwd"), resolvedPath(work.path()));
    EXPECT_EQ(probe.boolAt("sigpipeDefault"), true) << "the test process ignores SIGPIPE; the agent must not";
    // Blocked signals, like ignored ones, carry over through exec, so launch must reset both.
    EXPECT_EQ(probe.boolAt("maskEmpty"), true);
    // A group of its own lets one signal reach the agent and its children without hitting the test
    // process.
    EXPECT_EQ(probe.boolAt("ownGroup"), true);
    connection->close();
}

TEST(ACPConnection, LaunchFailuresAreReported) {
    TempDir dir;
    std::string plain = dir / "not-executable";
    writeFile(plain, "#!/bin/sh\n");
    ::chmod(plain.c_str(), 0644);
    struct Case {
        std::string executable;
        std::string directory;
        int code;
    };
    // Each failure must surface from launch itself, with the errno of the step that failed. The
    // third case has a good program and a missing folder, yet the message must still name the
    // program.
    const std::vector<Case> cases = {
        {dir / "missing", dir.path(), ENOENT},
        {plain, dir.path(), EACCES},
        {AGENT_TEST_TOOL, dir / "no-such-folder", ENOENT},
    };
    for (const auto& c : cases) {
        try {
            ACPConnection::launch(c.executable, {}, c.directory, {}, nullRequests(), ignoreNotifications());
            ADD_FAILURE() << c.executable << " started";
        } catch (const FileError& e) {
            EXPECT_EQ(e.code(), c.code) << c.executable << " in " << c.directory;
            EXPECT_NE(std::string(e.what()).find(c.executable), std::string::npos);
        }
    }
}

TEST(ACPConnection, WorksOverBareDescriptors) {
    int toUs[2], toThem[2];
    ASSERT_EQ(::pipe2(toUs, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(toThem, O_CLOEXEC), 0);
    Recorder recorder;
    // The connection reads from toUs and writes to toThem; the test keeps the opposite ends and
    // closes only those. With no process to manage, the third argument is null.
    auto connection = ACPConnection::create(toUs[0], toThem[1], nullptr, nullRequests(), recorder.handler());
    // A connection made with create has to be started explicitly, unlike the launched ones above.
    connection->start();
    EXPECT_FALSE(connection->processIdentifier());
    auto reply = connection->requestAsync("m", Json());
    std::string line;
    // Reads byte by byte so as to stop exactly at the line feed and leave anything after it in the
    // pipe.
    char c;
    while (::read(toThem[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    EXPECT_EQ(line, R"({"id":1,"jsonrpc":"2.0","method":"m","params":null})");
    std::string answer = "{\"method\":\"n\"}\n{\"id\":1,\"result\":true}\n";
    ASSERT_EQ(::write(toUs[1], answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    EXPECT_EQ(resultOf(reply), Json(true));
    ASSERT_TRUE(recorder.waitFor(1));
    // The agent's reading end is still open, so this write succeeds and the request is truly
    // waiting when the other pipe closes. With no stderr text, the message has no colon.
    auto pending = connection->requestAsync("m", Json());
    ::close(toUs[1]); // the other side goes away
    EXPECT_EQ(failureOf(pending), ACPError(-32000, "agent 已经退出"));
    ::close(toThem[0]);
}

} // namespace
} // namespace tovak::test
