/*
 * Finds the processes that work inside a project folder and listen on a TCP port, and describes
 * them as RunningService values. A scan narrows the system's processes by working directory, then
 * by ports, and gathers name, arguments and ancestors for what is left. Handing one table through
 * all these steps lets them share whatever it caches, while the overloads without a table build a
 * fresh ProcTable per call and so read the current state.
 */
#include "TovakCore/services/ServiceScanner.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/services/ShellQuote.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace tovak {

// Arguments are quoted one by one before joining, so a blank inside an argument is handled apart
// from the blanks between them. A process without arguments is shown by its name.
std::string RunningService::commandLine() const {
    if (arguments.empty()) return name;
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line.push_back(' ');
        line += ShellQuote::quote(arguments[i]);
    }
    return line;
}

std::string ServiceScanner::realPath(const std::string& path) {
    if (auto resolved = resolvedPath(path)) return *resolved;
    return path;
}

// The slash test keeps sibling folders apart: under "/home/app", "/home/app/web" gives "web" while
// "/home/app2" gives nothing. The root itself gives an empty string, which is a match and differs
// from nothing. The root must not end in a slash.
std::optional<std::string> ServiceScanner::relativeDirectory(const std::string& directory, const std::string& root) {
    if (directory == root) return std::string();
    if (directory.size() > root.size() && directory.compare(0, root.size(), root) == 0 &&
        directory[root.size()] == '/') {
        return directory.substr(root.size() + 1);
    }
    return std::nullopt;
}

std::vector<RunningService> ServiceScanner::scan(const std::string& root) {
    ProcTable table;
    return scan(root, table);
}

std::vector<RunningService> ServiceScanner::scan(const std::string& rootPath, const ProcessTable& table) {
    std::vector<RunningService> services;
    // The kernel reports working directories with symbolic links resolved, so a root reached
    // through a link would match nothing unless resolved too.
    std::string root = realPath(rootPath);
    // An empty root would match every absolute path, and "/" would match just itself, because
    // relativeDirectory looks for a slash right after the root.
    if (root.empty() || root == "/") return services;

    for (std::int32_t pid : table.processIDs()) {
        if (pid < 2) continue;
        // One read for every process of the system; everything else only for the few inside.
        auto cwd = table.workingDirectory(pid);
        if (!cwd) continue;
        auto relative = relativeDirectory(*cwd, root);
        if (!relative) continue;
        auto ports = listeningPorts(pid, table);
        if (ports.empty()) continue;

        RunningService service;
        service.pid = pid;
        service.ports = std::move(ports);
        auto record = table.record(pid);
        service.name = processName(pid, table);
        service.arguments = table.arguments(pid);
        // Compared as bytes above; only the value shown is text.
        service.directory = decodeUtf8Lossy(*relative);
        // The record can be missing, for instance when the process has ended meanwhile; the
        // service is still listed, without a start time.
        if (record) service.startedAt = static_cast<double>(record->startSeconds);
        service.ancestors = parentChain(pid, table);
        services.push_back(std::move(service));
    }

    // The ports are already sorted, so the front one is the lowest: a service on 3000 and 9229
    // comes before one on 5173. Equal ports are ordered by process id.
    std::stable_sort(services.begin(), services.end(), [](const RunningService& a, const RunningService& b) {
        int pa = a.ports.empty() ? 0 : a.ports.front();
        int pb = b.ports.empty() ? 0 : b.ports.front();
        if (pa != pb) return pa < pb;
        return a.pid < b.pid;
    });
    return services;
}

std::optional<std::string> ServiceScanner::workingDirectory(std::int32_t pid) {
    auto directory = ProcTable().workingDirectory(pid);
    if (!directory) return std::nullopt;
    return decodeUtf8Lossy(*directory);
}

std::vector<std::string> ServiceScanner::arguments(std::int32_t pid) { return ProcTable().arguments(pid); }

bool ServiceScanner::isAlive(std::int32_t pid) {
    // kill() with 0 or a negative pid addresses process groups, which always "exist".
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and just checks whether the process can be signalled. EPERM means
    // that it exists but may not be signalled by this user, so it counts as alive.
    if (::kill(pid, 0) == 0) return true;
    return errno == EPERM;
}

std::optional<ServiceScanner::Details> ServiceScanner::details(std::int32_t pid) {
    ProcTable table;
    return details(pid, table);
}

std::optional<ServiceScanner::Details> ServiceScanner::details(std::int32_t pid, const ProcessTable& table) {
    auto record = table.record(pid);
    // The record decides whether there are details at all; unreadable arguments or an unreadable
    // directory merely stay empty.
    if (!record) return std::nullopt;
    Details d;
    d.pid = pid;
    d.arguments = table.arguments(pid);
    if (auto directory = table.workingDirectory(pid)) d.directory = decodeUtf8Lossy(*directory);
    d.startedAt = static_cast<double>(record->startSeconds);
    return d;
}

std::vector<std::int32_t> ServiceScanner::allProcessIDs() { return ProcTable().processIDs(); }

std::vector<int> ServiceScanner::listeningPorts(std::int32_t pid) {
    ProcTable table;
    return listeningPorts(pid, table);
}

std::vector<int> ServiceScanner::listeningPorts(std::int32_t pid, const ProcessTable& table) {
    std::vector<int> ports = table.listeningPorts(pid);
    // Sorting must come before unique, which removes only neighbouring repeats: 8080, 0, 3000,
    // 8080 becomes 3000, 8080. A server listening on one port over both IPv4 and IPv6 is a common
    // source of repeats.
    ports.erase(std::remove(ports.begin(), ports.end(), 0), ports.end());
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

std::string ServiceScanner::processName(std::int32_t pid) {
    ProcTable table;
    return processName(pid, table);
}

std::string ServiceScanner::processName(std::int32_t pid, const ProcessTable& table) {
    if (auto name = table.name(pid)) return *name;
    return "进程 " + std::to_string(pid);
}

std::vector<std::int32_t> ServiceScanner::parentChain(std::int32_t pid) {
    ProcTable table;
    return parentChain(pid, table);
}

// Lists the ancestors from the nearest parent outwards, without `pid` itself and without ids below
// 2. If 500 has parent 400 and 400 has parent 1, the chain is just 400. An unreadable record ends
// the chain but keeps what was found.
std::vector<std::int32_t> ServiceScanner::parentChain(std::int32_t pid, const ProcessTable& table) {
    std::vector<std::int32_t> chain;
    std::int32_t current = pid;
    while (chain.size() < maxAncestors) {
        auto record = table.record(current);
        if (!record) break;
        std::int32_t parent = record->parent;
        if (parent < 2) break;
        // Records are read at different moments, so a reused id could make the parents form a
        // loop; a repeated id ends the walk.
        if (parent == pid || std::find(chain.begin(), chain.end(), parent) != chain.end()) break;
        chain.push_back(parent);
        current = parent;
    }
    return chain;
}

} // namespace tovak

// Equal services must hash equally, so a field that equality ignores must not be mixed in here.
size_t std::hash<tovak::RunningService>::operator()(const tovak::RunningService& s) const noexcept {
    size_t h = std::hash<std::int32_t>{}(s.pid);
    // The running hash feeds into each step, so the order of the values matters as well as the
    // values.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    for (int p : s.ports) mix(std::hash<int>{}(p));
    mix(std::hash<std::string>{}(s.name));
    for (const auto& a : s.arguments) mix(std::hash<std::string>{}(a));
    mix(std::hash<std::string>{}(s.directory));
    // Adding 1 separates a start time of 0, whose hash is commonly 0, from a missing one.
    mix(s.startedAt ? std::hash<double>{}(*s.startedAt) + 1 : 0);
    for (auto a : s.ancestors) mix(std::hash<std::int32_t>{}(a));
    return h;
}
