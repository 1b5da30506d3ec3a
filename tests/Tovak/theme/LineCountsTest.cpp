// The line counts the instrument theme shows: read through the repository only under such a
// theme, kept only for the snapshot they were read for, and left in place by a failing read.
#include "Tovak/theme/TovakTheme.h"
#include "tests/Tovak/support/ModelHarness.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tovak {
namespace {

using test::ModelHarness;
using test::PropertySpy;
using test::TestRepo;

class ModelLineCounts : public ::testing::Test {
protected:
    void SetUp() override {
        // The peers answer from the real catalogue, as the app's do.
        for (const TovakTheme& t : TovakTheme::allCases())
            if (t.showsLineCounts()) h.peers.lineCountingThemes.insert(t.rawValue());
        repo.write("a.txt", "one\ntwo\n");
        repo.write("b.txt", "b\n");
        repo.commitAll("first");
        repo.write("a.txt", "one\nzwei\nthree\n");
        repo.write("b.txt", "b\nstaged\n");
        repo.git({"add", "b.txt"});
        repo.write("new.txt", "1\n2\n3\n");
        model = h.makeModel();
        h.open(*model, repo.path());
        model->settings.theme = TovakTheme::unchecked("zinc");
    }
    ModelHarness h;
    TestRepo repo;
    std::unique_ptr<TovakModel> model;
};

TEST_F(ModelLineCounts, InstrumentThemeReadsTrackedAndUntrackedCountsAndNotifiesOnlyOnChange) {
    ASSERT_EQ(h.peers.lineCountingThemes, (std::set<std::string>{"zinc"}));
    PropertySpy spy(*model);
    model->refreshLineCounts();
    EXPECT_EQ(h.runner.pendingBackground(), 1u);  // the read is on the pool, not done here
    EXPECT_TRUE(model->changes.lineCounts.get().empty());
    h.settle();
    const LineCountMap expected{{"working:a.txt", {2, 1}}, {"staged:b.txt", {1, 0}}, {"working:new.txt", {3, 0}}};
    EXPECT_EQ(model->changes.lineCounts.get(), expected);
    EXPECT_EQ(spy.count(PropertyId::lineCounts), 1u);
    model->refreshLineCounts();
    h.settle();
    EXPECT_EQ(spy.count(PropertyId::lineCounts), 1u);  // the same counts again notify nobody
}

TEST_F(ModelLineCounts, OtherThemesReadNothingAndKeepTheLastCounts) {
    model->refreshLineCounts();
    h.settle();
    const LineCountMap read = model->changes.lineCounts.get();
    ASSERT_FALSE(read.empty());
    for (const std::string id : {"indigo", "pixel", "terrazzo", "lime", "no-such-theme"}) {
        model->settings.theme = TovakTheme::unchecked(id);
        h.settle();
        const size_t before = h.runner.backgroundRun();
        model->refreshLineCounts();
        EXPECT_EQ(h.runner.pendingBackground(), 0u) << id;
        h.settle();
        EXPECT_EQ(h.runner.backgroundRun(), before) << id;
        EXPECT_EQ(model->changes.lineCounts.get(), read) << id;
    }
}

TEST_F(ModelLineCounts, ResultForAnEarlierSnapshotIsDropped) {
    model->refreshLineCounts();
    ASSERT_TRUE(h.runner.runBackground());  // counted; the result waits for the main thread
    RepositorySnapshot changed = *model->project.snapshot.get();
    changed.fingerprint += "-moved";
    model->project.snapshot = OptionalSnapshot(changed);
    h.runner.deliver();
    EXPECT_TRUE(model->changes.lineCounts.get().empty());
    // Without a snapshot nothing is read at all.
    model->project.snapshot = OptionalSnapshot();
    model->refreshLineCounts();
    EXPECT_EQ(h.runner.pendingBackground(), 0u);
}

TEST_F(ModelLineCounts, FailingReadIsLoggedAndLeavesTheCounts) {
    model->refreshLineCounts();
    h.settle();
    const LineCountMap read = model->changes.lineCounts.get();
    ASSERT_FALSE(read.empty());
    // git tolerates its own failures here; a working folder that is gone fails the read.
    const std::string away = repo.path() + "-away";
    ASSERT_EQ(std::rename(repo.path().c_str(), away.c_str()), 0);
    model->refreshLineCounts();
    ::testing::internal::CaptureStderr();
    h.runner.runBackground();
    h.runner.deliver();
    const std::string log = ::testing::internal::GetCapturedStderr();
    std::rename(away.c_str(), repo.path().c_str());
    EXPECT_NE(log.find("读取增删行数失败"), std::string::npos) << log;
    EXPECT_EQ(model->changes.lineCounts.get(), read);
    EXPECT_EQ(model->project.errorMessage.get(), std::nullopt);  // nothing is shown to the user
}

TEST(ModelLineCountsClean, NoUntrackedFilesStillReads) {
    ModelHarness h;
    h.peers.lineCountingThemes.insert("zinc");
    TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("first");
    repo.write("a.txt", "one\ntwo\n");
    auto model = h.makeModel();
    h.open(*model, repo.path());
    model->settings.theme = TovakTheme::unchecked("zinc");
    model->refreshLineCounts();
    EXPECT_EQ(h.runner.pendingBackground(), 1u);
    h.settle();
    EXPECT_EQ(model->changes.lineCounts.get(), (LineCountMap{{"working:a.txt", {1, 0}}}));
}

} // namespace
} // namespace tovak
