// tovak-pty as a program: command line, lock, log, idle end, shutdown and crashes.
#include "tests/TovakPTY/ServiceHarness.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Regex.h"
#include "TovakCore/pty/PTYEndpoint.h"
#include "TovakPTY/ServiceMain.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace tovak::test {
namespace {

using Kind = PTYProtocol::Kind;
using Frame = PTYProtocol::Frame;

// Permission bits, including set-id and sticky, of the entry itself: lstat does not follow a link.
// A missing entry gives 0, which fails the comparisons with 0600.
mode_t modeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sorted because readdir promises no order, so results can be compared whole. A folder that cannot
// be opened gives the same empty list as an empty one; where that matters, the caller checks
// isDirectory first.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Tells whether the socket takes a connection right now. A null result and an exception both count
// as no. Each success is a real connection to the service, not a mere look at the path.
bool listening(const std::string& socket) {
    try {
        return PTYEndpoint::connectSocket(socket) != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

TEST(PTYServiceProgram, UsageErrorsExitWith64AndTouchNothing) {
    TempDir dir;
    std::string sock = dir / "pty.sock";
    // The numeric rows sit just outside the limits: 0 and 10001 for --idle-ms, 0 and 60001 for
    // --stall-ms. The twenty nines do not fit in 64 bits, so overflow must be refused too. An
    // option given twice is refused even when both values agree.
    std::vector<std::vector<std::string>> cases = {
        {},
        {"serve"},
        {"serve", "--socket"},
        {"--socket", sock, "serve"},
        {"extra", "serve", "--socket", sock},
        {"serve", "--socket", ""},
        {"serve", "--socket", "relative/pty.sock"},
        {"serve", "--socket", sock, "--idle-ms"},
        {"serve", "--socket", sock, "--idle-ms", "0"},
        {"serve", "--socket", sock, "--idle-ms", "10001"},
        {"serve", "--socket", sock, "--idle-ms", "-5"},
        {"serve", "--socket", sock, "--idle-ms", "1.5"},
        {"serve", "--socket", sock, "--idle-ms", " 5"},
        {"serve", "--socket", sock, "--idle-ms", "+"},
        {"serve", "--socket", sock, "--idle-ms", "99999999999999999999"},
        {"serve", "--socket", sock, "--idle-ms", "5", "--idle-ms", "5"},
        {"serve", "--socket", sock, "--run-directory", dir.path(), "--run-directory", dir.path()},
        {"serve", "--socket", sock, "--verbose", "1"},
        {"serve", "--socket", sock, "--run-directory"},
        {"serve", "--socket", sock, "--stall-ms", "0"},
        {"serve", "--socket", sock, "--stall-ms", "60001"},
        {"serve", "--socket", sock, "--stall-ms", "2s"},
        {"serve", "--socket", sock, "--stall-ms", "5", "--stall-ms", "5"},
    };
    for (const auto& args : cases) {
        // back() on an empty vector is undefined, so the row without arguments gets a name of its
        // own.
        SCOPED_TRACE(args.empty() ? std::string("(none)") : args.back());
        EXPECT_EQ(runToEnd(args), 64);
    }
    EXPECT_TRUE(entries(dir.path()).empty());

    // The parser is called directly to see the values it accepts. A leading plus sign is fine when
    // digits follow, and the run folder may be relative although the socket path may not.
    auto parsed = parsePTYServiceCommandLine({"serve", "--socket", sock, "--idle-ms", "+5", "--run-directory", "r"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->idleMilliseconds, 5);
    EXPECT_EQ(parsed->runDirectory, std::optional<std::string>("r"));
    // 10000 is both the largest idle time taken and the default, so this line and the next expect
    // the same number for different reasons.
    EXPECT_EQ(parsePTYServiceCommandLine({"serve", "--socket", sock, "--idle-ms", "10000"})->idleMilliseconds, 10000);
    EXPECT_EQ(parsePTYServiceCommandLine({"serve", "--socket", sock})->idleMilliseconds, 10000);
    EXPECT_EQ(parsePTYServiceCommandLine({"serve", "--socket", sock})->stallMilliseconds, 5000);
    EXPECT_EQ(parsePTYServiceCommandLine({"serve", "--socket", sock, "--stall-ms", "60000"})->stallMilliseconds, 60000);
}

TEST(PTYServiceProgram, WithoutRunFolderItsFilesGoNextToTheSocket) {
    TempDir dir;
    // "+5": an idle time of 5 ms, so it ends on its own at once.
    EXPECT_EQ(runToEnd({"serve", "--socket", dir / "pty.sock", "--idle-ms", "+5"}), 0);
    // The socket is gone after the idle end, while the lock and log files stay. There is no
    // pty.path either, because the socket lies in the folder that serves as run folder.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"pty.lock", "pty.log"}));
    EXPECT_EQ(modeOf(dir / "pty.lock"), 0600u);
    EXPECT_EQ(modeOf(dir / "pty.log"), 0600u);
}

// Status 0 means "a service runs for this folder" to whoever started it, so only another service
// holding the lock ends a start quietly; a lock that cannot be had at all fails the start with
// status 1, said on standard error and, where the run folder allows it, in pty.log.
TEST(PTYServiceProgram, LockThatCannotBeHadFailsTheStartUnlessAnotherServiceHoldsIt) {
    // One row of the table. prepare gets the outer folder and the path of the run folder, which
    // does not exist yet, and sets up the obstacle. A status of 0 also makes the loop below hold
    // the lock itself.
    struct Case {
        const char* title;
        std::function<void(const std::string& dir, const std::string& run)> prepare;
        int status;
        const char* message; // on standard error and, when `logged`, in pty.log; "" for silence
        bool logged;
        bool unwritable = false; // the run folder is not the service's to write
    };
    const Case cases[] = {
        {"missing run folder", [](const std::string&, const std::string&) {}, 1, "锁文件无法打开", false},
        {"a file in place of the run folder", [](const std::string&, const std::string& run) { writeFile(run, "keep"); },
         1, "锁文件无法打开", false},
        {"a folder in place of pty.lock",
         [](const std::string&, const std::string& run) { createDirectories(run + "/pty.lock", 0700); }, 1,
         "锁文件无法打开", true},
        {"a link in place of pty.lock",
         [](const std::string& dir, const std::string& run) {
             // The link target is relative to the run folder, so "../target" is the file written
             // in the outer folder. Its text is read again after the run to show that the service
             // did not write through the link.
             createDirectories(run, 0700);
             writeFile(dir + "/target", "keep");
             ASSERT_EQ(::symlink("../target", (run + "/pty.lock").c_str()), 0);
         },
         1, "锁文件无法打开", true},
        {"a dangling link in place of pty.lock",
         [](const std::string&, const std::string& run) {
             // Opening this link with O_CREAT and following it would create "nowhere" in the outer
             // folder. The comparison with `before` would show the extra entry.
             createDirectories(run, 0700);
             ASSERT_EQ(::symlink("../nowhere", (run + "/pty.lock").c_str()), 0);
         },
         1, "锁文件无法打开", true},
        {"a run folder the service may not write to",
         [](const std::string&, const std::string& run) {
             // As root the service runs as nobody below (the folder stays root's); otherwise the
             // folder loses its write permission.
             createDirectories(run, 0755);
             // Permission bits do not stop root, so removing the write bit only helps when the
             // test runs as an ordinary user.
             if (::geteuid() != 0) {
                 ASSERT_EQ(::chmod(run.c_str(), 0555), 0);
             }
         },
         1, "锁文件无法打开", false, true},
        {"another service holds the lock", [](const std::string&, const std::string& run) { createDirectories(run, 0700); },
         0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Outside the private sandbox, so that another user can reach the program's folders.
        TemporaryDirectory dir("/tmp", "tovak-pty-lock-");
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        std::string run = dir.path() + "/run";
        c.prepare(dir.path(), run);
        // Both snapshots are taken after prepare, so they contain the obstacle and any later
        // difference comes from the service.
        std::vector<std::string> before = entries(dir.path());
        std::vector<std::string> inRun = isDirectory(run) ? entries(run) : std::vector<std::string>{};

        int held = -1;
        // Here the test plays the other service. A flock belongs to the open file description, so
        // the service's own open of the same file conflicts with it. Opening may create pty.lock,
        // hence the new snapshot of the run folder.
        if (c.status == 0) {
            held = ::open((run + "/pty.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
            inRun = entries(run);
        }
        // Only the unwritable row changes user, and only under root. Supplementary groups are
        // cleared as well, so that none of them can give the access the row means to deny.
        bool asNobody = c.unwritable && ::geteuid() == 0;
        // The short idle time matters when a row goes wrong: a service that starts after all ends
        // by itself, and sh returns with a status to compare instead of waiting for the default
        // idle time.
        std::string command = (asNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") +
                              quote(servicePath) + " serve --socket " + quote(run + "/pty.sock") +
                              " --run-directory " + quote(run) + " --idle-ms 5";
        ShellResult result = sh(command);
        if (held >= 0) ::close(held);

        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, "");
        // A message must come with the full path of the lock file. An empty one asks for complete
        // silence on standard error.
        if (*c.message) {
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(run + "/pty.lock"), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.err, "");
        }
        EXPECT_EQ(entries(dir.path()), before);
        if (c.logged) {
            // pty.log may be the only new entry. It is appended and the list sorted again, because
            // entries returns sorted names.
            std::vector<std::string> expected = inRun;
            expected.push_back("pty.log");
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(entries(run), expected);
            EXPECT_NE(readFile(run + "/pty.log").find(c.message), std::string::npos);
        } else if (isDirectory(run)) {
            EXPECT_EQ(entries(run), inRun) << "nothing is written";
        }
        if (pathExists(dir.path() + "/target")) {
            EXPECT_EQ(readFile(dir.path() + "/target"), "keep");
        }
        // Applies to the row with a plain file in place of the run folder: the file must survive
        // with its text unchanged.
        if (!isDirectory(run) && pathExists(run)) {
            EXPECT_EQ(readFile(run), "keep");
        }
        ::chmod(run.c_str(), 0700); // lets the folder go
    }
}

TEST(PTYServiceProgram, SecondInstanceExitsAndTheFirstKeepsServing) {
    Service first;
    // runToEnd returns because the lock is taken, not because of an idle time. The answered list
    // below shows that the first service's socket was left in working order.
    EXPECT_EQ(runToEnd({"serve", "--socket", first.socketPath(), "--run-directory", first.runDirectory()}), 0);
    EXPECT_TRUE(first.running());
    auto c = Connection::greeted(first.socketPath());
    EXPECT_TRUE(c->list().empty());
}

TEST(PTYServiceProgram, LockHeldBrieflyIsWaitedFor) {
    TempDir dir;
    std::string run = dir / "run";
    createDirectories(run, 0700);
    // O_CLOEXEC is essential: a flock lasts as long as any copy of its descriptor is open. If the
    // spawned service inherited this one, closing it here would not release the lock.
    int lock = ::open((run + "/pty.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    pid_t pid = spawnProgram(servicePath, {"serve", "--socket", run + "/pty.sock", "--run-directory", run});
    std::this_thread::sleep_for(300ms);
    ::close(lock); // a service ending in the meantime lets go
    EXPECT_TRUE(waitUntil([&] { return listening(run + "/pty.sock"); }));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(pid, 10s), 0);
}

TEST(PTYServiceProgram, IdleEndAndItsRestartWhenAClientLeaves) {
    {
        Service service({"--idle-ms", "1000"});
        EXPECT_EQ(service.waitExit(10s), 0);
        EXPECT_FALSE(pathExists(service.socketPath()));
        EXPECT_NE(readFile(service.runDirectory() + "/pty.log").find("后台终端服务已启动"), std::string::npos);
    }
    {
        Service service({"--idle-ms", "1000"});
        {
            auto c = Connection::greeted(service.socketPath());
            // Longer than the idle time of 1000 ms, so a countdown that ignored the client would
            // have ended the service by now.
            std::this_thread::sleep_for(1500ms);
            EXPECT_TRUE(service.running()) << "a connected client keeps it serving";
        }
        // Taken after the inner block has destroyed the connection. Counted from the start, the
        // idle time would be long over and the service would end at once; the 900 ms leave 100 ms
        // for imprecise timing.
        auto left = std::chrono::steady_clock::now();
        EXPECT_TRUE(service.running());
        EXPECT_EQ(service.waitExit(10s), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - left, 900ms) << "the idle time starts anew at the departure";
    }
}

TEST(PTYServiceProgram, RunningSessionsKeepItFromIdling) {
    Service service({"--idle-ms", "200"});
    {
        auto c = Connection::greeted(service.socketPath());
        c->create(shellRequest({"/bin/sleep", "300"}));
    }
    // The client is gone by now and three idle times pass, so only the sleeping session can be
    // keeping the service up.
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(service.running());
}

TEST(PTYServiceProgram, SigtermHangsUpEverySessionAndEnds) {
    Service service;
    TempDir marks;
    auto c = Connection::greeted(service.socketPath());
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
        files.push_back(marks / ("hup" + std::to_string(i)));
        // The trap is set before "ready" is printed, so waiting for that word ensures the hangup
        // cannot come too early. The sleeps are short because a shell runs a trap only once its
        // foreground command has returned.
        PTYProtocol::Create request = shellRequest(
            {"/bin/sh", "-c", "trap 'echo hup > " + files.back() + "; exit 0' HUP; echo ready; while :; do sleep 0.1; done"});
        c->create(request);
        c->attach(request.id);
        ASSERT_TRUE(c->waitForOutput(request.id, "ready"));
    }
    service.signal(SIGTERM);
    EXPECT_TRUE(c->closedByService(10s));
    EXPECT_EQ(service.waitExit(), 0);
    // Read without polling: each shell must have run its trap by the time the service has exited.
    for (const auto& f : files) EXPECT_EQ(readFile(f), "hup\n");
    EXPECT_FALSE(pathExists(service.socketPath()));
}

// A SIGTERM the moment the socket first takes a connection still ends the service in order:
// status 0, the socket and the locator removed, never the default death that leaves them.
TEST(PTYServiceProgram, SigtermRightAfterTheSocketAppearsEndsInOrder) {
    // Repeated because the window between listening and being ready for the signal is narrow, and
    // one round could miss it.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        TempDir dir;
        std::string run = dir / "run";
        createDirectories(run, 0700);
        // Placed outside the run folder so that the service also writes pty.path, whose removal is
        // checked below.
        std::string socket = dir / "other.sock";
        pid_t pid = spawnProgram(servicePath, {"serve", "--socket", socket, "--run-directory", run});
        // No pause (not even a yield) between tries: the signal comes as early as any client could
        // reach the service.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!listening(socket) && std::chrono::steady_clock::now() < deadline) {
        }
        ::kill(pid, SIGTERM);
        std::optional<int> status = waitExit(pid, 10s);
        // No status means the service outlived the wait. It is killed and collected so that it
        // does not linger, and the empty status still fails the check below.
        if (!status) {
            ::kill(pid, SIGKILL);
            waitExit(pid, 5s);
        }
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(pathExists(socket));
        EXPECT_FALSE(pathExists(run + "/pty.path"));
    }
}

// While it ends, nothing waits in a backlog: the socket is gone at once, so a new client finds
// nothing and starts a new service instead of hanging.
TEST(PTYServiceProgram, ShutdownClosesTheListenerBeforeTheSessionsEnd) {
    Service service;
    auto c = Connection::greeted(service.socketPath());
    // The empty trap makes the shell ignore the hangup, so its session outlasts the request to
    // shut down and leaves time to look at the service while it is ending.
    PTYProtocol::Create request = shellRequest({"/bin/sh", "-c", "trap '' HUP; echo ready; while :; do sleep 0.1; done"});
    c->create(request);
    c->attach(request.id);
    ASSERT_TRUE(c->waitForOutput(request.id, "ready"));
    c->send(Frame(Kind::shutdown));
    EXPECT_TRUE(waitUntil([&] { return !pathExists(service.socketPath()); }, 2s));
    EXPECT_TRUE(service.running()) << "the session still takes its 2 s";
    // Null, not an exception, is how connectSocket reports that nothing is there.
    EXPECT_EQ(PTYEndpoint::connectSocket(service.socketPath()), nullptr);
    // Requests of a service that is shutting down go unanswered; hello and the end still come.
    c->send(Frame(Kind::list));
    EXPECT_TRUE(c->closedByService(10s));
    // Checked after the connection has closed, when no late reply can arrive any more.
    for (const Frame& f : c->frames()) EXPECT_NE(f.kind, Kind::sessions);
    EXPECT_EQ(service.waitExit(), 0);
}

TEST(PTYServiceProgram, CrashWhileAttachedIsSeenAndARelaunchServes) {
    TempDir dir;
    std::string run = dir / "run";
    createDirectories(run, 0700);
    pid_t shell = 0;
    {
        // The run folder is given explicitly so that the second service below meets what the first
        // one leaves behind.
        Service service({}, 022, run);
        auto c = Connection::greeted(service.socketPath());
        PTYProtocol::Create request = shellRequest({"/bin/sh"});
        shell = c->create(request).shellPid;
        c->attach(request.id);
        service.signal(SIGKILL);
        EXPECT_TRUE(c->closedByService(10s)) << "the client sees the connection end";
        // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137.
        EXPECT_EQ(service.waitExit(), 128 + SIGKILL);
    }
    // SIGKILL cannot be caught, so no cleanup ran.
    EXPECT_TRUE(pathExists(run + "/pty.sock")) << "the crashed service left its socket";
    EXPECT_TRUE(waitUntil([&] { return !processAlive(shell); })) << "its shell lost the terminal";
    // The kernel dropped the flock with the killed process, so the leftover pty.lock does not
    // block this start; the leftover socket must not either. Sessions are not carried over, hence
    // the empty list below.
    Service again({}, 022, run);
    auto c = Connection::greeted(again.socketPath());
    EXPECT_TRUE(c->list().empty());
}

TEST(PTYServiceProgram, ShellsGetTheMaskTheServiceWasStartedWith) {
    // With mask 027 a plain bind would leave the socket at 0777 & ~027 = 0750, so 0600 has to come
    // from the service. Whatever it does for its own files, the shell must still see 027.
    Service service({}, 027);
    EXPECT_EQ(modeOf(service.socketPath()), 0600u);
    EXPECT_EQ(modeOf(service.runDirectory() + "/pty.lock"), 0600u);
    EXPECT_EQ(modeOf(service.runDirectory() + "/pty.log"), 0600u);
    auto c = Connection::greeted(service.socketPath());
    PTYProtocol::Create request = shellRequest({"/bin/sh", "-c", "echo mask=$(umask); exec sleep 300"});
    c->create(request);
    c->attach(request.id);
    EXPECT_TRUE(c->waitForOutput(request.id, "mask=0027"));
}

TEST(PTYServiceProgram, LogEntryFormatAndCuts) {
    TempDir dir;
    std::string run = dir / "run";
    createDirectories(run, 0700);
    // This is 16 bytes short of 1 MiB (1'048'576). The start entry takes 27 bytes of time and
    // separator, 27 of UTF-8 text and a newline, 55 in all, which would pass that size. The old
    // text must go, as fullMatch leaves room for the single new entry only.
    writeFile(run + "/pty.log", std::string(1'048'560, 'x'));
    EXPECT_EQ(runToEnd({"serve", "--socket", run + "/pty.sock", "--run-directory", run, "--idle-ms", "5"}), 0);
    std::string log = readFile(run + "/pty.log");
    Regex entry("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000: 后台终端服务已启动\n");
    EXPECT_TRUE(entry.fullMatch(log)) << log.substr(0, 80);

    appendPTYServiceLog(std::string(2000, 'm'), run);
    std::string longer = readFile(run + "/pty.log");
    // The whole entry would be 27 + 2000 + 1 = 2028 bytes and is cut to 1024. That leaves 997
    // letters and no newline, which is why the last byte is an 'm'.
    EXPECT_EQ(longer.size(), log.size() + 1024);
    EXPECT_EQ(longer.back(), 'm');

    writeFile(run + "/pty.log", std::string(1'048'000, 'y'));
    appendPTYServiceLog(std::string(600, 'z'), run);
    std::string cut = readFile(run + "/pty.log");
    // The prefix, 600 letters and the newline make 628 bytes. Added to 1'048'000 they give
    // 1'048'628, again past 1 MiB, so the file starts over with this entry alone.
    EXPECT_EQ(cut.size(), 27u + 600 + 1);
    EXPECT_EQ(cut.find('y'), std::string::npos);
}

TEST(PTYServiceProgram, SocketPathHeldByAnotherKindOfEntry) {
    // A socket left by a crash is replaced, but a folder or a plain file at that path is not the
    // service's to remove: the start fails with 1 and the entry stays as it was.
    for (bool folder : {false, true}) {
        TempDir dir;
        std::string sock = dir / "pty.sock";
        if (folder) createDirectories(sock);
        else writeFile(sock, "keep");
        EXPECT_EQ(runToEnd({"serve", "--socket", sock, "--run-directory", dir.path()}), 1);
        EXPECT_NE(readFile(dir / "pty.log").find("后台终端接入路径已被占用"), std::string::npos);
        if (folder) EXPECT_TRUE(isDirectory(sock));
        else EXPECT_EQ(readFile(sock), "keep");
    }
}

TEST(PTYServiceProgram, SocketOutsideTheRunFolderIsRecordedInTheLocator) {
    TempDir dir;
    std::string run = dir / "run";
    createDirectories(run, 0700);
    createDirectories(dir / "elsewhere", 0700);
    std::string sock = dir / "elsewhere/tovak-0123456789ab.sock";
    pid_t pid = spawnProgram(servicePath, {"serve", "--socket", sock, "--run-directory", run});
    ASSERT_TRUE(waitUntil([&] { return listening(sock); }));
    // The locator holds the bare path, without even a final newline, since the whole file is
    // compared.
    EXPECT_EQ(readFile(run + "/pty.path"), sock);
    EXPECT_EQ(modeOf(run + "/pty.path"), 0600u);
    EXPECT_FALSE(pathExists(run + "/pty.sock"));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(pid, 10s), 0);
    EXPECT_FALSE(pathExists(run + "/pty.path"));
    EXPECT_FALSE(pathExists(sock));
}

TEST(PTYServiceProgram, ClientOfAnotherUserIsClosedAtOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // The other user must reach the socket, which the private sandbox does not allow.
    TemporaryDirectory shared("/tmp", "tovak-pty-shared-");
    // This folder and, below, the socket itself are opened to everyone, so file permissions cannot
    // be what stops the other user. The service has to turn the connection away itself.
    ASSERT_EQ(::chmod(shared.path().c_str(), 0777), 0);
    std::string sock = shared.path() + "/pty.sock";
    pid_t pid = spawnProgram(servicePath, {"serve", "--socket", sock});
    ASSERT_TRUE(waitUntil([&] { return listening(sock); }));
    ::chmod(sock.c_str(), 0777);
    // The child reports through its status alone: 2 if it could not change user, 3 if it could not
    // connect, 4 if the service answered, 0 if it was closed. It leaves with _exit so that the
    // test program's exit handlers and destructors do not run twice.
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after giving up the root uid the process may no longer
        // change it.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        int rc = PTYStream::withAddress(sock, [&](const sockaddr* a, socklen_t l) { return ::connect(fd, a, l); });
        if (rc != 0) ::_exit(3);
        std::string hello = Frame::json(Kind::hello, PTYProtocol::Hello{1, 0}).encoded();
        // The service may close before the hello is written, so a failed write also counts as
        // being turned away.
        if (::write(fd, hello.data(), hello.size()) < 0) ::_exit(0);
        char buffer[64];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::_exit(n <= 0 ? 0 : 4); // closed without a reply
    }
    EXPECT_EQ(waitExit(child, 10s), 0);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(pid, 10s), 0);
}

} // namespace
} // namespace tovak::test
