#include "TovakCore/base/ProcessIdentity.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

namespace tovak {

namespace {

constexpr size_t statLimit = 64 * 1024;

// Plain decimal digits without a leading zero (except "0" itself), as the kernel prints them.
std::optional<std::uint64_t> parseDigits(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string statPath(pid_t pid) { return "/proc/" + std::to_string(pid) + "/stat"; }

} // namespace

std::optional<std::uint64_t> parseStartTicks(std::string_view stat) {
    size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    // After the name: state (3), parent (4), ..., start time (22).
    std::vector<std::string> fields = splitNonEmpty(trimNewlines(stat.substr(close + 1)), ' ');
    if (fields.size() < 20) return std::nullopt;
    return parseDigits(fields[19]);
}

std::optional<ProcessIdentity> ProcessIdentity::of(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    BoundedRead r = readFileBounded(statPath(pid), statLimit);
    if (!r.ok()) return std::nullopt;
    std::optional<std::uint64_t> ticks = parseStartTicks(r.data);
    if (!ticks) return std::nullopt;
    return ProcessIdentity{pid, *ticks};
}

ProcessIdentity ProcessIdentity::current() {
    // A start time of 0 says that /proc could not be read; isRunning() then judges nothing.
    static const ProcessIdentity self = ProcessIdentity::of(::getpid()).value_or(ProcessIdentity{::getpid(), 0});
    pid_t pid = ::getpid();
    if (self.pid == pid) return self;
    // A child forked without exec is a process of its own.
    return ProcessIdentity::of(pid).value_or(ProcessIdentity{pid, 0});
}

std::string ProcessIdentity::text() const { return std::to_string(pid) + "-" + std::to_string(startTicks); }

std::optional<ProcessIdentity> ProcessIdentity::parse(std::string_view text) {
    size_t dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::optional<std::uint64_t> pid = parseDigits(text.substr(0, dash));
    std::optional<std::uint64_t> ticks = parseDigits(text.substr(dash + 1));
    if (!pid || !ticks || *pid == 0 || *pid > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
    return ProcessIdentity{static_cast<pid_t>(*pid), *ticks};
}

bool ProcessIdentity::isRunning() const {
    const ProcessIdentity self = current();
    if (self.startTicks == 0) return true;
    if (pid == self.pid) return *this == self;
    BoundedRead r = readFileBounded(statPath(pid), statLimit);
    if (r.status == BoundedRead::Status::missing) return false;
    if (r.status == BoundedRead::Status::error && r.error == ESRCH) return false;  // ended while being read
    if (!r.ok()) return true;
    std::optional<std::uint64_t> ticks = parseStartTicks(r.data);
    // The number now belongs to a later process when the start time differs.
    return !ticks || *ticks == startTicks;
}

} // namespace tovak
