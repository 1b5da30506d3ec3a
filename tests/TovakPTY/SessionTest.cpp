// Sessions and requests against the real tovak-pty with real shells.
#include "tests/TovakPTY/ServiceHarness.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"
#include "TovakCore/pty/PTYProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace tovak::test {
namespace {

using Kind = PTYProtocol::Kind;
using Frame = PTYProtocol::Frame;
using Failure = PTYProtocol::Failure;

std::string failureText(Connection& c) { return c.waitFor(Kind::failure).decode<std::string>(); }

TEST(PTYService, CreateAttachInputOutputAndList) {
    Service service;
    auto c = Connection::greeted(service.socketPath());
    PTYProtocol::Create request = shellRequest({"/bin/sh"});
    request.projectRoot = "/projects/demo";
    PTYProtocol::Session created = c->create(request);
    EXPECT_EQ(created.id, request.id);
    EXPECT_EQ(created.projectRoot, "/projects/demo");
    EXPECT_GT(created.shellPid, 0);
    EXPECT_FALSE(created.exitCode);
    EXPECT_TRUE(processAlive(created.shellPid));

    c->attach(request.id);
    c->input(request.id, "echo hi-$((6*7))\n");
    EXPECT_TRUE(c->waitForOutput(request.id, "hi-42"));

    std::vector<PTYProtocol::Session> listed = c->list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, request.id);
    EXPECT_EQ(listed[0].shellPid, created.shellPid);
    EXPECT_EQ(listed[0].createdAt, created.createdAt);

    // The same id for the same project: the same session, no second program.
    EXPECT_EQ(c->create(request).shellPid, created.shellPid);
    PTYProtocol::Create other = request;
    other.projectRoot = "/projects/other";
    c->send(Frame::json(Kind::create, other));
    EXPECT_EQ(failureText(*c), "终端编号已被使用");

    auto second = Connection::open(service.socketPath());
    EXPECT_EQ(second->hello().runningCount, 1);
}

TEST(PTYService, RecordNamesTheForegroundProgramAndBackgroundJob) {
    Service service;
    auto c = Connection::greeted(service.socketPath());
    PTYProtocol::Create request = shellRequest({"/bin/bash", "--norc", "--noprofile", "-i"});
    c->create(request);
    c->attach(request.id);
    c->input(request.id, "sleep 300 &\n");
    EXPECT_TRUE(waitUntil([&] { return c->list().at(0).backgroundJobName == std::optional<std::string>("sleep"); }));
    c->input(request.id, "cat\n");
    EXPECT_TRUE(waitUntil([&] {
        PTYProtocol::Session s = c->list().at(0);
        return s.foregroundPid && s.foregroundName == std::optional<std::string>("cat") && !s.backgroundJobName;
    }));
    EXPECT_EQ(c->list().at(0).runningProgram(), std::optional<std::string>("cat"));
}

TEST(PTYService, RefusesBadCreateRequests) {
    Service service;
    auto c = Connection::greeted(service.socketPath());
    struct Case {
        const char* name;
        std::function<void(PTYProtocol::Create&)> spoil;
    };
    std::vector<Case> cases = {
        {"program without a path", [](auto& r) { r.argv = {"bash"}; }},
        {"no program", [](auto& r) { r.argv.clear(); }},
        {"relative cwd", [](auto& r) { r.cwd = "home"; }},
        {"relative project", [](auto& r) { r.projectRoot = "p"; }},
        {"NUL in an argument", [](auto& r) { r.argv.push_back(std::string("a\0b", 3)); }},
        {"empty variable name", [](auto& r) { r.env[""] = "x"; }},
        {"name with =", [](auto& r) { r.env["A=B"] = "x"; }},
        {"NUL in a value", [](auto& r) { r.env["A"] = std::string("x\0y", 3); }},
        {"zero columns", [](auto& r) { r.cols = 0; }},
        {"zero rows", [](auto& r) { r.rows = 0; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PTYProtocol::Create request = shellRequest({"/bin/sh"});
        k.spoil(request);
        c->send(Frame::json(Kind::create, request));
        EXPECT_EQ(failureText(*c), "终端启动参数不正确");
    }
    EXPECT_TRUE(c->list().empty());
    c->send(Frame::json(Kind::attach, Uuid::random()));
    EXPECT_EQ(failureText(*c), "这个后台终端已关闭");
}

TEST(PTYService, ProgramThatCannotStartReportsOnItsTerminal) {
    Service service;
    auto c = Connection::greeted(service.socketPath());
    for (bool badFolder : {false, true}) {
        PTYProtocol::Create request = shellRequest({badFolder ? "/bin/sh" : "/no/such/program"});
        if (badFolder) request.cwd = "/no/such/folder";
        c->create(request);
        EXPECT_TRUE(waitUntil([&] {
            for (const auto& s : c->list()) {
                if (s.id == request.id) return s.exitCode == 127;
            }
            return false;
        }));
        std::string replay = c->attach(request.id);
        // The child writes CR LF; the terminal's output processing turns the LF into CR LF.
        EXPECT_EQ(replay, "Tovak: 终端程序无法启动\r\r\n");
        PTYProtocol::Exit exit = c->waitFor(Kind::exited).decode<PTYProtocol::Exit>();
        EXPECT_EQ(exit.exitCode, 127);
    }
}

// 3 MiB while nobody is attached: the next attach replays exactly the newest 1 MiB, then the
// exit of a program that has ended.
TEST(PTYService, ReplayAfterDetachHoldsExactlyTheLastMebibyte) {
    Service service;
    auto c = Connection::greeted(service.socketPath());
    // 393,216 numbered 8-byte fields: 3 MiB without line breaks, so the terminal passes it as is.
    PTYProtocol::Create request = shellRequest(
        {"/bin/sh", "-c", "read go; awk 'BEGIN { for (i = 0; i < 393216; i++) printf \"%07d,\", i }'; printf END; exit 3"});
    c->create(request);
    c->attach(request.id);
    c->sendRaw(Frame::bytes(Kind::input, request.id, "go\n").encoded() + Frame::json(Kind::detach, request.id).encoded());
    ASSERT_TRUE(waitUntil([&] { return c->list().at(0).exitCode == 3; }, 30s));

    std::string expected;
    expected.reserve(3 * 1024 * 1024 + 3);
    char field[16];
    for (int i = 0; i < 393216; ++i) {
        std::snprintf(field, sizeof field, "%07d,", i);
        expected += field;
    }
    expected += "END";
    expected = expected.substr(expected.size() - 1'048'576);

    auto later = Connection::greeted(service.socketPath());
    std::string replay = later->attach(request.id);
    EXPECT_EQ(replay.size(), 1'048'576u);
    EXPECT_TRUE(replay == expected) << "replay starts with " << replay.substr(0, 40);
    EXPECT_EQ(later->waitFor(Kind::exited).decode<PTYProtocol::Exit>(), (PTYProtocol::Exit{request.id, 3}));

    // It stays listed with its exit code until a kill, which answers at once and removes it.
    EXPECT_EQ(later->list().size(), 1u);
    later->send(Frame::json(Kind::kill, request.id));
    EXPECT_EQ(later->waitFor(Kind::exited).decode<PTYProtocol::Exit>().exitCode, 3);
    EXPECT_TRUE(later->list().empty());
}

// A client that falls behind a fast program holds the program back instead of being dropped for
// a full queue, and then receives every byte in order.
TEST(PTYService, SlowClientHoldsBackTheProgramAndLosesNothing) {
    Service service;
    auto c = Connection::greeted(service.socketPath());
    // 8 MiB of numbered fields: twice the most the service would queue for one client.
    PTYProtocol::Create request = shellRequest(
        {"/bin/sh", "-c", "read go; awk 'BEGIN { for (i = 0; i < 1048576; i++) printf \"%07d,\", i }'; printf END; exec sleep 300"});
    c->create(request);
    c->attach(request.id);
    size_t start = c->output(request.id).size();
    c->input(request.id, "go\n");
    std::this_thread::sleep_for(1500ms); // not reading meanwhile
    ASSERT_TRUE(c->waitForOutput(request.id, "END", 60s));
    std::string expected = "go\r\n";
    char field[16];
    for (int i = 0; i < 1048576; ++i) {
        std::snprintf(field, sizeof field, "%07d,", i);
        expected += field;
    }
    expected += "END";
    std::string got = c->output(request.id).substr(start);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(c->list().size(), 1u);
}

// A client that stops taking its output (hung, or stopped by a signal) holds its program back only
// for the stall time: then it is dropped as a full queue would drop it, the terminal is read again
// and the program runs to its end, with its output kept for the next attach.
TEST(PTYService, ClientThatStopsReadingIsDroppedAndTheProgramGoesOn) {
    // Connects, attaches, starts the output and stops itself; once continued it reads until the
    // service has closed the connection (status 0) or gives up (status 3).
    const std::string stoppingClient =
        "import os, signal, socket, sys\n"
        "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
        "s.connect(sys.argv[1])\n"
        "s.sendall(bytes.fromhex(sys.argv[2]))\n"
        "os.kill(os.getpid(), signal.SIGSTOP)\n"
        "s.settimeout(20)\n"
        "try:\n"
        "    while s.recv(65536):\n"
        "        pass\n"
        "except ConnectionResetError:\n"
        "    pass\n"
        "except socket.timeout:\n"
        "    sys.exit(3)\n";
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped with SIGSTOP" : "hung");
        Service service({"--stall-ms", "200"});
        TempDir marks;
        std::string done = marks / "done";
        // 8 MiB: far more than the service holds back for one client.
        PTYProtocol::Create request = shellRequest(
            {"/bin/sh", "-c",
             "read go; awk 'BEGIN { for (i = 0; i < 1048576; i++) printf \"%07d,\", i }'; printf END; : > " + done +
                 "; exec sleep 300"});
        auto owner = Connection::greeted(service.socketPath());
        owner->create(request);

        std::unique_ptr<Connection> hung;
        pid_t client = -1;
        struct Reap {
            pid_t& pid;
            ~Reap() {
                if (pid > 0 && ::kill(pid, SIGKILL) == 0) waitExit(pid, 5s);
            }
        } reap{client};
        if (stopped) {
            std::string frames = Frame::json(Kind::hello, PTYProtocol::Hello{1, 0}).encoded() +
                                 Frame::json(Kind::attach, request.id).encoded() +
                                 Frame::bytes(Kind::input, request.id, "go\n").encoded();
            client = spawnProgram("/usr/bin/python3", {"-c", stoppingClient, service.socketPath(), hexEncode(frames)});
            ASSERT_GT(client, 0);
            ASSERT_TRUE(waitUntil([&] { return processState(client) == 'T'; }));
        } else {
            hung = Connection::greeted(service.socketPath());
            hung->attach(request.id);
            hung->input(request.id, "go\n"); // and never reads again
        }

        ASSERT_TRUE(waitUntil([&] { return pathExists(done); }, 30s)) << "the program is still held back";
        // The last bytes may still be on their way from the terminal when the marker appears.
        owner->attach(request.id);
        EXPECT_TRUE(owner->waitForOutput(request.id, "1048574,1048575,END"));
        EXPECT_EQ(owner->list().size(), 1u);

        if (stopped) {
            ::kill(client, SIGCONT);
            EXPECT_EQ(waitExit(client, 30s), 0) << "the stopped client was not dropped";
            client = -1;
        } else {
            EXPECT_TRUE(hung->closedByService(10s)) << "the hung client was not dropped";
            for (const Frame& f : hung->frames()) EXPECT_NE(f.kind, Kind::displaced) << "dropped, not displaced";
        }
    }
}

TEST(PTYService, SecondAttachDisplacesTheFirstClient) {
    Service service;
    auto a = Connection::greeted(service.socketPath());
    auto b = Connection::greeted(service.socketPath());
    PTYProtocol::Create request = shellRequest({"/bin/sh"});
    a->create(request);
    a->attach(request.id);
    a->input(request.id, "echo early-$((1+1))\n");
    ASSERT_TRUE(a->waitForOutput(request.id, "early-2"));

    std::string replay = b->attach(request.id);
    EXPECT_NE(replay.find("early-2"), std::string::npos);
    EXPECT_EQ(a->waitFor(Kind::displaced).decode<Uuid>(), request.id);

    // A stays connected, but its input no longer reaches the shell.
    a->input(request.id, "echo A-$((40+2))\n");
    EXPECT_TRUE(a->list().size() == 1);
    b->input(request.id, "echo B-$((40+2))\n");
    ASSERT_TRUE(b->waitForOutput(request.id, "B-42"));
    std::this_thread::sleep_for(100ms);
    b->list();
    EXPECT_EQ(b->output(request.id).find("A-42"), std::string::npos);
    EXPECT_EQ(a->output(request.id).find("B-42"), std::string::npos);
}

TEST(PTYService, ClientThatLeavesMidOutputLeavesTheShellRunning) {
    Service service;
    PTYProtocol::Create request = shellRequest({"/bin/sh", "-c", "while :; do echo tick; done"});
    PTYProtocol::Session created;
    {
        auto c = Connection::greeted(service.socketPath());
        created = c->create(request);
        c->attach(request.id);
        ASSERT_TRUE(c->waitForOutput(request.id, "tick"));
    } // the connection closes with output in flight
    auto later = Connection::greeted(service.socketPath());
    std::vector<PTYProtocol::Session> listed = later->list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].exitCode);
    EXPECT_TRUE(processAlive(created.shellPid));
    std::string replay = later->attach(request.id);
    EXPECT_NE(replay.find("tick"), std::string::npos);
    size_t before = later->output(request.id).size();
    EXPECT_TRUE(waitUntil([&] {
        later->waitForOutput(request.id, "never", 50ms);
        return later->output(request.id).size() > before + 10000;
    }));
}

TEST(PTYService, KillOfAShellThatIgnoresHangupEndsItWithSigkill) {
    Service service;
    auto c = Connection::greeted(service.socketPath());
    // The ignored SIGHUP is inherited by the shell's job; the setsid one leaves the session.
    PTYProtocol::Create request = shellRequest(
        {"/bin/sh", "-c",
         "trap '' HUP; setsid sleep 300 & echo away=$!; sleep 300 & echo job=$!; echo ready; while :; do sleep 0.1; done"});
    c->create(request);
    c->attach(request.id);
    ASSERT_TRUE(c->waitForOutput(request.id, "ready"));
    std::string out = c->output(request.id);
    pid_t away = std::stoi(out.substr(out.find("away=") + 5));
    pid_t job = std::stoi(out.substr(out.find("job=") + 4));
    ASSERT_TRUE(processAlive(away));
    ASSERT_TRUE(processAlive(job));

    auto start = std::chrono::steady_clock::now();
    c->send(Frame::json(Kind::kill, request.id));
    PTYProtocol::Exit exit = c->waitFor(Kind::exited).decode<PTYProtocol::Exit>();
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(exit, (PTYProtocol::Exit{request.id, 137}));
    EXPECT_GE(elapsed, 1900ms) << "SIGHUP alone must not have ended it";

    // Requester and attached client are one: a single exited frame.
    EXPECT_TRUE(c->list().empty());
    size_t exitedFrames = 0;
    for (const Frame& f : c->frames()) exitedFrames += f.kind == Kind::exited;
    EXPECT_EQ(exitedFrames, 1u);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(job); }));
    EXPECT_TRUE(processAlive(away));
    ::kill(away, SIGKILL);
}

TEST(PTYService, KillRequesterAndAttachedClientBothHearTheExit) {
    Service service;
    auto attached = Connection::greeted(service.socketPath());
    auto killer = Connection::greeted(service.socketPath());
    PTYProtocol::Create request = shellRequest({"/bin/sh"});
    attached->create(request);
    attached->attach(request.id);
    killer->send(Frame::json(Kind::kill, request.id));
    EXPECT_EQ(killer->waitFor(Kind::exited).decode<PTYProtocol::Exit>().exitCode, 128 + SIGHUP);
    EXPECT_EQ(attached->waitFor(Kind::exited).decode<PTYProtocol::Exit>().exitCode, 128 + SIGHUP);
    // A session being closed cannot be attached; a kill of an unknown id gets no reply.
    killer->send(Frame::json(Kind::kill, Uuid::random()));
    EXPECT_TRUE(killer->list().empty());
}

TEST(PTYService, ThirtyThirdSessionIsRefused) {
    Service service;
    auto c = Connection::greeted(service.socketPath());
    std::vector<Uuid> ids;
    for (int i = 0; i < 32; ++i) {
        PTYProtocol::Create request = shellRequest({"/bin/sleep", "300"});
        c->create(request);
        ids.push_back(request.id);
    }
    c->send(Frame::json(Kind::create, shellRequest({"/bin/sleep", "300"})));
    EXPECT_EQ(failureText(*c), "后台终端已满，请先关掉一些终端");

    // A session being killed still counts.
    PTYProtocol::Create late = shellRequest({"/bin/sleep", "300"});
    c->sendRaw(Frame::json(Kind::kill, ids[0]).encoded() + Frame::json(Kind::create, late).encoded());
    EXPECT_EQ(failureText(*c), "后台终端已满，请先关掉一些终端");
    EXPECT_TRUE(waitUntil([&] {
        c->send(Frame::json(Kind::create, late));
        try {
            return c->waitFor(Kind::created, 5s).decode<PTYProtocol::Session>().id == late.id;
        } catch (const Failure&) {
            return false; // still full
        }
    }));
}

TEST(PTYService, EightyFirstClientIsTurnedAway) {
    Service service;
    std::vector<std::unique_ptr<Connection>> clients;
    for (int i = 0; i < 80; ++i) clients.push_back(Connection::greeted(service.socketPath()));
    auto extra = Connection::open(service.socketPath());
    try {
        extra->send(Frame::json(Kind::hello, PTYProtocol::Hello{1, 0}));
    } catch (const POSIXError&) {
        // Already closed by the service.
    }
    EXPECT_TRUE(extra->closedByService());
    EXPECT_TRUE(extra->frames().empty());
    // Room again once one leaves.
    clients.pop_back();
    EXPECT_TRUE(waitUntil([&] {
        try {
            Connection::greeted(service.socketPath());
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }));
    EXPECT_EQ(clients.front()->list().size(), 0u);
}

TEST(PTYService, BadFramesCloseOnlyTheirClient) {
    Service service;
    auto good = Connection::greeted(service.socketPath());
    PTYProtocol::Create request = shellRequest({"/bin/sh"});
    good->create(request);

    struct Case {
        const char* name;
        std::string bytes;
        bool hello;
    };
    Uuid id = request.id;
    std::vector<Case> cases = {
        {"zero length", std::string("\0\0\0\0", 4), true},
        {"unknown kind", std::string("\0\0\0\1\x11", 5), true},
        {"oversized length", "\xFF\xFF\xFF\xFF", true},
        {"list before hello", Frame(Kind::list).encoded(), false},
        {"create before hello", Frame::json(Kind::create, shellRequest({"/bin/sh"})).encoded(), false},
        {"unreadable hello", Frame(Kind::hello, "{}").encoded(), false},
        {"second hello", Frame::json(Kind::hello, PTYProtocol::Hello{1, 0}).encoded(), true},
        {"service-only kind", Frame(Kind::sessions, "[]").encoded(), true},
        {"short input", Frame(Kind::input, "short").encoded(), true},
        {"unreadable attach", Frame(Kind::attach, "\"not-an-id\"").encoded(), true},
        {"unreadable resize", Frame(Kind::resize, "{\"id\":\"" + id.text() + "\"}").encoded(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = c.hello ? Connection::greeted(service.socketPath()) : Connection::open(service.socketPath());
        size_t before = bad->frames().size();
        bad->sendRaw(c.bytes);
        EXPECT_TRUE(bad->closedByService());
        EXPECT_EQ(bad->frames().size(), before) << "no reply to a bad frame";
    }
    EXPECT_EQ(good->list().size(), 1u);
    good->attach(id);
    good->input(id, "echo still-$((2+2))\n");
    EXPECT_TRUE(good->waitForOutput(id, "still-4"));
}

TEST(PTYService, OtherProtocolVersionMayOnlyShutDown) {
    Service service;
    {
        auto keeper = Connection::greeted(service.socketPath());
        keeper->create(shellRequest({"/bin/sh"}));
    }
    auto old = Connection::open(service.socketPath());
    PTYProtocol::Hello reply = old->hello(2);
    EXPECT_EQ(reply, (PTYProtocol::Hello{1, 1}));
    old->send(Frame(Kind::list));
    old->send(Frame::json(Kind::create, shellRequest({"/bin/sh"})));
    old->send(Frame::json(Kind::hello, PTYProtocol::Hello{1, 0}));
    old->send(Frame(Kind::shutdown));
    EXPECT_TRUE(old->closedByService(10s));
    EXPECT_EQ(old->frames().size(), 1u) << "only the hello was answered";
    EXPECT_EQ(service.waitExit(), 0);
    EXPECT_FALSE(pathExists(service.socketPath()));
}

TEST(PTYService, InputBeyondTheQueueLimitIsRefused) {
    Service service;
    auto c = Connection::greeted(service.socketPath());
    // A program that never reads its terminal. In canonical mode the terminal would still take
    // input without end, discarding what passes its 4 KiB line buffer, so whether the queue
    // filled would be a race against the kernel. Without it, the terminal's buffers fill after a
    // few KiB and refuse the rest, which then stays queued in the service.
    PTYProtocol::Create request =
        shellRequest({"/bin/sh", "-c", "stty -icanon && echo ready && exec /bin/sleep 300"});
    c->create(request);
    c->attach(request.id);
    ASSERT_TRUE(c->waitForOutput(request.id, "ready"));
    // The first four fit (4,000,000 of 4,198,400 bytes); the fifth would pass the limit.
    std::string chunk(1'000'000, 'i');
    for (int i = 0; i < 5; ++i) c->input(request.id, chunk);
    EXPECT_EQ(failureText(*c), "终端输入太多，请稍后再试");
    // The refused data was dropped, not queued: what still fits is taken without a refusal.
    c->input(request.id, std::string(100'000, 'j'));
    EXPECT_EQ(c->list().size(), 1u) << "the client stays connected";
    EXPECT_EQ(std::count_if(c->frames().begin(), c->frames().end(),
                            [](const Frame& frame) { return frame.kind == Kind::failure; }),
              1);
}

TEST(PTYService, AttachNudgesTheProgramToRedraw) {
    Service service;
    auto c = Connection::greeted(service.socketPath());
    for (std::uint16_t rows : {24, 1}) {
        SCOPED_TRACE(rows);
        // The handler reads the size the moment the signal comes, well inside the 40 ms.
        PTYProtocol::Create request = shellRequest(
            {"/usr/bin/python3", "-c",
             "import fcntl, signal, struct, sys, termios, time\n"
             "def report(*_):\n"
             "    rows, cols = struct.unpack('HHHH', fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8)))[:2]\n"
             "    sys.stdout.write('size=%d %d\\n' % (rows, cols)); sys.stdout.flush()\n"
             "signal.signal(signal.SIGWINCH, report)\n"
             "print('ready', flush=True)\n"
             "while True: time.sleep(1)\n"},
            rows, 80);
        c->create(request);
        c->attach(request.id);
        ASSERT_TRUE(c->waitForOutput(request.id, "ready"));
        std::this_thread::sleep_for(100ms); // the first attach's own nudge is over
        c->send(Frame::json(Kind::detach, request.id));
        c->attach(request.id);
        // Only what the program printed after this attach's replay.
        size_t base = c->output(request.id).size();
        auto since = [&] { return c->output(request.id).substr(base); };
        if (rows == 24) {
            EXPECT_TRUE(waitUntil([&] {
                c->waitForOutput(request.id, "\x01", 20ms);
                std::string out = since();
                size_t smaller = out.find("size=23 80");
                return smaller != std::string::npos && out.find("size=24 80", smaller) != std::string::npos;
            })) << since();
            // A resize from the attached client takes effect.
            c->send(Frame::json(Kind::resize, PTYProtocol::Resize{request.id, 100, 30}));
            EXPECT_TRUE(c->waitForOutput(request.id, "size=30 100"));
        } else {
            c->waitForOutput(request.id, "\x01", 300ms);
            EXPECT_EQ(since().find("size="), std::string::npos);
        }
    }
}

} // namespace
} // namespace tovak::test
