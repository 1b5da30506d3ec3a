/*
 * Finds the launcher and links it into the user's home, with the dialogs passed in and out as
 * values. The install step asks first, then calls linkTerminalCommand and turns an exception from
 * it into a result to show. The link step can be repeated: a link that already holds the same
 * target counts as done.
 */
#include "Tovak/shell/TerminalCommandInstaller.h"

#include "Tovak/shell/ShellError.h"

#include "TovakCore/base/FileIO.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tovak {

std::optional<std::string> TerminalCommandInstaller::terminalCommandPath(const std::string& programDirectory) {
    std::string path = joinPath(programDirectory, "tovak");
    struct stat st;
    // The regular-file test is needed because a directory can pass the X_OK check too. Since stat
    // follows links, a link to an executable file is accepted.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return std::nullopt;
    return path;
}

TerminalCommandInstaller::Alert TerminalCommandInstaller::confirmation() {
    return {"安装 tovak 终端命令", "在 ~/.local/bin 创建指向这个 Tovak 的链接，之后可以从终端打开项目和文件。", "安装",
            "取消"};
}

std::optional<TerminalCommandInstaller::Alert> TerminalCommandInstaller::install(
    const std::string& command, const std::string& home, const std::function<bool(const Alert&)>& confirm) {
    std::string link = joinPath(home, ".local/bin/tovak");
    // An empty `confirm` counts as a refusal, so nothing is created without consent.
    if (!confirm || !confirm(confirmation())) return std::nullopt;
    try {
        linkTerminalCommand(command, link);
    } catch (const std::exception& error) {
        return Alert{"没能安装终端命令", error.what(), "好", ""};
    }
    return Alert{"终端命令已安装",
                 "用法：tovak . 或 tovak 文件:行\n\n如果终端提示找不到命令，先运行：\nexport PATH=\"$HOME/.local/bin:$PATH\"",
                 "好", ""};
}

void TerminalCommandInstaller::linkTerminalCommand(const std::string& command, const std::string& link) {
    try {
        createDirectories(parentPath(link));
    } catch (const std::exception& error) {
        throw ShellError(std::string("无法创建文件夹 ") + parentPath(link) + "：" + error.what());
    }
    char target[PATH_MAX];
    // The result has no terminating zero, so the string below is built from the returned length. A
    // missing path or a plain file gives -1 and goes on to symlink, which fails if something is
    // there.
    ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n >= 0 && std::string(target, static_cast<size_t>(n)) == command) return;
    // symlink() never replaces: whatever is there (a file, a link to an older copy) stays.
    if (::symlink(command.c_str(), link.c_str()) != 0) {
        throw ShellError("无法创建 " + link + "：" + systemErrorText(errno));
    }
}

} // namespace tovak
