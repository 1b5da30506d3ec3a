// The activity log, the large-repository offer, worktrees, content and pane switching, and the
// operation runner with a real commit.
#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace std::chrono_literals;

namespace tovak {
namespace {

using test::ModelHarness;
using test::TestRepo;

// Each test starts from a real Git repository with one commit, already open in a model whose
// queued work runs only when the harness is told to settle or advance. The model is declared after
// the harness and the repository, so it is destroyed first, while everything it was built on still
// exists.
class ProjectState : public ::testing::Test {
protected:
    void SetUp() override {
        repo.write("a.txt", "a\n");
        repo.commitAll("first");
        model = h.makeModel();
        h.open(*model, repo.path());
        // The path is read back from the model, because this is the key its per-project maps
        // (terminals, turns, editors) are looked up with in the tests below.
        root = *model->project.repositoryURL.get();
        // A borrowed pointer: the harness keeps the owner. at() throws when opening made no
        // repository for this path, so a broken setup stops here and not at a null pointer later.
        scripted = h.peers.repositories.at(repo.path()).get();
    }
    ModelHarness h;
    TestRepo repo;
    std::unique_ptr<TovakModel> model;
    std::string root;
    test::ScriptedRepository* scripted = nullptr;
};

TEST(ActivityLog, KeepsTheNewest100AndTagsTheOpenProject) {
    ModelHarness h;
    auto model = h.makeModel();
    // Titles run from t0 to t100, one more than the log holds. New entries go to the front, so the
    // entry that falls off is t0, leaving t100 first and t1 last.
    for (int i = 0; i < 101; ++i) model->appendActivity("t" + std::to_string(i), "", false);
    const auto& log = model->project.activity.get();
    ASSERT_EQ(log.size(), 100u);
    EXPECT_EQ(log.front().title, "t100");
    EXPECT_EQ(log.back().title, "t1");
    EXPECT_FALSE(log.front().projectPath.has_value());
    // With no project open, the entries without a project path are the current ones, so the whole
    // log is visible.
    EXPECT_EQ(model->currentActivity().size(), 100u);
    model->project.repositoryURL = std::string("/p/a");
    // The entry takes its tag from the project open at the time it is appended. The untagged
    // entries remain in the log but no longer match, which leaves one.
    model->appendActivity("in a", "d", true);
    EXPECT_EQ(model->currentActivity().size(), 1u);
    EXPECT_EQ(model->currentActivity()[0].projectPath, "/p/a");
    EXPECT_TRUE(model->currentActivity()[0].isError);
    // Another project sees neither the untagged entries nor those tagged /p/a.
    model->project.repositoryURL = std::string("/p/b");
    EXPECT_TRUE(model->currentActivity().empty());
}

TEST_F(ProjectState, LargeRepositoryOfferAfterTwoSlowReadsInARow) {
    // The value in shown is compared only when an offer is expected; the zeros in the other cases
    // are fillers.
    struct Case {
        std::deque<double> durations;
        bool offered;
        double shown;
    };
    // A read of 0.4 counts as slow and one of 0.3 does not, however often it repeats. In the
    // second case the 0.2 breaks the run, so the two reads of 0.5 never stand next to each other.
    // In the last case the offer comes at the second read and keeps its 0.6; the third read of 0.9
    // does not replace it.
    for (const Case& c : std::vector<Case>{{{0.5, 0.5}, true, 0.5},
                                           {{0.5, 0.2, 0.5}, false, 0},
                                           {{0.3, 0.3, 0.3}, false, 0},
                                           {{0.4, 0.6, 0.9}, true, 0.6}}) {
        // All cases share one model, so the offer and the running count are cleared here.
        // Otherwise a slow read at the end of one case would count towards the next.
        model->project.largeRepositoryOffer = false;
        model->project.slowStatusCount = 0;
        scripted->scriptDurations(c.durations);
        for (size_t i = 0; i < c.durations.size(); ++i) {
            model->refreshStatus(false, true);
            // Settling inside the loop lets each read finish, and be judged by its own scripted
            // duration, before the next one is asked for.
            h.settle();
        }
        EXPECT_EQ(model->project.largeRepositoryOffer.get(), c.offered) << c.durations.size();
        if (c.offered) {
            EXPECT_EQ(model->project.lastSlowStatus.get(), c.shown);
        }
    }
}

TEST_F(ProjectState, ADeclinedOfferNeverComesBackAndIsSaved) {
    scripted->scriptDurations({0.5, 0.5});
    model->refreshStatus(false, true);
    h.settle();
    model->refreshStatus(false, true);
    h.settle();
    ASSERT_TRUE(model->project.largeRepositoryOffer.get());
    model->declineLargeRepositoryOffer();
    EXPECT_FALSE(model->project.largeRepositoryOffer.get());
    // Three slow reads are one more than an offer needs, so only the earlier refusal can hold it
    // back.
    scripted->scriptDurations({0.9, 0.9, 0.9});
    for (int i = 0; i < 3; ++i) {
        model->refreshStatus(false, true);
        h.settle();
    }
    EXPECT_FALSE(model->project.largeRepositoryOffer.get());
    // After a refusal slow reads are not even counted, so no run builds up behind the scenes.
    EXPECT_EQ(model->project.slowStatusCount, 0);
    // Saves are delayed, so time has to pass before the file is checked. Loading through a new
    // store shows that the refusal reached the disk and not just the model.
    h.advance(1s);
    EXPECT_TRUE(WorkspaceStore(h.workspaceFile()).load().projects.at(0).largeRepositoryDeclined);
}

TEST_F(ProjectState, SwitchingTheModeTellsTheRepositoryAndLogsWhatRuns) {
    model->setLargeRepository(true);
    h.settle();
    EXPECT_TRUE(model->largeRepository());
    // The log is newest first, so front() is the entry written by the switch just made.
    EXPECT_EQ(model->project.activity->front().title, "已打开大仓库模式");
    EXPECT_EQ(model->project.activity->front().details.find("fsmonitor--daemon"), std::string::npos);
    model->setLargeRepository(false);
    h.settle();
    EXPECT_FALSE(model->largeRepository());
    EXPECT_EQ(model->project.activity->front().title, "已关闭大仓库模式");

    // A second harness without an open project: the call must return before it touches anything,
    // so the offer set by hand survives and nothing is logged.
    ModelHarness empty;
    auto none = empty.makeModel();
    none->project.largeRepositoryOffer = true;
    none->setLargeRepository(true);
    EXPECT_TRUE(none->project.largeRepositoryOffer.get());
    EXPECT_TRUE(none->project.activity->empty());
}

TEST_F(ProjectState, HistoryScopeKeepsCustomRefs) {
    model->setHistoryScope(HistoryScope::refList({"refs/heads/main", "refs/heads/x"}), root);
    // Choosing all branches changes the mode but leaves the two refs in the record, so the custom
    // selection is still there to return to.
    model->setHistoryScope(HistoryScope::allBranches(), root);
    // This is a copy of the record, taken before the next call, so the later change to the branch
    // list does not show in it.
    const auto record = *model->projectPreferences(root);
    EXPECT_EQ(record.historyMode, "all");
    EXPECT_EQ(record.historyRefs, (std::vector<std::string>{"refs/heads/main", "refs/heads/x"}));
    model->setHistoryBranchListHidden(true, root);
    EXPECT_TRUE(model->project.projects->front().historyBranchListHidden);
}

TEST_F(ProjectState, WorktreeStatusesAreReusedForAMinute) {
    h.settle();
    // The time stamp of the last status read serves as the probe in this test: an equal stamp
    // means the statuses were reused, a different one means they were read again.
    const auto stamped = model->flows.worktreesRead;
    ASSERT_TRUE(stamped.has_value());
    // The full list includes the worktree that is open, hence one entry here and none in
    // otherWorktrees().
    ASSERT_EQ(model->flows.worktrees->size(), 1u);
    EXPECT_TRUE(model->otherWorktrees().empty());  // the open one is left out

    h.clock.advance(10s);
    model->refreshWorktrees(false);
    h.settle();
    EXPECT_EQ(model->flows.worktreesRead, stamped);  // list unchanged: statuses reused

    // The linked worktree lies beside the repository folder and not inside it, so it needs its own
    // removal at the end.
    const std::string linked = repo.path() + "-linked";
    repo.git({"worktree", "add", "-q", "-b", "side", linked});
    model->refreshWorktrees(false);
    h.settle();
    // Only ten seconds have passed since the first stamp, so age cannot be the cause: a changed
    // list of worktrees forces a new read by itself.
    EXPECT_NE(model->flows.worktreesRead, stamped);
    ASSERT_EQ(model->otherWorktrees().size(), 1u);
    // The lookup goes by branch name and covers the same list as otherWorktrees(), where main has
    // no entry.
    EXPECT_TRUE(model->otherWorktree("side").has_value());
    EXPECT_FALSE(model->otherWorktree("main").has_value());

    const auto second = model->flows.worktreesRead;
    // The clock moves exactly 60 seconds past the second stamp, so the limit itself already counts
    // as expired.
    h.clock.advance(60s);
    model->refreshWorktrees(false);
    h.settle();
    EXPECT_NE(model->flows.worktreesRead, second);  // a minute later: read again

    // Cleaning up removes the folder and keeps the branch.
    model->cleanupWorktrees(model->otherWorktrees());
    h.settle();
    EXPECT_FALSE(pathExists(linked));
    EXPECT_EQ(model->project.activity->front().details, "删掉了 1 个工作树的文件夹，分支都还在。");
    EXPECT_TRUE(model->otherWorktrees().empty());
    EXPECT_FALSE(model->project.busy.get());
    // EXPECT does not end the test, so this also clears the folder away when the cleanup above
    // failed to do so.
    removeTree(linked);
}

TEST_F(ProjectState, ProjectTreeScansSupersedeEachOther) {
    h.peers.treeFiles = {"first.txt"};
    // Two requests are made before any queued work runs, so the first scan is already outdated
    // when its result is delivered.
    model->reloadProjectTree();
    model->reloadProjectTree();
    h.runner.runBackground();
    h.runner.deliver();
    EXPECT_TRUE(model->settings.treeLoading.get());  // the older scan neither installs nor finishes
    // README.md is what the list held before both requests, so the result first.txt was dropped.
    EXPECT_EQ(model->settings.browserPaths.get(), std::vector<std::string>{"README.md"});
    // The file list is changed only now. That second.txt shows up afterwards proves that the tree
    // comes from the later scan, which reads its files during this settle.
    h.peers.treeFiles = {"second.txt"};
    h.settle();
    EXPECT_FALSE(model->settings.treeLoading.get());
    EXPECT_EQ(model->settings.browserPaths.get(), std::vector<std::string>{"second.txt"});

    // A failed scan must not leave the old tree on screen: the tree and the path list are both
    // emptied and the error takes their place.
    h.peers.failTreeScan = true;
    model->reloadProjectTree();
    h.settle();
    EXPECT_EQ(model->settings.projectTree.get(), nullptr);
    EXPECT_TRUE(model->settings.browserPaths->empty());
    EXPECT_EQ(model->settings.treeError.get(), "无法扫描项目。");
}

TEST_F(ProjectState, DeferredFoldersLoadOnceAndAgainAfterAFullScan) {
    // Deferred folders appear in the tree without their children until they are asked for. Loading
    // vendor is set to fail, so one request covers a success and a failure side by side.
    h.peers.deferredFolders = {"src", "vendor"};
    h.peers.failingFolders = {"vendor"};
    model->reloadProjectTree();
    h.settle();
    // Forgets the calls made by the scan above, so the counts below start from zero.
    h.peers.clear();
    model->loadTreeFolders({"src", "vendor"});
    model->loadTreeFolders({"src"});  // asked again before it loaded: scanned once
    h.settle();
    EXPECT_EQ(h.peers.count("scanTreeFolder:src"), 1u);
    // This reference points into the tree now installed. The reload further down replaces that
    // tree, which is why the last check fetches it again and does not use roots.
    const auto& roots = model->settings.projectTree.get()->roots;
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[1].children.at(0).path, "src/inner.txt");
    EXPECT_FALSE(roots[1].deferred);
    // The failure stays with its own folder: vendor carries the reason as a notice and has no
    // children, while src has loaded normally.
    EXPECT_EQ(roots[2].notice, "无法读取此目录：读不了。");
    EXPECT_TRUE(roots[2].children.empty());

    model->reloadProjectTree();  // the opened folders come back into the new tree
    h.settle();
    // No folder was asked for since the reload, so the second scan of src was started by the
    // reload itself. Without it the new tree would show an opened folder as empty.
    EXPECT_EQ(h.peers.count("scanTreeFolder:src"), 2u);
    EXPECT_EQ(model->settings.projectTree.get()->roots[1].children.size(), 1u);
}

TEST_F(ProjectState, ContentAndPanes) {
    model->showContent(TovakContent::history);
    model->showContent(TovakContent::tasks);
    // Showing the tasks when they are already shown must not record them as the content to return
    // to, or toggleTasks() would lead back to the tasks.
    model->showContent(TovakContent::tasks);
    EXPECT_EQ(model->changes.contentBeforeTasks, TovakContent::history);
    model->toggleTasks();
    EXPECT_EQ(model->changes.content.get(), TovakContent::history);

    model->project.busy = true;
    h.peers.clear();
    model->showContent(TovakContent::allChanges);
    // While the model is busy the tour step is still completed, but the content does not change.
    // Comparing the whole call list also shows that no other recorded call was made.
    EXPECT_EQ(h.peers.calls(), std::vector<std::string>{"completeTourStep:review"});
    EXPECT_EQ(model->changes.content.get(), TovakContent::history);
    model->project.busy = false;

    PaneLayoutState maximized = model->settings.paneLayout;
    maximized.maximized = TovakPane::changes;
    model->settings.paneLayout = maximized;
    // Focusing a pane has to make it visible: the terminal is opened and the maximized state of
    // the changes pane is dropped, since that would keep the terminal hidden.
    model->focusPane(TovakPane::terminal);
    EXPECT_TRUE(model->settings.showTerminal.get());
    EXPECT_FALSE(model->settings.paneLayout->maximized.has_value());
    EXPECT_EQ(model->settings.paneLayout->focused, TovakPane::terminal);
    // Without an argument the focused pane is closed, here the terminal. The flag showTerminal and
    // the set of closed panes have to change together.
    model->closePane();
    EXPECT_FALSE(model->settings.showTerminal.get());
    EXPECT_TRUE(model->settings.paneLayout->closed.count(TovakPane::terminal));

    // Lets the save caused by the steps above run out first. Otherwise savePending() would still
    // report that one, and the check below would say nothing about toggleMaximize().
    h.advance(1s);
    const PaneLayoutState before = model->settings.paneLayout;
    model->toggleMaximize(TovakPane::terminal);  // closed: unchanged, no save
    EXPECT_EQ(model->settings.paneLayout.get(), before);
    EXPECT_FALSE(model->savePending());
}

TEST_F(ProjectState, FocusChangeAndTheFocusedPane) {
    repo.write("a.txt", "changed\n");
    model->reloadStatus();
    h.settle();
    // The file has only an unstaged change, so starting in the staged area makes the move to the
    // working area visible.
    model->changes.area = ChangeArea::staged;
    model->project.busy = true;
    model->focusChange("a.txt");  // busy: nothing
    EXPECT_EQ(model->changes.area.get(), ChangeArea::staged);
    model->project.busy = false;
    // A path that is not among the changes ends with no file selected.
    model->focusChange("not-a-change.txt");
    EXPECT_FALSE(model->changes.selectedFileID->has_value());
    model->focusChange("a.txt");
    EXPECT_EQ(model->changes.area.get(), ChangeArea::working);
    EXPECT_EQ(model->changes.selectedFileID.get(), "a.txt");
    EXPECT_EQ(model->settings.paneLayout->focused, TovakPane::editor);
    ASSERT_TRUE(model->settings.paneFocusRequest->has_value());

    // Waits for the pending save again, so that the next two checks judge setFocusedPane() alone.
    h.advance(1s);
    model->setFocusedPane(TovakPane::editor);  // already focused: no save
    EXPECT_FALSE(model->savePending());
    model->setFocusedPane(TovakPane::changes);
    EXPECT_TRUE(model->savePending());
}

TEST_F(ProjectState, SelectionFollowsTheChangeAndTheEditor) {
    repo.write("a.txt", "staged\n");
    // The whole edit is staged and nothing is left in the working area, so selecting the file has
    // to switch the area to staged.
    repo.git({"add", "a.txt"});
    model->reloadStatus();
    h.settle();
    model->selectFile("a.txt");
    EXPECT_EQ(model->changes.area.get(), ChangeArea::staged);
    EXPECT_EQ(model->changes.selectedFileIDs.get(), TextSet{"a.txt"});
    // Checked before anything is settled: the selection is in place at once, while the diff is
    // still being loaded.
    EXPECT_TRUE(model->changes.diffLoading.get());

    auto editor = h.peers.madeEditors.at(root);
    model->editPath("notes.txt");  // not a change: selected, nothing to diff
    EXPECT_EQ(model->changes.content.get(), TovakContent::editor);
    EXPECT_EQ(model->changes.selectedFileID.get(), "notes.txt");
    EXPECT_TRUE(model->changes.selectedFileIDs->empty());
    EXPECT_FALSE(model->changes.diffLoading.get());

    editor->refused.insert("../outside");
    // The content is set to the diff first, so that a switch to the editor would show. A path the
    // editor refuses leaves the view alone and is only logged.
    model->changes.content = TovakContent::diff;
    model->editPath("../outside");
    EXPECT_EQ(model->changes.content.get(), TovakContent::diff);
    EXPECT_EQ(model->project.activity->front().title, "打开文件失败");
}

TEST_F(ProjectState, CommitRunsThroughTheGateAndTheRunner) {
    repo.write("a.txt", "second\n");
    repo.git({"add", "a.txt"});
    model->reloadStatus();
    h.settle();
    // The title line has 31 characters, one more than the undo label keeps, and the second line is
    // the body. The subject of the last commit keeps all 31.
    model->commit.draftMessage = std::string("第二次提交的说明，长度超过三十个字符的标题行在撤销里会被截断了\n正文");
    ASSERT_TRUE(model->canCommit());

    h.peers.clear();
    model->commitChanges();  // no check for this snapshot yet
    // The first press only asks for a check. The model does not become busy, so no commit has
    // started.
    EXPECT_EQ(h.peers.count("checkBeforeCommit"), 1u);
    EXPECT_FALSE(model->project.busy.get());

    const std::string fingerprint = model->project.snapshot.get()->fingerprint;
    CommitCheck check;
    // The fingerprint ties the check to the snapshot about to be committed, and the last field of
    // the finding marks it as blocking.
    check.fingerprint = fingerprint;
    check.findings = {{"密钥", "a.txt", "像是令牌", true}};
    model->commit.commitCheck = check;
    model->commitChanges();  // a blocking finding: refused once, with the reason
    // rfind with position 0 compares only the start of the text, so the message may go on after
    // the finding.
    EXPECT_EQ(model->project.errorMessage.get()->rfind("提交前检查发现问题，没有提交：\n密钥：a.txt 像是令牌", 0), 0u);
    // The refusal notes the fingerprint it was given for, and this lets the next press through for
    // the same snapshot.
    EXPECT_EQ(model->commit.commitCheckOverride.get(), fingerprint);

    model->commitChanges();  // pressed again: goes through
    EXPECT_TRUE(model->project.busy.get());
    h.settle();
    EXPECT_FALSE(model->project.busy.get());
    const std::string head = repo.head();
    EXPECT_EQ(model->project.activity->front().title, "提交");
    EXPECT_EQ(model->project.activity->front().details, head);
    EXPECT_EQ(model->commit.draftMessage.get(), "");
    ASSERT_TRUE(model->commit.lastCommit->has_value());
    EXPECT_EQ(model->commit.lastCommit.get()->subject, "第二次提交的说明，长度超过三十个字符的标题行在撤销里会被截断了");
    // The label is built from the first seven characters of the hash and the first 30 of the
    // title, so the final 了 is missing.
    EXPECT_EQ(model->review.undoLabel.get(), "提交 " + head.substr(0, 7) + " 第二次提交的说明，长度超过三十个字符的标题行在撤销里会被截断");
    EXPECT_TRUE(model->project.snapshot.get()->files.empty());  // re-read after the commit
    EXPECT_EQ(WorkspaceStore(h.workspaceFile()).load().projects.at(0).draftMessage, "");
}

TEST_F(ProjectState, AFailedOperationIsReportedAndStillReloads) {
    // The flag is raised by hand, as it would be for an operation under way; runOperation() has to
    // lower it after a failure too.
    model->project.busy = true;
    const int loads = scripted->loads();
    bool completed = false;
    // The operation returns a result that has already failed. The success callback must then stay
    // silent, which is why it reports a test failure if called, while the completion callback runs
    // regardless.
    model->runOperation(
        "暂存", false, [] { return Deferred<std::string>::failed(std::make_exception_ptr(LocalizedError("不行。"))); },
        [] { ADD_FAILURE() << "onSuccess after a failure"; }, [&] { completed = true; });
    h.settle();
    EXPECT_TRUE(completed);
    EXPECT_FALSE(model->project.busy.get());
    EXPECT_EQ(model->project.activity->front().title, "暂存失败");
    EXPECT_EQ(model->project.errorMessage.get(), "不行。");
    // Exactly one more load: the state is read again after a failure as well, since an operation
    // can change the repository before it fails.
    EXPECT_EQ(scripted->loads(), loads + 1);
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

// The smallest terminal session a tab can hold. It knows no directory; the test needs only its
// background ID.
class HeldTerminal final : public TerminalSessionBase {
public:
    std::optional<std::string> currentDirectory() const override { return std::nullopt; }
};

// Background sessions count as orphans when no tab of the app holds them and their project is
// not listed; the count follows every new report and the list of projects at that moment.
TEST_F(ProjectState, OrphanBackgroundTerminals) {
    // Each session gets a random ID, so two sessions of the same project remain distinct.
    auto session = [](const std::string& projectRoot) {
        PTYProtocol::Session s;
        s.id = Uuid::random();
        s.projectRoot = projectRoot;
        return s;
    };
    auto held = session("/gone/project");
    auto tab = std::make_shared<HeldTerminal>();
    tab->backgroundID = held.id.text();
    model->settings.terminals[root] = TerminalSessionList{tab};
    // The spy is created after the tab is in place, so it sees only the changes caused by the
    // reports below.
    test::PropertySpy spy(*model);
    // Of the four sessions, the first is held by the tab and the second belongs to the listed
    // project. The other two are orphans, although one shares its project path with the held
    // session: a tab covers its own session, not the whole project.
    model->setKnownBackgroundTerminals({held, session(root), session("/gone/project"), session("/elsewhere")});
    EXPECT_EQ(model->settings.orphanTerminalCount.get(), 2);
    EXPECT_EQ(spy.count(PropertyId::orphanTerminalCount), 1u);
    // A new report replaces the earlier one, so the count falls to 0 and does not add up.
    model->setKnownBackgroundTerminals({session(root)});
    EXPECT_EQ(model->settings.orphanTerminalCount.get(), 0);
}

TEST_F(ProjectState, DismissedCapsulesAreRememberedAndAProjectSwitchResetsTheReviewRequests) {
    struct Case {
        AIActivityCapsule capsule;
        std::optional<std::string> remembered;
    };
    // A finished turn is remembered by its ID and outside activity by its key. Work still in
    // progress leaves nothing to remember.
    for (const Case& c : std::vector<Case>{{{AIActivityCapsule::Finished{2, "p", "T1"}}, "T1"},
                                           {{AIActivityCapsule::External{1, "K9"}}, "K9"},
                                           {{AIActivityCapsule::Working{3, "p"}}, std::nullopt}}) {
        // Clears what the previous case remembered. Without this the K9 of the second case would
        // still be there when the third expects nothing.
        model->review.dismissedCapsule.reset();
        model->review.capsule = c.capsule;
        model->dismissCapsule();
        EXPECT_FALSE(model->review.capsule->has_value());
        EXPECT_EQ(model->review.dismissedCapsule, c.remembered);
    }

    // The turns seen in this run come back with their repository when it opens again.
    TestRepo other;
    AIBatch turn;
    turn.id = "T1";
    turn.started = double(std::time(nullptr));
    // Turns are stored under the path of their repository, so the other repository opened below
    // finds none.
    model->review.aiBatchStore[root] = {turn};
    model->review.turnFilter = std::string("T1");
    // Requests and tallies of the review pages belong to the project they were made in.
    model->review.openingReviewTally = ReviewTally{4, 1};
    model->review.reviewFileJump = ReviewFileJump{"working:a.txt", std::nullopt, std::nullopt, "J"};
    model->review.diffEditReturn = DiffEditReturn{"a.txt"};
    model->review.diffEditReveal = DiffEditReturn{"a.txt"};
    h.open(*model, other.path());
    EXPECT_FALSE(model->review.openingReviewTally->has_value());
    EXPECT_FALSE(model->review.reviewFileJump->has_value());
    EXPECT_FALSE(model->review.diffEditReturn->has_value());
    EXPECT_FALSE(model->review.diffEditReveal->has_value());
    EXPECT_TRUE(model->review.aiBatches->empty());
    h.open(*model, repo.path());
    EXPECT_EQ(model->review.aiBatches.get(), AIBatchList{turn});
    // The turns come back from the store, but the filter set on T1 does not: it ended with the
    // switch.
    EXPECT_FALSE(model->review.turnFilter->has_value());
}

} // namespace
} // namespace tovak
