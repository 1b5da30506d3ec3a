#pragma once
// One process told apart from any later one that gets the same number: its pid and the start
// time the kernel keeps for it. Leftovers of an operation (backup folders, temporary files) carry
// the identity of the process that made them, so the next process can tell those of a process
// that ended (crashed, killed, powered off) from those of one still at work, and remove only
// the former.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

struct ProcessIdentity {
    pid_t pid = 0;
    std::uint64_t startTicks = 0;  // clock ticks after boot, the 22nd field of /proc/<pid>/stat

    // This process (also in a child forked without exec).
    static ProcessIdentity current();
    // The identity of a running process; nothing when it does not run or cannot be read.
    static std::optional<ProcessIdentity> of(pid_t pid);

    // "<pid>-<startTicks>", the form used in file names.
    std::string text() const;
    // The form of text(); nothing for anything else (signs, blanks, leading zeros, a zero pid).
    static std::optional<ProcessIdentity> parse(std::string_view text);

    // Whether the process still runs. A process whose record cannot be read for a reason other
    // than its absence counts as running, so nothing of a live process is ever taken for a leftover.
    bool isRunning() const;

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// The start time in a "/proc/<pid>/stat" text, counted after the last ")" so that a program name
// with blanks or parentheses cannot shift the fields.
std::optional<std::uint64_t> parseStartTicks(std::string_view stat);

} // namespace tovak
