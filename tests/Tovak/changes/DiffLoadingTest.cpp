// The diff cache, the prefetch, the selection's load and installation, and the batched read of
// all changes, over a real repository.
#include "Tovak/changes/ChangeSelection.h"
#include "Tovak/changes/DiffLoading.h"

#include "tests/Tovak/changes/ChangesFixture.h"

namespace tovak {
namespace {

using DiffLoading = test::ChangesTest;

std::vector<std::string> paths(const FileDiffList& diffs) {
    std::vector<std::string> out;
    for (const auto& d : diffs) out.push_back(std::string(rawText(d.area())) + ":" + d.file().path);
    return out;
}

TEST_F(DiffLoading, APrefetchFillsTheCacheAndANewSnapshotInvalidatesExactlyTheChangedFiles) {
    changes::selectFiles(*model, {"b.txt"});
    h.settle();  // a load: the cache was empty
    ASSERT_EQ(model->changes.fileDiffs->size(), 1u);
    for (const char* p : {"a.txt", "b.txt", "c.txt", "d.txt"})
        EXPECT_TRUE(changes::cachedDiff(*model, change(p), ChangeArea::working).has_value()) << p;  // b and its neighbours

    r.repo().write("c.txt", "c.txt\nchanged again\n");
    reload();
    EXPECT_TRUE(changes::cachedDiff(*model, change("a.txt"), ChangeArea::working).has_value());
    EXPECT_TRUE(changes::cachedDiff(*model, change("d.txt"), ChangeArea::working).has_value());
    EXPECT_FALSE(changes::cachedDiff(*model, change("c.txt"), ChangeArea::working).has_value());
    // A cached diff is handed out bound to the snapshot shown now.
    EXPECT_EQ(changes::cachedDiff(*model, change("a.txt"), ChangeArea::working)->snapshotFingerprint(),
              model->project.snapshot.get()->fingerprint);
}

TEST_F(DiffLoading, CachedSelectionsInstallAtOnceAndOthersLoad) {
    changes::selectFiles(*model, {"a.txt"});
    h.settle();
    changes::selectFiles(*model, {"b.txt", "a.txt"});  // both cached by the prefetch
    EXPECT_FALSE(model->changes.diffLoading.get());
    EXPECT_EQ(paths(model->changes.fileDiffs), (std::vector<std::string>{"working:a.txt", "working:b.txt"}));
    model->changes.diffCache.clear();
    changes::selectFiles(*model, {"c.txt"});
    EXPECT_TRUE(model->changes.diffLoading.get());
    EXPECT_EQ(paths(model->changes.fileDiffs), (std::vector<std::string>{"working:a.txt", "working:b.txt"}));
    h.settle();
    EXPECT_EQ(paths(model->changes.fileDiffs), std::vector<std::string>{"working:c.txt"});
    EXPECT_FALSE(model->changes.diffLoading.get());

    // Nothing of the area chosen: the first file of the area is shown.
    changes::selectFiles(*model, {"nothing.txt"});
    EXPECT_EQ(model->changes.selectedFileIDs.get(), TextSet{"nothing.txt"});
    EXPECT_FALSE(model->changes.selectedFileID->has_value());
    h.settle();
    EXPECT_EQ(model->changes.selectedFileID.get(), std::optional<std::string>("a.txt"));

    model->project.busy = true;
    changes::selectFiles(*model, {"d.txt"});
    EXPECT_EQ(model->changes.selectedFileID.get(), std::optional<std::string>("a.txt"));
    model->project.busy = false;
}

TEST_F(DiffLoading, ASupersededLoadInstallsNothing) {
    model->changes.selectedFileIDs = TextSet{"a.txt"};
    changes::loadSelectedDiffs(*model, false);
    model->changes.selectedFileIDs = TextSet{"d.txt"};
    changes::loadSelectedDiffs(*model, false);
    h.settle();
    EXPECT_EQ(paths(model->changes.fileDiffs), std::vector<std::string>{"working:d.txt"});
}

TEST_F(DiffLoading, LinesAreToggledPerPathAndPerFileKey) {
    changes::selectFiles(*model, {"a.txt"});
    h.settle();
    const FileDiff d = model->changes.fileDiff.get().value();
    changes::toggleLine(*model, 3, d);
    changes::toggleLine(*model, 3, d);
    ASSERT_EQ(model->changes.selectedLines->count("a.txt"), 1u);
    EXPECT_TRUE(model->changes.selectedLines->at("a.txt").empty());
    changes::toggleReviewLine(*model, 3, d);
    r.repo().git({"add", "a.txt"});
    r.repo().write("a.txt", "a.txt\nONE\nTWO\n");
    reload();
    changes::toggleReviewLine(*model, 3, r.diff("a.txt", ChangeArea::staged));
    EXPECT_EQ(model->review.allChangesSelection->size(), 2u);
    EXPECT_EQ(model->review.allChangesSelection->count("staged:a.txt"), 1u);
}

TEST_F(DiffLoading, AllChangesReadsBothAreasAndJoinsARunningRead) {
    r.repo().git({"add", "a.txt"});
    reload();
    int finished = 0;
    changes::loadAllChanges(*model).then([&](const Outcome<Done>&) { ++finished; });
    changes::loadAllChanges(*model).then([&](const Outcome<Done>&) { ++finished; });
    EXPECT_TRUE(model->review.allChangesLoading.get());
    h.settle();
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(model->review.allChangesLoading.get());
    std::vector<std::string> got = paths(model->review.allChanges);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"staged:a.txt", "working:b.txt", "working:c.txt", "working:d.txt"}));
    EXPECT_FALSE(model->review.allChangesNotice->has_value());
    // Unseen staged content comes first.
    EXPECT_EQ(paths(model->review.allChanges).front(), "staged:a.txt");
}

TEST_F(DiffLoading, ARefreshedPageKeepsSelectedLinesOnlyWherePatchesStayed) {
    changes::loadAllChanges(*model);
    h.settle();
    ASSERT_EQ(model->review.allChanges->size(), 4u);
    model->review.allChangesSelection = LineSelection{{"working:a.txt", {3}}, {"working:b.txt", {3}}, {"working:c.txt", {}},
                                                      {"working:gone.txt", {1}}};
    r.repo().write("b.txt", "b.txt\nONE\nTWO\n");
    reload();
    changes::loadAllChanges(*model);
    h.settle();
    EXPECT_EQ(model->review.allChangesSelection.get(), (LineSelection{{"working:a.txt", {3}}}));

    // On a page emptied in between nothing is known to be unchanged.
    model->review.allChanges = FileDiffList{};
    r.repo().write("c.txt", "c.txt\nONE\nTWO\n");
    reload();
    changes::loadAllChanges(*model);
    h.settle();
    EXPECT_EQ(model->review.allChanges->size(), 4u);
    EXPECT_TRUE(model->review.allChangesSelection->empty());
}

// The page's list at each publication of an all-changes read, as area:path texts.
struct Publications {
    explicit Publications(TovakModel& model) {
        QObject::connect(&model, &TovakModel::propertyChanged, [this, &model](PropertyId id) {
            if (id == PropertyId::allChangesRevision) lists.push_back(paths(model.review.allChanges));
        });
    }
    std::vector<std::vector<std::string>> lists;
};

class AllChangesBatches : public test::ChangesTest {
public:
    // `count` changed tracked files (a batch of 8, then batches of 32), nothing on the page yet.
    void changeFiles(int count) {
        auto name = [](int i) { return "f" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + ".txt"; };
        for (int i = 0; i < count; ++i) r.repo().write(name(i), "one\ntwo\n");
        r.repo().commitAll("many");
        for (int i = 0; i < count; ++i) r.repo().write(name(i), "one\nTWO\n");
        reload();
        ASSERT_TRUE(model->review.allChanges->empty());
    }
    test::TestTaskRunner& runner() { return h.runner; }
};

TEST_F(AllChangesBatches, LaterBatchesAreReadMeanwhileButAppearOnlyAfterTheEarlierOnesInReadOrder) {
    changeFiles(45);  // batches of 8, 32 and 5
    Publications published(*model);
    bool finished = false;
    changes::loadAllChanges(*model).then([&](const Outcome<Done>&) { finished = true; });
    ASSERT_EQ(runner().pendingBackground(), 3u);  // every batch reads at once

    // The last batch comes back first, then the second: nothing shows before the first.
    runner().runBackground(2);
    runner().deliver();
    runner().runBackground(1);
    runner().deliver();
    EXPECT_TRUE(published.lists.empty());
    runner().runBackground(0);
    runner().deliver();
    EXPECT_TRUE(finished);

    // The first 8, then 40 in read order, then all 45 ranked (equal ranks keep that order).
    ASSERT_EQ(published.lists.size(), 3u);
    const std::vector<std::string>& all = published.lists[2];
    ASSERT_EQ(all.size(), 45u);
    EXPECT_EQ(published.lists[0], std::vector<std::string>(all.begin(), all.begin() + 8));
    EXPECT_EQ(published.lists[1], std::vector<std::string>(all.begin(), all.begin() + 40));
    EXPECT_FALSE(model->review.allChangesNotice->has_value());
    for (const FileDiff& d : model->review.allChanges.get()) {
        EXPECT_EQ(d.snapshotFingerprint(), model->project.snapshot.get()->fingerprint);
        EXPECT_TRUE(changes::cachedDiff(*model, d.file(), d.area()).has_value()) << d.file().path;
    }
}

TEST_F(AllChangesBatches, TheFirstBatchIsDrawnBeforeTheNextIsInstalled) {
    changeFiles(9);  // a batch of 8, then one of 1
    h.peers.holdFrames = true;
    Publications published(*model);
    bool finished = false;
    changes::loadAllChanges(*model).then([&](const Outcome<Done>&) { finished = true; });
    ASSERT_EQ(runner().pendingBackground(), 2u);
    runner().runBackground(0);
    runner().deliver();
    runner().runBackground(0);
    runner().deliver();
    // Both reads are back, but only the first 8 are on the page until a frame has shown them.
    ASSERT_EQ(published.lists.size(), 1u);
    EXPECT_EQ(published.lists[0].size(), 8u);
    EXPECT_FALSE(finished);
    ASSERT_EQ(h.peers.waitingForFrame.size(), 1u);
    h.peers.drawFrame();
    EXPECT_TRUE(finished);
    ASSERT_EQ(published.lists.size(), 2u);
    EXPECT_EQ(published.lists[1].size(), 9u);
    EXPECT_TRUE(h.peers.waitingForFrame.empty());  // only the first publication waits
}

TEST_F(AllChangesBatches, AFrameAfterTheReadWasOvertakenInstallsNothing) {
    changeFiles(9);
    h.peers.holdFrames = true;
    Publications published(*model);
    bool finished = false;
    changes::loadAllChanges(*model).then([&](const Outcome<Done>&) { finished = true; });
    runner().runBackground(0);
    runner().deliver();
    runner().runBackground(0);
    runner().deliver();
    model->review.allChangesRequest = "a newer load";
    h.peers.drawFrame();
    EXPECT_TRUE(finished);
    EXPECT_EQ(published.lists.size(), 1u);
    EXPECT_EQ(model->review.allChanges->size(), 8u);
}

TEST_F(AllChangesBatches, ANewerLoadStopsTheReadAfterItsCurrentBatchesAndKeepsWhatWasShown) {
    changeFiles(105);  // batches of 8, 32, 32, 32 and 1: four read at once, the fifth after the first is in
    Publications published(*model);
    bool finished = false;
    changes::loadAllChanges(*model).then([&](const Outcome<Done>&) { finished = true; });
    ASSERT_EQ(runner().pendingBackground(), 4u);
    runner().runBackground(0);
    runner().deliver();
    ASSERT_EQ(published.lists.size(), 1u);
    ASSERT_EQ(published.lists[0].size(), 8u);
    EXPECT_EQ(runner().pendingBackground(), 4u);  // the fifth batch took the first one's place

    // A newer load takes over (as opening another project does) while three batches read.
    model->review.allChangesRequest = "a newer load";
    runner().runBackground(0);
    runner().deliver();
    EXPECT_TRUE(finished);
    h.settle();
    EXPECT_EQ(published.lists.size(), 1u);
    EXPECT_EQ(paths(model->review.allChanges), published.lists[0]);
    EXPECT_FALSE(model->review.allChangesNotice->has_value());
    // Nothing read after the guard failed went into the cache.
    size_t cached = 0;
    for (const FileChange& f : model->files(ChangeArea::working)) cached += changes::cachedDiff(*model, f, ChangeArea::working).has_value();
    EXPECT_EQ(cached, 8u);
}

} // namespace
} // namespace tovak
