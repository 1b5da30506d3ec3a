#pragma once
// The trip from a diff into the editor and back: where editing starts (a line of the new file),
// whether a hunk still describes the text the editor holds, how a line number moves between two
// versions of a text, and how the diff finds its place again after the editor. Pure values.
#include "Tovak/model/ReviewPageValues.h"

#include "TovakCore/git/DiffTypes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tovak {

struct DiffEditPoint {
    std::int64_t line = 1;  // 1-based, in the new version of the file
    std::optional<DiffHunk> hunk;
    std::optional<std::int64_t> lineID;

    // The point of a hunk: the given line, else the first selected added line, else the first
    // selected removed line, else the first changed line. Nothing when no row qualifies.
    static std::optional<DiffEditPoint> make(const DiffHunk& hunk, const std::set<std::int64_t>& selected,
                                             std::optional<std::int64_t> lineID);
};

// Whether the hunk's new lines stand at their line numbers in `text` (no hunk: yes).
bool hunkMatchesText(const std::optional<DiffHunk>& hunk, std::string_view text);

// Carries a 1-based line of `oldText` to `newText` (never below 1).
std::int64_t mapLine(std::int64_t line, std::string_view oldText, std::string_view newText);

// The return record itself is the model's (DiffEditReturn, ReviewPageValues.h).
// The hunk of `diff` to show again: by id under the same fingerprint, else by header, else the
// hunk whose default edit point is nearest to the remembered line.
const DiffHunk* revealedHunk(const DiffEditReturn& reveal, const FileDiff& diff);
// The file key, "#edit-" and the line id (-1 without one).
std::string editAnchorID(const DiffEditReturn& reveal);

} // namespace tovak
