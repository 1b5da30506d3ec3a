/*
 * Prepares the diffs of the all-changes page for lookup, marker placement and stepping, and caches
 * the result. A page computes its keys and offsets once, and its list of stops when first asked.
 * AllChangesPages keeps one full page per revision and one scoped page filtered from it.
 */
#include "Tovak/model/AllChangesPageData.h"

#include <algorithm>

namespace tovak {

namespace {

// The area prefix keeps two diffs of one path in different areas apart.
std::string keyOf(const FileDiff& d) { return std::string(rawText(d.area())) + ":" + d.file().path; }

std::vector<std::string> keysOf(const std::vector<FileDiff>& diffs) {
    std::vector<std::string> out;
    for (const FileDiff& d : diffs) out.push_back(keyOf(d));
    return out;
}

std::vector<std::string> fingerprintsOf(const std::vector<FileDiff>& diffs) {
    std::vector<std::string> out;
    for (const FileDiff& d : diffs) out.push_back(d.fingerprint());
    return out;
}

} // namespace

AllChangesPageData::AllChangesPageData(std::vector<FileDiff> d) : diffs(std::move(d)), keys(keysOf(diffs)), fingerprints(fingerprintsOf(diffs)) {
    std::int64_t slots = 0;
    for (size_t i = 0; i < diffs.size(); ++i) {
        byKey_.emplace(keys[i], &diffs[i]);
        offsets_[keys[i]] = slots;
        // A file without hunks still takes one slot: hunk counts 3, 0, 2 give offsets 0, 3, 4 and
        // a unit of 1/6.
        slots += std::max<std::int64_t>(1, std::int64_t(diffs[i].hunks().size()));
    }
    markerUnit_ = 1.0 / double(std::max<std::int64_t>(1, slots));
}

const std::vector<AllChangesStop>& AllChangesPageData::navigation(const std::set<std::string>& collapsed) {
    // Only the last collapsed set is cached, so a call with another set replaces the list behind
    // the earlier reference.
    if (navigation_ && navigation_->first == collapsed) return navigation_->second;
    std::vector<AllChangesStop> stops;
    for (size_t i = 0; i < diffs.size(); ++i) {
        if (collapsed.count(keys[i]) || diffs[i].hunks().empty()) {
            stops.push_back({keys[i], std::nullopt});
            continue;
        }
        for (const DiffHunk& h : diffs[i].hunks()) stops.push_back({keys[i], h.id});
    }
    navigation_ = std::make_pair(collapsed, std::move(stops));
    return navigation_->second;
}

std::shared_ptr<AllChangesPageData> AllChangesPages::page(std::uint64_t revision, const std::vector<FileDiff>& diffs,
                                                         const std::optional<std::vector<std::string>>& scope) {
    if (!full_ || full_->first != revision) {
        full_ = std::make_pair(revision, std::make_shared<AllChangesPageData>(diffs));
        // The scoped page was filtered from the previous full page, so it must go too.
        scoped_.reset();
    }
    // No scope means every diff, while an empty scope gives an empty page.
    if (!scope) return full_->second;
    if (scoped_ && scoped_->first == *scope) return scoped_->second;
    std::vector<FileDiff> kept;
    for (const FileDiff& d : full_->second->diffs)
        if (std::find(scope->begin(), scope->end(), d.file().path) != scope->end()) kept.push_back(d);
    scoped_ = std::make_pair(*scope, std::make_shared<AllChangesPageData>(std::move(kept)));
    return scoped_->second;
}

} // namespace tovak
