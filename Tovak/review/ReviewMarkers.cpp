/*
 * Turns files, comments and search hits into ticks, and folds ticks into the rail's cells.
 * pageMarkers and searchMarkers share one scale: a file's offset plus the hunk's index gives a
 * page slot, which slotPosition turns into a fraction of the page. slotGroups then spreads those
 * fractions over the rail's own, coarser or finer, slots, and nextMarker walks within one of them.
 * PageMarkerCache keeps a built list until its page, root or comments revision changes.
 */
#include "Tovak/review/ReviewMarkers.h"

#include "Tovak/review/ReviewComments.h"

#include <algorithm>

namespace tovak::review {

std::map<std::int64_t, std::vector<ReviewMarker>> slotGroups(const std::vector<ReviewMarker>& markers, std::int64_t slotCount) {
    const std::int64_t n = std::max<std::int64_t>(1, slotCount);
    std::map<std::int64_t, std::vector<ReviewMarker>> out;
    for (const ReviewMarker& m : markers) {
        // With 10 slots, position 0.97 gives 9.7 and so slot 9; position 1.0 gives 10, which the
        // min pulls back to 9. A negative position lands in slot 0.
        const double at = std::max(0.0, m.position) * static_cast<double>(n);
        const std::int64_t slot = std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(at));
        out[slot].push_back(m);
    }
    return out;
}

const ReviewMarker& nextMarker(const std::vector<ReviewMarker>& slot, const std::optional<ReviewMarker::Destination>& last) {
    if (last) {
        // The modulo wraps from the last marker to the first. A `last` from another slot is not
        // found and falls through to the front, so the slot must not be empty.
        for (size_t i = 0; i < slot.size(); ++i)
            if (slot[i].id == *last) return slot[(i + 1) % slot.size()];
    }
    return slot.front();
}

namespace {

// A missing or unknown hunk id counts as index 0, which puts the marker at the file's own first
// slot instead of dropping it.
std::int64_t hunkIndex(const FileDiff& diff, const std::optional<std::string>& id) {
    if (!id) return 0;
    const auto& hunks = diff.hunks();
    for (size_t i = 0; i < hunks.size(); ++i)
        if (hunks[i].id == *id) return static_cast<std::int64_t>(i);
    return 0;
}

double slotPosition(const AllChangesPageData& page, std::int64_t slot) { return (static_cast<double>(slot) + 0.5) * page.markerUnit(); }

} // namespace

std::vector<ReviewMarker> pageMarkers(const AllChangesPageData& page,
                                      const std::map<std::string, std::vector<ReviewComment>>& commentsByFile,
                                      const std::function<bool(const FileDiff&)>& highRisk) {
    std::vector<ReviewMarker> out;
    for (size_t i = 0; i < page.diffs.size(); ++i) {
        const FileDiff& diff = page.diffs[i];
        const std::string& key = page.keys[i];
        auto at = page.offsets().find(key);
        const std::int64_t offset = at == page.offsets().end() ? 0 : at->second;
        if (highRisk && highRisk(diff))
            out.push_back({ReviewMarker::File{key, std::nullopt, std::nullopt}, slotPosition(page, offset), ThemeToken::removed,
                           "高风险 · " + diff.file().path});
        auto comments = commentsByFile.find(key);
        if (comments == commentsByFile.end()) continue;
        for (const ReviewComment& c : comments->second) {
            if (c.outdated || isReaderComment(c)) continue;
            const auto hunk = commentHunkID(c, diff);
            out.push_back({ReviewMarker::File{key, hunk, c.id}, slotPosition(page, offset + hunkIndex(diff, hunk)),
                           ThemeToken::modified, "评论 · " + c.path + ":" + lineLabel(c)});
        }
    }
    return out;
}

std::vector<ReviewMarker> searchMarkers(const AllChangesPageData& page, const std::vector<MarkedHit>& hits) {
    std::vector<ReviewMarker> out;
    // Hunk positions of a file, built at its first hit.
    std::map<std::string, std::map<std::string, std::int64_t>> positions;
    // `n` also counts the hits skipped below, so a Match index stays the hit's place in `hits`,
    // and the title shows that place plus one.
    for (size_t n = 0; n < hits.size(); ++n) {
        const MarkedHit& hit = hits[n];
        auto diff = page.byKey().find(hit.fileKey);
        auto offset = page.offsets().find(hit.fileKey);
        if (diff == page.byKey().end() || offset == page.offsets().end()) continue;
        auto [table, fresh] = positions.try_emplace(hit.fileKey);
        if (fresh) {
            const auto& hunks = diff->second->hunks();
            for (size_t i = 0; i < hunks.size(); ++i) table->second.emplace(hunks[i].id, static_cast<std::int64_t>(i));
        }
        std::int64_t index = 0;
        if (hit.hunkID)
            if (auto it = table->second.find(*hit.hunkID); it != table->second.end()) index = it->second;
        out.push_back({ReviewMarker::Match{static_cast<std::int64_t>(n)}, slotPosition(page, offset->second + index), ThemeToken::accent,
                       "第 " + std::to_string(n + 1) + " 项 · " + diff->second->file().path});
    }
    return out;
}

const std::vector<ReviewMarker>& PageMarkerCache::markers(const std::shared_ptr<AllChangesPageData>& page,
                                                          const std::optional<std::string>& root, std::uint64_t commentsRevision,
                                                          const std::function<std::vector<ReviewMarker>()>& build) {
    // The weak pointer tells a new page at a reused address from the cached one; the raw address
    // tells a null page from an expired one, as lock() gives null for both.
    const bool same = value_ && page_.lock() == page && pageAddress_ == page.get() && root_ == root && revision_ == commentsRevision;
    if (!same) {
        // build() comes first, so if it throws the old list keeps its old keys. The returned
        // reference holds until the next rebuild.
        value_ = build();
        page_ = page;
        pageAddress_ = page.get();
        root_ = root;
        revision_ = commentsRevision;
    }
    return *value_;
}

} // namespace tovak::review
