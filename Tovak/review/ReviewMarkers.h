#pragma once
// The ticks beside the all-changes list: each marker leads to a file (a hunk of it, or a review
// comment on it) or to one hit of the page's search, at a height given as a fraction of the
// page. The rail groups the markers into cells of at least 14 points so that near markers share
// one tick and repeated clicks step through them.
#include "Tovak/model/AllChangesPageData.h"
#include "Tovak/theme/ThemeColors.h"
#include "Tovak/workspace/ReviewRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovak {

struct ReviewMarker {
    struct File {
        std::string key;
        std::optional<std::string> hunkID;
        std::optional<std::string> comment;
        friend bool operator==(const File&, const File&) = default;
    };
    struct Match {
        std::int64_t index = 0;
        friend bool operator==(const Match&, const Match&) = default;
    };
    using Destination = std::variant<File, Match>;

    Destination id;
    double position = 0;  // 0 at the top, 1 at the bottom
    ThemeToken token = ThemeToken::accent;
    std::string title;
    friend bool operator==(const ReviewMarker&, const ReviewMarker&) = default;
};

namespace review {

// Slot number → the markers of that slot in list order; n = max(1, ⌊height / 14⌋) slots.
std::map<std::int64_t, std::vector<ReviewMarker>> slotGroups(const std::vector<ReviewMarker>& markers, std::int64_t slotCount);
inline std::int64_t slotCount(double height) { return std::max<std::int64_t>(1, static_cast<std::int64_t>(height / 14)); }
// The marker a click on the slot chooses: the one after `last` in the slot, else the first.
const ReviewMarker& nextMarker(const std::vector<ReviewMarker>& slot, const std::optional<ReviewMarker::Destination>& last);

// The page's own ticks, on its slot scale: a red one per high-risk file, then one per review
// comment on the file (not outdated, not a reader comment), at the slot of the comment's hunk.
// `risk` tells whether a diff is high-risk (the review's rules in the app).
std::vector<ReviewMarker> pageMarkers(const AllChangesPageData& page,
                                      const std::map<std::string, std::vector<ReviewComment>>& commentsByFile,
                                      const std::function<bool(const FileDiff&)>& highRisk);

// One tick per search hit that lies on the page (file key and hunk id of each hit, in hit order).
struct MarkedHit {
    std::string fileKey;
    std::optional<std::string> hunkID;
};
std::vector<ReviewMarker> searchMarkers(const AllChangesPageData& page, const std::vector<MarkedHit>& hits);

// The page's ticks cached against what they were built from (the page, the repository and the
// comments revision): a walk key repaints the rail without looking at any diff.
class PageMarkerCache {
public:
    const std::vector<ReviewMarker>& markers(const std::shared_ptr<AllChangesPageData>& page, const std::optional<std::string>& root,
                                             std::uint64_t commentsRevision, const std::function<std::vector<ReviewMarker>()>& build);

private:
    std::weak_ptr<AllChangesPageData> page_;
    const AllChangesPageData* pageAddress_ = nullptr;
    std::optional<std::string> root_;
    std::uint64_t revision_ = 0;
    std::optional<std::vector<ReviewMarker>> value_;
};

} // namespace review
} // namespace tovak
