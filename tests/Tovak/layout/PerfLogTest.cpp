#include "Tovak/layout/PerfLog.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "tests/Tovak/support/ManualClock.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tovak {
namespace {

using Ms = test::ManualClock::Duration;

std::vector<std::string> lines(const std::string& path) { return splitNonEmpty(readFile(path), '\n'); }

// Runs the main loop's queued calls (afterNextFrame's two hops) until none is left.
void drainMainLoop() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

PerfOptions logAt(const std::string& path) { return PerfOptions::fromArguments({"Tovak", "--perf-log", path}); }

// A log open on a fresh file, over a manual clock whose wall time is the process start.
class PerfLogFile : public ::testing::Test {
protected:
    test::ManualClock clock;
    test::TempDir dir;
    const std::string path = dir / "perf.log";
    PerfLog log{logAt(path), clock, clock.wallNow()};
};

TEST(PerfOptions, ReadsOnlyTheExactOptions) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> path;
        bool run;
    };
    for (const Case& c : std::vector<Case>{
             {{"Tovak", "--perf-log", "/x/a.log"}, "/x/a.log", false},
             {{"Tovak", "--perf-log"}, std::nullopt, false},                 // last argument
             {{"Tovak", "--perf-log=/x/a.log"}, std::nullopt, false},        // joined form
             {{"Tovak", "--perf-log", "a", "--perf-log", "b"}, "a", false},  // the first one wins
             {{"Tovak", "--perf-run", "--perf-log", "~/x"}, "~/x", true},   // no tilde expansion
             {{"Tovak"}, std::nullopt, false},
         }) {
        PerfOptions o = PerfOptions::fromArguments(c.arguments);
        EXPECT_EQ(o.logPath, c.path);
        EXPECT_EQ(o.runRequested, c.run);
    }
}

TEST(PerfLog, WritesLinesOnlyWithALog) {
    test::ManualClock clock;
    test::TempDir dir;
    const std::string path = dir / "perf.log";
    writeFileAtomically(path, "old contents\n");
    {
        PerfLog log(logAt(path), clock, clock.wallNow());
        ASSERT_TRUE(log.isOpen());
        EXPECT_EQ(readFile(path), "");  // an old file is replaced by an empty one
        log.record("a", 3.14159, "x");
        log.record("b", 2.25, "");
        log.record("c", 1e6 / 3, "d e");
        const auto start = clock.now();
        clock.advance(Ms(42));
        log.record("timed", start, "t");
        EXPECT_EQ(readFile(path), "a\t3.1\tx\nb\t2.2\t\nc\t333333.3\td e\ntimed\t42.0\tt\n");
    }
    // Without --perf-log, or with a path that cannot be made, nothing is written and nothing fails.
    PerfLog off(PerfOptions::fromArguments({"Tovak", "--perf-log=" + path}), clock);
    EXPECT_FALSE(off.isOpen());
    off.record("a", 1, "x");
    off.countBody("View");
    off.launchMark("launch.x");
    EXPECT_FALSE(off.wants("error"));
    PerfLog bad(logAt(dir / "missing/folder/perf.log"), clock);
    EXPECT_FALSE(bad.isOpen());
    bad.record("a", 1, "x");
    EXPECT_FALSE(pathExists(dir / "missing"));
    EXPECT_EQ(lines(path).size(), 4u);
}

TEST_F(PerfLogFile, FocusFilterAndViewStatistics) {
    const auto start = clock.now();
    for (int i = 0; i < 3; ++i) log.countBody("A");
    for (int i = 0; i < 5; ++i) log.countBody("B");
    for (int i = 0; i < 3; ++i) log.countBody("C");
    log.accumulate("ChangesPane.rows", start);  // 0 ms now
    clock.advance(Ms(18));
    log.accumulate("model.editPath", start);
    log.record("switch.diffFrame", start, "");
    log.record("switch.diffFrame", start, "");  // right after: no entries, no spent line
    auto got = lines(path);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1], "bodies\t11.0\tswitch.diffFrame B\u00D75 A\u00D73 C\u00D73");
    EXPECT_EQ(got[2], "spent\t18.0\tswitch.diffFrame model.editPath 18.0ms ChangesPane.rows 0.0ms");
    EXPECT_EQ(readFile(path).substr(readFile(path).rfind("bodies")), "bodies\t0.0\tswitch.diffFrame \n");

    log.focusOnly = true;
    log.record("history.open", start, "");
    log.record("switch.largeProject", start, "");  // filtered: no line, no flush
    EXPECT_TRUE(log.wants("error"));
    EXPECT_FALSE(log.wants("project.switch.begin"));
    log.record("error", 0, "打开文件失败: x");
    got = lines(path);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[5], "history.open\t18.0\t");
    EXPECT_EQ(got[6], "error\t0.0\t打开文件失败: x");

    // Launch marks: once per name, from the process start, none with "launch." once stopped.
    log.launchMark("launch.a");
    log.launchMark("launch.a");
    log.launchMarksStopped = true;
    log.launchMark("launch.b");
    log.launchMark("other");
    got = lines(path);
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[7], "launch.a\t18.0\t");
    EXPECT_EQ(got[8], "other\t18.0\t");
}

// Spans measured on another clock (the model's) count as marks since an instant do: a frame mark
// given as a span closes the switch with its tallies, and tallies emptied before it are not written.
TEST_F(PerfLogFile, ElapsedSpansFlushTalliesAndClearedTalliesAreNotWritten) {
    log.countBody("Old");
    log.accumulate("old.work", std::chrono::milliseconds(4));
    log.clearTallies();
    log.countBody("New");
    log.accumulate("diff.selection", std::chrono::milliseconds(3));
    log.accumulate("diff.selection", std::chrono::microseconds(500));
    log.recordElapsed("switch.diffData", std::chrono::milliseconds(9), "a.txt");  // no flush
    log.recordElapsed("switch.diffFrame", std::chrono::milliseconds(12), "a.txt");
    const auto got = lines(path);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "switch.diffData\t9.0\ta.txt");
    EXPECT_EQ(got[1], "switch.diffFrame\t12.0\ta.txt");
    EXPECT_EQ(got[2], "bodies\t1.0\tswitch.diffFrame New\u00D71");
    EXPECT_EQ(got[3], "spent\t3.5\tswitch.diffFrame diff.selection 3.5ms");
}

TEST(PerfLog, AfterNextFrameRunsInOrderAfterTheFrame) {
    test::ManualClock clock;
    PerfLog log(PerfOptions{}, clock);
    std::vector<int> ran;
    log.afterNextFrame([&] { ran.push_back(1); });
    log.afterNextFrame([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    drainMainLoop();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    // With the window's frame hook: a repaint is requested, and the bodies wait for the frame.
    int requests = 0;
    log.setFrameRequester([&] { ++requests; });
    log.afterNextFrame([&] { ran.push_back(3); });
    drainMainLoop();
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_EQ(requests, 1);
    log.frameDrawn();
    drainMainLoop();
    EXPECT_EQ(ran.back(), 3);
}

TEST_F(PerfLogFile, UITraceWritesPhasesAndStall) {
    auto trace = log.beginUITrace("allChanges.open", true);
    EXPECT_EQ(trace.id, 1);
    log.traceViewed("allChanges.open");  // before publication: not counted
    clock.advance(Ms(30));
    log.tracePublished(trace);
    log.tracePublished(trace);           // only the first counts
    log.tracePublished(PerfLog::UITrace{"allChanges.open", 99, clock.now()});  // another trace: ignored
    clock.advance(Ms(20));
    log.traceViewed("allChanges.open");
    clock.advance(Ms(10));
    log.traceFrame("allChanges.open");
    log.traceFrame("allChanges.open");   // one frame measurement per trace
    clock.advance(Ms(5));
    drainMainLoop();
    auto got = lines(path);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "allChanges.open.phase.toPublish\t30.0\tsample=1 ",
                       "allChanges.open.phase.publishToView\t20.0\tsample=1 ",
                       "allChanges.open.phase.publishToFrame\t35.0\tsample=1 ",
                       "allChanges.open.phase.viewToFrame\t15.0\tsample=1 ",
                       "allChanges.open.phase.frameQueue\t5.0\tsample=1 ",
                       "allChanges.open\t65.0\tsample=1",
                       // The heartbeat ran on the clock every 10 ms: its longest interval is 10 ms.
                       "allChanges.stall\t10.0\tallChanges.open sample=1",
                   }));
    EXPECT_EQ(clock.pendingCount(), 0u);  // the stopped heartbeat no longer ticks

    // A trace replaced before its frame writes nothing for the old one.
    log.beginUITrace("history.open", false);
    log.traceFrame("history.open");
    log.beginUITrace("history.open", false);
    drainMainLoop();
    EXPECT_EQ(lines(path).size(), 7u);
}

TEST_F(PerfLogFile, HeartbeatWritesGapsWhileTheMainThreadStalls) {
    log.setApplicationActive([] { return true; });
    log.beginProjectSwitch("/work/big", "switch.largeProject");
    clock.advance(Ms(50));      // five regular ticks, no gap
    clock.stall(Ms(250));       // the main thread is busy: no tick runs meanwhile
    clock.runDue();             // the late tick sees a 250 ms interval
    clock.advance(Ms(20));
    clock.stall(Ms(100));       // exactly 100 ms is not a gap
    clock.runDue();
    log.finishProjectSwitch("/other");  // another root: ignored
    log.finishProjectSwitch("/work/big");
    drainMainLoop();
    auto got = lines(path);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "project.switch.begin\t0.0\tswitch.largeProject",
                       "main.gap\t250.0\tswitch.largeProject 50.0\u2013300.0ms active=true",
                       "switch.largeProject\t420.0\t",
                       "bodies\t0.0\tswitch.largeProject ", // the switch is a flush trigger
                       "switch.largeProject.stall\t250.0\t",
                   }));

    // No switch timed: a stall writes no gap; no log: no switch is timed at all.
    auto trace = log.beginUITrace("allChanges.open", true);
    clock.stall(Ms(500));
    clock.runDue();
    log.clearTraces();
    EXPECT_EQ(lines(path).size(), 5u);
    PerfLog off(PerfOptions{}, clock);
    off.beginProjectSwitch("/a", "switch.x");
    EXPECT_EQ(clock.pendingCount(), 0u);
    (void)trace;
}

TEST_F(PerfLogFile, ReaderPaintsAndAwaitedRevisions) {
    const auto switchStart = clock.now();
    log.pendingReader = PerfLog::PendingReader{"docs/guide.md", "large", switchStart};
    clock.advance(Ms(40));
    const auto renderStart = clock.now();
    clock.advance(Ms(10));
    log.readerPainted("other.md", 12, switchStart, renderStart);  // another document: the record stays
    log.readerPainted("docs/guide.md", 2332, switchStart, std::nullopt);
    log.readerPainted("docs/guide.md", 2332, switchStart, std::nullopt);  // written once
    auto got = lines(path);
    ASSERT_EQ(got.size(), 3u) << readFile(path);
    EXPECT_EQ(got[0], "launch.readerPainted\t50.0\t");
    EXPECT_EQ(got[1], "reader.render\t10.0\tother.md 12B");
    EXPECT_EQ(got[2], "switch.reader\t50.0\tlarge docs/guide.md 2332B");
    EXPECT_FALSE(log.pendingReader);

    RepositorySnapshot snapshot;
    snapshot.files = {FileChange("a.txt", std::nullopt, ".", "M", false)};
    log.awaitedRevision = PerfLog::AwaitedRevision{"a.txt", "r1"};
    snapshot.files[0].revision = "r2";
    EXPECT_FALSE(log.awaitedRevisionArrived(snapshot));  // no refresh-frame trace running
    log.beginUITrace("allChanges.refreshFrame", false);
    EXPECT_TRUE(log.awaitedRevisionArrived(snapshot));
    snapshot.files[0].revision = "r1";
    EXPECT_FALSE(log.awaitedRevisionArrived(snapshot));
    snapshot.files[0].revision.reset();
    EXPECT_FALSE(log.awaitedRevisionArrived(snapshot));
    log.clearTraces();
    EXPECT_FALSE(log.awaitedRevision);

    PerfLog::ReadProbe probe;
    probe.add(GitRepository::ReadStage::git, std::chrono::milliseconds(3));
    probe.add(GitRepository::ReadStage::parse, std::chrono::milliseconds(2));
    probe.add(GitRepository::ReadStage::git, std::chrono::milliseconds(4));
    EXPECT_EQ(probe.totals().first, std::chrono::milliseconds(7));
    EXPECT_EQ(probe.totals().second, std::chrono::milliseconds(2));
}

TEST_F(PerfLogFile, FocusedSwitchAndReplacedSwitch) {
    // A newer switch before the frame makes the queued end of the older one do nothing.
    log.beginProjectSwitch("/a", "switch.diffFrame");
    log.finishProjectSwitch("/a");
    log.finishProjectSwitch("/a");  // a second time: nothing more queued
    log.beginProjectSwitch("/b", "switch.x\ny");
    drainMainLoop();
    auto got = lines(path);
    ASSERT_EQ(got.size(), 2u) << readFile(path);
    EXPECT_EQ(got[1], "project.switch.begin\t0.0\tswitch.x y");

    log.focusOnly = true;
    log.beginProjectSwitch("/c", "switch.largeProject");
    clock.advance(Ms(10));
    log.finishProjectSwitch("/c");
    drainMainLoop();
    got = lines(path);
    ASSERT_EQ(got.size(), 3u) << readFile(path);
    EXPECT_EQ(got[2], "switch.largeProject.stall\t10.0\t");
    EXPECT_EQ(clock.pendingCount(), 0u);  // every heartbeat stopped
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

TEST(PerfLog, TheProcessStartIsTakenToTheClockTickNotToTheWholeSecond) {
    // A child started between two readings of the wall clock must be found to start between them.
    const auto before = std::chrono::system_clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto after = std::chrono::system_clock::now();
    const auto started = processStartTime(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(started.has_value());
    // One clock tick (10 ms) of rounding either way, no more.
    const auto slack = std::chrono::milliseconds(20);
    EXPECT_GE(*started, before - slack);
    EXPECT_LE(*started, after + slack);
}

} // namespace
} // namespace tovak
