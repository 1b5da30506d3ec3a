#pragma once
// The lines an action would change, marked in the rows while the pointer rests on its button.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace tovak {

struct DiffActionPreview {
    std::optional<std::string> hunkID;  // absent: every hunk of the file
    std::set<std::int64_t> lineIDs;     // empty: the whole hunk
    friend bool operator==(const DiffActionPreview&, const DiffActionPreview&) = default;
};

} // namespace tovak
