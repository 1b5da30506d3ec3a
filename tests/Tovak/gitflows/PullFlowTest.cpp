// Pulling over a real repository and its bare remote: each way, the command shown is the one
// whose result we get, a stop at conflicts records where the pull started, completing it pushes
// the undo entry back there, abandoning restores the branch, and a plan gone stale is refused.
#include "tests/Tovak/gitflows/FlowFixture.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::FlowFixture;
using PullKind = GitRepository::PullKind;

// The tree a command line leaves in a fresh clone of the same state: what "the command shown"
// would have done had the user typed it.
std::string treeAfterShownCommand(FlowFixture& f, const std::string& command) {
    test::TempDir twin("twin-");
    const std::string clone = twin / "clone";
    test::shOk("git clone --quiet " + test::quote(f.repo.path()) + " " + test::quote(clone));
    test::shOk("git remote set-url origin " + test::quote(f.bare()) + " && git fetch --quiet origin", clone);
    test::shOk("git -c user.name=T -c user.email=t@example.com " + command.substr(4), clone);
    return test::shOk("git rev-parse HEAD^{tree}", clone);
}

void openPull(FlowFixture& f) {
    f.flows->openPull();
    EXPECT_TRUE(f.model->flows.showPull);
    EXPECT_TRUE(f.model->flows.pullLoading);
    f.settle();
    ASSERT_FALSE(f.model->flows.pullLoading);
    ASSERT_TRUE(f.model->flows.pullPlan.get()) << f.model->flows.pullProblem.get().value_or("");
}

TEST(PullFlow, EachWayRunsTheCommandItShowsAndUndoesBackToTheStart) {
    struct Case {
        PullKind kind;
        bool localCommit;
        const char* command;
        const char* title;
    };
    const Case cases[] = {
        {PullKind::fastForward, false, "git merge --ff-only origin/main", "拉取（快进）"},
        {PullKind::rebase, true, "git rebase origin/main", "拉取（变基）"},
        {PullKind::merge, true, "git merge --no-edit origin/main", "拉取（合并）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FlowFixture f;
        f.pushFromElsewhere("b.txt", "b\ntheirs\n");
        if (c.localCommit) {
            f.repo.write("c.txt", "mine\n");
            f.repo.commitAll("mine");
        }
        f.reload();
        const std::string before = f.head();
        openPull(f);
        const auto plan = *f.model->flows.pullPlan.get();
        EXPECT_EQ(plan.behind, 1);
        EXPECT_EQ(plan.ahead, c.localCommit ? 1 : 0);
        // Own commits cannot be fast-forwarded over: the sheet starts on the rebase then.
        EXPECT_EQ(f.model->flows.pullKind.get(), c.localCommit ? PullKind::rebase : PullKind::fastForward);
        f.model->flows.pullKind = c.kind;
        EXPECT_EQ(plan.command(c.kind), c.command);
        const std::string expectedTree = treeAfterShownCommand(f, plan.command(c.kind));

        f.flows->confirmPull();
        f.settle();
        EXPECT_EQ(f.errorMessage(), "");
        EXPECT_FALSE(f.model->flows.showPull);
        EXPECT_EQ(f.repo.git({"rev-parse", "HEAD^{tree}"}), expectedTree);
        EXPECT_EQ(f.repo.read("b.txt"), "b\ntheirs\n");
        EXPECT_EQ(f.undoTitle(), c.title);
        EXPECT_EQ(f.model->project.activity->front().title, c.title);

        f.undoLatest();
        EXPECT_EQ(f.head(), before);
        EXPECT_EQ(f.repo.read("b.txt"), "b\n");
    }
}

// Both sides change the same line: the pull stops in the middle.
void conflictingPull(FlowFixture& f, PullKind kind) {
    f.pushFromElsewhere("a.txt", "one\ntheirs\nthree\n");
    f.repo.write("a.txt", "one\nmine\nthree\n");
    f.repo.commitAll("mine");
    f.reload();
    openPull(f);
    f.model->flows.pullKind = kind;
    f.flows->confirmPull();
    f.settle();
}

TEST(PullFlow, ARebaseStoppedAtConflictsCompletesWithTheUndoEntryBackToTheRecordedHead) {
    FlowFixture f;
    conflictingPull(f, PullKind::rebase);
    const std::string started = f.model->flows.pullStartHeads.at(f.root()).head;
    EXPECT_EQ(f.snap().operation, RepositoryOperation::rebase);
    EXPECT_EQ(f.model->flows.pullStartHeads.at(f.root()), (PullStart{started, "refs/heads/main", "拉取"}));
    EXPECT_EQ(f.errorMessage(), conflictStopText(false, {"a.txt"}));
    EXPECT_FALSE(f.model->flows.showPull);
    EXPECT_EQ(f.model->settings.paneLayout.get().sideTab, SideTab::changes);
    EXPECT_TRUE(f.undoStack().empty());
    EXPECT_EQ(f.model->project.activity->front().details, "变基时有冲突，停在中途：\na.txt");

    // Continuing with the conflict unresolved is refused and changes nothing.
    f.flows->continueRebase();
    f.settle();
    EXPECT_EQ(f.snap().operation, RepositoryOperation::rebase);
    EXPECT_NE(f.errorMessage().find("还有冲突没解决"), std::string::npos);

    f.repo.write("a.txt", "one\nboth\nthree\n");
    f.git({"add", "a.txt"});
    f.reload();
    f.flows->continueRebase();
    f.settle();
    EXPECT_FALSE(f.snap().operation);
    EXPECT_TRUE(f.model->flows.pullStartHeads.empty());
    EXPECT_EQ(f.repo.read("a.txt"), "one\nboth\nthree\n");
    EXPECT_EQ(f.undoTitle(), "拉取（变基）");
    EXPECT_TRUE(f.calls.empty());  // no delivery waited for this rebase

    f.undoLatest();
    EXPECT_EQ(f.head(), started);
    EXPECT_EQ(f.repo.read("a.txt"), "one\nmine\nthree\n");
}

TEST(PullFlow, CompletingTheDeliverysRebaseReopensTheDeliveryUnderItsOwnTitle) {
    FlowFixture f;
    conflictingPull(f, PullKind::rebase);
    f.model->commit.deliveryAfterRebase.insert(f.root());
    f.repo.write("a.txt", "one\nboth\nthree\n");
    f.git({"add", "a.txt"});
    f.reload();
    f.flows->continueRebase();
    f.settle();
    EXPECT_EQ(f.undoTitle(), "变基");
    EXPECT_TRUE(f.model->commit.deliveryAfterRebase.empty());
    EXPECT_EQ(f.calls, (std::vector<std::string>{"openDelivery", "preflightDelivery"}));
}

TEST(PullFlow, AMergeStoppedAtConflictsIsCompletedByTheCommitWithTheUndoEntryBackToTheStart) {
    FlowFixture f;
    conflictingPull(f, PullKind::merge);
    const std::string started = f.model->flows.pullStartHeads.at(f.root()).head;
    EXPECT_EQ(f.snap().operation, RepositoryOperation::merge);
    EXPECT_EQ(f.errorMessage(), conflictStopText(true, {"a.txt"}));

    f.repo.write("a.txt", "one\nboth\nthree\n");
    f.git({"add", "a.txt"});
    f.reload();
    f.model->commit.draftMessage = std::string("Merge origin/main");
    f.model->commit.commitCheck = CommitCheck{f.snap().fingerprint, {}, {}, true};
    f.model->commitChanges();
    f.settle();
    EXPECT_FALSE(f.snap().operation);
    EXPECT_TRUE(f.model->flows.pullStartHeads.empty());
    EXPECT_EQ(f.undoTitle().rfind("拉取（合并 ", 0), 0u) << f.undoTitle();
    f.undoLatest();
    EXPECT_EQ(f.head(), started);
}

TEST(PullFlow, AbandoningAStoppedPullPutsBranchAndFilesBackAndForgetsTheRecords) {
    for (PullKind kind : {PullKind::rebase, PullKind::merge}) {
        FlowFixture f;
        const std::string before = [&] {
            conflictingPull(f, kind);
            return f.model->flows.pullStartHeads.at(f.root()).head;
        }();
        f.model->commit.deliveryAfterRebase.insert(f.root());
        f.flows->abandonOperation();
        f.settle();
        EXPECT_FALSE(f.snap().operation);
        EXPECT_EQ(f.head(), before);
        EXPECT_EQ(f.repo.read("a.txt"), "one\nmine\nthree\n");
        EXPECT_TRUE(f.model->flows.pullStartHeads.empty());
        EXPECT_TRUE(f.model->commit.deliveryAfterRebase.empty());
        EXPECT_TRUE(f.calls.empty());
    }
}

TEST(PullFlow, APlanGoneStaleIsRefusedAndNothingMoves) {
    FlowFixture f;
    f.pushFromElsewhere("b.txt", "b\ntheirs\n");
    f.reload();
    openPull(f);
    const std::string before = f.head();
    // Another fetch moved the upstream after the plan was made.
    f.pushFromElsewhere("b.txt", "b\ntheirs\nagain\n", "again");
    f.git({"fetch", "--quiet", "origin"});
    f.flows->confirmPull();
    f.settle();
    EXPECT_EQ(f.head(), before);
    EXPECT_NE(f.errorMessage(), "");
    EXPECT_TRUE(f.undoStack().empty());
    EXPECT_TRUE(f.model->project.activity->front().isError);
    EXPECT_EQ(f.model->project.activity->front().title, "拉取（快进）失败");
}

TEST(PullFlow, BlockersAndFailuresAreShownInTheSheet) {
    FlowFixture f;
    f.reload();
    openPull(f);
    EXPECT_EQ(f.model->flows.pullPlan.get()->blocked(PullKind::fastForward), "已经是最新的，没有可拉取的提交。");
    f.flows->confirmPull();
    f.settle();
    EXPECT_EQ(f.model->flows.pullProblem.get(), "已经是最新的，没有可拉取的提交。");

    // An unreachable remote: the failure shows with the address's secret masked.
    f.git({"remote", "set-url", "origin", "https://user:secret@127.0.0.1:1/x.git"});
    f.flows->openPull();
    f.settle();
    ASSERT_TRUE(f.model->flows.pullProblem.get());
    EXPECT_FALSE(f.model->flows.pullPlan.get());
    EXPECT_EQ(f.model->flows.pullProblem.get()->find("secret"), std::string::npos) << *f.model->flows.pullProblem.get();
}

} // namespace
} // namespace tovak
