#include "TovakCore/agent/AgentProcess.h"

#include "TovakCore/base/FileIO.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tovak {

namespace {

void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// posix_spawn attributes and file actions, destroyed on every way out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool haveActions = false;
    bool haveAttributes = false;
    ~SpawnSetup() {
        if (haveActions) posix_spawn_file_actions_destroy(&actions);
        if (haveAttributes) posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

std::shared_ptr<AgentProcess> AgentProcess::spawn(const std::string& executable, const std::vector<std::string>& arguments,
                                                  const std::string& directory,
                                                  const std::map<std::string, std::string>& environment, Pipes& pipes) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto closeAll = [&] {
        closeQuietly(in[0]); closeQuietly(in[1]);
        closeQuietly(out[0]); closeQuietly(out[1]);
        closeQuietly(err[0]); closeQuietly(err[1]);
    };
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        int e = errno;
        closeAll();
        throw FileError("创建管道", executable, e);
    }

    SpawnSetup setup;
    int rc = posix_spawn_file_actions_init(&setup.actions);
    if (rc == 0) {
        setup.haveActions = true;
        rc = posix_spawn_file_actions_adddup2(&setup.actions, in[0], 0);
    }
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, out[1], 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, err[1], 2);
    // Nothing of ours leaks into the agent, whatever other threads opened without O_CLOEXEC.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (rc == 0 && !directory.empty()) rc = posix_spawn_file_actions_addchdir_np(&setup.actions, directory.c_str());
    if (rc == 0) {
        rc = posix_spawnattr_init(&setup.attributes);
        if (rc == 0) setup.haveAttributes = true;
    }
    if (rc == 0) {
        // Our programs ignore SIGPIPE; the agent must get the defaults back, and an empty mask.
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        rc = posix_spawnattr_setsigdefault(&setup.attributes, &all);
        if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
        if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attributes, 0);
        if (rc == 0) {
            rc = posix_spawnattr_setflags(&setup.attributes,
                                          POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
        }
    }
    if (rc != 0) {
        closeAll();
        throw FileError("启动程序", executable, rc);
    }

    std::vector<std::string> argStore;
    argStore.reserve(arguments.size() + 1);
    argStore.push_back(executable);
    argStore.insert(argStore.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (const auto& [key, value] : environment) {
        // A key with "=" or a NUL would set some other variable than the one named.
        if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos ||
            value.find('\0') != std::string::npos) {
            continue;
        }
        envStore.push_back(key + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    rc = posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    // The child's ends live on only in the child: the agent's exit must end our reads.
    closeQuietly(in[0]);
    closeQuietly(out[1]);
    closeQuietly(err[1]);
    if (rc != 0) {
        closeAll();
        throw FileError("启动程序", executable, rc);
    }
    pipes.input = in[1];
    pipes.output = out[0];
    pipes.error = err[0];
    return std::shared_ptr<AgentProcess>(new AgentProcess(pid));
}

AgentProcess::~AgentProcess() {
    // Only reached when no stopper ran (it holds a reference until it has reaped): do not leave
    // a zombie or a running tree behind.
    bool reaped;
    {
        std::lock_guard lock(mutex_);
        reaped = reaped_;
    }
    if (!reaped) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
}

bool AgentProcess::leaderExited() const {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    // WNOWAIT keeps the zombie: while it exists its id cannot be reused, so signalling the group
    // by that id cannot reach strangers.
    int rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc != 0) return errno == ECHILD;
    return info.si_pid == pid_;
}

void AgentProcess::stop(bool immediately) {
    std::lock_guard lock(mutex_);
    if (immediately) terminateNow_ = true;
    changed_.notify_all();
    if (stopperStarted_ || reaped_) return;
    stopperStarted_ = true;
    auto self = shared_from_this();
    try {
        std::thread([self] { self->runStopper(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: stop it here, hard. Rare enough that blocking is acceptable.
        stopperStarted_ = false;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
        status_ = status;
    }
}

void AgentProcess::runStopper() {
    using clock = std::chrono::steady_clock;
    constexpr auto step = std::chrono::milliseconds(10);

    auto waitFor = [&](clock::time_point deadline, bool stopOnTerminate) {
        std::unique_lock lock(mutex_);
        while (!leaderExited()) {
            if (stopOnTerminate && terminateNow_) return;
            if (clock::now() >= deadline) return;
            changed_.wait_for(lock, step);
        }
    };

    waitFor(clock::now() + terminationGrace, true);
    if (!leaderExited()) {
        ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM); // in case the child left our group
        waitFor(clock::now() + terminationGrace, false);
    }
    // Whatever of the group is still there (the adapter's helpers, or the adapter itself after
    // its grace) goes now.
    ::kill(-pid_, SIGKILL);
    if (!leaderExited()) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    std::lock_guard lock(mutex_);
    reaped_ = true;
    status_ = status;
    changed_.notify_all();
}

bool AgentProcess::waitUntilReaped(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return reaped_; });
}

std::optional<int> AgentProcess::waitStatus() const {
    std::lock_guard lock(mutex_);
    if (!reaped_) return std::nullopt;
    return status_;
}

} // namespace tovak
