#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

// Plain questions about processes of this machine, answered from /proc. They change nothing,
// never fail, and report "nothing found" as an absent result.
struct PTYProcess {
    PTYProcess() = delete;

    // The process's resource group: the id of its cgroup (v2), which is what the session
    // manager stops as one unit. Absent for a process that has ended or without one.
    static std::optional<std::uint64_t> resourceCoalition(pid_t pid);
    // The short name (/proc/<pid>/comm), invalid UTF-8 replaced.
    static std::optional<std::string> name(pid_t pid);
    // The name of a job the shell runs in a process group of its own, or "程序" when that job's
    // name cannot be read any more; absent when the shell runs none.
    static std::optional<std::string> backgroundJob(pid_t shell);

    // Direct children of `parent`, in ascending order, at most `limit`.
    static std::vector<pid_t> childProcessIds(pid_t parent, size_t limit);
    // Every process that runs as this process's effective user.
    static std::vector<pid_t> userProcessIds();
};

} // namespace tovak
