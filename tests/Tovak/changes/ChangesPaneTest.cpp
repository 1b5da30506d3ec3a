// The changes tab's parts around the list, offscreen over real repositories: the selection bar
// and its moving and editing, the park-all link stashing everything (new files too), the one
// repository notice that applies, the notices of conflicting reviews, the group headers, the layout switch and its large-group refusal, the
// placeholders, and the side card fading the pane it replaces. Screenshots go to
// build/screenshots/changes-pane-*.png (the folder layout in changes-pane-folders-*).
#include "Tovak/changes/DiffLoading.h"
#include "Tovak/changes/views/ChangeListView.h"
#include "Tovak/changes/views/ChangeSelectionBar.h"
#include "Tovak/changes/views/ChangesCard.h"
#include "Tovak/changes/views/QuietButton.h"
#include "Tovak/changes/views/ReviewConflictNotice.h"
#include "Tovak/review/ReviewDoneSummary.h"
#include "Tovak/review/ReviewWatch.h"
#include "Tovak/changes/views/SideCard.h"
#include "Tovak/gitflows/views/OperationNotice.h"
#include "Tovak/gitflows/views/RestoreConflictNotice.h"
#include "Tovak/review/views/DoneState.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/ThemedLink.h"
#include "Tovak/changes/views/EntryRows.h"
#include "Tovak/window/views/EmptyStateView.h"
#include "Tovak/window/views/PaneCardFactory.h"
#include "Tovak/window/views/PaneControls.h"
#include "tests/Tovak/changes/CardFixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tovak::test {
namespace {

// Runs the events already waiting, so that widgets catch up with a model change before they are
// checked. It does not wait for Git work; the tests use pump or settle for that.
void flush() { QApplication::processEvents(); }

// Stands in for the real file operations and records what the card asks for. Nothing reaches Git,
// so the rows stay where they are after a move and the test can go on clicking them.
struct MovingOperations final : ChangeFileOperations {
    std::vector<std::string> calls;
    // Joins the paths with commas and keeps their order, so {a.txt, docs/guide.md} gives
    // "a.txt,docs/guide.md" and an empty list gives an empty string.
    static std::string names(const std::vector<FileChange>& files) {
        std::string out;
        for (const auto& f : files) out += (out.empty() ? "" : ",") + f.path;
        return out;
    }
    void stageFiles(const std::vector<FileChange>& files) override { calls.push_back("stage:" + names(files)); }
    void unstageFiles(const std::vector<FileChange>& files) override { calls.push_back("unstage:" + names(files)); }
    void discardFiles(const std::vector<FileChange>&) override { calls.push_back("discard"); }
    void ignore(const std::string&) override {}
    void editPath(const std::string&) override {}
    void commit() override {}
};

// Finds a row by its tag, area and path together, because one path can be changed in both groups.
// An unknown tag records a failure without stopping the test, and the caller goes on with the
// point (0, 0).
QPoint rowOf(const ChangeListView& list, const std::string& tag) {
    for (size_t i = 0; i < list.items().size(); ++i)
        if (list.items()[i].tag() == tag) return list.itemRect(i).center();
    ADD_FAILURE() << "no row " << tag;
    return {};
}

TEST(ChangesPane, SelectionBarCountsMovesAndEdits) {
    CardFixture f;
    MovingOperations ops;
    ChangesCard card(*f.model, &ops);
    // The card gets its size and is shown before the first flush, because the clicks below need
    // rows that have been laid out.
    card.resize(340, 640);
    card.show();
    flush();
    ChangeSelectionBar& bar = *card.selectionBar();
    EXPECT_EQ(bar.text(), QString::fromUtf8("已选工作区 0 项"));
    // isVisibleTo asks whether the button would show within the card, so the answer does not
    // depend on the state of the window around it.
    EXPECT_FALSE(bar.moveButton()->isVisibleTo(&card)) << "nothing selected: only the edit button";
    EXPECT_TRUE(bar.editButton()->isVisibleTo(&card));
    EXPECT_EQ(bar.editButton()->text(), QString::fromUtf8("编辑所选"));

    ChangeListView& list = *card.list();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowOf(list, "working:a.txt"));
    // Control adds to the selection, where the plain click before it starts a new one.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, rowOf(list, "working:docs/guide.md"));
    flush();
    EXPECT_EQ(bar.text(), QString::fromUtf8("已选工作区 2 项"));
    ASSERT_TRUE(bar.moveButton()->isVisibleTo(&card));
    EXPECT_EQ(bar.moveButton()->text(), QString::fromUtf8("暂存所选"));
    bar.moveButton()->click();
    // The exact list also proves that one click makes one call, holding both files, rather than a
    // call for each file.
    ASSERT_EQ(ops.calls, (std::vector<std::string>{"stage:a.txt,docs/guide.md"}));

    // A plain click in the other group drops the two working files and turns the bar to the staged
    // area: it says 1 and not 3, and the same button now unstages.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowOf(list, "staged:src/app/main.cpp"));
    flush();
    EXPECT_EQ(bar.text(), QString::fromUtf8("已选暂存区 1 项"));
    EXPECT_EQ(bar.moveButton()->text(), QString::fromUtf8("取消暂存所选"));
    bar.moveButton()->click();
    EXPECT_EQ(ops.calls.back(), "unstage:src/app/main.cpp");

    f.model->project.busy = true;
    flush();
    // Only the flag is set and nothing is running, so this checks that the button follows the
    // model's busy state by itself.
    EXPECT_FALSE(bar.moveButton()->isEnabled()) << "busy: no moving";
    EXPECT_TRUE(bar.editButton()->isEnabled()) << "editing leaves the decision to the model";
    f.model->project.busy = false;
}

TEST(ChangesPane, GroupHeadersSelectAllMoveAllAndWarn) {
    CardFixture f;
    // No operations object is passed, and the card then works on the repository itself, which the
    // status checks at the end rely on.
    ChangesCard card(*f.model);
    card.resize(340, 640);
    card.show();
    flush();
    ChangeListView& list = *card.list();
    ASSERT_EQ(list.items()[0].kind, ChangeListView::Item::Kind::header);
    EXPECT_EQ(ChangeListView::groupTitle(ChangeArea::staged), QString::fromUtf8("暂存区"));
    EXPECT_EQ(ChangeListView::moveAllTitle(ChangeArea::working), QString::fromUtf8("全部暂存"));
    EXPECT_TRUE(list.stagedWarning().isEmpty());

    // "全选" takes the whole group, and then the selection bar moves it all.
    const ChangeListView::HeaderLinks links = list.headerLinks(0);
    // A link that is not offered has an empty rectangle, so this must hold before its centre can
    // be clicked.
    ASSERT_FALSE(links.selectAll.isEmpty());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, links.selectAll.center().toPoint());
    flush();
    EXPECT_EQ(f.model->changes.area.get(), ChangeArea::staged);
    // The selection holds bare paths, and the area checked above says which side of each file is
    // meant. The two have to be read together.
    EXPECT_EQ(f.model->changes.selectedFileIDs.get(), (TextSet{"renamed-b.txt", "src/app/main.cpp"}));
    EXPECT_EQ(card.selectionBar()->text(), QString::fromUtf8("已选暂存区 2 项"));

    // Hunks staged outside the app: 3 and 1 give the staged header its warning.
    f.model->commit.commitCheck =
        CommitCheck{f.snap().fingerprint, {}, {{"a.txt", "k1"}, {"a.txt", "k2"}, {"a.txt", "k3"}, {"src/app/main.cpp", "k4"}}, true};
    flush();
    // The number counts hunks and not files: three in a.txt and one in src/app/main.cpp make 4.
    EXPECT_EQ(list.stagedWarning(), QString::fromUtf8("4 处没验收"));
    EXPECT_FALSE(list.headerLinks(0).warning.isEmpty());
    // The place of the working header depends on how many staged rows come before it, so it is
    // searched for. The loop has no end check and counts on the header being in the list.
    size_t working = 0;
    while (list.items()[working].kind != ChangeListView::Item::Kind::header || list.items()[working].area != ChangeArea::working) ++working;
    EXPECT_TRUE(list.headerLinks(working).warning.isEmpty()) << "only the staged group warns";

    // Busy: the move-all does nothing; free, "全部暂存" stages every working file for real.
    f.model->project.busy = true;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.headerLinks(working).moveAll.center().toPoint());
    f.model->project.busy = false;
    // Pumping after the refused click gives a staging that had wrongly started the time to finish,
    // so the unchanged ".M" below means something.
    pump(f);
    EXPECT_EQ(f.status("a.txt"), ".M");
    // The rectangle is asked for again right before the click, so that it fits the list as it is
    // now laid out.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.headerLinks(working).moveAll.center().toPoint());
    pump(f);
    EXPECT_EQ(f.status("a.txt"), "M.");
    // An untracked file becomes "A." when staged, where a tracked one goes from ".M" to "M.".
    EXPECT_EQ(f.status("notes/todo.txt"), "A.");
    // The working group is empty now: its header stays, with no links, over its line.
    working = 0;
    while (list.items()[working].kind != ChangeListView::Item::Kind::header || list.items()[working].area != ChangeArea::working) ++working;
    EXPECT_EQ(list.items()[working].count, 0u);
    EXPECT_TRUE(list.headerLinks(working).moveAll.isEmpty());
    // Stops the test if the header is the last item, because the next line reads the item after
    // it.
    ASSERT_LT(working + 1, list.items().size());
    EXPECT_EQ(list.items()[working + 1].tag(), "note:working");
    // The flag chooses between two reasons for an empty group: false for a group without changes,
    // true for a search that matched none of them.
    EXPECT_EQ(ChangeListView::emptyGroupText(ChangeArea::working, false), QString::fromUtf8("工作区没有别的改动。"));
    EXPECT_EQ(ChangeListView::emptyGroupText(ChangeArea::working, true), QString::fromUtf8("没有匹配的工作区改动"));
}

TEST(ChangesPane, OnTheAllChangesPageAClickJumpsThePageAndKeepsTheSelection) {
    CardFixture f;
    ChangesCard card(*f.model);
    card.resize(340, 640);
    card.show();
    flush();
    ChangeListView& list = *card.list();
    // This selection is made before the page changes, so that there is something for the later
    // click to leave alone.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowOf(list, "working:docs/guide.md"));
    f.model->changes.content = TovakContent::allChanges;
    changes::loadAllChanges(*f.model);
    pump(f);
    // The page has to be loaded before the click, as the jump goes to a file on it.
    ASSERT_FALSE(f.model->review.allChanges.get().empty());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowOf(list, "working:a.txt"));
    ASSERT_TRUE(f.model->review.reviewFileJump.get());
    // The jump names its target by area and path, in the same form as the row tags.
    EXPECT_EQ(f.model->review.reviewFileJump.get()->key, "working:a.txt");
    EXPECT_EQ(list.selection(), (std::set<std::string>{"working:docs/guide.md"})) << "the selection stays";
    EXPECT_EQ(f.model->changes.content.get(), TovakContent::allChanges);
    // Two files chosen are a selection again.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, rowOf(list, "working:src/app/util.cpp"));
    EXPECT_EQ(list.selection().size(), 2u);
}

// Runs the move on the model without a card. The model's area decides the direction: working files
// are staged and staged files unstaged by the same call.
TEST(ChangesPane, MovingTheSelectionStagesForRealAndUndoes) {
    CardFixture f;
    f.model->changes.area = ChangeArea::working;
    // gone.txt is not among the changes. It must be passed over without keeping the other two from
    // being staged.
    f.model->changes.selectedFileIDs = TextSet{"a.txt", "notes/todo.txt", "gone.txt"};
    changemenus::moveSelectedFiles(*f.model, f.ops);
    f.settle();
    EXPECT_EQ(f.status("a.txt"), "M.");
    EXPECT_EQ(f.status("notes/todo.txt"), "A.");
    EXPECT_EQ(f.status("docs/guide.md"), ".M") << "unselected files stay";
    f.undo();
    EXPECT_EQ(f.status("a.txt"), ".M");

    f.model->changes.area = ChangeArea::staged;
    f.model->changes.selectedFileIDs = TextSet{"src/app/main.cpp"};
    changemenus::moveSelectedFiles(*f.model, f.ops);
    f.settle();
    EXPECT_EQ(f.status("src/app/main.cpp"), ".M");

    // A selection of nothing still changed calls nothing (no empty undo step).
    const size_t entries = f.undoStack().size();
    f.model->changes.selectedFileIDs = TextSet{"gone.txt"};
    changemenus::moveSelectedFiles(*f.model, f.ops);
    // Settling comes before the count, so that an undo entry added late would still be seen.
    f.settle();
    EXPECT_EQ(f.undoStack().size(), entries);
}

TEST(ChangesPane, ParkAllStashesEverythingAndTheDonePanelTakesItsPlace) {
    CardFixture f;
    ChangesCard card(*f.model);
    card.resize(340, 640);
    card.show();
    flush();
    ThemedLinkButton& park = *card.parkAllButton();
    // The number covers both groups and the new files, because all of them go into the stash.
    EXPECT_EQ(park.text(), QString::fromUtf8("暂放全部改动（6 个文件）"));
    EXPECT_EQ(park.toolTip(), QString::fromUtf8("包括暂存区、工作区和新文件；完成后可点恢复或按 Ctrl+Alt+Z"));
    EXPECT_FALSE(card.placeholder());
    park.click();
    // The order matters: the pump lets the stash finish, the reload reads the repository again,
    // and the flush brings the widgets up to the new snapshot.
    pump(f);
    f.reload();
    flush();
    EXPECT_TRUE(f.snap().files.empty()) << "index, work tree and new files all parked";
    EXPECT_EQ(f.snap().stashCount.value_or(0), 1);
    EXPECT_EQ(f.git({"stash", "show", "--include-untracked", "--name-only", "stash@{0}"}).find("notes/todo.txt") != std::string::npos, true);
    EXPECT_FALSE(card.list()->isVisibleTo(&card));
    EXPECT_FALSE(card.parkAllButton()->isVisibleTo(&card));
    EXPECT_FALSE(card.selectionBar()->isVisibleTo(&card));
    EXPECT_TRUE(card.stashRow()->isVisibleTo(&card));
    // A clean repository: the day's wrap-up stands in the card unless it is shown beside it.
    const bool beside = showsReviewEntry(f.model->changes.content, f.model->settings.paneLayout);
    // The default layout decides which branch runs. With the wrap-up beside the card only a short
    // text stands here, so the same content is not shown twice.
    if (beside) {
        auto* empty = qobject_cast<EmptyStateView*>(card.placeholder());
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->title(), QString::fromUtf8("没有改动"));
        EXPECT_EQ(empty->detail(), QString::fromUtf8("今天的收尾情况在右边。"));
    } else {
        EXPECT_TRUE(qobject_cast<DoneState*>(card.placeholder()));
    }
}

TEST(ChangesPane, AFilterThatMatchesNothingShowsThePlaceholderUntilCleared) {
    CardFixture f;
    ChangesCard card(*f.model);
    card.resize(340, 640);
    card.show();
    EXPECT_EQ(card.filter()->placeholderText(), QString::fromUtf8("搜索改动…"));
    // A file is selected before the filter hides it, to see at the end that the selection outlives
    // the search.
    QTest::mouseClick(card.list()->viewport(), Qt::LeftButton, {}, rowOf(*card.list(), "working:a.txt"));
    card.filter()->setText("zzz");
    flush();
    EXPECT_EQ(f.model->settings.fileSearch.get(), "zzz") << "the filter is the model's file search";
    auto* empty = qobject_cast<EmptyStateView*>(card.placeholder());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title(), QString::fromUtf8("没有匹配的改动"));
    EXPECT_EQ(empty->detail(), QString::fromUtf8("换个关键词，或清空搜索。"));
    EXPECT_FALSE(card.list()->isVisibleTo(&card));
    // This is the other direction: the model's value is cleared and the text field has to follow.
    f.model->settings.fileSearch = std::string();
    flush();
    EXPECT_EQ(card.filter()->text(), "");
    EXPECT_FALSE(card.placeholder());
    EXPECT_TRUE(card.list()->isVisibleTo(&card));
    EXPECT_EQ(card.list()->selection(), (std::set<std::string>{"working:a.txt"})) << "the list shows the model's selection again";
    f.model->changes.selectedFileIDs = TextSet{};
    flush();
    EXPECT_TRUE(card.list()->selection().empty());
    EXPECT_EQ(card.selectionBar()->text(), QString::fromUtf8("已选工作区 0 项"));
}

TEST(ChangesPane, LayoutSwitchIsAnIconAndLargeGroupsRefuseIt) {
    CardFixture f;
    ChangesCard card(*f.model);
    card.show();
    PaneIconButton& sw = *card.layoutSwitch();
    EXPECT_EQ(sw.objectName(), "changes.layout");
    // The icon and tooltip show the layout a click would lead to, not the present one: "folder"
    // while the list is flat, "list.bullet" while it is grouped.
    EXPECT_EQ(sw.symbol(), "folder");
    EXPECT_EQ(sw.toolTip(), QString::fromUtf8("切换为按文件夹展示"));
    sw.click();
    EXPECT_TRUE(card.groupByFolder());
    EXPECT_EQ(sw.symbol(), "list.bullet");
    EXPECT_EQ(sw.toolTip(), QString::fromUtf8("切换为平铺展示"));
    sw.click();
    EXPECT_FALSE(card.groupByFolder());

    // 501 new files: the group is shown by folder whatever the switch says, and the switch is off.
    for (int i = 0; i < 501; ++i) f.repo.write("many/f" + std::to_string(i) + ".txt", "x\n");
    // The files were written behind the model's back, so it sees them only after a reload.
    f.reload();
    flush();
    EXPECT_GT(card.list()->groupCount(ChangeArea::working), ChangeListTree::flatLimit);
    EXPECT_FALSE(sw.isEnabled());
    EXPECT_EQ(sw.toolTip(), QString::fromUtf8("改动超过 500 个，只能按文件夹展示。"));
    // The limit applies to what the filter leaves. "many/f1" matches f1, f10 to f19 and f100 to
    // f199, which is 1 + 10 + 100 = 111 files, well below 500.
    card.filter()->setText("many/f1");
    flush();
    EXPECT_TRUE(sw.isEnabled()) << "the filter leaves " << card.list()->groupCount(ChangeArea::working) << " files";
}

TEST(ChangesPane, OneRepositoryNoticeTheOperationFirst) {
    CardFixture f;
    f.prepareConflictingBranch();
    f.reload();
    ChangesCard card(*f.model);
    card.show();
    flush();
    EXPECT_FALSE(card.notice());

    // A restore that left conflicts, recorded for this repository.
    StashEntryMap restores;
    // The map is keyed by repository root. An entry under this root is enough for the notice, even
    // with no details filled in.
    restores[f.root()] = StashEntry{};
    f.model->flows.conflictedRestores = restores;
    flush();
    EXPECT_TRUE(qobject_cast<RestoreConflictNotice*>(card.notice()));
    f.model->flows.conflictedRestores = StashEntryMap{};
    flush();
    EXPECT_FALSE(card.notice());

    // A conflicted cherry-pick is no operation of its own: the conflict notice.
    const std::string theirs = f.git({"rev-parse", "other"});
    // The last character is the newline that rev-parse prints; left in, it would break the shell
    // command in two. "|| true" is there because a conflicting cherry-pick exits with an error,
    // which is the wanted outcome here.
    f.repo.run("git cherry-pick " + theirs.substr(0, theirs.size() - 1) + " >/dev/null 2>&1 || true");
    f.reload();
    flush();
    // Makes sure the conflict really happened, since the notice check would otherwise say nothing
    // about a cherry-pick.
    ASSERT_TRUE(f.file("c.txt") && f.file("c.txt")->isConflict());
    EXPECT_TRUE(qobject_cast<RestoreConflictNotice*>(card.notice()));
    // Clears the cherry-pick away, so that the rebase below is the only thing left in progress.
    f.git({"cherry-pick", "--abort"});

    // A stopped rebase shows the operation notice alone, conflicts or not.
    f.repo.run("git rebase other >/dev/null 2>&1 || true");
    f.reload();
    flush();
    ASSERT_EQ(f.snap().operation, RepositoryOperation::rebase);
    EXPECT_TRUE(qobject_cast<OperationNotice*>(card.notice()));
    f.git({"rebase", "--abort"});
    f.reload();
    flush();
    EXPECT_FALSE(card.notice());
}

TEST(ChangesPane, ConflictingReviewsGetANoticeEachUntilDismissed) {
    CardFixture f;
    ChangesCard card(*f.model);
    card.show();
    EXPECT_TRUE(card.reviewNotices().empty());
    ReviewWatch here;
    here.commit = f.snap().head.value_or("");
    here.subject = "修好入口";
    here.remote = "origin";
    here.branch = "main";
    here.conflicts = std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"};
    ReviewWatch elsewhere = here;
    elsewhere.commit = "0123456789abcdef0123456789abcdef01234567";
    elsewhere.subject = "";
    // An empty list is not the same as no value: this review conflicts without known files and
    // gets a notice, while the clean one, with no value, gets none.
    elsewhere.conflicts = std::vector<std::string>{};
    ReviewWatch clean = here;
    clean.commit = "fedcba9876543210fedcba9876543210fedcba98";
    clean.conflicts = std::nullopt;
    // The clean watch is put in the middle on purpose of order: notices[1] then belongs to the
    // third watch, so a notice list that failed to skip would show up.
    review::updateReviewWatches(*f.model, f.root(), [&](std::vector<ReviewWatch>& w) { w = {here, clean, elsewhere}; });
    ASSERT_EQ(review::reviewWatches(*f.model).size(), 3u) << "the open project holds the watches";
    flush();
    const auto notices = card.reviewNotices();
    ASSERT_EQ(notices.size(), 2u) << "a watch that merges cleanly has no notice";
    EXPECT_EQ(notices[0]->titleLabel()->text(), QString::fromUtf8("评审和 origin/main 冲突了"));
    // Four files conflict, but the text names the first three and ends with "等" for the rest.
    EXPECT_TRUE(notices[0]->explanationLabel()->text().contains(QString::fromUtf8("（a.txt、b.txt、c.txt 等）")));
    EXPECT_TRUE(notices[0]->resendButton()->isVisibleTo(notices[0])) << "the watched commit is checked out";
    // With no subject and no files the sentence keeps its empty quotes and brackets rather than
    // changing shape.
    EXPECT_TRUE(notices[1]->explanationLabel()->text().startsWith(QString::fromUtf8("「」：main 上的新提交和它改到了同样的地方（）")));
    EXPECT_FALSE(notices[1]->resendButton()->isVisibleTo(notices[1]));
    EXPECT_TRUE(notices[1]->explanationLabel()->text().endsWith(QString::fromUtf8("切回它（或包含它的分支）再变基推送。")));
    f.model->project.busy = true;
    flush();
    // The pointers taken earlier are still in use, so the card has to keep its notice widgets when
    // only the busy flag changes.
    EXPECT_FALSE(notices[0]->resendButton()->isEnabled());
    EXPECT_TRUE(notices[0]->dismissButton()->isEnabled());
    f.model->project.busy = false;
    flush();

    // The notices are fetched again on both sides of the click, because dismissing one removes it
    // from the card.
    card.reviewNotices()[1]->dismissButton()->click();
    flush();
    ASSERT_EQ(card.reviewNotices().size(), 1u);
    EXPECT_EQ(card.reviewNotices()[0]->watch().commit, here.commit);
    // Dismissing removes the watch from the model and not just the notice, which takes the count
    // from 3 to 2.
    EXPECT_EQ(review::reviewWatches(*f.model).size(), 2u);
}

TEST(ChangesPane, TheReplacedPaneFadesOutUnderneathAndTakesNoInput) {
    CardFixture f;
    // The state is declared before the side card that refers to it, so it is destroyed after it.
    SideCardState state;
    SideCard side(*f.model, state, &f.ops);
    side.resize(340, 640);
    side.show();
    f.model->showSideTab(SideTab::changes);
    flush();
    ASSERT_TRUE(side.changesPane());
    f.model->showSideTab(SideTab::files);
    flush();
    // A QPointer turns null when its widget is deleted, so the later check for the pane being gone
    // never touches freed memory.
    QPointer<QWidget> outgoing = side.outgoingPane();
    ASSERT_TRUE(outgoing) << "the changes pane stays while it fades";
    EXPECT_TRUE(qobject_cast<ChangesCard*>(outgoing.data()));
    EXPECT_EQ(side.exit().lastSpec().durationMs, 100);
    EXPECT_TRUE(outgoing->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Qt draws sibling widgets in the order of the child list, so the lower index lies underneath.
    EXPECT_LT(side.children().indexOf(outgoing.data()), side.children().indexOf(side.shownPane()))
        << "the entering pane is drawn above it";
    // Moves the animation to its end instead of waiting out the 100 ms.
    side.exit().setCurrentTime(side.exit().duration());
    flush();
    EXPECT_FALSE(outgoing) << "gone when the fade ends";

    // A switch during a fade ends the earlier fade at once.
    f.model->showSideTab(SideTab::changes);
    flush();
    // The fading pane is now the files pane. The next switch must remove it at once, so that two
    // old panes are not fading together.
    QPointer<QWidget> first = side.outgoingPane();
    f.model->showSideTab(SideTab::files);
    flush();
    EXPECT_FALSE(first);
    EXPECT_TRUE(side.outgoingPane());

    ThemeEnvironment env;
    env.setReduceMotion(true);
    // The setting is bound after the earlier fades, so it affects only the switch that follows.
    ThemeScope::bind(&side, env);
    f.model->showSideTab(SideTab::changes);
    flush();
    EXPECT_FALSE(side.outgoingPane()) << "reduce motion: the old pane goes at once";
}

TEST(ChangesPane, Screenshots) {
    CardFixture f;
    // The switch is shared by all animations in the process. It keeps the grabs from catching a
    // half-finished motion and is turned off again at the end for the tests that follow.
    MotionAnimation::setInstant(true);
    for (const auto& [theme, dark] : {std::pair{"lime", false}, std::pair{"indigo", true}}) {
        ThemeEnvironment env;
        env.setTheme(TovakTheme::unchecked(theme));
        env.setAppearance(dark ? TovakAppearance::dark : TovakAppearance::light);
        QWidget frame;
        ThemeScope::bind(&frame, env);
        // The frame owns the card, so each round of the loop destroys both. The theme is bound to
        // the frame first and the card is created inside it.
        auto* card = new ChangesCard(*f.model, nullptr, &frame);
        card->resize(340, 620);
        frame.resize(340, 620);
        frame.show();
        QTest::mouseClick(card->list()->viewport(), Qt::LeftButton, {}, rowOf(*card->list(), "working:a.txt"));
        flush();
        QDir().mkpath(TOVAK_SCREENSHOT_DIR);
        ASSERT_TRUE(frame.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/changes-pane-" + (dark ? "dark" : "light") + ".png"));
        // Folder rows, one closed with its count beside it.
        card->setGroupByFolder(true);
        card->list()->toggleFolder(ChangeArea::working, "src");
        flush();
        ASSERT_TRUE(frame.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/changes-pane-folders-" + (dark ? "dark" : "light") + ".png"));
        // The model is shared by both rounds, so the folder, the layout and the filter are put
        // back before the next pictures are taken.
        card->list()->toggleFolder(ChangeArea::working, "src");
        card->setGroupByFolder(false);
        card->filter()->setText("zzz");
        flush();
        ASSERT_TRUE(frame.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/changes-pane-nomatch-" + (dark ? "dark" : "light") + ".png"));
        card->filter()->clear();
        // The notices: a restore that left conflicts and a pushed review that no longer merges.
        StashEntryMap restores;
        restores[f.root()] = StashEntry{"s", 0, 0, "main", "登录页改到一半"};
        f.model->flows.conflictedRestores = restores;
        ReviewWatch watch;
        watch.commit = f.snap().head.value_or("");
        watch.subject = "修好入口";
        watch.remote = "origin";
        watch.branch = "main";
        watch.conflicts = std::vector<std::string>{"a.txt", "src/app/main.cpp"};
        review::updateReviewWatches(*f.model, f.root(), [&](std::vector<ReviewWatch>& w) { w = {watch}; });
        flush();
        // The notices take up height above the list, so frame and card grow together from 620 to
        // 900.
        frame.resize(340, 900);
        card->resize(340, 900);
        flush();
        ASSERT_TRUE(frame.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/changes-pane-notices-" + (dark ? "dark" : "light") + ".png"));
        // Takes the notices away again, or the first pictures of the dark round would show them
        // too.
        f.model->flows.conflictedRestores = StashEntryMap{};
        review::updateReviewWatches(*f.model, f.root(), [&](std::vector<ReviewWatch>& w) { w.clear(); });
        flush();
    }
    MotionAnimation::setInstant(false);
}

} // namespace
} // namespace tovak::test
