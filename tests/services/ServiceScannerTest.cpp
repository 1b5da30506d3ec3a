/*
 * Checks how ServiceScanner finds the listening processes that work inside a folder, and how it
 * describes them. Tests that need processes fill a FakeProcessTable by pid, then compare what
 * scan, details or parentChain return from it. The table also counts listings and port reads, so
 * two tests pin down how little is read as well as what is found.
 */
#include "TovakCore/services/ServiceScanner.h"
#include "tests/services/FakeProcessTable.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::FakeProcess;
using test::FakeProcessTable;

ProcessRecord rec(std::int32_t parent, std::int64_t start = 1700000000) { return {parent, start}; }

TEST(ServiceScanTest, RootOfSlashOrEmptyListsNothingWithoutReadingTheTable) {
    FakeProcessTable table;
    table.add(100, {"/", {80}, rec(1), "x", {}});
    // The fake process works in "/" and listens on port 80, so an empty result means the root was
    // refused, and zero listings mean it was refused before any reading.
    EXPECT_TRUE(ServiceScanner::scan("/", table).empty());
    EXPECT_TRUE(ServiceScanner::scan("", table).empty());
    EXPECT_EQ(table.listings, 0);
}

TEST(ServiceScanTest, KeepsListenersInsideTheRootOnly) {
    FakeProcessTable table;
    table.add(1, {"/proj", {80}, rec(0), "init", {}});                   // never pid 0 or 1
    table.add(10, {"/proj", {3000}, rec(9), "node", {"node", "server.js"}});
    table.add(11, {"/proj-old", {3001}, rec(9), "node", {}});            // sibling whose name starts alike
    table.add(12, {"/proj/web/app", {5173}, rec(9), "vite", {}});
    table.add(13, {"/proj/api", {}, rec(9), "worker", {}});               // no listening socket
    table.add(14, {std::nullopt, {4000}, rec(9), "hidden", {}});          // working folder unreadable
    table.add(15, {"/pro", {4001}, rec(9), "short", {}});
    table.add(9, {"/home", {}, rec(1), "shell", {}});

    // Ports are asked for 10, 12 and 13: the last works inside the root, and only its empty port
    // list rules it out. That makes the three reads expected below.
    auto services = ServiceScanner::scan("/proj", table);
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0].pid, 10);
    EXPECT_EQ(services[0].directory, "");
    EXPECT_EQ(services[1].pid, 12);
    EXPECT_EQ(services[1].directory, "web/app");
    // Ports are read only for processes inside the root.
    EXPECT_EQ(table.portReads, 3);
}

TEST(ServiceScanTest, PortsAreDistinctAscendingAndOrderServices) {
    FakeProcessTable table;
    table.order = {30, 20, 21, 40, 22};
    table.add(20, {"/p", {24678, 5173, 5173, 0}, rec(2), "vite", {}});
    table.add(21, {"/p", {5173}, rec(2), "twin", {}});
    table.add(22, {"/p", {8080}, rec(2), "api", {}});
    table.add(30, {"/p", {5173}, rec(2), "third", {}});
    table.add(40, {"/p", {0}, rec(2), "zero", {}});   // port 0 is no port
    auto services = ServiceScanner::scan("/p", table);
    std::vector<std::int32_t> pids;
    for (const auto& s : services) pids.push_back(s.pid);
    // Services sort by lowest port, then by pid: 20, 21 and 30 share 5173, and 22 has 8080.
    // Comparing whole port lists would put 20, with its extra 24678, after 21 and 30.
    EXPECT_EQ(pids, (std::vector<std::int32_t>{20, 21, 30, 22}));
    EXPECT_EQ(services[0].ports, (std::vector<int>{5173, 24678}));
}

TEST(ServiceScanTest, UnreadablePiecesHaveFixedOutcomes) {
    FakeProcessTable table;
    // Folder and ports are readable but nothing else is. The process must still be listed, with a
    // name made from its pid, while details returns nothing for it.
    table.add(50, {"/p", {3000}, std::nullopt, std::nullopt, {}});
    auto services = ServiceScanner::scan("/p", table);
    ASSERT_EQ(services.size(), 1u);
    const auto& s = services[0];
    EXPECT_EQ(s.name, "进程 50");
    EXPECT_TRUE(s.arguments.empty());
    // The fallback name contains a space yet has no quotes: a name is shown as it is, unlike an
    // argument.
    EXPECT_EQ(s.commandLine(), "进程 50");
    EXPECT_EQ(s.startedAt, std::nullopt);
    EXPECT_TRUE(s.ancestors.empty());
    EXPECT_EQ(ServiceScanner::details(50, table), std::nullopt);
    EXPECT_EQ(ServiceScanner::details(51, table), std::nullopt);
}

TEST(ServiceScanTest, FullRecordOfOneService) {
    FakeProcessTable table;
    table.add(60, {"/p/web", {3000}, rec(59, 1712345678), "node", {"node", "server.js", "--name", "it's"}});
    table.add(59, {"/p", {}, rec(58), "npm", {}});
    table.add(58, {"/home", {}, rec(1), "zsh", {}});
    auto services = ServiceScanner::scan("/p", table);
    ASSERT_EQ(services.size(), 1u);
    // 59 has no port, so it appears only as an ancestor. 58 works outside the root and still
    // counts, because the parent walk ignores folders.
    RunningService expected{60, {3000}, "node", {"node", "server.js", "--name", "it's"}, "web", 1712345678.0, {59, 58}};
    EXPECT_EQ(services[0], expected);
    EXPECT_EQ(std::hash<RunningService>{}(services[0]), std::hash<RunningService>{}(expected));
    EXPECT_EQ(services[0].commandLine(), "node server.js --name 'it'\\''s'");
    ServiceScanner::Details details{60, {"node", "server.js", "--name", "it's"}, "/p/web", 1712345678.0};
    EXPECT_EQ(ServiceScanner::details(60, table), details);
    table.processes[60].cwd.reset();
    details.directory.reset();
    EXPECT_EQ(ServiceScanner::details(60, table), details);
}

TEST(ServiceScanTest, ParentChainStopsAtInitAtRepeatsAndAfterTwentyFour) {
    FakeProcessTable table;
    // 100 -> 101 -> ... -> 140 -> 1
    for (int pid = 100; pid <= 140; ++pid) table.add(pid, {"/x", {}, rec(pid == 140 ? 1 : pid + 1), "p", {}});
    auto chain = ServiceScanner::parentChain(100, table);
    // From 100 there are 40 ancestors, 101 to 140; the limit keeps the nearest 24, ending at 100 +
    // 24 = 124.
    ASSERT_EQ(chain.size(), 24u);
    EXPECT_EQ(chain.front(), 101);
    EXPECT_EQ(chain.back(), 124);
    EXPECT_EQ(ServiceScanner::parentChain(130, table), (std::vector<std::int32_t>{131, 132, 133, 134, 135, 136, 137, 138, 139, 140}));

    table.add(200, {"/x", {}, rec(201), "a", {}});
    table.add(201, {"/x", {}, rec(202), "b", {}});
    table.add(202, {"/x", {}, rec(201), "c", {}});   // a loop the kernel never shows, but the walk must end
    // The walk takes 201 and 202, meets 201 again and stops without adding it twice.
    EXPECT_EQ(ServiceScanner::parentChain(200, table), (std::vector<std::int32_t>{201, 202}));

    table.add(300, {"/x", {}, rec(301), "d", {}});   // parent unreadable: the chain ends after it
    EXPECT_EQ(ServiceScanner::parentChain(300, table), (std::vector<std::int32_t>{301}));
    table.add(400, {"/x", {}, rec(0), "e", {}});
    EXPECT_TRUE(ServiceScanner::parentChain(400, table).empty());
}

TEST(ServiceScanTest, RelativeDirectoryNeedsAFolderBoundary) {
    // The root itself gives an empty string, which must stay distinct from nullopt, the answer for
    // a folder outside.
    EXPECT_EQ(ServiceScanner::relativeDirectory("/proj", "/proj"), "");
    EXPECT_EQ(ServiceScanner::relativeDirectory("/proj/web/app", "/proj"), "web/app");
    EXPECT_EQ(ServiceScanner::relativeDirectory("/proj-old", "/proj"), std::nullopt);
    EXPECT_EQ(ServiceScanner::relativeDirectory("/pro", "/proj"), std::nullopt);
    EXPECT_EQ(ServiceScanner::realPath("/no/such/path/here"), "/no/such/path/here");
}

} // namespace
} // namespace tovak
