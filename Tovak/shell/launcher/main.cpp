// The terminal command `tovak`: each argument (a folder, a file, or 文件:行[:列]) becomes an app
// link; the links go to the running Tovak through its instance socket, or start Tovak (the program
// beside this one) with them when none runs.
#include "Tovak/shell/ShellError.h"
#include "Tovak/shell/SingleInstance.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Spawn.h"
#include "TovakCore/mcp/MCPServer.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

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
    std::vector<std::string> argv{app};
    argv.insert(argv.end(), links.begin(), links.end());
    pid_t pid = 0;
    int rc = tovak::spawnQuietly(argv, true, pid);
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
