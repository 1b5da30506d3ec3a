/*
 * Turns the text and links of a /proc tree into process facts: ids, working directories, parents,
 * start times, names, arguments and listening TCP ports. Small readers fetch the bytes, the
 * parsers in proc work on those bytes without touching the file system, and the ProcTable methods
 * join the two. A port is found by matching the socket inodes behind a process's descriptors
 * against a map of listening sockets that is filled once and then shared. The boot time is cached
 * in the same way and must be known before a record can be computed, because the kernel counts
 * start times from boot.
 */
#include "TovakCore/services/ProcessTable.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <system_error>
#include <thread>

namespace tovak {

namespace {

// Reads a kernel pseudo-file whole (their size is reported as 0, so read until end), at most
// `limit` bytes. Nothing when it cannot be opened or read.
std::optional<std::string> readPseudoFile(const std::string& path, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string data;
    size_t have = 0;
    data.resize(std::min<size_t>(4096, limit));
    for (;;) {
        // The buffer doubles when full, 4096, 8192, 16384 and so on, but not past the limit. A
        // file that reaches the limit comes back cut there rather than as nothing.
        if (have == data.size()) {
            if (data.size() >= limit) break;
            data.resize(std::min(limit, data.size() * 2));
        }
        ssize_t n = ::read(fd, data.data() + have, data.size() - have);
        // A signal can interrupt the read before a byte arrives, so that case is retried; other
        // errors discard what was read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    // Drops the unused tail of the buffer, which would otherwise reach the parsers as NUL bytes.
    data.resize(have);
    return data;
}

// readlink cuts a long target without reporting it, so a result that fills the buffer exactly
// counts as possibly cut and is read again with more room. A target of 1023 bytes fits the stack
// buffer; one of 1024 goes on to heap attempts of 16, 64 and 256 KiB, after which the answer is
// nothing.
std::optional<std::string> readLink(const std::string& path) {
    // Called once for every process of the system: the common short path needs no heap buffer.
    char small[1024];
    ssize_t n = ::readlink(path.c_str(), small, sizeof small);
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string buffer(16 * 1024, '\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 4);
    }
    return std::nullopt;
}

// The whole text must be the number: "12a", a leading blank or plus sign, empty text and a value
// too large for T all give nothing.
template <typename T>
std::optional<T> parseNumber(std::string_view text, int base = 10) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Fields separated by runs of blanks, as the kernel's tables print them.
std::vector<std::string_view> fields(std::string_view line) {
    // The views point into the text behind `line`, which must outlive them.
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Limits handed to readPseudoFile, which truncates at them.
constexpr size_t maxStatBytes = 64 * 1024;
constexpr size_t maxCommandLineBytes = 8 * 1024 * 1024;
constexpr size_t maxSocketTableBytes = 256 * 1024 * 1024;

} // namespace

namespace proc {

std::optional<ProcessRecord> parseStat(std::string_view stat, std::int64_t bootTime, long ticksPerSecond) {
    size_t close = stat.rfind(')');
    if (close == std::string_view::npos || ticksPerSecond <= 0) return std::nullopt;
    auto rest = fields(trimNewlines(stat.substr(close + 1)));
    // After the name: state (3), parent (4), ..., start time (22).
    if (rest.size() < 20) return std::nullopt;
    // The list begins at field 3, so field n sits at index n - 3: the parent (4) at 1, the start
    // time (22) at 19.
    auto parent = parseNumber<std::int32_t>(rest[1]);
    auto ticks = parseNumber<std::uint64_t>(rest[19]);
    if (!parent || !ticks) return std::nullopt;
    ProcessRecord r;
    r.parent = *parent;
    // The division drops the part second: 12345 ticks at 100 per second are 123, so a boot time of
    // 1700000000 gives 1700000123.
    r.startSeconds = bootTime + static_cast<std::int64_t>(*ticks / static_cast<std::uint64_t>(ticksPerSecond));
    return r;
}

std::optional<std::int64_t> parseBootTime(std::string_view procStat) {
    for (std::string_view line : splitView(procStat, "\n")) {
        auto f = fields(line);
        if (f.size() == 2 && f[0] == "btime") return parseNumber<std::int64_t>(f[1]);
    }
    return std::nullopt;
}

std::vector<std::string> parseCommandLine(std::string_view bytes) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nul = bytes.find('\0', pos);
        if (nul == std::string_view::npos) nul = bytes.size();
        // Empty arguments keep their place: "a", NUL, NUL, "b", NUL becomes "a", "" and "b". The
        // last NUL adds no entry, because `pos` then equals the size and the loop ends.
        out.push_back(decodeUtf8Lossy(bytes.substr(pos, nul - pos)));
        pos = nul + 1;
    }
    return out;
}

std::optional<std::uint64_t> socketInode(std::string_view link) {
    constexpr std::string_view prefix = "socket:[";
    if (!startsWith(link, prefix) || !endsWith(link, "]")) return std::nullopt;
    // Both tests above passed, so the link has at least 9 characters and the length cannot wrap
    // below zero. "socket:[12345]" has 14 characters, and 14 - 8 - 1 leaves the 5 digits.
    return parseNumber<std::uint64_t>(link.substr(prefix.size(), link.size() - prefix.size() - 1));
}

void parseListenSockets(std::string_view table, std::unordered_map<std::uint64_t, int>& into) {
    bool header = true;
    for (std::string_view line : splitView(table, "\n")) {
        if (header) {
            header = false;
            continue;
        }
        auto f = fields(line);
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
        if (f.size() < 10) continue;
        if (f[3] != "0A") continue;   // TCP_LISTEN
        size_t colon = f[1].rfind(':');
        if (colon == std::string_view::npos) continue;
        // The kernel prints the port in hexadecimal: "0100007F:1F90" gives 0x1F90, which is 8080.
        // The inode is decimal.
        auto port = parseNumber<unsigned>(f[1].substr(colon + 1), 16);
        auto inode = parseNumber<std::uint64_t>(f[9]);
        if (!port || *port > 65535 || !inode || *inode == 0) continue;
        // Entries are added without clearing the map, so the IPv4 and IPv6 tables can be parsed
        // into the same one. A repeated inode keeps the port read last.
        into[*inode] = static_cast<int>(*port);
    }
}

} // namespace proc

ProcTable::ProcTable(std::string procRoot) : root_(std::move(procRoot)), ticksPerSecond_(::sysconf(_SC_CLK_TCK)) {
    // sysconf returns -1 on failure, and parseStat rejects a rate that is not positive, so no
    // record could be built without this fallback.
    if (ticksPerSecond_ <= 0) ticksPerSecond_ = 100;
}

std::string ProcTable::pidPath(std::int32_t pid, std::string_view leaf) const {
    // The longest 32-bit id, "-2147483648", takes 11 characters, so the conversion cannot fail and
    // its error code is ignored.
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, pid);
    (void)ec;
    std::string path;
    path.reserve(root_.size() + 18 + leaf.size());
    path.append(root_).push_back('/');
    path.append(digits, end);
    path.push_back('/');
    path.append(leaf);
    return path;
}

std::vector<std::int32_t> ProcTable::processIDs() const {
    std::vector<std::int32_t> pids;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root_.c_str()), ::closedir);
    if (!dir) return pids;
    while (dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        // Names such as "meminfo" fail the digit test above; a name that merely begins with a
        // digit is dropped here, since parseNumber must consume all of it.
        if (auto pid = parseNumber<std::int32_t>(entry->d_name)) pids.push_back(*pid);
    }
    return pids;
}

std::optional<std::string> ProcTable::workingDirectory(std::int32_t pid) const {
    auto link = readLink(pidPath(pid, "cwd"));
    if (!link || link->empty()) return std::nullopt;
    return link;
}

const std::unordered_map<std::uint64_t, int>& ProcTable::listenSockets() const {
    // Concurrent callers wait here until the first has filled the map. It is not changed
    // afterwards, which is why a reference can be returned without a lock.
    std::call_once(listenOnce_, [this] {
        // Each table read walks the kernel's whole connection hash, however few sockets there are;
        // the two walks run side by side.
        std::optional<std::string> v6;
        std::thread reader;
        try {
            reader = std::thread([&] { v6 = readPseudoFile(root_ + "/net/tcp6", maxSocketTableBytes); });
        } catch (const std::system_error&) {
            v6 = readPseudoFile(root_ + "/net/tcp6", maxSocketTableBytes);   // no thread to spare: one after the other
        }
        auto v4 = readPseudoFile(root_ + "/net/tcp", maxSocketTableBytes);
        // The reader writes `v6`, so it must finish before `v6` is looked at. Destroying a thread
        // that is still joinable would also end the program.
        if (reader.joinable()) reader.join();
        // Either table may be absent, as tcp6 is on a system without IPv6; the other still counts.
        if (v4) proc::parseListenSockets(*v4, listenSockets_);
        if (v6) proc::parseListenSockets(*v6, listenSockets_);
    });
    return listenSockets_;
}

std::vector<int> ProcTable::listeningPorts(std::int32_t pid) const {
    std::vector<int> ports;
    std::string fdFolder = pidPath(pid, "fd");
    int dirfd = ::open(fdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return ports;
    // On success the stream owns the descriptor and closedir closes it, so it is closed by hand
    // just when this call fails.
    DIR* dir = ::fdopendir(dirfd);
    if (!dir) {
        ::close(dirfd);
        return ports;
    }
    std::vector<std::uint64_t> inodes;
    char link[64];
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        ssize_t n = ::readlinkat(dirfd, entry->d_name, link, sizeof link);
        // A socket link with a 20-digit inode has 29 characters. A link that fills the 64 bytes is
        // therefore some other target and is skipped.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof link) continue;
        if (auto inode = proc::socketInode(std::string_view(link, static_cast<size_t>(n)))) inodes.push_back(*inode);
    }
    ::closedir(dir);
    // The system's socket tables are read only once some process inside the project holds a socket.
    if (inodes.empty()) return ports;
    const auto& listening = listenSockets();
    for (std::uint64_t inode : inodes) {
        // Connected and other non-listening sockets have no entry and drop out here.
        if (auto it = listening.find(inode); it != listening.end()) ports.push_back(it->second);
    }
    return ports;
}

std::optional<std::int64_t> ProcTable::bootTime() const {
    std::call_once(bootOnce_, [this] {
        // A failed read is final for this object: the once flag is spent, the boot time stays
        // empty, and record() then has nothing to give for processes it looks up.
        if (auto text = readPseudoFile(root_ + "/stat", 4 * 1024 * 1024)) bootTime_ = proc::parseBootTime(*text);
    });
    return bootTime_;
}

std::optional<ProcessRecord> ProcTable::record(std::int32_t pid) const {
    {
        // Held for the lookup alone, so a slow file read below does not block other threads.
        std::lock_guard lock(recordsMutex_);
        if (auto it = records_.find(pid); it != records_.end()) return it->second;
    }
    std::optional<ProcessRecord> result;
    if (auto boot = bootTime()) {
        if (auto text = readPseudoFile(pidPath(pid, "stat"), maxStatBytes)) {
            result = proc::parseStat(*text, *boot, ticksPerSecond_);
        }
    }
    std::lock_guard lock(recordsMutex_);
    // Failures are cached as well, so a process that could not be read is not tried again. Two
    // threads may read the same process at once; emplace keeps the entry stored first.
    records_.emplace(pid, result);
    return result;
}

std::optional<std::string> ProcTable::name(std::int32_t pid) const {
    auto text = readPseudoFile(pidPath(pid, "comm"), 4096);
    if (!text) return std::nullopt;
    std::string_view name = *text;
    // The kernel ends the name with one newline, so just one is removed.
    if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    if (size_t nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
    if (name.empty()) return std::nullopt;
    return decodeUtf8Lossy(name);
}

std::vector<std::string> ProcTable::arguments(std::int32_t pid) const {
    auto bytes = readPseudoFile(pidPath(pid, "cmdline"), maxCommandLineBytes);
    // Kernel threads have an empty command line and give an empty vector, the same as an
    // unreadable file.
    if (!bytes) return {};
    return proc::parseCommandLine(*bytes);
}

} // namespace tovak
