#pragma once
// The diffs the diff view shows and the all-changes page walks, read through the model's diff
// cache. A load stores a fresh id in `diffRequest` (or `allChangesRequest`) when it starts and
// installs nothing once a newer one replaced it. Cached diffs are handed out bound to the
// snapshot shown now, so every partial step taken from them is guarded by that snapshot.
#include "Tovak/model/TovakModel.h"

#include <optional>
#include <string>

namespace tovak::changes {

// At most this many diffs are kept; a store beyond it drops one entry.
inline constexpr size_t diffCacheLimit = 400;
// More selected files than this are not shown at once.
inline constexpr size_t selectionLimit = 50;

// The cached diff of `file` in `area`, valid for the current snapshot (same change, and the same
// revision or, without revisions, the same snapshot), bound to it; none otherwise.
std::optional<FileDiff> cachedDiff(const TovakModel& model, const FileChange& file, ChangeArea area);
// Stores a diff read under `fingerprint`; nothing when the snapshot moved on meanwhile.
void storeDiff(TovakModel& model, FileDiff diff, const std::string& fingerprint);
// The cached diff, or a read of it (stored when the repository is still the open one).
Deferred<FileDiff> loadDiff(TovakModel& model, const FileChange& file, ChangeArea area);

// Reads the selected files of `area` again (the first file of the area when none is selected).
// `keepLines` keeps the selected lines of diffs whose patch did not change.
Deferred<Done> loadSelectedDiffs(TovakModel& model, bool keepLines);
// A fresh request and one load for all requests of the same main-thread turn.
void requestDiffReload(TovakModel& model);
// Reads the neighbours of `path` in the visible list (next, previous, the one after next) into
// the cache in the background, for as long as the selection stays.
void schedulePrefetch(TovakModel& model, const std::optional<std::string>& path);

// Every diff of both areas for the review page, in batches (the first 8 files at once on an
// empty page, then 32 at a time); the final list puts files with unseen changes first, then the
// riskier ones. Later batches are read while earlier ones are installed, but never shown
// before them. A second call for the same repository and snapshot joins the running read.
Deferred<Done> loadAllChanges(TovakModel& model);

} // namespace tovak::changes
