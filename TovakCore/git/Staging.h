#pragma once
// What partial staging shares with the partial discard of the work tree.
#include "TovakCore/git/GitRepository.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// One stage-0 index entry of a regular file.
struct IndexEntry {
    std::string mode;    // "100644" or "100755"
    std::string object;  // blob id
    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// The paths, each followed by one NUL byte, for "--pathspec-from-file=-" with "--pathspec-file-nul".
std::string pathspecInput(const std::vector<std::string>& paths);

// The single stage-0 entry of the path. TovakError::staleSnapshot when there is none, several
// (a conflict) or another path; TovakError::unsupported when it is not a regular file.
IndexEntry readIndexEntry(const std::string& path, const GitProcess& runner);

// Applies the selected added and removed lines of one hunk to a text: with `reverse` false the
// text is the hunk's old side and the changes are applied to it; with `reverse` true it is the
// new side and the changes are taken back out. An absent selection means every changed line.
// Lines are split at line feeds only, so carriage returns stay part of the text on both sides.
// Throws TovakError::unsupported (unreadable header, unsupported meta line),
// TovakError::staleSnapshot (the text does not match the hunk) or TovakError::invalidSelection.
std::string applySelectedLines(std::string_view text, std::string_view header, const std::vector<DiffLine>& lines,
                               const std::optional<std::set<std::int64_t>>& selection, bool reverse);

} // namespace tovak
