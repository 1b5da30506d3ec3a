#include "Tovak/shell/RepositoryWatcher.h"
#include "tests/Tovak/support/ManualClock.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

using namespace std::chrono_literals;

namespace tovak {
namespace {

using test::ManualClock;
using test::TempDir;
using test::TestRepo;

// A watcher over a real folder with the manual clock; deliveries are recorded in order.
struct Watch {
    ManualClock clock;
    std::vector<bool> deliveries;
    std::unique_ptr<RepositoryWatcher> watcher;

    explicit Watch(const std::vector<std::string>& roots) {
        watcher = RepositoryWatcher::create(roots, 300ms, clock, [this](bool git) { deliveries.push_back(git); });
    }

    // Waits (on the watcher's own signal, bounded) until a read from the kernel contained `path`.
    bool waitFor(const std::string& path) {
        for (int round = 0; round < 50; ++round) {
            QSignalSpy spy(watcher.get(), &RepositoryWatcher::eventsRead);
            if (!spy.wait(5000)) return false;
            for (const auto& emission : spy) {
                if (emission.at(0).toStringList().contains(QString::fromStdString(path))) return true;
            }
        }
        return false;
    }
};

void touch(const std::string& path, std::string_view content = "x") {
    createDirectories(parentPath(path));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Every path kind the filter tells apart, through real file events. Each change is followed by a
// write of an ignored lock file, so the test knows the kernel's events for it were read.
TEST(RepositoryWatcher, DeliversRelevantChangesWithTheMetadataFlagAndDropsTheNoise) {
    TestRepo repo;
    for (const char* folder : {"node_modules/pkg", "Node_Modules", "web/.next", "DerivedData", ".build-release",
                               "src", ".git/tovak/batches/1", ".git/lfs", ".git/refs/heads"}) {
        createDirectories(repo / folder);
    }
    Watch w({repo.path(), repo / ".git"});
    ASSERT_TRUE(w.watcher);
    struct Case {
        const char* path;
        std::optional<bool> delivered; // nothing: ignored; else the metadata flag
    };
    const Case cases[] = {
        {"src/app.ts", false},
        {".git/index.lock", std::nullopt},
        {".git/index", true},
        {".git/objects/ab/cdef", std::nullopt},
        {".git/logs/HEAD", std::nullopt},
        {".git/hooks/post-commit", std::nullopt},
        {".git/lfs/x", std::nullopt},
        {".git/refs/heads/main", true},
        {"node_modules/pkg/index.js", std::nullopt},
        {"Node_Modules/a.js", std::nullopt},
        {"web/.next/page.js", std::nullopt},
        {"DerivedData/x", std::nullopt},
        {".build-release/y", std::nullopt},
        {".git/tovak/events.jsonl", true},
        {".git/tovak/comments.json", std::nullopt},
        {".git/tovak/learning.json", std::nullopt},
        {".git/tovak/batches/1/snapshot", std::nullopt},
        {".git/tovak/comment-replies.jsonl", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        w.deliveries.clear();
        w.clock.advance(5s); // quiet: the next delivery goes at once
        touch(repo / c.path);
        touch(repo / "sentinel.lock");
        ASSERT_TRUE(w.waitFor(repo / "sentinel.lock"));
        w.clock.runDue();
        if (c.delivered) {
            ASSERT_EQ(w.deliveries, std::vector<bool>{*c.delivered});
        } else {
            EXPECT_TRUE(w.deliveries.empty());
            EXPECT_EQ(w.clock.pendingCount(), 0u);
        }
    }
    // A source file and HEAD in one burst: one delivery, flagged.
    w.deliveries.clear();
    w.clock.advance(5s);
    touch(repo / "src/app.ts", "y");
    touch(repo / ".git/HEAD", "ref: refs/heads/main\n");
    ASSERT_TRUE(w.waitFor(repo / ".git/HEAD"));
    w.clock.advance(5s);
    EXPECT_EQ(w.deliveries, std::vector<bool>{true});
}

TEST(RepositoryWatcher, IndexLockChurnWakesNobodyUntilTheIndexIsReplaced) {
    TestRepo repo;
    repo.write("a.txt", "a");
    repo.commitAll();
    Watch w({repo.path(), repo / ".git"});
    ASSERT_TRUE(w.watcher);
    for (int i = 0; i < 5; ++i) {
        touch(repo / ".git/index.lock", "partial");
        ::unlink((repo / ".git/index.lock").c_str());
    }
    touch(repo / ".git/HEAD.lock");
    ASSERT_TRUE(w.waitFor(repo / ".git/HEAD.lock"));
    w.clock.advance(10s);
    EXPECT_TRUE(w.deliveries.empty());
    // git's own way: write the lock, rename it over the index.
    repo.write("a.txt", "b");
    repo.git({"add", "a.txt"});
    ASSERT_TRUE(w.waitFor(repo / ".git/index"));
    w.clock.advance(5s);
    ASSERT_FALSE(w.deliveries.empty());
    EXPECT_TRUE(w.deliveries.back());
}

TEST(RepositoryWatcher, WatchesFoldersCreatedAfterItStartedAtAnyDepth) {
    TestRepo repo;
    Watch w({repo.path(), repo / ".git"});
    ASSERT_TRUE(w.watcher);
    std::size_t before = w.watcher->watchedFolderCount();
    test::shOk("mkdir -p new/deeper/deepest && echo 1 > new/deeper/deepest/f.txt", repo.path());
    ASSERT_TRUE(w.waitFor(repo / "new"));
    w.clock.advance(5s);
    EXPECT_EQ(w.deliveries, std::vector<bool>{false});
    EXPECT_GE(w.watcher->watchedFolderCount(), before + 3);
    // A file changed in the deepest new folder is seen (its watch was added while scanning).
    touch(repo / "new/deeper/deepest/f.txt", "2");
    ASSERT_TRUE(w.waitFor(repo / "new/deeper/deepest/f.txt"));
    w.clock.advance(5s);
    EXPECT_EQ(w.deliveries, (std::vector<bool>{false, false}));
    // A folder moved in from outside is watched under its new name.
    TempDir outside;
    createDirectories(outside / "moved/inner");
    ASSERT_EQ(::rename((outside / "moved").c_str(), (repo / "moved").c_str()), 0);
    ASSERT_TRUE(w.waitFor(repo / "moved"));
    w.clock.advance(5s);
    touch(repo / "moved/inner/g.txt");
    ASSERT_TRUE(w.waitFor(repo / "moved/inner/g.txt"));
    w.clock.advance(5s);
    EXPECT_EQ(w.deliveries.size(), 4u);
}

// The ignore rules look below the repository only: a repository kept under ".cache" or inside a
// folder named "venv" is watched like any other.
TEST(RepositoryWatcher, AFolderAboveTheRepositoryWithAnIgnoredNameDoesNotSilenceIt) {
    for (const char* parent : {".cache", "venv", "node_modules", "objects"}) {
        SCOPED_TRACE(parent);
        TempDir dir;
        std::string root = joinPath(dir / parent, "project");
        createDirectories(root);
        test::shOk("git init -q -b main .", root);
        Watch w({root, joinPath(root, ".git")});
        ASSERT_TRUE(w.watcher);
        touch(joinPath(root, "src/main.c"));
        ASSERT_TRUE(w.waitFor(joinPath(root, "src")));
        w.clock.advance(5s);
        EXPECT_EQ(w.deliveries, std::vector<bool>{false});
        touch(joinPath(root, ".git/refs/heads/topic"), "0000000000000000000000000000000000000000\n");
        ASSERT_TRUE(w.waitFor(joinPath(root, ".git/refs/heads/topic")));
        w.clock.advance(5s);
        EXPECT_EQ(w.deliveries, (std::vector<bool>{false, true}));
    }
}

// A git directory outside the work tree (git init --separate-git-dir) is filtered relative to its
// own root, read as a ".git" folder: its refs count as metadata, its object store is noise, and
// its own name ("objects" here) does not matter.
TEST(RepositoryWatcher, AGitDirectoryOutsideTheWorkTreeIsFilteredRelativeToItsOwnRoot) {
    TempDir dir;
    std::string work = dir / "work";
    std::string gitDir = dir / "store/objects";
    createDirectories(work);
    createDirectories(parentPath(gitDir));
    test::shOk("git init -q -b main --separate-git-dir " + test::quote(gitDir) + " .", work);
    Watch w({work, gitDir});
    ASSERT_TRUE(w.watcher);
    touch(joinPath(gitDir, "objects/ab/cd"));
    touch(joinPath(gitDir, "logs/HEAD"));
    touch(joinPath(work, "x.lock"));
    ASSERT_TRUE(w.waitFor(joinPath(work, "x.lock")));
    w.clock.advance(5s);
    EXPECT_TRUE(w.deliveries.empty());
    touch(joinPath(gitDir, "refs/heads/main"), "0000000000000000000000000000000000000000\n");
    ASSERT_TRUE(w.waitFor(joinPath(gitDir, "refs/heads/main")));
    w.clock.advance(5s);
    EXPECT_EQ(w.deliveries, std::vector<bool>{true});
    EXPECT_TRUE(w.watcher->classify(gitDir).relevant);
    EXPECT_TRUE(w.watcher->classify(gitDir).gitMetadata);
}

// Delays: 0 after a quiet time, then 0.5, 1, 2, 3, 3 s while changes keep coming within 2 s of the
// last delivery; changes while a delivery is pending join it without moving it; 2 s of quiet resets.
TEST(RepositoryWatcher, BacksOffUnderContinuousChangeOnTheInjectedClock) {
    TestRepo repo;
    Watch w({repo.path(), repo / ".git"});
    ASSERT_TRUE(w.watcher);
    int n = 0;
    auto change = [&](const std::string& relative) {
        std::string path = repo / relative;
        touch(path, std::to_string(++n));
        return w.waitFor(path);
    };
    ASSERT_TRUE(change("a.txt"));
    w.clock.runDue();
    ASSERT_EQ(w.deliveries.size(), 1u); // at once

    const std::chrono::milliseconds delays[] = {500ms, 1000ms, 2000ms, 3000ms, 3000ms};
    for (auto delay : delays) {
        SCOPED_TRACE(delay.count());
        std::size_t before = w.deliveries.size();
        w.clock.advance(1s); // within 2 s of the last delivery
        ASSERT_TRUE(change("a.txt"));
        w.clock.advance(delay - 1ms);
        EXPECT_EQ(w.deliveries.size(), before);
        w.clock.advance(1ms);
        EXPECT_EQ(w.deliveries.size(), before + 1);
    }

    // Two bursts before the delivery time: one delivery at the first one's time, flags joined.
    w.clock.advance(1s);
    ASSERT_TRUE(change("b.txt"));
    w.clock.advance(1s);
    ASSERT_TRUE(change(".git/description"));
    std::size_t before = w.deliveries.size();
    w.clock.advance(2s - 1ms);
    EXPECT_EQ(w.deliveries.size(), before);
    w.clock.advance(1ms);
    ASSERT_EQ(w.deliveries.size(), before + 1);
    EXPECT_TRUE(w.deliveries.back());

    // An ignored burst schedules nothing and leaves the back-off alone.
    w.clock.advance(1s);
    ASSERT_TRUE(change("c.lock"));
    EXPECT_EQ(w.clock.pendingCount(), 0u);

    // Quiet for 2 s: at once again.
    w.clock.advance(2s);
    ASSERT_TRUE(change("a.txt"));
    w.clock.runDue();
    EXPECT_EQ(w.deliveries.size(), before + 2);
}

// Events within the stream latency (0.3 s) of the last hand-over are gathered until it has
// passed; only then does the back-off start counting.
TEST(RepositoryWatcher, GathersEventsForTheLatencyBeforeSchedulingTheirDelivery) {
    TestRepo repo;
    Watch w({repo.path(), repo / ".git"});
    ASSERT_TRUE(w.watcher);
    touch(repo / "a.txt", "1");
    ASSERT_TRUE(w.waitFor(repo / "a.txt"));
    w.clock.runDue();
    ASSERT_EQ(w.deliveries.size(), 1u);
    w.clock.advance(100ms);
    touch(repo / "a.txt", "2");
    ASSERT_TRUE(w.waitFor(repo / "a.txt"));
    w.clock.advance(200ms - 1ms); // still gathering
    w.clock.advance(1ms);         // handed over at 0.3 s: the delivery is due 0.5 s later
    w.clock.advance(500ms - 1ms);
    EXPECT_EQ(w.deliveries.size(), 1u);
    w.clock.advance(1ms);
    EXPECT_EQ(w.deliveries.size(), 2u);
}

// More events than the kernel queues: the overflow reads as "everything changed".
TEST(RepositoryWatcher, AQueueOverflowIsReadAsAMetadataChange) {
    long limit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    if (limit <= 0 || limit > 200000) GTEST_SKIP() << "inotify queue limit " << limit;
    TestRepo repo;
    createDirectories(repo / "many");
    Watch w({repo.path(), repo / ".git"});
    ASSERT_TRUE(w.watcher);
    // Each new file queues at least two events (created, closed after writing).
    for (long i = 0; i < limit / 2 + 100; ++i) {
        std::string path = repo / ("many/f" + std::to_string(i));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    ASSERT_TRUE(w.waitFor(repo.path()));
    w.clock.advance(10s);
    ASSERT_FALSE(w.deliveries.empty());
    EXPECT_TRUE(w.deliveries.front());
    // Still watching afterwards.
    w.deliveries.clear();
    touch(repo / "many/after.txt");
    ASSERT_TRUE(w.waitFor(repo / "many/after.txt"));
    w.clock.advance(10s);
    EXPECT_EQ(w.deliveries, std::vector<bool>{false});
}

TEST(RepositoryWatcher, DroppingTheWatcherCancelsAPendingDelivery) {
    TestRepo repo;
    auto w = std::make_unique<Watch>(std::vector<std::string>{repo.path(), repo / ".git"});
    ASSERT_TRUE(w->watcher);
    touch(repo / "a.txt");
    ASSERT_TRUE(w->waitFor(repo / "a.txt"));
    w->clock.runDue();
    w->clock.advance(1s);
    touch(repo / "a.txt", "2");
    ASSERT_TRUE(w->waitFor(repo / "a.txt"));
    ASSERT_EQ(w->clock.pendingCount(), 1u);
    w->watcher.reset();
    EXPECT_EQ(w->clock.pendingCount(), 0u);
    EXPECT_EQ(w->deliveries.size(), 1u);
}

TEST(RepositoryWatcher, NoWatcherWithoutAnyWatchableRoot) {
    ManualClock clock;
    EXPECT_FALSE(RepositoryWatcher::create({"/nonexistent/tovak-watch-root"}, 300ms, clock, [](bool) {}));
    EXPECT_FALSE(RepositoryWatcher::create({}, 300ms, clock, [](bool) {}));
}

} // namespace
} // namespace tovak
