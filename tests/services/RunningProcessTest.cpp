// The scan and the matcher against real processes: the test helper, started with a chosen argument
// vector and working folder, opens real sockets.
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/services/LaunchCommandMatcher.h"
#include "TovakCore/services/ServiceScanner.h"
#include "tests/services/HelperProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace tovak {
namespace {

using test::HelperProcess;

class RunningProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resolved, so that expectations compare with what the kernel reports.
        root = *resolvedPath(dir.path()) + "/proj";
        createDirectories(root + "/web/app");
    }

    HelperProcess& start(HelperProcess::Options options) {
        helpers.push_back(std::make_unique<HelperProcess>(options));
        return *helpers.back();
    }

    const RunningService* find(const std::vector<RunningService>& services, pid_t pid) {
        for (const auto& s : services) {
            if (s.pid == pid) return &s;
        }
        return nullptr;
    }

    test::TempDir dir;
    std::string root;
    std::vector<std::unique_ptr<HelperProcess>> helpers;   // stopped and reaped in reverse order
};

TEST_F(RunningProcessTest, OnlyListeningTcpProcessesInsideTheRootAreFound) {
    createDirectories(root + "-old");
    auto& dual = start({{"svchelper"}, root, "dual"});
    auto& v6 = start({{"svchelper"}, root + "/web/app", "tcp6"});
    auto& udp = start({{"svchelper"}, root, "udp"});
    auto& connected = start({{"svchelper"}, root, "connected"});
    auto& none = start({{"svchelper"}, root, ""});
    auto& sibling = start({{"svchelper"}, root + "-old", "tcp4"});
    for (auto* h : {&dual, &v6, &udp, &connected, &none, &sibling}) ASSERT_GT(h->pid, 0);

    auto services = ServiceScanner::scan(root);
    ASSERT_EQ(services.size(), 2u);
    const RunningService* d = find(services, dual.pid);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ports, dual.ports);   // IPv4 and IPv6 on one port: one entry
    ASSERT_EQ(d->ports.size(), 1u);
    EXPECT_EQ(d->directory, "");
    const RunningService* six = find(services, v6.pid);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->ports, v6.ports);
    EXPECT_EQ(six->directory, "web/app");

    // The sibling folder has its own listener, found only from there.
    auto old = ServiceScanner::scan(root + "-old");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].pid, sibling.pid);
}

TEST_F(RunningProcessTest, RootThroughASymbolicLinkStillMatches) {
    std::string link = dir.path() + "/link-to-proj";
    ASSERT_EQ(::symlink(root.c_str(), link.c_str()), 0);
    auto& h = start({{"svchelper"}, root + "/web", "tcp4"});
    ASSERT_GT(h.pid, 0);
    auto services = ServiceScanner::scan(link);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].pid, h.pid);
    EXPECT_EQ(services[0].directory, "web");
}

// Folder names are bytes: a project folder whose name is not UTF-8 holds its servers like any
// other, and a folder whose name differs only in such a byte (so that both read the same as text)
// is another project.
TEST_F(RunningProcessTest, ProjectFolderWhoseNameIsNotUtf8) {
    std::string latin = dir.path() + "/caf\xe9-proj";
    std::string twin = dir.path() + "/caf\xe8-proj";
    createDirectories(latin + "/web");
    createDirectories(twin);
    latin = *resolvedPath(latin);
    twin = *resolvedPath(twin);
    auto& top = start({{"npm", "run", "dev"}, latin, "tcp4"});
    auto& web = start({{"svchelper"}, latin + "/web", "tcp6"});
    auto& other = start({{"svchelper"}, twin, "tcp4"});
    for (auto* h : {&top, &web, &other}) ASSERT_GT(h->pid, 0);

    auto services = ServiceScanner::scan(latin);
    ASSERT_EQ(services.size(), 2u);
    const RunningService* t = find(services, top.pid);
    const RunningService* w = find(services, web.pid);
    ASSERT_TRUE(t && w);
    EXPECT_EQ(t->directory, "");
    EXPECT_EQ(t->ports, top.ports);
    EXPECT_EQ(w->directory, "web");
    ASSERT_EQ(ServiceScanner::scan(twin).size(), 1u);
    EXPECT_EQ(ServiceScanner::scan(twin)[0].pid, other.pid);

    std::vector<LaunchCommand> commands = {{"", "dev", "npm run dev", "package.json", std::nullopt}};
    auto origin = LaunchCommandMatcher::origin(*t, latin, commands, top.startedAfter);
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->commandID, commands[0].id());
    EXPECT_EQ(LaunchCommandMatcher::origin(*t, twin, commands, top.startedAfter), std::nullopt);

    // What is shown is text: the byte that is not UTF-8 reads as U+FFFD.
    EXPECT_EQ(ServiceScanner::workingDirectory(top.pid), decodeUtf8Lossy(latin));
    EXPECT_EQ(ServiceScanner::details(top.pid)->directory, decodeUtf8Lossy(latin));
}

TEST_F(RunningProcessTest, ArgumentsNameStartTimeAndAncestors) {
    std::vector<std::string> argv = {"node", "server.js", "--name", "it's", ""};
    auto& h = start({argv, root, "tcp4,name=devserver"});
    ASSERT_GT(h.pid, 0);
    auto services = ServiceScanner::scan(root);
    ASSERT_EQ(services.size(), 1u);
    const auto& s = services[0];
    EXPECT_EQ(s.pid, h.pid);
    EXPECT_EQ(s.arguments, argv);
    EXPECT_EQ(s.name, "devserver");
    EXPECT_EQ(s.commandLine(), "node server.js --name 'it'\\''s' ''");

    // Whole seconds from the whole-second boot time plus clock ticks: it may read up to a second
    // before the true start, and is floored once more.
    ASSERT_TRUE(s.startedAt);
    EXPECT_GE(*s.startedAt, std::floor(h.startedAfter) - 2);
    EXPECT_LE(*s.startedAt, h.readyBefore);
    EXPECT_EQ(*s.startedAt, std::floor(*s.startedAt));

    ASSERT_FALSE(s.ancestors.empty());
    EXPECT_EQ(s.ancestors[0], ::getpid());
    if (::getppid() >= 2) {
        ASSERT_GE(s.ancestors.size(), 2u);
        EXPECT_EQ(s.ancestors[1], ::getppid());
    }
    EXPECT_LE(s.ancestors.size(), ServiceScanner::maxAncestors);
    EXPECT_EQ(std::count_if(s.ancestors.begin(), s.ancestors.end(), [](int p) { return p < 2; }), 0);

    auto details = ServiceScanner::details(h.pid);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->arguments, argv);
    EXPECT_EQ(details->directory, root);
    EXPECT_EQ(details->startedAt, s.startedAt);
    EXPECT_EQ(ServiceScanner::workingDirectory(h.pid), root);
    EXPECT_EQ(ServiceScanner::arguments(h.pid), argv);
    EXPECT_EQ(ServiceScanner::listeningPorts(h.pid), h.ports);
    EXPECT_TRUE(ServiceScanner::isAlive(h.pid));

    pid_t gone = h.pid;
    h.stop();
    EXPECT_FALSE(ServiceScanner::isAlive(gone));
    EXPECT_EQ(ServiceScanner::details(gone), std::nullopt);
    EXPECT_TRUE(ServiceScanner::scan(root).empty());
    // kill() with 0 or -1 would address whole process groups: never "alive".
    EXPECT_FALSE(ServiceScanner::isAlive(0));
    EXPECT_FALSE(ServiceScanner::isAlive(-1));
    EXPECT_TRUE(ServiceScanner::isAlive(1));
}

TEST_F(RunningProcessTest, ServicesAreOrderedByLowestPortThenPid) {
    auto& two = start({{"svchelper"}, root, "tcp4,tcp4"});
    auto& first = start({{"svchelper"}, root, "reuse=0"});
    ASSERT_EQ(first.ports.size(), 1u);
    // A second process on the very same port (SO_REUSEPORT), so only the pid can order them.
    auto& twin = start({{"svchelper"}, root + "/web", "reuse=" + std::to_string(first.ports[0])});
    for (auto* h : {&two, &first, &twin}) ASSERT_GT(h->pid, 0);

    std::vector<std::pair<int, pid_t>> expected;
    for (auto* h : {&two, &first, &twin}) {
        expected.emplace_back(*std::min_element(h->ports.begin(), h->ports.end()), h->pid);
    }
    std::sort(expected.begin(), expected.end());

    auto services = ServiceScanner::scan(root);
    ASSERT_EQ(services.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(services[i].pid, expected[i].second) << i;
        EXPECT_EQ(services[i].ports.front(), expected[i].first) << i;
    }
    const RunningService* t = find(services, two.pid);
    ASSERT_NE(t, nullptr);
    auto ports = two.ports;
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(t->ports, ports);
}

TEST_F(RunningProcessTest, ForkedListenerIsMatchedToItsParentsCommand) {
    double since = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto& parent = start({{"npm", "run", "dev"}, root, "child", "tcp4", {"node", "worker.js"}});
    ASSERT_GT(parent.pid, 0);
    ASSERT_GT(parent.child, 0);

    auto services = ServiceScanner::scan(root);
    ASSERT_EQ(services.size(), 1u);
    const auto& server = services[0];
    EXPECT_EQ(server.pid, parent.child);
    EXPECT_EQ(server.ports, parent.childPorts);
    EXPECT_EQ(server.arguments, (std::vector<std::string>{"node", "worker.js"}));
    ASSERT_FALSE(server.ancestors.empty());
    EXPECT_EQ(server.ancestors[0], parent.pid);
    EXPECT_EQ(server.ancestors[1], ::getpid());

    std::vector<LaunchCommand> commands = {
        {"", "start", "node server.js", "package.json", std::nullopt},
        {"web", "dev", "npm run dev", "package.json", std::nullopt},   // right line, wrong folder
        {"", "dev", "npm run dev", "package.json", std::nullopt},
    };
    auto parentDetails = ServiceScanner::details(parent.pid);
    ASSERT_TRUE(parentDetails && parentDetails->startedAt);
    auto origin = LaunchCommandMatcher::origin(server, root, commands, since);
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->commandID, commands[2].id());
    EXPECT_EQ(origin->process,
              std::to_string(parent.pid) + "@" + std::to_string(static_cast<long long>(*parentDetails->startedAt)));

    // A server already running long before the user's start is not claimed.
    EXPECT_EQ(LaunchCommandMatcher::origin(server, root, commands, since + 3600), std::nullopt);
    // The worker itself runs "node worker.js" and would be its own origin for that command.
    std::vector<LaunchCommand> worker = {{"", "w", "node worker.js", "Procfile", std::nullopt}};
    auto own = LaunchCommandMatcher::origin(server, root, worker, since);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->process.substr(0, own->process.find('@')), std::to_string(parent.child));
}

} // namespace
} // namespace tovak
