#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// JSON-lines files that several processes append to: one record per line, only ever added at
// the end, read only up to the last line feed.

// Appends `record` (one line of compact JSON, without its line feed) with a single write to the
// file opened in append mode; a new file is created 0600 and missing folders 0700. When the file
// does not end in a line feed (an earlier write was torn), the record is preceded by one in the
// same write, so the torn line cannot swallow it. A link in place of the file or of its folder is
// refused. Throws FileError; a short write is an error.
void appendJsonLine(const std::string& path, std::string_view record);

// The complete, non-empty lines of the file in file order (a last line without its line feed is
// left out). With a limit, only the last `limit` of them, read from the end of the file, so a
// long file costs only its tail. An absent or unreadable file has no lines.
std::vector<std::string> readJsonLines(const std::string& path, std::optional<size_t> limit = std::nullopt);

} // namespace tovak
