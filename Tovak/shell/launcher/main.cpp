// The terminal command `tovak`: each argument (a folder, a file, or 文件:行[:列]) becomes an app
// link; the links go to the running Tovak through its instance socket, or start Tovak (the program
// beside this one) with them when none runs.
#include "Tovak/shell/ShellError.h"
#include "Tovak/shell/SingleInstance.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/mcp/MCPServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

void fail(const std::string& message) { std::fprintf(stderr, "tovak: %s\n", message.c_str()); }

// The folder of the real program (the command is usually reached through ~/.local/bin/tovak).
std::string programDirectory() {
    auto self = tovak::resolvedPath("/proc/self/exe");
    return self ? tovak::parentPath(*self) : std::string();
}

// Starts the app in its own session, detached from this terminal, without waiting for it.
bool startApp(const std::vector<std::string>& links) {
    std::string app = tovak::joinPath(programDirectory(), "Tovak");
    if (::access(app.c_str(), X_OK) != 0) {
        fail("找不到 Tovak 程序：" + app);
        return false;
    }
    std::vector<char*> argv{app.data()};
    std::vector<std::string> words = links;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, app.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        fail("无法启动 Tovak：" + tovak::systemErrorText(rc));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        std::fprintf(stderr, "用法：tovak . 或 tovak 文件:行\n");
        return 2;
    }
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) {
        fail("无法读取当前文件夹。");
        return 1;
    }
    std::vector<std::string> links;
    try {
        for (int i = 1; i < argc; ++i) links.push_back(tovak::TerminalCommand::link(argv[i], cwd));
    } catch (const tovak::TerminalCommand::Failure& error) {
        fail(error.message());
        return 1;
    }
    try {
        tovak::InstanceRequest request{links, cwd};
        if (tovak::SingleInstance::forward(tovak::userConfigDirectory(), request) ==
            tovak::SingleInstance::Outcome::forwarded) {
            return 0;
        }
    } catch (const tovak::ShellError& error) {
        fail(error.description());
        return 1;
    }
    return startApp(links) ? 0 : 1;
}
