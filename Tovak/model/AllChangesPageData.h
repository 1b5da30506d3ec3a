#pragma once
// The prepared data of the all-changes review page: its diffs in page order with their file
// keys, each file's first slot on the marker rail, and caches of what the page asks again and
// again (the walk's stops for a set of folded files, the review progress for a ledger revision).
// One instance per set of diffs: a reload of the changes builds a new one, which empties the
// caches. The model holds the current pages (AllChangesPages); the review area fills the caches.
#include "Tovak/model/ReviewPageValues.h"

#include "TovakCore/git/DiffTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak {

struct PageProgressIndex;

// One stop of the page's keyboard walk: a file, and a hunk of it unless the file stands whole.
struct AllChangesStop {
    std::string fileKey;
    std::optional<std::string> hunkID;
    friend bool operator==(const AllChangesStop&, const AllChangesStop&) = default;
};

class AllChangesPageData {
public:
    struct Progress {
        ReviewTally tally;
        std::map<std::string, std::set<std::string>> seenHunks;  // file key → ids of wholly seen hunks
        std::set<std::string> seenFiles;
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    explicit AllChangesPageData(std::vector<FileDiff> diffs);
    // byKey points into `diffs`: a copy would point into the original.
    AllChangesPageData(const AllChangesPageData&) = delete;
    AllChangesPageData& operator=(const AllChangesPageData&) = delete;

    const std::vector<FileDiff> diffs;
    const std::vector<std::string> keys;
    const std::vector<std::string> fingerprints;
    // The first diff of each key; the first slot of each key (the later diff's when repeated).
    const std::map<std::string, const FileDiff*>& byKey() const { return byKey_; }
    const std::map<std::string, std::int64_t>& offsets() const { return offsets_; }
    double markerUnit() const { return markerUnit_; }

    // Stops in page order: a folded file or one without hunks is one stop, others one per hunk.
    const std::vector<AllChangesStop>& navigation(const std::set<std::string>& collapsed);

    // Filled by the review area against the ledger revision it was computed for.
    std::optional<std::pair<std::uint64_t, Progress>> progress;
    // The review area's record of how `progress` was counted, so that a ledger change recounts
    // only the files whose keys it touched.
    std::shared_ptr<PageProgressIndex> progressIndex;

private:
    std::map<std::string, const FileDiff*> byKey_;
    std::map<std::string, std::int64_t> offsets_;
    double markerUnit_ = 1;
    std::optional<std::pair<std::set<std::string>, std::vector<AllChangesStop>>> navigation_;
};

// The page of all current changes for a change revision, and the page narrowed to the paths of
// one agent turn. The full page is rebuilt only for a new revision, which drops the narrowed one.
class AllChangesPages {
public:
    std::shared_ptr<AllChangesPageData> page(std::uint64_t revision, const std::vector<FileDiff>& diffs,
                                             const std::optional<std::vector<std::string>>& scope);

private:
    std::optional<std::pair<std::uint64_t, std::shared_ptr<AllChangesPageData>>> full_;
    std::optional<std::pair<std::vector<std::string>, std::shared_ptr<AllChangesPageData>>> scoped_;
};

} // namespace tovak
