// The built-in measurement run over a model with two real repositories: the lines it leaves in
// the performance log (the timed switch with its heartbeat gap, the traced page loads with
// their phases), a step that never finishes, and a run without a log.
#include "tests/Tovak/support/ModelHarness.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/layout/PerformanceRun.h"
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace tovak {
namespace {

using Ms = std::chrono::milliseconds;

// The history never finishes loading, so its step runs into the limit.
class HoldingPeers final : public test::RecordingPeers {
public:
    bool holdHistory = false;
    Deferred<Done> held;
    Deferred<Done> loadHistory(TovakModel& model, bool more) override {
        return holdHistory ? held : RecordingPeers::loadHistory(model, more);
    }
};

class Run : public ::testing::Test {
protected:
    void SetUp() override {
        for (test::TestRepo* repo : {&first, &second}) {
            repo->write("a.txt", "one\n");
            repo->commitAll("first");
            repo->write("a.txt", "two\n");
        }
        TovakModel::Options options;
        options.autoRefresh = false;
        options.checkGit = false;
        options.clock = &harness.clock;
        options.runner = &harness.runner;
        options.peers = &peers;
        model = std::make_unique<TovakModel>(WorkspaceStore(harness.workspaceFile()), options);
        harness.open(*model, second.path());
        harness.open(*model, first.path());
        ASSERT_EQ(model->project.projects->size(), 2u);
    }
    // Drives the model's tasks and the main loop's queued calls until the run reports its end.
    bool finish(bool& finished) {
        for (int round = 0; round < 50 && !finished; ++round) {
            harness.settle();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        return finished;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (!pathExists(path)) return out;
        for (const std::string& line : splitNonEmpty(readFile(path), '\n')) out.push_back(line.substr(0, line.find('\t')));
        return out;
    }

    test::ModelHarness harness;
    HoldingPeers peers;
    test::TestRepo first;
    test::TestRepo second;
    std::unique_ptr<TovakModel> model;
    test::TempDir dir;
    const std::string path = dir / "perf.log";
};

TEST_F(Run, TimesTheSwitchAndEachPageUntilTheFrameAfterIt) {
    PerfLog log(PerfOptions::fromArguments({"Tovak", "--perf-log", path}), harness.clock, harness.clock.wallNow());
    log.setApplicationActive([] { return false; });
    bool finished = false;
    PerformanceRun::start(*model, log, [&] { finished = true; });
    EXPECT_TRUE(log.launchMarksStopped);
    // The switch's heartbeat is ticking: a 250 ms stall of the main thread is a gap.
    harness.clock.advance(Ms(20));
    harness.clock.stall(Ms(250));
    harness.clock.runDue();
    ASSERT_TRUE(finish(finished));

    // Back where it started, with the switch back not timed.
    EXPECT_EQ(model->project.repositoryURL.get(), normalizePath(first.path()));
    EXPECT_EQ(model->changes.content.get(), TovakContent::diff);
    EXPECT_EQ(names(), (std::vector<std::string>{
                           "project.switch.begin", "main.gap", "switch.largeProject", "bodies",
                           "switch.largeProject.stall",
                           "allChanges.open.phase.toPublish", "allChanges.open.phase.publishToView",
                           "allChanges.open.phase.publishToFrame", "allChanges.open.phase.viewToFrame",
                           "allChanges.open.phase.frameQueue", "allChanges.open", "allChanges.stall",
                           "history.open.phase.toPublish", "history.open.phase.publishToView",
                           "history.open.phase.publishToFrame", "history.open.phase.viewToFrame",
                           "history.open.phase.frameQueue", "history.open",
                       }));
    const std::string text = readFile(path);
    EXPECT_NE(text.find("main.gap\t250.0\tswitch.largeProject 20.0\u2013270.0ms active=false\n"), std::string::npos) << text;
    EXPECT_NE(text.find("allChanges.stall\t"), std::string::npos);
}

TEST_F(Run, AStepThatNeverFinishesIsWrittenAsAnErrorAndTheRunGoesOn) {
    peers.holdHistory = true;
    PerfLog log(PerfOptions::fromArguments({"Tovak", "--perf-log", path}), harness.clock, harness.clock.wallNow());
    bool finished = false;
    PerformanceRun::start(*model, log, [&] { finished = true; });
    finish(finished);
    EXPECT_FALSE(finished);
    harness.advance(PerformanceRun::stepLimit);
    ASSERT_TRUE(finish(finished));
    auto got = names();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "error");
    EXPECT_NE(readFile(path).find("error\t0.0\t测量步骤超时：history.open\n"), std::string::npos);
    // The late result of the abandoned step writes nothing more.
    peers.held.resolve({});
    finish(finished);
    EXPECT_EQ(names(), got);
}

TEST_F(Run, WithoutALogTheStepsRunAndNothingIsWritten) {
    PerfLog log(PerfOptions{}, harness.clock, harness.clock.wallNow());
    bool finished = false;
    // Started while the model is still busy: the switch waits until it is idle.
    model->project.busy = true;
    PerformanceRun::start(*model, log, [&] { finished = true; });
    finish(finished);
    EXPECT_EQ(model->project.repositoryURL.get(), normalizePath(first.path()));
    model->project.busy = false;
    ASSERT_TRUE(finish(finished));
    EXPECT_EQ(peers.count("loadAllChanges"), 1u);
    EXPECT_EQ(model->project.repositoryURL.get(), normalizePath(first.path()));
    EXPECT_FALSE(pathExists(path));
}

} // namespace
} // namespace tovak
