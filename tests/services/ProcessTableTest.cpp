/*
 * Checks the parsing of /proc text, then the reader that combines the pieces. The ProcParseTest
 * cases pass literal strings to the proc functions, while ProcTableTest builds a small tree in a
 * temporary folder and gives its path to ProcTable, so the results do not depend on what is
 * running. A listening port there needs two sources to agree: the inode in a descriptor's link and
 * the same inode in a listening row under net. A start time likewise joins the boot time in the
 * top-level stat with the ticks in the process's own stat.
 */
#include "TovakCore/services/ProcessTable.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace tovak {
namespace {

// Only name, parent and start ticks vary. Counted after the closing parenthesis, the state is
// field 1, the parent field 2 and the start ticks field 20, so adding or removing a value between
// them breaks the tests.
std::string statLine(const std::string& name, int parent, unsigned long long startTicks) {
    // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    // cutime cstime priority nice threads itrealvalue starttime vsize ...
    return "4242 (" + name + ") S " + std::to_string(parent) +
           " 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 " + std::to_string(startTicks) +
           " 1234567 89 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
}

TEST(ProcParseTest, StatReadsParentAndStartAfterTheLastParenthesis) {
    struct Case {
        std::string name;
        int parent;
        unsigned long long ticks;
    } cases[] = {
        {"node", 77, 250},
        {"a b) S 1 2 (c", 900, 1999},   // a name built to shift naive field splitting
        {")", 2, 0},
    };
    for (const auto& c : cases) {
        // With a boot time of 1700000000 and 100 ticks a second, 250 ticks give 1700000002. In the
        // second case, cutting at the first closing parenthesis would read parent 1 instead of
        // 900.
        auto r = proc::parseStat(statLine(c.name, c.parent, c.ticks), 1700000000, 100);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->parent, c.parent) << c.name;
        // Whole-second boot time plus whole seconds of ticks: 1999 ticks at 100 Hz is 19 s.
        EXPECT_EQ(r->startSeconds, 1700000000 + static_cast<long long>(c.ticks / 100)) << c.name;
    }
    // The first line ends before the start ticks, the second has no name to skip, and the third is
    // complete but comes with a tick rate of zero, which cannot be divided by.
    EXPECT_FALSE(proc::parseStat("4242 (x) S 1 2 3", 0, 100));
    EXPECT_FALSE(proc::parseStat("no parenthesis at all", 0, 100));
    EXPECT_FALSE(proc::parseStat(statLine("x", 1, 5), 0, 0));
}

TEST(ProcParseTest, BootTimeAndSocketLinks) {
    EXPECT_EQ(proc::parseBootTime("cpu  1 2 3\nintr 5\nbtime 1712345678\nprocesses 9\n"), 1712345678);
    EXPECT_EQ(proc::parseBootTime("cpu 1\n"), std::nullopt);
    EXPECT_EQ(proc::socketInode("socket:[123456]"), 123456u);
    EXPECT_EQ(proc::socketInode("pipe:[123]"), std::nullopt);
    // Empty brackets must give no inode at all, not inode 0.
    EXPECT_EQ(proc::socketInode("socket:[]"), std::nullopt);
    EXPECT_EQ(proc::socketInode("/dev/null"), std::nullopt);
}

TEST(ProcParseTest, CommandLineKeepsEmptyArgumentsAndReplacesBadBytes) {
    using V = std::vector<std::string>;
    // The explicit length keeps the inner nul bytes, where a plain literal would stop at the
    // first. The last nul ends an argument and does not open another, so the next line expects
    // three arguments, not four.
    EXPECT_EQ(proc::parseCommandLine(std::string("node\0server.js\0", 15)), (V{"node", "server.js"}));
    EXPECT_EQ(proc::parseCommandLine(std::string("a\0\0b\0", 5)), (V{"a", "", "b"}));
    EXPECT_EQ(proc::parseCommandLine("rewritten title without nul"), (V{"rewritten title without nul"}));
    EXPECT_EQ(proc::parseCommandLine(""), V{});
    // The byte 0xFF cannot occur in UTF-8, so it becomes the three bytes of U+FFFD.
    EXPECT_EQ(proc::parseCommandLine(std::string("x\xff\0", 3)), (V{"x\xEF\xBF\xBD"}));
}

TEST(ProcParseTest, SocketTablesYieldOnlyListeningSockets) {
    const char* tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1111 1 0 100 0 0 10 0\n"
        "   1: 0100007F:0BB8 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 2222 1 0 20 4 30 10 -1\n"
        "   2: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 0 1 0 100 0 0 10 0\n";
    const char* tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000001000000:1435 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 3333 1 0 100 0 0 10 0\n"
        "garbage line\n";
    // Both calls fill this one map, keyed by inode, so the second must keep what the first added.
    // Ports are hexadecimal: 0BB8 is 3000 and 1435 is 5173.
    std::unordered_map<std::uint64_t, int> sockets;
    proc::parseListenSockets(tcp, sockets);
    proc::parseListenSockets(tcp6, sockets);
    // The connected socket (state 01) and the one without an inode are not listeners.
    EXPECT_EQ(sockets, (std::unordered_map<std::uint64_t, int>{{1111, 3000}, {3333, 5173}}));
}

// The whole /proc reader over a made-up /proc tree: the links and files the kernel would show.
TEST(ProcTableTest, ReadsAMadeUpProcTree) {
    test::TempDir dir;
    std::string proc = dir.path();
    // A failed ASSERT inside a lambda leaves only the lambda; the test body runs on.
    auto mkdir = [&](const std::string& p) { ASSERT_EQ(::mkdir((proc + "/" + p).c_str(), 0755), 0) << p; };
    auto link = [&](const std::string& target, const std::string& p) {
        ASSERT_EQ(::symlink(target.c_str(), (proc + "/" + p).c_str()), 0) << p;
    };
    mkdir("net");
    mkdir("4242");
    mkdir("4242/fd");
    // This folder stays empty, so each lookup for 77 below shows the result for a process whose
    // files cannot be read.
    mkdir("77");
    test::writeFile(proc + "/stat", "cpu 1 2\nbtime 1700000000\n");
    test::writeFile(proc + "/net/tcp",
                    "header\n   0: 0100007F:0BB8 00000000:0000 0A 0:0 0:0 0 1000 0 1111 1\n"
                    "   1: 0100007F:0BB9 0100007F:1234 01 0:0 0:0 0 1000 0 2222 1\n");
    test::writeFile(proc + "/net/tcp6", "header\n   0: 0000:0BB8 0000:0000 0A 0:0 0:0 0 1000 0 3333 1\n");
    link("/work/proj/web", "4242/cwd");
    // Descriptors 3 and 5 lead to listening rows, one in each table and both on port 3000.
    // Descriptor 4 leads to a connected row, and 0 and 1 are not sockets.
    link("socket:[1111]", "4242/fd/3");
    link("socket:[2222]", "4242/fd/4");
    link("socket:[3333]", "4242/fd/5");
    link("/dev/null", "4242/fd/0");
    link("pipe:[99]", "4242/fd/1");
    test::writeFile(proc + "/4242/stat", statLine("vite dev", 77, 12345));
    test::writeFile(proc + "/4242/comm", "vite dev\n");
    test::writeFile(proc + "/4242/cmdline", std::string("node\0/p/node_modules/.bin/vite\0", 31));

    ProcTable table(proc);
    auto pids = table.processIDs();
    // Directory entries come in no fixed order. The net folder and the stat file must not show up
    // as process ids.
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<std::int32_t>{77, 4242}));
    EXPECT_EQ(table.workingDirectory(4242), "/work/proj/web");
    EXPECT_EQ(table.workingDirectory(77), std::nullopt);
    auto ports = table.listeningPorts(4242);
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<int>{3000, 3000}));   // IPv4 and IPv6 sockets, de-duplicated by the scanner
    EXPECT_TRUE(table.listeningPorts(77).empty());
    // The rate comes from the running system, so the expected time is computed; at 100 ticks a
    // second, 12345 ticks add 123 seconds.
    long hz = ::sysconf(_SC_CLK_TCK);
    EXPECT_EQ(table.record(4242), (ProcessRecord{77, 1700000000 + 12345 / hz}));
    EXPECT_EQ(table.record(77), std::nullopt);
    EXPECT_EQ(table.name(4242), "vite dev");
    EXPECT_EQ(table.name(77), std::nullopt);
    EXPECT_EQ(table.arguments(4242), (std::vector<std::string>{"node", "/p/node_modules/.bin/vite"}));
    EXPECT_TRUE(table.arguments(77).empty());

    // Without a boot time no start time can be given, so the record is unreadable.
    ::unlink((proc + "/stat").c_str());
    // A new ProcTable is built after the file is gone, so the check holds even if a table keeps
    // the boot time it has read.
    EXPECT_EQ(ProcTable(proc).record(4242), std::nullopt);
}

} // namespace
} // namespace tovak
