// Values the window derives from the model over real repositories: the staged-file count, the
// editor card's count title, the diff page's route and toolbar rules, the comments plan, the
// terminal tab titles and the comment composer's title.
#include "tests/Tovak/window/root/WindowFixture.h"

#include "Tovak/window/DiffPaneRoute.h"
#include "Tovak/window/ReviewCommentsPlan.h"
#include "Tovak/window/TerminalTitles.h"
#include "Tovak/window/WindowSheets.h"
#include "Tovak/window/WindowValues.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::TestRepo;
using test::WindowFixture;

// Calls the functions that turn model state into titles, counts, menu entries and routes, and
// compares their results without building a widget. Most of the setup goes through a real
// repository: files are written, the fixture opens it, and later git changes reach the model
// through reloadStatus() followed by settle(). Other state, such as comments, tasks and the
// selected content, is assigned straight to the model. The results are computed per call, so they
// are asked for again after a change.
TEST(WindowValues, StagedFilesCountOnceEach) {
    WindowFixture f;
    // With no repository open the count is 0 and not an error.
    EXPECT_EQ(stagedFileCount(*f.model), 0);
    TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.write("b.txt", "one\n");
    repo.commitAll("one");
    repo.write("a.txt", "two\n");
    repo.write("b.txt", "two\n");
    f.open(repo.path());
    EXPECT_EQ(stagedFileCount(*f.model), 0);  // all unstaged
    repo.git({"add", "a.txt"});
    repo.write("a.txt", "three\n");  // staged and changed again in the work tree
    repo.write("new.txt", "x\n");
    repo.git({"add", "new.txt"});
    f.model->reloadStatus();
    f.settle();
    // a.txt has both a staged and a later unstaged change but counts once, new.txt is a staged
    // addition, and b.txt is unstaged and left out, which makes 2.
    EXPECT_EQ(stagedFileCount(*f.model), 2);
}

ReviewComment comment(const std::string& id, const std::string& project, bool outdated, std::int64_t first = 3,
                      std::int64_t last = 3, std::string body = "看这里") {
    ReviewComment c;
    c.id = id;
    c.projectPath = project;
    c.path = "src/a.cpp";
    c.firstLine = first;
    c.lastLine = last;
    c.body = std::move(body);
    c.outdated = outdated;
    return c;
}

TEST(WindowValues, ReviewCommentsPlanCountsActiveAndOutdatedApart) {
    TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("one");
    WindowFixture f;
    f.open(repo.path());
    // Comments are matched to the open project by this path, so the ones meant to count are built
    // with it.
    const std::string root = f.model->project.repositoryURL->value();
    EXPECT_FALSE(ReviewCommentsPlan::make(f.peers).shown);
    // Comments of another repository do not count.
    f.model->review.reviewComments = ReviewCommentList{comment("X", "/elsewhere", false)};
    EXPECT_FALSE(ReviewCommentsPlan::make(f.peers).shown);

    f.model->review.reviewComments =
        ReviewCommentList{comment("A", root, false, 3, 3, std::string("一二三四五六七八九十一二三四五六七八九十一二三四五六")),
                          comment("B", root, false, 4, 9), comment("C", root, true)};
    ReviewCommentsPlan plan = ReviewCommentsPlan::make(f.peers);
    ASSERT_TRUE(plan.shown);
    // A and B are active and make the 2; C is outdated and appears just in the brackets.
    EXPECT_EQ(plan.label, "发送 2 条评论（1 条已过时）");
    // The 26-character body of A is cut to 24 characters with no ellipsis. Active comments are
    // listed directly, while outdated ones sit in a submenu of their own.
    EXPECT_EQ(entryTitles(plan.entries),
              (std::vector<std::string>{"加到 " + f.peers.agentTitle() + " 输入框", "发送到终端（不回车）", "复制到剪贴板", "—",
                                        "src/a.cpp:3 · 一二三四五六七八九十一二三四五六七八九十一二三四",
                                        "src/a.cpp:4-9 · 看这里", "已过时（不会发送）", "—", "清空全部评论"}));
    // Points into plan.entries, so it is valid until plan is assigned again further down.
    const MenuEntry* stale = findEntry(plan.entries, "已过时（不会发送）");
    EXPECT_EQ(entryTitles(stale->children),
              (std::vector<std::string>{"删除 src/a.cpp:3 · 看这里", "清除 1 条已过时评论"}));
    // The main click and two menu actions run in turn, and the recorded list then proves both
    // their targets and their order.
    plan.primary();
    findEntry(plan.entries, "src/a.cpp:4-9 · 看这里")->children[0].action();
    stale->children[0].action();
    EXPECT_EQ(f.peers.calls, (std::vector<std::string>{"sendReviewCommentsToTerminal", "openReviewComment B reader",
                                                       "deleteReviewComment C"}));

    f.model->project.busy = true;
    // A plan holds the state from when it was made, so a change in busy is seen by making a new
    // one.
    plan = ReviewCommentsPlan::make(f.peers);
    EXPECT_FALSE(findEntry(plan.entries, "src/a.cpp:4-9 · 看这里")->children[0].enabled);  // 跳到原处
    f.model->project.busy = false;

    // Only outdated comments: nothing can be handed on, the click still asks to send.
    f.model->review.reviewComments = ReviewCommentList{comment("C", root, true), comment("D", root, true),
                                                       comment("E", root, true)};
    // With no active comment left, the label drops its send wording and states the 3 outdated
    // ones.
    plan = ReviewCommentsPlan::make(f.peers);
    EXPECT_EQ(plan.label, "3 条评论已过时");
    const std::string draft = "加到 " + f.peers.agentTitle() + " 输入框";
    for (const std::string& t : {draft, std::string("发送到终端（不回车）"), std::string("复制到剪贴板")})
        EXPECT_FALSE(findEntry(plan.entries, t)->enabled) << t;

    // Supplies the one override the base needs in order to be created; the test is about the
    // isReadOnly flag set below.
    struct ReadOnly : AgentSession {
        std::optional<AgentAttention> attention() const override { return std::nullopt; }
    };
    auto session = std::make_shared<ReadOnly>();
    session->isReadOnly = true;
    f.model->settings.agentSession = session;
    f.model->review.reviewComments = ReviewCommentList{comment("A", root, false)};
    plan = ReviewCommentsPlan::make(f.peers);
    // A read-only session blocks just the hand-over to the agent's input, with the help text
    // giving the reason. Copying does not need a session and stays enabled.
    EXPECT_FALSE(findEntry(plan.entries, draft)->enabled);
    EXPECT_EQ(findEntry(plan.entries, draft)->help, "请先切到可发送消息的会话");
    EXPECT_TRUE(findEntry(plan.entries, "复制到剪贴板")->enabled);
}

// The first use of a name stays bare and later ones are numbered per name, so the third "zsh"
// becomes "zsh 3" while the second "vim" becomes "vim 2".
TEST(WindowValues, TerminalTitlesNumberRepeatsFromTheSecondOn) {
    EXPECT_EQ(uniqueTerminalTitles({"zsh", "vim", "zsh", "zsh", "vim"}),
              (std::vector<std::string>{"zsh", "vim", "zsh 2", "zsh 3", "vim 2"}));
    // Brackets the limit from both sides: 470 is too narrow to split and 480 is enough.
    EXPECT_FALSE(paneHasSplitRoom(470));
    EXPECT_TRUE(paneHasSplitRoom(480));
}

TEST(WindowValues, CommentComposerTitleCutsTheQuoteAtFortyCharacters) {
    ReaderCommentDraft draft;
    draft.path = "docs/a.md";
    draft.firstLine = 4;
    draft.lastLine = 4;
    // Exactly 40 characters fit uncut; one more, below, drops the last and adds the ellipsis.
    draft.quote = std::string(40, 'q');
    EXPECT_EQ(commentComposerTitle(draft), "docs/a.md:4 · 「" + std::string(40, 'q') + "」");
    draft.quote = std::string(41, 'q');
    draft.lastLine = 6;
    EXPECT_EQ(commentComposerTitle(draft), "docs/a.md:4-6 · 「" + std::string(40, 'q') + "…」");
    // These 41 characters take 123 bytes in UTF-8, so the cut has to count characters; at 40 bytes
    // it would fall inside the fourteenth one.
    draft.quote = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一";
    EXPECT_EQ(commentComposerTitle(draft), "docs/a.md:4-6 · 「一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十…」");
}

TEST(WindowValues, EditorCardTitleFollowsTheMode) {
    TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("one");
    repo.write("a.txt", "two\n");
    repo.write("b.txt", "new\n");
    WindowFixture f;
    f.open(repo.path());
    f.model->changes.content = TovakContent::allChanges;
    // The modified a.txt and the untracked b.txt both count.
    EXPECT_EQ(editorCardTitle(*f.model), "2 个文件");
    f.model->changes.content = TovakContent::diff;
    f.model->changes.fileDiffs = FileDiffList{};
    // An empty diff list gives no title, not a count of 0.
    EXPECT_EQ(editorCardTitle(*f.model), std::nullopt);
    f.model->changes.fileDiffs = FileDiffList{f.model->project.repository->diff(f.model->project.snapshot->value().files[0], ChangeArea::working)};
    EXPECT_EQ(editorCardTitle(*f.model), "1 个文件");
    // The diff list still holds one file, but its count is hidden while another diff loads.
    f.model->changes.diffLoading = true;
    EXPECT_EQ(editorCardTitle(*f.model), std::nullopt);
    f.model->changes.content = TovakContent::tasks;
    // No task list has been set yet, so there is nothing to count.
    EXPECT_EQ(editorCardTitle(*f.model), std::nullopt);
    // One task keeps its default status, one is in progress and one is done; the first two count
    // as unfinished, hence 2.
    std::vector<ProjectTask> tasks(3);
    tasks[1].entry.status = MarkdownIndex::TaskStatus::inProgress;
    tasks[2].entry.status = MarkdownIndex::TaskStatus::done;
    f.model->settings.ideaTasks = tasks;
    EXPECT_EQ(editorCardTitle(*f.model), "随手记 2 项没做完");
    f.model->changes.content = TovakContent::history;
    EXPECT_EQ(editorCardTitle(*f.model), std::nullopt);
}

TEST(WindowValues, DiffPageRouteAndToolbarRules) {
    WindowFixture f;
    EXPECT_EQ(diffPaneShows(*f.model), DiffPaneShows::placeholder);  // no repository
    TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.write("doc.MD", "# one\n");
    repo.commitAll("one");
    f.open(repo.path());
    EXPECT_EQ(diffPaneShows(*f.model), DiffPaneShows::done);  // clean working tree
    repo.write("a.txt", "one\ntwo\nthree\n");
    repo.write("doc.MD", "# two\n");
    f.model->reloadStatus();
    f.settle();
    // The work tree is no longer clean, so the done panel gives way, but without a selected diff
    // there is nothing to show.
    EXPECT_EQ(diffPaneShows(*f.model), DiffPaneShows::placeholder);  // changes, none selected
    f.model->changes.diffLoading = true;
    EXPECT_EQ(diffPaneShows(*f.model), DiffPaneShows::loading);
    f.model->changes.diffLoading = false;

    GitRepository& git = *f.model->project.repository;
    const auto& files = f.model->project.snapshot->value().files;
    // Returns a copy, so the entry altered at the end of the test leaves the model's snapshot as
    // it was.
    auto fileNamed = [&](const std::string& path) {
        for (const auto& c : files)
            if (c.path == path) return c;
        ADD_FAILURE() << path;
        return files.front();
    };
    const FileDiff markdown = git.diff(fileNamed("doc.MD"), ChangeArea::working);
    f.model->changes.fileDiffs = FileDiffList{markdown};
    EXPECT_EQ(diffPaneShows(*f.model), DiffPaneShows::diffs);
    // The upper-case ending of doc.MD still counts as Markdown, and the rendered form is chosen
    // without being asked for.
    EXPECT_EQ(diffViewKind(*f.model), DiffViewKind::renderedMarkdown);
    // A pending comment reveal on the same file and area shows the source lines.
    ReviewComment c;
    c.path = "doc.MD";
    f.model->changes.reviewCommentReveal = ReviewCommentReveal{"r", c};
    EXPECT_EQ(diffViewKind(*f.model), DiffViewKind::list);
    // Choosing the rendered form also drops the pending reveal; if it stayed, the page would keep
    // showing the source lines.
    setRenderedMarkdown(*f.model, true);
    EXPECT_FALSE(f.model->changes.reviewCommentReveal->has_value());
    EXPECT_EQ(diffViewKind(*f.model), DiffViewKind::renderedMarkdown);

    // "在旁边编辑": the first selected line's hunk, else the first change.
    const FileDiff text = git.diff(fileNamed("a.txt"), ChangeArea::working);
    f.model->changes.fileDiffs = FileDiffList{text};
    // Without a selected line there is no hunk to name, and the empty result leaves the choice to
    // the caller.
    EXPECT_EQ(editBesideHunk(*f.model, text), std::nullopt);
    // Line ids come from the diff, so the id of the added "three" is looked up instead of being
    // written in.
    std::int64_t added = -1;
    for (const auto& line : text.hunks()[0].lines)
        if (line.kind == DiffLineKind::addition && line.text == "three") added = line.id;
    // The selection maps a path to a set of line ids, so the lookups below have to match the
    // diff's file as well as the line.
    f.model->changes.selectedLines = LineSelection{{"a.txt", {added}}};
    EXPECT_EQ(editBesideHunk(*f.model, text), text.hunks()[0].id);
    EXPECT_EQ(selectedLinesOf(*f.model, text), std::set<std::int64_t>{added});

    FileChange deleted = fileNamed("a.txt");
    // Just the work-tree code is changed, which is enough for the file to count as deleted.
    deleted.worktreeCode = "D";
    EXPECT_TRUE(isDeletedFile(deleted));
}

} // namespace
} // namespace tovak
