/*
 * Answers questions about processes by reading small text files under /proc and parsing them
 * strictly. The helpers turn a file that cannot be read or a field that does not parse into an
 * absent value, which the public methods pass on or skip. backgroundJob() builds on
 * childProcessIds() and name(). A process can end between two reads, so each answer is a snapshot
 * and each step allows for the process being gone.
 */
#include "TovakCore/pty/PTYProcess.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace tovak {

namespace {

// /proc files report a size of 0, so they are read until end of file, up to `limit` bytes.
std::optional<std::string> readProcFile(const std::string& path, size_t limit = 4096) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (out.size() < limit) {
        // The request shrinks near the limit, so the result never exceeds it; a longer file is cut
        // there without an error.
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// The whole text must be a number: "12a" and "" give nothing. A minus sign is accepted, which is
// why callers looking for process ids also test for a value above 0.
std::optional<long long> parseNumber(std::string_view s) {
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The numeric entries of /proc in ascending order.
std::vector<pid_t> allProcessIds() {
    std::vector<pid_t> pids;
    DIR* dir = ::opendir("/proc");
    if (!dir) return pids;
    while (dirent* entry = ::readdir(dir)) {
        // Entries such as "self" or "meminfo" do not parse as numbers and drop out here.
        std::optional<long long> pid = parseNumber(entry->d_name);
        if (pid && *pid > 0) pids.push_back(static_cast<pid_t>(*pid));
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The parent id from /proc/<pid>/stat; the name field may hold blanks and parentheses, so the
// fields are counted from the last ')'.
std::optional<pid_t> parentOf(pid_t pid) {
    std::optional<std::string> stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    size_t close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // For "42 (a) b) S 7 ..." the text after the last ')' splits into "S", "7" and so on, so the
    // parent id is the second field.
    std::vector<std::string> fields = splitNonEmpty(std::string_view(*stat).substr(close + 1), ' ');
    if (fields.size() < 2) return std::nullopt;
    std::optional<long long> ppid = parseNumber(fields[1]);
    if (!ppid) return std::nullopt;
    return static_cast<pid_t>(*ppid);
}

} // namespace

std::optional<std::uint64_t> PTYProcess::resourceCoalition(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::optional<std::string> text = readProcFile("/proc/" + std::to_string(pid) + "/cgroup");
    if (!text) return std::nullopt;
    for (const std::string& line : split(*text, '\n')) {
        // The cgroup v2 entry has hierarchy id 0 and an empty controller list. From "0::/a/b"
        // substr(3) keeps "/a/b", with its slash, and the directory looked up is
        // /sys/fs/cgroup/a/b, whose inode number serves as the id.
        if (!startsWith(line, "0::/")) continue;
        struct stat st;
        std::string path = "/sys/fs/cgroup" + line.substr(3);
        if (::stat(path.c_str(), &st) != 0 || st.st_ino == 0) return std::nullopt;
        return static_cast<std::uint64_t>(st.st_ino);
    }
    return std::nullopt;
}

std::optional<std::string> PTYProcess::name(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::optional<std::string> comm = readProcFile("/proc/" + std::to_string(pid) + "/comm", 256);
    if (!comm) return std::nullopt;
    // The kernel ends the name with a newline, which is not part of it.
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    if (size_t nul = comm->find('\0'); nul != std::string::npos) comm->resize(nul);
    if (comm->empty()) return std::nullopt;
    return decodeUtf8Lossy(*comm);
}

std::vector<pid_t> PTYProcess::childProcessIds(pid_t parent, size_t limit) {
    std::vector<pid_t> children;
    if (parent <= 0) return children;
    // Kernels built with the children list answer directly; others need a scan of /proc.
    std::string base = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    if (std::optional<std::string> list = readProcFile(base, 1 << 16)) {
        for (const std::string& word : splitNonEmpty(*list, ' ')) {
            // Splitting on blanks alone can leave a line end on a word, which parseNumber() would
            // reject.
            std::optional<long long> pid = parseNumber(trimWhitespaceAndNewlines(word));
            if (pid && *pid > 0) children.push_back(static_cast<pid_t>(*pid));
        }
        std::sort(children.begin(), children.end());
    } else {
        for (pid_t pid : allProcessIds()) {
            if (parentOf(pid) == parent) children.push_back(pid);
            // The ids come in ascending order, so stopping early still yields the lowest ones.
            if (children.size() >= limit) break;
        }
    }
    // The direct list is cut only after sorting, so both ways keep the lowest ids. With a limit of
    // 0 the scan may have taken one child before its check, and this removes it.
    if (children.size() > limit) children.resize(limit);
    return children;
}

std::vector<pid_t> PTYProcess::userProcessIds() {
    std::vector<pid_t> mine;
    uid_t me = ::geteuid();
    for (pid_t pid : allProcessIds()) {
        struct stat st;
        // A process that ended since the listing fails stat() and is left out.
        if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == me) mine.push_back(pid);
    }
    return mine;
}

std::optional<std::string> PTYProcess::backgroundJob(pid_t shell) {
    for (pid_t child : childProcessIds(shell, 64)) {
        if (child <= 0) continue;
        // Only children in the session led by the shell count. One that started its own session,
        // or has ended so that getsid() returns -1, is passed over.
        if (::getsid(child) != shell) continue;
        pid_t group = ::getpgid(child);
        // For shell 100, a child in group 120 is a job, while a child still in group 100 belongs
        // to the shell's own group and is not. The first match in ascending id order wins.
        if (group <= 0 || group == shell) continue;
        std::optional<std::string> jobName = name(child);
        return jobName ? *jobName : std::string("程序");
    }
    return std::nullopt;
}

} // namespace tovak
