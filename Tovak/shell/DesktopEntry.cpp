/*
 * Builds the desktop entry's text for one executable and keeps the installed file equal to it. The
 * install step compares the file with the wanted text and stops if they match; otherwise it writes
 * the file and then runs the desktop tools it can find. Only a bad path or a failed write reaches
 * the caller as an error, since tool failures are just logged.
 */
#include "Tovak/shell/DesktopEntry.h"

#include "Tovak/shell/ShellError.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Log.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/git/ProcessExecutor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tovak {

namespace {

// One argument of an Exec line: quoted, with the characters that are special inside quotes
// escaped, then the value's own escape for backslashes, and "%" doubled (field codes).
std::string execArgument(const std::string& word) {
    // Unsigned, so the bytes of UTF-8 names (0x80 and up) do not compare as negative and get
    // rejected as control characters.
    for (unsigned char c : word) {
        if (c < 0x20 || c == 0x7f) throw ShellError("程序路径里有控制字符，无法写入桌面项。");
    }
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The second pass must follow the quoting, because it also doubles the backslashes added
    // there: a$b becomes "a\$b" and then "a\\$b", while a single backslash in the path ends up as
    // four.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '%') escaped += "%%";
        else escaped += c;
    }
    return escaped;
}

std::optional<std::string> findProgram(const std::string& name, const std::string& searchPath) {
    for (const auto& folder : split(searchPath, ':')) {
        if (folder.empty() || folder.front() != '/') continue; // would depend on the working folder
        std::string candidate = joinPath(folder, name);
        struct stat st;
        // Directories usually carry the execute bit too, so access alone would accept a folder
        // with the tool's name.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace

std::string DesktopEntry::text(const std::string& executable) {
    std::string exec = execArgument(executable);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.5\n"
           "Name=Tovak\n"
           "Comment=审阅、保留或撤销编码代理对 Git 仓库的改动\n"
           "Exec=" + exec + " %U\n"
           "Terminal=false\n"
           "Categories=Development;RevisionControl;\n"
           "MimeType=x-scheme-handler/tovak;inode/directory;\n"
           "StartupNotify=true\n"
           "StartupWMClass=Tovak\n"
           "Actions=open-folder;\n"
           "\n"
           "[Desktop Action open-folder]\n"
           "Name=打开文件夹…\n"
           "Exec=" + exec + " --open-folder\n";
}

std::string DesktopEntry::defaultPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // An unset, empty or relative XDG_DATA_HOME falls back to the home folder's default.
    std::string home = data && data[0] == '/' ? std::string(data) : joinPath(homeDirectory(), ".local/share");
    return joinPath(joinPath(home, "applications"), "tovak.desktop");
}

DesktopEntry::Result DesktopEntry::install(const std::string& executable, const std::string& path,
                                           const std::string& searchPath) {
    Result result;
    std::string wanted = text(executable);
    BoundedRead current = readFileBounded(path, 64 * 1024);
    // An unchanged entry ends here with written false and no tools run; a failed read counts as
    // stale and leads to a write.
    if (current.ok() && current.data == wanted) return result;
    try {
        createDirectories(parentPath(path), 0755);
        writeFileAtomically(path, wanted, 0644);
    } catch (const std::exception& error) {
        throw ShellError(std::string("无法写入桌面项：") + error.what());
    }
    result.written = true;
    std::string folder = parentPath(path);
    struct Tool {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Tool tools[] = {
        {"update-desktop-database", {folder}},
        {"xdg-mime", {"default", "tovak.desktop", "x-scheme-handler/tovak"}},
    };
    for (const Tool& tool : tools) {
        auto program = findProgram(tool.name, searchPath);
        if (!program) continue;
        // Recorded before the run, so the list also holds tools that then fail.
        result.toolsRun.push_back(*program);
        // Caught per tool, so a failure of the first does not keep the second from running.
        try {
            auto run = ProcessExecutor::run(*program, tool.arguments, "/", currentProcessEnvironment(), std::nullopt,
                                            15, 65536, 65536, false);
            if (run.status != 0) {
                logFailure(std::string("运行 ") + tool.name, trimWhitespaceAndNewlines(run.stderr_));
            }
        } catch (const std::exception& error) {
            logFailure(std::string("运行 ") + tool.name, error.what());
        }
    }
    return result;
}

} // namespace tovak
