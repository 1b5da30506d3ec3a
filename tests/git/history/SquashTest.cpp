#include "tests/git/history/HistoryTestSupport.h"

using namespace tovak;
using namespace tovak::test;

namespace {

std::string rev(const TestRepo& repo, const std::string& name) {
    std::string out = repo.git({"rev-parse", name});
    return out.substr(0, out.find('\n'));
}

TEST(Squash, TrailersAndSuggestedMessage) {
    using Split = GitRepository::SplitMessage;
    struct SplitCase {
        const char* message;
        Split expected;
    };
    for (const SplitCase& c : std::vector<SplitCase>{
             {"one paragraph", {"one paragraph", {}}},
             {"Change-Id: I1", {"Change-Id: I1", {}}},  // fewer than two paragraphs
             {"subject\n\nSigned-off-by: A <a@x>\nChange-Id: I1", {"subject", {"Signed-off-by: A <a@x>", "Change-Id: I1"}}},
             {"subject\n\nbody\n\nSigned-off-by: A\nnot a trailer", {"subject\n\nbody\n\nSigned-off-by: A\nnot a trailer", {}}},
             {"subject\n\nKey:no-space", {"subject\n\nKey:no-space", {}}},
         }) {
        EXPECT_EQ(GitRepository::splitTrailers(c.message), c.expected) << c.message;
    }

    struct MessageCase {
        std::vector<std::string> messages;
        std::string expected;
    };
    for (const MessageCase& c : std::vector<MessageCase>{
             {{}, ""},
             {{"A", "B\n\nsecond paragraph"}, "A\n\n- B\n"},
             {{"A\n\nChange-Id: I1", "B\n\nChange-Id: I2\nReviewed-by: R", "C\n\nReviewed-by: R\nAcked-by: S"},
              "A\n\n- B\n- C\n\nChange-Id: I1\nReviewed-by: R\nAcked-by: S\n"},
         }) {
        EXPECT_EQ(GitRepository::squashMessage(c.messages), c.expected);
    }
}

struct Stack {
    TestRepo repo;
    std::string root, first, second, third;
    Stack() {
        repo.write("a.txt", "0\n");
        root = repo.commitAll("root");
        repo.git({"-c", "user.name=Original Author", "-c", "user.email=orig@x", "commit", "-q", "--allow-empty",
                  "--date=1600000000 +0230", "-m", "first\n\nChange-Id: I1"});
        first = rev(repo, "HEAD");
        repo.write("a.txt", "2\n");
        second = repo.commitAll("second");
        repo.write("b.txt", "3\n");
        third = repo.commitAll("third\n\nmore text");
    }
};

TEST(Squash, PlanRefusals) {
    Stack s;
    GitRepository git(s.repo.path());
    EXPECT_EQ(refusal([&] { git.squashPlan("HEAD~1"); }), "无效的提交编号。");
    EXPECT_EQ(refusal([&] { git.squashPlan(s.third); }), "选中的已经是最新的提交；选更早的一个，从它到最新的提交会合并成一个。");
    s.repo.git({"branch", "elsewhere", s.root});
    s.repo.git({"checkout", "-q", "elsewhere"});
    s.repo.git({"commit", "-q", "--allow-empty", "-m", "elsewhere"});
    const std::string offBranch = rev(s.repo, "HEAD");
    s.repo.git({"checkout", "-q", "main"});
    EXPECT_EQ(refusal([&] { git.squashPlan(offBranch); }), "只能合并当前分支上的提交。");
    s.repo.git({"merge", "-q", "--no-ff", "--no-edit", "elsewhere"});
    EXPECT_EQ(refusal([&] { git.squashPlan(s.first); }), "这些提交里有合并提交，没法直接合成一个。");
    s.repo.git({"reset", "-q", "--hard", s.third});

    TestRepo remote("--bare");
    s.repo.git({"remote", "add", "origin", remote.path()});
    EXPECT_NO_THROW(git.squashPlan(s.first));  // a remote with nothing pushed refuses nothing
    s.repo.git({"push", "-q", "origin", s.second + ":refs/heads/pushed"});
    EXPECT_EQ(refusal([&] { git.squashPlan(s.first); }),
              "其中 2 个提交已经推送到远端，合并后会和远端分叉，没有合并。只能合并还没推送的提交。");
    s.repo.git({"checkout", "-q", "--detach"});
    EXPECT_EQ(refusal([&] { git.squashPlan(s.first); }), "当前不在分支上（游离的 HEAD），无法合并提交。");
    s.repo.git({"checkout", "-q", "--orphan", "fresh"});
    EXPECT_EQ(refusal([&] { git.squashPlan(s.first); }), "还没有任何提交。");
    EXPECT_EQ(errorKind([&] { git.squashPlan("abc123"); }), TovakError::Kind::git);  // unknown commit
}

TEST(Squash, FoldsWithTheOldestAuthorAndCanBeUndone) {
    Stack s;
    GitRepository git(s.repo.path());
    s.repo.write("dirty.txt", "untouched\n");
    GitRepository::SquashPlan two = git.squashPlan(s.second);
    EXPECT_EQ(two.count, 2);
    EXPECT_EQ(two.base, s.first);

    GitRepository::SquashPlan plan = git.squashPlan(s.first);
    EXPECT_EQ(plan.count, 3);
    EXPECT_EQ(plan.base, s.root);
    EXPECT_EQ(plan.branch, "refs/heads/main");
    EXPECT_EQ(plan.authorName, "Original Author");
    EXPECT_EQ(plan.authorEmail, "orig@x");
    EXPECT_EQ(plan.authorDate, "1600000000 +0230");
    EXPECT_EQ(plan.suggestedMessage, "first\n\n- second\n- third\n\nChange-Id: I1\n");
    EXPECT_EQ(plan.id(), s.third + s.first);

    EXPECT_EQ(refusal([&] { git.squash(plan, " \n ", fingerprint(git)); }), "提交说明不能为空。");
    EXPECT_EQ(errorKind([&] { git.squash(plan, "x", "stale"); }), TovakError::Kind::staleSnapshot);

    UndoStep step = git.squash(plan, "\n  Folded  \n\n", fingerprint(git));
    const std::string folded = rev(s.repo, "HEAD");
    EXPECT_EQ(step, UndoStep::head(s.third, folded, std::string("refs/heads/main")));
    EXPECT_EQ(rev(s.repo, "HEAD^"), s.root);
    EXPECT_EQ(rev(s.repo, "HEAD^{tree}"), rev(s.repo, s.third + "^{tree}"));
    EXPECT_EQ(s.repo.git({"log", "-1", "--format=%an|%ae|%ad", "--date=raw"}), "Original Author|orig@x|1600000000 +0230\n");
    EXPECT_EQ(s.repo.git({"log", "-1", "--format=%cn"}), "Tovak Test\n");
    std::string body = s.repo.git({"cat-file", "commit", "HEAD"});
    EXPECT_EQ(body.substr(body.find("\n\n") + 2), "Folded\n");
    EXPECT_EQ(s.repo.git({"reflog", "-1", "--format=%gs", "main"}), "Tovak：合并 3 个提交\n");
    EXPECT_EQ(s.repo.read("dirty.txt"), "untouched\n");
    EXPECT_EQ(s.repo.git({"status", "--porcelain"}), "?? dirty.txt\n");

    UndoStep redo = git.undo(step);
    EXPECT_EQ(rev(s.repo, "HEAD"), s.third);
    git.undo(redo);
    EXPECT_EQ(rev(s.repo, "HEAD"), folded);
}

TEST(Squash, RootCommitsAndMovedBranches) {
    Stack s;
    GitRepository git(s.repo.path());
    GitRepository::SquashPlan plan = git.squashPlan(s.root);
    EXPECT_FALSE(plan.base);
    git.squash(plan, plan.suggestedMessage, fingerprint(git));
    EXPECT_EQ(s.repo.git({"rev-list", "--count", "HEAD"}), "1\n");
    EXPECT_EQ(rev(s.repo, "HEAD^{tree}"), rev(s.repo, s.third + "^{tree}"));

    // A new commit after planning: stale, nothing moves.
    const std::string head = rev(s.repo, "HEAD");
    s.repo.write("c.txt", "c\n");
    s.repo.commitAll("c");
    const std::string c1 = rev(s.repo, "HEAD");
    s.repo.write("c.txt", "cc\n");
    s.repo.commitAll("cc");
    GitRepository::SquashPlan late = git.squashPlan(c1);
    s.repo.git({"commit", "-q", "--allow-empty", "-m", "meanwhile"});
    const std::string moved = rev(s.repo, "HEAD");
    EXPECT_EQ(errorKind([&] { git.squash(late, "x", fingerprint(git)); }), TovakError::Kind::staleSnapshot);
    EXPECT_EQ(rev(s.repo, "HEAD"), moved);

    // The branch moves between the checks and the update: git's compare-and-set refuses, no ref changes.
    s.repo.git({"reset", "-q", "--hard", "HEAD~1"});
    late = git.squashPlan(c1);
    ScriptGit mover("case \"$*\" in *\\ commit-tree\\ *) /usr/bin/git update-ref refs/heads/main " + head + " ;; esac");
    GitOverride use(mover.path());
    EXPECT_EQ(errorKind([&] { git.squash(late, "x", fingerprint(git)); }), TovakError::Kind::git);
    EXPECT_EQ(rev(s.repo, "main"), head);
}

} // namespace
