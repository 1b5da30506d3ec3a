#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

// A long-lived child process that talks over pipes: an agent adapter. It runs in a process group
// of its own, so that stopping it also stops what it started (an adapter launched through npx is
// a tree of processes that all hold our pipes). Never through a shell.
class AgentProcess : public std::enable_shared_from_this<AgentProcess> {
public:
    // The parent's ends of the child's standard streams, all close-on-exec. The caller owns them.
    struct Pipes {
        int input = -1;  // write end of the child's standard input
        int output = -1; // read end of the child's standard output
        int error = -1;  // read end of the child's standard error
    };

    // How long a stopping process may take before the next, harder step.
    static constexpr std::chrono::milliseconds terminationGrace{2000};

    // Starts `executable` (a path, not searched in PATH) with `arguments` (without the program
    // name) in `directory` (empty: the current one) with exactly `environment`. The child gets
    // default signal handling and an empty signal mask, and no descriptor beyond 0, 1 and 2.
    // Throws FileError with the spawn's errno (ENOENT for a missing file, EACCES for one that
    // cannot be executed, and so on).
    static std::shared_ptr<AgentProcess> spawn(const std::string& executable, const std::vector<std::string>& arguments,
                                               const std::string& directory,
                                               const std::map<std::string, std::string>& environment, Pipes& pipes);

    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Stops the process group and reaps the child, on a background thread; returns at once.
    // Immediately: SIGTERM now. Otherwise the process first gets the grace to exit by itself
    // (its output has ended, so it is on its way out). Then SIGTERM, the grace again, SIGKILL for
    // the whole group, and the child is reaped, so no zombie and no hung adapter remains.
    // A later immediate call shortens a pending wait; nothing runs twice.
    void stop(bool immediately);

    // Waits until the child has been reaped; false when `timeout` passed first.
    bool waitUntilReaped(std::chrono::milliseconds timeout);
    // The wait status once reaped.
    std::optional<int> waitStatus() const;

private:
    explicit AgentProcess(pid_t pid) : pid_(pid) {}
    void runStopper();
    bool leaderExited() const;

    const pid_t pid_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopperStarted_ = false;
    bool terminateNow_ = false;
    bool reaped_ = false;
    int status_ = 0;
};

} // namespace tovak
