/*
 * Checks the file helpers against a real file system: bounded reads, atomic writes and the removal
 * of their leftovers, renames, private folders and path arithmetic. Process identities belong here
 * because a temporary file carries its writer's identity in its name, and the cleanup uses that to
 * tell an abandoned write from one still under way. The runtime-folder tests read and change
 * XDG_RUNTIME_DIR, which is state shared by the whole process.
 */
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/ProcessIdentity.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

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
    // The link is refused although its target fits the limit.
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
    // Without a mode argument the file gets 0600, even though the one it replaces had 0644.
    writeFileAtomically(path, "two");
    EXPECT_EQ(test::readFile(path), "two");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(test::sh("ls -A " + test::quote(dir.path())).out, "state.json\n");
    EXPECT_THROW(writeFileAtomically(dir / "no/such/folder/x", "x"), FileError);
}

TEST(FileIO, AWriteCutShortIsRemovedOnceItsWriterIsGone) {
    TempDir dir;
    // A writer that dies halfway: the file-size limit stops it with SIGXFSZ in the middle of the
    // write, after part of the bytes reached the temporary file.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        // The first 4096 bytes of the 1 MiB write fit and the rest raises SIGXFSZ, whose default
        // action kills the child. If the write succeeded instead, the child would exit normally
        // and the WIFSIGNALED check below would fail.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        writeFileAtomically(dir / "workspace.json", std::string(1 << 20, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::string left = test::sh("ls -A " + test::quote(dir.path())).out;
    // The temporary name is a dot, the target name, ".tmp-", the writer's pid and start ticks, and
    // a suffix. Searching backwards from position 0 makes rfind a test for the prefix.
    ASSERT_EQ(left.rfind(".workspace.json.tmp-" + std::to_string(child) + "-", 0), 0u) << left;

    // Beside it: a write of this process under way, one of a process that had this number
    // before, and names that only look alike.
    const std::string self = ProcessIdentity::current().text();
    // This process holds the pid with other start ticks, so the identity belongs to no running
    // process.
    const ProcessIdentity before{::getpid(), ProcessIdentity::current().startTicks + 1};
    // These must survive, in order: a running writer, no identity in the name, a suffix of four
    // characters instead of six, no leading dot, and extra text at the end.
    const std::vector<std::string> kept{".a.tmp-" + self + "-Ab12Z9", ".b.tmp-Ab12Z9", ".c.tmp-" + before.text() + "-Ab12",
                                        "d.tmp-" + before.text() + "-Ab12Z9", ".e.tmp-" + before.text() + "-Ab12Z9.bak"};
    for (const std::string& name : kept) test::writeFile(dir / name, "x");
    test::writeFile(dir / (".f.tmp-" + before.text() + "-Ab12Z9"), "x");
    ASSERT_EQ(::mkdir((dir / (".g.tmp-" + before.text() + "-Ab12Z9")).c_str(), 0700), 0);

    // The two are the child's leftover, whose writer waitpid has already reaped, and .f. The
    // folder .g has a matching name but is kept, since it is not a regular file.
    EXPECT_EQ(removeAbandonedAtomicWrites(dir.path()), 2u);
    std::vector<std::string> expected = kept;
    expected.push_back(".g.tmp-" + before.text() + "-Ab12Z9");
    // Byte order matches what ls prints under LC_ALL=C.
    std::sort(expected.begin(), expected.end());
    std::string listing;
    for (const std::string& name : expected) listing += name + "\n";
    EXPECT_EQ(test::sh("LC_ALL=C ls -A " + test::quote(dir.path())).out, listing);
    EXPECT_EQ(removeAbandonedAtomicWrites(dir / "missing"), 0u);
}

TEST(FileIO, ProcessIdentitiesTellEndedProcessesFromRunningOnes) {
    const ProcessIdentity self = ProcessIdentity::current();
    EXPECT_EQ(self.pid, ::getpid());
    EXPECT_GT(self.startTicks, 0u);
    EXPECT_EQ(ProcessIdentity::of(::getpid()), self);
    EXPECT_TRUE(self.isRunning());
    EXPECT_EQ(ProcessIdentity::parse(self.text()), self);
    std::optional<ProcessIdentity> parent = ProcessIdentity::of(::getppid());
    ASSERT_TRUE(parent);
    EXPECT_TRUE(parent->isRunning());
    EXPECT_FALSE((ProcessIdentity{self.pid, self.startTicks + 1}.isRunning())) << "the number came back for a later process";

    // $$ is the shell's own pid, and that shell has ended by the time sh returns. Its identity is
    // therefore genuine but no longer running.
    std::string stat = test::sh("cat /proc/$$/stat").out;
    std::optional<std::uint64_t> ticks = parseStartTicks(stat);
    ASSERT_TRUE(ticks);
    EXPECT_FALSE((ProcessIdentity{static_cast<pid_t>(std::stol(stat)), *ticks}.isRunning()));
    EXPECT_FALSE(ProcessIdentity::of(static_cast<pid_t>(std::stol(stat))));

    // The name may hold blanks and parentheses; the fields count from the last ")".
    std::string odd = "42 (a) b (c)) S 1 42 42 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 987654 0 0";
    EXPECT_EQ(parseStartTicks(odd), 987654u);
    EXPECT_FALSE(parseStartTicks("42 (short) S 1 2 3"));
    // One spelling per identity is accepted: no signs, blanks, leading zeros or third part. A pid
    // of 0 and one too large for pid_t are refused too, whereas zero start ticks are valid.
    for (const char* bad : {"", "12", "12-", "-5", "0-5", "012-5", "12-05", "+1-2", "1-2-3", " 1-2", "99999999999-1"}) {
        EXPECT_FALSE(ProcessIdentity::parse(bad)) << bad;
    }
    EXPECT_EQ(ProcessIdentity::parse("12-0"), (ProcessIdentity{12, 0}));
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
        // The code is checked as well, so that a failure for some other reason does not pass as a
        // refusal to replace.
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
    // The folder exists by now with mode 0755, so this call has to tighten it, not just create it.
    ensurePrivateDirectory(nested);
    EXPECT_EQ(modeOf(nested), 0700u);
    test::writeFile(dir / "file", "x");
    EXPECT_THROW(ensurePrivateDirectory(dir / "file"), FileError);

    std::string runtime = userRuntimeDirectory();
    // The variable must be set in the test environment and name a private folder, or the fallback
    // would be chosen.
    EXPECT_EQ(runtime, std::string(::getenv("XDG_RUNTIME_DIR")));
    std::string made;
    {
        TemporaryDirectory t("probe-");
        made = t.path();
        EXPECT_EQ(parentPath(made), runtime);
        EXPECT_EQ(modeOf(made), 0700u);
        // Leaves a file in a subfolder, so the destructor has to remove a whole tree.
        test::writeFile(made + "/inner/file", "x");
    }
    EXPECT_FALSE(pathExists(made));
}

TEST(FileIO, RuntimeFolderFallbackRefusesAnUnsafeFolder) {
    // Copied into a string because setenv may invalidate the pointer from getenv. It is put back
    // at the end, since other tests in this process read the variable.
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
    // The first ".." cancels a, and the second has nothing left to cancel, so a relative path
    // keeps it. In the absolute path above it is dropped at the root.
    EXPECT_EQ(normalizePath("a/../../b"), "../b");
    EXPECT_EQ(parentPath("/a/b"), "/a");
    EXPECT_EQ(parentPath("/a"), "/");
    EXPECT_EQ(lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(joinPath("/a", "b"), "/a/b");
    // An absolute second part replaces the first.
    EXPECT_EQ(joinPath("/a/", "/b"), "/b");
}

} // namespace
