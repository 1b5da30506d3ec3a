#pragma once
#include "TovakCore/services/ProcessTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

// A development server running inside a project: a process whose working directory lies in the
// project's folder and that listens on at least one TCP port.
struct RunningService {
    std::int32_t pid = 0;
    std::vector<int> ports;                 // distinct, ascending; never empty in a scan result
    std::string name;                       // the kernel's process name, or "进程 <pid>"
    std::vector<std::string> arguments;     // program first; empty when unreadable
    std::string directory;                  // working directory relative to the root, "" for the root;
                                            // bytes that are not UTF-8 show as U+FFFD
    std::optional<double> startedAt;        // whole seconds since 1970
    std::vector<std::int32_t> ancestors;    // parent first, at most 24, never pid 0 or 1

    std::int32_t id() const { return pid; }
    // The name when there are no arguments, otherwise every argument shell-quoted, blank-joined.
    std::string commandLine() const;

    friend bool operator==(const RunningService&, const RunningService&) = default;
};

// Reads of the running processes. Stateless: every call reads the kernel afresh. Each operation
// comes in two forms, one over the live /proc table and one over a given table.
class ServiceScanner {
public:
    ServiceScanner() = delete;

    struct Details {
        std::int32_t pid = 0;
        std::vector<std::string> arguments;
        std::optional<std::string> directory;   // absolute, as text; absent when unreadable
        std::optional<double> startedAt;        // whole seconds since 1970
        friend bool operator==(const Details&, const Details&) = default;
    };

    static constexpr size_t maxAncestors = 24;

    // The services inside `root` ordered by lowest port, then pid. A root of "" or "/" gives none.
    // Working directories are compared with the root byte for byte, so a project folder whose
    // name is not UTF-8 is found like any other and never mixed up with a look-alike.
    static std::vector<RunningService> scan(const std::string& root);
    static std::vector<RunningService> scan(const std::string& root, const ProcessTable& table);

    // realpath, or the input unchanged when that fails.
    static std::string realPath(const std::string& path);

    static std::optional<std::string> workingDirectory(std::int32_t pid);
    static std::vector<std::string> arguments(std::int32_t pid);
    // The process exists, also when it belongs to someone else.
    static bool isAlive(std::int32_t pid);
    // Nothing exactly when the process's kernel record cannot be read.
    static std::optional<Details> details(std::int32_t pid);
    static std::optional<Details> details(std::int32_t pid, const ProcessTable& table);

    static std::vector<std::int32_t> allProcessIDs();
    // Distinct non-zero listening TCP ports, ascending.
    static std::vector<int> listeningPorts(std::int32_t pid);
    static std::vector<int> listeningPorts(std::int32_t pid, const ProcessTable& table);
    static std::string processName(std::int32_t pid);
    static std::string processName(std::int32_t pid, const ProcessTable& table);
    // Parent, grandparent, ... nearest first; stops before pid 1, at a repeat, or after 24.
    static std::vector<std::int32_t> parentChain(std::int32_t pid);
    static std::vector<std::int32_t> parentChain(std::int32_t pid, const ProcessTable& table);

    // The part of `directory` below `root` ("" for the root itself), or nothing when it is not
    // inside; "/proj-old" is not inside "/proj".
    static std::optional<std::string> relativeDirectory(const std::string& directory, const std::string& root);
};

} // namespace tovak

template <>
struct std::hash<tovak::RunningService> {
    size_t operator()(const tovak::RunningService& s) const noexcept;
};
