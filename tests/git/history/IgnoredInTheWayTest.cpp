// Operations that write commits into the work tree must never replace an ignored, untracked file:
// git treats one as expendable, and a ".env" has no copy anywhere.
#include "tests/git/history/HistoryTestSupport.h"

using namespace tovak;
using namespace tovak::test;

namespace {

using Kind = GitRepository::ApplyKind;
using Mode = GitRepository::RollbackMode;
using PullKind = GitRepository::PullKind;

std::string rev(const TestRepo& repo, const std::string& name) {
    std::string out = repo.git({"rev-parse", name});
    return out.substr(0, out.find('\n'));
}

std::string refusalText(const std::string& verb, const std::string& files) {
    return verb + "会覆盖这些被忽略的未跟踪文件，先把它们移到别处再" + verb + "：\n" + files;
}

// main holds f.txt and ignores ".env"; each case builds the history it needs on top.
struct Base {
    TestRepo repo;
    Base() {
        repo.write("f.txt", "base\n");
        repo.write(".gitignore", ".env\n");
        repo.commitAll("base");
    }
    // A commit on the current branch that starts tracking .env.
    std::string trackEnv(const std::string& content = "tracked\n") const {
        repo.write(".env", content);
        repo.git({"add", "-f", ".env"});
        repo.git({"commit", "-q", "-m", "track .env"});
        return rev(repo, "HEAD");
    }
    // A commit that stops tracking .env and leaves the file as an ignored one.
    std::string untrackEnv() const {
        repo.git({"rm", "-q", "--cached", ".env"});
        repo.git({"commit", "-q", "-m", "untrack .env"});
        return rev(repo, "HEAD");
    }
    void commitOnMain(const std::string& path) const {
        repo.write(path, path + "\n");
        repo.commitAll("main adds " + path);
    }
    // origin/main names `commit`, and main follows it.
    void upstreamAt(const std::string& commit) const {
        repo.git({"remote", "add", "origin", repo.path()});
        repo.git({"update-ref", "refs/remotes/origin/main", commit});
        repo.git({"branch", "-q", "--set-upstream-to=origin/main", "main"});
    }
};

TEST(IgnoredInTheWay, EveryOperationThatWritesCommitsRefusesToReplaceAnIgnoredFile) {
    struct Case {
        const char* name;
        const char* verb;
        // Builds the history with the user's .env ignored on disk; returns the operation.
        std::function<std::function<void(GitRepository&)>(Base&)> prepare;
    };
    const Case cases[] = {
        {"merge, fast-forward", "合并",
         [](Base& b) -> std::function<void(GitRepository&)> {
             b.repo.git({"checkout", "-q", "-b", "side"});
             b.trackEnv();
             b.repo.git({"checkout", "-q", "main"});
             return [](GitRepository& git) { git.merge(git.mergePlan("side")); };
         }},
        {"merge, real", "合并",
         [](Base& b) -> std::function<void(GitRepository&)> {
             b.repo.git({"checkout", "-q", "-b", "side"});
             b.trackEnv();
             b.repo.git({"checkout", "-q", "main"});
             b.commitOnMain("m.txt");
             return [](GitRepository& git) { git.merge(git.mergePlan("side")); };
         }},
        {"merge, modified on one side and untracked on the other", "合并",
         [](Base& b) -> std::function<void(GitRepository&)> {
             b.trackEnv("old\n");
             b.repo.git({"checkout", "-q", "-b", "side"});
             b.trackEnv("theirs\n");
             b.repo.git({"checkout", "-q", "main"});
             b.untrackEnv();
             return [](GitRepository& git) { git.merge(git.mergePlan("side")); };
         }},
        {"cherry-pick", "挑选",
         [](Base& b) -> std::function<void(GitRepository&)> {
             b.repo.git({"checkout", "-q", "-b", "side"});
             std::string picked = b.trackEnv();
             b.repo.git({"checkout", "-q", "main"});
             b.commitOnMain("m.txt");
             return [picked](GitRepository& git) {
                 git.applyCommit(picked, Kind::cherryPick, fingerprint(git), false);
             };
         }},
        {"revert", "撤回",
         [](Base& b) -> std::function<void(GitRepository&)> {
             b.trackEnv();
             std::string untracked = b.untrackEnv();
             return [untracked](GitRepository& git) { git.applyCommit(untracked, Kind::revert, fingerprint(git), false); };
         }},
        {"rebase onto a branch that tracks it", "变基",
         [](Base& b) -> std::function<void(GitRepository&)> {
             b.repo.git({"branch", "topic"});
             b.trackEnv();
             b.repo.git({"checkout", "-q", "topic"});
             b.commitOnMain("t.txt");
             return [](GitRepository& git) { git.rebase("main", fingerprint(git), *git.currentHead()); };
         }},
        {"rebase replaying a commit that tracked it for a while", "变基",
         [](Base& b) -> std::function<void(GitRepository&)> {
             b.repo.git({"checkout", "-q", "-b", "topic"});
             b.trackEnv();
             b.untrackEnv();
             b.repo.git({"checkout", "-q", "main"});
             b.commitOnMain("m.txt");
             b.repo.git({"checkout", "-q", "topic"});
             return [](GitRepository& git) { git.rebase("main", fingerprint(git), *git.currentHead()); };
         }},
        {"rollback, discarding", "回滚",
         [](Base& b) -> std::function<void(GitRepository&)> {
             std::string tracked = b.trackEnv();
             b.untrackEnv();
             return [tracked](GitRepository& git) {
                 git.rollback(git.rollbackPlan(tracked), Mode::discardChanges, fingerprint(git));
             };
         }},
        {"undo of a discarding rollback", "撤销",
         [](Base& b) -> std::function<void(GitRepository&)> {
             const std::string before = rev(b.repo, "HEAD");
             b.trackEnv();
             GitRepository git(b.repo.path());
             UndoStep step = git.rollback(git.rollbackPlan(before), Mode::discardChanges, fingerprint(git));
             return [step](GitRepository& git) { git.undo(step); };
         }},
        {"pull, fast-forward", "拉取",
         [](Base& b) -> std::function<void(GitRepository&)> {
             b.repo.git({"checkout", "-q", "-b", "side"});
             b.upstreamAt(b.trackEnv());
             b.repo.git({"checkout", "-q", "main"});
             return [](GitRepository& git) { git.pull(PullKind::fastForward, git.pullPlan()); };
         }},
        {"pull, merge", "拉取",
         [](Base& b) -> std::function<void(GitRepository&)> {
             b.repo.git({"checkout", "-q", "-b", "side"});
             b.upstreamAt(b.trackEnv());
             b.repo.git({"checkout", "-q", "main"});
             b.commitOnMain("m.txt");
             return [](GitRepository& git) { git.pull(PullKind::merge, git.pullPlan()); };
         }},
        {"pull, rebase", "拉取",
         [](Base& b) -> std::function<void(GitRepository&)> {
             b.repo.git({"checkout", "-q", "-b", "side"});
             b.upstreamAt(b.trackEnv());
             b.repo.git({"checkout", "-q", "main"});
             b.commitOnMain("m.txt");
             return [](GitRepository& git) { git.pull(PullKind::rebase, git.pullPlan()); };
         }},
    };
    for (const Case& c : cases) {
        Base b;
        std::function<void(GitRepository&)> operation = c.prepare(b);
        b.repo.write(".env", "SECRET=mine\n");
        ASSERT_EQ(b.repo.git({"status", "--porcelain", "--ignored", "--", ".env"}), "!! .env\n") << c.name;
        GitRepository git(b.repo.path());
        const std::string head = rev(b.repo, "HEAD");
        const std::string status = b.repo.git({"status", "--porcelain"});

        EXPECT_EQ(refusal([&] { operation(git); }), refusalText(c.verb, ".env")) << c.name;
        EXPECT_EQ(b.repo.read(".env"), "SECRET=mine\n") << c.name;
        EXPECT_EQ(rev(b.repo, "HEAD"), head) << c.name;
        EXPECT_EQ(b.repo.git({"status", "--porcelain"}), status) << c.name;
        EXPECT_FALSE(git.currentOperation(git.runner())) << c.name;

        // Out of the way, it stops the operation no more.
        sh("rm .env", b.repo.path());
        EXPECT_NO_THROW(operation(git)) << c.name;
    }
}

// Only ignored files where the merge really writes count: a file in the way of a path, files in a
// folder in the way of one, a file in the way of a path's folder. An ignored file at a path that
// the merge leaves deleted, and ignored files elsewhere, block nothing.
TEST(IgnoredInTheWay, TheMergePlanListsExactlyWhatTheMergeWouldReplace) {
    Base b;
    b.repo.write(".gitignore", ".env\nbuild\ncfg\n*.log\n");
    b.repo.commitAll("ignore more");
    b.trackEnv("old\n");
    b.repo.git({"checkout", "-q", "-b", "side"});
    b.repo.write("build", "a file now\n");
    b.repo.write("cfg/x", "x\n");
    b.repo.git({"add", "-f", "build", "cfg/x"});
    b.repo.git({"commit", "-q", "-m", "side tracks build and cfg/x"});
    b.repo.git({"checkout", "-q", "main"});
    b.untrackEnv();  // side never touches .env: the merge leaves it deleted
    b.repo.write(".env", "SECRET=mine\n");
    b.repo.write("build/out.o", "object\n");
    b.repo.write("cfg", "settings\n");
    b.repo.write("notes.log", "log\n");
    GitRepository git(b.repo.path());

    GitRepository::MergePlan plan = git.mergePlan("side");
    EXPECT_FALSE(plan.fastForward);
    EXPECT_EQ(plan.ignoredInTheWay, (std::vector<std::string>{"build/out.o", "cfg"}));
    EXPECT_EQ(plan.blocked(), refusalText("合并", "build/out.o\ncfg"));
    EXPECT_EQ(refusal([&] { git.merge(plan); }), refusalText("合并", "build/out.o\ncfg"));
    EXPECT_EQ(b.repo.read("build/out.o"), "object\n");
    EXPECT_EQ(b.repo.read("cfg"), "settings\n");

    sh("rm -r build cfg", b.repo.path());
    plan = git.mergePlan("side");
    EXPECT_TRUE(plan.ignoredInTheWay.empty());
    EXPECT_FALSE(plan.blocked());
    EXPECT_EQ(git.merge(plan).kind, GitRepository::PullOutcome::Kind::done);
    EXPECT_EQ(b.repo.read(".env"), "SECRET=mine\n");
    EXPECT_EQ(b.repo.read("notes.log"), "log\n");
    EXPECT_EQ(b.repo.read("build"), "a file now\n");
}

// An ignored file that appears after the plan was made is not part of the fingerprint; the merge
// looks again, also for a real merge, which git's own --no-overwrite-ignore does not cover.
TEST(IgnoredInTheWay, AMergeLooksAgainAfterThePlan) {
    Base b;
    b.repo.git({"checkout", "-q", "-b", "side"});
    b.trackEnv();
    b.repo.git({"checkout", "-q", "main"});
    b.commitOnMain("m.txt");
    GitRepository git(b.repo.path());
    GitRepository::MergePlan plan = git.mergePlan("side");
    EXPECT_FALSE(plan.blocked());
    b.repo.write(".env", "SECRET=mine\n");
    EXPECT_EQ(refusal([&] { git.merge(plan); }), refusalText("合并", ".env"));
    EXPECT_EQ(b.repo.read(".env"), "SECRET=mine\n");
}

// Onto a commit the branch already contains git writes nothing, so an ignored file where that
// commit tracked one is no reason to refuse.
TEST(IgnoredInTheWay, ARebaseThatIsUpToDateIsNotRefused) {
    Base b;
    const std::string tracked = b.trackEnv();
    b.untrackEnv();
    b.repo.write(".env", "SECRET=mine\n");
    GitRepository git(b.repo.path());
    const std::string head = rev(b.repo, "HEAD");
    EXPECT_EQ(git.rebase(tracked, fingerprint(git), head), GitRepository::PullOutcome::done(head, head));
    EXPECT_EQ(b.repo.read(".env"), "SECRET=mine\n");
}

} // namespace
