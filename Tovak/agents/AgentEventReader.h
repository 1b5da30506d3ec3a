#pragma once
// Reads what the hook appended to a repository's event log since a byte offset, off the main
// thread and without model state. Only complete lines are consumed, so a line the hook is still
// writing is read again next time; a log found shorter than the offset was rewritten or removed,
// and the caller starts that repository over.
#include "Tovak/model/AIBatch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

// The first read of a log (and every read after a reset) looks at no more than its tail.
inline constexpr std::uint64_t firstReadTailBytes = 4194304;

// Nothing when there is nothing to apply (no log, an unreadable one, no new bytes).
std::optional<AIEventRead> readAgentEvents(const std::string& gitDir, std::uint64_t from);

// New lines of the hook's error log since `previous` (the last five, file order); `end` is where
// the log ends now. With no previous offset nothing is shown: errors logged while nobody watched
// stay unshown. Nothing when the log cannot be opened.
struct HookErrorRead {
    std::uint64_t end = 0;
    std::vector<std::string> lines;
};
std::optional<HookErrorRead> readHookErrors(const std::string& gitDir, std::optional<std::uint64_t> previous);

// The git directory of the repository holding `path`, following a worktree's ".git" file.
std::optional<std::string> gitDirectory(const std::string& path);

} // namespace tovak
