/*
 * Tests fetching and pulling with a bare remote that a second clone, the peer, moves forward. The
 * fetch tests compare remote branches before and after a fetch and watch the environment and the
 * messages of git. The pull tests take a PullPlan, which records ahead and behind counts and the
 * upstream tip, and hand it back to pull, which refuses it if the upstream has moved since. A pull
 * ends as done or as a conflict that stays in progress until abortOperation is called.
 */
#include "tests/git/history/HistoryTestSupport.h"

#include "TovakCore/base/Text.h"

#include <cstdlib>

using namespace tovak;
using namespace tovak::test;

namespace {

using Kind = RemoteBranchChange::Kind;
using PullKind = GitRepository::PullKind;

std::string rev(const TestRepo& repo, const std::string& name) {
    std::string out = repo.git({"rev-parse", name});
    return out.substr(0, out.find('\n'));
}

// A repository with a bare remote "origin" and a second clone that pushes to it.
struct Remoted {
    TestRepo remote{"--bare"};
    TestRepo repo;
    TestRepo peer;
    Remoted() {
        repo.write("f.txt", "base\n");
        repo.commitAll("base");
        repo.git({"remote", "add", "origin", remote.path()});
        // With -u main gets its upstream, which pullPlan needs to know where to pull from.
        repo.git({"push", "-q", "-u", "origin", "main"});
        peer.git({"remote", "add", "origin", remote.path()});
        peer.git({"fetch", "-q", "origin"});
        // The peer takes main from the remote instead of making a first commit of its own;
        // otherwise the two histories would share no base and could not be pulled normally.
        peer.git({"checkout", "-q", "-B", "main", "origin/main"});
    }
    // Starts from the peer's own view of the remote branch, which its pushes keep current, so
    // repeated calls stack commits. The branch must already be known to the peer as
    // origin/<branch>. Returns the id of the new commit, and the repo under test sees it only
    // after a fetch.
    std::string peerCommit(const std::string& path, const std::string& text, const std::string& branch = "main") {
        peer.git({"checkout", "-q", "-B", branch, "origin/" + branch});
        peer.write(path, text);
        std::string id = peer.commitAll("peer " + path);
        peer.git({"push", "-q", "origin", branch});
        return id;
    }
};

TEST(Fetch, WithoutRemotesNothingRuns) {
    TestRepo repo;
    repo.write("a", "1");
    repo.commitAll();
    LoggingGit logging;
    GitOverride use(logging.path());
    // Without remotes there is no result at all, which differs from a fetch that ran and found no
    // changes: that one gives an empty list, as the next test shows.
    EXPECT_FALSE(GitRepository::fetch(repo.path(), {}, 60));
    EXPECT_FALSE(GitRepository::fetchRemoteChanges(repo.path(), {}));
    for (const auto& c : logging.commands()) EXPECT_EQ(c.find(" fetch"), std::string::npos) << c;
}

TEST(Fetch, ReportsChangesSortedById) {
    Remoted r;
    TestRepo upstream("--bare");
    r.repo.git({"remote", "add", "upstream", upstream.path()});
    r.peer.git({"remote", "add", "upstream", upstream.path()});
    r.peerCommit("x", "1");
    r.peer.git({"push", "-q", "origin", "main:b", "main:feature/x", "main:gone"});
    r.peer.git({"push", "-q", "upstream", "main:a"});
    // This first fetch sets the baseline. Later reports list only what differs from the remote
    // branches known at that point.
    ASSERT_TRUE(GitRepository::fetch(r.repo.path(), {}, 60));
    // Adds origin/HEAD, an alias of origin/main that must not be listed as a branch of its own.
    r.repo.git({"remote", "set-head", "origin", "main"});
    r.repo.git({"update-ref", "refs/remotes/removed/leftover", rev(r.repo, "main")});  // no such remote

    auto none = GitRepository::fetchRemoteChanges(r.repo.path(), {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // upstream already has a branch "a", so this also shows that the same name under two remotes
    // is kept apart: only origin/a is new.
    r.peer.git({"push", "-q", "origin", "main:a"});
    r.peer.git({"push", "-q", "origin", ":gone"});
    r.peerCommit("y", "2");
    r.peer.git({"push", "-q", "-f", "origin", "main:feature/x"});
    auto changes = GitRepository::fetchRemoteChanges(r.repo.path(), {});
    ASSERT_TRUE(changes);
    // Order follows the id, remote name then branch. origin/b and upstream/a are absent because
    // they did not move.
    std::vector<RemoteBranchChange> expected = {
        {"origin", "a", Kind::added},
        {"origin", "feature/x", Kind::updated},
        {"origin", "gone", Kind::deleted},
        {"origin", "main", Kind::updated},
    };
    EXPECT_EQ(*changes, expected);
    EXPECT_EQ((*changes)[1].id(), "origin/feature/x");

    // Created straight in the bare repository. Together with the deletion below, "b" vanishes from
    // one remote and appears in the other during a single fetch, and the two must not cancel out.
    upstream.git({"branch", "-q", "b", "a"});
    r.peer.git({"push", "-q", "origin", ":b"});
    changes = GitRepository::fetchRemoteChanges(r.repo.path(), {});
    ASSERT_TRUE(changes);
    EXPECT_EQ(*changes, (std::vector<RemoteBranchChange>{{"origin", "b", Kind::deleted}, {"upstream", "b", Kind::added}}));
}

TEST(Fetch, NeverPromptsAndKeepsTheUsersSshCommand) {
    // An ssh command inherited from the environment would take the place of the default expected
    // below.
    if (std::getenv("GIT_SSH_COMMAND")) GTEST_SKIP() << "this process has an ssh command of its own";
    Remoted r;
    // Logs three variables for fetch calls only. ${GIT_SSH_COMMAND-unset} prints "unset" just when
    // the variable does not exist, so an empty value would look different. The log sits beside the
    // script.
    ScriptGit env("case \"$*\" in *\\ fetch\\ *) printf '%s|%s|%s\\n' \"${GIT_SSH_COMMAND-unset}\" \"$GIT_ASKPASS\" \"$SSH_ASKPASS\" >> "
                  "\"$(dirname \"$0\")/env.log\" ;; esac");
    GitOverride use(env.path());
    // The log grows by at least a line with each fetch, so the last one belongs to the latest
    // call. With no lines the result is empty, and the comparison fails instead of reading past
    // the end.
    auto lastLine = [&] {
        std::vector<std::string> lines = splitNonEmpty(readFile(env.file("env.log")), '\n');
        return lines.empty() ? std::string() : lines.back();
    };
    // Askpass programs given by the caller are replaced by one that simply fails, so git cannot
    // stop to ask for a password.
    ASSERT_TRUE(GitRepository::fetch(r.repo.path(), {{"GIT_ASKPASS", "/bin/echo"}, {"SSH_ASKPASS", "/bin/echo"}}, 60));
    EXPECT_EQ(lastLine(), "ssh -o BatchMode=yes -o ConnectTimeout=15|/usr/bin/false|/usr/bin/false");
    ASSERT_TRUE(GitRepository::fetch(r.repo.path(), {{"GIT_SSH_COMMAND", "my-ssh -i key"}}, 60));
    EXPECT_EQ(lastLine(), "my-ssh -i key|/usr/bin/false|/usr/bin/false");
    // In git the environment variable outranks core.sshCommand, so setting the default here would
    // override the user's configuration. It has to stay unset.
    r.repo.git({"config", "core.sshCommand", "configured-ssh"});
    ASSERT_TRUE(GitRepository::fetch(r.repo.path(), {}, 60));
    EXPECT_EQ(lastLine(), "unset|/usr/bin/false|/usr/bin/false");
}

TEST(Fetch, TargetedFetch) {
    Remoted r;
    r.peer.git({"tag", "peer-tag"});
    // Pushes a tag that points at the same commit as topic. git normally brings such tags along
    // with a fetched branch, so its absence later proves that tags were turned off.
    r.peer.git({"push", "-q", "origin", "peer-tag", "main:topic"});
    ASSERT_TRUE(GitRepository::fetch(r.repo.path(), {}, 60, FetchTarget{"origin", "topic"}));
    EXPECT_EQ(rev(r.repo, "refs/remotes/origin/topic"), rev(r.peer, "main"));
    EXPECT_NE(sh("git rev-parse --verify --quiet refs/tags/peer-tag", r.repo.path()).status, 0);  // no tags

    std::string text;
    // The caller asks for German, yet the English text is expected: the locale for git must be
    // fixed, or code that looks for known phrases would miss them.
    EXPECT_EQ(errorKind([&] { GitRepository::fetch(r.repo.path(), {{"LC_ALL", "de_DE.UTF-8"}}, 60, FetchTarget{"origin", "missing"}); }, &text),
              TovakError::Kind::git);
    EXPECT_NE(text.find("couldn't find remote ref"), std::string::npos) << text;

    // Names that would make another refspec never reach git.
    for (const char* branch : {"*", "x:refs/heads/main", "a..b"}) {
        EXPECT_EQ(refusal([&] { GitRepository::fetch(r.repo.path(), {}, 60, FetchTarget{"origin", branch}); }),
                  "「origin/" + std::string(branch) + "」不是有效的远端分支。")
            << branch;
    }
}

TEST(Fetch, GitMessagesShowNoTokens) {
    Remoted r;
    // Fails the way git does when a host cannot be found, with the remote address in the message,
    // so no network is needed.
    ScriptGit failing("case \"$*\" in *\\ fetch\\ *) echo \"fatal: unable to access 'https://ghp_secret123@example.invalid/o/r.git/': "
                      "could not resolve host\" >&2; exit 128 ;; esac");
    GitOverride use(failing.path());
    std::string text;
    EXPECT_EQ(errorKind([&] { GitRepository::fetch(r.repo.path(), {}, 60); }, &text), TovakError::Kind::git);
    EXPECT_EQ(text.find("ghp_secret123"), std::string::npos) << text;
    // Only the part before the @ is replaced, by three bullets. Host and path stay, so the user
    // can still tell which remote failed.
    EXPECT_NE(text.find("https://\u2022\u2022\u2022@example.invalid/o/r.git/"), std::string::npos) << text;
}

// ----- Pull -----

TEST(Pull, PlanRefusalsInOrder) {
    TestRepo empty;
    GitRepository unborn(empty.path());
    EXPECT_EQ(refusal([&] { unborn.pullPlan(); }), "项目还没有提交。");

    Remoted r;
    GitRepository git(r.repo.path());
    // From here each step removes the cause of the previous refusal and so exposes the next one:
    // detached HEAD, no upstream, upstream not fetched, operation in progress.
    r.repo.git({"checkout", "-q", "--detach"});
    EXPECT_EQ(refusal([&] { git.pullPlan(); }), "当前不在分支上（游离的 HEAD），无法拉取。");
    r.repo.git({"checkout", "-q", "-b", "feature/x"});
    EXPECT_EQ(refusal([&] { git.pullPlan(); }),
              "分支「feature/x」没有设置上游分支，不知道从哪里拉取。可以在终端里运行 git branch --set-upstream-to=origin/feature/x。");
    // Written as raw configuration because git branch --set-upstream-to refuses an upstream that
    // has not been fetched, and that is the state wanted here.
    r.repo.git({"config", "branch.feature/x.remote", "origin"});
    r.repo.git({"config", "branch.feature/x.merge", "refs/heads/feature/x"});
    EXPECT_EQ(refusal([&] { git.pullPlan(); }), "上游分支 origin/feature/x 还没有取回到本地，先取回一次。");

    r.repo.git({"checkout", "-q", "main"});
    r.repo.write("f.txt", "mine\n");
    r.repo.commitAll("mine");
    r.peerCommit("f.txt", "theirs\n");
    r.repo.git({"fetch", "-q"});
    // Both sides changed f.txt, so the merge stops and exits with an error. It is run through sh,
    // whose status is ignored here.
    sh("git merge -q origin/main", r.repo.path());
    EXPECT_EQ(refusal([&] { git.pullPlan(); }), "还有没完成的变基或合并，先继续或放弃它。");
    r.repo.git({"merge", "--abort"});
    sh("git rebase -q origin/main", r.repo.path());
    // git detaches HEAD while a rebase stops, so the detached text comes first.
    EXPECT_EQ(refusal([&] { git.pullPlan(); }), "当前不在分支上（游离的 HEAD），无法拉取。");
}

TEST(Pull, PlanBlocksAndCommands) {
    // Filled in by hand without a repository, since blocked and command work from the plan's
    // fields alone.
    GitRepository::PullPlan plan;
    plan.branch = "feature/x";
    plan.upstream = "origin/main";
    plan.ahead = 2;
    plan.behind = 3;
    EXPECT_TRUE(plan.diverged());
    EXPECT_FALSE(plan.upToDate());
    // With 2 commits ahead and 3 behind, a fast-forward cannot keep the local commits, so only
    // rebase and merge remain open.
    EXPECT_EQ(plan.blocked(PullKind::fastForward), "本地有 2 个提交远端没有，不能直接快进；选择变基或合并。");
    EXPECT_FALSE(plan.blocked(PullKind::rebase));
    EXPECT_FALSE(plan.blocked(PullKind::merge));
    plan.hasTrackedChanges = true;
    EXPECT_EQ(plan.blocked(PullKind::rebase), "工作区或暂存区有改动。先提交或暂放改动，变基遇到冲突时才能完整恢复。");
    EXPECT_EQ(plan.blocked(PullKind::merge), "工作区或暂存区有改动。先提交或暂放改动，合并遇到冲突时才能完整恢复。");
    // The plan is still ahead by 2 and has tracked changes, yet all kinds now report being up to
    // date: having nothing to pull is tested before the other reasons.
    plan.behind = 0;
    for (PullKind kind : GitRepository::allPullKinds) EXPECT_EQ(plan.blocked(kind), "已经是最新的，没有可拉取的提交。");
    EXPECT_EQ(plan.command(PullKind::fastForward), "git merge --ff-only origin/main");
    EXPECT_EQ(plan.command(PullKind::rebase), "git rebase origin/main");
    EXPECT_EQ(plan.command(PullKind::merge), "git merge --no-edit origin/main");
    for (PullKind kind : GitRepository::allPullKinds) {
        EXPECT_EQ(GitRepository::pullKindFromRaw(GitRepository::pullKindText(kind)), kind);
    }
    // The text must match exactly, including case; an unknown one gives no value.
    EXPECT_FALSE(GitRepository::pullKindFromRaw("Merge"));
}

TEST(Pull, FastForwardAndStalePlans) {
    Remoted r;
    GitRepository git(r.repo.path());
    const std::string theirs = r.peerCommit("g.txt", "new\n");
    r.repo.git({"fetch", "-q"});
    r.repo.write("untracked.txt", "x");  // untracked files alone block nothing
    GitRepository::PullPlan plan = git.pullPlan();
    EXPECT_EQ(plan.ahead, 0);
    EXPECT_EQ(plan.behind, 1);
    EXPECT_EQ(plan.target, theirs);
    EXPECT_FALSE(plan.hasTrackedChanges);

    // A fetch that moves the upstream makes the plan stale although the status is unchanged.
    r.peerCommit("h.txt", "newer\n");
    r.repo.git({"fetch", "-q"});
    // The plan's target is the earlier commit while origin/main has moved on. Pulling would bring
    // in commits the user was not shown, so a new plan is required.
    EXPECT_EQ(errorKind([&] { git.pull(PullKind::fastForward, plan); }), TovakError::Kind::staleSnapshot);

    plan = git.pullPlan();
    // Read before the pull, because the outcome reports the move from the old HEAD to the target.
    const std::string before = rev(r.repo, "HEAD");
    GitRepository::PullOutcome outcome = git.pull(PullKind::fastForward, plan);
    EXPECT_EQ(outcome, GitRepository::PullOutcome::done(before, plan.target));
    EXPECT_EQ(rev(r.repo, "HEAD"), plan.target);

    // An uncommitted change to a file the upstream changes.
    r.peerCommit("g.txt", "theirs again\n");
    r.repo.git({"fetch", "-q"});
    r.repo.write("g.txt", "mine\n");
    plan = git.pullPlan();
    EXPECT_TRUE(plan.hasTrackedChanges);
    // Tracked changes block rebase and merge in the plan, but not a fast-forward, which only fails
    // if the same files are touched. That is found out when pull runs, so the refusal comes from
    // there.
    EXPECT_FALSE(plan.blocked(PullKind::fastForward));
    EXPECT_EQ(refusal([&] { git.pull(PullKind::fastForward, plan); }),
              "远端改动和你没提交的改动碰到了同一些文件，没有拉取。先提交或暂放这些改动再拉取。");
    EXPECT_EQ(r.repo.read("g.txt"), "mine\n");
}

TEST(Pull, MergeAndRebaseConflicts) {
    Remoted r;
    GitRepository git(r.repo.path());
    // The branch follows origin/main under a different name, so the plan has to use the configured
    // upstream and not a remote branch called feature/x.
    r.repo.git({"checkout", "-q", "-b", "feature/x", "--track", "origin/main"});
    // Two commits of its own, one to f.txt and one to clean.txt, give ahead 2. The peer's first
    // commit touches neither file, so the first merge is clean.
    r.repo.write("f.txt", "mine\n");
    r.repo.commitAll("mine");
    r.repo.write("clean.txt", "mine\n");
    r.repo.commitAll("mine too");
    r.peerCommit("other.txt", "theirs\n");
    r.repo.git({"fetch", "-q"});
    GitRepository::PullPlan plan = git.pullPlan();
    EXPECT_EQ(plan.ahead, 2);
    EXPECT_EQ(plan.behind, 1);
    GitRepository::PullOutcome merged = git.pull(PullKind::merge, plan);
    ASSERT_EQ(merged.kind, GitRepository::PullOutcome::Kind::done);
    EXPECT_EQ(r.repo.git({"log", "-1", "--format=%s"}), "Merge remote-tracking branch 'origin/main' into feature/x\n");
    // Drops the merge commit and returns to the two local commits, so the rebase starts from the
    // same point.
    r.repo.git({"reset", "-q", "--hard", plan.head});

    // Now the peer edits f.txt too, and replaying the first local commit conflicts.
    r.peerCommit("f.txt", "theirs\n");
    r.repo.git({"fetch", "-q"});
    plan = git.pullPlan();
    GitRepository::PullOutcome rebased = git.pull(PullKind::rebase, plan);
    EXPECT_EQ(rebased, GitRepository::PullOutcome::conflict(RepositoryOperation::rebase, {"f.txt"}));
    EXPECT_EQ(git.currentOperation(git.runner()), RepositoryOperation::rebase);
    EXPECT_EQ(git.abortOperation().operation, RepositoryOperation::rebase);
    // Aborting brings the branch back to the commit it had when the plan was made, with both local
    // commits intact.
    EXPECT_EQ(rev(r.repo, "HEAD"), plan.head);

    GitRepository::PullOutcome conflicted = git.pull(PullKind::merge, git.pullPlan());
    EXPECT_EQ(conflicted, GitRepository::PullOutcome::conflict(RepositoryOperation::merge, {"f.txt"}));
    // A stopped merge leaves HEAD on its branch, so here the text about the unfinished operation
    // appears, where a stopped rebase gives the one about a detached HEAD.
    EXPECT_EQ(refusal([&] { git.pullPlan(); }), "还有没完成的变基或合并，先继续或放弃它。");
    EXPECT_EQ(git.abortOperation().operation, RepositoryOperation::merge);
    EXPECT_FALSE(git.currentOperation(git.runner()));
}

} // namespace
