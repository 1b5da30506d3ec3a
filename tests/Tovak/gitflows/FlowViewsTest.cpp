// The git-flow sheets, prompts and notices over a real repository on the offscreen platform:
// each shows the model's state and drives the flows; and screenshots of each
// (build/screenshots/gitflows-*.png).
#include "tests/Tovak/gitflows/FlowFixture.h"

#include "Tovak/gitflows/views/OperationNotice.h"
#include "Tovak/gitflows/views/PullSheet.h"
#include "Tovak/gitflows/views/RefPrompts.h"
#include "Tovak/gitflows/views/RemoteCheckStatus.h"
#include "Tovak/gitflows/views/RemoteToolbarButton.h"
#include "Tovak/gitflows/views/RemotesSheet.h"
#include "Tovak/gitflows/views/RestoreConflictNotice.h"
#include "Tovak/gitflows/views/StashSheet.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/ThemedSegmented.h"
#include "Tovak/theme/views/TovakStyle.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::FlowFixture;

QString qs(const char* utf8) { return QString::fromUtf8(utf8); }

// A window with the toolbar's remote button and status line at the top, and one sheet over it.
struct Window {
    explicit Window(FlowFixture& f) {
        TovakStyle::install();
        // Screenshots show where motion ends, not a frame of it.
        MotionAnimation::setInstant(true);
        ThemeScope::bind(&window, ThemeEnvironment::shared());
        window.resize(960, 680);
        auto* stack = new QVBoxLayout(&window);
        auto* top = new QHBoxLayout;
        top->addStretch(1);
        top->addWidget(new RemoteToolbarButton(*f.model));
        top->addStretch(1);
        stack->addLayout(top);
        stack->addWidget(new RemoteCheckStatus(*f.model));
        stack->addStretch(1);
        window.show();
    }
    SheetOverlay* present(QWidget* sheet) {
        auto* overlay = new SheetOverlay(&window);
        overlay->setContent(sheet);
        overlay->present();
        return overlay;
    }
    void settle(FlowFixture& f) {
        for (int i = 0; i < 3; ++i) {
            f.settle();
            QCoreApplication::processEvents();
        }
    }
    void screenshot(const char* name) {
        QDir().mkpath(TOVAK_SCREENSHOT_DIR);
        ASSERT_TRUE(window.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/gitflows-" + name + ".png"));
    }
    template <class T>
    T* find(const char* name) {
        T* found = window.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QWidget window;
};

TEST(PullSheetView, ShowsThePlanAndTheCommandOfTheChosenWayAndRunsIt) {
    FlowFixture f;
    f.pushFromElsewhere("b.txt", "b\ntheirs\n");
    f.repo.write("c.txt", "mine\n");
    f.repo.commitAll("mine");
    f.reload();
    Window w(f);
    w.present(new PullSheet(*f.model));
    f.flows->openPull();
    w.settle(f);
    auto* command = w.find<QLabel>("pull-command");
    EXPECT_EQ(command->text(), qs("git rebase origin/main"));
    auto* kind = w.find<ThemedSegmented>("pull-kind");
    kind->setSelection(QVariant(int(GitRepository::PullKind::fastForward)));
    w.settle(f);
    EXPECT_EQ(command->text(), qs("git merge --ff-only origin/main"));
    EXPECT_TRUE(w.find<QLabel>("pull-blocker")->text().contains(qs("不能直接快进")));
    EXPECT_FALSE(w.find<QPushButton>("pull-confirm")->isEnabled());
    w.screenshot("pull-blocked");

    f.model->flows.pullKind = GitRepository::PullKind::merge;
    w.settle(f);
    EXPECT_EQ(command->text(), qs("git merge --no-edit origin/main"));
    w.screenshot("pull");
    QTest::mouseClick(w.find<QPushButton>("pull-confirm"), Qt::LeftButton);
    w.settle(f);
    EXPECT_EQ(f.undoTitle(), "拉取（合并）");
    EXPECT_FALSE(f.model->flows.showPull);
}

TEST(StashSheetView, ListsTheParkedChangesWithTheirPlanAndDropsOne) {
    FlowFixture f;
    f.repo.write("a.txt", "one\nparked\nthree\n");
    f.reload();
    f.flows->stashChanges("写到一半的登录页", false);
    f.settle();
    f.repo.write("b.txt", "b\nsecond\n");
    f.repo.write("c.txt", "new\n");
    f.reload();
    f.flows->stashChanges("", false);
    f.settle();
    f.repo.write("a.txt", "one\nnow\nthree\n");
    f.reload();
    Window w(f);
    w.present(new StashSheet(*f.model));
    f.flows->openStashes();
    w.settle(f);
    ASSERT_EQ(f.model->flows.stashEntries->size(), 2u);
    w.find<StashSheet>("stash-sheet")->show(f.model->flows.stashEntries->at(1).id);
    w.settle(f);
    EXPECT_TRUE(w.find<QWidget>("stash-patch")->isVisible());
    w.screenshot("stash");

    QTest::mouseClick(w.find<QPushButton>("stash-drop-0"), Qt::LeftButton);
    w.settle(f);
    EXPECT_EQ(f.model->flows.stashEntries->size(), 1u);
    EXPECT_EQ(f.undoTitle(), "删除暂放的改动：2 个文件：b.txt、c.txt");
}

TEST(RemotesSheetView, ListsTheRemotesMaskedAndHintsAtWhatWasTyped) {
    FlowFixture f;
    f.git({"remote", "add", "upstream", "https://user:secret@example.com/team/project.git"});
    f.reload();
    Window w(f);
    w.present(new RemotesSheet(*f.model));
    f.flows->openRemotes();
    w.settle(f);
    for (QLabel* label : w.window.findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("secret"));
    auto* name = w.find<QWidget>("remote-add-name")->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, "origin");
    w.settle(f);
    EXPECT_EQ(w.find<QLabel>("remote-add-hint")->text(), qs("已经有叫 origin 的远端了"));
    EXPECT_FALSE(w.find<QPushButton>("remote-add")->isEnabled());
    w.screenshot("remotes");
    QTest::mouseClick(w.find<QPushButton>("remote-remove-upstream"), Qt::LeftButton);
    w.settle(f);
    EXPECT_EQ(f.git({"remote"}), "origin\n");
}

TEST(RefPromptsView, AsksForTheRequestChecksTheNameAndAnswersOrCancels) {
    FlowFixture f;
    Window w(f);
    RefPrompts prompts(*f.model, &w.window);
    EXPECT_FALSE(prompts.overlay()->isVisible());
    f.model->flows.refPrompt = RefPrompt::createAndSwitch();
    w.settle(f);
    ASSERT_TRUE(prompts.overlay()->isVisible());
    auto* name = w.find<QLineEdit>("ref-prompt-name");
    QTest::keyClicks(name, "main");
    EXPECT_EQ(w.find<QLabel>("ref-prompt-hint")->text(), qs("已经有叫 main 的分支了。"));
    EXPECT_FALSE(w.find<QPushButton>("ref-prompt-confirm")->isEnabled());
    name->clear();
    QTest::keyClicks(name, "feature/login");
    EXPECT_TRUE(w.find<QPushButton>("ref-prompt-confirm")->isEnabled());
    w.screenshot("ref-prompt");
    QTest::mouseClick(w.find<QPushButton>("ref-prompt-confirm"), Qt::LeftButton);
    w.settle(f);
    EXPECT_FALSE(prompts.overlay()->isVisible());
    EXPECT_EQ(f.git({"rev-parse", "--abbrev-ref", "HEAD"}), "feature/login\n");

    f.model->flows.refPrompt = RefPrompt::deleteTag("v1");
    w.settle(f);
    EXPECT_FALSE(w.find<QLineEdit>("ref-prompt-name")->isVisible());
    w.screenshot("ref-confirm");
    QTest::keyClick(w.find<QWidget>("ref-prompt"), Qt::Key_Escape);
    w.settle(f);
    EXPECT_FALSE(f.model->flows.refPrompt.get());
    EXPECT_FALSE(prompts.overlay()->isVisible());
}

TEST(NoticesView, TheStoppedRebaseAndTheConflictedRestoreOfferTheirWayOut) {
    FlowFixture f;
    f.repo.write("a.txt", "one\nparked\nthree\n");
    f.reload();
    f.flows->stashChanges("parked", false);
    f.settle();
    f.repo.write("a.txt", "one\ncommitted\nthree\n");
    f.repo.commitAll("later");
    f.reload();
    f.flows->openStashes();
    f.settle();
    f.flows->restoreStash(f.model->flows.stashEntries->front());
    f.settle();
    ASSERT_FALSE(f.model->flows.conflictedRestores->empty());
    Window w(f);
    auto* layout = static_cast<QVBoxLayout*>(w.window.layout());
    layout->insertWidget(2, new RestoreConflictNotice(*f.model));
    layout->insertWidget(3, new OperationNotice(*f.model, RepositoryOperation::rebase));
    w.settle(f);
    EXPECT_FALSE(w.find<QPushButton>("operation-continue")->isEnabled());  // a conflict is left
    w.screenshot("notices");
    QTest::mouseClick(w.find<QPushButton>("restore-take-back"), Qt::LeftButton);
    w.settle(f);
    EXPECT_TRUE(f.model->flows.conflictedRestores->empty());
    EXPECT_EQ(f.repo.read("a.txt"), "one\ncommitted\nthree\n");
    EXPECT_FALSE(w.find<QPushButton>("restore-take-back")->isVisible());
}

TEST(RemoteCheckStatusView, FollowsTheChecksAndShowsTheirFailure) {
    FlowFixture f;
    RemoteCheckStatus status(*f.model);
    EXPECT_EQ(status.text(), qs("还没有检查过远端"));
    f.git({"remote", "set-url", "origin", "/nowhere/at/all.git"});
    f.flows->checkRemotes();
    QCoreApplication::processEvents();
    EXPECT_EQ(status.text(), qs("正在检查远端…"));
    f.settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(status.text().startsWith(qs("检查远端失败：")));
    EXPECT_TRUE(status.text().contains("/nowhere/at/all.git")) << status.text().toStdString();
}

} // namespace
} // namespace tovak
