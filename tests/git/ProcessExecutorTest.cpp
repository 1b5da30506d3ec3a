/*
 * Runs real programs through ProcessExecutor::run and checks what comes back: output, exit status,
 * or the kind and wording of the error. Most tests pass a short script to the local sh helper,
 * which fills in the working folder, environment and limits, and wrap the call in failureOf when
 * it is expected to throw. Several checks use elapsed time to tell a forced stop from a normal
 * end. The descriptor checks read /proc, so they need Linux.
 */
#include "TovakCore/git/ProcessExecutor.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <atomic>

#include <fcntl.h>
#include <unistd.h>

using namespace tovak;

namespace {

// The child gets just these variables and nothing from the test process, so PATH is given for
// scripts to find head, sleep and tr.
const Environment kEnv = {{"PATH", "/usr/bin:/bin"}};

// Differs from test::sh, which is why the calls to that one are qualified. By default a script
// gets no input, 30 seconds and 1 MiB for each stream.
ProcessExecutionResult sh(const std::string& script, std::optional<std::string> input = std::nullopt, double timeout = 30,
                          long long outLimit = 1 << 20, long long errLimit = 1 << 20, bool tail = false,
                          const Environment& env = kEnv) {
    return ProcessExecutor::run("/bin/sh", {"-c", script}, "/", env, input, timeout, outLimit, errLimit, tail);
}

// Only ProcessExecutionError is caught; another exception leaves the helper and fails the test. If
// nothing is thrown, the failure is recorded first, so the io returned at the end cannot make a
// test pass by accident.
ProcessExecutionError::Kind failureOf(const std::function<void()>& f, std::string* description = nullptr) {
    try {
        f();
    } catch (const ProcessExecutionError& e) {
        if (description) *description = e.description();
        return e.kind();
    }
    ADD_FAILURE() << "no error thrown";
    return ProcessExecutionError::Kind::io;
}

TEST(ProcessExecutor, ValidationRefusesBeforeStartingAnything) {
    test::TempDir dir;
    std::string marker = dir / "started";
    // Leaves a file behind if a refused call runs the script after all.
    std::string script = "touch " + marker;
    struct Case { const char* name; std::string exe; std::vector<std::string> args; std::string cwd; Environment env; double timeout; long long limit; };
    // Strings holding a NUL need an explicit length, or they would end at it: "/bin/sh", the NUL
    // and "x" make 7 + 1 + 1 = 9. NaN has its own case because every ordered comparison with it is
    // false, so a plain test for too small or too large would let it through.
    const Case cases[] = {
        {"relative executable", "sh", {"-c", script}, "/", kEnv, 5, 10},
        {"NUL in path", std::string("/bin/sh\0x", 9), {"-c", script}, "/", kEnv, 5, 10},
        {"NUL in argument", "/bin/sh", {"-c", script + std::string("\0", 1)}, "/", kEnv, 5, 10},
        {"relative directory", "/bin/sh", {"-c", script}, "tmp", kEnv, 5, 10},
        {"key with =", "/bin/sh", {"-c", script}, "/", {{"A=B", "1"}}, 5, 10},
        {"empty key", "/bin/sh", {"-c", script}, "/", {{"", "1"}}, 5, 10},
        {"NUL in value", "/bin/sh", {"-c", script}, "/", {{"A", std::string("1\0", 2)}}, 5, 10},
        {"zero time-out", "/bin/sh", {"-c", script}, "/", kEnv, 0, 10},
        {"negative time-out", "/bin/sh", {"-c", script}, "/", kEnv, -1, 10},
        {"a day", "/bin/sh", {"-c", script}, "/", kEnv, 86400, 10},
        {"NaN", "/bin/sh", {"-c", script}, "/", kEnv, std::nan(""), 10},
        {"negative limit", "/bin/sh", {"-c", script}, "/", kEnv, 5, -1},
    };
    for (const auto& c : cases) {
        std::string d;
        auto kind = failureOf([&] { ProcessExecutor::run(c.exe, c.args, c.cwd, c.env, std::nullopt, c.timeout, c.limit, 10, false); }, &d);
        EXPECT_EQ(kind, ProcessExecutionError::Kind::io) << c.name;
        // All refusals share one message, so the case name is needed to tell which one failed.
        EXPECT_EQ(d, "进程执行失败：可执行文件、工作目录、参数、环境或超时限制无效") << c.name;
    }
    EXPECT_FALSE(test::sh("test -e " + test::quote(marker)).status == 0) << "a refused run started a child";
}

TEST(ProcessExecutor, WorkingDirectoryAndLaunchFailures) {
    test::TempDir dir;
    test::writeFile(dir / "file", "x");
    std::string d;
    // /bin/true could start without trouble, so the error can come only from the working folder,
    // which here is a regular file.
    EXPECT_EQ(failureOf([&] { ProcessExecutor::run("/bin/true", {}, dir / "file", kEnv, std::nullopt, 5, 10, 10, false); }, &d),
              ProcessExecutionError::Kind::workingDirectoryUnavailable);
    EXPECT_EQ(d, "工作目录无法访问：" + (dir / "file") + "\n此路径不是文件夹。");
    EXPECT_EQ(failureOf([&] { ProcessExecutor::run("/bin/true", {}, dir / "gone", kEnv, std::nullopt, 5, 10, 10, false); }, &d),
              ProcessExecutionError::Kind::workingDirectoryUnavailable);
    EXPECT_NE(d.find("目录不存在、已被移动或当前无权访问。"), std::string::npos);
    // The path is absolute and passes validation, so this failure comes from the launch itself.
    EXPECT_EQ(failureOf([&] { ProcessExecutor::run("/no/such/program", {}, "/", kEnv, std::nullopt, 5, 10, 10, false); }, &d),
              ProcessExecutionError::Kind::launch);
    EXPECT_EQ(d, "未能启动 /no/such/program：" + systemErrorText(ENOENT) + "（2）。命令尚未执行。");
}

TEST(ProcessExecutor, OutputLimitsAreExactAndStderrAlwaysCounts) {
    // The limit is inclusive: 1000 bytes pass and the 1001st ends the run.
    EXPECT_EQ(sh("head -c 1000 /dev/zero", std::nullopt, 30, 1000).stdout_.size(), 1000u);
    std::string d;
    EXPECT_EQ(failureOf([&] { sh("head -c 1001 /dev/zero", std::nullopt, 30, 1000); }, &d), ProcessExecutionError::Kind::outputLimit);
    EXPECT_EQ(d, "标准输出超过输出上限（1000 字节）；已终止本次启动的进程。");
    EXPECT_EQ(sh("head -c 500 /dev/zero >&2", std::nullopt, 30, 10, 500).stderr_.size(), 500u);
    // Tail mode is on in this call, yet standard error still fails at byte 501. The mode relaxes
    // only the limit on standard output.
    EXPECT_EQ(failureOf([&] { sh("head -c 501 /dev/zero >&2", std::nullopt, 30, 10, 500, true); }, &d),
              ProcessExecutionError::Kind::outputLimit);
    EXPECT_EQ(d, "标准错误超过输出上限（500 字节）；已终止本次启动的进程。");
    // A child that keeps writing after the limit is stopped rather than left to fill the pipe.
    EXPECT_EQ(failureOf([&] { sh("yes", std::nullopt, 30, 4096); }), ProcessExecutionError::Kind::outputLimit);
}

TEST(ProcessExecutor, TailModeKeepsTheLastBytes) {
    // Writes ten blocks of 1000000 bytes, block i filled with the digit i. With a limit of 1000000
    // only the last block may remain, so a single other digit shows that the cut is in the wrong
    // place.
    auto r = sh("i=0; while [ $i -lt 10 ]; do head -c 1000000 /dev/zero | tr '\\0' \"$i\"; i=$((i+1)); done", std::nullopt, 60,
                1000000, 1 << 20, true);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.stdout_.size(), 1000000u);
    EXPECT_EQ(r.stdout_, std::string(1000000, '9'));
}

TEST(ProcessExecutor, TimeoutEscalatesToKillAndThrows) {
    // The steady clock is not moved by changes to the system time. The run should take about 0.3 +
    // 2 = 2.3 seconds; the check asks for 2 to leave some room.
    auto start = std::chrono::steady_clock::now();
    std::string d;
    EXPECT_EQ(failureOf([&] { sh("trap '' TERM; while :; do sleep 0.05; done", std::nullopt, 0.3); }, &d),
              ProcessExecutionError::Kind::timeout);
    EXPECT_EQ(d, "命令执行超时；已向本次启动的进程发送终止信号。操作可能已部分完成，请刷新后确认。");
    // The child ignores SIGTERM, so only the SIGKILL two seconds later ends it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST(ProcessExecutor, GrandchildHoldingTheOutputPipeIsReported) {
    auto start = std::chrono::steady_clock::now();
    std::string d;
    // The shell exits at once, but the background sleep inherited its standard output, so the pipe
    // does not reach its end.
    EXPECT_EQ(failureOf([&] { sh("sleep 5 & echo started"); }, &d), ProcessExecutionError::Kind::io);
    EXPECT_EQ(d, "进程执行失败：子进程已退出，但输出管道被其他进程继续持有");
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the executor gives the pipe some time after the child's exit. The
    // upper bound shows that it does not wait for the full 5 seconds of sleep.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(4500));
}

TEST(ProcessExecutor, UnreadInputIsAnErrorOnlyOnSuccess) {
    // 4 MiB is 4194304 bytes, far more than a pipe's usual buffer on Linux, so the input cannot
    // simply sit in the pipe after the child has gone.
    std::string big(4 << 20, 'x');
    std::string d;
    EXPECT_EQ(failureOf([&] { sh("exit 0", big); }, &d), ProcessExecutionError::Kind::io);
    EXPECT_EQ(d, "进程执行失败：子进程在接收完标准输入之前已退出");
    // A child that fails keeps its own status; the unread input must not hide it.
    EXPECT_EQ(sh("exit 1", big).status, 1);
    EXPECT_EQ(sh("wc -c", big).stdout_, "4194304\n");
    // Empty input: an immediate end of input; absent input: /dev/null.
    EXPECT_EQ(sh("cat; echo done", std::string()).stdout_, "done\n");
    EXPECT_EQ(sh("readlink /proc/self/fd/0").stdout_, "/dev/null\n");
}

TEST(ProcessExecutor, StatusesEnvironmentAndDescriptors) {
    // Death by a signal is reported as a shell does, 128 plus the signal number: 128 + 9 = 137 and
    // 128 + 15 = 143.
    EXPECT_EQ(sh("kill -9 $$").status, 137);
    EXPECT_EQ(sh("kill -15 $$").status, 143);
    EXPECT_EQ(sh("exit 3").status, 3);
    auto env = ProcessExecutor::run("/usr/bin/env", {}, "/", {}, std::nullopt, 10, 4096, 4096, false);
    EXPECT_EQ(env.stdout_, "");
    auto env2 = ProcessExecutor::run("/usr/bin/env", {}, "/", {{"B", "2"}, {"A", "1"}}, std::nullopt, 10, 4096, 4096, false);
    // B is given first but A is printed first, so the variables arrive in key order.
    EXPECT_EQ(env2.stdout_, "A=1\nB=2\n");
    // The child holds exactly 0, 1 and 2, even with a descriptor of ours open without close-on-exec.
    int leaked = ::open("/dev/null", O_RDONLY);
    auto fds = ProcessExecutor::run("/bin/ls", {"/proc/self/fd"}, "/", kEnv, std::nullopt, 10, 4096, 4096, false);
    ::close(leaked);
    EXPECT_EQ(fds.stdout_, "0\n1\n2\n3\n"); // 3 is ls's own listing of the folder
    test::TempDir dir;
    // kEnv has no PWD, so the program has to ask the system for its folder.
    EXPECT_EQ(ProcessExecutor::run("/bin/pwd", {}, dir.path(), kEnv, std::nullopt, 10, 4096, 4096, false).stdout_, dir.path() + "\n");
}

TEST(ProcessExecutor, ManyRunsAtOnceKeepTheirOutputApart) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([t, &good] {
            for (int i = 0; i < 5; ++i) {
                // Each run prints its own number: thread 3, round 2 gives 302. As i stays below
                // 100, no two runs share one, and output that reached the wrong run would be
                // noticed.
                auto r = sh("printf %s " + std::to_string(t * 100 + i));
                if (r.stdout_ == std::to_string(t * 100 + i)) ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    // 16 threads with 5 runs each make 80. The count is read after the joins, when no thread can
    // still add to it.
    EXPECT_EQ(good.load(), 80);
}

} // namespace
