/*
 * Exercises the file snapshots taken around an agent's turn on real temporary folders and
 * repositories. A snapshot is a folder of copies with two siblings: a "-missing" tree whose files
 * mark paths that did not exist, and a "-format" file holding "2". The order is to prepare the
 * "pre" snapshot, record files or markers in it, copy the present state of the same paths into a
 * temporary target, and publish that target as "post". The tests check each step's results, its
 * file modes and the kind of error it gives when a snapshot or path is not acceptable.
 */
#include "AgentTestHelpers.h"

#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

namespace tovak::test {
namespace {

using Kind = SnapshotError::Kind;

// lstat looks at the entry itself, so a link would show its own mode and not that of its target.
// The mask drops the file type and keeps the permission, set-id and sticky bits.
mode_t modeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Turns the outcome into a value that can be compared: the error's kind, or nothing when the call
// succeeds. Exceptions of other types pass through and fail the test.
template <class F>
std::optional<Kind> snapshotFailure(F&& f) {
    try {
        f();
    } catch (const SnapshotError& e) {
        return e.kind();
    }
    return std::nullopt;
}

// These are mere path computations: nothing under /r has to exist.
TEST(AIEventSnapshots, PathsOfATurn) {
    const std::string gitDir = "/r/.git";
    const std::string turn = "/r/.git/tovak/batches/t1";
    EXPECT_EQ(AIEventStore::preImage("src/a.ts", "t1", gitDir), turn + "/pre/src/a.ts");
    EXPECT_EQ(AIEventStore::absentMarker("src/a.ts", "t1", gitDir), turn + "/pre-missing/src/a.ts");
    EXPECT_EQ(AIEventStore::post("t1", gitDir), turn + "/post");
    // The marker tree lies beside the snapshot and not inside it, so a marker can't be confused
    // with a copied file of the same name.
    EXPECT_EQ(AIEventStore::snapshotAbsentMarker("x/y", turn + "/post"), turn + "/post-missing/x/y");
    EXPECT_THROW(AIEventStore::post("", gitDir), InvalidBatchIdError);
}

// The first half prepares the same path twice, and the second half plants something at the path
// beforehand.
TEST(AIEventSnapshots, PrepareCreatesAPrivateSnapshotOnceAndRefusesUnknownOnes) {
    TempDir dir;
    // The parent folders do not exist yet. They are created along the way, and the turn's folder
    // is private as well.
    std::string s = dir / "batches/turn/pre";
    AIEventStore::prepareSnapshot(s);
    EXPECT_TRUE(isDirectory(s));
    EXPECT_TRUE(isDirectory(s + "-missing"));
    EXPECT_EQ(tovak::readFile(s + "-format"), "2");
    EXPECT_EQ(modeOf(s), 0700u);
    EXPECT_EQ(modeOf(s + "-missing"), 0700u);
    EXPECT_EQ(modeOf(dir / "batches/turn"), 0700u);
    EXPECT_EQ(modeOf(s + "-format"), 0600u);
    writeFile(s + "/kept.txt", "k");
    // Preparing again keeps what is already recorded. Otherwise a repeated call within a turn
    // would lose the earlier copies.
    AIEventStore::prepareSnapshot(s);
    EXPECT_EQ(tovak::readFile(s + "/kept.txt"), "k");
    EXPECT_EQ(AIEventStore::keptPaths(s), std::set<std::string>{"kept.txt"});

    struct Case {
        const char* name;
        // Receives the snapshot path before anything exists there and puts the obstacle in place.
        std::function<void(const std::string&)> plant;
    };
    // The format text must be exactly "2", so "2" with a line feed is refused just like "3".
    // Content in either tree without the format file is refused too. The link leads to a real
    // folder, so a check that followed links would accept it.
    const std::vector<Case> refused = {
        {"files and no marker", [](const std::string& p) { writeFile(p + "/a.txt", "a"); }},
        {"markers and no marker", [](const std::string& p) { writeFile(p + "-missing/a.txt", ""); }},
        {"marker with a line break", [](const std::string& p) { writeFile(p + "-format", "2\n"); ::mkdir(p.c_str(), 0700); }},
        {"another format", [](const std::string& p) { writeFile(p + "-format", "3"); }},
        {"a link in place of the folder",
         [](const std::string& p) {
             writeFile(p + "-elsewhere/x", "");
             ASSERT_EQ(::symlink((p + "-elsewhere").c_str(), p.c_str()), 0);
         }},
    };
    for (const auto& c : refused) {
        TempDir d;
        std::string snapshot = d / "snap";
        c.plant(snapshot);
        EXPECT_EQ(snapshotFailure([&] { AIEventStore::prepareSnapshot(snapshot); }), Kind::corruptFile) << c.name;
    }
}

// A legacy snapshot here is a folder without the format file. Its plain files can still be read as
// kept paths, but a name ending in ".absent" makes the snapshot ambiguous: it then gives no kept
// paths, and gone.txt is not reported as absent.
TEST(AIEventSnapshots, LegacySnapshots) {
    TempDir dir;
    std::string ambiguous = AIEventStore::batch("t1", dir.path()) + "/pre";
    writeFile(ambiguous + "/a.txt", "a");
    writeFile(ambiguous + "/gone.txt.absent", "");
    EXPECT_TRUE(AIEventStore::hasAmbiguousLegacySnapshot(ambiguous));
    EXPECT_TRUE(AIEventStore::keptPaths(ambiguous).empty());
    EXPECT_FALSE(AIEventStore::isAbsent("gone.txt", ambiguous));
    std::string target = AIEventStore::batch("t1", dir.path()) + "/post-tmp";
    // The refusal must come before the target is made, which the next check confirms.
    EXPECT_EQ(snapshotFailure([&] { AIEventStore::snapshotTouched("t1", dir.path(), dir.path(), target); }),
              Kind::corruptFile);
    EXPECT_FALSE(pathExists(target)) << "nothing is written for an ambiguous snapshot";

    std::string plain = dir / "legacy";
    writeFile(plain + "/a.txt", "a");
    writeFile(plain + "/src/b.ts", "b");
    EXPECT_FALSE(AIEventStore::hasAmbiguousLegacySnapshot(plain));
    EXPECT_EQ(AIEventStore::keptPaths(plain), (std::set<std::string>{"a.txt", "src/b.ts"}));
    EXPECT_FALSE(AIEventStore::isAbsent("a.txt", plain));
    // A snapshot that does not exist is not ambiguous, so callers can ask without checking first.
    EXPECT_FALSE(AIEventStore::hasAmbiguousLegacySnapshot(dir / "absent"));
}

// Follows one turn from its recorded start to the published end state. The three paths cover the
// possible changes: a file deleted, one created and one edited.
TEST(AIEventSnapshots, EndOfTurnSnapshotRecordsWhatIsThereNow) {
    TestRepo repo;
    std::string gitDir = repo / ".git";
    repo.write("a.txt", "before a");
    repo.write("sub/c.sh", "before c");
    std::string pre = AIEventStore::batch("turn 1", gitDir) + "/pre";
    // Has to run before the copies are written: a folder with files but no format file would be
    // refused.
    AIEventStore::prepareSnapshot(pre);
    writeFile(AIEventStore::preImage("a.txt", "turn 1", gitDir), "before a");
    writeFile(AIEventStore::preImage("sub/c.sh", "turn 1", gitDir), "before c");
    // An empty marker records that b.txt did not exist when the turn began.
    writeFile(AIEventStore::absentMarker("b.txt", "turn 1", gitDir), "");
    // A link planted in the snapshot is no recorded path.
    ASSERT_EQ(::symlink("/etc/passwd", (pre + "/planted").c_str()), 0);
    // Kept paths are the union of both trees: a.txt and sub/c.sh from the copies, b.txt from the
    // markers.
    EXPECT_EQ(AIEventStore::keptPaths(pre), (std::set<std::string>{"a.txt", "b.txt", "sub/c.sh"}));
    EXPECT_TRUE(AIEventStore::isAbsent("b.txt", pre));

    // The turn deletes a, creates b, changes c and makes it executable.
    ::unlink((repo / "a.txt").c_str());
    repo.write("b.txt", "new b");
    ::chmod((repo / "b.txt").c_str(), 0640);
    repo.write("sub/c.sh", "after c");
    ::chmod((repo / "sub/c.sh").c_str(), 0755);
    // A fixed time in the past, so that a copy stamped with the current time can't match by
    // chance. The second element is the modification time checked later.
    timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ::utimensat(AT_FDCWD, (repo / "sub/c.sh").c_str(), times, 0);

    std::string target = AIEventStore::batch("turn 1", gitDir) + "/post-tmp";
    // Goes through the recorded paths, not the whole work tree. A path that exists now is copied,
    // and one that is gone gets a marker: here b.txt and sub/c.sh become copies and a.txt a
    // marker, the reverse of the start for a and b.
    AIEventStore::snapshotTouched("turn 1", repo.path(), gitDir, target);
    EXPECT_EQ(tovak::readFile(target + "/b.txt"), "new b");
    EXPECT_EQ(tovak::readFile(target + "/sub/c.sh"), "after c");
    EXPECT_FALSE(pathExists(target + "/a.txt"));
    EXPECT_TRUE(AIEventStore::isAbsent("a.txt", target));
    EXPECT_FALSE(AIEventStore::isAbsent("b.txt", target));
    // The same three paths as in the "pre" snapshot, so the two ends of the turn can be compared
    // path by path.
    EXPECT_EQ(AIEventStore::keptPaths(target), (std::set<std::string>{"a.txt", "b.txt", "sub/c.sh"}));
    // Copies keep the file's permission bits and modification time; the folders are private.
    EXPECT_EQ(modeOf(target + "/b.txt"), 0640u);
    EXPECT_EQ(modeOf(target + "/sub/c.sh"), 0755u);
    EXPECT_EQ(modeOf(target + "/sub"), 0700u);
    EXPECT_EQ(modeOf(target + "-missing/a.txt"), 0600u);
    struct stat st;
    ASSERT_EQ(::stat((target + "/sub/c.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);

    // Publishing moves the snapshot with its siblings; a second publish to the name fails.
    std::string post = AIEventStore::post("turn 1", gitDir);
    AIEventStore::publishSnapshot(target, post);
    EXPECT_FALSE(pathExists(target));
    EXPECT_FALSE(pathExists(target + "-missing"));
    EXPECT_EQ(tovak::readFile(post + "/b.txt"), "new b");
    EXPECT_TRUE(AIEventStore::isAbsent("a.txt", post));
    // Needs a temporary name of its own, though the first one is free again, to show that the
    // published snapshot alone causes the refusal.
    std::string again = AIEventStore::batch("turn 1", gitDir) + "/post-tmp2";
    AIEventStore::snapshotTouched("turn 1", repo.path(), gitDir, again);
    EXPECT_EQ(snapshotFailure([&] { AIEventStore::publishSnapshot(again, post); }), Kind::fileExists);
    // A refused publish leaves the source where it was.
    EXPECT_TRUE(pathExists(again));

    // Copying onto a target that already holds the file fails with the file system's error; a
    // marker that cannot be made is the snapshot's own error.
    EXPECT_EQ(snapshotFailure([&] { AIEventStore::snapshotTouched("turn 1", repo.path(), gitDir, again); }),
              Kind::writeUnknown);
    ::unlink((again + "-missing/a.txt").c_str());
    // With the marker for a.txt removed, that path no longer stops the call, and the copies
    // already in the target are what it runs into.
    EXPECT_THROW(AIEventStore::snapshotTouched("turn 1", repo.path(), gitDir, again), FileError);
}

// The paths are recorded as ordinary files first, and the work tree is changed afterwards.
// Recording a path therefore gives no right to read whatever is there when the turn ends.
TEST(AIEventSnapshots, RecordedPathsThroughLinksAreRefused) {
    struct Case {
        const char* name;
        std::string recorded;
        std::function<void(const TestRepo&, const std::string& outside)> plant;
    };
    // The link is tried both as the last component and as a folder on the way. The .git case needs
    // no planting because the repository already has that folder, and the last case puts a
    // directory where a file was recorded.
    const std::vector<Case> cases = {
        {"a file replaced by a link to a secret", "secret.txt",
         [](const TestRepo& repo, const std::string& outside) {
             ASSERT_EQ(::symlink((outside + "/id_rsa").c_str(), (repo / "secret.txt").c_str()), 0);
         }},
        {"a folder replaced by a link", "dir/id_rsa",
         [](const TestRepo& repo, const std::string& outside) {
             ASSERT_EQ(::symlink(outside.c_str(), (repo / "dir").c_str()), 0);
         }},
        {"a path into .git", ".git/config", [](const TestRepo&, const std::string&) {}},
        {"a folder where the file was", "folder", [](const TestRepo& repo, const std::string&) { repo.write("folder/x", ""); }},
    };
    for (const auto& c : cases) {
        TestRepo repo;
        TempDir outside;
        writeFile(outside / "id_rsa", "PRIVATE KEY");
        std::string gitDir = repo / ".git";
        std::string pre = AIEventStore::batch("t", gitDir) + "/pre";
        AIEventStore::prepareSnapshot(pre);
        // Writes the copy inside the snapshot, so even ".git/config" is just a file below "pre"
        // here.
        writeFile(pre + "/" + c.recorded, "old");
        c.plant(repo, outside.path());
        std::string target = AIEventStore::batch("t", gitDir) + "/post-tmp";
        EXPECT_EQ(snapshotFailure([&] { AIEventStore::snapshotTouched("t", repo.path(), gitDir, target); }),
                  Kind::noPermission)
            << c.name;
        // The failed call may leave part of a target behind, so whatever it kept is checked for
        // the outside file's content.
        for (const auto& kept : AIEventStore::keptPaths(target)) {
            EXPECT_NE(tovak::readFile(target + "/" + kept), "PRIVATE KEY") << c.name;
        }
        // Removal has to work on such a partial target as well.
        AIEventStore::removeSnapshot(target);
        EXPECT_FALSE(pathExists(target));
    }
}

TEST(AIEventSnapshots, PublishNeverReplacesAnything) {
    TempDir dir;
    std::string source = dir / "post-tmp";
    AIEventStore::prepareSnapshot(source);
    writeFile(source + "/a.txt", "new");

    // An empty folder would silently vanish under a plain rename.
    std::string post = dir / "post";
    ASSERT_EQ(::mkdir(post.c_str(), 0700), 0);
    EXPECT_EQ(snapshotFailure([&] { AIEventStore::publishSnapshot(source, post); }), Kind::fileExists);
    EXPECT_TRUE(isDirectory(post));
    // The source must be whole after the refusal, because the same one is published again further
    // down.
    EXPECT_EQ(tovak::readFile(source + "/a.txt"), "new");
    EXPECT_TRUE(pathExists(source + "-format"));

    std::string unmarked = dir / "unmarked";
    writeFile(unmarked + "/a.txt", "x");
    // A source without the format file is refused with the same error kind, although nothing
    // exists at the target name.
    EXPECT_EQ(snapshotFailure([&] { AIEventStore::publishSnapshot(unmarked, dir / "other"); }), Kind::fileExists);
    EXPECT_FALSE(pathExists(dir / "other"));

    // Leftover siblings of a target that does not exist are replaced.
    ::rmdir(post.c_str());
    writeFile(post + "-format", "old");
    writeFile(post + "-missing/stale", "");
    // A stale marker left in place would report "stale" as an absent path of the new snapshot, so
    // the old siblings have to give way along with the old format text.
    AIEventStore::publishSnapshot(source, post);
    EXPECT_EQ(tovak::readFile(post + "/a.txt"), "new");
    EXPECT_EQ(tovak::readFile(post + "-format"), "2");
    EXPECT_FALSE(pathExists(post + "-missing/stale"));

    AIEventStore::removeSnapshot(post);
    EXPECT_FALSE(pathExists(post));
    EXPECT_FALSE(pathExists(post + "-missing"));
    EXPECT_FALSE(pathExists(post + "-format"));
    // Removing what does not exist is no error: an exception here would fail the test.
    AIEventStore::removeSnapshot(dir / "never-existed");
}

} // namespace
} // namespace tovak::test
