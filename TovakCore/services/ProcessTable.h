#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovak {

// The kernel's record of one process as the service discovery needs it.
struct ProcessRecord {
    std::int32_t parent = 0;
    // Whole seconds since 1970. On Linux this is the whole-second boot time plus the start offset
    // in clock ticks, so it can read up to about one second earlier than the true start.
    std::int64_t startSeconds = 0;
    friend bool operator==(const ProcessRecord&, const ProcessRecord&) = default;
};

// The process readers the scans are built from. One small interface so that the algorithms run
// the same over the live kernel tables and over a table made up by a test.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // Every process id of the system, in the kernel's order.
    virtual std::vector<std::int32_t> processIDs() const = 0;
    // Absolute current working directory, byte for byte as the kernel holds it (a folder name need
    // not be UTF-8), so that it compares with a project path of the same bytes; nothing when
    // unreadable or empty.
    virtual std::optional<std::string> workingDirectory(std::int32_t pid) const = 0;
    // Local ports of the process's TCP sockets in the listen state, IPv4 and IPv6, as found (a port
    // may repeat; callers sort and de-duplicate).
    virtual std::vector<int> listeningPorts(std::int32_t pid) const = 0;
    // Parent and start time; nothing when the process's record cannot be read.
    virtual std::optional<ProcessRecord> record(std::int32_t pid) const = 0;
    // The kernel's short process name; nothing when unreadable.
    virtual std::optional<std::string> name(std::int32_t pid) const = 0;
    // The argument vector, program first; empty when unreadable.
    virtual std::vector<std::string> arguments(std::int32_t pid) const = 0;
};

// The live table read from /proc. The socket tables, the boot time and each process's record are
// read at most once per object, on first need: one scan sees one consistent listen table, and the
// ancestors that many servers share are read once. Make a fresh object for each scan. Safe to use
// from several threads.
class ProcTable final : public ProcessTable {
public:
    explicit ProcTable(std::string procRoot = "/proc");

    std::vector<std::int32_t> processIDs() const override;
    std::optional<std::string> workingDirectory(std::int32_t pid) const override;
    std::vector<int> listeningPorts(std::int32_t pid) const override;
    std::optional<ProcessRecord> record(std::int32_t pid) const override;
    std::optional<std::string> name(std::int32_t pid) const override;
    std::vector<std::string> arguments(std::int32_t pid) const override;

private:
    std::string pidPath(std::int32_t pid, std::string_view leaf) const;
    const std::unordered_map<std::uint64_t, int>& listenSockets() const;
    std::optional<std::int64_t> bootTime() const;

    std::string root_;
    long ticksPerSecond_;
    mutable std::once_flag listenOnce_;
    mutable std::unordered_map<std::uint64_t, int> listenSockets_;
    mutable std::once_flag bootOnce_;
    mutable std::optional<std::int64_t> bootTime_;
    mutable std::mutex recordsMutex_;
    mutable std::unordered_map<std::int32_t, std::optional<ProcessRecord>> records_;
};

// The parsers behind ProcTable, open for tests.
namespace proc {

// "/proc/<pid>/stat": parent (4th field) and start time (22nd field, clock ticks after boot),
// read after the last ")" so that a process name with blanks or parentheses cannot shift fields.
std::optional<ProcessRecord> parseStat(std::string_view stat, std::int64_t bootTime, long ticksPerSecond);
// The "btime" line of "/proc/stat": boot time in whole seconds since 1970.
std::optional<std::int64_t> parseBootTime(std::string_view procStat);
// "/proc/<pid>/cmdline": NUL-terminated arguments; a missing final NUL still ends the last one.
// Arguments are decoded as UTF-8 with ill-formed bytes replaced by U+FFFD.
std::vector<std::string> parseCommandLine(std::string_view bytes);
// "/proc/net/tcp" or "tcp6": adds socket inode -> local port of every socket in the listen state.
void parseListenSockets(std::string_view table, std::unordered_map<std::uint64_t, int>& into);
// "socket:[12345]" -> 12345.
std::optional<std::uint64_t> socketInode(std::string_view link);

} // namespace proc

} // namespace tovak
