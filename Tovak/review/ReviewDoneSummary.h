#pragma once
// How the day's work stands once nothing is left to review: today's commits, commits not pushed
// yet outside code review, commits waiting upstream, and whether the workspace is wholly clean.
// Derived from the snapshot and the in-review count on demand; nothing is stored.
#include "Tovak/model/ModelValues.h"
#include "Tovak/workspace/PaneLayout.h"

#include "TovakCore/git/RepositoryTypes.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace tovak {

struct ReviewDoneSummary {
    std::int64_t commitsToday = 0;
    std::int64_t unpushed = 0;
    bool unpushedMissing = false;
    std::optional<std::int64_t> behind;
    bool hasUpstream = false;
    friend bool operator==(const ReviewDoneSummary&, const ReviewDoneSummary&) = default;

    // Nothing without a snapshot. "Today" starts at local midnight of `now`.
    static std::optional<ReviewDoneSummary> of(const RepositorySnapshot* snapshot, std::int64_t inReviewCount,
                                               std::chrono::system_clock::time_point now);
};

// The snapshot's unpushed count less the commits in code review, never below 0; 0 without a
// snapshot or count.
std::int64_t unpushedOutsideReview(const RepositorySnapshot* snapshot, std::int64_t inReviewCount);
// Nothing changed, nothing unpushed outside review, nothing to pull, no stash.
bool isWorkspaceClean(const RepositorySnapshot* snapshot, std::int64_t inReviewCount);
// Whether the right-hand card shows the review-done panel already, so that an empty change list
// only names it: the diff page is the content, the changes and editor panes are both open and no
// pane is maximized.
bool showsReviewEntry(TovakContent content, const PaneLayoutState& layout);

} // namespace tovak
