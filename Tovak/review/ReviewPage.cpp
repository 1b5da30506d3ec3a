#include "Tovak/review/ReviewPage.h"

#include "Tovak/review/ReviewKeys.h"
#include "Tovak/review/SeenMarking.h"

#include <algorithm>
#include <iterator>
#include <functional>
#include <utility>

namespace tovak {

namespace {

// One file's part of the page's progress.
struct FileProgress {
    ReviewTally tally;
    std::set<std::string> seenHunks;
    bool seenFile = false;
};

} // namespace

// The seen keys the progress was counted against, each file's part of it, and which files each
// key belongs to: a ledger change recounts the files of the keys that came or went.
struct PageProgressIndex {
    std::set<std::string> seen;
    std::vector<FileProgress> files;
    // (key hash, file) pairs sorted, without repeats: a key that shares a hash only has another
    // file counted again. One flat list, not a map of lists, because a page holds tens of
    // thousands of keys and the first seen mark builds it whole.
    std::vector<std::pair<size_t, size_t>> filesOfKey;
};

} // namespace tovak

namespace tovak::review {

std::shared_ptr<AllChangesPageData> reviewPage(TovakModel& model) {
    std::optional<std::vector<std::string>> scope;
    if (const OptionalText& turn = model.review.turnFilter; turn) {
        for (const AIBatch& b : model.review.aiBatches.get())
            if (b.id == *turn) scope = b.paths;
    }
    return model.review.allChangesPages.page(model.review.allChangesRevision, model.review.allChanges, scope);
}

namespace {

// Counts one file against the seen keys; `keys`, when given, receives every key it looked up.
FileProgress countFile(TovakModel& model, const FileDiff& d, const std::set<std::string>& seen, std::vector<size_t>* keys) {
    const std::hash<std::string> hash;
    FileProgress out;
    if (d.hunks().empty()) {
        ++out.tally.hunks;
        if (auto fileKey = reviewFileKey(d)) {
            if (keys) keys->push_back(hash(*fileKey));
            if (seen.count(*fileKey)) {
                ++out.tally.seen;
                out.seenFile = true;
            }
        }
        return out;
    }
    const auto& lineKeys = hunkKeys(model, d);
    for (const DiffHunk& h : d.hunks()) {
        bool any = false, all = true;
        if (h.lines.empty()) continue;
        auto count = [&](const std::string& key) {
            any = true;
            if (keys) keys->push_back(hash(key));
            all = all && seen.count(key);
        };
        if (h.lines.front().id <= h.lines.back().id) {
            // Line ids rise through a parsed diff, so a hunk's keyed lines are the keys between
            // its first and last line's ids: a page is mostly context, never looked at here.
            const auto end = lineKeys.upper_bound(h.lines.back().id);
            for (auto it = lineKeys.lower_bound(h.lines.front().id); it != end; ++it) count(it->second);
        } else {
            for (const DiffLine& l : h.lines) {
                if (auto it = lineKeys.find(l.id); it != lineKeys.end()) count(it->second);
            }
        }
        if (!any) continue;
        ++out.tally.hunks;
        if (all) {
            ++out.tally.seen;
            out.seenHunks.insert(h.id);
        }
    }
    out.seenFile = out.seenHunks.size() == d.hunks().size();
    return out;
}

void addFile(AllChangesPageData::Progress& progress, const std::string& key, const FileProgress& file, int sign) {
    progress.tally.hunks += sign * file.tally.hunks;
    progress.tally.seen += sign * file.tally.seen;
    if (sign < 0) {
        progress.seenFiles.erase(key);
        progress.seenHunks.erase(key);
        return;
    }
    if (file.seenFile) progress.seenFiles.insert(key);
    if (!file.seenHunks.empty()) progress.seenHunks[key] = file.seenHunks;
}

// Counts every file of the page against `seen` and indexes the files by key, so that later
// ledger changes recount only the files they touch.
const AllChangesPageData::Progress& buildProgress(TovakModel& model, AllChangesPageData& page,
                                                  const std::set<std::string>& seen, std::uint64_t revision);

} // namespace

const AllChangesPageData::Progress& pageProgress(TovakModel& model, AllChangesPageData& page) {
    const std::uint64_t revision = model.review.reviewLedgerRevision;
    if (page.progress && page.progress->first == revision) return page.progress->second;
    const std::set<std::string>& seen = model.review.reviewLedger->keys();
    if (seen.empty() && !page.progressIndex) {
        AllChangesPageData::Progress out;
        out.tally = tallyReview(page.diffs, seen);
        page.progress = std::make_pair(revision, std::move(out));
        return page.progress->second;
    }
    if (page.progress && page.progressIndex) {
        // Only the files of keys seen or forgotten since are counted again.
        PageProgressIndex& index = *page.progressIndex;
        std::vector<std::string> changed;
        std::set_symmetric_difference(index.seen.begin(), index.seen.end(), seen.begin(), seen.end(), std::back_inserter(changed));
        std::set<size_t> files;
        for (const std::string& key : changed) {
            const size_t hash = std::hash<std::string>{}(key);
            auto it = std::lower_bound(index.filesOfKey.begin(), index.filesOfKey.end(), std::make_pair(hash, size_t(0)));
            for (; it != index.filesOfKey.end() && it->first == hash; ++it) files.insert(it->second);
            if (seen.count(key)) index.seen.insert(key);
            else index.seen.erase(key);
        }
        AllChangesPageData::Progress& out = page.progress->second;
        for (size_t f : files) {
            addFile(out, page.keys[f], index.files[f], -1);
            index.files[f] = countFile(model, page.diffs[f], seen, nullptr);
            addFile(out, page.keys[f], index.files[f], 1);
        }
        page.progress->first = revision;
        return out;
    }
    return buildProgress(model, page, seen, revision);
}

void preparePageProgress(TovakModel& model, AllChangesPageData& page) {
    if (page.progressIndex) return;
    buildProgress(model, page, model.review.reviewLedger->keys(), model.review.reviewLedgerRevision);
}

namespace {

const AllChangesPageData::Progress& buildProgress(TovakModel& model, AllChangesPageData& page,
                                                  const std::set<std::string>& seen, std::uint64_t revision) {
    auto index = std::make_shared<PageProgressIndex>();
    index->seen = seen;
    index->files.reserve(page.diffs.size());
    AllChangesPageData::Progress out;
    std::vector<size_t> keys;
    for (size_t i = 0; i < page.diffs.size(); ++i) {
        keys.clear();
        index->files.push_back(countFile(model, page.diffs[i], seen, &keys));
        addFile(out, page.keys[i], index->files.back(), 1);
        for (size_t key : keys) index->filesOfKey.emplace_back(key, i);
    }
    std::sort(index->filesOfKey.begin(), index->filesOfKey.end());
    index->filesOfKey.erase(std::unique(index->filesOfKey.begin(), index->filesOfKey.end()), index->filesOfKey.end());
    page.progress = std::make_pair(revision, std::move(out));
    page.progressIndex = std::move(index);
    return page.progress->second;
}

} // namespace

ReviewTally reviewTally(TovakModel& model) {
    auto page = model.review.allChangesPages.page(model.review.allChangesRevision, model.review.allChanges, std::nullopt);
    return pageProgress(model, *page).tally;
}

} // namespace tovak::review
