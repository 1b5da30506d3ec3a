/*
 * Exercises the on-disk snapshot cache against real temporary folders. Snapshots built in memory
 * go through save() and come back through load(), and some cases overwrite the cache file by hand
 * to see what load() rejects. Each save() is followed by drain() before the disk is examined, so
 * the checks see the finished write. The steps of the first test share one cache file, so their
 * order matters.
 */
#include "Tovak/shell/SnapshotCache.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tovak {
namespace {

using test::TempDir;

// Only the number of files, the root and the fingerprint vary; a count of 3 yields paths f0, f1
// and f2. The fingerprint lets a test tell which save a loaded snapshot came from.
RepositorySnapshot snapshotOf(const std::string& root, std::size_t files, const std::string& fingerprint) {
    std::vector<FileChange> changes;
    for (std::size_t i = 0; i < files; ++i) changes.emplace_back("f" + std::to_string(i), std::nullopt, ".", "M", false);
    return RepositorySnapshot(root, "main", std::string("abc"), std::move(changes), {}, {"main"}, {}, fingerprint,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0);
}

TEST(SnapshotCache, KeepsTheLastSnapshotPerRealRootAndRefusesWhatIsDoubtful) {
    TempDir dir;
    std::string settings = dir / "settings";
    std::string repo = dir / "repo";
    createDirectories(repo);
    ASSERT_EQ(::symlink(repo.c_str(), (dir / "alias").c_str()), 0);
    std::string real = *resolvedPath(repo);

    // One file per real root, named by the first 12 bytes of its digest.
    std::string file = SnapshotCache::fileURL(dir / "alias", settings + "/snapshot");
    Sha256::Digest digest = Sha256::digest(real);
    EXPECT_EQ(file, settings + "/snapshot/" + hexEncode(digest.data(), 12) + ".json");
    // Twelve bytes give 24 hex digits, and ".json" adds 5 characters.
    EXPECT_EQ(lastPathComponent(file).size(), 24u + 5u);

    SnapshotCache::save(snapshotOf(real, SnapshotCache::maximumFiles, "one"), settings);
    SnapshotCache::drain();
    struct stat st;
    ASSERT_EQ(::stat((settings + "/snapshot").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Saved under the real path but loaded through the symlink, so both must resolve to the same
    // file.
    auto loaded = SnapshotCache::load(dir / "alias", settings);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->fingerprint, "one");
    EXPECT_EQ(loaded->files.size(), SnapshotCache::maximumFiles);

    // Too many files: not written, the older entry stays.
    SnapshotCache::save(snapshotOf(real, SnapshotCache::maximumFiles + 1, "two"), settings);
    SnapshotCache::drain();
    EXPECT_EQ(SnapshotCache::load(repo, settings)->fingerprint, "one");

    // Another repository's snapshot in this root's file, a file too large, garbage: nothing.
    std::string other = dir / "other";
    createDirectories(other);
    // Well-formed JSON whose root differs from the requested repository.
    test::writeFile(file, snapshotOf(*resolvedPath(other), 1, "x").toJson().data());
    EXPECT_FALSE(SnapshotCache::load(repo, settings));
    test::writeFile(file, std::string(SnapshotCache::maximumBytes, ' '));
    EXPECT_FALSE(SnapshotCache::load(repo, settings));
    test::writeFile(file, "{\"root\":");
    EXPECT_FALSE(SnapshotCache::load(repo, settings));

    // A repository whose folder is gone.
    SnapshotCache::save(snapshotOf(real, 1, "three"), settings);
    SnapshotCache::drain();
    // Proves the entry is loadable while the folder exists, so the empty result after removeTree()
    // comes from the missing repository.
    ASSERT_TRUE(SnapshotCache::load(repo, settings));
    removeTree(repo);
    EXPECT_FALSE(SnapshotCache::load(repo, settings));
}

TEST(SnapshotCache, AWriteFailureIsOnlyLogged) {
    TempDir dir;
    test::writeFile(dir / "settings", "a file where the folder should be");
    // "settings" is a regular file, so no "snapshot" folder can be created beneath it.
    SnapshotCache::save(snapshotOf(dir.path(), 1, "x"), dir / "settings");
    SnapshotCache::drain();
    EXPECT_EQ(test::readFile(dir / "settings"), "a file where the folder should be");
}

} // namespace
} // namespace tovak
