/*
 * These tests follow a worktree from git's listing, through the status that decides whether it may
 * be removed, to the removal itself. The parsing and path rules are checked on fixed text and
 * small folders, the rest on real repositories. Removal takes a status read earlier, so the tests
 * also change the worktree in between and expect the new state to count. Where the number or
 * timing of git calls matters, a logging or wrapping git is put in place for the length of a
 * block.
 */
#include "tests/git/safety/SafetyTestSupport.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

using namespace tovak;
using namespace tovak::test;

namespace {

// Only line ends at the back are removed; spaces and anything at the front stay.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Builds a status by hand, without running git, for checks that depend on the path alone. The
// optional fourth field stays empty.
WorktreeStatus statusWith(WorktreeInfo info, std::int64_t changes, std::int64_t own, bool unreadable = false) {
    return WorktreeStatus{std::move(info), changes, own, std::nullopt, unreadable};
}

} // namespace

// Records are separated by an empty line. The text mixes ordinary ones with a prunable one, one
// with two worktree lines, one without a path and one without a HEAD.
TEST(WorktreeList, PorcelainParseTable) {
    const std::string text = "worktree /repo\nHEAD 1111111111111111111111111111111111111111\nbranch refs/heads/main\n\n"
                             "worktree /repo/.codex/worktrees/a\nHEAD 2222222222222222222222222222222222222222\ndetached\n\n"
                             "worktree /gone\nHEAD 3333333333333333333333333333333333333333\nbranch refs/heads/old\nprunable gitdir file points to non-existent location\n\n"
                             "worktree /x\nworktree /repo/other\nbranch refs/remotes/origin/x\nlocked reason\n\n"
                             "HEAD 4444\n\n"
                             "worktree /fresh\n\n";
    std::vector<WorktreeInfo> list = WorktreeInfo::parse(text);
    // Of the six records, /gone is dropped because it is prunable and the HEAD 4444 one because it
    // names no worktree, which leaves four.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], (WorktreeInfo{"/repo", std::string("main"), std::string(40, '1'), true}));
    EXPECT_EQ(list[1], (WorktreeInfo{"/repo/.codex/worktrees/a", std::nullopt, std::string(40, '2'), false}));
    // The title is the branch if there is one, otherwise the first seven characters of the commit
    // id, and a fixed text when there is neither.
    EXPECT_EQ(list[1].title(), "2222222");
    EXPECT_EQ(list[2].path, "/repo/other") << "a later line of a kind replaces an earlier one";
    EXPECT_EQ(list[2].branch, "refs/remotes/origin/x") << "a ref outside refs/heads stays whole";
    EXPECT_EQ(list[2].title(), "refs/remotes/origin/x");
    EXPECT_EQ(list[3], (WorktreeInfo{"/fresh", std::nullopt, std::nullopt, false}));
    EXPECT_EQ(list[3].title(), "（无提交）");

    // The bare record comes first and is dropped. Being main belongs to the first record of the
    // text, so it must not pass on to /w, the first one that is left.
    std::vector<WorktreeInfo> bare = WorktreeInfo::parse("worktree /srv/r.git\nbare\n\nworktree /w\nHEAD 5\nbranch refs/heads/b\n\n");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_FALSE(bare[0].isMain) << "with a bare main repository no entry is main";
    EXPECT_TRUE(WorktreeInfo::parse("").empty());
}

// Covers what is worked out from paths and from .git files: the agent that probably made a
// worktree, the short folder name and the root of the main repository.
TEST(WorktreeList, AgentGuessFolderAndMainRoot) {
    // The folder is the last two parts of the path, or fewer if there are not two. When both agent
    // folders occur in a path the inner one wins, and the match is case-sensitive, so .Codex gives
    // no agent.
    struct Case {
        std::string path;
        std::optional<WorktreeAgent> agent;
        std::string folder;
    } cases[] = {
        {"/p/.codex/worktrees/fix", WorktreeAgent::codex, "worktrees/fix"},
        {"/p/.claude/worktrees/abc", WorktreeAgent::claudeCode, "worktrees/abc"},
        {"/p/.claude/worktrees/x/.codex/worktrees/y", WorktreeAgent::codex, "worktrees/y"},
        {"/p/.Codex/worktrees/z", std::nullopt, "worktrees/z"},
        {"/abc", std::nullopt, "abc"},
        {"/", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        WorktreeStatus s = statusWith(WorktreeInfo{c.path, std::nullopt, std::nullopt, false}, 0, 0);
        EXPECT_EQ(s.agent(), c.agent) << c.path;
        EXPECT_EQ(s.folder(), c.folder) << c.path;
    }
    EXPECT_EQ(title(WorktreeAgent::claudeCode), "Claude Code");
    EXPECT_EQ(worktreeAgentFromRaw("codex"), WorktreeAgent::codex);
    EXPECT_FALSE(worktreeAgentFromRaw("Codex"));

    TempDir dir("roots-");
    // mainRoot follows the pointer in a linked worktree's .git file. It is relative to the folder
    // holding that file, so ../main/.git/worktrees/linked leads to main. The sub case points into
    // modules, as a submodule does, and must not count as a worktree.
    writeFile(dir / "linked/.git", "gitdir: ../main/.git/worktrees/linked\n");
    writeFile(dir / "sub/.git", "gitdir: ../main/.git/modules/sub\n");
    writeFile(dir / "text/.git", "not a pointer\n");
    // main gets a .git folder instead of a pointer file, and plain gets no .git at all. Neither is
    // a linked worktree, so both give no root.
    sh("mkdir -p " + quote(dir / "main/.git") + " " + quote(dir / "plain"));
    EXPECT_EQ(WorktreeInfo::mainRoot(dir / "linked"), dir / "main");
    EXPECT_FALSE(WorktreeInfo::mainRoot(dir / "sub"));
    EXPECT_FALSE(WorktreeInfo::mainRoot(dir / "text"));
    EXPECT_FALSE(WorktreeInfo::mainRoot(dir / "main"));
    EXPECT_FALSE(WorktreeInfo::mainRoot(dir / "plain"));

    RepoFixture f;
    // The same check with a pointer written by git itself. The repository's folder name is part of
    // the new name, so that runs do not collide in the shared parent folder.
    f.repo.run("git worktree add -q ../wt-abs-" + lastPathComponent(f.repo.path()));
    EXPECT_EQ(WorktreeInfo::mainRoot(parentPath(f.repo.path()) + "/wt-abs-" + lastPathComponent(f.repo.path())), f.repo.path());
    // The worktree lies beside the repository and not inside it, so it is removed explicitly.
    f.repo.run("git worktree remove --force ../wt-abs-" + lastPathComponent(f.repo.path()));
}

// One repository gets a worktree for each reason to allow or refuse a removal: commits kept by a
// branch, commits on a detached HEAD, uncommitted changes and a missing folder.
TEST(WorktreeStatuses, OwnCommitsChangesAndRemoval) {
    RepoFixture f;
    const std::string root = f.repo.path();
    // The worktrees lie inside the main one, so their folders are excluded there; otherwise they
    // would show up as its untracked files.
    f.repo.run("git worktree add -q -b feature .claude/worktrees/feat && git worktree add -q --detach .codex/worktrees/det && "
               "git worktree add -q -b clean .claude/worktrees/clean && git worktree add -q --detach gone && "
               "echo .claude/ > .git/info/exclude && echo .codex/ >> .git/info/exclude && echo gone >> .git/info/exclude");
    for (const char* w : {".claude/worktrees/feat", ".codex/worktrees/det"}) {
        // Different contents, or the two worktrees would make the very same commits.
        f.repo.run(std::string("cd ") + w + " && pwd > c1 && git add c1 && git commit -qm c1 && pwd > c2 && git add c2 && "
                   "git commit -qm c2");
    }
    // The five files in many count as one change, because git status reports an untracked folder
    // as a single entry.
    f.repo.run("cd .claude/worktrees/clean && git mv base.txt moved.txt && mkdir -p many && for i in 1 2 3 4 5; do echo $i > many/$i; done");
    f.repo.run("rm -rf gone");

    std::vector<WorktreeInfo> infos = f.git.worktrees();
    ASSERT_EQ(infos.size(), 4u) << "the deleted one is prunable and not listed";
    // The deleted worktree is added by hand, as if its folder had vanished after the listing was
    // made.
    infos.push_back(WorktreeInfo{root + "/gone", std::nullopt, f.repo.head(), false});
    std::vector<WorktreeStatus> statuses = f.git.worktreeStatuses(infos);
    ASSERT_EQ(statuses.size(), 5u);
    // Looks a status up by the end of its path. A miss is recorded as a failure and gives an empty
    // status, so the remaining checks still run.
    auto find = [&](const std::string& suffix) {
        for (const WorktreeStatus& s : statuses) {
            if (endsWith(s.info.path, suffix)) return s;
        }
        ADD_FAILURE() << suffix;
        return WorktreeStatus{};
    };
    WorktreeStatus main = statuses[0];
    EXPECT_TRUE(main.info.isMain);
    EXPECT_FALSE(main.canRemove());
    EXPECT_TRUE(main.modified);

    WorktreeStatus feat = find("/feat");
    EXPECT_EQ(feat.ownCommits, 2);
    EXPECT_EQ(feat.changes, 0);
    EXPECT_TRUE(feat.hasWork());
    EXPECT_TRUE(feat.canRemove()) << "its branch keeps the commits";
    EXPECT_EQ(feat.agent(), WorktreeAgent::claudeCode);
    WorktreeStatus det = find("/det");
    EXPECT_EQ(det.ownCommits, 2);
    EXPECT_FALSE(det.canRemove()) << "a detached HEAD loses them";
    WorktreeStatus clean = find("/clean");
    EXPECT_EQ(clean.changes, 2) << "one staged rename and one untracked folder";
    EXPECT_FALSE(clean.canRemove());
    // Zero changes here only means that nothing could be read. canRemove has to go by the
    // unreadable flag too, or a missing worktree would look like one without work.
    WorktreeStatus gone = find("/gone");
    EXPECT_TRUE(gone.unreadable);
    EXPECT_EQ(gone.changes, 0);
    EXPECT_FALSE(gone.modified);
    EXPECT_FALSE(gone.canRemove());

    // Refusals run no git at all.
    {
        LoggingGit log;
        GitOverride use(log.path());
        // Drops whatever was logged so far, so that only calls made by the refusals can appear.
        log.clear();
        // Each of the four statuses already says no by itself, so the refusal needs no fresh look
        // at the worktree.
        for (const WorktreeStatus& s : {main, det, clean, gone}) {
            EXPECT_EQ(errorText([&] { f.git.removeWorktree(s); }), "这个工作树还有没提交的改动或只在这里的提交，不能清理。");
        }
        // Empty entries are let through; any other entry is a git command that should not have
        // run.
        for (const std::string& c : log.commands()) EXPECT_TRUE(c.empty()) << c;
    }

    // A status seen before an agent committed on a detached HEAD is not trusted.
    f.repo.run("git worktree add -q --detach .codex/worktrees/late");
    std::vector<WorktreeInfo> again = f.git.worktrees();
    std::vector<WorktreeStatus> seen = f.git.worktreeStatuses(again);
    WorktreeStatus late;
    for (const WorktreeStatus& s : seen) {
        if (endsWith(s.info.path, "/late")) late = s;
    }
    // The old status has to allow the removal, or the refusal below would prove nothing about a
    // second look.
    ASSERT_TRUE(late.canRemove());
    f.repo.run("cd .codex/worktrees/late && echo x > x && git add x && git commit -qm late");
    // The status passed in still says yes, so the refusal can only come from reading the worktree
    // again.
    EXPECT_EQ(errorText([&] { f.git.removeWorktree(late); }), "这个工作树还有没提交的改动或只在这里的提交，不能清理。");
    EXPECT_TRUE(pathExists(root + "/.codex/worktrees/late/x"));

    f.git.removeWorktree(feat);
    EXPECT_FALSE(pathExists(root + "/.claude/worktrees/feat"));
    // Three commits are the base commit plus c1 and c2 from the removed worktree.
    EXPECT_EQ(trimmed(f.repo.run("git rev-list --count feature")), "3") << "the branch keeps its commits";
    // The reset drops the commit that stood in the way, so that the lock is the only obstacle
    // left.
    f.repo.run("git worktree lock .codex/worktrees/late && cd .codex/worktrees/late && git reset -q --hard HEAD~1");
    seen = f.git.worktreeStatuses(f.git.worktrees());
    for (const WorktreeStatus& s : seen) {
        if (endsWith(s.info.path, "/late")) late = s;
    }
    EXPECT_EQ(errorKind([&] { f.git.removeWorktree(late); }), TovakError::Kind::git) << "git's own refusal of a locked one";
}

// Six slow status reads show three things: there is a limit of four at a time, the reads do
// overlap, and the results keep the order of the input.
TEST(WorktreeStatuses, AtMostFourReadsAtOnceInInputOrder) {
    std::vector<std::unique_ptr<TestRepo>> repos;
    std::vector<WorktreeInfo> infos;
    for (int i = 0; i < 6; ++i) {
        repos.push_back(std::make_unique<TestRepo>());
        // Each wN folder is a repository of its own with one untracked file, which gives exactly
        // one change. The folder names also let the wrapper tell w0 from the others.
        repos.back()->run("mkdir w" + std::to_string(i) + " && cd w" + std::to_string(i) + " && git init -q");
        infos.push_back(WorktreeInfo{repos.back()->path() + "/w" + std::to_string(i), std::string("b"), std::nullopt, false});
        repos.back()->write("w" + std::to_string(i) + "/f" + std::to_string(i), "x");
    }
    RepoFixture f;
    {
        // Each status call puts a file named after its process id into run and counts the files
        // there before and after sleeping, so the counts show how many calls overlap. w0 sleeps
        // longest, 0.8 against 0.3 seconds, so results stored in the order they finish would be
        // out of place.
        GitWrapper wrapper("case \"$*\" in *\"color.ui=false status \"*)\n"
                           "  mkdir -p \"$WRAP/run\"; touch \"$WRAP/run/$$\"; ls \"$WRAP/run\" | wc -l >> \"$WRAP/counts\"\n"
                           "  case \"$(pwd -P)\" in *w0) sleep 0.8 ;; *) sleep 0.3 ;; esac\n"
                           "  ls \"$WRAP/run\" | wc -l >> \"$WRAP/counts\"; rm \"$WRAP/run/$$\" ;;\nesac");
        std::vector<WorktreeStatus> statuses = f.git.worktreeStatuses(infos);
        ASSERT_EQ(statuses.size(), infos.size());
        for (size_t i = 0; i < infos.size(); ++i) {
            EXPECT_EQ(statuses[i].info, infos[i]);
            EXPECT_EQ(statuses[i].changes, 1) << i;
            EXPECT_FALSE(statuses[i].unreadable);
        }
        int most = 0;
        for (const std::string& line : split(tovak::test::readFile(wrapper.marker("counts")), '\n')) {
            // wc may pad its number with spaces, which have to go before the parse, as its result
            // is used without a check.
            if (!line.empty()) most = std::max(most, static_cast<int>(*parseInt(trimWhitespaceAndNewlines(line))));
        }
        EXPECT_LE(most, 4);
        EXPECT_GE(most, 2) << "the reads run side by side";
    }
    // An empty input gives an empty result.
    EXPECT_TRUE(f.git.worktreeStatuses({}).empty());

    // A listing git refuses is empty; a cancelled caller gets a cancellation.
    {
        GitWrapper wrapper("case \"$*\" in *\"color.ui=false worktree list\"*) exit 1 ;; esac");
        EXPECT_TRUE(f.git.worktrees().empty());
    }
    // The stop is requested before the call. It has to surface as an exception, since an empty
    // list would look the same as a listing git refused.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(f.git.worktrees(stop.get_token()), CancelledError);
}
