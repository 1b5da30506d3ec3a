// The editor card (mode switcher, count title, pages, comments button), the diff page with its
// toolbar and loading badge, and the terminal card, over a model on real repositories.
#include "tests/Tovak/window/root/WindowFixture.h"

#include "Tovak/review/views/DoneState.h"
#include "Tovak/terminal/TerminalEmulator.h"
#include "Tovak/terminal/views/TovakTerminalView.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/PaneTabs.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/window/views/ContentLabel.h"
#include "Tovak/window/views/ContentModeSwitcher.h"
#include "Tovak/window/views/DiffPane.h"
#include "Tovak/window/views/EditorCard.h"
#include "Tovak/window/views/EmptyStateView.h"
#include "Tovak/window/views/FadePresence.h"
#include "Tovak/window/views/MarkdownDiffView.h"
#include "Tovak/window/views/ReviewCommentsButton.h"
#include "Tovak/window/views/TerminalCard.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::TestRepo;
using test::WindowFixture;

// A repository with a changed text file, a changed Markdown file, a staged file and a deleted file.
struct ChangedRepo {
    TestRepo repo;
    // Leaves four changed files, the number the count title shows later. The commit comes first so
    // that every later write is a change to a tracked file.
    ChangedRepo() {
        repo.write("a.txt", "one\n");
        repo.write("notes.md", "# one\n");
        repo.write("gone.txt", "bye\n");
        repo.write("staged.txt", "s\n");
        repo.commitAll("one");
        repo.write("a.txt", "one\ntwo\n");
        repo.write("notes.md", "# two\n");
        // Removes the file from the working tree and not from the index, so it counts as an
        // unstaged deletion.
        repo.run("rm gone.txt");
        repo.write("staged.txt", "s2\n");
        repo.git({"add", "staged.txt"});
    }
};

struct CardFixture : WindowFixture {
    ChangedRepo changed;
    // The flag is set before the repository is opened. With true the model ends up with an editor
    // workspace; with the default there is none, and the editor card falls back to the diff page.
    // The base and the repository are both complete when the body runs, so open() can use them.
    CardFixture(bool editors = false) {
        harness.peers.editors = editors;
        open(changed.repo.path());
    }
    // Looks the path up in the model's current snapshot and returns a copy. A path without a
    // change records a failure and yields an empty FileChange, so the caller carries on with a
    // valid value.
    FileChange file(const std::string& path) {
        for (const auto& c : model->project.snapshot->value().files)
            if (c.path == path) return c;
        ADD_FAILURE() << path;
        return {};
    }
    // The list entry comes from the snapshot, but the diff is asked of the repository on each
    // call. A file that is written again and already listed as changed gives a new diff without a
    // status refresh.
    FileDiff diff(const std::string& path, ChangeArea area = ChangeArea::working) {
        return model->project.repository->diff(file(path), area);
    }
    // Puts the diffs straight into the model, as if they had been chosen in the file list, and
    // settles so that the views have caught up on return. It leaves changes.area alone; a test
    // about another area sets that itself.
    void select(std::vector<FileDiff> diffs) {
        model->changes.fileDiffs = std::move(diffs);
        settle();
    }
};

// Searches the whole tree below w by object name and type. The result is null when no such widget
// exists, so callers either assert on it or go through visibleIn.
template <class T>
T* child(QWidget* w, const char* name) {
    return w->findChild<T*>(QString::fromLatin1(name));
}

// A missing widget counts as hidden, so a negative check holds whether the toolbar hides a button
// or does not create it. isVisibleTo ignores whether w itself is on screen and looks just at the
// widgets between the two.
bool visibleIn(QWidget* w, const char* name) {
    QWidget* c = child<QWidget>(w, name);
    return c && c->isVisibleTo(w);
}

TEST(EditorCard, SwitcherShowsTheModesAndAsksTheModel) {
    CardFixture f;
    EditorCard card(f.peers);
    card.resize(900, 600);
    card.show();
    f.settle();
    ContentModeSwitcher* switcher = card.switcher();
    // Asserted, not expected, because the next lines index the first and the last segment.
    ASSERT_EQ(switcher->segments().size(), 5u);
    EXPECT_EQ(switcher->segments()[0]->accessibleName().toStdString(), "编辑");
    EXPECT_EQ(switcher->segments()[4]->toolTip().toStdString(), "待办（随手记里的待办，Ctrl+Shift+T）");
    EXPECT_TRUE(switcher->segment(TovakContent::diff)->current());
    EXPECT_EQ(card.pageKind(), "diff");  // no editor workspace: the diff page

    // The click travels from the segment to the model and back: the model changes its content, and
    // after the settle both the page and the marked segment follow it.
    QTest::mouseClick(switcher->segment(TovakContent::history), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.model->changes.content.get(), TovakContent::history);
    EXPECT_EQ(card.pageKind(), "history");
    EXPECT_TRUE(switcher->segment(TovakContent::history)->current());

    // Busy: the model refuses, nothing moves.
    f.model->project.busy = true;
    QTest::mouseClick(switcher->segment(TovakContent::tasks), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.model->changes.content.get(), TovakContent::history);
    f.model->project.busy = false;

    // The call map has no segment: none is marked.
    f.model->changes.content = TovakContent::calls;
    f.settle();
    EXPECT_EQ(card.pageKind(), "calls");
    for (ModeSegment* s : switcher->segments()) EXPECT_FALSE(s->current());

    // Too narrow: the tasks label goes first, then every label; the icons keep their order.
    EXPECT_EQ(switcher->rendering(), 0);
    // Ten pixels short of the full width costs one label and not all of them, which is rendering
    // 1. The width of minimumSizeHint below leaves room for the icons alone, rendering 2.
    switcher->resize(switcher->sizeHint().width() - 10, switcher->height());
    EXPECT_EQ(switcher->rendering(), 1);
    EXPECT_FALSE(switcher->segment(TovakContent::tasks)->labelled());
    EXPECT_TRUE(switcher->segment(TovakContent::history)->labelled());
    switcher->resize(switcher->minimumSizeHint().width(), switcher->height());
    EXPECT_EQ(switcher->rendering(), 2);
    // Starts at 1 to compare each segment with its left neighbour; strictly growing x positions
    // mean the order is kept.
    for (size_t i = 1; i < switcher->segments().size(); ++i)
        EXPECT_LT(switcher->segments()[i - 1]->geometry().x(), switcher->segments()[i]->geometry().x());
}

TEST(EditorCard, CountTitleMaximizeCloseAndPagesThatFollowTheRepository) {
    CardFixture f;
    int pagesMade = 0;
    EditorCardParts parts;
    // Replaces the real pages by labels and counts them. The counter is captured by reference and
    // declared before the card, so it outlives the callback.
    parts.page = [&](TovakContent, QWidget*) -> QWidget* {
        ++pagesMade;
        return new QLabel("page");
    };
    EditorCard card(f.peers, parts);
    card.resize(900, 600);
    card.show();
    f.model->changes.content = TovakContent::allChanges;
    f.settle();
    // In the all-changes mode the title counts every changed file of the repository, here the four
    // from ChangedRepo, and not the selected diffs.
    EXPECT_EQ(card.countTitle()->text().toStdString(), "4 个文件");
    EXPECT_TRUE(card.countTitle()->isVisibleTo(&card));
    f.model->changes.content = TovakContent::history;
    f.settle();
    EXPECT_FALSE(card.countTitle()->isVisibleTo(&card));
    // Taken after the switches above, so that the later check is about one additional page,
    // whatever number was built before.
    const int before = pagesMade;
    QWidget* page = card.page();
    f.model->changes.fileDiffs = FileDiffList{};  // unrelated change: the page stays
    f.settle();
    EXPECT_EQ(card.page(), page);
    // Another repository under the same page: the history page is built anew.
    f.model->project.repositoryURL = std::string("/elsewhere/project");
    f.settle();
    EXPECT_EQ(card.pageKind(), "history");
    // The mode is still history, so the changed repository path alone caused the one extra page.
    EXPECT_EQ(pagesMade, before + 1);
    EXPECT_NE(card.page(), page);

    // Both title buttons write to the pane layout in the settings, which is where the result is
    // read, not from the card.
    QTest::mouseClick(child<QAbstractButton>(&card, "pane-maximize"), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.model->settings.paneLayout->maximized, TovakPane::editor);
    QTest::mouseClick(child<QAbstractButton>(&card, "pane-close"), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(f.model->settings.paneLayout->closed.count(TovakPane::editor));
}

// Animations run here, under an environment that may ask for reduced motion; each is moved to
// its start and its end by hand.
struct Moving {
    // setInstant is a static switch shared by all animations, which is why this type turns it off
    // on construction and back on in the destructor; otherwise later tests would wait on
    // animations that nobody moves. The environment gets its motion setting before the root is
    // bound to it, so the widgets see the right value from the start.
    explicit Moving(QWidget* root, bool reduceMotion) {
        env.setReduceMotion(reduceMotion);
        ThemeScope::bind(root, env);
        MotionAnimation::setInstant(false);
    }
    ~Moving() { MotionAnimation::setInstant(true); }
    ThemeEnvironment env;
};

// Compares the duration and one sample of the curve, at 30 % of the way, which tells a spring from
// an ease-out of equal length. Comparing doubles exactly is fine here because the same curve
// computes the same number each time.
bool sameSpec(const MotionSpec& a, const MotionSpec& b) {
    return a.durationMs == b.durationMs && a.curve.valueForProgress(0.3) == b.curve.valueForProgress(0.3);
}

TEST(EditorCard, ANewPageFadesInWithTheSpringAfterASegmentClickAndAtOnceUnderReduceMotion) {
    // The whole scenario runs twice with a fresh fixture, once with full and once with reduced
    // motion.
    for (const bool reduceMotion : {false, true}) {
        CardFixture f;
        EditorCardParts parts;
        parts.page = [](TovakContent, QWidget*) -> QWidget* { return new QLabel("page"); };
        EditorCard card(f.peers, parts);
        card.resize(900, 600);
        // Created before the card is shown, so the first page already appears with animations
        // switched on and its missing fade is a decision of the card.
        Moving moving(&card, reduceMotion);
        card.show();
        f.settle();
        // The card's first page appears as it is.
        ASSERT_NE(card.pageFade(), nullptr);
        EXPECT_EQ(card.pageFade()->opacity(), 1.0);
        // A duration of 0 means the page was set in place rather than animated.
        EXPECT_EQ(card.pageFade()->animation().lastSpec().durationMs, 0);

        ContentModeSwitcher* switcher = card.switcher();
        ModeSegment* history = nullptr;
        for (ModeSegment* s : switcher->segments())
            if (s->mode() == TovakContent::history) history = s;
        ASSERT_NE(history, nullptr);
        history->click();
        f.settle();
        ASSERT_EQ(card.pageKind(), "history");
        // Fetched after the switch, so it belongs to the page that has just come in.
        MotionAnimation& fade = card.pageFade()->animation();
        // With reduced motion the new page is at full opacity straight away and there is no
        // animation to move by hand, so the rest of this round is skipped.
        if (reduceMotion) {
            EXPECT_NE(fade.state(), QAbstractAnimation::Running);
            EXPECT_EQ(widgetOpacity(card.page()), 1.0);
            continue;
        }
        EXPECT_TRUE(sameSpec(fade.lastSpec(), Motion::content())) << fade.lastSpec().durationMs;
        // Rewinds the fade, as some time may have passed while settling; setting the time to the
        // duration below finishes it without waiting.
        fade.setCurrentTime(0);
        EXPECT_TRUE(card.page()->isVisible());
        EXPECT_EQ(widgetOpacity(card.page()), 0.0);
        fade.setCurrentTime(fade.duration());
        EXPECT_EQ(widgetOpacity(card.page()), 1.0);
        // At the end the opacity effect is taken off the page altogether, not left in place at 1.
        EXPECT_EQ(card.page()->graphicsEffect(), nullptr);
        // The old page left as a picture fading out with the quick ease-out, taking no clicks.
        QPointer<QLabel> leaving = card.findChild<QLabel*>("editor-page-leaving");
        ASSERT_TRUE(leaving);
        EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
        MotionAnimation& out = leaving->findChild<FadePresence*>()->animation();
        EXPECT_TRUE(sameSpec(out.lastSpec(), Motion::quick()));
        out.setCurrentTime(out.duration());
        EXPECT_FALSE(leaving->isVisible());
        // Deletion is posted as an event when the fade ends. Sending the deferred deletes by hand
        // carries it out now, and the QPointer turns null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(leaving);

        // A change that no segment asked for comes in with the quick ease-out.
        f.model->changes.content = TovakContent::tasks;
        f.settle();
        EXPECT_TRUE(sameSpec(card.pageFade()->animation().lastSpec(), Motion::quick()));
    }
}

TEST(EditorCard, AChangedCountCrossFadesAndAnAppearingOneShowsAtOnce) {
    for (const bool reduceMotion : {false, true}) {
        CardFixture f;
        EditorCard card(f.peers);
        card.resize(900, 600);
        Moving moving(&card, reduceMotion);
        card.show();
        f.model->changes.content = TovakContent::diff;
        f.select({f.diff("a.txt")});
        ContentLabel* title = card.countTitle();
        // In the diff mode the title counts the selected diffs, unlike the all-changes mode with
        // its count of the repository's files.
        EXPECT_EQ(title->text().toStdString(), "1 个文件");
        // The title was hidden before, so there is no old text to fade from.
        EXPECT_FALSE(title->content().transitioning());
        f.select({f.diff("a.txt"), f.diff("notes.md")});
        EXPECT_EQ(title->text().toStdString(), "2 个文件");
        MotionAnimation& fade = title->content().animation();
        // From here the label holds two texts: text() already gives the new count, while
        // previous() keeps the old one until the fade ends.
        fade.setCurrentTime(0);
        EXPECT_TRUE(title->content().transitioning());
        EXPECT_EQ(title->content().previous().toString().toStdString(), "1 个文件");
        EXPECT_EQ(title->content().effective().kind, ContentTransition::Kind::opacity);
        // Reduced motion keeps a fade here, just with its own timing, whereas a new page in that
        // mode skips the animation.
        EXPECT_TRUE(sameSpec(fade.lastSpec(), reduceMotion ? Motion::reducedFade() : Motion::content()));
        fade.setCurrentTime(fade.duration());
        EXPECT_FALSE(title->content().transitioning());
    }
}

TEST(EditorCard, SplitMenuOnlyWithAWorkspaceAndTheCommentsButtonAfterIt) {
    CardFixture f(true);
    ASSERT_TRUE(f.model->settings.editorWorkspace.get());
    EditorCardParts parts;
    parts.editorSplitMenu = [](QWidget*) -> QWidget* { return new QToolButton; };
    EditorCard card(f.peers, parts);
    card.show();
    f.model->changes.content = TovakContent::editor;
    f.settle();
    EXPECT_EQ(card.pageKind(), "editor");
    ASSERT_NE(card.splitMenu(), nullptr);
    // Adding 1 turns the comparison into "not further right than".
    EXPECT_LT(card.splitMenu()->geometry().x(), card.commentsButton()->geometry().x() + 1);
    EXPECT_FALSE(card.commentsButton()->isVisibleTo(&card));  // no comments: no button

    ReviewComment c;
    // The comment names the open repository as its project, so it counts for this window; the
    // button then appears with a count of 1.
    c.id = "C";
    c.projectPath = f.model->project.repositoryURL->value();
    c.path = "a.txt";
    c.body = "why";
    f.model->review.reviewComments = ReviewCommentList{c};
    f.settle();
    EXPECT_TRUE(card.commentsButton()->isVisibleTo(&card));
    EXPECT_EQ(card.commentsButton()->text().toStdString(), "发送 1 条评论");
    card.commentsButton()->click();
    EXPECT_EQ(f.peers.calls, std::vector<std::string>{"sendReviewCommentsToTerminal"});

    // The content is still set to editor, but without a workspace the card drops the split menu
    // and shows the diff page instead.
    f.model->settings.editorWorkspace = nullptr;
    f.settle();
    EXPECT_EQ(card.splitMenu(), nullptr);
    EXPECT_EQ(card.pageKind(), "diff");
}

TEST(DiffPane, ShowsThePlaceholderTheDiffsOrNothingWhileLoading) {
    CardFixture f;
    DiffPane pane(f.peers);
    pane.resize(900, 600);
    pane.show();
    f.settle();
    // Files have changed but none is selected, which gives the placeholder. A clean working tree
    // gives the review-done panel instead, as a later test shows.
    EXPECT_EQ(pane.shows(), "placeholder");
    auto* empty = pane.findChild<EmptyStateView*>("diff-placeholder");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title().toStdString(), "没有待比较的改动");
    EXPECT_EQ(empty->detail().toStdString(), "选择左侧改动文件查看左右 diff；支持多选。");

    f.select({f.diff("a.txt"), f.diff("notes.md")});
    EXPECT_EQ(pane.shows(), "diffs");
    auto* title = child<QLabel>(pane.toolbar(), "diff-toolbar-title");
    EXPECT_EQ(title->text().toStdString(), "2 个文件");
    auto* apply = child<QPushButton>(pane.toolbar(), "diff-apply-files");
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->text().toStdString(), "暂存这 2 个文件");
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(f.peers.calls, std::vector<std::string>{"applySelectedFiles"});
    // The two selected diffs stay the same; the area alone turns the button from staging into
    // unstaging.
    f.model->changes.area = ChangeArea::staged;
    f.settle();
    EXPECT_EQ(child<QPushButton>(pane.toolbar(), "diff-apply-files")->text().toStdString(), "取消暂存这 2 个文件");
    EXPECT_TRUE(pane.listView()->isVisibleTo(&pane));

    // A read shorter than 150 ms never shows the badge; a longer one does until it ends.
    f.model->changes.diffLoading = true;
    f.settle();
    EXPECT_FALSE(pane.showsLoadingBadge());
    // The list stays in view during a read, but its parent is disabled, so the old diffs cannot be
    // acted upon in the meantime.
    EXPECT_FALSE(pane.listView()->parentWidget()->isEnabled());  // the stack takes no clicks
    // One millisecond before the limit, so the badge is still due to come.
    f.harness.advance(std::chrono::milliseconds(149));
    EXPECT_FALSE(pane.showsLoadingBadge());
    f.model->changes.diffLoading = false;
    f.settle();
    // Brings the total to 159 ms, past the limit counted from the start of the read. The badge
    // stays away, so the end of the read cancelled it.
    f.harness.advance(std::chrono::milliseconds(10));
    EXPECT_FALSE(pane.showsLoadingBadge());
    f.model->changes.diffLoading = true;
    f.settle();
    f.harness.advance(std::chrono::milliseconds(150));
    EXPECT_TRUE(pane.showsLoadingBadge());
    auto* badge = pane.findChild<QWidget*>("diff-loading-badge");
    EXPECT_TRUE(badge->isVisible());
    EXPECT_TRUE(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
    f.model->changes.diffLoading = false;
    f.settle();
    // It fades out with the disclosure spring and is gone at the end.
    MotionAnimation& fade = pane.badgeFade().animation();
    // The target is checked first because it holds whether the fade is still running or has
    // already finished; the next line completes it if needed.
    EXPECT_EQ(fade.target().toDouble(), 0.0);
    if (fade.state() == QAbstractAnimation::Running) fade.setCurrentTime(fade.duration());
    EXPECT_FALSE(badge->isVisible());

    // With no diffs to keep on screen, a running read leaves the pane blank instead of showing the
    // placeholder.
    f.select({});
    f.model->changes.diffLoading = true;
    f.settle();
    EXPECT_EQ(pane.shows(), "loading");
}

TEST(DiffPane, ToolbarOfOneFileFollowsItsKind) {
    CardFixture f;
    DiffPane pane(f.peers);
    pane.resize(1100, 600);
    pane.show();

    // A working-tree text file: path, area, discard, edit beside, whitespace and layout.
    f.select({f.diff("a.txt")});
    QWidget* bar = pane.toolbar();
    EXPECT_EQ(child<QLabel>(bar, "diff-toolbar-title")->text().toStdString(), "a.txt");
    EXPECT_EQ(child<QLabel>(bar, "diff-toolbar-area")->text().toStdString(), "工作区");
    for (const char* name : {"diff-discard", "diff-edit-beside", "diff-fold-whitespace", "diff-layout-picker"})
        EXPECT_TRUE(visibleIn(bar, name)) << name;
    // The button for several files is hidden for a single one.
    EXPECT_FALSE(visibleIn(bar, "diff-apply-files"));
    QTest::mouseClick(child<QPushButton>(bar, "diff-edit-beside"), Qt::LeftButton);
    EXPECT_EQ(f.peers.calls.back(), "editBeside a.txt first");
    // Discard asks first; confirming hands the file to the peers.
    QTest::mouseClick(child<QPushButton>(bar, "diff-discard"), Qt::LeftButton);
    // The click does no more than store a prompt in the model. The discard reaches the peers when
    // confirm() is called on it.
    ASSERT_TRUE(f.model->review.discardPrompt->has_value());
    f.model->review.discardPrompt->value().confirm();
    EXPECT_EQ(f.peers.calls.back(), "discardFiles a.txt");

    // A staged file: no discard.
    f.select({f.diff("staged.txt", ChangeArea::staged)});
    // The toolbar is asked for again after each change of selection, so no pointer from the
    // previous file is used.
    bar = pane.toolbar();
    EXPECT_EQ(child<QLabel>(bar, "diff-toolbar-area")->text().toStdString(), "已暂存");
    EXPECT_FALSE(visibleIn(bar, "diff-discard"));

    // A deleted file: nothing to edit beside.
    f.select({f.diff("gone.txt")});
    EXPECT_FALSE(visibleIn(pane.toolbar(), "diff-edit-beside"));

    // Markdown, rendered: stage and edit, no whitespace or layout; source: the other way round.
    f.select({f.diff("notes.md")});
    bar = pane.toolbar();
    for (const char* name : {"diff-stage-file", "diff-edit", "diff-markdown-mode"}) EXPECT_TRUE(visibleIn(bar, name)) << name;
    EXPECT_FALSE(visibleIn(bar, "diff-fold-whitespace"));
    EXPECT_FALSE(visibleIn(bar, "diff-layout-picker"));
    EXPECT_EQ(child<QPushButton>(bar, "diff-stage-file")->text().toStdString(), "暂存文件");
    QTest::mouseClick(child<QPushButton>(bar, "diff-stage-file"), Qt::LeftButton);
    EXPECT_EQ(f.peers.calls.back(), "stageFile notes.md");
    // This setting alone swaps the two sets of buttons; the selected file remains notes.md. The
    // mode switch is visible in both, so the reader can get back.
    f.model->settings.markdownDiffRendered = false;
    f.settle();
    bar = pane.toolbar();
    EXPECT_FALSE(visibleIn(bar, "diff-stage-file"));
    EXPECT_TRUE(visibleIn(bar, "diff-markdown-mode"));
    EXPECT_TRUE(visibleIn(bar, "diff-layout-picker"));
}

// Renders every line as one block and counts its calls.
struct CountingRenderer final : MarkdownBlockRenderer {
    // Mutable because renderBlocks is const and still has to count.
    mutable int calls = 0;
    // Cuts a line at its newline and ends it with a bar, so block borders are visible in the
    // joined result: "# two\n" becomes "# two|". A last line without a newline is kept whole,
    // since find then returns npos.
    std::vector<std::string> renderBlocks(const std::string& text, const std::string&) const override {
        ++calls;
        std::vector<std::string> blocks;
        for (std::string line : keptLines(text)) blocks.push_back(line.substr(0, line.find('\n')) + "|");
        return blocks;
    }
};

TEST(DiffPane, RenderedMarkdownShowsThePageFromBothVersionsAndEditsFromIt) {
    CardFixture f;
    auto renderer = std::make_shared<CountingRenderer>();
    // Both variables are filled in by the callback below, which captures them by reference, so
    // they are declared before the pane and outlive it.
    std::optional<MarkdownDiffPage> shown;
    std::function<void(std::int64_t)> edit;
    DiffPaneParts parts;
    parts.markdown.renderer = renderer;
    // Takes the place of the real reader: it keeps the page and the edit callback for the test and
    // hands back a label for the layout.
    parts.markdown.readerView = [&](const MarkdownDiffPage& page, std::function<void(std::int64_t)> onEdit, QWidget* parent) {
        shown = page;
        edit = std::move(onEdit);
        return new QLabel("reader", parent);
    };
    DiffPane pane(f.peers, parts);
    pane.resize(900, 600);
    pane.show();
    f.model->settings.markdownDiffRendered = true;
    f.select({f.diff("notes.md")});
    auto* view = pane.findChild<MarkdownDiffView*>("markdown-diff");
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(pane.listView()->isVisibleTo(&pane));
    ASSERT_EQ(view->shows(), "page");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->html, "# two|");
    // The single block differs between the versions, so block 0 is marked as modified and the old
    // text is attached at the same position.
    EXPECT_EQ(shown->marks, (std::vector<MarkdownDiffPage::Mark>{{0, 0, "mod"}}));
    EXPECT_EQ(shown->olds, (std::vector<MarkdownDiffPage::Old>{{0, "# one|"}}));
    ASSERT_TRUE(edit);
    edit(1);
    EXPECT_EQ(f.peers.calls.back(), "editFromDiffAt notes.md 1 hunk [# two\n]");

    // A busy flag leaves the page as it is; only a new version renders again.
    const int renders = renderer->calls;
    f.model->project.busy = true;
    f.settle();
    f.model->project.busy = false;
    f.settle();
    // The same pointer and an unchanged render count together show that the view was neither
    // rebuilt nor asked to render again.
    EXPECT_EQ(pane.findChild<MarkdownDiffView*>("markdown-diff"), view);
    EXPECT_EQ(renderer->calls, renders);
    f.changed.repo.write("notes.md", "# three\n");
    f.select({f.diff("notes.md")});
    // Expects more calls, not an exact number, because one new page may need both of its versions
    // rendered.
    EXPECT_GT(renderer->calls, renders);
    EXPECT_EQ(shown->html, "# three|");

    // "源码" switches to the source lines.
    f.model->settings.markdownDiffRendered = false;
    f.settle();
    EXPECT_TRUE(pane.listView()->isVisibleTo(&pane));
    // The rendered view is gone from the tree, not merely hidden behind the source list.
    EXPECT_EQ(pane.findChild<MarkdownDiffView*>("markdown-diff"), nullptr);
}

TEST(DiffPane, RenderedMarkdownWithoutARepositorySaysSoAndDeletedFilesOfferNoEdits) {
    CardFixture f;
    // Built by hand with the status pair " " and "D", git's short form for a file deleted in the
    // working tree but not in the index.
    FileDiff deleted(FileChange("old.md", std::nullopt, " ", "D", false), ChangeArea::working, "", {}, "fp", true, std::nullopt);
    EXPECT_FALSE(MarkdownDiffView::editable(deleted));
    EXPECT_TRUE(MarkdownDiffView::editable(f.diff("notes.md")));
    MarkdownDiffParts parts;
    parts.renderer = std::make_shared<CountingRenderer>();
    // Only the path is cleared; the repository object is still there, so f.diff works on the next
    // line while the view finds no folder to read the two versions from.
    f.model->project.repositoryURL = std::nullopt;
    MarkdownDiffView view(f.peers, f.diff("notes.md"), parts);
    EXPECT_EQ(view.shows(), "failed");
    EXPECT_EQ(child<QLabel>(&view, "markdown-diff-failed")->text().toStdString(),
              "无法读取这份文件的两个版本，请切到「源码」查看。");
}

TEST(DiffPane, ACleanWorkingTreeShowsTheReviewDonePanel) {
    CardFixture f;
    DiffPane pane(f.peers);
    pane.resize(900, 600);
    pane.show();
    // Commits the edits, the staged file and the deletion together, which leaves nothing changed.
    // The commit bypasses the model, so the refresh after it is needed.
    f.changed.repo.commitAll("all");
    f.model->refreshStatus(false, false);
    f.settle();
    // Checked before value() is used; an empty file list then separates a clean tree from a status
    // that was not read.
    ASSERT_TRUE(f.model->project.snapshot->has_value());
    ASSERT_TRUE(f.model->project.snapshot->value().files.empty());
    EXPECT_EQ(pane.shows(), "done");
    auto* done = pane.findChild<DoneState*>();
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->isVisibleTo(&pane));
    EXPECT_FALSE(done->rowTexts().isEmpty());
}

TEST(DiffPane, ABusyFlagOrASelectionLeavesTheListWhereTheReaderIs) {
    TestRepo repo;
    std::string before, after;
    // Every line differs between the two versions, so the diff has no unchanged stretch and is far
    // longer than the 400-pixel pane.
    for (int i = 0; i < 300; ++i) {
        before += "line " + std::to_string(i) + "\n";
        after += "changed " + std::to_string(i) + "\n";
    }
    repo.write("long.txt", before);
    repo.commitAll("long");
    repo.write("long.txt", after);
    WindowFixture f;
    f.open(repo.path());
    DiffPane pane(f.peers);
    pane.resize(900, 400);
    pane.show();
    const FileDiff diff = f.model->project.repository->diff(f.model->project.snapshot->value().files[0], ChangeArea::working);
    f.model->changes.fileDiffs = FileDiffList{diff};
    f.settle();
    QScrollBar* bar = pane.listView()->verticalScrollBar();
    // setValue clamps to the maximum, so without this length the position would not be 400 and the
    // checks below would compare the wrong number.
    ASSERT_GT(bar->maximum(), 400);
    bar->setValue(400);
    f.model->project.busy = true;
    f.settle();
    f.model->project.busy = false;
    f.settle();
    EXPECT_EQ(bar->value(), 400);
    // Selects a single line through its id; all 300 lines changed, so the first hunk certainly has
    // a fourth line. The list has to show the selection without scrolling back to the top.
    f.model->changes.selectedLines = LineSelection{{"long.txt", {diff.hunks()[0].lines[3].id}}};
    f.settle();
    EXPECT_EQ(bar->value(), 400);
}

struct FakeSession : TerminalSessionBase {
    // id and name belong to the base class, so they are assigned in the body and not in the
    // initializer list.
    FakeSession(std::string i, std::string n) {
        id = std::move(i);
        name = std::move(n);
    }
    std::optional<std::string> currentDirectory() const override { return std::nullopt; }
};

struct TerminalFixture : WindowFixture {
    // Declared before the card, as are the sessions. Members are destroyed in reverse order, so
    // the card and its terminal view go before the emulator they draw from.
    TerminalEmulator emulator{8, 40};
    std::shared_ptr<FakeSession> one = std::make_shared<FakeSession>("T1", "zsh");
    std::shared_ptr<FakeSession> two = std::make_shared<FakeSession>("T2", "zsh");
    std::unique_ptr<TerminalCard> card;
    TerminalFixture() {
        TerminalCardParts parts;
        // Just T1 has an emulator; for any other session the factory gets null.
        parts.terminalView = terminalViewFactory([this](const TerminalSessionBase& s) -> TerminalEmulator* {
            return s.id == "T1" ? &emulator : nullptr;
        });
        card = std::make_unique<TerminalCard>(peers, parts);
        card->resize(700, 400);
        card->show();
        settle();
    }
    // Sets the tab list and the selected terminal together, because the card hides its title bar
    // while no terminal is selected, even if there are tabs.
    void showTabs() {
        model->settings.terminalTabs = TerminalSessionList{one, two};
        model->settings.terminalSession = one;
        settle();
    }
};

TEST(TerminalCard, EmptyWithoutATerminalThenTabsAndTheAITab) {
    TerminalFixture f;
    EXPECT_FALSE(f.card->titleBar()->isVisibleTo(f.card.get()));
    f.model->settings.terminalTabs = TerminalSessionList{f.one};
    f.settle();
    EXPECT_FALSE(f.card->titleBar()->isVisibleTo(f.card.get()));  // tabs, but no selected terminal

    f.showTabs();
    EXPECT_TRUE(f.card->titleBar()->isVisibleTo(f.card.get()));
    // Two sessions share the name "zsh"; the second gets a number so that the tabs can be told
    // apart.
    EXPECT_EQ(f.card->tabTitles(), (std::vector<std::string>{"zsh", "zsh 2"}));
    PaneTabGroup* tabs = f.card->tabs();
    ASSERT_NE(tabs, nullptr);
    // Two terminals and the AI tab, which comes last.
    ASSERT_EQ(tabs->tabs().size(), 3u);
    EXPECT_EQ(tabs->tabs()[1]->text().toStdString(), "zsh 2");
    EXPECT_EQ(tabs->tabs()[2]->text().toStdString(), "AI");
    EXPECT_TRUE(tabs->tabs()[0]->selected());
    ASSERT_TRUE(qobject_cast<TovakTerminalView*>(f.card->terminalView()));
    // Nothing is stored for a project without terminal columns.
    EXPECT_TRUE(f.model->settings.terminalColumns->empty());

    // The peers record the request and change nothing, so the selection and the tab widgets stay
    // as they are and the next click can use the same list.
    QTest::mouseClick(tabs->tabs()[1], Qt::LeftButton);
    QTest::mouseClick(tabs->tabs()[2], Qt::LeftButton);
    EXPECT_EQ(f.peers.calls, (std::vector<std::string>{"selectTerminal T2", "openAgentTab"}));

    // The agent tab: the agent pane over the terminal, which stays in place and takes no clicks.
    struct Agent : AgentSession {
        // No attention is reported, so the dot on the tab comes from the unseen flag alone.
        std::optional<AgentAttention> attention() const override { return std::nullopt; }
    };
    auto agent = std::make_shared<Agent>();
    agent->unseen = true;
    f.model->settings.agentSessions = AgentSessionList{agent};
    f.settle();
    EXPECT_EQ(f.card->tabs()->tabs()[2]->text().toStdString(), "AI •");
    f.model->settings.aiTabSelected = true;
    f.settle();
    tabs = f.card->tabs();
    EXPECT_EQ(tabs->tabs()[2]->text().toStdString(), "AI");  // no dot while it is shown
    EXPECT_TRUE(tabs->tabs()[2]->selected());
    EXPECT_FALSE(tabs->tabs()[0]->selected());
    ASSERT_NE(f.card->agentPane(), nullptr);
    // The terminal stays visible underneath, so mouse events have to be switched off for it; they
    // come back once the agent tab is left.
    EXPECT_TRUE(f.card->terminalView()->isVisibleTo(f.card.get()));
    EXPECT_TRUE(f.card->terminalView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    f.model->settings.aiTabSelected = false;
    f.settle();
    EXPECT_EQ(f.card->agentPane(), nullptr);
    EXPECT_FALSE(f.card->terminalView()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(TerminalCard, TheAgentPaneFadesInWithTheSpringAndOutWithTheQuickEaseOut) {
    TerminalFixture f;
    Moving moving(f.card.get(), false);
    f.showTabs();
    f.model->settings.aiTabSelected = true;
    f.settle();
    // A QPointer, because the test goes on to watch the widget being deleted.
    QPointer<QWidget> agent = f.card->agentPane();
    ASSERT_NE(agent, nullptr);
    auto* fade = agent->findChild<FadePresence*>();
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(sameSpec(fade->animation().lastSpec(), Motion::content()));
    // It comes in from 8 points to the right, over the whole body.
    fade->animation().setCurrentTime(0);
    EXPECT_EQ(widgetOpacity(agent), 0.0);
    // At time 0 the pane has its full size and is merely shifted by 8 pixels; at the end it
    // matches the body exactly.
    EXPECT_EQ(agent->geometry(), agent->parentWidget()->rect().translated(8, 0));
    fade->animation().setCurrentTime(fade->animation().duration());
    EXPECT_EQ(widgetOpacity(agent), 1.0);
    EXPECT_EQ(agent->geometry(), agent->parentWidget()->rect());
    // Resized after the animation has ended, to see that the pane still follows the body and does
    // not keep the geometry the animation gave it.
    f.card->resize(760, 420);
    f.settle();
    EXPECT_EQ(agent->geometry(), agent->parentWidget()->rect());

    // Leaving, it stays over the terminal, takes no clicks, fades and then goes.
    f.model->settings.aiTabSelected = false;
    f.settle();
    // The card lets go of the pane at once, while the widget itself lives on until its fade-out
    // has finished.
    EXPECT_EQ(f.card->agentPane(), nullptr);
    ASSERT_TRUE(agent);
    EXPECT_TRUE(agent->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The same FadePresence handles both directions, so its last spec is now that of the way out.
    MotionAnimation& out = fade->animation();
    EXPECT_TRUE(sameSpec(out.lastSpec(), Motion::quick()));
    out.setCurrentTime(out.duration() / 2);
    EXPECT_GT(widgetOpacity(agent), 0.0);
    EXPECT_LT(widgetOpacity(agent), 1.0);
    out.setCurrentTime(out.duration());
    EXPECT_FALSE(agent->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(agent);
}

TEST(TerminalCard, TwoColumnsShowTheCountAndTheColumnView) {
    TerminalFixture f;
    // Columns are stored per project under the repository path, so a path has to be set before the
    // map below can be keyed by it.
    f.model->project.repositoryURL = std::string("/work/project");
    f.showTabs();
    // The first column holds T1 and has it selected; the second is added empty with an id of its
    // own. The fractions need one entry per column and add up to 1.
    PaneColumns columns({"T1"}, std::string("T1"));
    columns.columns.push_back(PaneColumn{});
    columns.columns.back().id = "second";
    columns.fractions = {0.5, 0.5};
    f.model->settings.terminalColumns = PaneColumnsMap{{f.model->project.repositoryURL->value_or(""), columns}};
    f.settle();
    // With more than one column the title bar shows a text title instead of the tab group.
    EXPECT_EQ(f.card->tabs(), nullptr);
    auto* title = qobject_cast<QLabel*>(f.card->titleWidget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text().toStdString(), "终端  2 个");
    ASSERT_NE(f.card->columnsView(), nullptr);
}

TEST(TerminalCard, ToolbarActionsAndTheSelectionAssist) {
    TerminalFixture f;
    f.showTabs();
    f.card->toolButton("terminal-new")->click();
    f.card->toolButton("terminal-reopen")->click();
    f.card->toolButton("terminal-all")->click();
    // Two calls for three clicks: showing all terminals sets a flag in the settings and does not
    // go through the peers.
    EXPECT_EQ(f.peers.calls, (std::vector<std::string>{"newTerminal", "reopenTerminal"}));
    EXPECT_TRUE(f.model->settings.showAllTerminals);
    f.model->settings.allTerminalCountOutsideProject = 3;
    f.settle();
    EXPECT_EQ(f.card->toolButton("terminal-all")->text().toStdString(), "3");
    EXPECT_EQ(f.card->toolButton("terminal-all")->accessibleName().toStdString(), "全部终端，3 个");

    // Nothing selected: a beep and nothing else.
    f.card->toolButton("terminal-explain")->click();
    EXPECT_EQ(f.peers.beeps, 1);
    EXPECT_TRUE(f.peers.assists.empty());
    // The text goes into T1's emulator, the one behind the visible terminal, so selecting
    // everything picks it up.
    f.emulator.feed("make: *** [all] Error 2");
    auto* view = qobject_cast<TovakTerminalView*>(f.card->terminalView());
    view->selectAll();
    f.card->toolButton("terminal-translate")->click();
    ASSERT_EQ(f.peers.assists.size(), 1u);
    // rfind with position 0 tests for a prefix, because more text follows the selection in the
    // recorded request.
    EXPECT_EQ(f.peers.assists[0].rfind("translate:make: *** [all] Error 2", 0), 0u) << f.peers.assists[0];
    EXPECT_NE(f.peers.assists[0].find(":终端选中内容"), std::string::npos);

    // Split: refused with the reason as help.
    f.peers.splitReason = "终端太窄，放不下两栏。";
    // The reason is a plain field of the peers that announces no change. Switching the theme makes
    // the card refresh and ask for it again; the same step is used below when splitting is
    // allowed.
    f.model->settings.theme = TovakTheme::fromRawValue("zinc").value();
    f.settle();
    QToolButton* split = f.card->toolButton("terminal-split");
    EXPECT_EQ(split->toolTip().toStdString(), "不能拆分：终端太窄，放不下两栏。");
    EXPECT_FALSE(split->isEnabled());
    // Allowed again: its two items split to the left and to the right, with no tab named.
    f.peers.splitReason.reset();
    f.model->settings.theme = TovakTheme::fromRawValue("indigo").value();
    f.settle();
    // The button obtained before the refresh is still the one in use, now enabled again.
    EXPECT_TRUE(split->isEnabled());
    split->menu()->actions()[0]->trigger();
    split->menu()->actions()[1]->trigger();
    EXPECT_EQ(f.peers.calls.back(), "splitTerminal right");
    EXPECT_EQ(f.peers.calls[f.peers.calls.size() - 2], "splitTerminal left");
}

TEST(TerminalCard, RenamePromptAnswersOnlyToItsButtonsOrEscape) {
    TerminalFixture f;
    f.showTabs();
    f.card->openRename(f.two);
    SheetOverlay* prompt = f.card->renamePrompt();
    ASSERT_TRUE(prompt->isVisible());
    // The field starts with the session's own name, "zsh", and not with the numbered tab title
    // "zsh 2".
    EXPECT_EQ(f.card->renameField()->text().toStdString(), "zsh");
    EXPECT_EQ(f.card->renameField()->placeholderText().toStdString(), "例如 agent、测试");
    // A click near the corner of the overlay, away from the input, must not close the prompt and
    // lose what was typed.
    QTest::mouseClick(prompt, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(prompt->isVisible());
    QTest::keyClick(f.card->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_TRUE(f.peers.calls.empty());

    // An empty name goes to the model unchanged (the tab then shows the program's title).
    f.card->openRename(f.two);
    f.card->renameField()->clear();
    QTest::mouseClick(f.card->findChild<QPushButton*>("terminal-rename-ok"), Qt::LeftButton);
    EXPECT_FALSE(prompt->isVisible());
    f.card->openRename(f.one);
    f.card->renameField()->setText("agent");
    QTest::mouseClick(f.card->findChild<QPushButton*>("terminal-rename-cancel"), Qt::LeftButton);
    // Opened a second time for the same terminal after a cancel, now confirmed with Return.
    f.card->openRename(f.one);
    f.card->renameField()->setText("agent");
    QTest::keyClick(f.card->renameField(), Qt::Key_Return);
    // Four prompts were opened and two led to a call. Escape and the cancel button sent nothing,
    // although a new name had been typed before the cancel.
    EXPECT_EQ(f.peers.calls, (std::vector<std::string>{"renameTerminal T2 []", "renameTerminal T1 [agent]"}));
}

TEST(TerminalCard, WidthDecidesWhetherThePaneHasRoomToSplit) {
    TerminalFixture f;
    f.showTabs();
    // The two widths enclose the limit: 470 is too narrow for a split and 480 is enough. The card
    // stores its answer in the settings under its pane, and at() would throw if there were no
    // entry.
    f.card->resize(470, 400);
    f.settle();
    EXPECT_EQ(f.model->settings.splitRoom->at(TovakPane::terminal), false);
    f.card->resize(480, 400);
    f.settle();
    EXPECT_EQ(f.model->settings.splitRoom->at(TovakPane::terminal), true);
}

} // namespace
} // namespace tovak
