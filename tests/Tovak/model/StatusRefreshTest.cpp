// The status refresh over a real repository: at most one read at a time, later requests fold
// into one replay (full when any was full), a pending request survives a failed read, results
// for another repository or while busy are never installed, and a waiting fetch always gets
// an answer.
#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::ModelHarness;
using test::TestRepo;

// Drives a model's status refresh through its entry points: refreshStatus, refreshFetchedStatus,
// reloadStatus and the watcher callback. Requests only queue work; settle runs it, so whatever a
// test does between the two happens while a read is in flight. The scripted repository counts
// reads, notes which of them could reuse earlier results, and can be told to fail the next one.
// SetUp takes its counters as a baseline after opening, and the tests compare against that.
class StatusRefresh : public ::testing::Test {
protected:
    void SetUp() override {
        // Both files are committed before the repository is opened, so the snapshot starts without
        // changes and every file listed later comes from the test itself.
        repo.write("a.txt", "a\n");
        repo.write("b.txt", "b\n");
        repo.commitAll("first");
        model = h.makeModel();
        h.open(*model, repo.path());
        // A plain pointer into the harness's peers, which own the repository; it must not be used
        // once they let go of it.
        scripted = h.peers.repositories.at(repo.path()).get();
        loads = scripted->loads();
        reusing = scripted->reusingLoads();
    }
    int newLoads() const { return scripted->loads() - loads; }
    // Reusing reads are also counted by newLoads, so the full reads are the difference between the
    // two.
    int newReusingLoads() const { return scripted->reusingLoads() - reusing; }

    // Members are destroyed in reverse order: the model goes first, while the repository and the
    // harness it works with still exist.
    ModelHarness h;
    TestRepo repo;
    std::unique_ptr<TovakModel> model;
    test::ScriptedRepository* scripted = nullptr;
    int loads = 0;
    int reusing = 0;
};

// The first request starts a read at once and the others only leave a mark, so any number of them
// costs one extra read.
TEST_F(StatusRefresh, RequestsDuringAReadFoldIntoOneReplay) {
    struct Case {
        std::vector<bool> incremental;  // the first starts the read, the rest arrive during it
        int reusingReads;
    };
    // In the second case the read under way may reuse, but the replay is full because one waiting
    // request was, and the incremental request after it does not weaken that: one reusing read out
    // of two. The last case has nothing waiting, so there is no replay.
    for (const Case& c : std::vector<Case>{{{true, true, true}, 2}, {{true, true, false, true}, 1}, {{true}, 1}}) {
        // The cases share one fixture, so the baseline is taken anew for each.
        loads = scripted->loads();
        reusing = scripted->reusingLoads();
        for (bool incremental : c.incremental) model->refreshStatus(false, incremental);
        EXPECT_TRUE(model->project.backgroundRefreshing);
        EXPECT_EQ(h.runner.pendingBackground(), 1u);  // one read in flight, however many asked
        h.settle();
        EXPECT_EQ(newLoads(), c.incremental.size() > 1 ? 2 : 1);
        EXPECT_EQ(newReusingLoads(), c.reusingReads);
        EXPECT_FALSE(model->project.backgroundRefreshing);
        EXPECT_FALSE(model->project.backgroundRefreshPending);
    }
}

// The failed read counts too: one failure and one replay make two.
TEST_F(StatusRefresh, APendingRequestSurvivesAFailedRead) {
    scripted->failNext();
    model->refreshStatus(false, true);
    model->refreshStatus(false, true);
    h.settle();
    EXPECT_EQ(newLoads(), 2);
    EXPECT_TRUE(model->project.activity->empty());  // only the read after opening reports
    EXPECT_FALSE(model->project.backgroundRefreshing);
}

TEST_F(StatusRefresh, NothingStartsWhileBusyOrCheckingGit) {
    model->project.busy = true;
    model->refreshStatus(false, false);
    h.settle();
    EXPECT_EQ(newLoads(), 0);
    // A request made while busy is remembered along with its kind; it was not incremental, so the
    // full mark is set as well.
    EXPECT_TRUE(model->project.backgroundRefreshPending);
    EXPECT_TRUE(model->project.pendingFullRefresh);
    model->project.busy = false;

    // The end of busy would replay the remembered request at the next settle. Clearing both marks
    // first lets the second half start with nothing waiting.
    model->project.backgroundRefreshPending = false;
    model->project.pendingFullRefresh = false;
    model->project.gitStartupState = GitStartupState::checking();
    model->refreshStatus(false, false);
    h.settle();
    EXPECT_EQ(newLoads(), 0);
    // Unlike while busy, a request made during the git check is dropped, not remembered.
    EXPECT_FALSE(model->project.backgroundRefreshPending);
}

// A result that arrives while an operation runs is dropped and read again when it ends.
TEST_F(StatusRefresh, AResultDroppedWhileBusyIsReadAgainWhenBusyEnds) {
    repo.write("c.txt", "c\n");
    model->refreshStatus(false, true);
    // Set after the read has started, so it is the finished result that meets a busy model, not
    // the request.
    model->project.busy = true;
    h.settle();
    EXPECT_EQ(newLoads(), 1);
    EXPECT_TRUE(model->project.snapshot.get()->files.empty());  // not installed
    model->project.busy = false;
    h.settle();
    EXPECT_EQ(newLoads(), 2);
    EXPECT_EQ(model->project.snapshot.get()->files.size(), 1u);
}

TEST_F(StatusRefresh, UnchangedResultsInstallNothingChangedOnesInstallOnce) {
    const auto installs = model->project.autoRefreshCount;
    std::optional<bool> answer;
    model->refreshFetchedStatus().then([&](const Outcome<bool>& o) { answer = o.get(); });
    h.settle();
    // True means the status was read, not that something changed: the install count below stays
    // the same.
    EXPECT_EQ(answer, true);
    EXPECT_EQ(model->project.autoRefreshCount, installs);

    // Forgets the calls recorded so far, so the counts below belong to the changed result alone.
    h.peers.clear();
    repo.write("a.txt", "changed\n");
    answer.reset();
    model->refreshFetchedStatus().then([&](const Outcome<bool>& o) { answer = o.get(); });
    h.settle();
    EXPECT_EQ(answer, true);
    EXPECT_EQ(model->project.autoRefreshCount, installs + 1);
    EXPECT_EQ(model->project.snapshot.get()->files.size(), 1u);
    EXPECT_EQ(h.peers.count("loadSelectedDiffs"), 1u);
    EXPECT_EQ(h.peers.count("publishReviewState"), 1u);
    EXPECT_EQ(h.peers.count("scanProjectTree"), 1u);  // the set of changed paths changed
}

// Only one fetch can wait. The second call answers the first with false right away, before any
// settle, and then gets the real answer itself once busy ends.
TEST_F(StatusRefresh, AReplacedFetchWaiterIsAnsweredFalse) {
    std::vector<bool> answers;
    model->project.busy = true;  // keep both waiting
    model->refreshFetchedStatus().then([&](const Outcome<bool>& o) { answers.push_back(o.get()); });
    model->refreshFetchedStatus().then([&](const Outcome<bool>& o) { answers.push_back(o.get()); });
    EXPECT_EQ(answers, std::vector<bool>{false});
    model->project.busy = false;
    h.settle();
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

TEST_F(StatusRefresh, AReadOfTheLeftRepositoryNeverReachesTheNewOne) {
    TestRepo other;
    other.write("x.txt", "x\n");
    other.commitAll();
    // Each repository has a different changed file, so a result that ended up in the wrong one
    // would show by its path.
    other.write("y.txt", "y\n");
    repo.write("a.txt", "changed in the left one\n");
    std::optional<bool> answer;
    model->refreshFetchedStatus().then([&](const Outcome<bool>& o) { answer = o.get(); });
    // Opening starts before settle, while the read of the left repository is still under way.
    model->startOpening(other.path(), {}, false);
    h.settle();
    EXPECT_EQ(answer, false);
    EXPECT_EQ(model->project.repositoryURL.get(), resolvedPath(other.path()).value());
    ASSERT_EQ(model->project.snapshot.get()->files.size(), 1u);
    EXPECT_EQ(model->project.snapshot.get()->files[0].path, "y.txt");
    EXPECT_EQ(newLoads(), 1);  // the left repository was read once and never again
}

TEST_F(StatusRefresh, WatcherReportsAskForIncrementalOrFullReads) {
    ASSERT_TRUE(h.peers.watcherCallback);
    h.peers.watcherCallback(false);  // work-tree files: may reuse
    h.settle();
    EXPECT_EQ(newReusingLoads(), 1);
    h.peers.watcherCallback(true);  // git metadata: from scratch
    h.settle();
    // The totals run on over both reports: two reads with still one reusing, so the second was a
    // full one.
    EXPECT_EQ(newLoads(), 2);
    EXPECT_EQ(newReusingLoads(), 1);
}

// Unlike the background refresh, this one makes the model busy while it runs and puts a failure
// into the activity list.
TEST_F(StatusRefresh, ReloadStatusShowsItsProgressAndReportsFailure) {
    scripted->failNext();
    model->reloadStatus();
    EXPECT_EQ(model->project.projectReadStatus.get(), "正在刷新项目状态…");
    EXPECT_TRUE(model->project.busy);
    model->reloadStatus();  // busy: ignored
    h.settle();
    // The second call was not kept for later either, or settle would have run another read.
    EXPECT_EQ(newLoads(), 1);
    EXPECT_FALSE(model->project.busy);
    EXPECT_FALSE(model->project.projectReadStatus->has_value());
    EXPECT_EQ(model->project.activity->front().title, "刷新失败");
}

// a.txt is staged and then edited again, so it belongs to both areas; New.TXT was never added and
// shows only in the working one.
TEST_F(StatusRefresh, ChangeAreasAndTheFileFilter) {
    repo.write("a.txt", "staged\n");
    repo.git({"add", "a.txt"});
    repo.write("a.txt", "and changed again\n");
    repo.write("New.TXT", "n\n");
    model->reloadStatus();
    h.settle();
    auto paths = [](const std::vector<FileChange>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f.path);
        return out;
    };
    EXPECT_EQ(paths(model->files(ChangeArea::staged)), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(paths(model->files(ChangeArea::working)), (std::vector<std::string>{"a.txt", "New.TXT"}));
    // The search ignores case: "NEW" keeps New.TXT and drops a.txt.
    model->settings.fileSearch = std::string("NEW");
    EXPECT_EQ(paths(model->visibleFiles(ChangeArea::working)), std::vector<std::string>{"New.TXT"});
}

} // namespace
} // namespace tovak
