/*
 * Runs branch switches on real temporary repositories and checks the resulting files, branches,
 * refusal texts and undo steps. prepareBranchSwitch turns a target and a fingerprint of the
 * repository into a plan. checkout carries out that plan and returns an UndoStep, and undo takes a
 * step and returns the one that reverses it, so a redo is simply an undo of that result. A
 * fingerprint describes the repository at one moment, so edits must come before it is read. Plain
 * git commands set up each scenario and confirm its outcome independently of the class under test.
 */
#include "tests/git/history/HistoryTestSupport.h"

#include "TovakCore/base/Text.h"

using namespace tovak;
using namespace tovak::test;

namespace {

// Cuts the output at the first newline so that ids can be compared directly. Without a newline,
// find gives npos and substr keeps the whole text.
std::string rev(const TestRepo& repo, const std::string& name) {
    std::string out = repo.git({"rev-parse", name});
    return out.substr(0, out.find('\n'));
}

// On a detached HEAD git prints nothing here, so the result is an empty string. A branch without
// commits still has its name printed, which the unborn repository test relies on.
std::string currentBranch(const TestRepo& repo) {
    std::string out = repo.git({"branch", "--show-current"});
    return out.substr(0, out.find('\n'));
}

// The result is drawn from the first set: a path is kept when it equals a path of the other set,
// lies inside one, or is a folder above one. With {"a/b/c", "d"} against {"a/b"}, the prefix a/b
// of the first path matches and d has no match, leaving {"a/b/c"}.
TEST(BranchSwitch, OverlappingPaths) {
    struct Case {
        std::set<std::string> paths;
        std::set<std::string> others;
        std::set<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {{"a"}, {"a"}, {"a"}},
             {{"a/b"}, {"a"}, {"a/b"}},      // inside a path of the other set
             {{"a"}, {"a/x"}, {"a"}},        // a folder that holds one
             {{"ab"}, {"a/x", "a"}, {}},     // prefixes are whole components
             {{"a/b/c", "d"}, {"a/b"}, {"a/b/c"}},
             {{}, {"a"}, {}},
         }) {
        EXPECT_EQ(overlappingPaths(c.paths, c.others), c.expected);
    }
    // The full path is not among its own prefixes, so equality of two paths has to be matched
    // separately from the folder lookup.
    EXPECT_EQ(folderPrefixes("a/b/c"), (std::vector<std::string>{"a", "a/b"}));
}

// Leaves main checked out with a clean tree. The branch other changes both files of main and adds
// many/f0 to many/f8, which main does not have.
struct SwitchRepo {
    TestRepo repo;
    SwitchRepo() {
        repo.write("shared.txt", "base\n");
        repo.write("dir/file.txt", "base\n");
        repo.commitAll("base");
        repo.git({"checkout", "-q", "-b", "other"});
        repo.write("shared.txt", "other\n");
        repo.write("dir/file.txt", "other\n");
        // Nine files are one more than the eight paths a blocker lists, so the cut-off can be
        // tested.
        for (int i = 0; i < 9; ++i) repo.write("many/f" + std::to_string(i), "other\n");
        repo.commitAll("other");
        repo.git({"checkout", "-q", "main"});
    }
};

TEST(BranchSwitch, PlansAndBlockers) {
    SwitchRepo s;
    TestRepo& repo = s.repo;
    GitRepository git(repo.path());

    // The new branch points at main's own commit, so switching to it touches no file and there is
    // nothing to stash.
    repo.git({"branch", "same"});
    BranchSwitchPlan same = git.prepareBranchSwitch(BranchSwitchTarget::local("same"), fingerprint(git));
    EXPECT_FALSE(same.blocker);
    EXPECT_FALSE(same.canStash);

    BranchSwitchPlan clean = git.prepareBranchSwitch(BranchSwitchTarget::local("other"), fingerprint(git));
    EXPECT_FALSE(clean.blocker);

    repo.write("shared.txt", "mine\n");
    BranchSwitchPlan blocked = git.prepareBranchSwitch(BranchSwitchTarget::local("other"), fingerprint(git));
    // dir/file.txt differs between the branches too, but it has no uncommitted change, so just
    // shared.txt is named.
    EXPECT_EQ(blocked.blocker, "切换分支会碰到这些没提交的改动：\nshared.txt");
    EXPECT_TRUE(blocked.canStash);
    // Running a blocked plan without a new fingerprint is refused with the blocker's own text.
    EXPECT_EQ(refusal([&] { git.checkout(blocked); }), *blocked.blocker);
    // The fingerprint is checked even though shared.txt would block this switch as well; the
    // caller learns that its view is outdated instead of getting a blocker.
    EXPECT_EQ(errorKind([&] { git.prepareBranchSwitch(BranchSwitchTarget::local("other"), "stale"); }),
              TovakError::Kind::staleSnapshot);

    // With the changes stashed, the plan runs under the fingerprint after the stash.
    git.stashAll("park", fingerprint(git));
    // The plan still carries its blocker, yet the explicit second argument lets it run, in
    // contrast to the one-argument call above.
    UndoStep step = git.checkout(blocked, fingerprint(git));
    EXPECT_EQ(currentBranch(repo), "other");
    ASSERT_TRUE(step.is<UndoStep::BranchSwitch>());
    // The first position is the one to go back to, the second the one the switch arrived at. Both
    // hold a commit, so a later undo can tell whether a branch has moved.
    EXPECT_EQ(step.as<UndoStep::BranchSwitch>().undo,
              BranchSwitchUndo::move(BranchPosition{"main", rev(repo, "main")}, BranchPosition{"other", rev(repo, "other")}));
}

TEST(BranchSwitch, CollisionShapes) {
    SwitchRepo s;
    TestRepo& repo = s.repo;
    GitRepository git(repo.path());
    // An untracked folder where the target has a file, and an untracked file inside a folder path.
    sh("rm -rf many && mkdir -p many && for i in 0 1 2 3 4 5 6 7 8; do echo mine > many/f$i; done", repo.path());
    BranchSwitchPlan nine = git.prepareBranchSwitch(BranchSwitchTarget::local("other"), fingerprint(git));
    std::string expected = "切换分支会碰到这些没提交的改动：";
    for (int i = 0; i < 8; ++i) expected += "\nmany/f" + std::to_string(i);
    EXPECT_EQ(nine.blocker, expected);  // the ninth is left out
    EXPECT_TRUE(nine.canStash);
    // Each scenario is cleared away before the next, since a leftover collision would show up in
    // the next blocker.
    sh("rm -rf many", repo.path());

    // The tracked file is replaced by a folder of the same name that holds an untracked file,
    // while the target needs a file at that path.
    sh("rm -rf dir && mkdir -p dir/file.txt && echo x > dir/file.txt/inner", repo.path());
    BranchSwitchPlan inside = git.prepareBranchSwitch(BranchSwitchTarget::local("other"), fingerprint(git));
    ASSERT_TRUE(inside.blocker);
    // A search is enough here, because the text may name the folder itself or the file inside it.
    EXPECT_NE(inside.blocker->find("dir/file.txt"), std::string::npos) << *inside.blocker;
    EXPECT_TRUE(inside.canStash);
    sh("rm -rf dir && git checkout -q -- dir", repo.path());

    // read-tree refuses although no uncommitted path collides (the index is locked): git's own
    // text is the blocker, and stashing is not offered.
    writeFile(repo / ".git/index.lock", "");
    BranchSwitchPlan locked = git.prepareBranchSwitch(BranchSwitchTarget::local("other"), fingerprint(git));
    ASSERT_TRUE(locked.blocker);
    EXPECT_NE(locked.blocker->find("index.lock"), std::string::npos) << *locked.blocker;
    EXPECT_FALSE(locked.canStash);
    sh("rm .git/index.lock", repo.path());

    // An ignored file in the way is no status entry and read-tree lets it pass; the switch itself
    // refuses (never overwriting ignored files) and changes nothing.
    repo.write(".git/info/exclude", "many/\n");
    // The ignore rule sits in .git/info/exclude, so no new .gitignore appears as an uncommitted
    // change of its own.
    sh("mkdir -p many && echo mine > many/f0", repo.path());
    BranchSwitchPlan ignored = git.prepareBranchSwitch(BranchSwitchTarget::local("other"), fingerprint(git));
    EXPECT_FALSE(ignored.blocker);
    // The error kind is git because the plan had no blocker and the refusal comes from the switch
    // command.
    EXPECT_EQ(errorKind([&] { git.checkout(ignored); }), TovakError::Kind::git);
    EXPECT_EQ(repo.read("many/f0"), "mine\n");
    EXPECT_EQ(currentBranch(repo), "main");
}

TEST(BranchSwitch, TargetRefusalsInOrder) {
    SwitchRepo s;
    TestRepo& repo = s.repo;
    TestRepo remote("--bare");
    repo.git({"remote", "add", "origin", remote.path()});
    // main is pushed under a second name so that origin/pruned exists for a while. Deleting it on
    // the remote and fetching with --prune then removes the local copy, like a branch that
    // vanished after it was listed.
    repo.git({"push", "-q", "origin", "other", "main:pruned"});
    repo.git({"fetch", "-q", "origin"});
    remote.git({"branch", "-D", "pruned"});
    repo.git({"fetch", "-q", "--prune", "origin"});
    repo.git({"branch", "tree-branch"});
    TempDir outside("wt-");
    repo.git({"worktree", "add", "-q", outside / "tree", "tree-branch"});
    GitRepository git(repo.path());
    // One fingerprint serves the plans below because planning changes nothing; the setup has to be
    // finished before it is read.
    const std::string fp = fingerprint(git);
    auto plan = [&](const BranchSwitchTarget& t) { git.prepareBranchSwitch(t, fp); };

    // Git would resolve this expression to the branch checked out before, which is other, so the
    // check must treat the text as a name and not as a revision.
    EXPECT_EQ(refusal([&] { plan(BranchSwitchTarget::local("@{-1}")); }), "「@{-1}」不是有效的分支名。");
    EXPECT_EQ(refusal([&] { plan(BranchSwitchTarget::local("nope")); }), "本地分支「nope」不存在。");
    std::string tree = refusal([&] { plan(BranchSwitchTarget::local("tree-branch")); });
    EXPECT_TRUE(startsWith(tree, "分支「tree-branch」正在另一个工作树使用：\n")) << tree;
    EXPECT_NE(tree.find("tree"), std::string::npos);
    EXPECT_NO_THROW(plan(BranchSwitchTarget::local("main")));  // HEAD's own branch is not refused
    EXPECT_EQ(refusal([&] { plan(BranchSwitchTarget::newBranch("other")); }), "本地分支「other」已经存在。");
    RemoteBranch pruned{"pruned", "origin", "0000000000000000000000000000000000000000"};
    EXPECT_EQ(refusal([&] { plan(BranchSwitchTarget::remote(pruned, "fresh")); }), "远端分支「origin/pruned」不存在。");
    // other has a parent commit, so other~1 would resolve as a revision. It is refused because no
    // remote branch has that name.
    RemoteBranch expression{"other~1", "origin", ""};
    EXPECT_EQ(refusal([&] { plan(BranchSwitchTarget::remote(expression, "fresh")); }), "远端分支「origin/other~1」不存在。");
    // Here the remote branch exists and the new local name is the one already taken.
    EXPECT_EQ(refusal([&] { plan(BranchSwitchTarget::remote(RemoteBranch{"other", "origin", ""}, "main")); }),
              "本地分支「main」已经存在。");

    // A merge with conflicts blocks everything, before the name is looked at.
    repo.write("shared.txt", "main side\n");
    repo.commitAll("diverge");
    // A conflicting merge exits with a non-zero status, which is expected and left unread. Both
    // sides changed shared.txt from the same base.
    sh("git merge -q other", repo.path());
    // The name is invalid on purpose: getting the conflict text shows which check comes first.
    EXPECT_EQ(refusal([&] { git.prepareBranchSwitch(BranchSwitchTarget::local("@{-1}"), fingerprint(git)); }),
              "先完成当前的冲突处理，再切换分支。");
}

TEST(BranchSwitch, UndoAndRedo) {
    SwitchRepo s;
    TestRepo& repo = s.repo;
    TestRepo remote("--bare");
    repo.git({"remote", "add", "origin", remote.path()});
    repo.git({"push", "-q", "origin", "other"});
    repo.git({"fetch", "-q", "origin"});
    GitRepository git(repo.path());

    // Local switch and back.
    UndoStep step = git.checkout("other", fingerprint(git));
    EXPECT_EQ(currentBranch(repo), "other");
    // Undoing returns a step for the opposite direction. Passing it to undo again switches forward
    // and yields a step equal to the first.
    UndoStep redo = git.undo(step);
    EXPECT_EQ(currentBranch(repo), "main");
    UndoStep again = git.undo(redo);
    EXPECT_EQ(currentBranch(repo), "other");
    EXPECT_EQ(again, step);
    git.undo(again);

    // A new commit on the switched-to branch makes the undo refuse.
    UndoStep moved = git.checkout("other", fingerprint(git));
    repo.write("shared.txt", "later\n");
    repo.commitAll("later");
    // The step recorded the commit other was at, and the new commit no longer matches it.
    EXPECT_EQ(refusal([&] { git.undo(moved); }), "分支或提交已经变了，无法撤销这次切换。");
    repo.git({"checkout", "-q", "main"});

    // A created tracking branch: undo deletes it, redo creates it again with the same tracking.
    RemoteBranch upstream{"other", "origin", rev(repo, "origin/other")};
    // The local name differs from the remote one, so the merge setting below shows that the
    // upstream name was stored, not the local one.
    BranchSwitchPlan plan = git.prepareBranchSwitch(BranchSwitchTarget::remote(upstream, "tracking"), fingerprint(git));
    UndoStep created = git.checkout(plan);
    EXPECT_EQ(currentBranch(repo), "tracking");
    EXPECT_EQ(repo.git({"config", "branch.tracking.merge"}), "refs/heads/other\n");
    UndoStep recreate = git.undo(created);
    EXPECT_EQ(currentBranch(repo), "main");
    EXPECT_NE(sh("git rev-parse --verify --quiet refs/heads/tracking", repo.path()).status, 0);
    UndoStep removeAgain = git.undo(recreate);
    EXPECT_EQ(currentBranch(repo), "tracking");
    EXPECT_EQ(repo.git({"config", "branch.tracking.remote"}), "origin\n");
    git.undo(removeAgain);
    // Redo refuses as stale once the remote branch moved.
    repo.git({"update-ref", "refs/remotes/origin/other", rev(repo, "main")});
    // The step was already used once; it would fit again here, with main checked out and tracking
    // deleted, but for the moved remote branch.
    EXPECT_EQ(errorKind([&] { git.undo(recreate); }), TovakError::Kind::staleSnapshot);
    EXPECT_EQ(currentBranch(repo), "main");

    // From a detached HEAD the undo switches with --detach to the recorded commit.
    repo.git({"checkout", "-q", "--detach", "main"});
    const std::string detachedAt = rev(repo, "HEAD");
    UndoStep fromDetached = git.checkout("other", fingerprint(git));
    // Logging starts after the forward switch, so the command searched for below cannot come from
    // it.
    LoggingGit logging;
    GitOverride use(logging.path());
    git.undo(fromDetached);
    EXPECT_EQ(rev(repo, "HEAD"), detachedAt);
    bool detachRun = false;
    // The text is matched as one piece, so adding or reordering options of the switch command
    // breaks this check.
    for (const auto& c : logging.commands()) detachRun = detachRun || c.find("switch --no-guess --no-overwrite-ignore --no-recurse-submodules --detach " + detachedAt) != std::string::npos;
    EXPECT_TRUE(detachRun);
}

TEST(BranchSwitch, UnbornRepository) {
    TestRepo repo;
    TestRepo source;
    source.write("a.txt", "1\n");
    source.commitAll();
    // Fetching gives the repository a branch with a commit while its own HEAD still points at
    // main, which has none.
    repo.git({"fetch", "-q", source.path(), "main:elsewhere"});
    GitRepository git(repo.path());
    EXPECT_EQ(refusal([&] { git.prepareBranchSwitch(BranchSwitchTarget::newBranch("x"), fingerprint(git)); }),
              "先完成第一次提交，再从当前提交新建分支。");
    BranchSwitchPlan plan = git.prepareBranchSwitch(BranchSwitchTarget::local("elsewhere"), fingerprint(git));
    EXPECT_FALSE(plan.blocker);
    UndoStep step = git.checkout(plan);
    const auto& undo = step.as<UndoStep::BranchSwitch>().undo;
    // A position without a commit stands for a branch that is not born yet.
    EXPECT_EQ(undo.restore, (BranchPosition{"main", std::nullopt}));
    LoggingGit logging;
    GitOverride use(logging.path());
    git.undo(step);
    EXPECT_EQ(currentBranch(repo), "main");
    bool orphan = false;
    // main has no commit to switch to, so the undo has to make it unborn again with --orphan.
    for (const auto& c : logging.commands()) orphan = orphan || c.find("switch --no-guess --no-overwrite-ignore --no-recurse-submodules --orphan main") != std::string::npos;
    EXPECT_TRUE(orphan);
}

} // namespace
