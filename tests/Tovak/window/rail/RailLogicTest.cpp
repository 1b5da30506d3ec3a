// The window's logic over real repositories and folders: the head-branch reader, the rail's
// entries for projects and their worktrees, the worktrees sheet's lists and texts, the pane
// sizes and their clamping, the companion's state and the status bar's reading of the model.
#include "Tovak/window/CompanionState.h"
#include "Tovak/window/HeadBranch.h"
#include "Tovak/window/PaneArrangement.h"
#include "Tovak/window/PaneSizes.h"
#include "Tovak/window/RailEntry.h"
#include "Tovak/window/RailText.h"
#include "Tovak/window/StatusBarState.h"
#include "Tovak/window/WelcomeProjects.h"
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/WorktreeSheetState.h"

#include "tests/Tovak/support/ModelHarness.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tovak {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, since an output stream does not make them. Binary mode keeps
// the bytes as given, which the cases with a bare line break or with invalid UTF-8 depend on.
void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

ProjectPreferences project(const std::string& root, const std::string& name) {
    ProjectPreferences p;
    p.rootPath = root;
    p.name = name;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Head branch

TEST(HeadBranch, ReadsEveryFormOfHeadAndGivesNothingForEveryFault) {
    test::TempDir root;
    const std::string hash = "0123456789abcdef0123456789abcdef01234567";
    // One folder layout and what the reader must return for it. make receives a folder that does
    // not exist yet and has to create it. shortHash is the answer when the flag is true, full when
    // it is false; the two differ just for a detached HEAD, which has a seven-character hash to
    // show but no branch.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::optional<std::string> shortHash;
        std::optional<std::string> full;
    };
    // The lambdas that capture by reference read root and hash when the loop below calls them, so
    // both must be declared before this table and outlive it.
    const std::vector<Case> cases = {
        {"branch with slashes and a line break", [](const std::string& f) { writeFile(f + "/.git/HEAD", "ref: refs/heads/feature/a/b\n"); },
         "feature/a/b", "feature/a/b"},
        {"symbolic reference outside the branches", [](const std::string& f) { writeFile(f + "/.git/HEAD", "ref: refs/remotes/origin/x"); },
         "refs/remotes/origin/x", "refs/remotes/origin/x"},
        {"detached", [&](const std::string& f) { writeFile(f + "/.git/HEAD", hash + "\n"); }, "0123456", std::nullopt},
        {"unborn branch", [](const std::string& f) { writeFile(f + "/.git/HEAD", "ref: refs/heads/main\n"); }, "main", "main"},
        {"worktree file, relative", [](const std::string& f) {
             // A relative gitdir counts from the folder that holds the .git file, not from the
             // process's working directory. For this entry, the fifth, the folder is case4/work,
             // so the target is case4/store/wt.
             writeFile(f + "/.git", "gitdir: ../store/wt\n");
             writeFile(f + "/../store/wt/HEAD", "ref: refs/heads/agent/fix\n");
         }, "agent/fix", "agent/fix"},
        {"worktree file, absolute", [&](const std::string& f) {
             // The extra blanks on both sides of the path must be trimmed; kept as part of the
             // path, they would lead to a folder that does not exist.
             writeFile(f + "/.git", "gitdir:  " + root.path() + "/abs/wt  \n");
             writeFile(root.path() + "/abs/wt/HEAD", "ref: refs/heads/abs\n");
         }, "abs", "abs"},
        {"worktree file to a missing folder", [](const std::string& f) { writeFile(f + "/.git", "gitdir: /nowhere/at/all\n"); },
         std::nullopt, std::nullopt},
        {"empty HEAD", [](const std::string& f) { writeFile(f + "/.git/HEAD", " \n\t\n"); }, std::nullopt, std::nullopt},
        {"HEAD not UTF-8", [](const std::string& f) { writeFile(f + "/.git/HEAD", "ref: refs/heads/\xff\xfe"); }, std::nullopt, std::nullopt},
        {"HEAD too large", [](const std::string& f) { writeFile(f + "/.git/HEAD", "ref: refs/heads/" + std::string(10000, 'a')); },
         std::nullopt, std::nullopt},
        {"no HEAD", [](const std::string& f) { fs::create_directories(f + "/.git"); }, std::nullopt, std::nullopt},
        {"not a repository", [](const std::string& f) { fs::create_directories(f); }, std::nullopt, std::nullopt},
        {"HEAD is a symbolic link", [&](const std::string& f) {
             // The target is a well-formed HEAD, so a reader that followed the link would return
             // "outside". Getting nothing shows that the link itself is refused.
             writeFile(root.path() + "/outside/HEAD", "ref: refs/heads/outside\n");
             fs::create_directories(f + "/.git");
             fs::create_symlink(root.path() + "/outside/HEAD", f + "/.git/HEAD");
         }, std::nullopt, std::nullopt},
        {".git is a symbolic link out of the folder", [&](const std::string& f) {
             // The same check one level up: the folder behind the link holds a valid HEAD, so
             // following .git would give "elsewhere". The work folder has to exist before the link
             // can be placed in it.
             writeFile(root.path() + "/elsewhere/HEAD", "ref: refs/heads/elsewhere\n");
             fs::create_directories(f);
             fs::create_directory_symlink(root.path() + "/elsewhere", f + "/.git");
         }, std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own numbered folder, so no .git is left over from an earlier one. The
        // extra "work" level gives "../store" a place inside the case's own folder, where it
        // cannot collide with the others.
        const std::string folder = root.path() + "/case" + std::to_string(n++) + "/work";
        c.make(folder);
        EXPECT_EQ(readHeadBranch(folder, true), c.shortHash) << c.name;
        EXPECT_EQ(readHeadBranch(folder, false), c.full) << c.name;
    }
    // Here the folder itself is absent, unlike the "not a repository" case, where it exists but
    // has no .git.
    EXPECT_EQ(readHeadBranch(root.path() + "/missing", true), std::nullopt);
}

TEST(HeadBranch, ReadsRealRepositoriesAndTheirLinkedWorktrees) {
    test::TestRepo repo;
    repo.write("a.txt", "a\n");
    // The hash is kept for the detached check at the end. No further commit is made, so HEAD still
    // stands on it after the branch switch and the detaching.
    const std::string head = repo.commitAll();
    repo.git({"checkout", "-q", "-b", "topic/one"});
    EXPECT_EQ(readHeadBranch(repo.path(), false), "topic/one");
    test::TempDir place;
    // git writes a .git file, not a folder, into the new worktree, so this runs the gitdir path of
    // the reader on git's own output. The main checkout stays on topic/one.
    repo.git({"worktree", "add", "-q", "-b", "agent/two", place / "wt"});
    EXPECT_EQ(readHeadBranch(place / "wt", false), "agent/two");
    // Detaching replaces the reference in HEAD with the bare hash: the short form gives its first
    // seven characters, the other form gives nothing.
    repo.git({"checkout", "-q", "--detach"});
    EXPECT_EQ(readHeadBranch(repo.path(), true), head.substr(0, 7));
    EXPECT_EQ(readHeadBranch(repo.path(), false), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Rail entries

struct WorktreeFamily {
    // The linked worktrees below keep their HEAD and other git data inside this repository's .git
    // folder, so both folders must exist for as long as a test reads a worktree.
    test::TestRepo main;
    test::TempDir place;
    std::string codexA, codexB, claude, listed;
    // The commit has to come before the worktrees, because each new branch needs a commit to start
    // from. The places matter as well: status() sets no agent, so the agent named in a notice
    // follows from the .codex or .claude folder in the path. The listed worktree lies outside
    // both.
    WorktreeFamily() {
        main.write("a.txt", "a\n");
        main.commitAll();
        codexA = place / "home/.codex/worktrees/a";
        codexB = place / "home/.codex/worktrees/b";
        claude = place / "home/.claude/worktrees/c";
        listed = place / "listed/wt";
        main.git({"worktree", "add", "-q", "-b", "listed-branch", listed});
        main.git({"worktree", "add", "-q", "-b", "codex-a", codexA});
        main.git({"worktree", "add", "-q", "-b", "codex-b", codexB});
        main.git({"worktree", "add", "-q", "-b", "claude-c", claude});
    }
    // Builds a status by hand without asking git, so a test can choose counts and branches that
    // differ from what is on disk. The head is a fixed text, not the repository's real commit.
    WorktreeStatus status(const std::string& path, std::optional<std::string> branch, int changes, int own = 0) const {
        WorktreeStatus s;
        s.info.path = path;
        s.info.branch = std::move(branch);
        s.info.head = "abcdef1234567";
        s.changes = changes;
        s.ownCommits = own;
        return s;
    }
};

// Turns each entry into one line of text, so a single comparison checks kind, order and wording
// together and a failure prints the whole rail. Worktree rows carry both the project name and the
// title, since the title is the part that has several sources.
std::vector<std::string> describe(const std::vector<RailEntry>& entries) {
    std::vector<std::string> out;
    for (const RailEntry& e : entries) {
        switch (e.kind) {
        case RailEntry::Kind::project: out.push_back("project " + e.project.name); break;
        case RailEntry::Kind::worktreeProject: out.push_back("worktree " + e.project.name + " " + e.title); break;
        case RailEntry::Kind::worktreeNotice:
            out.push_back("notice " + worktreeNoticeText(e.count, e.agent));
            break;
        }
    }
    return out;
}

TEST(RailEntries, NestListedWorktreesUnderTheirMainAndCloseTheOpenGroupWithTheNotice) {
    WorktreeFamily f;
    test::TestRepo other;
    // The listed worktree comes before its main in the list; it still sits under it.
    const std::vector<ProjectPreferences> projects = {project(f.listed, "wt"), project(other.path(), "other"),
                                                      project(f.main.path(), "main")};
    // The notice counts worktrees, not changes. The main is left out as the open folder and the
    // claude one has nothing pending, which leaves listed, codexA and codexB: 3, although their
    // changes and commits add up to 7. Own commits alone are enough, as codexA shows. Because
    // listed belongs to no agent, the wording stays general.
    std::vector<WorktreeStatus> worktrees = {
        f.status(f.main.path(), "main", 3),  // the open folder's own work never counts
        f.status(f.listed, "from-status", 1),
        f.status(f.codexA, "codex-a", 0, 2),
        f.status(f.codexB, "codex-b", 4),
        f.status(f.claude, "claude-c", 0, 0),  // nothing to look at
    };
    auto entries = RailEntry::entries(projects, f.main.path(), worktrees);
    // The listed worktree gives up its first place and moves under its main, while the top-level
    // projects keep their list order. Its title is the branch from the status, "from-status",
    // which wins over the real branch on disk.
    EXPECT_EQ(describe(entries), (std::vector<std::string>{"project other", "project main", "worktree wt from-status",
                                                           "notice 其他工作树有 3 处待看"}));
    // A worktree row is identified by its root path and the notice by a fixed text, so neither id
    // changes when titles or counts do.
    EXPECT_EQ(entries[2].id(), f.listed);
    EXPECT_EQ(entries[3].id(), "worktree-notice");

    // Only agent worktrees of one kind: the notice names that agent. The listed worktree's
    // title comes from its HEAD when the statuses do not know it.
    worktrees = {f.status(f.codexA, "codex-a", 1), f.status(f.codexB, std::nullopt, 0, 1)};
    entries = RailEntry::entries(projects, f.main.path(), worktrees);
    EXPECT_EQ(describe(entries), (std::vector<std::string>{"project other", "project main", "worktree wt listed-branch",
                                                           "notice Codex有 2 处待看"}));

    // The open project is the listed worktree: the notice still follows the main's group and the
    // worktree's own folder is not counted.
    worktrees = {f.status(f.listed, "listed-branch", 5), f.status(f.claude, "claude-c", 1)};
    entries = RailEntry::entries(projects, f.listed, worktrees);
    EXPECT_EQ(describe(entries), (std::vector<std::string>{"project other", "project main", "worktree wt listed-branch",
                                                           "notice Claude Code有 1 处待看"}));

    // No open repository: no notice whatever the statuses say.
    entries = RailEntry::entries(projects, std::nullopt, worktrees);
    EXPECT_EQ(describe(entries), (std::vector<std::string>{"project other", "project main", "worktree wt listed-branch"}));
}

TEST(RailEntries, UnlistedMainsLinksAndDetachedWorktrees) {
    WorktreeFamily f;
    // A listed worktree whose main is not listed stays a top-level project; the notice follows the
    // open project's own row.
    std::vector<ProjectPreferences> projects = {project(f.listed, "wt")};
    auto entries = RailEntry::entries(projects, f.listed, {f.status(f.codexA, "codex-a", 1)});
    EXPECT_EQ(describe(entries), (std::vector<std::string>{"project wt", "notice Codex有 1 处待看"}));

    // The main listed through a symbolic link still collects its worktree; a detached worktree
    // with no branch known anywhere is titled by its last two folders.
    test::TempDir links;
    // The worktree's git data names the main by its real path while the project list holds the
    // link. Comparing the two as plain text would leave the worktree at top level, so the paths
    // have to be resolved first.
    const std::string link = links / "main-link";
    fs::create_directory_symlink(f.main.path(), link);
    // Detaching inside the worktree removes the branch from its HEAD, and the empty status list
    // below offers none either. That leaves the folder names "listed/wt" as the title.
    test::sh("git -C '" + f.listed + "' checkout -q --detach");
    projects = {project(link, "main"), project(f.listed, "wt")};
    entries = RailEntry::entries(projects, link, {});
    EXPECT_EQ(describe(entries), (std::vector<std::string>{"project main", "worktree wt listed/wt"}));
}

TEST(RailText, RowTextsMetricsAndDialogTexts) {
    RailEntry top;
    top.project = project("/p/app", "App");
    RailEntry wt;
    wt.kind = RailEntry::Kind::worktreeProject;
    wt.project = project("/p/app-wt", "App");
    wt.title = "agent/fix";
    const AgentAttention waiting{AgentAttention::Kind::waiting, "等你批准"};
    // The row is current because its root equals the open path. The attention text closes both the
    // tooltip and the spoken label, but the path appears in the tooltip alone.
    ProjectRowText t = ProjectRowText::of(top, std::string("/p/app"), waiting);
    EXPECT_TRUE(t.current);
    EXPECT_EQ(t.tooltip, "App\n/p/app\n等你批准");
    EXPECT_EQ(t.spokenLabel, "App\n等你批准");
    // With no open project no row can be current, and without attention neither text gets an extra
    // line.
    t = ProjectRowText::of(wt, std::nullopt, std::nullopt);
    EXPECT_FALSE(t.current);
    EXPECT_EQ(t.title, "agent/fix");
    EXPECT_EQ(t.tooltip, "App 的工作树：agent/fix\n/p/app-wt");
    EXPECT_EQ(t.spokenLabel, "工作树 agent/fix");

    const TovakTheme terrazzo = *TovakTheme::fromRawValue("terrazzo");
    // The limit is inclusive: 1180 expands the names and 1179 does not.
    EXPECT_TRUE(RailMetrics::expandsNamesByItself(terrazzo, 1180));
    EXPECT_FALSE(RailMetrics::expandsNamesByItself(terrazzo, 1179));
    for (const TovakTheme& theme : TovakTheme::allCases()) {
        if (theme.rawValue() == "terrazzo") continue;
        // 5000 is far above terrazzo's limit, so for the other themes width alone must not expand
        // the names.
        EXPECT_FALSE(RailMetrics::expandsNamesByItself(theme, 5000)) << theme.rawValue();
        const ThemeStyle& style = theme.resolvedDefinition().style;
        EXPECT_EQ(RailMetrics::inset(theme), style.darkRail ? style.paneGap : 0) << theme.rawValue();
    }
    // unchecked lets through a name that no theme has. Such a value must act like the first theme
    // in the list, for its measures as well as its title.
    const TovakTheme unknown = TovakTheme::unchecked("nope");
    EXPECT_EQ(RailMetrics::inset(unknown), RailMetrics::inset(TovakTheme::allCases().front()));
    EXPECT_EQ(appearanceMenuHelp(TovakAppearance::dark, unknown),
              "明暗：深色 · 主题：" + TovakTheme::allCases().front().resolvedDefinition().title);
    // The size is cut to a whole number, not rounded: 40.7 shows as 40, where rounding would give
    // 41.
    EXPECT_EQ(increaseFontTitle(40.7), "增大字号（当前 40）");
    EXPECT_EQ(removalMessage(false), "只从 Tovak 的列表移除，不会删除磁盘上的文件；这个项目的审阅评论会一起清掉。");
    // Searching backwards from position 0 can match at the start alone, so this is a starts-with
    // test. The sentence about switching comes in front when the flag is true.
    EXPECT_EQ(removalMessage(true).rfind("会先切换到另一个项目。", 0), 0u);
    // Only the first character counts, taken as typed.
    EXPECT_EQ(firstEmoji("🐱🐶"), "🐱");
    EXPECT_EQ(firstEmoji("a🐱"), "a");
    EXPECT_EQ(firstEmoji(" x"), " ");
    // This emoji is several code points held together by a joiner. Cutting after the first code
    // point would give a different picture, so the text must be split by visible characters.
    EXPECT_EQ(firstEmoji("👩‍💻!"), "👩‍💻");
    EXPECT_EQ(firstEmoji(""), std::nullopt);
    EXPECT_EQ(paneRestoreHelp(TovakPane::terminal), "恢复终端（Ctrl+3）");
}

// ---------------------------------------------------------------------------------------------
// Worktrees sheet

TEST(WorktreeSheet, ListsOrderSummariesAndConfirmations) {
    // Shared builder for the sheet's statuses. The head is the same for all, and its first seven
    // characters, 1234567, reappear in the summary of a worktree without a branch. An empty
    // modified stands for an unknown time.
    auto make = [](std::string path, std::optional<std::string> branch, int changes, int own, std::optional<double> modified,
                   bool isMain = false, bool unreadable = false) {
        WorktreeStatus w;
        w.info = WorktreeInfo{std::move(path), std::move(branch), std::string("1234567890abc"), isMain};
        w.changes = changes;
        w.ownCommits = own;
        w.modified = modified;
        w.unreadable = unreadable;
        return w;
    };
    // A fixed clock in seconds, handed to summary() as well, so the age texts do not depend on
    // when the test runs.
    const double now = 1'800'000'000;
    const auto busy = make("/w/busy", "b", 2, 3, now - 86400 - 10);
    const auto own = make("/w/own", "o", 0, 1, now - 100);
    const auto cleanOld = make("/w/old", "c", 0, 0, std::nullopt);
    const auto cleanNew = make("/w/new", std::nullopt, 0, 0, now - 30);
    const auto mainTree = make("/w/main", "main", 0, 0, now - 10, true);
    const auto broken = make("/w/broken", "x", 0, 0, std::nullopt, false, true);
    // The input order differs from the expected one, so the lists have to sort for themselves.
    const auto lists = WorktreeSheetLists::of({busy, cleanOld, own, cleanNew, mainTree, broken});
    auto paths = [](const std::vector<WorktreeStatus>& l) {
        std::vector<std::string> out;
        for (const auto& w : l) out.push_back(w.info.path);
        return out;
    };
    // Newest first: own was modified 100 seconds ago, busy more than a day ago. A commit that
    // exists nowhere else makes a worktree pending even with no changed files.
    EXPECT_EQ(paths(lists.pending), (std::vector<std::string>{"/w/own", "/w/busy"}));
    // Entries with no known time come last. The unreadable worktree is shown here too, although
    // nothing is known about its state.
    EXPECT_EQ(paths(lists.clean), (std::vector<std::string>{"/w/main", "/w/new", "/w/old", "/w/broken"}));
    // Cleaning deletes the folder, so this list is narrower than the clean one: the main checkout
    // and the unreadable worktree are left out.
    EXPECT_EQ(paths(lists.cleanable), (std::vector<std::string>{"/w/new", "/w/old"}));

    // Parts that are zero are dropped and the age comes last. A worktree without a branch names
    // the commit it stands on instead, and an unreadable one replaces all the parts with a single
    // text.
    EXPECT_EQ(WorktreeSheetText::summary(busy, now), "2 个文件没提交 · 3 个提交只在这里 · 昨天");
    EXPECT_EQ(WorktreeSheetText::summary(cleanNew, now), "没有改动 · 停在 1234567 · 刚刚");
    EXPECT_EQ(WorktreeSheetText::summary(broken, now), "读不到状态");
    // The home folder is shortened wherever it occurs in the text, not just at the start, so
    // messages holding several paths work too.
    EXPECT_EQ(WorktreeSheetText::shownPath("/home/u/x and /home/u/y", "/home/u"), "~/x and ~/y");
    EXPECT_EQ(WorktreeSheetText::shownPath("/srv/x", "/home/u"), "/srv/x");

    // A single worktree is named in the title, here by its last two folders because it has no
    // branch. Several are given as a count, in the title and on the button.
    auto one = WorktreeSheetText::confirmation({cleanNew});
    EXPECT_EQ(one.title, "清理工作树「w/new」？");
    EXPECT_EQ(one.destructive, "清理");
    EXPECT_EQ(one.message, "会删掉这个文件夹。它没有未提交的改动，停在的提交别的分支上也有，不会丢东西。");
    auto two = WorktreeSheetText::confirmation({cleanNew, cleanOld});
    EXPECT_EQ(two.title, "清理 2 个没有改动的工作树？");
    EXPECT_EQ(two.destructive, "清理 2 个");
}

// ---------------------------------------------------------------------------------------------
// Pane sizes

TEST(PaneSizesAndLimits, ClampedRangesSyncAndOneAnnouncementPerDrag) {
    EXPECT_EQ(PaneLimits::widestSide(600), 240);
    EXPECT_EQ(PaneLimits::widestSide(2000), 560);
    EXPECT_EQ(PaneLimits::terminalDragRange(400), (std::pair<double, double>{120, 132}));
    // When the window is too low for the terminal's minimum, the range shrinks to the single value
    // 120. The upper end must not fall below the lower one, or clamping to the range would have no
    // meaning. The side range collapses to 240 in the same way.
    EXPECT_EQ(PaneLimits::terminalDragRange(300), (std::pair<double, double>{120, 120}));
    EXPECT_EQ(PaneLimits::sideDragRange(1440, 48), (std::pair<double, double>{240, 560}));
    EXPECT_EQ(PaneLimits::sideDragRange(800, 168), (std::pair<double, double>{240, 240}));

    PaneSizes sizes;
    QSignalSpy widths(&sizes, &PaneSizes::sidebarWidthChanged);
    sizes.sync(320, 240);  // equal values are not announced
    EXPECT_EQ(widths.count(), 0);
    // While a drag is on, sync is ignored, so a change arriving from the model cannot pull the
    // divider away from the pointer. The same call takes effect once the flag is cleared, and the
    // count of 1 shows that the ignored call announced nothing.
    sizes.dragging = true;
    sizes.sync(400, 300);
    EXPECT_EQ(sizes.sidebarWidth(), 320);
    sizes.dragging = false;
    sizes.sync(400, 300);
    EXPECT_EQ(sizes.sidebarWidth(), 400);
    EXPECT_EQ(widths.count(), 1);

    // The live-resize state is shared by the whole process, not held by one PaneSizes. A begin
    // without its end would carry over into later tests. Of the three end calls below, just the
    // one that follows begin is announced.
    QSignalSpy ended(&PaneLiveResize::shared(), &PaneLiveResize::didEnd);
    PaneSizes::endLiveResize();  // no drag: nothing
    PaneSizes::beginLiveResize();
    EXPECT_TRUE(PaneSizes::isLiveResizing());
    PaneSizes::endLiveResize();
    PaneSizes::endLiveResize();
    EXPECT_FALSE(PaneSizes::isLiveResizing());
    EXPECT_EQ(ended.count(), 1);

    PaneLayoutState layout;
    layout.closed = {TovakPane::changes};
    EXPECT_EQ(PaneVisibility::of(layout, true), (PaneVisibility{false, true, true}));
    layout = {};
    layout.maximized = TovakPane::terminal;
    EXPECT_TRUE(PaneVisibility::of(layout, false).welcome());  // maximized terminal without a session
    layout.closed = {TovakPane::changes, TovakPane::editor, TovakPane::terminal};
    // Cleared so that the closed panes alone decide the result. With all three closed the welcome
    // view appears even though there is a session.
    layout.maximized.reset();
    EXPECT_TRUE(PaneVisibility::of(layout, true).welcome());
}

TEST(PaneSizesAndLimits, CommitWritesBothClampedSizesOnceAndNothingWhenUnchanged) {
    test::ModelHarness h;
    auto model = h.makeModel(false);
    PaneSizes sizes;
    // Starts from the model's own sizes; otherwise the first commit could find a difference and
    // write it. The spy comes after this, so it counts from a settled state.
    sizes.sync(model->settings.paneLayout->sidebarWidth, model->settings.paneLayout->terminalHeight);
    test::PropertySpy spy(*model);
    sizes.dragging = true;
    PaneSizes::beginLiveResize();
    // commitPaneSizes also ends the drag: it clears the flag and the shared live-resize state even
    // when there is nothing to write.
    commitPaneSizes(*model, sizes);  // a drag that ended where it started
    EXPECT_FALSE(sizes.dragging);
    EXPECT_FALSE(PaneSizes::isLiveResizing());
    EXPECT_EQ(spy.count(PropertyId::paneLayout), 0u);

    // Both values lie outside their limits: 600 is cut to 560 and 50 is raised to 120. They go
    // into the layout in one assignment, so observers see a single change and never a half-updated
    // pair.
    sizes.setSidebarWidth(600);
    sizes.setTerminalHeight(50);
    commitPaneSizes(*model, sizes);
    EXPECT_EQ(model->settings.paneLayout->sidebarWidth, 560);
    EXPECT_EQ(model->settings.paneLayout->terminalHeight, 120);
    EXPECT_EQ(spy.count(PropertyId::paneLayout), 1u);
    EXPECT_TRUE(model->saveDeadline.has_value() || model->savePending());

    // Resetting the side divider restores its default of 320 in the sizes object and in the model
    // together.
    resetPaneSize(*model, sizes, PaneDivider::side);
    EXPECT_EQ(sizes.sidebarWidth(), 320);
    EXPECT_EQ(model->settings.paneLayout->sidebarWidth, 320);
    EXPECT_EQ(model->settings.paneLayout->terminalHeight, 120);  // the other size is written too, clamped
}

// ---------------------------------------------------------------------------------------------
// Companion and status bar

TEST(Companion, TheFirstRuleThatAppliesWins) {
    test::ModelHarness h;
    auto model = h.makeModel(false);
    // The model is built up step by step from the weakest rule to the strongest and earlier values
    // are left in place, so each expectation also shows that the new rule beats those before it.
    // The order of the steps matters. The second argument says whether the AI is answering.
    EXPECT_EQ(companionStatus(*model, false), (CompanionStatus{CompanionState::sleep, std::nullopt}));
    model->project.hasSnapshot = true;
    EXPECT_EQ(companionStatus(*model, false).state, CompanionState::idle);
    model->commit.commitSuggestion = CommitSuggestion{CommitSuggestion::Kind::generating, "", ""};
    EXPECT_EQ(companionStatus(*model, false), (CompanionStatus{CompanionState::thinking, "正在写提交说明…"}));
    EXPECT_EQ(companionStatus(*model, true), (CompanionStatus{CompanionState::working, "AI 正在回答…"}));
    // An external capsule has no rule of its own, so the search goes on and the answering text
    // stays.
    model->review.capsule = AIActivityCapsule{AIActivityCapsule::External{4, "k"}};  // ignored
    EXPECT_EQ(companionStatus(*model, true).text, "AI 正在回答…");
    // With a count of 0 the text names no number; the 3 in the next capsule brings the file count
    // in.
    model->review.capsule = AIActivityCapsule{AIActivityCapsule::Working{0, std::nullopt}};
    EXPECT_EQ(companionStatus(*model, true).text, "AI 正在干活…");
    model->review.capsule = AIActivityCapsule{AIActivityCapsule::Working{3, std::nullopt}};
    EXPECT_EQ(companionStatus(*model, true).text, "正在改 3 个文件…");
    // Finished work outranks an answer still in progress, although the flag is still true.
    model->review.capsule = AIActivityCapsule{AIActivityCapsule::Finished{2, std::nullopt, "b"}};
    EXPECT_EQ(companionStatus(*model, true), (CompanionStatus{CompanionState::attention, "改完了 · 2 个文件等你看"}));
    model->project.projectReadStatus = std::string("正在读取…");  // not busy: does not count
    EXPECT_EQ(companionStatus(*model, true).state, CompanionState::attention);
    model->project.busy = true;
    EXPECT_EQ(companionStatus(*model, true), (CompanionStatus{CompanionState::working, "正在读取…"}));
    // Leading empty lines are skipped and the first line with text is shown. When there is none,
    // as in the last check, the message is kept whole instead of becoming empty.
    model->project.errorMessage = std::string("\n\n第一行\n第二行");
    EXPECT_EQ(companionStatus(*model, true), (CompanionStatus{CompanionState::error, "第一行"}));
    model->project.errorMessage = std::string("\n\n");
    EXPECT_EQ(companionStatus(*model, true), (CompanionStatus{CompanionState::error, "\n\n"}));
}

TEST(Companion, PosesMoveAsTheStateSaysAndSettle) {
    using namespace CompanionMotion;
    EXPECT_EQ(restPose(CompanionState::attention).leafAngle, -16);
    EXPECT_EQ(restPose(CompanionState::error).eyes, 5);
    // The move takes 0.3 seconds, so at 0.15 the leaf is halfway to its rest angle: half of -16 is
    // -8.
    EXPECT_EQ(pose(CompanionState::attention, 0.15).leafAngle, -8);
    EXPECT_EQ(pose(CompanionState::attention, 0.3), restPose(CompanionState::attention));
    // The blink is a function of the time passed in: at 7.1 seconds the eyes are nearly shut, at
    // 7.0 still fully open.
    EXPECT_EQ(pose(CompanionState::idle, 7.1).eyeOpenness, 0.12);
    EXPECT_EQ(pose(CompanionState::idle, 7.0).eyeOpenness, 1);
    EXPECT_NEAR(pose(CompanionState::success, 0.45).offsetY, 10, 1e-9);
    // The comparison is exact, so a settled state must return the rest pose itself and not a
    // computed value that merely comes close.
    for (CompanionState s : {CompanionState::success, CompanionState::attention, CompanionState::error})
        EXPECT_EQ(pose(s, settleSeconds), restPose(s));
    // A time that is not a number must give the rest pose. If it entered the arithmetic, the pose
    // would hold values that compare unequal even to themselves.
    EXPECT_EQ(pose(CompanionState::working, std::nan("")), restPose(CompanionState::working));
    EXPECT_EQ(pose(CompanionState::thinking, 3.6).leafAngle, 0);  // rests in the second half
}

TEST(StatusBar, FollowsTheSnapshotTheReviewCountAndBusy) {
    test::ModelHarness h;
    test::TestRepo repo;
    repo.write("a.txt", "a\n");
    repo.write("b.txt", "b\n");
    repo.commitAll();
    auto model = h.makeModel(false);
    StatusBarState s = StatusBarState::of(*model);
    EXPECT_EQ(s.activityText, "选择仓库开始");
    EXPECT_EQ(s.indicator, StatusBarState::Indicator::noProject);
    EXPECT_FALSE(s.repository);
    EXPECT_FALSE(s.folderName);

    h.open(*model, repo.path());
    // Both files are committed already, so this edit stays in the working tree, b.txt moves to the
    // index through add, and c.txt is untracked. The working tree count is a.txt plus c.txt, 2,
    // and the staged count is b.txt, 1.
    repo.write("a.txt", "changed\n");
    repo.write("b.txt", "staged\n");
    repo.git({"add", "b.txt"});
    repo.write("c.txt", "new\n");
    // The new status is read after settle(), once the refresh has had its chance to reach the
    // model.
    model->refreshStatus(false, false);
    h.settle();
    s = StatusBarState::of(*model);
    EXPECT_EQ(s.activityText, "就绪");
    EXPECT_EQ(s.unstagedText(), "工作区 2");
    EXPECT_EQ(s.stagedText(), "暂存区 1");
    EXPECT_EQ(s.folderName, lastPathComponent(repo.path()));
    EXPECT_EQ(s.operation, std::nullopt);

    // Ahead and behind come from the snapshot; commits under review are not "unpushed".
    RepositorySnapshot snapshot = *model->project.snapshot.get();
    // The bar shows unpushed minus in review, never below zero: 3 with 5 in review gives 0, and
    // with 1 in review it gives 2. This is an edited copy, so it has to be assigned back before
    // the model sees it.
    snapshot.unpushed = 3;
    snapshot.behind = 2;
    snapshot.operation = RepositoryOperation::rebase;
    model->project.snapshot = snapshot;
    model->review.inReviewCount = 5;
    s = StatusBarState::of(*model);
    EXPECT_EQ(s.unpushed, 0);
    EXPECT_EQ(s.inReviewText(), "评审中 5");
    EXPECT_EQ(s.behindText(), "↓2 可拉取");
    EXPECT_EQ(s.behindHelp(), "远端有 2 个新提交，点按预览并拉取");
    EXPECT_EQ(s.operation, "变基中");
    model->review.inReviewCount = 1;
    EXPECT_EQ(StatusBarState::of(*model).unpushedText(), "↑2 未推送");
    snapshot.behind = 0;
    model->project.snapshot = snapshot;
    EXPECT_EQ(StatusBarState::of(*model).behind, 0);

    // Being busy without a status text gives the general wording; once a text is set, it is shown
    // instead.
    model->project.busy = true;
    EXPECT_EQ(StatusBarState::of(*model).activityText, "正在执行…");
    model->project.projectReadStatus = std::string("正在打开项目…");
    EXPECT_EQ(StatusBarState::of(*model).indicator, StatusBarState::Indicator::waiting);
    EXPECT_EQ(StatusBarState::of(*model).activityText, "正在打开项目…");
    model->project.busy = false;

    // Routine messages and the empty one are no notice; they would otherwise sit in the bar after
    // each ordinary save or load.
    for (const char* routine : {"已保存个人配置", "配置已载入", ""}) {
        model->project.preferencesStatus = std::string(routine);
        EXPECT_FALSE(StatusBarState::of(*model).notice) << routine;
    }
    // Nothing but the text changes here, so the failed flag is derived from the message itself.
    // The help names the workspace file, which tells the user what could not be written.
    model->project.preferencesStatus = std::string("保存个人配置失败");
    s = StatusBarState::of(*model);
    EXPECT_EQ(s.notice, "保存个人配置失败");
    EXPECT_TRUE(s.noticeFailed);
    EXPECT_EQ(s.noticeHelp, h.workspaceFile());
}

TEST(WelcomeProjectsList, RecentPathsAndBranchLabels) {
    const std::vector<ProjectPreferences> projects = {project("/a", "a"), project("/b", "b")};
    // The open project is left out just when the last argument is true and there is an open
    // project to leave out.
    EXPECT_EQ(WelcomeProjects::recent(projects, std::string("/a"), false).size(), 2u);
    auto others = WelcomeProjects::recent(projects, std::string("/a"), true);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].rootPath, "/b");
    EXPECT_EQ(WelcomeProjects::recent(projects, std::nullopt, true).size(), 2u);
    // The home folder itself stays in full, and the prefix must end at a slash: "/home/ux" begins
    // with the same letters but is a different folder.
    EXPECT_EQ(WelcomeProjects::displayPath("/home/u", "/home/u"), "/home/u");
    EXPECT_EQ(WelcomeProjects::displayPath("/home/u/x", "/home/u"), "~/x");
    EXPECT_EQ(WelcomeProjects::displayPath("/home/ux", "/home/u"), "/home/ux");

    test::TestRepo repo;
    repo.write("a", "a");
    repo.commitAll();
    repo.git({"checkout", "-q", "-b", "feat/x"});
    // A folder whose branch cannot be read gets no entry in the map at all, not an empty label.
    auto labels = WelcomeProjects::readBranches({repo.path(), "/nowhere"});
    EXPECT_EQ(labels, (std::map<std::string, std::string>{{repo.path(), "feat/x"}}));
}

TEST(ModelPeersDefaults, RemovalAndIconsChangeTheProjectList) {
    test::ModelHarness h;
    test::TestRepo a, b;
    a.write("x", "x");
    a.commitAll();
    b.write("y", "y");
    b.commitAll();
    auto model = h.makeModel(false);
    h.open(*model, a.path());
    h.open(*model, b.path());
    ASSERT_EQ(model->project.projects->size(), 2u);
    WindowPeers peers(*model);
    // Copies the open path, so the checks after the removal compare with a value that the model
    // cannot change in between.
    const std::string open = *model->project.repositoryURL.get();
    const std::string other = open == b.path() ? a.path() : b.path();
    EXPECT_TRUE(peers.setProjectIcon(ProjectIcon{ProjectIcon::Kind::emoji, "🐱"}, other));
    // The icon must land on the named project and leave the open one untouched.
    for (const ProjectPreferences& p : model->project.projects.get())
        EXPECT_EQ(p.customIcon.has_value(), p.rootPath == other) << p.rootPath;
    EXPECT_FALSE(peers.setProjectIcon(std::nullopt, "/not/listed"));
    // With a second project listed, even the open one may go, since there is another to switch to.
    EXPECT_TRUE(peers.canRemoveProject(open));
    peers.requestRemoveProject(other);
    // Stops the test unless exactly one project is left, because front() on an empty list is
    // undefined.
    ASSERT_EQ(model->project.projects->size(), 1u);
    EXPECT_EQ(model->project.projects->front().rootPath, open);
    // The open project as the only one cannot go.
    EXPECT_FALSE(peers.canRemoveProject(open));
    EXPECT_FALSE(peers.canRemoveProject("/not/listed"));
}

} // namespace
} // namespace tovak
