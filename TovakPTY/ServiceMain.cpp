#include "TovakPTY/ServiceMain.h"

#include "TovakCore/base/Error.h"
#include "TovakCore/base/FileIO.h"
#include "TovakPTY/PTYServer.h"
#include "TovakPTY/PTYShim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <memory>
#include <thread>

namespace tovak {

namespace {

constexpr off_t logLimit = 1'048'576;
constexpr size_t logEntryLimit = 1024;

// A decimal count of milliseconds from 1 to `most`, with an optional sign and nothing else.
std::optional<int> parseMilliseconds(std::string_view text, int most) {
    size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > 1'000'000) return std::nullopt; // far past the range; stops overflow
    }
    if (negative) value = -value;
    if (value < 1 || value > most) return std::nullopt;
    return static_cast<int>(value);
}

std::string absoluteFolder(const std::string& path) {
    if (!path.empty() && path.front() == '/') return normalizePath(path);
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return normalizePath(joinPath(cwd, path));
}

enum class LockOutcome { taken, heldByAnother, failed };

// Another service of this run folder may be in its last moments (it has already closed its
// socket); give it about a second to let go of the lock.
LockOutcome takeLock(int fd) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::taken;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return LockOutcome::failed;
        if (std::chrono::steady_clock::now() >= giveUp) return LockOutcome::heldByAnother;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A start that cannot go on is told on standard error (whoever started the service by hand sees
// it) and in the log, when the run folder lets it be written.
int failStart(const std::string& message, const std::string& runDirectory) {
    std::string line = message + "\n";
    ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
    appendPTYServiceLog(message, runDirectory);
    return 1;
}

} // namespace

std::optional<PTYServiceOptions> parsePTYServiceCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.size() < 3 || arguments[0] != "serve" || arguments[1] != "--socket") return std::nullopt;
    PTYServiceOptions options;
    options.socketPath = arguments[2];
    if (options.socketPath.empty() || options.socketPath.front() != '/') return std::nullopt;
    if ((arguments.size() - 3) % 2 != 0) return std::nullopt;
    bool idleSeen = false, stallSeen = false;
    for (size_t i = 3; i < arguments.size(); i += 2) {
        const std::string& option = arguments[i];
        const std::string& value = arguments[i + 1];
        if (option == "--run-directory") {
            if (options.runDirectory || value.empty()) return std::nullopt;
            options.runDirectory = value;
        } else if (option == "--idle-ms") {
            if (idleSeen) return std::nullopt;
            std::optional<int> idle = parseMilliseconds(value, 10'000);
            if (!idle) return std::nullopt;
            options.idleMilliseconds = *idle;
            idleSeen = true;
        } else if (option == "--stall-ms") {
            if (stallSeen) return std::nullopt;
            std::optional<int> stall = parseMilliseconds(value, 60'000);
            if (!stall) return std::nullopt;
            options.stallMilliseconds = *stall;
            stallSeen = true;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

void appendPTYServiceLog(std::string_view message, const std::string& runDirectory) {
    std::string path = joinPath(runDirectory, "pty.log");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S +0000", &utc);
    std::string entry = std::string(stamp) + ": " + std::string(message) + "\n";
    if (entry.size() > logEntryLimit) entry.resize(logEntryLimit);
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || end + static_cast<off_t>(entry.size()) > logLimit) {
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
            ::close(fd);
            return;
        }
    }
    ssize_t written = ::write(fd, entry.data(), entry.size());
    (void)written; // a short write is not retried
    ::close(fd);
}

int runPTYService(const std::vector<std::string>& arguments) {
    std::optional<PTYServiceOptions> options = parsePTYServiceCommandLine(arguments);
    if (!options) return 64;

    mode_t previousMask = ::umask(077);
    std::string runDirectory =
        options->runDirectory ? absoluteFolder(*options->runDirectory) : parentPath(options->socketPath);

    // Never closed: the lock lasts as long as the process. Only another service holding it ends
    // the start quietly; a lock that cannot be had at all (a missing or unwritable run folder, a
    // folder or link in its place) is a failed start, never mistaken for a service that runs.
    std::string lockPath = joinPath(runDirectory, "pty.lock");
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) {
        std::string reason = systemErrorText(errno);
        return failStart("后台终端的锁文件无法打开：" + lockPath + "：" + reason, runDirectory);
    }
    switch (takeLock(lock)) {
    case LockOutcome::taken: break;
    case LockOutcome::heldByAnother: return 0;
    case LockOutcome::failed: {
        std::string reason = systemErrorText(errno);
        return failStart("后台终端的锁文件无法加锁：" + lockPath + "：" + reason, runDirectory);
    }
    }

    // Before the socket exists: a SIGTERM that comes once a client can reach the service must
    // lead to the orderly shutdown (socket and locator removed), never to the default death.
    tovak_install_pty_shutdown_handler();
    std::unique_ptr<PTYServer> server;
    try {
        server = std::make_unique<PTYServer>(options->socketPath, runDirectory, options->idleMilliseconds,
                                             options->stallMilliseconds);
    } catch (const std::exception& error) {
        return failStart(error.what(), runDirectory);
    }
    appendPTYServiceLog("后台终端服务已启动", runDirectory);
    // Shells inherit the mask the service was started with; only our own files were made under 077.
    ::umask(previousMask);
    try {
        server->run();
    } catch (const std::exception& error) {
        server.reset();
        return failStart(error.what(), runDirectory);
    }
    server.reset();
    return 0;
}

} // namespace tovak
