/*
 * Loads repository snapshots from real temporary repositories and checks both their content and
 * which git commands they cost. For the cost, LoggingGit stands in front of the real git and
 * writes down each command line, and the tests read or clear that log around a load. A snapshot
 * passed back into load can be reused, which should leave a single status command. Other tests
 * cover a HEAD that moves during a load, operations in progress, watched folders, ignored paths
 * and cancellation.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Time.h"

#include "tests/git/GitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tovak;
using namespace tovak::test;

namespace {

// The log joins arguments with single spaces, so the command can be compared as one string. The
// space after "status" keeps a longer word from matching.
bool startsWithStatus(const std::string& line) {
    return line.rfind("--no-optional-locks -c core.fsmonitor=false -c color.ui=false status ", 0) == 0;
}

TEST(Snapshot, UnbornRepositoryRunsNoHistoryCommands) {
    TestRepo repo;
    repo.write("new.txt", "x");
    LoggingGit logging;
    GitOverride use(logging.path());
    GitRepository git(repo.path());
    RepositorySnapshot s = git.load();
    EXPECT_EQ(s.branch, "main");
    // HEAD names main, but no commit exists yet. Head and unpushed are therefore without a value,
    // while the stash count is a real 0.
    EXPECT_FALSE(s.head);
    EXPECT_TRUE(s.commits.empty());
    EXPECT_FALSE(s.unpushed);
    EXPECT_EQ(s.stashCount, 0);
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_TRUE(s.files[0].isUntracked());
    for (const auto& c : logging.commands()) {
        // The spaces around the word keep names that merely contain "log" from matching.
        EXPECT_EQ(c.find(" log "), std::string::npos) << c;
        EXPECT_EQ(c.find("rev-list"), std::string::npos) << c;
    }
}

TEST(Snapshot, FullLoadThenReuseCostsOneStatusCommand) {
    TestRepo remote("--bare");
    TestRepo repo;
    repo.write("a.txt", "1\n");
    repo.commitAll("first");
    repo.git({"remote", "add", "up", remote.path()});
    // Both remotes lead to the same bare repository, and one name is the start of the other, so
    // splitting a remote branch at its first slash would give the wrong remote.
    repo.git({"remote", "add", "up/mirror", remote.path()});
    repo.git({"push", "-q", "up", "main"});
    repo.git({"push", "-q", "up/mirror", "main:side/x"});
    // Needs the up/main tracking branch that the push above created. The second commit below stays
    // local, which gives the expected ahead and unpushed counts of 1.
    repo.git({"branch", "-q", "--set-upstream-to=up/main"});
    repo.write("a.txt", "2\n");
    repo.commitAll("second");
    // The stash takes this change and leaves the file clean; the later write makes it dirty again,
    // so the snapshot has both a stash and a changed file.
    repo.write("a.txt", "stash me\n");
    repo.git({"stash", "push", "-q"});
    repo.write("a.txt", "dirty\n");

    LoggingGit logging;
    GitOverride use(logging.path());
    GitRepository git(repo.path());
    RepositorySnapshot first = git.load();
    EXPECT_EQ(first.root, repo.path());
    EXPECT_EQ(first.head, repo.head());
    EXPECT_EQ(first.upstream, "up/main");
    EXPECT_EQ(first.ahead, 1);
    EXPECT_EQ(first.behind, 0);
    EXPECT_EQ(first.unpushed, 1);
    EXPECT_EQ(first.stashCount, 1);
    ASSERT_EQ(first.commits.size(), 2u);
    EXPECT_EQ(first.commits[0].subject, "second");
    EXPECT_EQ(first.commits[1].subject, "first");
    ASSERT_TRUE(first.commits[0].date);
    EXPECT_NEAR(*first.commits[0].date, unixNow(), 600);
    EXPECT_EQ(first.branches, std::vector<std::string>{"main"});
    EXPECT_EQ(first.remotes, (std::vector<std::string>{"up", "up/mirror"}));
    ASSERT_TRUE(first.remoteBranches);
    ASSERT_EQ(first.remoteBranches->size(), 2u);
    // The longer remote name wins: "up/mirror/side/x" belongs to "up/mirror".
    EXPECT_EQ((*first.remoteBranches)[0].id(), "up/main");
    EXPECT_EQ((*first.remoteBranches)[1].remote, "up/mirror");
    EXPECT_EQ((*first.remoteBranches)[1].name, "side/x");

    // The file was already modified and still is, so only its content differs. The fingerprint has
    // to notice that too.
    repo.write("a.txt", "dirtier\n");
    logging.clear();
    RepositorySnapshot second = git.load(first);
    std::vector<std::string> commands = logging.commands();
    // Commits, stash count and the rest are taken from the first snapshot, so the status is the
    // only command left to run.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(startsWithStatus(commands[0])) << commands[0];
    EXPECT_NE(second.fingerprint, first.fingerprint);
    EXPECT_EQ(second.commits.size(), 2u);
    EXPECT_EQ(second.stashCount, 1);

    // A snapshot decoded without remote branches is never reused.
    RepositorySnapshot stripped = first;
    stripped.remoteBranches.reset();
    logging.clear();
    git.load(stripped);
    EXPECT_GT(logging.commands().size(), 1u);
}

TEST(Snapshot, ANewObjectStartsGitOnceBeforeTheStatusAndReadsTheRestBesideIt) {
    TestRepo repo;
    repo.write("a.txt", "1\n");
    repo.commitAll("first");
    // Packing removes the loose file of the branch, so HEAD cannot be resolved by reading a file
    // under refs/heads.
    repo.run("mkdir -p sub && git pack-refs --all");  // HEAD's branch only in packed-refs
    LoggingGit logging;
    {
        GitOverride use(logging.path());
        // Starts in a subfolder, so the top level has to be found first.
        GitRepository git(repo / "sub");
        RepositorySnapshot s = git.load();
        EXPECT_EQ(s.root, repo.path());
        EXPECT_EQ(s.head, repo.head());
        ASSERT_EQ(s.commits.size(), 1u);
    }
    std::vector<std::string> commands = logging.commands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return contains(c, "rev-parse"); }), 1)
        << "the top level and the git paths come from one run";
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return contains(c, " log "); }), 1);

    // HEAD moves between the early reads and the status: the recent commits still start at the
    // status's HEAD.
    TempDir dir("git-moving-");
    // The wrapper makes one empty commit just before the first status. The marker file is created
    // first, so later status commands do not commit again, and the commit calls the real git
    // directly, not the wrapper.
    writeFile(dir / "git", "#!/bin/sh\ncase \"$*\" in *\"color.ui=false status \"*)\n"
                           "  if [ ! -e " + quote(dir / "moved") + " ]; then touch " + quote(dir / "moved") + ";\n"
                           "    /usr/bin/git commit -q --allow-empty -m moved; fi ;;\nesac\nexec /usr/bin/git \"$@\"\n");
    sh("chmod +x " + quote(dir / "git"));
    GitOverride use(dir / "git");
    GitRepository git(repo.path());
    RepositorySnapshot s = git.load();
    EXPECT_EQ(s.head, repo.head());
    // A log read from the old HEAD would hold one commit only.
    ASSERT_EQ(s.commits.size(), 2u);
    EXPECT_EQ(s.commits[0].id, *s.head);
    EXPECT_EQ(s.commits[0].subject, "moved");
}

TEST(Snapshot, DetectsRebaseAndMergeInProgress) {
    TestRepo repo;
    repo.write("f.txt", "base\n");
    repo.commitAll("base");
    repo.git({"checkout", "-q", "-b", "other"});
    repo.write("f.txt", "other\n");
    repo.commitAll("other");
    repo.git({"checkout", "-q", "main"});
    repo.write("f.txt", "main\n");
    repo.commitAll("main");
    // Both branches changed the same line, so the merge stops with a conflict and stays in
    // progress.
    sh("git merge other", repo.path());
    GitRepository git(repo.path());
    RepositorySnapshot s = git.load();
    EXPECT_EQ(s.operation, RepositoryOperation::merge);
    bool conflict = false;
    for (const auto& f : s.files) conflict = conflict || f.isConflict();
    EXPECT_TRUE(conflict);
    // An empty folder of this name is enough for a rebase to be reported, while the unfinished
    // merge is still there.
    sh("mkdir .git/rebase-apply", repo.path());
    EXPECT_EQ(git.load().operation, RepositoryOperation::rebase) << "a rebase wins over a merge";
    sh("rmdir .git/rebase-apply && git merge --abort", repo.path());
    EXPECT_FALSE(git.load().operation);
}

TEST(Snapshot, WatchedFoldersOfALinkedWorktree) {
    TestRepo repo;
    // A new worktree with its own branch needs a commit to start from.
    repo.commitAll("base");
    GitRepository main(repo.path());
    EXPECT_EQ(main.watchedDirectories(), std::vector<std::string>{repo.path()});
    TempDir place("wt-");
    std::string wt = place / "linked";
    repo.git({"worktree", "add", "-q", "-b", "linked", wt});
    GitRepository linked(wt);
    // A linked worktree keeps its HEAD and index under the main repository's .git/worktrees and
    // shares the branches in .git. Both lie outside its own folder and have to be watched
    // separately, whereas the main folder contains its .git.
    EXPECT_EQ(linked.watchedDirectories(),
              (std::vector<std::string>{wt, repo / ".git/worktrees/linked", repo / ".git"}));
}

TEST(Snapshot, IgnoredPathsAreRelativeToTheFolder) {
    TestRepo repo;
    repo.write(".gitignore", "build/\n*.log\n");
    repo.write("build/out.o", "x");
    repo.write("sub/x.log", "x");
    repo.write("sub/keep.txt", "x");
    GitRepository git(repo.path());
    IgnoredPaths all = git.ignoredPaths(repo.path());
    // The ignored folder is reported as one entry, without build/out.o in the list of files.
    EXPECT_EQ(all.directories, std::set<std::string>{"build"});
    EXPECT_EQ(all.files, std::set<std::string>{"sub/x.log"});
    // The same file is "sub/x.log" seen from the top and "x.log" seen from sub.
    EXPECT_EQ(git.ignoredPaths(repo / "sub").files, std::set<std::string>{"x.log"});
}

TEST(Snapshot, CancelledLoadStopsBeforeItsRead) {
    TestRepo repo;
    GitRepository git(repo.path());
    std::stop_source stop;
    // The stop is requested before the load begins, so the load must throw and not return a
    // snapshot.
    stop.request_stop();
    EXPECT_THROW(git.load(std::nullopt, true, stop.get_token()), CancelledError);
}

} // namespace
