// The page's line keys computed off the main thread over real diffs: what the workers store is
// what keying on demand gives (a working diff continuing its staged side's counts included); a
// result for diffs that changed meanwhile is dropped; a seen mark made before the workers are
// back is keyed on demand, counted, and left as it is when their result comes in.
#include "Tovak/review/LineKeyWarmer.h"
#include "Tovak/review/ReviewKeys.h"
#include "Tovak/review/ReviewPage.h"
#include "Tovak/review/SeenMarking.h"

#include "tests/Tovak/review/ReviewFixture.h"
#include "tests/Tovak/support/ModelHarness.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

std::string lines(const std::string& prefix, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
}

// a.txt changed in the index and again in the work tree with a line the index also added (so
// the working key continues the staged count); b.txt changed in the work tree only.
struct WarmerRepo {
    test::ReviewRepo r;
    WarmerRepo() {
        r.repo().write("a.txt", lines("a", 20));
        r.repo().write("b.txt", lines("b", 20));
        r.repo().commitAll("first");
        r.repo().write("a.txt", "same\n" + lines("a", 20));
        r.repo().git({"add", "a.txt"});
        r.repo().write("a.txt", "same\n" + lines("a", 20) + "same\n");
        r.repo().write("b.txt", "new b\n" + lines("b", 20));
    }
    FileDiffList diffs() {
        return {r.diff("a.txt", ChangeArea::staged), r.diff("a.txt", ChangeArea::working), r.diff("b.txt", ChangeArea::working)};
    }
};

// What keying on demand gives for the diffs of a list, by cache name.
std::map<std::string, LineKeyCache::Keys> onDemand(const FileDiffList& diffs) {
    std::map<std::string, LineKeyCache::Keys> out;
    for (const review::LineKeySource& s : review::lineKeySources(diffs)) out[s.name] = reviewLineKeys(*s.diff, s.staged);
    return out;
}

TEST(LineKeyWarmer, StoresWhatKeyingOnDemandGivesAndDropsResultsForChangedDiffs) {
    WarmerRepo w;
    test::ModelHarness h;
    auto model = h.makeModel(false);
    review::LineKeyWarmer warmer(*model);
    const FileDiffList first = w.diffs();
    model->review.allChanges = first;
    EXPECT_EQ(warmer.pending(), 3u);
    EXPECT_EQ(model->review.lineKeyCache.size(), 0u);  // nothing computed on the main thread
    // The same diffs again send nothing more.
    warmer.warm();
    EXPECT_EQ(h.runner.pendingBackground(), 1u);

    h.settle();
    EXPECT_EQ(warmer.pending(), 0u);
    const auto expected = onDemand(first);
    ASSERT_EQ(expected.size(), 3u);
    for (const auto& [name, keys] : expected) {
        const LineKeyCache::Keys* stored = model->review.lineKeyCache.find(name);
        ASSERT_TRUE(stored) << name;
        EXPECT_EQ(*stored, keys) << name;
    }
    // The working a.txt's "same" continues the staged count: it is not the staged line's key.
    const auto& workingA = review::hunkKeys(*model, first[1]);
    EXPECT_EQ(&workingA, model->review.lineKeyCache.find(review::lineKeySources(first)[1].name));  // not keyed again
    EXPECT_EQ(review::keysOf(*model, first[1], first[1].hunks().front().lines).size(), 1u);
    EXPECT_NE(review::keysOf(*model, first[1], first[1].hunks().front().lines),
              review::keysOf(*model, first[0], first[0].hunks().front().lines));

    // b.txt changes and the index of a.txt grows while fresh work is out: the result computed
    // for the old diffs comes back first and is dropped, name by name.
    model->review.lineKeyCache.clear();
    const FileDiffList before = w.diffs();
    model->review.allChanges = before;
    EXPECT_EQ(h.runner.pendingBackground(), 1u);
    w.r.repo().write("b.txt", "newer b\n" + lines("b", 20));
    w.r.repo().git({"add", "a.txt"});
    w.r.repo().write("a.txt", "same\n" + lines("a", 20) + "same\nmore\n");
    const FileDiffList after = w.diffs();
    model->review.allChanges = after;
    EXPECT_EQ(warmer.pending(), 6u);
    ASSERT_TRUE(h.runner.runBackground(0));
    h.runner.deliver();
    EXPECT_EQ(model->review.lineKeyCache.size(), 0u);
    for (const auto& [name, keys] : onDemand(before)) EXPECT_FALSE(model->review.lineKeyCache.contains(name)) << name;
    h.settle();
    EXPECT_EQ(warmer.pending(), 0u);
    EXPECT_EQ(model->review.lineKeyCache.size(), 3u);
    for (const auto& [name, keys] : onDemand(after)) {
        const LineKeyCache::Keys* stored = model->review.lineKeyCache.find(name);
        ASSERT_TRUE(stored) << name;
        EXPECT_EQ(*stored, keys) << name;
    }
}

TEST(LineKeyWarmer, AMarkBeforeTheWorkersAreBackIsKeyedOnDemandAndStaysRight) {
    WarmerRepo w;
    test::ModelHarness h;
    auto model = h.makeModel(false);
    const FileDiffList diffs = w.diffs();
    auto warmer = std::make_unique<review::LineKeyWarmer>(*model);
    model->review.allChanges = diffs;
    ASSERT_EQ(warmer->pending(), 3u);

    const FileDiff& b = diffs[2];
    const std::vector<DiffLine>& hunk = b.hunks().front().lines;
    review::markHunks(*model, hunk, b, true);
    const std::map<std::int64_t, std::string> truth = reviewLineKeys(b);
    std::set<std::string> marked;
    for (const DiffLine& l : hunk) {
        if (auto it = truth.find(l.id); it != truth.end()) marked.insert(it->second);
    }
    ASSERT_FALSE(marked.empty());
    EXPECT_EQ(model->review.reviewLedger->keys(), marked);
    EXPECT_EQ(review::reviewTally(*model).seen, 1);
    const LineKeyCache::Keys* keyed = model->review.lineKeyCache.find(review::lineKeySources(diffs)[2].name);
    ASSERT_TRUE(keyed);

    // The workers' result leaves the keys computed meanwhile in place, and fills the rest.
    h.settle();
    EXPECT_EQ(model->review.lineKeyCache.find(review::lineKeySources(diffs)[2].name), keyed);
    EXPECT_EQ(model->review.lineKeyCache.size(), 3u);
    EXPECT_EQ(model->review.reviewLedger->keys(), marked);
    const ReviewTally tally = review::reviewTally(*model);
    EXPECT_EQ(tally.seen, 1);
    EXPECT_EQ(tally.hunks, tallyReview(diffs, marked).hunks);

    // A warmer gone before its result is back stores nothing.
    model->review.lineKeyCache.clear();
    model->review.allChanges = FileDiffList{};
    model->review.allChanges = diffs;
    warmer.reset();
    h.settle();
    EXPECT_EQ(model->review.lineKeyCache.size(), 0u);
}

} // namespace
} // namespace tovak
