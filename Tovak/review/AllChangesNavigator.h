#pragma once
// The all-changes page's walk as pure functions over its stop list, and the words the page puts
// on its two decisions and on an agent turn. Kept apart from the page's widget so that the rules
// of the walk (no wrap for plain moves, wrap for the unseen search, the previous file's first
// stop) are plain code the page and its tests share.
#include "Tovak/model/AIBatch.h"
#include "Tovak/model/AllChangesPageData.h"

#include "TovakCore/git/DiffTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovak::review {

// The first stop of the next file (the same stop on the last file), or of the previous file (of
// the current one when it is the first). A cursor outside the list goes to the first stop going
// forward and to the last going backward.
std::int64_t fileStopIndex(const std::vector<AllChangesStop>& stops, std::int64_t from, bool forward);

// The nearest stop that `seen` rejects, stepping from `from` in the direction and wrapping round
// the ends, with `from` itself tried last; none when every stop is seen.
std::optional<std::int64_t> nextUnseenStop(const std::vector<AllChangesStop>& stops, std::int64_t from, bool forward,
                                           const std::function<bool(const AllChangesStop&)>& seen);

// The titles of accept and discard for a whole file (no hunk) or a hunk with `selected` chosen
// lines; no discard title where nothing may be discarded (a conflict or a submodule).
struct DecisionTitles {
    std::string accept;
    std::optional<std::string> discard;
    friend bool operator==(const DecisionTitles&, const DecisionTitles&) = default;
};
DecisionTitles actionTitles(const FileDiff& diff, const DiffHunk* hunk, std::int64_t selected);

// A rejection reason as it is kept: trimmed at both ends, every line break inside a space.
std::string cleanReason(const std::string& text);

// "HH:mm  " and the first 30 characters of the prompt ("…" when longer), or the note that no
// prompt was recorded.
std::string turnTitle(const AIBatch& turn);

} // namespace tovak::review
