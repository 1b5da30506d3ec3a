/*
 * Checks, against real repositories, moving a branch back to an earlier commit and putting a
 * single file back to either side of a commit. RepoFixture builds the history with git itself, the
 * calls under test go through f.git, and the outcome is read back from files and git output. A
 * rollback takes two steps: rollbackPlan records head, target and branch, then rollback takes that
 * plan with a state fingerprint and returns an UndoStep. Passing that step to undo reverts it and
 * yields the redo step. Plan and fingerprint both have to match the repository when rollback runs.
 */
#include "tests/git/safety/SafetyTestSupport.h"

#include "TovakCore/base/FileIO.h"

#include <sys/stat.h>

using namespace tovak;
using namespace tovak::test;

namespace {

using Mode = GitRepository::RollbackMode;
using Side = GitRepository::RestoreSide;

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(RollbackPlan, CountsAndRefusals) {
    RepoFixture empty("", false);
    // commit-tree makes a commit object that no branch points at, so the id is valid while HEAD
    // still has no commit. The refusal comes from the empty branch and not from a bad id.
    std::string loose = trimmed(empty.repo.run("git commit-tree $(git hash-object -t tree /dev/null) -m loose"));
    EXPECT_EQ(errorText([&] { empty.git.rollbackPlan(loose); }), "还没有任何提交。");

    RepoFixture f;
    const std::string target = f.repo.head();
    f.repo.write("one", "1");
    const std::string c1 = f.repo.commitAll("one");
    f.repo.run("git checkout -q -b side && echo s > s && git add s && git commit -qm side && git checkout -q main");
    f.repo.write("two", "2");
    f.repo.commitAll("two");
    f.repo.run("git merge -q --no-ff side -m merge");
    const std::string head = f.repo.head();

    GitRepository::RollbackPlan plan = f.git.rollbackPlan(target.substr(0, 10));
    EXPECT_EQ(plan.target, target);
    EXPECT_EQ(plan.head, head);
    EXPECT_EQ(plan.branch, "refs/heads/main");
    EXPECT_EQ(plan.commits, 4) << "one, two, the merged side and the merge";
    EXPECT_EQ(plan.pushed, 0);
    EXPECT_EQ(plan.id(), head + target);
    EXPECT_EQ(plan.id().size(), 80u);
    // A remote-tracking ref written by hand stands for a push up to c1. Of the four commits that
    // would go, only "one" can be reached from it, so pushed rises from 0 to 1.
    f.repo.run("git update-ref refs/remotes/origin/main " + c1);
    EXPECT_EQ(f.git.rollbackPlan(target).pushed, 1);

    EXPECT_EQ(errorText([&] { f.git.rollbackPlan(head); }), "已经在这个提交上了。");
    // The new branch starts at target and adds a commit of its own, so its tip is a real commit
    // but no ancestor of main's head.
    f.repo.run("git checkout -q -b other " + target + " && echo o > o && git add o && git commit -qm other && git checkout -q main");
    std::string other = trimmed(f.repo.run("git rev-parse other"));
    EXPECT_EQ(errorText([&] { f.git.rollbackPlan(other); }), "只能回滚到当前分支上更早的提交。");
    // git itself would resolve HEAD~1, yet a target has to be given as a hexadecimal id.
    // deadbeefdeadbeef has the right form and fails only because no such object exists.
    EXPECT_EQ(errorText([&] { f.git.rollbackPlan("HEAD~1"); }), "无效的提交编号。");
    EXPECT_EQ(errorText([&] { f.git.rollbackPlan(""); }), "无效的提交编号。");
    EXPECT_EQ(errorKind([&] { f.git.rollbackPlan("deadbeefdeadbeef"); }), TovakError::Kind::git);
}

TEST(Rollback, KeepAndDiscardWithUndo) {
    RepoFixture f;
    const std::string target = f.repo.head();
    f.repo.write("added.txt", "added\n");
    f.repo.write("base.txt", "changed\n");
    const std::string head = f.repo.commitAll("later");
    f.repo.write("untouched.txt", "u\n");
    f.repo.commitAll("untouched");
    const std::string tip = f.repo.head();

    // keepChanges: only the ref moves, the removed commits' changes are staged.
    GitRepository::RollbackPlan plan = f.git.rollbackPlan(target);
    // The index still holds the tip's content while the branch is at target, so everything the two
    // removed commits did shows up as staged.
    UndoStep keep = f.git.rollback(plan, Mode::keepChanges, f.fingerprint());
    EXPECT_EQ(keep, UndoStep::head(tip, target, std::string("refs/heads/main")));
    EXPECT_EQ(f.repo.head(), target);
    EXPECT_EQ(f.repo.run("git status --porcelain"), "A  added.txt\nM  base.txt\nA  untouched.txt\n");
    EXPECT_EQ(f.repo.run("git reflog -1 --format=%gs"), "Tovak：回滚\n");
    UndoStep keepRedo = f.git.undo(keep);
    EXPECT_EQ(f.repo.head(), tip);
    EXPECT_EQ(f.repo.run("git status --porcelain"), "");

    // discardChanges: an uncommitted edit to a file the rollback changes refuses it.
    f.repo.write("untouched.txt", "uncommitted\n");
    // Only untouched.txt differs between head and tip. An edit to it blocks the rollback, while
    // the later edit to added.txt, which is equal in both commits, is no obstacle and is carried
    // over.
    plan = f.git.rollbackPlan(head);
    EXPECT_EQ(errorText([&] { f.git.rollback(plan, Mode::discardChanges, f.fingerprint()); }),
              "没提交的改动和要回滚的文件有重叠，回滚会覆盖它们，所以没有执行。先提交或暂放改动，或者选「改动留在暂存区」。");
    EXPECT_EQ(f.repo.head(), tip);
    EXPECT_EQ(f.repo.read("untouched.txt"), "uncommitted\n");
    f.repo.run("git checkout -- untouched.txt");
    f.repo.write("added.txt", "edit survives\n");
    UndoStep reset = f.git.rollback(plan, Mode::discardChanges, f.fingerprint());
    EXPECT_EQ(reset, UndoStep::reset(tip, head, std::string("refs/heads/main")));
    EXPECT_FALSE(pathExists(f.repo / "untouched.txt"));
    EXPECT_EQ(f.repo.read("added.txt"), "edit survives\n");
    f.repo.run("git checkout -- added.txt");
    UndoStep resetRedo = f.git.undo(reset);
    EXPECT_EQ(f.repo.head(), tip);
    EXPECT_EQ(f.repo.read("untouched.txt"), "u\n");
    f.git.undo(resetRedo);
    EXPECT_EQ(f.repo.head(), head);
    (void)keepRedo;
}

TEST(Rollback, StalePlansChangeNothing) {
    RepoFixture f;
    const std::string target = f.repo.head();
    f.repo.write("x", "x");
    const std::string head = f.repo.commitAll("x");
    GitRepository::RollbackPlan plan = f.git.rollbackPlan(target);
    const std::string fingerprint = f.fingerprint();

    // dev points at the same commit and the fingerprint is fresh, which leaves the branch as the
    // only mismatch with the plan.
    f.repo.run("git checkout -q -b dev");
    EXPECT_EQ(errorText([&] { f.git.rollback(plan, Mode::discardChanges, f.fingerprint()); }),
              "这一步记录在「main」上，现在在「dev」。切回「main」再撤销，免得改错分支。");
    f.repo.run("git checkout -q main");

    f.repo.write("y", "y");
    const std::string newer = f.repo.commitAll("y");
    EXPECT_EQ(errorKind([&] { f.git.rollback(plan, Mode::discardChanges, fingerprint); }), TovakError::Kind::staleSnapshot);
    // A fresh fingerprint does not rescue an old plan: plan.head is still the commit before y.
    EXPECT_EQ(errorKind([&] { f.git.rollback(plan, Mode::keepChanges, f.fingerprint()); }), TovakError::Kind::staleSnapshot);
    EXPECT_EQ(f.repo.head(), newer);
    EXPECT_EQ(f.repo.run("git status --porcelain"), "");

    // A detached HEAD moves HEAD itself and records no branch.
    f.repo.run("git checkout -q --detach");
    GitRepository::RollbackPlan detached = f.git.rollbackPlan(head);
    EXPECT_FALSE(detached.branch);
    EXPECT_EQ(f.git.rollback(detached, Mode::keepChanges, f.fingerprint()), UndoStep::head(newer, head, std::nullopt));
    EXPECT_EQ(f.repo.head(), head);
    EXPECT_EQ(trimmed(f.repo.run("git rev-parse main")), newer);
}

TEST(Rollback, AFailedRefUpdatePutsTheWorkTreeBack) {
    RepoFixture f;
    const std::string target = f.repo.head();
    f.repo.write("later.txt", "later\n");
    f.repo.write("base.txt", "later base\n");
    const std::string head = f.repo.commitAll("later");
    GitRepository::RollbackPlan plan = f.git.rollbackPlan(target);
    const std::string fingerprint = f.fingerprint();
    {
        // Only update-ref fails; other git commands go on to the real git. A rollback to target
        // deletes later.txt and rewrites base.txt, so both kinds of change have to be reversed.
        GitWrapper wrapper("case \"$*\" in *\"color.ui=false update-ref \"*) echo 'refusing' >&2; exit 1 ;; esac");
        EXPECT_EQ(errorKind([&] { f.git.rollback(plan, Mode::discardChanges, fingerprint); }), TovakError::Kind::git);
    }
    EXPECT_EQ(f.repo.head(), head);
    EXPECT_EQ(f.repo.read("later.txt"), "later\n");
    EXPECT_EQ(f.repo.read("base.txt"), "later base\n");
    EXPECT_EQ(f.repo.run("git status --porcelain"), "") << "tree and ref agree again";
}

TEST(RestoreFile, SidesModesAndRefusals) {
    RepoFixture f;
    const std::string root = f.repo.head();
    f.repo.write("tool.sh", "v1\n");
    f.repo.run("chmod +x tool.sh && mkdir -p dir && echo d > dir/in.txt && ln -s base.txt link && "
               "printf '*.crlf text eol=crlf\\n' > .gitattributes && printf 'a\\nb\\n' > f.crlf");
    const std::string added = f.repo.commitAll("added");
    f.repo.write("base.txt", "second\n");
    f.repo.write("tool.sh", "v2\n");
    const std::string second = f.repo.commitAll("second");

    // after: as the commit left it; the mode follows the tree entry.
    f.repo.write("base.txt", "work\n");
    // The commit in added never touched base.txt; its tree still has the root's content, and that
    // replaces the uncommitted edit.
    f.git.restoreFile("base.txt", added, Side::after);
    EXPECT_EQ(f.repo.read("base.txt"), "base\n");
    f.git.restoreFile("tool.sh", second, Side::before);
    EXPECT_EQ(f.repo.read("tool.sh"), "v1\n");
    EXPECT_EQ(modeOf(f.repo / "tool.sh"), 0755u);
    ::chmod((f.repo / "base.txt").c_str(), 0700);
    f.git.restoreFile("base.txt", second, Side::after);
    // 0700 without its execute bits is 0600, whereas a file created anew below gets 0644.
    EXPECT_EQ(modeOf(f.repo / "base.txt"), 0600u) << "execute bits cleared for a 100644 entry, the rest kept";
    f.repo.run("rm tool.sh base.txt");
    f.git.restoreFile("tool.sh", added, Side::after);
    f.git.restoreFile("base.txt", added, Side::after);
    EXPECT_EQ(modeOf(f.repo / "tool.sh"), 0755u);
    EXPECT_EQ(modeOf(f.repo / "base.txt"), 0644u);

    // before, on a file the commit added, and on the root commit: the file goes.
    f.git.restoreFile("tool.sh", added, Side::before);
    EXPECT_FALSE(pathExists(f.repo / "tool.sh"));
    // The root commit has no parent, so its before side holds no files at all.
    f.git.restoreFile("base.txt", root, Side::before);
    EXPECT_FALSE(pathExists(f.repo / "base.txt"));
    f.git.restoreFile("nothere.txt", second, Side::after);

    EXPECT_EQ(errorText([&] { f.git.restoreFile("dir", added, Side::after); }), "dir 不是普通文件，无法恢复。");
    f.repo.run("rm -r dir");
    // The folder was removed first, so its return would show that "dir/" had brought back
    // dir/in.txt.
    f.git.restoreFile("dir/", added, Side::after);
    EXPECT_FALSE(pathExists(f.repo / "dir")) << "a folder path lists other entries: absent";
    EXPECT_EQ(errorText([&] { f.git.restoreFile("x", "zz", Side::after); }), "无效的提交编号。");

    // Filters apply as on checkout; a link entry comes back as a link.
    f.repo.run("rm f.crlf link");
    // git stored the file with LF, and .gitattributes asks for CRLF on the way out; writing the
    // raw blob would give "a\nb\n".
    f.git.restoreFile("f.crlf", added, Side::after);
    EXPECT_EQ(f.repo.read("f.crlf"), "a\r\nb\r\n");
    f.git.restoreFile("link", added, Side::after);
    // base.txt was removed above, so the link dangles: its destination is compared, not content
    // read through it.
    EXPECT_EQ(captureWorktreeFile("link", f.repo.path(), false).linkDestination, "base.txt");
}
