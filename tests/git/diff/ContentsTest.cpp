// Content diffs of bytes in memory, line counts, file bytes and safe work-tree paths.
#include "TovakCore/git/FileContents.h"

#include "TovakCore/base/FileIO.h"
#include "tests/git/diff/DiffTestSupport.h"

#include <dirent.h>

using namespace tovak;
using namespace tovak::test;

namespace {

using S = std::string;

// Collects entry names in the user's runtime directory that begin with "tovak-replay-". A
// directory that cannot be opened gives an empty list, the same result as one with no such
// entries.
std::vector<S> replayFolders() {
    std::vector<S> found;
    DIR* dir = ::opendir(userRuntimeDirectory().c_str());
    if (!dir) return found;
    while (dirent* e = ::readdir(dir)) {
        if (startsWith(e->d_name, "tovak-replay-")) found.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return found;
}

// git takes its path from repo, so repo has to stay declared first: members are initialised in
// declaration order and destroyed in reverse.
struct Fixture {
    TestRepo repo;
    GitRepository git{repo.path()};
};

TEST(ContentDiff, ComparesBytesAndLeavesNoFolderBehind) {
    Fixture f;
    f.repo.write("seed", "x\n");
    f.repo.commitAll();
    // A folder left by an earlier run would make the later emptiness checks fail for the wrong
    // reason, so the test stops here if one exists.
    ASSERT_TRUE(replayFolders().empty());
    // An absent optional means that side does not exist, which is not the same as an empty string.
    // The letter is "A" whenever before is absent, even if after is absent too, "D" when only
    // after is absent, and "M" otherwise. The binary case passes a length of 2 because a plain C
    // string would end at its first NUL.
    struct Case {
        const char* name;
        std::optional<S> before, after;
        S letter;
        std::optional<S> notice;
        size_t hunks;
    } cases[] = {
        {"both absent", std::nullopt, std::nullopt, "A", S("这一轮前后内容相同。"), 0},
        {"equal", S("a\n"), S("a\n"), "M", S("这一轮前后内容相同。"), 0},
        {"changed", S("a\nb\n"), S("a\nc\n"), "M", std::nullopt, 1},
        {"new", std::nullopt, S("n\n"), "A", std::nullopt, 1},
        {"removed", S("r\n"), std::nullopt, "D", std::nullopt, 1},
        {"binary", S("\0\1", 2), S("\0\2", 2), "M", S("二进制文件，没有文本差异。"), 0},
    };
    for (const auto& c : cases) {
        FileDiff d = f.git.contentDiff("src/x.txt", c.before, c.after);
        EXPECT_EQ(d.file().path, "src/x.txt") << c.name;
        EXPECT_EQ(d.file().worktreeCode, c.letter) << c.name;
        EXPECT_EQ(d.file().indexCode, ".") << c.name;
        EXPECT_EQ(d.notice(), c.notice) << c.name;
        EXPECT_EQ(d.hunks().size(), c.hunks) << c.name;
        EXPECT_FALSE(d.isPartialSupported());
        EXPECT_EQ(d.area(), ChangeArea::working);
        // The bytes themselves become the version on each side, and an absent side stays absent.
        EXPECT_EQ(d.versions()->old, c.before ? std::optional<FileVersion>(FileVersion::bytes(*c.before)) : std::nullopt);
        EXPECT_EQ(d.versions()->new_, c.after ? std::optional<FileVersion>(FileVersion::bytes(*c.after)) : std::nullopt);
        EXPECT_TRUE(replayFolders().empty()) << c.name;
    }
    // Path and old text are equal in both calls, so only the new text can make the fingerprints
    // differ.
    EXPECT_NE(f.git.contentDiff("p", S("a\n"), S("b\n")).fingerprint(), f.git.contentDiff("p", S("a\n"), S("c\n")).fingerprint());

    // A git that fails: its error, and still no folder left.
    TempDir dir("git-fails-");
    writeFile(dir / "git", "#!/bin/sh\necho 'broken diff' >&2\nexit 2\n");
    sh("chmod +x " + quote(dir / "git"));
    {
        GitOverride use(dir / "git");
        Failure failure = failureOf([&] { f.git.contentDiff("p", S("a\n"), S("b\n")); });
        EXPECT_EQ(failure.kind, TovakError::Kind::git);
        EXPECT_TRUE(contains(failure.message, "broken diff"));
    }
    EXPECT_TRUE(replayFolders().empty());
    std::stop_source stop;
    // Stopping before the call makes the cancellation certain instead of a matter of timing.
    stop.request_stop();
    EXPECT_THROW(f.git.contentDiff("p", S("a\n"), S("b\n"), stop.get_token()), CancelledError);
    EXPECT_TRUE(replayFolders().empty());
}

// Keys are the area, a colon and the path; values are added and removed lines.
TEST(LineCounts, CountsBothAreasAndBoundedUntrackedFiles) {
    Fixture f;
    f.repo.write("both.txt", "1\n2\n");
    f.repo.commitAll();
    f.repo.write("both.txt", "1\n2\n3\n");
    f.repo.git({"add", "both.txt"});
    // both.txt now has 2 lines in HEAD, 3 in the index and 1 in the work tree. Staged compares
    // HEAD with the index and gives {1, 0}; working compares the index with the work tree and
    // gives {0, 2}.
    f.repo.write("both.txt", "1\n");
    f.repo.write("three.txt", "a\nb\nc\n");
    // The last line has no line break but still counts, so the result is 3 as for three.txt.
    f.repo.write("three-open.txt", "a\nb\nc");
    f.repo.write("empty.txt", "");
    f.repo.write("newline.txt", "\n");
    // 9999 bytes and a line break make exactly the limit of 10000 passed below, which is still
    // counted. over.txt has 10001 bytes and gets no entry.
    f.repo.write("limit.txt", S(9999, 'x') + "\n");
    f.repo.write("over.txt", S(10000, 'x') + "\n");
    // The NUL is byte 8000 here and byte 8001 in the next file. Only the first is treated as
    // binary and left out; both files are below the size limit, so size is not the reason.
    f.repo.write("nul-early.txt", S(7999, 'x') + S("\0", 1) + "\n");
    f.repo.write("nul-late.txt", S(8000, 'x') + S("\0", 1) + "\n");
    // A plain blocking open of a FIFO for reading waits for a writer, and none exists here, so
    // such an open would hang the test.
    f.repo.run("mkfifo pipe && mkdir folder && ln -s three.txt link && ln -s /etc/passwd outside");
    std::vector<S> untracked = {"three.txt", "three-open.txt", "empty.txt", "newline.txt", "limit.txt", "over.txt",
                                "nul-early.txt", "nul-late.txt", "pipe", "folder", "link", "outside", "../x", "/etc/passwd",
                                "missing.txt", ""};
    // both.txt is not in the list: tracked changes are counted anyway, and the list only adds
    // untracked files.
    auto counts = f.git.lineCounts(untracked, 10000);
    std::map<S, LineCount> expected = {
        {"staged:both.txt", {1, 0}},      {"working:both.txt", {0, 2}},    {"working:three.txt", {3, 0}},
        {"working:three-open.txt", {3, 0}}, {"working:empty.txt", {0, 0}}, {"working:newline.txt", {1, 0}},
        {"working:limit.txt", {1, 0}},    {"working:nul-late.txt", {1, 0}},
    };
    // Comparing the whole map also proves that the FIFO, folder, links, outside paths, missing
    // file and empty path left no entry.
    EXPECT_EQ(counts, expected);
    // A negative limit admits nothing; it does not mean unlimited.
    EXPECT_EQ(f.git.lineCounts({"three.txt"}, -1).count("working:three.txt"), 0u);
}

TEST(FileBytes, BoundedReadsOfEverySide) {
    Fixture f;
    f.repo.write("a.txt", "0123456789");
    f.repo.commitAll();
    f.repo.write("w.txt", "work");
    f.repo.run("mkfifo pipe && ln -s w.txt link");
    auto& g = f.git;
    EXPECT_EQ(g.bytes(FileVersion::object("HEAD:a.txt"), 10), "0123456789");
    // A name starting with a colon is the index copy, which equals HEAD after the commit.
    EXPECT_EQ(g.bytes(FileVersion::object(":a.txt"), 10), "0123456789");
    // The limit is inclusive: ten bytes pass with 10 and fail with 9. Too much data is an error,
    // never a shortened result.
    EXPECT_EQ(errorKind([&] { g.bytes(FileVersion::object("HEAD:a.txt"), 9); }), TovakError::Kind::outputLimit);
    EXPECT_EQ(errorKind([&] { g.bytes(FileVersion::object("HEAD:a.txt"), -1); }), TovakError::Kind::outputLimit);
    EXPECT_EQ(g.bytes(FileVersion::object("HEAD:a.txt"), std::numeric_limits<std::int64_t>::max()), "0123456789")
        << "no overflow at the largest limit";
    // A missing object is an empty result, unlike an exceeded limit, which throws.
    EXPECT_FALSE(g.bytes(FileVersion::object("HEAD:missing"), 10));
    LoggingGit log;
    {
        GitOverride use(log.path());
        EXPECT_FALSE(g.bytes(FileVersion::object("HEAD"), 10)) << "no colon";
        // This name has a colon but begins like a command-line option, so it must be turned down
        // before git sees it.
        EXPECT_FALSE(g.bytes(FileVersion::object("--output=x:y"), 10));
        EXPECT_EQ(g.bytes(FileVersion::bytes(S(50, 'b')), 3), S(50, 'b')) << "bytes in memory come back whatever the limit";
    }
    EXPECT_TRUE(log.commands().empty());

    EXPECT_EQ(g.bytes(FileVersion::worktree("w.txt"), 4), "work");
    EXPECT_EQ(g.bytes(FileVersion::worktree("w.txt"), std::numeric_limits<std::int64_t>::max()), "work");
    EXPECT_EQ(errorKind([&] { g.bytes(FileVersion::worktree("w.txt"), 3); }), TovakError::Kind::outputLimit);
    EXPECT_EQ(errorKind([&] { g.bytes(FileVersion::worktree("w.txt"), -1); }), TovakError::Kind::outputLimit);
    // None of these is a regular file inside the work tree, and each gives an empty result instead
    // of an error.
    for (const char* path : {"pipe", "link", "missing", "../w.txt", ""}) {
        EXPECT_FALSE(g.bytes(FileVersion::worktree(path), 100)) << path;
    }
}

TEST(WorkingFiles, OnlyRegularFilesInsideTheWorkTree) {
    Fixture f;
    f.repo.write("dir/a.txt", "a");
    f.repo.run("ln -s dir/a.txt inside-link && ln -s /etc outside-dir && mkdir sub && mkfifo pipe");
    const S root = f.git.runner().directory;
    EXPECT_EQ(f.git.workingFileURL("dir/a.txt"), root + "/dir/a.txt");
    // The path is joined to the root as written, so the double slash stays.
    EXPECT_EQ(safeWorkingFileURL("dir//a.txt", root), root + "/dir//a.txt");
    // dir/../dir/a.txt would lead to an existing file inside the tree and is refused all the same,
    // as is inside-link, whose target is also inside. outside-dir/passwd shows that a link in a
    // parent folder counts too.
    for (const char* path : {"", "/etc/passwd", "../x", "dir/../dir/a.txt", "dir/..", "inside-link", "outside-dir/passwd",
                             "sub", "pipe", "missing", "dir"}) {
        EXPECT_FALSE(safeWorkingFileURL(path, root)) << path;
        EXPECT_FALSE(f.git.workingFileURL(path)) << path;
    }
}

} // namespace
