#include "Tovak/review/ReviewPage.h"

#include "Tovak/review/ReviewKeys.h"
#include "Tovak/review/SeenMarking.h"

namespace tovak::review {

std::shared_ptr<AllChangesPageData> reviewPage(TovakModel& model) {
    std::optional<std::vector<std::string>> scope;
    if (const OptionalText& turn = model.review.turnFilter; turn) {
        for (const AIBatch& b : model.review.aiBatches.get())
            if (b.id == *turn) scope = b.paths;
    }
    return model.review.allChangesPages.page(model.review.allChangesRevision, model.review.allChanges, scope);
}

const AllChangesPageData::Progress& pageProgress(TovakModel& model, AllChangesPageData& page) {
    const std::uint64_t revision = model.review.reviewLedgerRevision;
    if (page.progress && page.progress->first == revision) return page.progress->second;
    const std::set<std::string>& seen = model.review.reviewLedger->keys();
    AllChangesPageData::Progress out;
    if (seen.empty()) {
        out.tally = tallyReview(page.diffs, seen);
    } else {
        for (size_t i = 0; i < page.diffs.size(); ++i) {
            const FileDiff& d = page.diffs[i];
            const std::string& key = page.keys[i];
            if (d.hunks().empty()) {
                ++out.tally.hunks;
                if (auto fileKey = reviewFileKey(d); fileKey && seen.count(*fileKey)) {
                    ++out.tally.seen;
                    out.seenFiles.insert(key);
                }
                continue;
            }
            const auto& lineKeys = hunkKeys(model, d);
            std::set<std::string> seenHunks;
            for (const DiffHunk& h : d.hunks()) {
                bool any = false, all = true;
                for (const DiffLine& l : h.lines) {
                    auto it = lineKeys.find(l.id);
                    if (it == lineKeys.end()) continue;
                    any = true;
                    all = all && seen.count(it->second);
                }
                if (!any) continue;
                ++out.tally.hunks;
                if (all) {
                    ++out.tally.seen;
                    seenHunks.insert(h.id);
                }
            }
            if (seenHunks.size() == d.hunks().size()) out.seenFiles.insert(key);
            if (!seenHunks.empty()) out.seenHunks[key] = std::move(seenHunks);
        }
    }
    page.progress = std::make_pair(revision, std::move(out));
    return page.progress->second;
}

ReviewTally reviewTally(TovakModel& model) {
    auto page = model.review.allChangesPages.page(model.review.allChangesRevision, model.review.allChanges, std::nullopt);
    return pageProgress(model, *page).tally;
}

} // namespace tovak::review
