/*
 * Turns changed diff lines into content keys and tracks in the model's ledger which of them have
 * been seen. Marking and testing both start from hunkKeys, which names a diff, looks its keys up
 * in the shared cache and computes them on a miss. A working diff's keys depend on the staged diff
 * of the same path, so the cache name covers both and a change to either leads to a new entry.
 * Ledger edits are made on a copy and handed to commit(), which stores it and schedules a save.
 * stagedReviewKeys stands apart: it reads the repository and does not touch the model.
 */
#include "Tovak/review/SeenMarking.h"

#include "Tovak/review/ReviewKeys.h"

#include <algorithm>

namespace tovak::review {

namespace {

// The fewest diffs the line-key cache holds; beyond it, the page's files and the shown diffs
// with room for a refresh that changed some of them.
constexpr size_t lineKeyCacheFloor = 600;
constexpr std::int64_t stagedPatchLimit = 4'000'000;

bool isChange(const DiffLine& line) { return line.kind == DiffLineKind::addition || line.kind == DiffLineKind::deletion; }

// Stores the copy when it differs from the model's ledger; the assignment moves the revision on.
void commit(TovakModel& model, ReviewLedger ledger) {
    if (ledger == model.review.reviewLedger.get()) return;
    model.review.reviewLedger = std::move(ledger);
    model.scheduleSave();
}

// The staged diff whose counts a working diff continues, or null for a staged diff, which starts
// its own. The pointer leads into `allChanges` and must not outlive that list.
const FileDiff* stagedCounterpart(const TovakModel& model, const FileDiff& diff) {
    if (diff.area() != ChangeArea::working) return nullptr;
    for (const FileDiff& d : model.review.allChanges.get()) {
        if (d.area() == ChangeArea::staged && d.file().path == diff.file().path) return &d;
    }
    return nullptr;
}

// A quarter is added to the diffs on show: 600 of them give 750, while 400 would give 500 and get
// the floor of 600.
size_t lineKeyCapacity(const TovakModel& model) {
    const size_t shown = model.review.allChanges->size() + model.changes.fileDiffs->size();
    return std::max(lineKeyCacheFloor, shown + shown / 4);
}

} // namespace

std::string fileKey(const FileDiff& diff) { return std::string(rawText(diff.area())) + ":" + diff.file().path; }

std::string lineKeyName(const FileDiff& diff, const FileDiff* staged) {
    std::string key = fileKey(diff);
    // A path cannot contain a NUL, so the end of the file key is unambiguous in the joined name.
    key += '\0';
    // A diff's fingerprint covers its patch text, so the pair names the keys exactly.
    key += diff.fingerprint();
    if (staged) {
        key += '\0';
        key += staged->fingerprint();
    }
    return key;
}

// Indexes the staged diffs by path first, so a long list is not searched again for each working
// diff. The map and the returned sources point into `diffs`, which has to outlive them.
std::vector<LineKeySource> lineKeySources(const FileDiffList& diffs) {
    std::map<std::string_view, const FileDiff*> stagedByPath;
    for (const FileDiff& d : diffs) {
        // The first staged diff of a path, as a single look-up finds it.
        if (d.area() == ChangeArea::staged) stagedByPath.emplace(d.file().path, &d);
    }
    std::vector<LineKeySource> out;
    out.reserve(diffs.size());
    for (const FileDiff& d : diffs) {
        if (d.hunks().empty()) continue;
        const FileDiff* staged = nullptr;
        if (d.area() == ChangeArea::working) {
            if (auto it = stagedByPath.find(d.file().path); it != stagedByPath.end()) staged = it->second;
        }
        out.push_back({&d, staged, lineKeyName(d, staged)});
    }
    return out;
}

// The staged diff is looked up once and used for both the name and the keys, so an entry cannot be
// filed under a fingerprint it was not computed from. The reference points into the cache: finish
// with it before something else is inserted.
const std::map<std::int64_t, std::string>& hunkKeys(TovakModel& model, const FileDiff& diff) {
    const FileDiff* staged = stagedCounterpart(model, diff);
    std::string key = lineKeyName(diff, staged);
    LineKeyCache& cache = model.review.lineKeyCache;
    if (const LineKeyCache::Keys* keys = cache.find(key)) return *keys;
    return cache.insert(std::move(key), reviewLineKeys(diff, staged), lineKeyCapacity(model));
}

size_t storeLineKeys(TovakModel& model, std::vector<std::pair<std::string, LineKeyCache::Keys>> keyed) {
    std::set<std::string> current;
    // Names are built afresh from the current list. They contain the fingerprints, so keys
    // computed from an older patch text find no match and are dropped without comparing diffs.
    for (LineKeySource& source : lineKeySources(model.review.allChanges)) current.insert(std::move(source.name));
    LineKeyCache& cache = model.review.lineKeyCache;
    const size_t capacity = lineKeyCapacity(model);
    size_t stored = 0;
    for (auto& [name, keys] : keyed) {
        // Keys asked for meanwhile were computed here already; replacing them would only move
        // the entry under a caller that holds it.
        if (!current.count(name) || cache.contains(name)) continue;
        cache.insert(std::move(name), std::move(keys), capacity);
        ++stored;
    }
    return stored;
}

std::vector<std::string> keysOf(TovakModel& model, const FileDiff& diff, const std::vector<DiffLine>& lines) {
    const auto& keys = hunkKeys(model, diff);
    std::vector<std::string> out;
    for (const DiffLine& line : lines) {
        if (auto it = keys.find(line.id); it != keys.end()) out.push_back(it->second);
    }
    return out;
}

void insertSeenKeys(TovakModel& model, const std::vector<std::string>& keys) {
    ReviewLedger ledger = model.review.reviewLedger;
    for (const std::string& key : keys) ledger.insert(key);
    commit(model, std::move(ledger));
}

// Call it after the step's undo entry has been pushed, because the keys go to the newest entry;
// earlier, they would be tied to the action before. An empty set returns first and leaves that
// entry alone.
void recordSeenKeys(TovakModel& model, const std::set<std::string>& keys) {
    if (keys.empty()) return;
    insertSeenKeys(model, std::vector<std::string>(keys.begin(), keys.end()));
    model.review.undoStacks.attachSeenKeys(model.repositoryKey(), keys);
}

// Context lines have no key and drop out in keysOf. The ledger is committed once per call, however
// many lines are marked.
void markHunks(TovakModel& model, const std::vector<DiffLine>& lines, const FileDiff& diff, bool seen) {
    std::vector<std::string> keys = keysOf(model, diff, lines);
    ReviewLedger ledger = model.review.reviewLedger;
    if (seen) {
        for (const std::string& key : keys) ledger.insert(key);
    } else {
        ledger.remove(keys);
    }
    commit(model, std::move(ledger));
}

void markFile(TovakModel& model, const FileDiff& diff, bool seen) {
    // A whole-file key stands for the entire diff, so no line keys are needed. Otherwise the hunks
    // are marked one by one, each with its own commit.
    if (auto key = reviewFileKey(diff)) {
        ReviewLedger ledger = model.review.reviewLedger;
        if (seen) ledger.insert(*key);
        else ledger.remove({*key});
        commit(model, std::move(ledger));
        return;
    }
    for (const DiffHunk& hunk : diff.hunks()) markHunks(model, hunk.lines, diff, seen);
}

std::set<std::string> stagedReviewKeys(GitRepository& repository, const std::vector<std::string>& paths) {
    std::set<std::string> keys;
    if (paths.empty()) return keys;
    try {
        const std::string patch = repository.stagedReviewPatch(stagedPatchLimit, paths);
        for (const PatchHunkKeys& hunk : patchHunkKeys(patch)) keys.insert(hunk.keys.begin(), hunk.keys.end());
    } catch (const std::exception&) {
        // Returns a new empty set rather than `keys`, so a failure halfway cannot pass on a
        // partial result.
        return {};
    }
    return keys;
}

std::set<std::int64_t> selectedLineIDs(const TovakModel& model, const DiffHunk& hunk, const FileDiff& diff) {
    std::set<std::int64_t> out;
    const LineSelection& selection = model.review.allChangesSelection;
    // The selection is stored by file key, so the staged and the working diff of one path have
    // separate selections.
    auto it = selection.find(fileKey(diff));
    if (it == selection.end()) return out;
    for (const DiffLine& line : hunk.lines) {
        // The file's selection spans its hunks, so walking this hunk's lines leaves out ids
        // selected in another one.
        if (isChange(line) && it->second.count(line.id)) out.insert(line.id);
    }
    return out;
}

bool hasUnseenChanges(TovakModel& model, const FileDiff& diff) {
    if (diff.area() != ChangeArea::staged) return false;
    const ReviewLedger& ledger = model.review.reviewLedger;
    // With a whole-file key that one look-up decides, and hunks are not examined.
    if (auto key = reviewFileKey(diff)) return !ledger.contains(*key);
    const auto& keys = hunkKeys(model, diff);
    for (const DiffHunk& hunk : diff.hunks()) {
        // One unseen line is enough: with two keyed lines and only the first in the ledger, `all`
        // turns false and the diff counts as unseen. Lines without a key affect neither flag.
        bool any = false, all = true;
        for (const DiffLine& line : hunk.lines) {
            auto it = keys.find(line.id);
            if (it == keys.end()) continue;
            any = true;
            all = all && ledger.contains(it->second);
        }
        // A hunk without a keyed line cannot have been seen.
        if (!any || !all) return true;
    }
    return false;
}

} // namespace tovak::review
