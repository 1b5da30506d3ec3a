#include "tests/git/history/HistoryTestSupport.h"

#include "TovakCore/base/FileIO.h"

using namespace tovak;
using namespace tovak::test;

namespace {

using Outcome = GitRepository::PullOutcome;

std::string rev(const TestRepo& repo, const std::string& name) {
    std::string out = repo.git({"rev-parse", name});
    return out.substr(0, out.find('\n'));
}

// main and topic diverged: both change f.txt (and topic two more files in later commits).
struct Diverged {
    TestRepo repo;
    std::string base;
    Diverged() {
        repo.write("f.txt", "base\n");
        base = repo.commitAll("base");
        repo.git({"checkout", "-q", "-b", "topic"});
        repo.write("f.txt", "topic\n");
        repo.commitAll("topic edits f");
        repo.write("t.txt", "t\n");
        repo.commitAll("topic adds t");
        repo.write("f.txt", "topic 2\n");
        repo.commitAll("topic edits f again");
        repo.git({"checkout", "-q", "main"});
        repo.write("f.txt", "main\n");
        repo.commitAll("main edits f");
    }
};

TEST(Rebase, RefusalsBeforeGitRuns) {
    Diverged d;
    GitRepository git(d.repo.path());
    const std::string head = rev(d.repo, "HEAD");
    EXPECT_EQ(errorKind([&] { git.rebase(d.base, "stale", head); }), TovakError::Kind::staleSnapshot);
    EXPECT_EQ(errorKind([&] { git.rebase(d.base, fingerprint(git), d.base); }), TovakError::Kind::staleSnapshot);

    d.repo.write("f.txt", "dirty\n");
    EXPECT_EQ(refusal([&] { git.rebase(d.base, fingerprint(git), head); }),
              "工作区或暂存区有改动。先提交或暂放改动，变基遇到冲突时才能完整恢复。");
    d.repo.git({"checkout", "-q", "--", "f.txt"});

    // Text from outside reaches git only as the commit id it names, never as an option.
    LoggingGit logging;
    GitOverride use(logging.path());
    for (const char* hostile : {"--exec=touch pwned", "-i", "main~99", "no-such-ref"}) {
        EXPECT_EQ(refusal([&] { git.rebase(hostile, fingerprint(git), head); }),
                  "找不到要变基到的提交「" + std::string(hostile) + "」。")
            << hostile;
    }
    for (const auto& c : logging.commands()) EXPECT_EQ(c.find(" rebase "), std::string::npos) << c;
    EXPECT_FALSE(pathExists(d.repo / "pwned"));

    d.repo.write("untracked.txt", "x");  // untracked files only: the rebase goes ahead
    logging.clear();
    Outcome same = git.rebase(d.base, fingerprint(git), head);
    EXPECT_EQ(same, Outcome::done(head, head));  // already contains it
    bool byID = false;
    for (const auto& c : logging.commands()) byID = byID || c.find(" rebase --quiet " + d.base) != std::string::npos;
    EXPECT_TRUE(byID);

    sh("git merge -q topic", d.repo.path());
    EXPECT_EQ(refusal([&] { git.rebase(d.base, fingerprint(git), head); }), "还有没完成的变基或合并，先继续或放弃它。");
    EXPECT_EQ(refusal([&] { git.continueRebase(fingerprint(git)); }), "没有进行中的变基。");
    EXPECT_EQ(git.abortOperation().operation, RepositoryOperation::merge);
    EXPECT_EQ(refusal([&] { git.abortOperation(); }), "没有进行中的变基或合并。");
}

TEST(Rebase, ConflictContinueAndFinish) {
    Diverged d;
    d.repo.git({"checkout", "-q", "topic"});
    GitRepository git(d.repo.path());
    const std::string head = rev(d.repo, "HEAD");
    Outcome stopped = git.rebase("main", fingerprint(git), head);
    EXPECT_EQ(stopped, Outcome::conflict(RepositoryOperation::rebase, {"f.txt"}));

    EXPECT_EQ(refusal([&] { git.continueRebase(fingerprint(git)); }), "还有冲突没解决：解决后暂存这些文件，再继续。");
    d.repo.write("f.txt", "resolved\n");
    d.repo.git({"add", "f.txt"});
    std::optional<Outcome> next = git.continueRebase(fingerprint(git));
    ASSERT_TRUE(next);  // the third topic commit edits f.txt again
    EXPECT_EQ(*next, Outcome::conflict(RepositoryOperation::rebase, {"f.txt"}));
    d.repo.write("f.txt", "resolved 2\n");
    d.repo.git({"add", "f.txt"});
    EXPECT_FALSE(git.continueRebase(fingerprint(git)));
    EXPECT_FALSE(git.currentOperation(git.runner()));
    EXPECT_EQ(d.repo.git({"branch", "--show-current"}), "topic\n");
    EXPECT_EQ(rev(d.repo, "HEAD~3"), rev(d.repo, "main"));
}

// Edits made while a rebase stands at a conflict survive its abort: an edit of a file the rebase
// has not changed stays, and what the abort has to overwrite (the half-resolved file, an
// ignored file where the branch tracks one) comes back through the returned step.
TEST(Rebase, AbortKeepsOrGivesBackEditsMadeWhileStopped) {
    TestRepo repo;
    repo.write("f.txt", "base\n");
    repo.write("u.txt", "u\n");
    repo.write(".gitignore", "*.local\n");
    repo.commitAll("base");
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.write("f.txt", "topic\n");
    repo.commitAll("topic edits f");
    repo.write("t.local", "t\n");
    repo.git({"add", "-f", "t.local"});
    repo.git({"commit", "-q", "-m", "topic tracks t.local"});
    repo.git({"checkout", "-q", "main"});
    repo.write("f.txt", "main\n");
    repo.commitAll("main edits f");
    repo.git({"checkout", "-q", "topic"});
    GitRepository git(repo.path());
    const std::string head = rev(repo, "HEAD");
    ASSERT_EQ(git.rebase("main", fingerprint(git), head), Outcome::conflict(RepositoryOperation::rebase, {"f.txt"}));

    repo.write("u.txt", "agent's edit\n");
    repo.write("f.txt", "half resolved\n");
    repo.write("t.local", "mine\n");  // ignored at the stop; the branch tracks it
    repo.write("n.txt", "new\n");
    GitRepository::AbortOutcome aborted = git.abortOperation();
    EXPECT_EQ(aborted.operation, RepositoryOperation::rebase);
    EXPECT_FALSE(git.currentOperation(git.runner()));
    EXPECT_EQ(rev(repo, "HEAD"), head);
    EXPECT_EQ(repo.read("u.txt"), "agent's edit\n");
    EXPECT_EQ(repo.read("f.txt"), "topic\n");
    EXPECT_EQ(repo.read("t.local"), "t\n");
    EXPECT_EQ(repo.read("n.txt"), "new\n");
    ASSERT_TRUE(aborted.undo);
    EXPECT_EQ(aborted.undo->paths(), (std::vector<std::string>{"f.txt", "t.local"}));

    UndoStep redo = git.undo(*aborted.undo);
    EXPECT_EQ(repo.read("f.txt"), "half resolved\n");
    EXPECT_EQ(repo.read("t.local"), "mine\n");
    git.undo(redo);
    EXPECT_EQ(repo.read("f.txt"), "topic\n");
    EXPECT_EQ(repo.read("t.local"), "t\n");

    // A merge abort takes back the merge's files, the edited conflicted one included.
    repo.git({"checkout", "-q", "--", "u.txt"});
    repo.run("rm n.txt");
    ASSERT_EQ(git.merge(git.mergePlan("main")), Outcome::conflict(RepositoryOperation::merge, {"f.txt"}));
    repo.write("f.txt", "half merged\n");
    aborted = git.abortOperation();
    EXPECT_EQ(aborted.operation, RepositoryOperation::merge);
    EXPECT_EQ(repo.read("f.txt"), "topic\n");
    ASSERT_TRUE(aborted.undo);
    EXPECT_EQ(aborted.undo->paths(), (std::vector<std::string>{"f.txt"}));
    git.undo(*aborted.undo);
    EXPECT_EQ(repo.read("f.txt"), "half merged\n");
}

TEST(Merge, PlanFacts) {
    Diverged d;
    GitRepository git(d.repo.path());
    d.repo.git({"branch", "behind", d.base});
    d.repo.git({"branch", "ahead", "main"});
    d.repo.git({"checkout", "-q", "ahead"});
    d.repo.write("a.txt", "a\n");
    d.repo.commitAll("ahead");
    d.repo.git({"checkout", "-q", "main"});

    GitRepository::MergePlan none = git.mergePlan("behind");
    EXPECT_EQ(none.incoming, 0);
    EXPECT_EQ(none.blocked(), "「behind」的提交都已经在当前分支上了，没有要合并的。");

    d.repo.write("f.txt", "dirty\n");
    GitRepository::MergePlan forward = git.mergePlan("ahead");
    EXPECT_TRUE(forward.fastForward);
    EXPECT_TRUE(forward.hasTrackedChanges);
    EXPECT_FALSE(forward.blocked());  // a fast-forward is not blocked by changes
    EXPECT_TRUE(forward.conflicts.empty());
    d.repo.git({"checkout", "-q", "--", "f.txt"});

    d.repo.write("untracked.txt", "x");
    GitRepository::MergePlan plan = git.mergePlan("topic");
    EXPECT_EQ(plan.incoming, 3);
    EXPECT_FALSE(plan.fastForward);
    EXPECT_EQ(plan.conflicts, (std::vector<std::string>{"f.txt"}));
    EXPECT_FALSE(plan.hasTrackedChanges);
    EXPECT_FALSE(plan.blocked());
    EXPECT_EQ(plan.sourceCommit, rev(d.repo, "topic"));
    EXPECT_EQ(plan.id(), plan.head + plan.sourceCommit);
    EXPECT_EQ(git.mergePlan("topic").id(), plan.id());

    for (const char* name : {"-x", "nope", "topic~1", "topic@{0}"}) {
        EXPECT_EQ(refusal([&] { git.mergePlan(name); }), "找不到本地分支「" + std::string(name) + "」。") << name;
    }
    EXPECT_EQ(refusal([&] { git.mergePlan("main"); }), "不能把分支合并进它自己。");
    d.repo.git({"checkout", "-q", "--detach"});
    EXPECT_EQ(refusal([&] { git.mergePlan("topic"); }), "当前不在分支上（游离的 HEAD），无法合并。");
    TestRepo empty;
    GitRepository unborn(empty.path());
    EXPECT_EQ(refusal([&] { unborn.mergePlan("x"); }), "项目还没有提交。");
}

TEST(Merge, StalePlansAndRefusals) {
    Diverged d;
    GitRepository git(d.repo.path());
    GitRepository::MergePlan plan = git.mergePlan("topic");
    d.repo.write("new.txt", "x");
    EXPECT_EQ(errorKind([&] { git.merge(plan); }), TovakError::Kind::staleSnapshot);  // any status change
    sh("rm new.txt", d.repo.path());

    plan = git.mergePlan("topic");
    d.repo.git({"branch", "-f", "topic", "topic~1"});
    EXPECT_EQ(errorKind([&] { git.merge(plan); }), TovakError::Kind::staleSnapshot);  // the source moved
    d.repo.git({"branch", "-f", "topic", plan.sourceCommit});
    d.repo.git({"commit", "-q", "--allow-empty", "-m", "new on main"});
    EXPECT_EQ(errorKind([&] { git.merge(plan); }), TovakError::Kind::staleSnapshot);  // HEAD moved

    // An untracked file that the merge would overwrite.
    d.repo.git({"branch", "adds", "main"});
    d.repo.git({"checkout", "-q", "adds"});
    d.repo.write("later.txt", "theirs\n");
    d.repo.commitAll("adds later.txt");
    d.repo.git({"checkout", "-q", "main"});
    d.repo.git({"commit", "-q", "--allow-empty", "-m", "diverge"});
    d.repo.write("later.txt", "mine\n");
    plan = git.mergePlan("adds");
    EXPECT_FALSE(plan.blocked());
    EXPECT_EQ(refusal([&] { git.merge(plan); }),
              "「adds」的改动会覆盖你没提交的改动或新文件，没有合并。先提交或暂放这些改动再合并。");
    EXPECT_EQ(d.repo.read("later.txt"), "mine\n");
}

TEST(Merge, MergesThePlannedCommitAndStopsOnConflicts) {
    Diverged d;
    GitRepository git(d.repo.path());
    d.repo.git({"branch", "clean", d.base});
    d.repo.git({"checkout", "-q", "clean"});
    d.repo.write("c.txt", "c\n");
    const std::string planned = d.repo.commitAll("clean adds c");
    d.repo.git({"checkout", "-q", "main"});
    GitRepository::MergePlan plan = git.mergePlan("clean");
    // The branch moves after the checks, while git starts: what comes in is still the planned commit.
    ScriptGit mover("case \"$*\" in *\\ merge\\ --no-edit*) /usr/bin/git update-ref refs/heads/clean " + d.base + " ;; esac");
    {
        GitOverride use(mover.path());
        Outcome merged = git.merge(plan);
        ASSERT_EQ(merged.kind, Outcome::Kind::done);
        EXPECT_EQ(merged.before, plan.head);
    }
    EXPECT_EQ(rev(d.repo, "HEAD^2"), planned);
    EXPECT_EQ(d.repo.git({"log", "-1", "--format=%s"}), "Merge branch 'clean'\n");

    Outcome conflicted = git.merge(git.mergePlan("topic"));
    EXPECT_EQ(conflicted, Outcome::conflict(RepositoryOperation::merge, {"f.txt"}));
    EXPECT_EQ(git.currentOperation(git.runner()), RepositoryOperation::merge);
}

} // namespace
