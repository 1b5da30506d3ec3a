// The project file actions and their undo over a real repository: create (folders included),
// rename a file and a folder, move to the freedesktop Trash and back, and the refusals.
#include "tests/Tovak/gitflows/FlowFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovak {
namespace {

using test::FlowFixture;
namespace fs = std::filesystem;

TEST(FileActions, CreatingMakesTheEmptyFileOpensItAndUndoRemovesIt) {
    FlowFixture f;
    f.flows->createFile("notes/today.md", "docs");
    f.settle();
    EXPECT_EQ(f.errorMessage(), "");
    ASSERT_TRUE(fs::exists(f.repo / "docs/notes/today.md"));
    EXPECT_EQ(f.repo.read("docs/notes/today.md"), "");
    EXPECT_EQ(f.undoTitle(), "新建 docs/notes/today.md");
    EXPECT_EQ(f.model->project.activity->front().details, "已新建 docs/notes/today.md。Ctrl+Alt+Z 可撤销。");
    EXPECT_EQ(f.h.peers.madeEditors.begin()->second->opened.back(), "docs/notes/today.md");

    f.undoLatest();
    EXPECT_FALSE(fs::exists(f.repo / "docs/notes/today.md"));

    // An existing item is never replaced; a name leaving the project is refused before git.
    f.flows->createFile("a.txt", "");
    f.settle();
    EXPECT_EQ(f.errorMessage(), "已经有 a.txt 了。");
    EXPECT_EQ(f.repo.read("a.txt"), "one\ntwo\nthree\n");
    f.flows->createFile("../outside.txt", "");
    f.settle();
    EXPECT_EQ(f.model->project.activity->front().title, "新建文件失败");
    EXPECT_FALSE(fs::exists(fs::path(f.repo.path()).parent_path() / "outside.txt"));
}

TEST(FileActions, RenamingAFileOrAFolderMovesItReopensItsTabsAndUndoMovesItBack) {
    struct Case {
        const char* path;
        const char* name;
        const char* target;
        const char* probe;  // a file that moves with it
    };
    const Case cases[] = {{"a.txt", "renamed.txt", "renamed.txt", ""}, {"src", "lib", "lib", "/deep/x.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FlowFixture f;
        f.repo.write("src/deep/x.txt", "x\n");
        f.repo.commitAll("folder");
        f.reload();
        f.flows->renameFile(c.path, c.name);
        f.settle();
        EXPECT_EQ(f.errorMessage(), "");
        EXPECT_TRUE(fs::exists(f.repo / (std::string(c.target) + c.probe)));
        EXPECT_FALSE(fs::exists(f.repo / c.path));
        EXPECT_EQ(f.undoTitle(), std::string("重命名 ") + c.path + " → " + c.target);
        EXPECT_EQ(f.calls, (std::vector<std::string>{std::string("move:") + c.path + ">" + c.target}));
        f.undoLatest();
        EXPECT_TRUE(fs::exists(f.repo / (std::string(c.path) + c.probe)));
        EXPECT_FALSE(fs::exists(f.repo / c.target));
    }
}

TEST(FileActions, TrashingMovesTheItemToTheTrashAndUndoBringsItBack) {
    FlowFixture f;
    f.repo.write("old/keep.txt", "keep\n");
    f.reload();
    f.flows->trashFile("old");
    f.settle();
    EXPECT_EQ(f.errorMessage(), "");
    EXPECT_FALSE(fs::exists(f.repo / "old"));
    const auto trashed = f.undoStack().back().step.as<UndoStep::Trash>().trashed;
    ASSERT_TRUE(trashed);
    EXPECT_TRUE(fs::exists(*trashed + "/keep.txt")) << *trashed;
    EXPECT_EQ(f.model->project.activity->front().details, "已把 old 移到废纸篓。Ctrl+Alt+Z 可撤销。");
    EXPECT_EQ(f.calls, (std::vector<std::string>{"close:old"}));
    f.undoLatest();
    EXPECT_EQ(f.repo.read("old/keep.txt"), "keep\n");
    EXPECT_FALSE(fs::exists(*trashed));
}

TEST(FileActions, UnsavedEditsOfTheItemOrInsideItRefuseWithTheBlockersText) {
    FlowFixture f;
    f.unsaved = {"src/deep/x.txt"};
    EXPECT_EQ(f.flows->fileActionBlocker("src/deep/x.txt"), "编辑器里还有没保存的改动，先保存");
    EXPECT_EQ(f.flows->fileActionBlocker("src"), "编辑器里还有没保存的改动，先保存");
    EXPECT_EQ(f.flows->fileActionBlocker("sr"), std::nullopt);
    EXPECT_EQ(f.flows->fileActionBlocker("src/deep/x"), std::nullopt);
    f.repo.write("src/deep/x.txt", "x\n");
    f.flows->renameFile("src", "lib");
    EXPECT_EQ(f.errorMessage(), "编辑器里还有没保存的改动，先保存再改名。");
    f.flows->trashFile("src");
    EXPECT_EQ(f.errorMessage(), "编辑器里还有没保存的改动，先保存再删除。");
    f.settle();
    EXPECT_TRUE(fs::exists(f.repo / "src/deep/x.txt"));
    EXPECT_TRUE(f.undoStack().empty());

    // The ignore rule waits for a saved .gitignore.
    f.unsaved = {".gitignore"};
    f.flows->ignore("build", false);
    f.settle();
    EXPECT_EQ(f.errorMessage(), "请先保存编辑器里的 .gitignore。");
    EXPECT_FALSE(fs::exists(f.repo / ".gitignore"));
}

TEST(FileActions, IgnoringAnUntrackedFolderAddsItsRuleWithUndo) {
    FlowFixture f;
    f.repo.write(".gitignore", "*.log\n");
    f.repo.commitAll("ignore logs");
    f.repo.write("build/out.o", "o\n");
    f.reload();
    f.flows->ignore("build", false);
    f.settle();
    EXPECT_FALSE(f.model->flows.refPrompt.get());
    EXPECT_EQ(f.repo.read(".gitignore"), "*.log\n/build/\n");
    EXPECT_EQ(f.git({"status", "--porcelain"}), " M .gitignore\n");
    f.undoLatest();
    EXPECT_EQ(f.repo.read(".gitignore"), "*.log\n");
}

TEST(Presentation, TheFormulasOpenRenderedInTheEditor) {
    FlowFixture f;
    f.repo.write("docs/formulas.md", "# Formulas\n");
    f.reload();
    f.flows->runPresentation("formulas");
    auto& editor = *f.h.peers.madeEditors.begin()->second;
    EXPECT_EQ(editor.opened.back(), "docs/formulas.md");
    EXPECT_TRUE(editor.isReading(editor.columns().activeID));
    // Asked again, it stays rendered rather than toggling back to the source.
    f.flows->runPresentation("formulas");
    EXPECT_TRUE(editor.isReading(editor.columns().activeID));
}

} // namespace
} // namespace tovak
