/*
 * Checks the figures shown when a review is done, the test for a clean workspace, and when the
 * review entry appears. Snapshots are built by hand and the current time is passed in, so the
 * results do not hang on a repository or the real clock. The fixture fixes the local time zone for
 * the tests that use it, because "today" is counted from local midnight. The review entry test
 * needs no clock and works on pane layouts alone.
 */
#include "Tovak/review/ReviewDoneSummary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>
#include <ctime>

namespace tovak {
namespace {

using std::chrono::system_clock;

// Local time here is UTC+8 all year (a POSIX rule, no time-zone files needed).
class ReviewDone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned. An empty optional records that TZ was not set at all, which TearDown restores
        // with unsetenv rather than an empty value.
        saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "CST-8", 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    std::optional<std::string> saved_;
};

// 2026-03-10 00:00 local (UTC+8) in seconds since 1970.
constexpr double midnight = 1773072000.0;

TEST_F(ReviewDone, FiguresAndCleanliness) {
    EXPECT_FALSE(ReviewDoneSummary::of(nullptr, 0, system_clock::now()));
    EXPECT_FALSE(isWorkspaceClean(nullptr, 0));
    EXPECT_EQ(unpushedOutsideReview(nullptr, 5), 0);

    RepositorySnapshot s;
    s.unpushed = 3;
    // Of 3 unpushed commits, 2 are in the review, leaving 1 outside. With 4 the difference would
    // be -1, and the result stops at 0.
    EXPECT_EQ(unpushedOutsideReview(&s, 2), 1);
    EXPECT_EQ(unpushedOutsideReview(&s, 4), 0);
    EXPECT_FALSE(isWorkspaceClean(&s, 2));
    EXPECT_TRUE(isWorkspaceClean(&s, 3));

    // An absent count is not the same as zero: the summary reports 0 but sets unpushedMissing, so
    // the two can be told apart.
    s.unpushed.reset();
    s.upstream = "origin/main";
    s.behind = 2;
    // midnight is a double, while system_clock takes whole seconds here, hence the cast; 12 * 3600
    // seconds later is local noon.
    auto noon = system_clock::time_point(std::chrono::seconds(std::int64_t(midnight) + 12 * 3600));
    ReviewDoneSummary summary = *ReviewDoneSummary::of(&s, 1, noon);
    EXPECT_TRUE(summary.unpushedMissing);
    EXPECT_EQ(summary.unpushed, 0);
    EXPECT_EQ(summary.behind, 2);
    EXPECT_TRUE(summary.hasUpstream);
    EXPECT_FALSE(isWorkspaceClean(&s, 0));  // commits to pull
    s.behind = 0;
    EXPECT_TRUE(isWorkspaceClean(&s, 0));  // no unpushed count still counts as clean
    s.stashCount = 1;
    EXPECT_FALSE(isWorkspaceClean(&s, 0));
    // The stash count is cleared again so that the new file is the only thing left to make the
    // workspace unclean.
    s.stashCount.reset();
    s.files.emplace_back("a", std::nullopt, "?", "?", false);
    EXPECT_FALSE(isWorkspaceClean(&s, 0));
}

TEST_F(ReviewDone, TodayStartsAtLocalMidnight) {
    RepositorySnapshot s;
    // The dated commits sit at 23:59:59 on 9 March and 00:00:00 on 10 March. The undated one is
    // never counted: it would make the totals below 3 and 2.
    s.commits = {{"1", "1", "before midnight", midnight - 1}, {"2", "2", "at midnight", midnight},
                 {"3", "3", "no date", std::nullopt}};
    auto justBefore = system_clock::time_point(std::chrono::seconds(std::int64_t(midnight) - 1));
    auto justAfter = system_clock::time_point(std::chrono::seconds(std::int64_t(midnight) + 1));
    // Before midnight, both dated commits are today's (the one at midnight is in the future).
    EXPECT_EQ(ReviewDoneSummary::of(&s, 0, justBefore)->commitsToday, 2);
    // After midnight, the commit made just before it is yesterday's.
    EXPECT_EQ(ReviewDoneSummary::of(&s, 0, justAfter)->commitsToday, 1);
}

TEST(ReviewEntry, OnlyTheDiffPageWithBothPanesOpenAndNothingMaximized) {
    const PaneLayoutState open = PaneLayoutState::initial();
    // The cases rely on this starting layout: were a pane already closed or maximized, a false
    // result would not prove that the case's own change caused it.
    ASSERT_FALSE(open.maximized);
    ASSERT_FALSE(open.closed.count(TovakPane::changes) || open.closed.count(TovakPane::editor));
    struct Case {
        const char* name;
        TovakContent content;
        std::set<TovakPane> closed;
        std::optional<TovakPane> maximized;
        bool shows;
    };
    // Each case that expects false differs from the first in one thing only, so a failure points
    // at a single condition.
    const std::vector<Case> cases = {
        {"diff page", TovakContent::diff, {}, std::nullopt, true},
        {"terminal closed does not matter", TovakContent::diff, {TovakPane::terminal}, std::nullopt, true},
        {"another page", TovakContent::allChanges, {}, std::nullopt, false},
        {"changes closed", TovakContent::diff, {TovakPane::changes}, std::nullopt, false},
        {"editor closed", TovakContent::diff, {TovakPane::editor}, std::nullopt, false},
        {"editor maximized", TovakContent::diff, {}, TovakPane::editor, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one case's closed or maximized panes do not carry
        // over to the next.
        PaneLayoutState layout = open;
        layout.closed = c.closed;
        layout.maximized = c.maximized;
        EXPECT_EQ(showsReviewEntry(c.content, layout), c.shows) << c.name;
    }
}

} // namespace
} // namespace tovak
