#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// One entry of the stash list. A stash is always named by its commit id, never by its position:
// positions shift whenever a stash is added or removed.
struct StashEntry {
    std::string id;
    std::int64_t index = 0;  // position as git printed it, 0 for the newest
    double date = 0;         // committer time, whole seconds since 1970
    std::string branch;      // empty when the subject names none
    std::string message;

    friend bool operator==(const StashEntry&, const StashEntry&) = default;
};

// Reads `git stash list -z --format=%H%x01%ct%x01%gs`; never fails.
std::vector<StashEntry> parseStashList(std::string_view text);

// The subject under which a stash is stored back: "On <branch>: <message>", or the message alone.
std::string stashStoreMessage(const StashEntry& entry);

} // namespace tovak
