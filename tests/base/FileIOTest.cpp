#include "TovakCore/base/FileIO.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tovak;
using tovak::test::TempDir;

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(FileIO, BoundedReadHandlesLimitsLinksAndFifos) {
    TempDir dir;
    test::writeFile(dir / "exact", std::string(100, 'x'));
    test::writeFile(dir / "over", std::string(101, 'x'));
    ASSERT_EQ(::symlink((dir / "exact").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);

    EXPECT_EQ(readFileBounded(dir / "exact", 100).status, BoundedRead::Status::ok);
    EXPECT_EQ(readFileBounded(dir / "exact", 100).data.size(), 100u);
    EXPECT_EQ(readFileBounded(dir / "over", 100).status, BoundedRead::Status::tooLarge);
    EXPECT_EQ(readFileBounded(dir / "link", 100).status, BoundedRead::Status::symlink);
    EXPECT_EQ(readFileBounded(dir / "fifo", 100).status, BoundedRead::Status::notRegular); // no hang
    EXPECT_EQ(readFileBounded(dir / "folder", 100).status, BoundedRead::Status::notRegular);
    EXPECT_EQ(readFileBounded(dir / "missing", 100).status, BoundedRead::Status::missing);
    EXPECT_EQ(readFileBounded(dir / "exact", SIZE_MAX).status, BoundedRead::Status::ok); // no overflow
}

TEST(FileIO, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    TempDir dir;
    std::string path = dir / "state.json";
    writeFileAtomically(path, "one", 0644);
    EXPECT_EQ(test::readFile(path), "one");
    EXPECT_EQ(modeOf(path), 0644u);
    writeFileAtomically(path, "two");
    EXPECT_EQ(test::readFile(path), "two");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(test::sh("ls -A " + test::quote(dir.path())).out, "state.json\n");
    EXPECT_THROW(writeFileAtomically(dir / "no/such/folder/x", "x"), FileError);
}

TEST(FileIO, RenameNeverReplaces) {
    TempDir dir;
    test::writeFile(dir / "a", "a");
    test::writeFile(dir / "b", "b");
    ::mkdir((dir / "empty").c_str(), 0700);
    ::mkdir((dir / "src").c_str(), 0700);
    try {
        renameNoReplace(dir / "a", dir / "b");
        FAIL() << "replaced an existing file";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), EEXIST);
    }
    // Plain rename(2) would silently replace an empty folder; this must not.
    EXPECT_THROW(renameNoReplace(dir / "src", dir / "empty"), FileError);
    renameNoReplace(dir / "a", dir / "c");
    EXPECT_EQ(test::readFile(dir / "c"), "a");
    EXPECT_EQ(test::readFile(dir / "b"), "b");
}

TEST(FileIO, PrivateFoldersAndTheRuntimeFolder) {
    TempDir dir;
    std::string nested = dir / "a/b/c";
    ensurePrivateDirectory(nested);
    EXPECT_EQ(modeOf(nested), 0700u);
    ::chmod(nested.c_str(), 0755);
    ensurePrivateDirectory(nested);
    EXPECT_EQ(modeOf(nested), 0700u);
    test::writeFile(dir / "file", "x");
    EXPECT_THROW(ensurePrivateDirectory(dir / "file"), FileError);

    std::string runtime = userRuntimeDirectory();
    EXPECT_EQ(runtime, std::string(::getenv("XDG_RUNTIME_DIR")));
    std::string made;
    {
        TemporaryDirectory t("probe-");
        made = t.path();
        EXPECT_EQ(parentPath(made), runtime);
        EXPECT_EQ(modeOf(made), 0700u);
        test::writeFile(made + "/inner/file", "x");
    }
    EXPECT_FALSE(pathExists(made));
}

TEST(FileIO, RuntimeFolderFallbackRefusesAnUnsafeFolder) {
    std::string saved = ::getenv("XDG_RUNTIME_DIR");
    TempDir open;
    ::chmod(open.path().c_str(), 0755);
    ::setenv("XDG_RUNTIME_DIR", open.path().c_str(), 1);
    // A world-readable XDG_RUNTIME_DIR is not used; the fallback under /tmp is private.
    std::string chosen = userRuntimeDirectory();
    EXPECT_NE(chosen, open.path());
    EXPECT_EQ(chosen, "/tmp/tovak-" + std::to_string(::geteuid()));
    EXPECT_EQ(modeOf(chosen), 0700u);
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST(FileIO, PathHelpers) {
    EXPECT_EQ(normalizePath("/a/./b//c/../d/"), "/a/b/d");
    EXPECT_EQ(normalizePath("/../x"), "/x");
    EXPECT_EQ(normalizePath("a/../../b"), "../b");
    EXPECT_EQ(parentPath("/a/b"), "/a");
    EXPECT_EQ(parentPath("/a"), "/");
    EXPECT_EQ(lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(joinPath("/a/", "/b"), "/b");
}

} // namespace
