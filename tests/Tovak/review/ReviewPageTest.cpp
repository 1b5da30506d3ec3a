// The review page's data over real diffs: keys, slots, stops for folded files, progress cached by
// the ledger revision and agreeing with the tally, the page narrowed to one turn's paths.
#include "Tovak/review/ReviewPage.h"
#include "Tovak/review/SeenMarking.h"

#include "tests/Tovak/review/ReviewFixture.h"
#include "tests/Tovak/support/ModelHarness.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovak {
namespace {

// The text file yields two hunks and the binary file one unit of its own, so every total below is
// out of three. The page held here outlives the marks, and its progress has to follow the ledger
// although the page itself is not rebuilt.
TEST(ReviewPage, KeysSlotsStopsAndProgress) {
    test::ReviewRepo r;
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "l" + std::to_string(i) + "\n";
    r.repo().write("a.txt", text);
    // The explicit length is needed because a plain literal would end at the leading NUL. That NUL
    // is also what makes git treat the file as binary.
    r.repo().write("b.bin", std::string("\0\1", 2));
    r.repo().commitAll("first");
    std::string two = text;
    two.replace(two.find("l2\n"), 3, "L2\n");
    two.replace(two.find("l28\n"), 4, "L28\n");
    r.repo().write("a.txt", two);
    r.repo().write("b.bin", std::string("\0\2", 2));
    test::ModelHarness h;
    auto model = h.makeModel();
    h.open(*model, r.repo().path());
    model->review.allChanges = FileDiffList{r.diff("a.txt", ChangeArea::working), r.diff("b.bin", ChangeArea::working)};

    auto page = review::reviewPage(*model);
    EXPECT_EQ(page->keys, (std::vector<std::string>{"working:a.txt", "working:b.bin"}));
    // The two hunks of a.txt take slots 0 and 1, so b.bin starts at 2. With three slots in all,
    // one marker unit is a third.
    EXPECT_EQ(page->offsets().at("working:b.bin"), 2);
    EXPECT_DOUBLE_EQ(page->markerUnit(), 1.0 / 3);
    // With nothing folded there is a stop per hunk plus one for the binary. Folding a.txt merges
    // its two stops into one, leaving 1 + 1 = 2.
    EXPECT_EQ(page->navigation({}).size(), 3u);
    EXPECT_EQ(page->navigation({"working:a.txt"}).size(), 2u);
    EXPECT_EQ(review::reviewPage(*model).get(), page.get());  // same revision: same page

    EXPECT_EQ(review::pageProgress(*model, *page).tally, (ReviewTally{3, 0}));
    const FileDiff& a = page->diffs[0];
    // One of the two hunks moves the seen count to 1, but a file enters seenFiles only when all of
    // its hunks are seen, so that set stays empty.
    review::markHunks(*model, a.hunks()[0].lines, a, true);
    const auto& p = review::pageProgress(*model, *page);
    EXPECT_EQ(p.tally, (ReviewTally{3, 1}));
    EXPECT_EQ(p.seenHunks.at("working:a.txt"), std::set<std::string>{a.hunks()[0].id});
    EXPECT_TRUE(p.seenFiles.empty());
    // The binary has no hunk lines to mark, so it goes through markFile and counts as one. The
    // second hunk then completes a.txt, giving 3 of 3 both here and in the model-wide tally.
    review::markFile(*model, page->diffs[1], true);
    review::markHunks(*model, a.hunks()[1].lines, a, true);
    EXPECT_EQ(review::pageProgress(*model, *page).seenFiles, (std::set<std::string>{"working:a.txt", "working:b.bin"}));
    EXPECT_EQ(review::reviewTally(*model), (ReviewTally{3, 3}));

    AIBatch turn;
    turn.id = "T1";
    turn.paths = {"b.bin"};
    model->review.aiBatches = AIBatchList{turn};
    // The diffs are unchanged, yet setting the filter must give another page than the one built
    // before, holding just the paths of batch T1.
    model->review.turnFilter = std::string("T1");
    EXPECT_EQ(review::reviewPage(*model)->keys, std::vector<std::string>{"working:b.bin"});
}

// Two long-lived pages go through the same marks: one first asked for progress after step 0, the
// other indexed before any mark.
TEST(ReviewPage, ProgressRecountedOnlyWhereTheLedgerChangedMatchesACountFromScratch) {
    test::ReviewRepo r;
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) r.repo().write(name, text);
    r.repo().write("d.bin", std::string("\0\1", 2));
    r.repo().commitAll("first");
    std::string changed = text;
    for (const char* line : {"line 3\n", "line 20\n", "line 37\n"}) changed.replace(changed.find(line), 5, "LINE ");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) r.repo().write(name, changed);
    r.repo().write("d.bin", std::string("\0\2", 2));
    test::ModelHarness h;
    auto model = h.makeModel();
    h.open(*model, r.repo().path());
    model->review.allChanges = FileDiffList{r.diff("a.txt", ChangeArea::working), r.diff("b.txt", ChangeArea::working),
                                            r.diff("c.txt", ChangeArea::working), r.diff("d.bin", ChangeArea::working)};
    auto page = review::reviewPage(*model);
    const auto& diffs = page->diffs;
    // This must stop the test on failure, since the steps index hunks up to 2.
    ASSERT_EQ(diffs[0].hunks().size(), 3u);
    // A second page whose index was built ahead, while nothing was seen yet.
    AllChangesPageData prepared(page->diffs);
    review::preparePageProgress(*model, prepared);
    ASSERT_TRUE(prepared.progressIndex);
    // Marks and unmarks of hunks and whole files, the same content in several files among them;
    // after each the kept count is the count a new page makes.
    const std::vector<std::function<void()>> steps = {
        [&] { review::markHunks(*model, diffs[0].hunks()[0].lines, diffs[0], true); },
        [&] { review::markHunks(*model, diffs[1].hunks()[1].lines, diffs[1], true); },
        [&] { review::markFile(*model, diffs[3], true); },
        [&] { review::markFile(*model, diffs[2], true); },
        [&] { review::markHunks(*model, diffs[2].hunks()[2].lines, diffs[2], false); },
        [&] { review::markHunks(*model, diffs[0].hunks()[0].lines, diffs[0], false); },
        [&] { review::markFile(*model, diffs[3], false); },
        [&] { review::markFile(*model, diffs[0], true); },
        // Back to nothing seen, and on from there.
        [&] { for (const FileDiff& d : diffs) review::markFile(*model, d, false); },
        [&] { review::markHunks(*model, diffs[1].hunks()[0].lines, diffs[1], true); },
        [&] { review::markFile(*model, diffs[0], true); },
    };
    // The steps build on each other and cannot be reordered freely: step 4, for example, unmarks
    // one hunk of the file that step 3 marked whole.
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i]();
        // A new page for each step has no earlier count to start from, so it serves as the
        // reference for both kept pages.
        AllChangesPageData fresh(page->diffs);
        EXPECT_EQ(review::pageProgress(*model, *page), review::pageProgress(*model, fresh)) << "step " << i;
        EXPECT_EQ(review::pageProgress(*model, prepared), review::pageProgress(*model, fresh)) << "prepared, step " << i;
    }
    const ReviewTally tally = review::pageProgress(*model, *page).tally;
    // Three files with three hunks each plus one for the binary make 10. The binary is not marked
    // again after the reset, so the seen count stays below that.
    EXPECT_EQ(tally.hunks, 10);
    EXPECT_GT(tally.seen, 0);
    EXPECT_LT(tally.seen, tally.hunks);
    EXPECT_TRUE(review::pageProgress(*model, *page).seenFiles.count("working:a.txt"));
}

} // namespace
} // namespace tovak
