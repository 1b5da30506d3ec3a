/*
 * Drives GitRepository's branch and tag operations on small test repositories and checks the
 * outcome with plain git. A typical test builds refs through repo.git, opens a GitRepository on
 * the same path, then compares refusal texts, ref values and the UndoStep an operation returns.
 * Undoing a step returns the step that reverses it, so the tests chain delete, undo and redo, and
 * read a ref's id beforehand to prove that the same object comes back.
 */
#include "tests/git/history/HistoryTestSupport.h"

#include "TovakCore/base/Text.h"

#include <cstdio>

using namespace tovak;
using namespace tovak::test;

namespace {

// rev-parse ends its output with a line feed, which would spoil comparisons with ids and the
// packed-refs records built below, so the text is cut there. Without a line feed, find gives npos
// and the whole text is returned.
std::string rev(const TestRepo& repo, const std::string& name) {
    std::string out = repo.git({"rev-parse", name});
    return out.substr(0, out.find('\n'));
}

// A missing ref is an ordinary answer here, so only the exit status of rev-parse counts. Callers
// pass full names such as refs/heads/x, because a short name could also match a tag or a remote
// branch.
bool refExists(const TestRepo& repo, const std::string& ref) {
    return sh("git rev-parse --verify --quiet " + quote(ref), repo.path()).status == 0;
}

TEST(Branches, NameValidation) {
    TestRepo repo;
    repo.write("a", "1");
    repo.commitAll();
    // Leaving "other" for main gives git a previous branch, so "@{-1}" really resolves. It must be
    // refused for its form, not because there is nothing to resolve.
    repo.git({"checkout", "-q", "-b", "other"});
    repo.git({"checkout", "-q", "main"});
    GitRepository git(repo.path());
    GitProcess r = git.runner();
    for (const char* bad : {"@{-1}", "-x", "a..b", "", "x y", "main~1", "x@{1}", "a/"}) {
        EXPECT_FALSE(GitRepository::isBranchName(bad, r)) << bad;
        // The message quotes the name exactly as given, so the empty name yields 「」 with nothing
        // between the brackets.
        EXPECT_EQ(refusal([&] { GitRepository::validateBranchName(bad, r); }), "「" + std::string(bad) + "」不是有效的分支名。");
    }
    // Slashes inside a name, hyphens after the first character and non-ASCII text are all allowed.
    for (const char* good : {"feature/x", "fix-1", "分支"}) EXPECT_TRUE(GitRepository::isBranchName(good, r)) << good;
}

TEST(Branches, OwnCommits) {
    TestRepo remote("--bare");
    TestRepo repo;
    repo.write("a", "1");
    repo.commitAll();
    repo.git({"remote", "add", "origin", remote.path()});
    repo.git({"push", "-q", "origin", "main"});
    // Creates the symbolic ref origin/HEAD, which the question about main further down depends on.
    repo.git({"remote", "set-head", "origin", "main"});
    repo.git({"checkout", "-q", "-b", "feature"});
    GitRepository git(repo.path());
    EXPECT_FALSE(git.branchHasOwnCommits("feature"));  // everything is on main and origin/main
    repo.write("a", "2");
    repo.commitAll("own");
    EXPECT_TRUE(git.branchHasOwnCommits("feature"));
    // The tag holds the same commit as feature, so deleting the branch would no longer lose
    // anything and the answer turns from true to false.
    repo.git({"tag", "keep", "feature"});
    EXPECT_FALSE(git.branchHasOwnCommits("feature"));
    // origin/HEAD names main; it must not count as a ref of its own when main is asked about.
    repo.git({"checkout", "-q", "main"});
    // The commit is made on main, so neither origin/main nor feature reaches it. If origin/HEAD
    // were read as main itself, the commit would wrongly seem to be held elsewhere.
    repo.write("a", "3");
    repo.commitAll("ahead of origin");
    EXPECT_TRUE(git.branchHasOwnCommits("main"));
    // "main~1" is an expression that resolves, not a branch.
    EXPECT_EQ(refusal([&] { git.branchHasOwnCommits("main~1"); }), "分支「main~1」不存在。");
    EXPECT_EQ(refusal([&] { git.branchHasOwnCommits("nope"); }), "分支「nope」不存在。");
}

TEST(Branches, OwnCommitsAcrossMoreRefsThanACommandLineHolds) {
    TestRepo repo;
    repo.write("a", "1");
    repo.commitAll();
    const std::string base = rev(repo, "HEAD");
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.write("a", "2");
    repo.commitAll("own");
    repo.git({"checkout", "-q", "main"});
    // 120,000 tags of about 2.5 MB in names: more than one command line takes on Linux.
    std::string packed = "# pack-refs with: peeled fully-peeled sorted \n";
    // A record part is 27 characters, as in " refs/tags/many-tag-000042" plus the line feed, so 64
    // bytes hold it with its terminator.
    char name[64];
    // Padding to six digits keeps the names in byte order, as the "sorted" header promises.
    // Unpadded, tag 10 would have to come before tag 2.
    for (int i = 0; i < 120000; ++i) {
        std::snprintf(name, sizeof name, " refs/tags/many-tag-%06d\n", i);
        // Each record is id, space, ref name. The tags point straight at a commit, so none needs
        // the extra peeled line that annotated tags have under a "fully-peeled" header.
        packed += base;
        packed += name;
    }
    // Writing the file directly replaces 120,000 git calls. The new branches main and feature live
    // as loose ref files, so they are not affected.
    writeFile(repo / ".git/packed-refs", packed);
    GitRepository git(repo.path());
    // The tags all sit on base, so they cover main's only commit but not the one feature added.
    EXPECT_TRUE(git.branchHasOwnCommits("feature"));
    EXPECT_FALSE(git.branchHasOwnCommits("main"));
}

TEST(Branches, DeleteRefusalsInOrderAndUndo) {
    TestRepo repo;
    repo.write("a", "1");
    repo.commitAll();
    repo.git({"branch", "gone-soon"});
    repo.git({"branch", "in-tree"});
    TempDir outside("wt-");
    const std::string worktree = outside / "tree";
    // Checks out in-tree in a second worktree, which makes it a branch in use although the main
    // worktree is on another one.
    repo.git({"worktree", "add", "-q", worktree, "in-tree"});
    GitRepository git(repo.path());

    EXPECT_EQ(refusal([&] { git.deleteBranch("nope"); }), "分支「nope」不存在。");
    // "main~0" resolves to the very commit main names, yet it is reported as missing and not as
    // the current branch: the text has to be a branch name.
    EXPECT_EQ(refusal([&] { git.deleteBranch("main~0"); }), "分支「main~0」不存在。");
    EXPECT_EQ(refusal([&] { git.deleteBranch("main"); }), "不能删除当前所在的分支，先切换到别的分支。");
    std::string text = refusal([&] { git.deleteBranch("in-tree"); });
    // git lists the main worktree first, so index 1 is the added one. The path comes from the list
    // because git may spell it differently from the local string, for instance with symbolic links
    // resolved.
    EXPECT_EQ(text, "分支「in-tree」正被工作树 " + git.worktrees()[1].path + " 使用，不能删除。");

    const std::string tip = rev(repo, "gone-soon");
    UndoStep step = git.deleteBranch("gone-soon");
    // The step records the ref with its value before and after. No value after means the ref was
    // deleted, and the old tip is what undo needs to recreate it.
    EXPECT_EQ(step, UndoStep::ref("refs/heads/gone-soon", tip, std::nullopt));
    EXPECT_FALSE(refExists(repo, "refs/heads/gone-soon"));
    UndoStep redo = git.undo(step);
    EXPECT_EQ(rev(repo, "refs/heads/gone-soon"), tip);
    git.undo(redo);
    EXPECT_FALSE(refExists(repo, "refs/heads/gone-soon"));

    // On a detached HEAD any branch no worktree uses can go.
    repo.git({"checkout", "-q", "--detach"});
    EXPECT_NO_THROW(git.deleteBranch("main"));
}

// Redo of a deletion deletes again: a branch checked out since the undo, here or in another
// worktree, is refused as the deletion itself refuses it, and stays.
TEST(Branches, RedoOfADeletionRefusesABranchInUse) {
    TestRepo repo;
    repo.write("a", "1");
    repo.commitAll();
    TempDir outside("wt-");
    const std::string worktree = outside / "tree";
    GitRepository git(repo.path());
    // The expected text is a function, not a string, because the worktree path in the second case
    // exists only after checkOut has run.
    struct Case {
        const char* name;
        std::function<void()> checkOut;
        std::function<std::string()> refusal;
    } cases[] = {
        {"here", [&] { repo.git({"checkout", "-q", "here"}); }, [] { return std::string("不能删除当前所在的分支，先切换到别的分支。"); }},
        {"there", [&] { repo.git({"worktree", "add", "-q", worktree, "there"}); },
         [&] { return "分支「there」正被工作树 " + git.worktrees()[1].path + " 使用，不能删除。"; }},
    };
    for (const Case& c : cases) {
        // The first case leaves HEAD on "here", so each round returns to main before it branches.
        repo.git({"checkout", "-q", "main"});
        repo.git({"branch", c.name});
        const std::string ref = std::string("refs/heads/") + c.name;
        const std::string tip = rev(repo, ref);
        // Deleting and undoing puts the branch back and leaves a step that would delete it again.
        // The checkout that follows happens after that step was made, so undo has to look at the
        // current state.
        UndoStep redo = git.undo(git.deleteBranch(c.name));
        c.checkOut();
        EXPECT_EQ(refusal([&] { git.undo(redo); }), c.refusal()) << c.name;
        EXPECT_EQ(rev(repo, ref), tip) << c.name;
        // In the "here" case HEAD names the branch itself, so it resolves only while the branch
        // still exists.
        EXPECT_EQ(rev(repo, "HEAD"), tip) << c.name;
    }
    // Once nothing uses it, the same redo step deletes it.
    repo.git({"checkout", "-q", "main"});
    UndoStep again = git.undo(git.deleteBranch("here"));
    EXPECT_NO_THROW(git.undo(again));
    EXPECT_FALSE(refExists(repo, "refs/heads/here"));
}

TEST(Branches, RenameRefusalsAndRoundTrip) {
    TestRepo repo;
    repo.write("a", "1");
    repo.commitAll();
    repo.git({"branch", "old"});
    repo.git({"branch", "taken"});
    GitRepository git(repo.path());
    struct Case {
        const char* from;
        const char* to;
        std::string text;
    };
    // The rows cover an invalid new name, an old name that is no branch, and a new name already in
    // use. Renaming a branch to itself falls in the last group.
    for (const Case& c : std::vector<Case>{
             {"old", "@{-1}", "「@{-1}」不是有效的分支名。"},
             {"old", "-x", "「-x」不是有效的分支名。"},
             {"old", "a..b", "「a..b」不是有效的分支名。"},
             {"nope", "fresh", "分支「nope」不存在。"},
             {"main~1", "fresh", "分支「main~1」不存在。"},
             {"old", "taken", "分支「taken」已经存在。"},
             {"old", "old", "分支「old」已经存在。"},
         }) {
        EXPECT_EQ(refusal([&] { git.renameBranch(c.from, c.to); }), c.text) << c.from << " -> " << c.to;
    }
    const std::string tip = rev(repo, "old");
    UndoStep step = git.renameBranch("old", "new/name");
    // The step keeps the names in the direction of the rename, and undo applies them the other way
    // round.
    EXPECT_EQ(step, UndoStep::renameBranch("old", "new/name"));
    EXPECT_EQ(rev(repo, "new/name"), tip);
    UndoStep redo = git.undo(step);
    EXPECT_EQ(rev(repo, "old"), tip);
    EXPECT_FALSE(refExists(repo, "refs/heads/new/name"));
    git.undo(redo);
    EXPECT_EQ(rev(repo, "new/name"), tip);
}

TEST(Tags, CreateDeleteAndUndo) {
    TestRepo repo;
    repo.write("a", "1");
    // The tags go on the first of two commits, so HEAD stays untagged and can show the empty
    // result below.
    const std::string commit = repo.commitAll();
    repo.write("a", "2");
    repo.commitAll();
    GitRepository git(repo.path());

    EXPECT_EQ(refusal([&] { git.createTag("t", "HEAD", ""); }), "无效的提交编号。");
    EXPECT_EQ(refusal([&] { git.createTag("-t", commit, ""); }), "「-t」不是有效的标签名。");
    EXPECT_EQ(refusal([&] { git.createTag("a..b", commit, ""); }), "「a..b」不是有效的标签名。");
    EXPECT_EQ(refusal([&] { git.createTag("", commit, ""); }), "「」不是有效的标签名。");

    // A short id is accepted but the step stores the full one. A message of nothing but white
    // space counts as empty and gives a lightweight tag, which is why cat-file reports "commit".
    UndoStep light = git.createTag("light", commit.substr(0, 8), " \n\n  ");
    EXPECT_EQ(light, UndoStep::ref("refs/tags/light", std::nullopt, commit));
    EXPECT_EQ(repo.git({"cat-file", "-t", "light"}), "commit\n");
    EXPECT_EQ(refusal([&] { git.createTag("light", commit, ""); }), "标签「light」已经存在。");

    UndoStep annotated = git.createTag("note", commit, "  first line\n\n  second\n\n\n");
    EXPECT_EQ(repo.git({"cat-file", "-t", "note"}), "tag\n");
    // For an annotated tag this is the id of the tag object, not of the commit it points to.
    std::string object = rev(repo, "refs/tags/note");
    std::string body = repo.git({"cat-file", "tag", "note"});
    // Trimmed at both ends, kept as typed inside, one final line feed.
    EXPECT_TRUE(endsWith(body, "\n\nfirst line\n\n  second\n")) << body;

    EXPECT_EQ(git.tags(commit), (std::vector<std::string>{"light", "note"}));
    EXPECT_TRUE(git.tags(rev(repo, "HEAD")).empty());
    EXPECT_EQ(refusal([&] { git.tags("--all"); }), "无效的提交编号。");

    EXPECT_EQ(refusal([&] { git.deleteTag("nope"); }), "标签「nope」不存在。");
    EXPECT_EQ(refusal([&] { git.deleteTag("note^"); }), "标签「note^」不存在。");
    UndoStep removed = git.deleteTag("note");
    // Only the ref goes; the tag object stays in the repository, so recording its id is enough to
    // bring it back.
    EXPECT_EQ(removed, UndoStep::ref("refs/tags/note", object, std::nullopt));
    EXPECT_FALSE(refExists(repo, "refs/tags/note"));
    UndoStep redo = git.undo(removed);
    // The same tag object comes back, message and tagger included.
    EXPECT_EQ(rev(repo, "refs/tags/note"), object);
    EXPECT_EQ(repo.git({"cat-file", "tag", "note"}), body);
    git.undo(redo);
    EXPECT_FALSE(refExists(repo, "refs/tags/note"));
    git.undo(light);
    EXPECT_FALSE(refExists(repo, "refs/tags/light"));
}

} // namespace
