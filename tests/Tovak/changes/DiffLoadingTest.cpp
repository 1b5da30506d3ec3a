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

} // namespace
} // namespace tovak
