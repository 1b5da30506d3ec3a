#pragma once
// What the user has seen, as the model changes it: the review page's seen toggles, the keys that
// became staged through an accept or a staging step (tied to that step's undo entry, so undoing
// it makes them unseen again), and the line keys of a diff that every one of them starts from.
// A change of the ledger is stored only when its order or keys differ, and then saved debounced.
#include "Tovak/model/TovakModel.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tovak::review {

// Line id → content key of every added or removed line of `diff`; a working diff continues the
// counts of the staged diff of the same path in `allChanges`. Cached by the diffs' fingerprints;
// computed here when not cached yet, so a caller never waits for the worker that keys a page.
const std::map<std::int64_t, std::string>& hunkKeys(TovakModel& model, const FileDiff& diff);

// The name the line-key cache keeps a diff's keys under: its file key and fingerprint, and the
// fingerprint of the staged diff whose counts it continues.
std::string lineKeyName(const FileDiff& diff, const FileDiff* staged);
// A diff with hunks of a list, the staged diff of the same list it continues, and its name.
struct LineKeySource {
    const FileDiff* diff = nullptr;
    const FileDiff* staged = nullptr;
    std::string name;
};
// Every diff of `diffs` with hunks (one without has a whole-file key instead), in list order.
std::vector<LineKeySource> lineKeySources(const FileDiffList& diffs);
// Stores keys computed off the main thread, by name. A name that no diff of `allChanges` has
// now (its diff or its staged counterpart changed meanwhile) is dropped, and so is one already
// cached. Returns how many were stored.
size_t storeLineKeys(TovakModel& model, std::vector<std::pair<std::string, LineKeyCache::Keys>> keyed);
// The keys of `lines` in their order, skipping lines without one.
std::vector<std::string> keysOf(TovakModel& model, const FileDiff& diff, const std::vector<DiffLine>& lines);

// Inserts in order with the ledger's cap; stores and saves only when something changed.
void insertSeenKeys(TovakModel& model, const std::vector<std::string>& keys);
// Keys that were just staged: inserted, and added to the newest undo entry of the repository.
void recordSeenKeys(TovakModel& model, const std::set<std::string>& keys);
void markHunks(TovakModel& model, const std::vector<DiffLine>& lines, const FileDiff& diff, bool seen);
void markFile(TovakModel& model, const FileDiff& diff, bool seen);

// The content keys of the staged lines of `paths`, read from the staged patch (at most 4,000,000
// bytes; what lies beyond the cut gets no key). Every failure is the empty set. Off the main thread.
std::set<std::string> stagedReviewKeys(GitRepository& repository, const std::vector<std::string>& paths);

// "staged:path" or "working:path".
std::string fileKey(const FileDiff& diff);
// The ids of the hunk's changed lines that are selected on the review page.
std::set<std::int64_t> selectedLineIDs(const TovakModel& model, const DiffHunk& hunk, const FileDiff& diff);
// Whether a staged diff holds content not in the ledger; never for a working-tree diff.
bool hasUnseenChanges(TovakModel& model, const FileDiff& diff);

} // namespace tovak::review
