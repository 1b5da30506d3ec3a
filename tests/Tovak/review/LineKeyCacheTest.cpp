// The line-key cache: least recently used entries go first and never the one just stored; and in
// the model, a review page larger than the cache's floor keeps every file keyed across a ledger
// change, while a file whose patch changed is keyed afresh.
#include "Tovak/model/LineKeyCache.h"
#include "Tovak/review/ReviewKeys.h"
#include "Tovak/review/SeenMarking.h"

#include "tests/Tovak/support/ModelHarness.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

LineKeyCache::Keys keys(const std::string& text) { return {{1, text}}; }

TEST(LineKeyCache, DropsTheLeastRecentlyUsedBeyondItsCapacity) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;  // "+k" stores k with capacity 3, "?k" looks k up
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"oldest goes", {"+a", "+b", "+c", "+d"}, {"b", "c", "d"}},
        {"a look-up renews", {"+a", "+b", "+c", "?a", "+d"}, {"a", "c", "d"}},
        {"storing again renews, no growth", {"+a", "+b", "+c", "+a", "+d"}, {"a", "c", "d"}},
        {"a miss changes nothing", {"+a", "+b", "+c", "?x", "+d"}, {"b", "c", "d"}},
    };
    for (const Case& c : cases) {
        LineKeyCache cache;
        for (const std::string& step : c.steps) {
            const std::string key = step.substr(1);
            if (step[0] == '+') EXPECT_EQ(cache.insert(key, keys(key), 3).at(1), key) << c.name;
            else cache.find(key);
        }
        EXPECT_EQ(cache.size(), c.kept.size()) << c.name;
        for (const std::string& key : c.kept) EXPECT_TRUE(cache.contains(key)) << c.name << ": " << key;
    }
    // The entry just stored survives even a capacity below one.
    LineKeyCache tiny;
    tiny.insert("a", keys("a"), 0);
    tiny.insert("b", keys("b"), 0);
    EXPECT_EQ(tiny.size(), 1u);
    ASSERT_TRUE(tiny.find("b"));
    EXPECT_EQ(tiny.find("b")->at(1), "b");
}

FileDiff workingDiff(const std::string& path, const std::string& added) {
    const std::string patch = "diff --git a/" + path + " b/" + path + "\n--- a/" + path + "\n+++ b/" + path +
                              "\n@@ -1,2 +1,2 @@\n keep\n-old\n+" + added + "\n";
    FileChange change(path, std::nullopt, ".", "M", false);
    return FileDiff(change, ChangeArea::working, patch, parseHunks(patch), "fp:" + path + ":" + added, true, std::nullopt);
}

TEST(LineKeyCache, AReviewPageBeyondTheFloorStaysKeyedAcrossALedgerChange) {
    test::ModelHarness h;
    auto model = h.makeModel(false);
    FileDiffList diffs;
    for (int i = 0; i < 1000; ++i) diffs.push_back(workingDiff("src/f" + std::to_string(i) + ".txt", "new " + std::to_string(i)));
    model->review.allChanges = diffs;

    std::vector<const LineKeyCache::Keys*> first;
    for (const FileDiff& d : diffs) first.push_back(&review::hunkKeys(*model, d));
    EXPECT_EQ(model->review.lineKeyCache.size(), diffs.size());
    EXPECT_EQ(*first[0], reviewLineKeys(diffs[0]));

    // Marking one hunk seen changes the ledger; every file's keys are still the ones computed
    // before, not computed again.
    const std::uint64_t revision = model->review.reviewLedgerRevision;
    review::markHunks(*model, diffs[0].hunks()[0].lines, diffs[0], true);
    EXPECT_NE(model->review.reviewLedgerRevision, revision);
    for (size_t i = 0; i < diffs.size(); ++i) EXPECT_EQ(&review::hunkKeys(*model, diffs[i]), first[i]) << i;

    // A changed patch is keyed afresh: its added line's key follows the new text.
    const FileDiff changed = workingDiff("src/f0.txt", "newer");
    const auto& fresh = review::hunkKeys(*model, changed);
    EXPECT_EQ(fresh, reviewLineKeys(changed));
    EXPECT_NE(fresh, *first[0]);
    EXPECT_LE(model->review.lineKeyCache.size(), diffs.size() + diffs.size() / 4);
}

} // namespace
} // namespace tovak
