#pragma once
// Content keys: what the review remembers as "seen". A changed line is named by its file's path,
// its sign, its text and how many identical changed lines of the same file come before it, never
// by hunk ids or line numbers, so staging, splitting or moving hunks keeps what was seen seen.
// The keys of a parsed staged diff and of the staged patch text agree, and a working-tree line
// continues the count after the staged occurrences of the same line, so the keys of a file's two
// areas together survive staging. Pure functions; any thread.
#include "Tovak/model/ReviewLedger.h"
#include "Tovak/model/ReviewPageValues.h"

#include "TovakCore/git/DiffTypes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {
namespace review {

// The first 8 bytes of the SHA-256 of the text's UTF-8 bytes, as 16 lower-case hex digits.
// (The git layer's sha256Hex is the whole digest; this is the review's short form.)
std::string sha256Hex(std::string_view text);

} // namespace review

// Line id → key, for every added or removed line of the diff. `staged`, when it is the staged diff
// of the same path and `diff` is a working one, seeds the occurrence counts.
std::map<std::int64_t, std::string> reviewLineKeys(const FileDiff& diff, const FileDiff* staged = nullptr);
// The one key of a diff without hunks (binary, mode-only); nothing when it has hunks.
std::optional<std::string> reviewFileKey(const FileDiff& diff);

struct PatchHunkKeys {
    std::string path;
    std::vector<std::string> keys;
    friend bool operator==(const PatchHunkKeys&, const PatchHunkKeys&) = default;
};
// The keys of every hunk with a changed line in a unified patch text (the staged review patch).
std::vector<PatchHunkKeys> patchHunkKeys(std::string_view patch);
// The keys the lines of a whole text get as added lines of a file at `path` (an untracked file).
std::vector<std::string> addedLineKeys(const std::string& path, std::string_view text);

// False for a working-tree diff; for a staged one, whether its whole-file key or one of its line
// keys is not in the ledger.
bool hasUnseenChanges(const FileDiff& diff, const ReviewLedger& ledger);

// A file's lines for re-anchoring comments: nothing above 8 MiB or with a zero byte; invalid
// UTF-8 replaced; split at LF and CR LF (a lone CR stays); a final line break gives a last empty line.
std::optional<std::vector<std::string>> textLines(std::string_view bytes);

// The reviewable items of a list of diffs (hunks with changed lines, files without hunks) and how
// many of them are wholly in `seen`.
ReviewTally tallyReview(const std::vector<FileDiff>& diffs, const std::set<std::string>& seen);

} // namespace tovak
