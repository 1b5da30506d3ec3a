#include "Tovak/shell/Intake.h"
#include "Tovak/shell/ShellError.h"
#include "Tovak/shell/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/mcp/MCPServer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

namespace tovak {
namespace {

using test::TempDir;

// Runs the blocking forward of a second launch on its own thread while this thread's event loop
// serves the first instance.
SingleInstance::Outcome forwardWhileServing(SingleInstance& first, const std::string& settings,
                                            const InstanceRequest& request) {
    QSignalSpy handled(&first, &SingleInstance::requestHandled);
    auto result = std::async(std::launch::async, [&] { return SingleInstance::forward(settings, request); });
    EXPECT_TRUE(handled.wait(10000));
    return result.get();
}

TEST(SingleInstance, ASecondLaunchForwardsItsArgumentsAndLinksToTheFirst) {
    TempDir settings;
    SingleInstance first(settings.path());
    std::vector<InstanceRequest> received;
    first.setHandler([&](const InstanceRequest& r) { received.push_back(r); });
    ASSERT_EQ(first.start({{}, "/"}), SingleInstance::Role::primary);

    struct stat st;
    ASSERT_EQ(::stat((settings / "run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first.listeningPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    TempDir cwd;
    std::string link = *MCPServer::link("/srv/repo with space", std::string("src/a.c"), 12, std::nullopt, true);
    InstanceRequest request{{".", "--present", "pull", link, "中文 文件.md"}, cwd.path()};
    EXPECT_EQ(forwardWhileServing(first, settings.path(), request), SingleInstance::Outcome::forwarded);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], request);

    // What the intake makes of the forwarded link: the app-link handler gets it unchanged once
    // the user agreed (the repository is not listed here).
    auto decisions = Intake::decide(received[0], [](const std::string&) { return false; });
    ASSERT_EQ(decisions.size(), 3u);
    EXPECT_EQ(decisions[1].kind, IntakeDecision::Kind::confirm);
    EXPECT_EQ(decisions[1].confirmation->link, link);
    EXPECT_EQ(decisions[2].kind, IntakeDecision::Kind::fileWindow);
    EXPECT_EQ(decisions[2].target, cwd / "中文 文件.md");
}

TEST(SingleInstance, ALaterStartBecomesSecondaryAndAStaleSocketIsTakenOver) {
    TempDir settings;
    {
        SingleInstance crashed(settings.path());
        ASSERT_EQ(crashed.start({{}, "/"}), SingleInstance::Role::primary);
    }
    // The socket file of an instance that is gone stays behind; nobody answers on it.
    EXPECT_EQ(SingleInstance::forward(settings.path(), {{}, "/"}), SingleInstance::Outcome::nobodyListening);
    SingleInstance first(settings.path());
    ASSERT_EQ(first.start({{}, "/"}), SingleInstance::Role::primary);
    std::vector<InstanceRequest> received;
    first.setHandler([&](const InstanceRequest& r) { received.push_back(r); });

    QSignalSpy handled(&first, &SingleInstance::requestHandled);
    auto second = std::async(std::launch::async, [&] {
        SingleInstance again(settings.path());
        return again.start({{"tovak://open?repo=%2Ftmp%2Fx"}, "/tmp"});
    });
    ASSERT_TRUE(handled.wait(10000));
    EXPECT_EQ(second.get(), SingleInstance::Role::secondary);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arguments, std::vector<std::string>{"tovak://open?repo=%2Ftmp%2Fx"});
}

TEST(SingleInstance, MalformedFramesDecodeToNothing) {
    for (const char* frame : {"not json\n", "{\"arguments\":[1],\"workingDirectory\":\"/\"}\n", "[]\n"}) {
        SCOPED_TRACE(frame);
        EXPECT_FALSE(InstanceRequest::decode(std::string_view(frame, std::strlen(frame) - 1)));
    }
    EXPECT_TRUE(InstanceRequest::decode(InstanceRequest{{"a\nb"}, "/"}.encode()));
}

// A peer of another user is refused even when it can reach the socket: the listener checks the
// peer's credentials itself. The socket here sits in an open folder so that the peer gets that
// far; the instance's own folder would stop it before.
TEST(SingleInstance, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    passwd* nobody = ::getpwnam("nobody");
    ASSERT_TRUE(nobody);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    std::string path = dir / "app.sock";
    SingleInstance first("/nonexistent");
    bool delivered = false;
    first.setHandler([&](const InstanceRequest&) { delivered = true; });
    first.listenAt(path);
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    // Also the tree above the sandbox must be passable for the peer.
    for (std::string folder = parentPath(dir.path()); folder != "/" && !folder.empty(); folder = parentPath(folder)) {
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 0001) == 0) ::chmod(folder.c_str(), st.st_mode | 0001);
    }

    QSignalSpy refused(&first, &SingleInstance::peerRefused);
    std::string frame = InstanceRequest{{"tovak://open?repo=%2Fetc"}, "/"}.encode() + "\n";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Raw calls only after fork: the peer connects as "nobody", sends a request and reports
        // 0 when answered, 1 when closed without an answer, 2 when it could not connect.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) _exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(2);
        ssize_t unused = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        (void)unused;
        char answer[8];
        _exit(::read(fd, answer, sizeof answer) > 0 ? 0 : 1);
    }
    ASSERT_TRUE(refused.wait(10000));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(delivered);
}

} // namespace
} // namespace tovak
