/*
 * Runs one child process to its end, feeding its input and collecting or streaming its output
 * under a time-out and size limits. run validates, builds the pipes and spawn settings, spawns,
 * and then loops on a single thread: reap, check the clocks, poll, and serve the ready streams.
 * Problems inside the loop are recorded instead of thrown, so the child can be stopped and reaped
 * first; the first one recorded is thrown at the end. Descriptors, spawn data and the child itself
 * have owners whose destructors clean up on every exit.
 */
#include "TovakCore/git/ProcessExecutor.h"

#include "TovakCore/base/Time.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

extern char** environ;

namespace tovak {

// Splits at the first "=", so "A=b=c" gives the name A and the value "b=c". Entries without a name
// or without "=" are skipped; run would refuse an empty name.
Environment currentProcessEnvironment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq || eq == *e) continue;
        env.emplace(std::string(const_cast<const char*>(*e), eq), std::string(eq + 1));
    }
    return env;
}

// In these factories the description is built first, because the return statement moves its parts
// away.
ProcessExecutionError ProcessExecutionError::workingDirectoryUnavailable(std::string path, std::string message) {
    std::string d = "工作目录无法访问：" + path + "\n" + message;
    return ProcessExecutionError(Kind::workingDirectoryUnavailable, std::move(path), std::move(message), 0, std::move(d));
}

ProcessExecutionError ProcessExecutionError::launch(std::string executable, std::string message) {
    std::string d = "未能启动 " + executable + "：" + message + "。命令尚未执行。";
    return ProcessExecutionError(Kind::launch, std::move(executable), std::move(message), 0, std::move(d));
}

ProcessExecutionError ProcessExecutionError::outputLimit(std::string stream, long long limit) {
    std::string d = stream + "超过输出上限（" + std::to_string(limit) + " 字节）；已终止本次启动的进程。";
    return ProcessExecutionError(Kind::outputLimit, std::move(stream), {}, limit, std::move(d));
}

ProcessExecutionError ProcessExecutionError::io(std::string message) {
    std::string d = "进程执行失败：" + message;
    return ProcessExecutionError(Kind::io, {}, std::move(message), 0, std::move(d));
}

ProcessExecutionError ProcessExecutionError::timeout() {
    return ProcessExecutionError(Kind::timeout, {}, {}, 0,
                                 "命令执行超时；已向本次启动的进程发送终止信号。操作可能已部分完成，请刷新后确认。");
}

namespace {

std::string stageError(const char* stage, int code) {
    return std::string(stage) + "：" + systemErrorText(code) + "（" + std::to_string(code) + "）";
}

// Owns one descriptor of a run; every way out of the run closes it.
struct OwnedDescriptor {
    int fd = -1;
    explicit OwnedDescriptor(int f = -1) : fd(f) {}
    ~OwnedDescriptor() { close(); }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    // Resetting fd to -1 makes a second call harmless and marks the stream as finished, which the
    // loop in run tests with fd >= 0.
    void close() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

// A descriptor numbered 0-2 (the caller closed its own standard streams) would be clobbered by the
// child's dup2 onto 0-2: move it above 2, close-on-exec.
void liftAboveStandard(OwnedDescriptor& d, const char* dupStage) {
    if (d.fd >= 0 && d.fd <= 2) {
        // Picks the lowest free number from 3 up. If it fails, d still owns the old descriptor.
        int moved = ::fcntl(d.fd, F_DUPFD_CLOEXEC, 3);
        if (moved < 0) throw ProcessExecutionError::io(stageError(dupStage, errno));
        ::close(d.fd);
        d.fd = moved;
    }
}

void setCloexec(const OwnedDescriptor& d) {
    int flags = ::fcntl(d.fd, F_GETFD);
    if (flags < 0 || ::fcntl(d.fd, F_SETFD, flags | FD_CLOEXEC) < 0) {
        throw ProcessExecutionError::io(stageError("设置管道关闭标记", errno));
    }
}

// The flag belongs to this end of the pipe alone, so the child's end keeps blocking as ordinary
// programs expect. Reading the flags first preserves the others.
void setNonblocking(const OwnedDescriptor& d) {
    int flags = ::fcntl(d.fd, F_GETFL);
    if (flags < 0 || ::fcntl(d.fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        throw ProcessExecutionError::io(stageError("设置非阻塞管道", errno));
    }
}

// The system takes C strings, so anything after a NUL would be cut off silently.
bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Holds what posix_spawn needs. The ready flags keep the destructor from destroying an object
// whose init failed or was never reached.
struct SpawnResources {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actionsReady = false;
    bool attributesReady = false;
    std::vector<char*> argv;
    std::vector<char*> envp;
    ~SpawnResources() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attributesReady) posix_spawnattr_destroy(&attributes);
        freeStrings();
    }
    // The closing null pointers of both vectors are harmless to free. Clearing the vectors lets
    // the destructor call this again after run already has.
    void freeStrings() {
        for (char* s : argv) std::free(s);
        for (char* s : envp) std::free(s);
        argv.clear();
        envp.clear();
    }
};

char* copyString(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (!p) throw ProcessExecutionError::io(stageError("分配启动参数", ENOMEM));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Returns -1 where the system has no pidfd; the loop then notices the exit through its short poll
// interval.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

// Follows the shell's convention: death by signal 9 gives 128 + 9 = 137, while exit(3) arrives as
// 0x300 and gives 3.
int decodeStatus(int status) {
    if ((status & 0x7f) != 0) return 128 + (status & 0x7f);
    return (status >> 8) & 0xff;
}

// One output of the child and the way it is kept. A sink takes precedence over tail, and tail over
// the hard limit.
struct Stream {
    OwnedDescriptor* fd;
    long long limit;
    const char* name;
    bool tail;
    const std::function<void(std::string_view)>* sink;
    std::string data;
    bool overflowed = false;
};

} // namespace

ProcessExecutionResult ProcessExecutor::run(const std::string& executable, const std::vector<std::string>& arguments,
                                            const std::string& directory, const Environment& environment,
                                            const std::optional<std::string>& input, double timeout,
                                            long long stdoutLimit, long long stderrLimit, bool keepStdoutTail) {
    ProcessOutputHandling handling;
    handling.keepStdoutTail = keepStdoutTail;
    return run(executable, arguments, directory, environment, input, timeout, stdoutLimit, stderrLimit, handling);
}

ProcessExecutionResult ProcessExecutor::run(const std::string& executable, const std::vector<std::string>& arguments,
                                            const std::string& directory, const Environment& environment,
                                            const std::optional<std::string>& input, double timeout,
                                            long long stdoutLimit, long long stderrLimit,
                                            const ProcessOutputHandling& handling) {
    // 1. Validate before anything is created.
    bool valid = !executable.empty() && executable.front() == '/' && !directory.empty() && directory.front() == '/' &&
                 !hasNul(executable) && !hasNul(directory) && std::isfinite(timeout) && timeout > 0 && timeout < 86400 &&
                 stdoutLimit >= 0 && stderrLimit >= 0;
    // Names and values are joined as "name=value" later, so a name containing "=" would be split
    // in the wrong place by the child.
    for (const auto& a : arguments) valid = valid && !hasNul(a);
    for (const auto& [k, v] : environment) {
        valid = valid && !k.empty() && k.find('=') == std::string::npos && !hasNul(k) && !hasNul(v);
    }
    if (!valid) throw ProcessExecutionError::io("可执行文件、工作目录、参数、环境或超时限制无效");

    // 2. The working directory must be a reachable folder (links followed).
    struct stat st;
    // Checked ahead of the spawn so that a missing folder is reported as such and not as a failed
    // launch.
    if (::stat(directory.c_str(), &st) != 0) {
        throw ProcessExecutionError::workingDirectoryUnavailable(directory, "目录不存在、已被移动或当前无权访问。");
    }
    if (!S_ISDIR(st.st_mode)) throw ProcessExecutionError::workingDirectoryUnavailable(directory, "此路径不是文件夹。");

    // 3. Pipes, every end close-on-exec from birth and numbered 3 or more.
    OwnedDescriptor outRead, outWrite, errRead, errWrite, inRead, inWrite;
    auto makePipe = [](OwnedDescriptor& r, OwnedDescriptor& w) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) throw ProcessExecutionError::io(stageError("创建进程管道", errno));
        r.fd = p[0];
        w.fd = p[1];
        liftAboveStandard(r, "复制管道描述符");
        liftAboveStandard(w, "复制管道描述符");
        setCloexec(r);
        setCloexec(w);
    };
    makePipe(outRead, outWrite);
    makePipe(errRead, errWrite);
    // A streamed output is consumed while the child writes: a larger pipe lets the child write on
    // while a piece is being read instead of waiting for each one (best effort; the system may
    // refuse the size).
    if (handling.stdoutSink) ::fcntl(outWrite.fd, F_SETPIPE_SZ, 1 << 20);
    if (input) {
        makePipe(inRead, inWrite);
    } else {
        // Without input the child reads end-of-file at once instead of sharing our standard input.
        inRead.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (inRead.fd < 0) throw ProcessExecutionError::io(stageError("打开空标准输入", errno));
        liftAboveStandard(inRead, "复制空标准输入");
    }

    // 4. The parent's ends never block. SIGPIPE is ignored by every program of ours, so writing to a
    // child that closed its input fails with EPIPE.
    setNonblocking(outRead);
    setNonblocking(errRead);
    if (input) setNonblocking(inWrite);

    // 5-7. File actions, attributes, argument and environment vectors.
    SpawnResources res;
    // The posix_spawn family returns its error code and does not report through errno, hence rc in
    // the messages.
    int rc = posix_spawn_file_actions_init(&res.actions);
    if (rc) throw ProcessExecutionError::io(stageError("初始化启动文件操作", rc));
    res.actionsReady = true;
    if ((rc = posix_spawn_file_actions_addchdir_np(&res.actions, directory.c_str())))
        throw ProcessExecutionError::io(stageError("设置工作目录", rc));
    // Actions run in the order they are added. The three dup2 calls need their source descriptors,
    // so closing everything from 3 up has to come last.
    if ((rc = posix_spawn_file_actions_adddup2(&res.actions, inRead.fd, 0)))
        throw ProcessExecutionError::io(stageError("连接标准输入", rc));
    if ((rc = posix_spawn_file_actions_adddup2(&res.actions, outWrite.fd, 1)))
        throw ProcessExecutionError::io(stageError("连接标准输出", rc));
    if ((rc = posix_spawn_file_actions_adddup2(&res.actions, errWrite.fd, 2)))
        throw ProcessExecutionError::io(stageError("连接标准错误", rc));
    // Everything above 2 is closed in the child, including descriptors other threads opened
    // without close-on-exec: the child holds exactly 0, 1 and 2.
    if ((rc = posix_spawn_file_actions_addclosefrom_np(&res.actions, 3)))
        throw ProcessExecutionError::io(stageError("关闭子进程额外管道", rc));

    rc = posix_spawnattr_init(&res.attributes);
    if (rc) throw ProcessExecutionError::io(stageError("初始化启动属性", rc));
    res.attributesReady = true;
    // Blocked and ignored signals survive exec. An empty mask and default handlers let the child
    // be stopped by SIGTERM and end on a broken pipe, even though we ignore SIGPIPE ourselves.
    sigset_t mask;
    sigemptyset(&mask);
    if ((rc = posix_spawnattr_setsigmask(&res.attributes, &mask)))
        throw ProcessExecutionError::io(stageError("设置子进程信号掩码", rc));
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGQUIT, SIGHUP}) sigaddset(&defaults, s);
    if ((rc = posix_spawnattr_setsigdefault(&res.attributes, &defaults)))
        throw ProcessExecutionError::io(stageError("设置子进程默认信号", rc));
    // The mask and the defaults set above have no effect without these flags.
    if ((rc = posix_spawnattr_setflags(&res.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)))
        throw ProcessExecutionError::io(stageError("设置启动标记", rc));

    res.argv.push_back(copyString(executable));
    for (const auto& a : arguments) res.argv.push_back(copyString(a));
    res.argv.push_back(nullptr);
    for (const auto& [k, v] : environment) res.envp.push_back(copyString(k + "=" + v)); // map: keys ascending
    res.envp.push_back(nullptr);

    // 8. Spawn.
    pid_t pid = 0;
    // Takes the executable as a path and does not search PATH; validation has already required a
    // leading slash.
    rc = posix_spawn(&pid, executable.c_str(), &res.actions, &res.attributes, res.argv.data(), res.envp.data());
    res.freeStrings();
    if (rc != 0) throw ProcessExecutionError::launch(executable, systemErrorText(rc) + "（" + std::to_string(rc) + "）");
    if (pid <= 0) throw ProcessExecutionError::io("启动未返回有效的进程标识");

    // 9. From here the child counts as unreaped until waitpid says otherwise.
    bool alive = true;
    // Covers every exit that leaves the child unreaped, including an exception thrown by the sink.
    // It reads alive through a pointer, so it sees the value at the moment of leaving.
    struct Reaper {
        pid_t pid;
        bool* alive;
        ~Reaper() {
            if (!*alive) return;
            ::kill(pid, SIGKILL);
            pid_t p = pid;
            // Reap in the background so the caller is not held up and no zombie remains.
            std::thread([p] {
                int status;
                while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {}
            }).detach();
        }
    } reaper{pid, &alive};

    // Our copies of the child's ends must go: while we held a write end, reading would never reach
    // end-of-file.
    outWrite.close();
    errWrite.close();
    inRead.close();
    // Nothing to write, so the child gets end-of-file right away and the loop never polls this
    // pipe.
    if (input && input->empty()) inWrite.close();
    OwnedDescriptor pidfd(openPidfd(pid));

    const std::uint64_t start = monotonicNanoseconds();
    // The 86400 s bound keeps this far inside 64 bits: at most 8.64e13 ns are added.
    const std::uint64_t deadline = start + static_cast<std::uint64_t>(timeout * 1e9);

    std::optional<ProcessExecutionError> failure;
    std::optional<std::uint64_t> terminationTime;
    bool killSent = false;
    size_t inputWritten = 0;
    bool inputIncomplete = false;
    int exitStatus = 0;
    std::uint64_t exitTime = 0;

    // Keeps the first failure and sends SIGTERM once, starting the grace period. It does not
    // throw, so the loop goes on draining and reaping.
    auto record = [&](ProcessExecutionError e) {
        if (failure) return;
        failure = std::move(e);
        if (alive && !terminationTime) {
            terminationTime = monotonicNanoseconds();
            ::kill(pid, SIGTERM);
        }
    };

    const std::function<void(std::string_view)>* sink = handling.stdoutSink ? &handling.stdoutSink : nullptr;
    Stream out{&outRead, stdoutLimit, "标准输出", handling.keepStdoutTail, sink, {}};
    Stream err{&errRead, stderrLimit, "标准错误", handling.keepStderrTail, nullptr, {}};

    // Reads at most 8 pieces of 64 KiB, 512 KiB in all, per turn, so a busy stream cannot starve
    // the other one or the clock checks.
    auto readStep = [&](Stream& s) {
        thread_local std::unique_ptr<char[]> buffer(new char[65536]);
        for (int i = 0; i < 8; ++i) {
            ssize_t n = ::read(s.fd->fd, buffer.get(), 65536);
            // End-of-file: every holder of the write end has closed it.
            if (n == 0) {
                s.fd->close();
                return;
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) return;
                record(ProcessExecutionError::io(std::string("读取") + s.name + "：" + systemErrorText(errno) + "（" +
                                                 std::to_string(errno) + "）"));
                s.fd->close();
                return;
            }
            size_t count = static_cast<size_t>(n);
            // A sink receives all bytes without regard to the limit, and the result's own text
            // stays empty. The view is valid during the call alone, because the buffer is reused.
            if (s.sink) {
                (*s.sink)(std::string_view(buffer.get(), count));
            } else if (s.tail) {
                s.data.append(buffer.get(), count);
                // Trimming at twice the limit avoids moving the bytes on every read: with a limit
                // of 1000, data grows past 2000 before it is cut back to its last 1000. The final
                // cut comes after the loop.
                if (s.data.size() > 2 * static_cast<unsigned long long>(s.limit)) {
                    s.data.erase(0, s.data.size() - static_cast<size_t>(s.limit));
                }
            } else if (s.overflowed || s.data.size() + count > static_cast<unsigned long long>(s.limit)) {
                // Keep draining so the child is not stuck on a full pipe while it is being stopped.
                s.overflowed = true;
                // The piece that crosses the limit is not stored: with a limit of 10 and 8 bytes
                // held, a piece of 5 is dropped whole. Exactly 10 bytes would still be accepted.
                record(ProcessExecutionError::outputLimit(s.name, s.limit));
                return;
            } else {
                s.data.append(buffer.get(), count);
            }
        }
    };

    // Makes one write of up to 64 KiB per poll event. A child that stops reading is only noted in
    // inputIncomplete, since many programs end early with an exit status that explains more.
    auto writeStep = [&](short revents) {
        if (revents & (POLLERR | POLLHUP)) {
            if (inputWritten < input->size()) inputIncomplete = true;
            inWrite.close();
            return;
        }
        size_t remaining = input->size() - inputWritten;
        size_t chunk = std::min<size_t>(remaining, 65536);
        ssize_t n = ::write(inWrite.fd, input->data() + inputWritten, chunk);
        // The pipe took nothing this time; the next poll tries again.
        if (n == 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return;
        if (n < 0) {
            if (errno == EPIPE) {
                if (inputWritten < input->size()) inputIncomplete = true;
            } else {
                record(ProcessExecutionError::io(std::string("写入标准输入") + "：" + systemErrorText(errno) + "（" +
                                                 std::to_string(errno) + "）"));
            }
            inWrite.close();
            return;
        }
        inputWritten += static_cast<size_t>(n);
        // Closing tells the child that its input is complete.
        if (inputWritten >= input->size()) inWrite.close();
    };

    for (;;) {
        // 10.1 Reap when the child has ended.
        if (alive) {
            int status = 0;
            // WNOHANG keeps the loop turning while the child runs.
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                alive = false;
                exitStatus = decodeStatus(status);
                exitTime = monotonicNanoseconds();
                // Input still unsent at the exit can no longer arrive.
                if (input && inputWritten < input->size()) inputIncomplete = true;
                inWrite.close();
                pidfd.close();
            } else if (r < 0 && errno != EINTR) {
                // Saved because record may call kill, which can change errno.
                int e = errno;
                record(ProcessExecutionError::io(stageError("等待本次子进程失败", e)));
                if (e == ECHILD) {
                    // There is no child left to wait for, so the Reaper must do nothing.
                    alive = false;
                    break;
                }
            }
        }
        // 10.2 Time-out.
        std::uint64_t now = monotonicNanoseconds();
        // Tested after the reaping step, so a child already reaped in this turn is not reported as
        // timed out.
        if (alive && now >= deadline) record(ProcessExecutionError::timeout());
        // 10.3 Grace after a failure: SIGKILL after 2 s, give up after 3 s.
        if (alive && terminationTime) {
            if (!killSent && now >= *terminationTime + 2'000'000'000ULL) {
                ::kill(pid, SIGKILL);
                killSent = true;
            }
            // Giving up here leaves alive set, and the Reaper finishes the job in the background.
            if (now >= *terminationTime + 3'000'000'000ULL) {
                if (!failure) failure = ProcessExecutionError::io("子进程未在终止宽限期内退出");
                break;
            }
        }
        // 10.4 After the exit: done when both pipes reached their end, else give up after 1 s.
        if (!alive) {
            // Output may still sit in the pipes after the exit, so the loop continues until both
            // are drained.
            if (outRead.fd < 0 && errRead.fd < 0) break;
            // A process started by the child can inherit the pipes and hold them open long after
            // the child is gone.
            if (now >= exitTime + 1'000'000'000ULL) {
                if (!failure) failure = ProcessExecutionError::io("子进程已退出，但输出管道被其他进程继续持有");
                break;
            }
        }
        // 10.5 One poll over the open streams (and the child's pidfd, so an exit wakes us at once).
        pollfd fds[4];
        // Tells which stream each poll entry belongs to, since closed ones are left out: 0 is
        // standard output, 1 standard error, 2 standard input and 3 the pidfd.
        int roles[4];
        nfds_t count = 0;
        if (outRead.fd >= 0) { fds[count] = {outRead.fd, POLLIN, 0}; roles[count++] = 0; }
        if (errRead.fd >= 0) { fds[count] = {errRead.fd, POLLIN, 0}; roles[count++] = 1; }
        if (inWrite.fd >= 0) { fds[count] = {inWrite.fd, POLLOUT, 0}; roles[count++] = 2; }
        if (alive && pidfd.fd >= 0) { fds[count] = {pidfd.fd, POLLIN, 0}; roles[count++] = 3; }
        // At most 25 ms pass between turns, which also drives the grace periods and catches an
        // exit when there is no pidfd.
        int waitMs = 25;
        if (alive && now < deadline) {
            std::uint64_t left = (deadline - now) / 1'000'000ULL;
            // Rounds up so the wait ends past the deadline: with 10.4 ms left, left is 10 and the
            // wait 11. A wait of 0 would spin through the last millisecond.
            if (left < static_cast<std::uint64_t>(waitMs)) waitMs = static_cast<int>(left) + 1;
        }
        int ready = ::poll(fds, count, waitMs);
        if (ready < 0) {
            if (errno != EINTR) record(ProcessExecutionError::io(stageError("等待进程管道", errno)));
            continue;
        }
        // 10.6 Serve the streams that reported events.
        for (nfds_t i = 0; i < count; ++i) {
            if (!fds[i].revents) continue;
            if (roles[i] == 3) continue; // the next turn reaps
            if (fds[i].revents & POLLNVAL) {
                record(ProcessExecutionError::io("进程管道已失效"));
                continue;
            }
            // A hang-up comes here as well: readStep collects what is left and then meets
            // end-of-file.
            if (roles[i] == 0 && outRead.fd >= 0) readStep(out);
            else if (roles[i] == 1 && errRead.fd >= 0) readStep(err);
            else if (roles[i] == 2 && inWrite.fd >= 0) writeStep(fds[i].revents);
        }
    }

    // 11. Finish.
    if (failure) throw *failure;
    // A child that succeeded without taking all its input may have worked on partial data. With a
    // nonzero status the caller gets that status instead.
    if (exitStatus == 0 && inputIncomplete) throw ProcessExecutionError::io("子进程在接收完标准输入之前已退出");
    // During the run a tail may hold up to twice its limit; this brings it down to the promised
    // size.
    for (Stream* s : {&out, &err}) {
        if (s->tail && s->data.size() > static_cast<unsigned long long>(s->limit)) {
            s->data.erase(0, s->data.size() - static_cast<size_t>(s->limit));
        }
    }
    return ProcessExecutionResult(std::move(out.data), std::move(err.data), exitStatus);
}

} // namespace tovak
