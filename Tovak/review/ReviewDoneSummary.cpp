/*
 * Works out, from one repository snapshot, the figures shown once review is finished and whether
 * the workspace is clean. The summary and the clean check share one calculation of the unpushed
 * count, so they agree on what is left to push.
 */
#include "Tovak/review/ReviewDoneSummary.h"

#include <algorithm>
#include <ctime>

namespace tovak {

namespace {

// Local midnight of the day `now` falls on, in seconds since 1970 (daylight saving decided by the
// system for that date).
double startOfDay(std::chrono::system_clock::time_point now) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // With -1, mktime decides for midnight itself whether daylight saving applies; keeping the
    // flag of `now` would put the result an hour off on a day when the clocks change in between.
    local.tm_isdst = -1;
    return double(std::mktime(&local));
}

} // namespace

std::int64_t unpushedOutsideReview(const RepositorySnapshot* snapshot, std::int64_t inReviewCount) {
    // A missing count looks like 0 here, which is why the summary also carries `unpushedMissing`.
    if (!snapshot || !snapshot->unpushed) return 0;
    // With 2 unpushed and 3 in review this gives 0, not -1.
    return std::max<std::int64_t>(0, *snapshot->unpushed - inReviewCount);
}

bool isWorkspaceClean(const RepositorySnapshot* snapshot, std::int64_t inReviewCount) {
    return snapshot && snapshot->files.empty() && unpushedOutsideReview(snapshot, inReviewCount) == 0 &&
           snapshot->behind.value_or(0) == 0 && snapshot->stashCount.value_or(0) == 0;
}

bool showsReviewEntry(TovakContent content, const PaneLayoutState& layout) {
    return content == TovakContent::diff && !layout.closed.count(TovakPane::changes) && !layout.closed.count(TovakPane::editor) &&
           !layout.maximized;
}

std::optional<ReviewDoneSummary> ReviewDoneSummary::of(const RepositorySnapshot* snapshot, std::int64_t inReviewCount,
                                                       std::chrono::system_clock::time_point now) {
    if (!snapshot) return std::nullopt;
    ReviewDoneSummary s;
    const double midnight = startOfDay(now);
    for (const CommitSummary& c : snapshot->commits) {
        if (c.date && *c.date >= midnight) ++s.commitsToday;
    }
    s.unpushedMissing = !snapshot->unpushed;
    s.unpushed = unpushedOutsideReview(snapshot, inReviewCount);
    s.behind = snapshot->behind;
    s.hasUpstream = snapshot->upstream.has_value();
    return s;
}

} // namespace tovak
