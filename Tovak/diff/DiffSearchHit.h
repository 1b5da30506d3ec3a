#pragma once
// One occurrence of a search query in the shown text of a diff line. The range counts UTF-16
// units of the line's display form, the unit a QString indexes, so a view highlights it as is.
#include <cstdint>
#include <optional>
#include <string>

namespace tovak {

struct Utf16Range {
    std::int64_t location = 0;
    std::int64_t length = 0;
    std::int64_t end() const { return location + length; }
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

struct DiffSearchHit {
    std::string fileKey;                // "staged:" or "working:" and the path
    std::optional<std::string> hunkID;  // absent for an untracked file's rows
    std::int64_t lineID = 0;
    Utf16Range range;
    friend bool operator==(const DiffSearchHit&, const DiffSearchHit&) = default;
};

} // namespace tovak
