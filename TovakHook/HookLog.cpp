#include "TovakHook/Hook.h"

#include "TovakCore/base/Time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tovak::hook {

namespace {

// The size of the regular file at `path`, or 0 when there is none yet.
off_t sizeOf(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_size;
}

// Cuts what a failed append left behind, so the log never keeps half a line. Only hook runs write
// these logs and they hold the repository lock, so nobody else appended meanwhile.
void truncateTo(const std::string& path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > size) {
        while (::ftruncate(fd, size) != 0 && errno == EINTR) {
        }
    }
    ::close(fd);
}

// The log is one entry per line: a description that spans lines (a file error names its path on
// one line and the system's reason on the next) is joined with spaces.
void appendOneLine(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
}

} // namespace

std::string errorLine(double unixSeconds, std::string_view message, std::string_view error) {
    std::string line = iso8601(unixSeconds);
    line += ' ';
    appendOneLine(line, message);
    line += "：";
    appendOneLine(line, error);
    line += '\n';
    return line;
}

void logHookError(std::string_view message, std::string_view error, const std::string& gitDir) {
    try {
        std::string path = AIEventStore::errorLog(gitDir);
        std::string line = errorLine(unixNow(), message, error);
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        if (fd < 0) return;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        ssize_t n;
        do {
            n = ::write(fd, line.data(), line.size());
        } while (n < 0 && errno == EINTR);
        if (n >= 0 && static_cast<size_t>(n) != line.size()) {
            while (::ftruncate(fd, st.st_size) != 0 && errno == EINTR) {
            }
        }
        ::close(fd);
    } catch (...) {
        // The error log is the last resort: nothing is left to tell.
    }
}

void logHookError(std::string_view message, const std::exception& error, const std::string& gitDir) {
    logHookError(message, std::string_view(error.what()), gitDir);
}

void appendEvent(const AIEvent& event, const std::string& gitDir) {
    std::string path;
    off_t before = 0;
    try {
        path = AIEventStore::events(gitDir);
        before = sizeOf(path);
        AIEventStore::append(event, gitDir);
    } catch (const std::exception& error) {
        if (!path.empty()) truncateTo(path, before);
        logHookError("没能记下这次钩子的事件", error, gitDir);
    } catch (...) {
        if (!path.empty()) truncateTo(path, before);
    }
}

} // namespace tovak::hook
