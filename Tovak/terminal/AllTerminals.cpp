/*
 * Turns terminal rows into what the list shows: labels, search results, short folder names,
 * distinct titles and a fixed order. The functions take values and return new ones, with no state
 * shared between them. Folder names also depend on the home folder and on real paths on disk.
 */
#include "Tovak/terminal/AllTerminals.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/services/ServiceScanner.h"

#include <map>
#include <tuple>

namespace tovak {

std::string AllTerminalRow::label() const {
    if (commandLine) return *commandLine;
    if (runningProgram) return *runningProgram;
    return isRunning && !hasExited ? "空闲" : "终端";
}

std::vector<AllTerminalGroup> AllTerminalGroup::filtered(const std::vector<AllTerminalGroup>& groups,
                                                         const std::string& query) {
    const std::string needle(trimWhitespaceAndNewlines(query));
    if (needle.empty()) return groups;
    auto has = [&](const std::string& text) { return caseInsensitiveContains(text, needle); };
    std::vector<AllTerminalGroup> kept;
    for (const AllTerminalGroup& group : groups) {
        // A matching title keeps the group whole, even if none of its rows match. Otherwise a copy
        // with the matching rows is kept, and dropped if it is empty.
        if (has(group.title())) {
            kept.push_back(group);
            continue;
        }
        AllTerminalGroup narrowed{group.project, group.isWorktree, {}};
        for (const AllTerminalRow& row : group.rows)
            if (has(row.label()) || has(row.runningProgram.value_or("")) || has(row.directory) ||
                has(row.displayDirectory))
                narrowed.rows.push_back(row);
        if (!narrowed.rows.empty()) kept.push_back(std::move(narrowed));
    }
    return kept;
}

std::vector<AllTerminalRow> AllTerminalGroup::allRows(const std::vector<AllTerminalGroup>& groups) {
    std::vector<AllTerminalRow> rows;
    for (const AllTerminalGroup& group : groups) rows.insert(rows.end(), group.rows.begin(), group.rows.end());
    return rows;
}

namespace {
std::string abbreviatingHome(const std::string& path) {
    const std::string home = homeDirectory();
    // With "/" as home there is no useful prefix to shorten. With "/home/u", "/home/u/x" becomes
    // "~/x", while "/home/u2" stays as it is because the slash is part of the test.
    if (home.empty() || home == "/") return path;
    if (path == home) return "~";
    if (startsWith(path, home + "/")) return "~" + path.substr(home.size());
    return path;
}
} // namespace

std::string allTerminalDisplayDirectory(const std::string& directory, const std::optional<std::string>& projectRoot) {
    if (!projectRoot) return abbreviatingHome(directory);
    // Both sides are resolved so that a symbolic link to the project still counts as inside it.
    // With root "/p/app", "/p/app/src" gives "src" and "/p/app2" is outside. An outside folder is
    // shown as it was given, not resolved.
    const std::string resolved = ServiceScanner::realPath(directory);
    const std::string root = ServiceScanner::realPath(*projectRoot);
    if (resolved == root) return ".";
    if (startsWith(resolved, root + "/")) return resolved.substr(root.size() + 1);
    return abbreviatingHome(directory);
}

std::vector<std::string> uniqueTerminalTitles(const std::vector<std::string>& titles) {
    std::map<std::string, int> seen;
    std::vector<std::string> out;
    out.reserve(titles.size());
    for (const std::string& title : titles) {
        // Counts the copies seen so far: "zsh", "vim", "zsh" become "zsh", "vim", "zsh 2".
        int n = ++seen[title];
        out.push_back(n == 1 ? title : title + " " + std::to_string(n));
    }
    return out;
}

// Tuples compare rank, then creation time, then id. The id settles equal times, so the order
// doesn't change between loads.
bool allTerminalRowBefore(const AllTerminalRow& a, const AllTerminalRow& b) {
    auto rank = [](const AllTerminalRow& r) { return r.runningProgram ? 0 : !r.hasExited ? 1 : 2; };
    return std::make_tuple(rank(a), a.createdAt, a.id.text()) < std::make_tuple(rank(b), b.createdAt, b.id.text());
}

} // namespace tovak
