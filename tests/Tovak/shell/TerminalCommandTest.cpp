/*
 * Checks the `tovak` terminal command from installation to use. The installer works in a temporary
 * home folder, where it may create a link but must leave whatever already has that name. The built
 * launcher is then run as a real process: first against an instance served by the test itself,
 * then with no app running, where it has to start the program next to it. In both cases the test
 * compares the links that the launcher made from its arguments.
 */
#include "Tovak/shell/RepositoryWatcher.h"
#include "Tovak/shell/SingleInstance.h"
#include "tests/Tovak/support/ManualClock.h"
#include "Tovak/shell/TerminalCommandInstaller.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/mcp/MCPServer.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace tovak {
namespace {

using test::TempDir;
using test::TestRepo;
using Installer = TerminalCommandInstaller;

// Returns an empty string when the path is missing or is not a symbolic link. readlink adds no
// terminating zero, so the length has to come from its result.
std::string linkTarget(const std::string& path) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

TEST(TerminalCommandInstaller, LinksTheCommandOnceAndNeverReplacesAnything) {
    TempDir dir;
    std::string command = dir / "app/bin/tovak";
    test::writeFile(command, "#!/bin/sh\n");
    ::chmod(command.c_str(), 0755);
    EXPECT_EQ(Installer::terminalCommandPath(dir / "app/bin"), command);
    // The folder above holds no such command directly, so the lookup returns nothing instead of a
    // path that does not exist.
    EXPECT_FALSE(Installer::terminalCommandPath(dir.path()));
    std::string home = dir / "home";
    createDirectories(home);
    std::string link = home + "/.local/bin/tovak";
    const std::string success =
        "用法：tovak . 或 tovak 文件:行\n\n如果终端提示找不到命令，先运行：\nexport PATH=\"$HOME/.local/bin:$PATH\"";

    // The steps share one home folder and run in order, each starting from what the last one left:
    // "twice" meets the link that "absent .local" made. Moving a step changes what it tests.
    struct Step {
        const char* what;
        bool agree;
        std::function<void()> before;
        std::optional<std::string> message; // nothing: cancelled
        std::string target;                 // where the link points afterwards ("" = no link)
    };
    const std::vector<Step> steps = {
        {"cancel", false, [] {}, std::nullopt, ""},
        {"absent .local", true, [] {}, "终端命令已安装", command},
        {"twice", true, [] {}, "终端命令已安装", command},
        {"an old link elsewhere", true,
         [&] {
             ::unlink(link.c_str());
             // symlink fails if the name is taken, so the link from the step before has to be
             // removed first.
             ASSERT_EQ(::symlink("/old/Tovak/tovak", link.c_str()), 0);
         },
         "没能安装终端命令", "/old/Tovak/tovak"},
        {"a file in the way", true,
         [&] {
             ::unlink(link.c_str());
             // With the old link still in place this write would follow it to its target instead
             // of creating a plain file here.
             test::writeFile(link, "mine");
         },
         "没能安装终端命令", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        // Filled only by the confirmation callback, so it also proves that each run asks first,
        // even when the link is already there.
        std::optional<Installer::Alert> asked;
        auto result = Installer::install(command, home, [&](const Installer::Alert& alert) {
            asked = alert;
            return step.agree;
        });
        ASSERT_TRUE(asked);
        EXPECT_EQ(*asked, (Installer::Alert{"安装 tovak 终端命令",
                                            "在 ~/.local/bin 创建指向这个 Tovak 的链接，之后可以从终端打开项目和文件。",
                                            "安装", "取消"}));
        if (!step.message) {
            EXPECT_FALSE(result);
            EXPECT_FALSE(pathExists(home + "/.local")); // cancelling creates no folder
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result->message, *step.message);
        if (*step.message == "终端命令已安装") EXPECT_EQ(result->informativeText, success);
        else EXPECT_NE(result->informativeText.find(link), std::string::npos);
        EXPECT_EQ(linkTarget(link), step.target);
    }
    // An empty link target would also fit a deleted file; the content shows that the user's file
    // is still there.
    EXPECT_EQ(test::readFile(link), "mine");
}

// The built launcher, run as from a terminal, against an instance socket served here.
TEST(TerminalCommand, ForwardsAFolderAndAFileLineToTheRunningApp) {
    TestRepo repo;
    repo.write("src/main.c", "int main;\n");
    // The launcher's links carry the resolved path, which can differ from the temporary one if a
    // folder above it is a symbolic link.
    std::string root = *resolvedPath(repo.path());
    SingleInstance app(userConfigDirectory());
    std::vector<InstanceRequest> received;
    app.setHandler([&](const InstanceRequest& r) { received.push_back(r); });
    ASSERT_EQ(app.start({{}, "/"}), SingleInstance::Role::primary);

    QSignalSpy handled(&app, &SingleInstance::requestHandled);
    QProcess launcher;
    launcher.setWorkingDirectory(QString::fromStdString(repo / "src"));
    launcher.start(TOVAK_LAUNCHER, {".", "main.c:3"});
    // This wait comes first because it runs the event loop that serves the socket. Waiting for the
    // process first would block that loop while the launcher needs its answer.
    ASSERT_TRUE(handled.wait(20000));
    ASSERT_TRUE(launcher.waitForFinished(20000));
    EXPECT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arguments,
              (std::vector<std::string>{*MCPServer::link(root, std::nullopt, std::nullopt, std::nullopt, false),
                                        *MCPServer::link(root, std::string("src/main.c"), 3, std::nullopt, true)}));

    // A path outside any repository is refused in the terminal; nothing reaches the app.
    TempDir elsewhere;
    QProcess refused;
    refused.setWorkingDirectory(QString::fromStdString(elsewhere.path()));
    refused.start(TOVAK_LAUNCHER, {"."});
    ASSERT_TRUE(refused.waitForFinished(20000));
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_NE(refused.readAllStandardError().toStdString().find("路径不在 Git 仓库里"), std::string::npos);
    EXPECT_EQ(received.size(), 1u);
}

// With no app running, the launcher starts the program beside it with the links.
TEST(TerminalCommand, StartsTheAppBesideItWhenNoneRuns) {
    TestRepo repo;
    TempDir bin;
    std::string launcher = bin / "tovak";
    test::shOk("cp " + test::quote(TOVAK_LAUNCHER) + " " + test::quote(launcher));
    std::string record = bin / "started";
    // The script prints one argument per line into a temporary file and then renames it, so the
    // record appears only once it is complete.
    test::writeFile(bin / "Tovak", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + test::quote(record + ".tmp") + " && mv " +
                                       test::quote(record + ".tmp") + " " + test::quote(record) + "\n");
    ::chmod((bin / "Tovak").c_str(), 0755);
    // The app runs detached: its record is awaited through real file events.
    test::ManualClock clock;
    auto watcher = RepositoryWatcher::create({bin.path()}, std::chrono::milliseconds(0), clock, [](bool) {});
    ASSERT_TRUE(watcher);
    QSignalSpy events(watcher.get(), &RepositoryWatcher::eventsRead);
    test::ShellResult run = test::sh(test::quote(launcher) + " .", repo.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // Looks for the record's exact path among the reported ones; events for the temporary file do
    // not count.
    auto seen = [&] {
        for (const auto& emission : events) {
            if (emission.at(0).toStringList().contains(QString::fromStdString(record))) return true;
        }
        return false;
    };
    // One wait may end on an unrelated event, such as the temporary file's, so it is repeated
    // until the record itself is reported.
    for (int round = 0; round < 50 && !seen(); ++round) events.wait(5000);
    ASSERT_TRUE(pathExists(record));
    EXPECT_EQ(test::readFile(record),
              *MCPServer::link(*resolvedPath(repo.path()), std::nullopt, std::nullopt, std::nullopt, false) + "\n");
}

} // namespace
} // namespace tovak
