#include "tests/git/history/HistoryTestSupport.h"

#include "TovakCore/base/Text.h"

using namespace tovak;
using namespace tovak::test;

namespace {

using Kind = GitRepository::ApplyKind;

std::string rev(const TestRepo& repo, const std::string& name) {
    std::string out = repo.git({"rev-parse", name});
    return out.substr(0, out.find('\n'));
}

std::string status(const TestRepo& repo) { return repo.git({"status", "--porcelain"}); }

bool pathExists(const TestRepo& repo, const std::string& rel) { return sh("test -e " + quote(repo / rel)).status == 0; }

TEST(CommitActions, Abilities) {
    TestRepo remote("--bare");
    TestRepo repo;
    repo.write("a", "1");
    const std::string root = repo.commitAll("root");
    repo.write("a", "2");
    const std::string second = repo.commitAll("second");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.write("b", "side");
    const std::string side = repo.commitAll("side");
    repo.git({"checkout", "-q", "main"});
    // main has not moved since side was branched off, so without --no-ff git would fast-forward
    // and there would be no merge commit to test.
    repo.git({"merge", "-q", "--no-ff", "--no-edit", "side"});
    const std::string merge = rev(repo, "HEAD");
    GitRepository git(repo.path());

    using A = GitRepository::CommitAbilities;
    // Before any remote exists, the first flag is true for commits on the current branch, the
    // third for its tip alone, and the fourth for the merge commit alone.
    EXPECT_EQ(git.abilities(merge), (A{true, false, true, true}));
    EXPECT_EQ(git.abilities(second.substr(0, 10)), (A{true, false, false, false}));
    EXPECT_EQ(git.abilities(root), (A{true, false, false, false}));
    // HEAD now names a branch with no commits, so nothing is on the current branch. The merge
    // keeps its fourth flag, which depends on the commit and not on HEAD.
    repo.git({"checkout", "-q", "--orphan", "unborn"});
    EXPECT_EQ(git.abilities(second), (A{false, false, false, false}));
    EXPECT_EQ(git.abilities(merge), (A{false, false, false, true}));
    repo.git({"checkout", "-q", "-f", "main"});
    repo.git({"remote", "add", "origin", remote.path()});
    // Only side is pushed. That also makes its ancestor root count as pushed, while the merge is
    // on main alone and does not.
    repo.git({"push", "-q", "origin", "side"});
    EXPECT_TRUE(git.abilities(side).pushed);
    EXPECT_TRUE(git.abilities(root).pushed);
    EXPECT_FALSE(git.abilities(merge).pushed);
    EXPECT_EQ(refusal([&] { git.abilities("HEAD"); }), "无效的提交编号。");
}

TEST(CommitActions, Reword) {
    TestRepo remote("--bare");
    TestRepo repo;
    repo.write("a", "1");
    const std::string first = repo.commitAll("first");
    repo.write("a", "2");
    repo.commitAll("second");
    repo.write("staged", "x");
    repo.git({"add", "staged"});
    GitRepository git(repo.path());
    // Taken after the file is staged, so it matches the state the calls below see. The refusals
    // change nothing, so it is still good for the reword that succeeds.
    const std::string fp = fingerprint(git);

    EXPECT_EQ(refusal([&] { git.reword(rev(repo, "HEAD"), " \n\n ", fp); }), "提交说明不能为空。");
    EXPECT_EQ(refusal([&] { git.reword(first, "new", fp); }), "只能修改当前分支最新一个提交的说明。");
    EXPECT_EQ(errorKind([&] { git.reword(rev(repo, "HEAD"), "new", "stale"); }), TovakError::Kind::staleSnapshot);

    // Leading blank line, indentation, a line starting with # and the double line feed at the end
    // are things git's default message clean-up would alter.
    const std::string message = "\n  Exact text\n\n# not a comment\n\n";
    std::string id = git.reword(rev(repo, "HEAD"), message, fp);
    EXPECT_EQ(id, rev(repo, "HEAD"));
    // In a raw commit the first blank line ends the headers, so the message starts two characters
    // after the first "\n\n". This holds although the message itself opens with a line feed.
    EXPECT_EQ(repo.git({"cat-file", "commit", "HEAD"}).substr(repo.git({"cat-file", "commit", "HEAD"}).find("\n\n") + 2), message);
    EXPECT_EQ(status(repo), "A  staged\n");  // staged changes stay staged and out of the commit

    repo.git({"remote", "add", "origin", remote.path()});
    repo.git({"push", "-q", "origin", "main"});
    // The reword moved HEAD, so the old fingerprint would fail as stale before the push is
    // considered; a new one is taken.
    EXPECT_EQ(refusal([&] { git.reword(rev(repo, "HEAD"), "again", fingerprint(git)); }),
              "这个提交已经推送到远端，修改说明会和远端分叉，没有修改。");
}

// From base, side adds new.txt (onSide) and then edits f.txt (conflicting). main edits f.txt as
// well (onMain) and then merges topic, which adds topic.txt. So onSide applies cleanly on main,
// conflicting clashes in f.txt, and reverting mergeCommit removes topic.txt.
struct ApplyRepo {
    TestRepo repo;
    std::string onMain, onSide, conflicting, mergeCommit;
    ApplyRepo() {
        repo.write("f.txt", "base\n");
        repo.write("other.txt", "base\n");
        repo.commitAll("base");
        repo.git({"checkout", "-q", "-b", "side"});
        repo.write("new.txt", "side\n");
        onSide = repo.commitAll("side adds a file");
        repo.write("f.txt", "side\n");
        conflicting = repo.commitAll("side edits f");
        repo.git({"checkout", "-q", "main"});
        repo.write("f.txt", "main\n");
        onMain = repo.commitAll("main edits f\n\nbody line");
        repo.git({"checkout", "-q", "-b", "topic"});
        repo.write("topic.txt", "t\n");
        repo.commitAll("topic");
        repo.git({"checkout", "-q", "main"});
        repo.git({"merge", "-q", "--no-ff", "--no-edit", "topic"});
        mergeCommit = rev(repo, "HEAD");
    }
};

TEST(CommitActions, ApplyRefusals) {
    ApplyRepo a;
    GitRepository git(a.repo.path());
    EXPECT_EQ(refusal([&] { git.applyCommit(a.onMain, Kind::cherryPick, fingerprint(git), false); }), "这个提交已经在当前分支上了。");
    EXPECT_EQ(refusal([&] { git.applyCommit(a.onSide, Kind::revert, fingerprint(git), false); }), "只能撤回当前分支上的提交。");
    // One untracked file is enough to block both actions. The fingerprints below are computed
    // after this write, so the refusal is about the file and not about a stale state.
    a.repo.write("untracked.txt", "x");
    EXPECT_EQ(refusal([&] { git.applyCommit(a.onSide, Kind::cherryPick, fingerprint(git), false); }),
              "工作区和暂存区要先清空（提交或丢弃现有改动），才能挑选提交。");
    EXPECT_EQ(refusal([&] { git.applyCommit(a.onMain, Kind::revert, fingerprint(git), false); }),
              "工作区和暂存区要先清空（提交或丢弃现有改动），才能撤回提交。");
}

TEST(CommitActions, ApplyIntoIndexOrWorkTree) {
    ApplyRepo a;
    GitRepository git(a.repo.path());
    // The last argument chooses where the change ends up: false leaves it staged, true leaves it
    // in the work tree only. The returned paths are the files the commit touched.
    std::vector<std::string> paths = git.applyCommit(a.onSide, Kind::cherryPick, fingerprint(git), false);
    EXPECT_EQ(paths, (std::vector<std::string>{"new.txt"}));
    EXPECT_EQ(status(a.repo), "A  new.txt\n");
    EXPECT_FALSE(git.currentOperation(git.runner()));
    EXPECT_FALSE(pathExists(a.repo, ".git/CHERRY_PICK_HEAD"));
    // Applying needs a clean repository, so the staged result is dropped before the next call.
    a.repo.git({"reset", "-q", "--hard"});

    paths = git.applyCommit(a.onSide, Kind::cherryPick, fingerprint(git), true);
    EXPECT_EQ(status(a.repo), "?? new.txt\n");  // an added file becomes untracked
    // The file is untracked now, and reset --hard would leave it in place.
    sh("rm new.txt", a.repo.path());

    LoggingGit logging;
    // The override also reaches the GitRepository opened earlier, so the revert below shows up in
    // the log.
    GitOverride use(logging.path());
    // git cannot revert a merge without being told which parent to keep. Parent 1 is main's side,
    // so what gets undone is topic's addition of topic.txt.
    paths = git.applyCommit(a.mergeCommit, Kind::revert, fingerprint(git), true);
    EXPECT_EQ(paths, (std::vector<std::string>{"topic.txt"}));
    EXPECT_EQ(status(a.repo), " D topic.txt\n");
    EXPECT_FALSE(pathExists(a.repo, ".git/REVERT_HEAD"));
    bool mainline = false;
    for (const auto& c : logging.commands()) mainline = mainline || c.find("revert --no-commit -m 1 " + a.mergeCommit) != std::string::npos;
    EXPECT_TRUE(mainline);
}

TEST(CommitActions, ConflictLeavesNothingInProgressAndSparesOtherEdits) {
    ApplyRepo a;
    // Another program edits a file while the cherry-pick runs (as an agent would): that edit must
    // survive the clean-up of the failed pick.
    ScriptGit editing("case \"$*\" in *cherry-pick\\ --no-commit*) printf 'agent edit\\n' > other.txt ;; esac");
    GitOverride use(editing.path());
    GitRepository git(a.repo.path());
    EXPECT_EQ(refusal([&] { git.applyCommit(a.conflicting, Kind::cherryPick, fingerprint(git), false); }),
              "挑选时有冲突，已恢复原样，没有改动。");
    // f.txt is missing from the status, so the pick was taken back, while other.txt remains as an
    // unstaged edit. A plain reset --hard would have wiped both.
    EXPECT_EQ(status(a.repo), " M other.txt\n");
    EXPECT_EQ(a.repo.read("other.txt"), "agent edit\n");
    EXPECT_EQ(a.repo.read("f.txt"), "main\n");
    EXPECT_FALSE(git.currentOperation(git.runner()));
    EXPECT_FALSE(pathExists(a.repo, ".git/CHERRY_PICK_HEAD"));
    EXPECT_FALSE(pathExists(a.repo, ".git/sequencer"));
}

TEST(CommitActions, MessagesBranchesAndComparison) {
    ApplyRepo a;
    GitRepository git(a.repo.path());
    // A revert message quotes just the subject, so "body line" is left out; the cherry-pick
    // message below keeps the whole text and adds the source id.
    EXPECT_EQ(git.suggestedMessage(a.onMain, Kind::revert),
              "Revert \"main edits f\"\n\nThis reverts commit " + a.onMain + ".\n");
    EXPECT_EQ(git.suggestedMessage(a.onSide, Kind::revert),
              "Revert \"side adds a file\"\n\nThis reverts commit " + a.onSide + ".\n");
    EXPECT_EQ(git.suggestedMessage(a.onMain, Kind::cherryPick),
              "main edits f\n\nbody line\n\n(cherry picked from commit " + a.onMain + ")\n");

    EXPECT_EQ(refusal([&] { git.createBranch("-x", a.onSide); }), "「-x」不是有效的分支名。");
    EXPECT_EQ(refusal([&] { git.createBranch("side", a.onMain); }), "分支「side」已经存在。");
    // The refused call must not have moved the existing branch, which still points at side's last
    // commit.
    EXPECT_EQ(rev(a.repo, "side"), a.conflicting);
    git.createBranch("at-side", a.onSide.substr(0, 9));
    EXPECT_EQ(rev(a.repo, "at-side"), a.onSide);
    // createBranch makes the branch without switching to it.
    EXPECT_EQ(a.repo.git({"branch", "--show-current"}), "main\n");

    CommitDetail same = git.compareDetail(a.onMain, a.onMain);
    EXPECT_TRUE(same.files.empty());
    EXPECT_TRUE(same.message.empty());
    EXPECT_TRUE(same.comparesCommits);
    EXPECT_EQ(same.comparisonBase, a.onMain);
    // The first id is the base and the second the commit described. Going from onSide to onMain,
    // f.txt changes from "base" to "main", and new.txt, which only side has, appears as deleted.
    CommitDetail detail = git.compareDetail(a.onSide, a.onMain);
    EXPECT_EQ(detail.id, a.onMain);
    EXPECT_EQ(detail.committer, "Tovak Test");
    EXPECT_GT(detail.committerDate, 1e9);
    EXPECT_EQ(detail.files, (std::vector<CommitFileChange>{{"f.txt", "M"}, {"new.txt", "D"}}));
    FileDiff diff = git.compareDiff(a.onSide, a.onMain, {"new.txt", "D"});
    ASSERT_TRUE(diff.versions());
    EXPECT_TRUE(diff.versions()->old);
    EXPECT_TRUE(diff.versions()->new_);  // both sides named by revision even for a deletion
}

} // namespace
