#include "tests/git/history/HistoryTestSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using namespace tovak;
using namespace tovak::test;

namespace {

std::string trashFolder() { return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash"; }

TEST(ProjectFiles, NewFilePathTable) {
    struct Case {
        const char* typed;
        const char* folder;
        const char* path;  // nullptr: refused with `text`
        const char* text;
    };
    const char* bad = "文件名不能包含空的路径段、. 、.. 或 .git。";
    for (const Case& c : std::vector<Case>{
             {"  notes.md \n", "docs", "docs/notes.md", nullptr},
             {"/notes.md", "docs", "notes.md", nullptr},
             {"//deep/x", "", "deep/x", nullptr},
             {"a//b", "", nullptr, bad},
             {"a/./b", "", nullptr, bad},
             {"../x", "", nullptr, bad},
             {".GIT/config", "", nullptr, bad},
             {"sub/.Git", "", nullptr, bad},
             {"a/", "", nullptr, "文件名不能以 / 结尾。"},
             {"  ", "docs", nullptr, "请输入文件名。"},
         }) {
        if (c.path) {
            EXPECT_EQ(GitRepository::newFilePath(c.typed, c.folder), c.path) << c.typed;
        } else {
            EXPECT_EQ(refusal([&] { GitRepository::newFilePath(c.typed, c.folder); }), c.text) << c.typed;
        }
    }
    EXPECT_EQ(refusal([&] { GitRepository::newFilePath(std::string("a\0b", 3), ""); }), bad);
}

TEST(ProjectFiles, CreateFile) {
    TestRepo repo;
    TempDir outside("outside-");
    GitRepository git(repo.path());
    git.createFile("new/dir/file.txt");
    EXPECT_TRUE(isRegularFile(repo / "new/dir/file.txt"));
    EXPECT_EQ(repo.read("new/dir/file.txt"), "");
    EXPECT_EQ(refusal([&] { git.createFile("new/dir/file.txt"); }), "已经有 new/dir/file.txt 了。");
    sh("ln -s nowhere dangling", repo.path());
    EXPECT_EQ(refusal([&] { git.createFile("dangling"); }), "已经有 dangling 了。");

    sh("ln -s " + quote(outside.path()) + " link", repo.path());
    EXPECT_EQ(refusal([&] { git.createFile("link/dir/file.txt"); }), "link 是符号链接，不在里面放文件。");
    EXPECT_FALSE(pathExists(outside / "dir"));
    repo.write("plain", "x");
    EXPECT_EQ(refusal([&] { git.createFile("plain/x"); }), "已经有一个叫 plain 的文件，不能把它当文件夹。");
    EXPECT_EQ(refusal([&] { git.createFile("../escape"); }), "路径不在项目内：../escape");
}

TEST(ProjectFiles, RenameFilesAndFolders) {
    TestRepo repo;
    TempDir outside("outside-");
    writeFile(outside / "victim.txt", "outside\n");
    repo.write("a.txt", "a\n");
    repo.write("b.txt", "b\n");
    repo.write("src/main.c", "int main;\n");
    GitRepository git(repo.path());

    EXPECT_EQ(refusal([&] { git.renameFile("a.txt", "A.txt"); }), "只改字母大小写暂不支持。");
    EXPECT_EQ(refusal([&] { git.renameFile("a.txt", "b.txt"); }), "已经有 b.txt 了。");
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    EXPECT_EQ(repo.read("b.txt"), "b\n");
    EXPECT_EQ(refusal([&] { git.renameFile("src", "s"); }), "src 不是普通文件，不能在这里改名。");
    EXPECT_EQ(refusal([&] { git.renameFile("gone.txt", "g"); }), "gone.txt 不是普通文件，不能在这里改名。");
    EXPECT_NO_THROW(git.renameFile("a.txt", "a.txt"));
    git.renameFile("a.txt", "moved/into/a.txt");
    EXPECT_EQ(repo.read("moved/into/a.txt"), "a\n");

    // The source's parents are checked for links too: nothing is taken out through one.
    sh("ln -s " + quote(outside.path()) + " out", repo.path());
    EXPECT_EQ(refusal([&] { git.renameFile("out/victim.txt", "stolen.txt"); }), "out 是符号链接，不移动它里面的文件。");
    EXPECT_EQ(test::readFile(outside / "victim.txt"), "outside\n");
    EXPECT_FALSE(pathExists(repo / "stolen.txt"));
    EXPECT_EQ(refusal([&] { git.renameFile("b.txt", "out/b.txt"); }), "out 是符号链接，不在里面放文件。");

    EXPECT_EQ(refusal([&] { git.renameFolder("src", "SRC"); }), "只改字母大小写暂不支持。");
    EXPECT_EQ(refusal([&] { git.renameFolder("src", "src/old"); }), "不能把文件夹挪进它自己里面。");
    EXPECT_EQ(refusal([&] { git.renameFolder("b.txt", "c"); }), "b.txt 不是文件夹，不能在这里改名。");
    EXPECT_EQ(git.renameFolder("src", "src"), UndoStep::group({}));
    UndoStep step = git.renameFolder("src", "src2");
    EXPECT_EQ(step, UndoStep::move("src", "src2"));
    EXPECT_EQ(repo.read("src2/main.c"), "int main;\n");
    UndoStep redo = git.undo(step);
    EXPECT_EQ(repo.read("src/main.c"), "int main;\n");
    EXPECT_FALSE(pathExists(repo / "src2"));
    git.undo(redo);
    EXPECT_EQ(repo.read("src2/main.c"), "int main;\n");
}

TEST(ProjectFiles, TrashAndUndo) {
    TestRepo repo;
    TempDir outside("outside-");
    writeFile(outside / "victim.txt", "outside\n");
    repo.write("notes/todo.md", "one\n");
    GitRepository git(repo.path());

    UndoStep step = git.trashItem("notes/todo.md");
    ASSERT_TRUE(step.is<UndoStep::Trash>());
    const auto& trash = step.as<UndoStep::Trash>();
    EXPECT_EQ(trash.path, "notes/todo.md");
    ASSERT_TRUE(trash.trashed);
    EXPECT_EQ(*trash.trashed, trashFolder() + "/files/todo.md");
    EXPECT_FALSE(pathExists(repo / "notes/todo.md"));
    EXPECT_EQ(test::readFile(*trash.trashed), "one\n");
    std::string info = test::readFile(trashFolder() + "/info/todo.md.trashinfo");
    EXPECT_TRUE(startsWith(info, "[Trash Info]\nPath=" + repo.path() + "/notes/todo.md\nDeletionDate=")) << info;

    // A second item of the same name gets its own place.
    repo.write("todo.md", "two\n");
    UndoStep second = git.trashItem("todo.md");
    EXPECT_EQ(*second.as<UndoStep::Trash>().trashed, trashFolder() + "/files/todo.2.md");

    UndoStep redo = git.undo(step);
    EXPECT_EQ(redo, UndoStep::trash("notes/todo.md", std::nullopt));
    EXPECT_EQ(repo.read("notes/todo.md"), "one\n");
    EXPECT_FALSE(pathExists(trashFolder() + "/files/todo.md"));
    EXPECT_FALSE(pathExists(trashFolder() + "/info/todo.md.trashinfo"));  // the record goes with it
    UndoStep again = git.undo(redo);
    ASSERT_TRUE(again.as<UndoStep::Trash>().trashed);
    EXPECT_FALSE(pathExists(repo / "notes/todo.md"));

    // Emptying the Trash ends the undo with its message.
    removeTree(trashFolder());
    EXPECT_EQ(refusal([&] { git.undo(second); }),
              "废纸篓里已经找不到 todo.md 了（可能已经清空或被放回），没法撤销。");

    EXPECT_EQ(refusal([&] { git.trashItem("never.txt"); }), "never.txt 已经不在了。");
    sh("ln -s " + quote(outside.path()) + " out", repo.path());
    EXPECT_EQ(refusal([&] { git.trashItem("out/victim.txt"); }), "out 是符号链接，不移动它里面的文件。");
    EXPECT_EQ(test::readFile(outside / "victim.txt"), "outside\n");
    // A link itself can go to the Trash (it is the item, not a parent).
    UndoStep link = git.trashItem("out");
    EXPECT_FALSE(pathExists(repo / "out"));
    EXPECT_EQ(test::readFile(outside / "victim.txt"), "outside\n");
    git.undo(link);
    EXPECT_TRUE(pathExists(repo / "out"));
}

TEST(ProjectFiles, TrashOnAnotherFileSystem) {
    // A rename cannot cross file systems: an item there goes to that file system's own trash.
    struct stat shm, data;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(std::getenv("XDG_DATA_HOME"), &data) != 0 || shm.st_dev == data.st_dev ||
        ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    char folder[] = "/dev/shm/tovak-trash-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string own = "/dev/shm/.Trash-" + std::to_string(::getuid());
    const bool hadTrash = pathExists(own);
    shOk("git init -q . && mkdir sub && echo x > sub/item.txt", folder);
    {
        GitRepository git(folder);
        UndoStep step = git.trashItem("sub/item.txt");
        const std::string trashed = *step.as<UndoStep::Trash>().trashed;
        EXPECT_EQ(parentPath(trashed), own + "/files");
        const std::string record = own + "/info/" + lastPathComponent(trashed) + ".trashinfo";
        std::string info = test::readFile(record);
        // Paths in a file system's own trash are relative to its top folder.
        EXPECT_TRUE(startsWith(info, "[Trash Info]\nPath=" + std::string(folder).substr(9) + "/sub/item.txt\n")) << info;
        git.undo(step);
        EXPECT_EQ(test::readFile(std::string(folder) + "/sub/item.txt"), "x\n");
        EXPECT_FALSE(pathExists(record));
    }
    removeTree(folder);
    if (!hadTrash) removeTree(own);
}

} // namespace
