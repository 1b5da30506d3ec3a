#include "TovakCore/base/Log.h"

#include <unistd.h>

#include <mutex>

namespace tovak {

std::string maskCredentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t scheme = text.find("://", i);
        if (scheme == std::string_view::npos) break;
        size_t hostStart = scheme + 3;
        // The authority ends at the first "/", "?", "#" or whitespace.
        size_t end = hostStart;
        while (end < text.size()) {
            char c = text[end];
            if (c == '/' || c == '?' || c == '#' || c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\'' || c == '"') break;
            ++end;
        }
        size_t at = text.substr(hostStart, end - hostStart).rfind('@');
        out.append(text.substr(i, hostStart - i));
        if (at != std::string_view::npos) {
            out.append("***");
            out.append(text.substr(hostStart + at, end - hostStart - at));
        } else {
            out.append(text.substr(hostStart, end - hostStart));
        }
        i = end;
    }
    out.append(text.substr(i));
    return out;
}

void logMessage(LogLevel level, std::string_view message) {
    static std::mutex mutex;
    std::string line = "local.tovak";
    line += level == LogLevel::error ? " [error] " : level == LogLevel::info ? " [info] " : " [debug] ";
    std::string masked = maskCredentials(message);
    for (char& c : masked) if (c == '\n') c = ' ';
    line += masked;
    line += '\n';
    std::lock_guard lock(mutex);
    ssize_t unused = ::write(STDERR_FILENO, line.data(), line.size());
    (void)unused;
}

void logFailure(std::string_view what, std::string_view error) {
    std::string text(what);
    text += ": ";
    text += error;
    logMessage(LogLevel::error, text);
}

} // namespace tovak
