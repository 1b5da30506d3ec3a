/*
 * Works out where the background terminal service of a settings folder listens, connects to it,
 * and starts it when nobody answers. The constructor fixes the run folder and a fallback socket
 * name from the folder's real path, so different spellings of one folder lead to one service.
 * connectOrLaunch tries to connect first; failing that, it installs a verified copy of the helper,
 * prepares the run folder, spawns the copy and polls until it listens. connectOrLaunchWithHello
 * adds the greeting and one retry. An endpoint holds no open connection and does not change after
 * construction.
 */
#include "TovakCore/pty/PTYEndpoint.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/base/Uuid.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

extern char** environ;

namespace tovak {

using Clock = std::chrono::steady_clock;
using Failure = PTYProtocol::Failure;

namespace {

// The longest path that fits a socket address. Every choice between the run folder's socket and
// the fallback name is made against this limit.
constexpr size_t maxPath = PTYStream::maxSocketPathBytes;

// The bytes of a regular file, read through a memory mapping.
std::string readProgram(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError("读取文件", path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // errno is saved first because close may overwrite it; the same order is kept at the other
        // failure exits in this source.
        int e = errno;
        ::close(fd);
        throw FileError("读取文件", path, e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError("读取文件", path, EINVAL);
    }
    std::string bytes;
    // mmap refuses a length of zero, so an empty file skips the mapping and gives an empty string.
    if (st.st_size > 0) {
        void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            int e = errno;
            ::close(fd);
            throw FileError("读取文件", path, e);
        }
        bytes.assign(static_cast<const char*>(map), static_cast<size_t>(st.st_size));
        ::munmap(map, static_cast<size_t>(st.st_size));
    }
    ::close(fd);
    return bytes;
}

// Whether `path` is a private, executable regular file of this user holding exactly the content
// whose SHA-256 is `digest`.
bool holdsVerifiedCopy(const std::string& path, const Sha256::Digest& digest) {
    // O_NOFOLLOW makes a symbolic link at this name fail to open. The checks and the hash then use
    // the one descriptor, so they concern the same file even if the name is replaced meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    // The mask 022 picks the write bits of group and others: mode 0700 or 0755 passes, 0775 does
    // not.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0 &&
              (st.st_mode & S_IXUSR) != 0;
    if (ok) {
        Sha256 hash;
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // A read error must reject the copy, as the hash would cover only part of the file.
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            hash.update(buffer, static_cast<size_t>(n));
        }
        ok = ok && hash.finish() == digest;
    }
    ::close(fd);
    return ok;
}

// Splits each entry at its first "=", so "A=b=c" gives the key "A" and the value "b=c". Entries
// without a name are skipped, and of duplicate names the first one wins, because emplace does not
// overwrite.
std::map<std::string, std::string> currentEnvironment() {
    std::map<std::string, std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        size_t eq = text.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        env.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return env;
}

} // namespace

// Climbs until an ancestor resolves, then appends the missing names on the way back. If /home/u is
// a link to /data/u and has no folder "x", then /home/u/x/y becomes /data/u/x/y. The root ends the
// recursion even when it cannot be resolved.
std::string PTYEndpoint::resolvedDirectory(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        char cwd[PATH_MAX];
        absolute = joinPath(::getcwd(cwd, sizeof cwd) ? cwd : "/", absolute);
    }
    std::string standard = normalizePath(absolute);
    if (std::optional<std::string> real = resolvedPath(standard)) return *real;
    if (standard == "/") return standard;
    return joinPath(resolvedDirectory(parentPath(standard)), lastPathComponent(standard));
}

std::string PTYEndpoint::shortDigest(std::string_view bytes) {
    Sha256::Digest digest = Sha256::digest(bytes);
    // Six bytes give the twelve hexadecimal digits.
    return hexEncode(digest.data(), 6);
}

PTYEndpoint::PTYEndpoint(const std::string& settingsDirectory) {
    // The digest is taken over the resolved path. Hashing the path as given would produce
    // different socket names for the same folder reached through a link.
    std::string root = resolvedDirectory(settingsDirectory);
    runDirectory_ = joinPath(root, "run");
    fallbackName_ = "tovak-" + shortDigest(root) + ".sock";
}

std::string PTYEndpoint::locator() const { return joinPath(runDirectory_, "pty.path"); }

// Takes the first path that fits: the run folder, then the user's runtime folder, then /tmp. A
// runtime folder whose path is too long falls through to /tmp just as a failure to obtain one
// does.
std::string PTYEndpoint::defaultSocketPath() const {
    std::string primary = joinPath(runDirectory_, "pty.sock");
    if (primary.size() <= maxPath) return primary;
    try {
        std::string temporary = joinPath(userRuntimeDirectory(), fallbackName_);
        if (temporary.size() <= maxPath) return temporary;
    } catch (const std::exception&) {
        // No safe private temporary folder: the last resort below, whose owner both ends check.
    }
    return "/tmp/" + fallbackName_;
}

std::string PTYEndpoint::socketPath() const {
    std::string primary = joinPath(runDirectory_, "pty.sock");
    // While the run folder's path is short enough the locator is not read at all, so its content
    // matters only for long paths.
    if (primary.size() <= maxPath) return primary;
    BoundedRead stored = readFileBounded(locator(), 4096);
    if (!stored.ok() || !isValidUtf8(stored.data)) return defaultSocketPath();
    const std::string& text = stored.data; // exactly as stored: no trimming
    size_t slash = text.rfind('/');
    // The stored text counts only if it is absolute, fits a socket address and ends in this
    // folder's own fallback name. A trailing line break already makes the name differ, and the
    // default path is used instead.
    if (startsWith(text, "/") && text.size() <= maxPath && slash != std::string::npos &&
        std::string_view(text).substr(slash + 1) == fallbackName_) {
        return text;
    }
    return defaultSocketPath();
}

void PTYEndpoint::prepareRunDirectory() const {
    createDirectories(runDirectory_, 0700);
    // The folder is checked through an open descriptor, and a symbolic link in its place is
    // refused. Owner check and mode change then apply to the same folder.
    int fd = ::open(runDirectory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw PTYStream::systemError(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        throw Failure::service("后台终端目录不属于当前用户");
    }
    // Narrows a folder that already existed with wider permissions.
    if (::fchmod(fd, 0700) != 0) {
        int e = errno;
        ::close(fd);
        throw PTYStream::systemError(e);
    }
    ::close(fd);
}

std::shared_ptr<PTYStream> PTYEndpoint::connectSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw PTYStream::systemError(errno);
    auto stream = std::make_shared<PTYStream>(fd);
    PTYStream::configure(fd, true);
    // A Unix-domain connect completes or fails at once, except that Linux answers EAGAIN while
    // the listener's backlog is full; that is worth a few short retries.
    Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        int rc = PTYStream::withAddress(path, [&](const sockaddr* address, socklen_t length) {
            return ::connect(fd, address, length);
        });
        if (rc == 0) break;
        int e = errno;
        if (e == EINTR) continue;
        // No socket file, or a file left behind with no listener: both mean that nobody is
        // serving, which connectOrLaunch takes as the signal to start the service. Other errors
        // are thrown, so they do not lead to a launch.
        if (e == ENOENT || e == ECONNREFUSED) return nullptr;
        // With pauses of 5 ms this allows about a hundred tries in the half second; after that
        // EAGAIN itself is thrown.
        if (e == EAGAIN && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        throw PTYStream::systemError(e);
    }
    // Checked before the stream is handed out, so nothing is exchanged with a listener of another
    // user. This matters most for the fallback in /tmp, where other users can create files too.
    if (!PTYStream::isSameUser(fd)) throw PTYStream::systemError(EACCES);
    return stream;
}

// The path is worked out again on each call, so a locator written since the last attempt is picked
// up while connectOrLaunch is polling.
std::shared_ptr<PTYStream> PTYEndpoint::connect() const { return connectSocket(socketPath()); }

std::vector<std::string> PTYEndpoint::commandLine(std::optional<std::int64_t> idleMilliseconds) const {
    // Uses defaultSocketPath and not socketPath: an old locator may guide a client, but it does
    // not decide where a new service listens.
    std::vector<std::string> args = {"serve", "--socket", defaultSocketPath(), "--run-directory", runDirectory_};
    if (idleMilliseconds) {
        args.push_back("--idle-ms");
        args.push_back(std::to_string(*idleMilliseconds));
    }
    return args;
}

// The content is read once, and both the digest in the name and the written copy come from those
// bytes. Name and content therefore agree even if the helper is replaced during the call, and an
// updated helper gets a new file name beside the old one.
std::string PTYEndpoint::installedHelper(const std::string& helper) const {
    std::string bytes = readProgram(helper);
    Sha256::Digest digest = Sha256::digest(bytes);
    std::string bin = joinPath(parentPath(runDirectory_), "bin");
    // Only a folder that nobody else can write to keeps a verified copy verified until it runs.
    ensurePrivateDirectory(bin);
    std::string installed = joinPath(bin, "tovak-pty-" + hexEncode(digest.data(), 6));
    if (holdsVerifiedCopy(installed, digest)) return installed;

    // The temporary file lies in the same folder as its target because rename can only replace a
    // file atomically within one file system. The random name keeps concurrent installs apart.
    std::string temporary = joinPath(bin, ".tovak-pty-" + makeUuid());
    // Removes the temporary file on every failure path. After a successful rename the name no
    // longer exists and the unlink has no effect.
    struct RemoveOnExit {
        const std::string& path;
        ~RemoveOnExit() { ::unlink(path.c_str()); }
    } cleanup{temporary};

    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) throw FileError("安装后台终端", temporary, errno);
    // fchmod sets the exact mode, since the umask may have taken bits away at open. fsync comes
    // before the rename so that the final name is not given to content that has not reached the
    // disk.
    if (!writeAll(fd, bytes) || ::fchmod(fd, 0700) != 0 || ::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        throw FileError("安装后台终端", temporary, e);
    }
    if (::close(fd) != 0) throw FileError("安装后台终端", temporary, errno);
    // Replaces a copy that failed the check; a concurrent install of the same content is harmless.
    if (::rename(temporary.c_str(), installed.c_str()) == 0) return installed;
    int e = errno;
    // Another process may have installed the same content in the meantime, in which case its copy
    // serves just as well.
    if (holdsVerifiedCopy(installed, digest)) return installed;
    throw PTYStream::systemError(e);
}

std::vector<std::string> PTYEndpoint::environmentCStrings(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> out;
    out.reserve(environment.size());
    for (const auto& [key, value] : environment) out.push_back(key + "=" + value);
    return out;
}

pid_t PTYEndpoint::spawnService(const std::string& executable, const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    // The posix_spawn functions return their error code instead of setting errno, hence
    // systemError(rc) throughout this function.
    if (int rc = posix_spawn_file_actions_init(&actions)) throw PTYStream::systemError(rc);
    posix_spawnattr_t attributes;
    if (int rc = posix_spawnattr_init(&attributes)) {
        posix_spawn_file_actions_destroy(&actions);
        throw PTYStream::systemError(rc);
    }
    struct Cleanup {
        posix_spawn_file_actions_t* actions;
        posix_spawnattr_t* attributes;
        ~Cleanup() {
            posix_spawn_file_actions_destroy(actions);
            posix_spawnattr_destroy(attributes);
        }
    } cleanup{&actions, &attributes};

    // Ignored signals and the signal mask would otherwise carry over into the service. Every
    // signal is reset except SIGKILL and SIGSTOP, whose handling cannot be changed, and the mask
    // is emptied.
    sigset_t defaults, mask;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigemptyset(&mask);
    // The default set and the mask take effect only with their flags set here. SETSID puts the
    // service in a session of its own, away from the caller's terminal. Each following step runs
    // only while rc is zero, so the first error is the one reported.
    int rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (!rc) rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (!rc) rc = posix_spawnattr_setsigmask(&attributes, &mask);
    if (!rc) rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!rc) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!rc) rc = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nothing of ours but the three streams reaches the service.
    if (!rc) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (rc) throw PTYStream::systemError(rc);

    std::vector<std::string> argvStrings;
    argvStrings.push_back(executable);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envStrings = environmentCStrings(currentEnvironment());
    std::vector<char*> argv, envp;
    // The pointers are taken only after both string vectors are complete, since growing a vector
    // can move its strings. The vectors must also stay alive until posix_spawn returns.
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    rc = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    if (rc) throw PTYStream::systemError(rc);
    return pid;
}

void PTYEndpoint::waitForExit(pid_t pid) {
    int status = 0;
    // Only an interrupted wait is repeated; any other error, such as no such child, ends the loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::shared_ptr<PTYStream> PTYEndpoint::connectOrLaunch(const std::optional<std::string>& helper,
                                                        std::optional<std::int64_t> idleMilliseconds) const {
    // A running service is used as it is, so a missing helper is an error only when something has
    // to be started.
    if (auto stream = connect()) return stream;
    if (!helper) throw Failure::service("找不到 tovak-pty");
    std::string installed = installedHelper(*helper);
    // The run folder has to exist before the spawn, because its path and usually the socket's lie
    // in the service's arguments.
    prepareRunDirectory();
    pid_t pid = spawnService(installed, commandLine(idleMilliseconds));
    // The service may outlive this call by far, so a detached thread waits for it; without that,
    // an ended service would stay a zombie as long as this process runs.
    std::thread([pid] { waitForExit(pid); }).detach();
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        // Only "nobody listens" keeps the loop going; an error thrown by connect ends the wait at
        // once. The deadline is tested after the pause, so there is at least one attempt after the
        // spawn.
        if (auto stream = connect()) return stream;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Clock::now() >= deadline) throw Failure::timeout();
    }
}

PTYEndpoint::Greeting PTYEndpoint::connectOrLaunchWithHello(const std::optional<std::string>& helper,
                                                            std::optional<std::int64_t> idleMilliseconds) const {
    for (int attempt = 0;; ++attempt) {
        // Stands outside the try block, so a failed connect or launch is reported directly; only a
        // connection lost during the greeting earns the second attempt. Each round builds a new
        // peer, as the dropped stream is of no further use.
        PTYPeer peer(connectOrLaunch(helper, idleMilliseconds));
        try {
            PTYProtocol::Hello hello = peer.hello(PTYProtocol::version);
            return Greeting{std::move(peer), hello};
        } catch (const Failure& failure) {
            // Passes on everything but a disconnect on the first attempt. A second disconnect is
            // thrown as well, so the loop runs twice at most.
            if (attempt > 0 || failure.kind() != Failure::Case::disconnected) throw;
        } catch (const POSIXError& error) {
            if (attempt > 0 || (error.code() != ECONNRESET && error.code() != EPIPE)) throw;
        }
    }
}

std::optional<std::string> PTYEndpoint::bundledHelper() {
    char buffer[PATH_MAX];
    // readlink does not add a terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    std::string program = joinPath(parentPath(std::string(buffer, static_cast<size_t>(n))), "tovak-pty");
    // access also reports X_OK for a folder that can be searched, hence the separate test for a
    // regular file.
    if (::access(program.c_str(), X_OK) != 0 || !isRegularFile(program)) return std::nullopt;
    return program;
}

} // namespace tovak
