// The branch menu over real repositories: an upstream with commits to push and to pull, commits
// waiting in review, a detached head, a branch checked out in another worktree, a refused switch.
#include "tests/Tovak/window/root/WindowFixture.h"

#include "Tovak/window/BranchMenuPlan.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovak {
namespace {

using test::TempDir;
using test::TestRepo;
using test::WindowFixture;

// `local` tracks origin/main one commit behind it and has two commits of its own, plus "feature".
struct TrackingRepos {
    TestRepo remote;
    TestRepo local;
    // The fetch brings in both remote commits, then main starts from the older one. One remote
    // commit is therefore missing locally, and the two commits made below exist only here: 2 to
    // push, 1 to pull. The tests build their expected counts on these numbers.
    TrackingRepos() {
        remote.write("a.txt", "one\n");
        remote.commitAll("one");
        remote.write("b.txt", "two\n");
        remote.commitAll("two");
        local.git({"remote", "add", "origin", remote.path()});
        local.git({"fetch", "-q", "origin"});
        // -B creates main or resets an existing one. The start point is a commit expression and
        // not a remote branch, so git sets up no tracking by itself; the next command has to name
        // the upstream.
        local.git({"checkout", "-q", "-B", "main", "origin/main~1"});
        local.git({"branch", "-q", "--set-upstream-to=origin/main"});
        local.write("c.txt", "mine\n");
        local.commitAll("mine one");
        local.write("d.txt", "mine\n");
        local.commitAll("mine two");
        // Created last, so feature points at the same commit as main, while main stays checked
        // out.
        local.git({"branch", "feature"});
    }
};

// A missing title records a failure but still returns a valid object, the static empty entry, so a
// lookup cannot dereference null. A found entry is a reference into the given vector, so the plan
// that owns the vector must outlive it.
const MenuEntry& entry(const std::vector<MenuEntry>& entries, const std::string& title) {
    const MenuEntry* e = findEntry(entries, title);
    EXPECT_NE(e, nullptr) << title;
    static const MenuEntry none;
    return e ? *e : none;
}
const MenuEntry& entry(const BranchMenuPlan& plan, const std::string& title) { return entry(plan.entries, title); }

// Resolves symbolic links in the part of the path that exists and accepts a missing tail, so two
// spellings of the same temporary folder compare equal.
std::string realFolder(const std::string& path) { return std::filesystem::weakly_canonical(path).string(); }

TEST(BranchMenu, WithoutASnapshotThereIsNoMenu) {
    WindowFixture f;
    EXPECT_FALSE(BranchMenuPlan::make(f.peers).shown);
}

TEST(BranchMenu, AnUpstreamWithCommitsToPushAndToPull) {
    TrackingRepos repos;
    WindowFixture f;
    f.open(repos.local.path());
    const BranchMenuPlan plan = BranchMenuPlan::make(f.peers);
    ASSERT_TRUE(plan.shown);
    EXPECT_TRUE(plan.enabled);
    // The label carries just the push count; the commit waiting to be pulled shows up in the menu
    // item.
    EXPECT_EQ(plan.label(), "main  ↑2");
    EXPECT_EQ(plan.help, "2 个提交还没推送；点开可推送、拉取或切换分支");
    const std::vector<std::string> expected = {"推送 2 个提交…", "拉取 1 个提交…", "—", "新建并切换分支…", "feature", "main",
                                               "远端分支", "—", "改名分支", "删除分支", "合并到「main」", "—", "远端（1）…"};
    EXPECT_EQ(entryTitles(plan.entries), expected);
    EXPECT_EQ(entry(plan, "main").symbol, "checkmark");
    EXPECT_EQ(entry(plan, "feature").help, "切换到 feature");
    EXPECT_EQ(entryTitles(entry(plan, "远端分支").children), std::vector<std::string>{"origin/main"});
    EXPECT_EQ(entryTitles(entry(plan, "改名分支").children), (std::vector<std::string>{"feature", "main"}));
    // main is checked out, so the delete submenu leaves it out, while the rename submenu above
    // includes it.
    EXPECT_EQ(entryTitles(entry(plan, "删除分支").children), std::vector<std::string>{"feature"});
    EXPECT_TRUE(entry(plan, "合并到「main」").enabled);

    // Every item calls its operation or sets its sheet's flag.
    entry(plan, "推送 2 个提交…").action();
    entry(plan, "拉取 1 个提交…").action();
    entry(plan, "新建并切换分支…").action();
    entry(plan, "feature").action();
    entry(entry(plan, "远端分支").children, "origin/main").action();
    entry(entry(plan, "改名分支").children, "main").action();
    entry(entry(plan, "删除分支").children, "feature").action();
    entry(entry(plan, "合并到「main」").children, "feature").action();
    entry(plan, "远端（1）…").action();
    // The peers record each call as text with its argument. Eight of the nine items end up here;
    // the ninth, for the remotes, sets a flag in the model instead, which the next line checks.
    EXPECT_EQ(f.peers.calls, (std::vector<std::string>{"openDelivery", "openPull", "askCreateAndSwitch",
                                                       "checkoutBranch feature", "checkoutRemoteBranch origin/main",
                                                       "askRenameBranch main", "askDeleteBranch feature",
                                                       "planMerge feature"}));
    EXPECT_TRUE(f.model->flows.showRemotes);

    // A plan is a value computed once from the model, so the changed flag shows up in a newly made
    // plan and not in the one above.
    f.model->project.busy = true;
    EXPECT_FALSE(BranchMenuPlan::make(f.peers).enabled);
}

TEST(BranchMenu, CommitsInReviewAreNotOfferedForPushing) {
    TrackingRepos repos;
    WindowFixture f;
    f.open(repos.local.path());
    // Equal to the number of commits ahead, 2, so nothing is left to push: the arrow run is empty
    // and a plain text line takes the place of the push item.
    f.model->review.inReviewCount = 2;
    const BranchMenuPlan plan = BranchMenuPlan::make(f.peers);
    EXPECT_EQ(plan.label(), "main  评审中 2");
    EXPECT_EQ(plan.unpushedRun, "");
    EXPECT_EQ(plan.help, "2 个提交已推到 Gerrit 等待评审，合并后会自动消失");
    // Uses findEntry directly because entry() would report the absent title as a failure.
    EXPECT_EQ(findEntry(plan.entries, "推送 2 个提交…"), nullptr);
    EXPECT_EQ(plan.entries.front().title, "2 个提交在评审中");
    EXPECT_EQ(plan.entries.front().kind, MenuEntry::Kind::text);
}

TEST(BranchMenu, BehindOnlyAsksToPull) {
    TrackingRepos repos;
    // Moves main back to the first remote commit and drops its two own commits: 0 ahead, 1 behind.
    // The upstream setting survives the reset, so the pull item still has something to compare
    // with.
    repos.local.git({"reset", "-q", "--hard", "origin/main~1"});
    WindowFixture f;
    f.open(repos.local.path());
    const BranchMenuPlan plan = BranchMenuPlan::make(f.peers);
    EXPECT_EQ(plan.label(), "main");
    EXPECT_EQ(plan.help, "远端有 1 个新提交；点开可拉取");
    EXPECT_EQ(plan.entries.front().title, "拉取 1 个提交…");
}

TEST(BranchMenu, ADetachedHeadWithoutUpstreamOrRemotes) {
    TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("one");
    repo.git({"branch", "other"});
    // HEAD stays on the same commit but leaves main, so both main and other remain as ordinary
    // branches and neither gets the checkmark.
    repo.git({"checkout", "-q", "--detach"});
    WindowFixture f;
    f.open(repo.path());
    const BranchMenuPlan plan = BranchMenuPlan::make(f.peers);
    ASSERT_TRUE(plan.shown);
    // The repository names a detached head itself; no branch is the current one.
    EXPECT_EQ(plan.branch, "(detached)");
    EXPECT_EQ(plan.help, "新建、切换分支或查看远端分支");
    // No pull item and no divider before "新建并切换分支…".
    const std::vector<std::string> expected = {"新建并切换分支…", "main", "other", "—", "改名分支", "删除分支",
                                               "合并到「(detached)」", "—", "添加远端…"};
    EXPECT_EQ(entryTitles(plan.entries), expected);
    EXPECT_EQ(entry(plan, "main").symbol, "");
    EXPECT_TRUE(entry(plan, "main").enabled);
    EXPECT_TRUE(entry(plan, "删除分支").enabled);
    entry(plan, "添加远端…").action();
    EXPECT_TRUE(f.model->flows.showRemotes);

    // Without a branch name and without branches: "尚无分支", and no branch submenus.
    RepositorySnapshot bare = f.model->project.snapshot->value();
    // Works on a copy of the real snapshot, which then replaces the one in the model. The plan
    // reads the model directly, so no settle is needed in between.
    bare.branch.clear();
    bare.branches.clear();
    f.model->project.snapshot = bare;
    const BranchMenuPlan empty = BranchMenuPlan::make(f.peers);
    EXPECT_EQ(empty.label(), "尚无分支");
    EXPECT_EQ(entryTitles(empty.entries), (std::vector<std::string>{"新建并切换分支…", "—", "添加远端…"}));
}

TEST(BranchMenu, ABranchInAnotherWorktreeOpensThatWorktree) {
    TrackingRepos repos;
    TempDir elsewhere{"worktrees-"};
    // The folder decides the wording: a worktree below .codex/worktrees is described as being in
    // the Codex folder, any other path as in another folder.
    const std::string codexPath = elsewhere / ".codex/worktrees/fix";
    const std::string plainPath = elsewhere / "plain";
    // -b creates the branch fix together with its worktree; the next command checks out the
    // existing feature. That works because the main folder holds main, and git refuses to check
    // out a branch that another worktree already uses.
    repos.local.git({"worktree", "add", "-q", "-b", "fix", codexPath});
    repos.local.git({"worktree", "add", "-q", plainPath, "feature"});
    WindowFixture f;
    f.open(repos.local.path());
    // The worktrees have to be read and the result settled before the plan is made, since the
    // folder entries come from the model.
    f.model->refreshWorktrees(true);
    f.settle();
    const BranchMenuPlan plan = BranchMenuPlan::make(f.peers);
    const MenuEntry& codex = entry(plan, "fix  ·  在Codex文件夹里");
    EXPECT_EQ(codex.symbol, "folder");
    EXPECT_EQ(codex.help, "");
    EXPECT_NE(findEntry(plan.entries, "feature  ·  在另一个文件夹里"), nullptr);
    // Counts the two added worktrees; the folder the repository was opened from is not included.
    EXPECT_NE(findEntry(plan.entries, "工作树（2）…"), nullptr);
    // Set beforehand so that the action can be seen to clear it.
    f.model->flows.showWorktrees = true;
    codex.action();
    f.settle();
    // The worktree opens as a project; nothing switches branches here.
    EXPECT_TRUE(f.peers.calls.empty());
    EXPECT_FALSE(f.model->flows.showWorktrees);
    EXPECT_EQ(realFolder(f.model->project.repositoryURL->value_or("")), realFolder(codexPath));
}

TEST(BranchMenu, ARefusedSwitchDisablesTheOtherBranchesButNotTheCurrentOne) {
    TrackingRepos repos;
    WindowFixture f;
    f.open(repos.local.path());
    // The reason does double duty: its presence disables the entries that would leave the current
    // branch, and its text becomes their help.
    f.peers.switchBlocker = "先保存编辑器里的改动，再切换分支。";
    f.peers.newBlocker = "先保存编辑器里的改动，再切换分支。";
    const BranchMenuPlan plan = BranchMenuPlan::make(f.peers);
    EXPECT_FALSE(entry(plan, "feature").enabled);
    EXPECT_EQ(entry(plan, "feature").help, "先保存编辑器里的改动，再切换分支。");
    EXPECT_TRUE(entry(plan, "main").enabled);
    EXPECT_FALSE(entry(plan, "远端分支").enabled);
    EXPECT_EQ(entry(plan, "远端分支").help, "先保存编辑器里的改动，再切换分支。");
    EXPECT_FALSE(entry(plan, "新建并切换分支…").enabled);
}

TEST(BranchMenu, AMergeInProgressOrASingleBranchDisablesMerging) {
    TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("one");
    WindowFixture f;
    f.open(repo.path());
    // With a single branch, which is also the current one, there is nothing to delete or to merge
    // from. Renaming still works because it applies to the current branch too.
    BranchMenuPlan plan = BranchMenuPlan::make(f.peers);
    EXPECT_FALSE(entry(plan, "删除分支").enabled);
    EXPECT_FALSE(entry(plan, "合并到「main」").enabled);
    EXPECT_TRUE(entry(plan, "改名分支").enabled);

    // Both branches change the one line of a.txt, from "one" to "side" and to "main", so the merge
    // has to stop on a conflict.
    repo.git({"checkout", "-q", "-b", "side"});
    repo.write("a.txt", "side\n");
    repo.commitAll("side");
    repo.git({"checkout", "-q", "main"});
    repo.write("a.txt", "main\n");
    repo.commitAll("main");
    // A conflicting merge exits with a nonzero status; "|| true" turns that expected result into
    // success for the shell.
    repo.run("git merge side >/dev/null 2>&1 || true");
    // The commits and the merge were made behind the model's back, so it has to read the status
    // again before a new plan can show them.
    f.model->reloadStatus();
    f.settle();
    plan = BranchMenuPlan::make(f.peers);
    // Makes sure the merge really stopped halfway. A second branch exists by now, so the
    // unfinished operation is what disables merging below, not a lack of branches.
    ASSERT_TRUE(f.model->project.snapshot->value().operation.has_value());
    EXPECT_FALSE(entry(plan, "合并到「main」").enabled);
    EXPECT_TRUE(entry(plan, "删除分支").enabled);
    // The default blocker refuses switching during the merge.
    EXPECT_FALSE(entry(plan, "side").enabled);
    EXPECT_EQ(entry(plan, "side").help, "先完成当前的冲突处理，再切换分支。");
}

} // namespace
} // namespace tovak
