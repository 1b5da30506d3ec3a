/*
 * Builds and reads the app's own URLs, which name a repository and optionally a position in one of
 * its files, and hands such URLs to the system opener. One host stands for a repository link, the
 * other for a single absolute path. Both kinds are read through parseURL, which splits and decodes
 * the text before each parser applies its own checks to the decoded values. TerminalCommand::link
 * works the other way: it turns a command-line argument such as "src/a.cpp:12:5" into an existing
 * location and then into a repository link.
 */
#include "TovakCore/mcp/MCPServer.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/FileURL.h"
#include "TovakCore/base/Spawn.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/mcp/MCPSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>


namespace tovak {

namespace {

constexpr std::string_view openHost = "open";
constexpr std::string_view finderOpenHost = "finder-open";

// A missing value and an empty one stay distinct: "path" leaves value unset, while "path=" sets it
// to an empty string.
struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};

struct ParsedURL {
    std::string host;
    std::vector<QueryItem> items;
};

// Scheme, host and query items of a hierarchical URL of our scheme. Nothing when the scheme is not
// exactly ours, there is no authority, or an escape is malformed.
std::optional<ParsedURL> parseURL(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(0, colon) != MCPServer::scheme) return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (!startsWith(rest, "//")) return std::nullopt;
    rest.remove_prefix(2);
    // The fragment is cut before anything else is looked for, so a '?' or '/' after the '#' cannot
    // be taken for the start of the query or the end of the authority.
    size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    size_t authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    // User info and port are dropped before the host is decoded, so "user@open:80" is compared as
    // "open".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (size_t port = authority.find(':'); port != std::string_view::npos) authority = authority.substr(0, port);
    auto host = percentDecode(authority);
    if (!host) return std::nullopt;
    ParsedURL parsed{*host, {}};
    size_t question = rest.find('?');
    if (question == std::string_view::npos) return parsed;
    std::string_view query = rest.substr(question + 1);
    // Splitting comes before decoding. An escaped "%26" or "%3D" inside a value therefore stays
    // part of that value instead of starting a new item or ending a name.
    for (std::string_view fragment : splitView(query, "&")) {
        if (fragment.empty()) continue;
        // Only the first '=' separates: "a=b=c" gives the name "a" and the value "b=c". Without
        // any '=', the whole piece is the name.
        size_t equals = fragment.find('=');
        auto name = percentDecode(fragment.substr(0, equals));
        if (!name) return std::nullopt;
        QueryItem item{*name, std::nullopt};
        if (equals != std::string_view::npos) {
            auto value = percentDecode(fragment.substr(equals + 1));
            if (!value) return std::nullopt;
            item.value = *value;
        }
        parsed.items.push_back(std::move(item));
    }
    return parsed;
}

// When a name is repeated, the first item wins. The pointer leads into url.items, so it must not
// outlive the ParsedURL.
const QueryItem* firstItem(const ParsedURL& url, std::string_view name) {
    for (const auto& item : url.items) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

// Query values keep "/" readable; everything outside the unreserved set is escaped.
std::string encodeItem(std::string_view name, std::string_view value) {
    return percentEncode(name) + "=" + percentEncode(value, "/");
}

// Looks at the text alone: a refused component is refused at any depth, but the file need not
// exist and no symbolic link is resolved.
bool usableRelativePath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    for (std::string_view fragment : splitView(path, "/")) {
        if (fragment.empty() || fragment == "." || fragment == ".." || fragment == ".git") return false;
    }
    return true;
}

// A dangling symbolic link counts as missing, and so does a path that stat cannot reach for some
// other reason.
bool existsFollowingLinks(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool isExecutableFile(const std::string& path) {
    struct stat st;
    // Directories commonly carry the execute bit too, so access alone would accept a folder with
    // the right name.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string resolveLocation(const std::string& text, const std::string& folder) {
    // The tilde is expanded first, so that a home path is already absolute when the next line
    // decides whether to join it to the folder.
    std::string path = mcp::expandTilde(text);
    if (path.empty() || path.front() != '/') path = joinPath(folder, path);
    return normalizePath(path);
}


} // namespace

std::optional<std::string> MCPServer::link(const std::string& repository, const std::optional<std::string>& path,
                                           std::optional<std::int64_t> line, std::optional<std::int64_t> column,
                                           bool openInEditor) {
    std::vector<std::string> items{encodeItem("repo", repository)};
    if (path) items.push_back(encodeItem("path", *path));
    if (line) items.push_back(encodeItem("line", std::to_string(*line)));
    if (column) items.push_back(encodeItem("column", std::to_string(*column)));
    if (openInEditor) items.push_back(encodeItem("view", "editor"));
    return std::string(scheme) + "://" + std::string(openHost) + "?" + join(items, "&");
}

// Only a bad repository rejects the whole link. An unusable path, line or column is dropped, and
// the link still leads to the repository.
std::optional<MCPServer::Link> MCPServer::parse(std::string_view url) {
    auto parsed = parseURL(url);
    if (!parsed || parsed->host != openHost) return std::nullopt;
    const QueryItem* repo = firstItem(*parsed, "repo");
    // A NUL would cut the path short in every system call that receives it.
    if (!repo || !repo->value || !startsWith(*repo->value, "/") || repo->value->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    Link result;
    result.repository = *repo->value;
    if (const QueryItem* path = firstItem(*parsed, "path"); path && path->value && usableRelativePath(*path->value)) {
        result.path = *path->value;
    }
    // Lines and columns count from 1, so zero, a negative number and unreadable text are all
    // treated as if the item were absent.
    auto positive = [&](std::string_view name) -> std::optional<std::int64_t> {
        const QueryItem* item = firstItem(*parsed, name);
        if (!item || !item->value) return std::nullopt;
        auto value = mcp::parseDecimal(*item->value);
        if (!value || *value <= 0) return std::nullopt;
        return value;
    };
    result.line = positive("line");
    // A column needs a line to belong to: "line=0&column=4" leaves both unset.
    if (result.line) result.column = positive("column");
    const QueryItem* view = firstItem(*parsed, "view");
    result.openInEditor = view && view->value && *view->value == "editor";
    return result;
}

std::string MCPServer::finderOpenLink(const std::string& absolutePath) {
    return std::string(scheme) + "://" + std::string(finderOpenHost) + "?" + encodeItem("path", absolutePath);
}

// Stricter than parse: the path must be the only query item, so an extra or repeated item refuses
// the link. The decoded path is returned without checking that it exists.
std::optional<std::string> MCPServer::parseFinderOpen(std::string_view url) {
    auto parsed = parseURL(url);
    if (!parsed || parsed->host != finderOpenHost || parsed->items.size() != 1) return std::nullopt;
    const QueryItem& item = parsed->items.front();
    if (item.name != "path" || !item.value || !startsWith(*item.value, "/") ||
        item.value->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return *item.value;
}

// The first match in PATH order wins. The fallback is returned unchecked, so a missing opener only
// shows when openWithSystem tries to start it.
std::string MCPServer::systemOpener() {
    const char* path = std::getenv("PATH");
    for (const auto& folder : split(path ? path : "", ':')) {
        if (folder.empty() || folder.front() != '/') continue; // a relative entry would depend on the cwd
        std::string candidate = joinPath(folder, "xdg-open");
        if (isExecutableFile(candidate)) return candidate;
    }
    return "/usr/bin/xdg-open";
}

// Returns nothing on success and a message for the user otherwise. The call blocks until the
// opener itself exits.
std::optional<std::string> MCPServer::openWithSystem(const std::string& url, const std::optional<SharedAppState>&) {
    // The desktop's handler for the tovak scheme is the app's own .desktop entry, so the app state's
    // bundle identifier has nothing to choose here. The opener's output goes to the null device: a
    // handler it starts may live on and keep any pipe of ours open.
    std::string program = systemOpener();
    pid_t pid = 0;
    int rc = spawnQuietly({program, url}, false, pid);
    if (rc != 0) return "Could not open Tovak: " + systemErrorText(rc);
    int status = 0;
    // Waiting also reaps the child. A signal can interrupt the wait without the opener having
    // failed, so EINTR just tries again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return "Could not open Tovak: " + systemErrorText(errno);
    }
    // The exit code has a meaning only after a normal exit, so an opener killed by a signal is
    // caught by the first test.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string("Could not open Tovak (is it installed?).");
    return std::nullopt;
}

std::string TerminalCommand::link(const std::string& argument, const std::string& folder) {
    std::string location = resolveLocation(argument, folder);
    std::optional<std::int64_t> line;
    std::optional<std::int64_t> column;
    if (!existsFollowingLinks(location)) {
        std::vector<std::string> fragments = split(argument, ':');
        auto number = [](const std::string& fragment) -> std::optional<std::int64_t> {
            if (fragment.empty()) return std::nullopt;
            return mcp::parseDecimal(fragment);
        };
        if (fragments.size() >= 2) {
            if (auto last = number(fragments.back())) {
                fragments.pop_back();
                line = last;
                if (fragments.size() >= 2) {
                    if (auto before = number(fragments.back())) {
                        fragments.pop_back();
                        column = line;
                        line = before;
                    }
                }
            }
        }
        if ((line && *line < 1) || (column && *column < 1)) throw Failure("行号和列号必须从 1 开始。");
        // The remaining fragments get their colons back, so "a:b:7" looks for "a:b".
        location = resolveLocation(join(fragments, ":"), folder);
        if (!existsFollowingLinks(location)) throw Failure("找不到路径：" + argument);
    }
    auto repo = AIEventStore::locate(location);
    if (!repo) throw Failure("路径不在 Git 仓库里：" + argument);
    std::optional<std::string> path;
    // A folder leaves path unset, so the link names only the repository that contains it.
    if (isDirectory(location)) {
        if (line) throw Failure("文件夹不能指定行号：" + argument);
    } else {
        path = AIEventStore::safeRelativePath(location, folder, repo->root);
        if (!path) throw Failure("无法打开这个项目文件：" + argument);
    }
    std::string root = resolvedPath(repo->root).value_or(repo->root);
    // The editor view is requested exactly when a line was given.
    auto url = MCPServer::link(root, path, line, column, line.has_value());
    if (!url) throw Failure("无法打开这个路径：" + argument);
    return *url;
}

} // namespace tovak
