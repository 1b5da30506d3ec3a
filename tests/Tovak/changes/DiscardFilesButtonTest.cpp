// The discard-files button over a real repository: its label for new and tracked files, what
// disables it and what its help says then, that it reads its blocker again when it paints, and
// that a click only asks: the files go after the confirmation, as one step that undo brings back.
// The change list's menus carry the same command. Screenshot: build/screenshots/changes-discard-*.png.
#include "Tovak/changes/views/ChangeListView.h"
#include "Tovak/changes/views/DiscardFilesButton.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "tests/Tovak/changes/CardFixture.h"
#include "tests/Tovak/support/FakeEditorWorkspace.h"

#include "TovakCore/base/FileIO.h"

#include <QDir>
#include <QHBoxLayout>
#include <QMenu>

namespace tovak::test {
namespace {

// Expected as the help both for an enabled button and for one with no files. Only a blocker such
// as a conflict or an unsaved document replaces it.
const QString undoHelp = QString::fromUtf8("确认后执行，Ctrl+Alt+Z 可撤销");

// Matches the whole text and looks only at the menu's own actions, not into submenus. Null means
// the menu does not offer the command, which the tests below check for directly.
QAction* actionTitled(QMenu& menu, const QString& title) {
    for (QAction* a : menu.actions())
        if (a->text() == title) return a;
    return nullptr;
}

TEST(DiscardFilesButton, LabelEnablementAndHelpFollowTheFilesAndWhatBlocksThem) {
    CardFixture f;
    // With -N git records the path but not its content, so the file is in the index and still
    // counts as new. The assertion below makes sure the second case really has such a file.
    f.git({"add", "-N", "notes/todo.txt"});
    f.repo.write("later.txt", "untracked\n");
    f.reload();
    ASSERT_EQ(f.file("notes/todo.txt")->worktreeCode, "A") << "added with intent to add";
    // The conflict exists only in this copy: both codes are set to U by hand while the repository
    // stays unconflicted. The blocker is therefore found from the FileChange values passed in.
    FileChange conflicted = *f.file("a.txt");
    conflicted.indexCode = "U";
    conflicted.worktreeCode = "U";
    struct Case {
        const char* what;
        std::vector<FileChange> files;
        const char* label;
        bool enabled;
        QString help;
    };
    const std::vector<Case> cases{
        {"untracked", f.files({"later.txt"}), "删除新文件…", true, undoHelp},
        {"intent to add counts as new", f.files({"notes/todo.txt", "later.txt"}), "删除新文件…", true, undoHelp},
        {"one tracked file among new ones", f.files({"later.txt", "a.txt"}), "丢弃改动…", true, undoHelp},
        {"nothing", {}, "删除新文件…", false, undoHelp},
        {"a conflict", {conflicted, *f.file("docs/guide.md")}, "丢弃改动…", false, QString::fromUtf8("先解决冲突，再丢弃改动。")},
    };
    for (const Case& c : cases) {
        DiscardFilesButton button(*f.model, c.files);
        EXPECT_EQ(button.text(), QString::fromUtf8(c.label)) << c.what;
        EXPECT_EQ(button.isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(button.toolTip(), c.help) << c.what;
    }

    DiscardFilesButton button(*f.model, f.files({"a.txt"}));
    // Qt paints only visible widgets, so without show() the repaint() at the end of this test
    // would do nothing and the blocker would not be read again.
    button.show();
    f.model->project.busy = true;
    QApplication::processEvents();
    EXPECT_FALSE(button.isEnabled()) << "busy";
    f.model->project.busy = false;
    QApplication::processEvents();
    EXPECT_TRUE(button.isEnabled());

    // An unsaved editor document of the file blocks it; once saved, the next paint frees it
    // (saving announces nothing the button could listen to).
    auto editor = std::make_shared<FakeEditorWorkspace>(f.root());
    editor->unsaved = {"a.txt"};
    f.model->settings.editorWorkspace = EditorWorkspacePointer(editor);
    QApplication::processEvents();
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), QString::fromUtf8("编辑器里还有没保存的改动，先保存。"));
    // This changes only the fake's own set. No model property is assigned, so nothing but the
    // following repaint can enable the button.
    editor->unsaved.clear();
    // repaint() paints before it returns, unlike update(), so the checks need no event processing
    // in between.
    button.repaint();
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), undoHelp);
}

TEST(DiscardFilesButton, AClickOnlyAsksAndTheConfirmedDiscardIsUndone) {
    CardFixture f;
    // The modified, uncommitted content. It is compared once after the click, to show that nothing
    // was touched, and again after the undo.
    const std::string changed = f.repo.read("a.txt");
    DiscardFilesButton button(*f.model, f.files({"a.txt", "notes/todo.txt"}));
    EXPECT_TRUE(isDestructive(&button));
    button.click();
    pump(f);
    ASSERT_TRUE(f.model->review.discardPrompt->has_value());
    // A copy, because the model's prompt is cleared before confirm() is called. A reference into
    // the optional would no longer be valid by then.
    const DiscardPrompt prompt = *f.model->review.discardPrompt.get();
    EXPECT_EQ(prompt.title, "丢弃改动？");
    EXPECT_EQ(prompt.action, "丢弃改动");
    EXPECT_NE(prompt.message.find("会删除 1 个新文件。"), std::string::npos);
    EXPECT_EQ(f.repo.read("a.txt"), changed) << "nothing goes before the confirmation";
    EXPECT_TRUE(pathExists(f.repo.path() + "/notes/todo.txt"));

    f.model->review.discardPrompt = std::nullopt;
    prompt.confirm();
    pump(f);
    EXPECT_EQ(f.status("a.txt"), "--") << "back to the commit";
    EXPECT_FALSE(pathExists(f.repo.path() + "/notes/todo.txt")) << "the new file is deleted";
    // The first character is the index state and the second the work tree's, with a dot for
    // unchanged. An unstaged edit (.M) and a staged one (M.) of files outside the button's list
    // both survive.
    EXPECT_EQ(f.status("docs/guide.md"), ".M") << "other files stay";
    EXPECT_EQ(f.status("src/app/main.cpp"), "M.");

    f.undo();
    EXPECT_EQ(f.repo.read("a.txt"), changed);
    EXPECT_EQ(f.repo.read("notes/todo.txt"), "new file\n");
    EXPECT_EQ(f.status("notes/todo.txt"), "??");
    f.redo();
    EXPECT_EQ(f.status("a.txt"), "--");
    EXPECT_FALSE(pathExists(f.repo.path() + "/notes/todo.txt"));
}

TEST(DiscardFilesButton, TheChangeListMenusCarryTheSameCommand) {
    CardFixture f;
    ChangeListView list(*f.model, f.ops);
    list.resize(340, 400);
    // The test owns each menu it gets. A later menu.reset() deletes the previous one with its
    // actions, so pointers such as discard must not be used after that.
    std::unique_ptr<QMenu> menu(list.menuFor({"working:a.txt", "working:notes/todo.txt"}, nullptr));
    ASSERT_TRUE(menu);
    ASSERT_GE(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8("暂存 2 个文件"));
    QAction* discard = menu->actions()[1];
    EXPECT_EQ(discard->text(), QString::fromUtf8("丢弃改动…")) << "right after the stage item";
    EXPECT_TRUE(discard->isEnabled());
    EXPECT_EQ(discard->toolTip(), undoHelp);
    discard->trigger();
    pump(f);
    ASSERT_TRUE(f.model->review.discardPrompt->has_value()) << "the menu asks too";
    EXPECT_EQ(f.status("a.txt"), ".M");
    // The function is copied out first, since clearing the prompt destroys the one stored in it.
    const auto confirm = f.model->review.discardPrompt.get()->confirm;
    f.model->review.discardPrompt = std::nullopt;
    confirm();
    pump(f);
    EXPECT_EQ(f.status("a.txt"), "--");
    f.undo();
    EXPECT_EQ(f.status("a.txt"), ".M");

    // A folder of new files offers to delete them; the staged side offers no discard.
    menu.reset(list.menuFor({"folder:notes"}, nullptr));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(actionTitled(*menu, QString::fromUtf8("删除新文件…")));
    menu.reset(list.menuFor({"staged:src/app/main.cpp"}, nullptr));
    ASSERT_TRUE(menu);
    // Both titles are looked for because the command's label depends on the files. Checking one
    // alone could miss an item that appears under the other.
    EXPECT_FALSE(actionTitled(*menu, QString::fromUtf8("丢弃改动…")));
    EXPECT_FALSE(actionTitled(*menu, QString::fromUtf8("删除新文件…")));
    // Busy is set before the menu is built. The item is still listed then, only disabled.
    f.model->project.busy = true;
    menu.reset(list.menuFor({"working:a.txt"}, nullptr));
    EXPECT_FALSE(actionTitled(*menu, QString::fromUtf8("丢弃改动…"))->isEnabled());
    f.model->project.busy = false;

    // A file in conflict keeps the item, disabled, saying why.
    f.prepareConflictingBranch();
    // A cherry-pick that stops on a conflict exits with an error. The "|| true" hides that from
    // run(), as the conflict it leaves behind is what the test needs.
    f.repo.run("git cherry-pick other >/dev/null 2>&1 || true");
    f.reload();
    ASSERT_TRUE(f.file("c.txt") && f.file("c.txt")->isConflict());
    menu.reset(list.menuFor({"working:c.txt"}, nullptr));
    ASSERT_TRUE(menu);
    QAction* blocked = actionTitled(*menu, QString::fromUtf8("丢弃改动…"));
    ASSERT_TRUE(blocked);
    EXPECT_FALSE(blocked->isEnabled());
    EXPECT_EQ(blocked->toolTip(), QString::fromUtf8("先解决冲突，再丢弃改动。"));
}

// Checks only that the images can be written, not how they look. Each one shows the deletion
// label, the discard label and a button disabled by a conflict.
TEST(DiscardFilesButton, Screenshots) {
    CardFixture f;
    for (const auto& [theme, dark] : {std::pair{"lime", false}, std::pair{"indigo", true}}) {
        ThemeEnvironment env;
        env.setTheme(TovakTheme::unchecked(theme));
        env.setAppearance(dark ? TovakAppearance::dark : TovakAppearance::light);
        QWidget frame;
        ThemeScope::bind(&frame, env);
        auto* row = new QHBoxLayout(&frame);
        // Adding a button to the frame's layout makes the frame its parent, so the buttons are
        // deleted with the frame at the end of each round.
        row->addWidget(new DiscardFilesButton(*f.model, f.files({"notes/todo.txt"})));
        row->addWidget(new DiscardFilesButton(*f.model, f.files({"a.txt", "notes/todo.txt"})));
        FileChange conflicted = *f.file("a.txt");
        conflicted.indexCode = conflicted.worktreeCode = "U";
        row->addWidget(new DiscardFilesButton(*f.model, {conflicted}));
        frame.resize(360, 48);
        frame.show();
        QApplication::processEvents();
        // Saving a pixmap does not create directories. mkpath also succeeds when the folder is
        // already there, as in the second round.
        QDir().mkpath(TOVAK_SCREENSHOT_DIR);
        ASSERT_TRUE(frame.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/changes-discard-" + (dark ? "dark" : "light") + ".png"));
    }
}

} // namespace
} // namespace tovak::test
