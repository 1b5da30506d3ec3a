// The performance log's marks of a selection change over a real repository, on the manual clock:
// a loaded selection writes the task start, the data and the two frame marks; a cached one only
// the data and frame marks; without an open log nothing is written but the change is still
// timed only once; a reload that no selection started writes no switch marks. Each git read of
// a diff is marked, and the neighbours are only read once the selection's frame is drawn. The
// review page's read writes its phase lines only for the trace it was started under, and only
// while that trace is still measured.
#include "Tovak/changes/ChangeSelection.h"
#include "Tovak/changes/DiffLoading.h"

#include "tests/Tovak/review/ReviewFixture.h"
#include "tests/Tovak/support/ModelHarness.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tovak {
namespace {

using namespace std::chrono_literals;

class MarkPeers : public test::RecordingPeers {
public:
    bool open = true;
    std::vector<std::string> marks;  // "name ms|detail"
    std::vector<std::function<void()>> frames;
    std::map<std::string, double> spent;
    int cleared = 0;

    static std::string ms(std::chrono::steady_clock::duration d) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double, std::milli>(d).count());
        return text;
    }
    bool perfLogOpen() override { return open; }
    void perfRecord(const std::string& name, std::chrono::steady_clock::duration elapsed, const std::string& detail) override {
        if (open) marks.push_back(name + " " + ms(elapsed) + "|" + detail);
    }
    void perfAccumulate(const char* name, std::chrono::steady_clock::duration elapsed) override {
        spent[name] += std::chrono::duration<double, std::milli>(elapsed).count();
    }
    void perfClearTallies() override { ++cleared; }
    void afterNextFrame(std::function<void()> body) override { frames.push_back(std::move(body)); }
    std::optional<PerfTrace> trace;
    bool awaited = false;  // whether the snapshot shows what a refresh trace waits for
    std::vector<int> published;
    std::optional<PerfTrace> perfCurrentTrace(const RepositorySnapshot&) override {
        if (!trace) return std::nullopt;
        PerfTrace t = *trace;
        t.awaitedArrived = awaited;
        return t;
    }
    void perfTracePublished(const PerfTrace& t) override { published.push_back(t.id); }
    void drawFrame() {
        auto due = std::move(frames);
        frames.clear();
        for (auto& f : due) f();
    }
    // The switch marks written since the last call; the reads are counted in `reads`.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (const std::string& m : std::exchange(marks, {})) {
            if (m.rfind("diff.read ", 0) == 0) reads.push_back(m.substr(m.find('|') + 1));
            else out.push_back(m);
        }
        return out;
    }
    std::vector<std::string> reads;
};

class DiffSwitchMarks : public ::testing::Test {
public:
    void SetUp() override {
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) r.repo().write(name, std::string(name) + "\none\n");
        r.repo().commitAll("first");
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) r.repo().write(name, std::string(name) + "\nONE\n");
        TovakModel::Options options;
        options.checkGit = false;
        options.clock = &h.clock;
        options.runner = &h.runner;
        options.peers = &peers;
        model = std::make_unique<TovakModel>(WorkspaceStore(h.workspaceFile()), options);
        h.open(*model, r.repo().path());
        peers.take();
    }
    FileChange change(const std::string& path) {
        for (const FileChange& f : model->project.snapshot.get()->files)
            if (f.path == path) return f;
        ADD_FAILURE() << path;
        return {};
    }

    test::ModelHarness h;
    MarkPeers peers;
    test::ReviewRepo r;
    std::unique_ptr<TovakModel> model;
};

TEST_F(DiffSwitchMarks, ALoadedAndACachedSelectionAreEachTimedOnceFromTheUsersAction) {
    model->changes.diffCache.clear();
    changes::selectFiles(*model, {"a.txt"});
    EXPECT_EQ(peers.cleared, 1);
    h.clock.stall(3ms);
    h.settle();
    ASSERT_EQ(model->changes.fileDiffs->size(), 1u);
    const std::string detail = "a.txt " + std::to_string(model->changes.fileDiffs.get()[0].rawPatch().size()) + "B";
    EXPECT_EQ(peers.take(), (std::vector<std::string>{"switch.taskStart 3.0|", "switch.diffData 3.0|" + detail}));
    EXPECT_EQ(peers.reads, std::vector<std::string>{"a.txt"});
    EXPECT_GT(peers.spent.count("diff.selection"), 0u);
    // Nothing is prefetched before the frame that shows the selection.
    EXPECT_FALSE(changes::cachedDiff(*model, change("b.txt"), ChangeArea::working).has_value());
    h.clock.stall(4ms);
    peers.drawFrame();  // the frame marks, then the prefetch of the neighbours
    EXPECT_EQ(peers.take(), (std::vector<std::string>{"switch.diffFrameAfterData 4.0|" + detail, "switch.diffFrame 7.0|" + detail}));
    EXPECT_FALSE(model->changes.diffSwitchStart.has_value());
    h.settle();
    peers.take();
    EXPECT_EQ(peers.reads, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(changes::cachedDiff(*model, change("b.txt"), ChangeArea::working).has_value());

    // The neighbour was prefetched: installed at once, no load, so no task start.
    changes::selectFiles(*model, {"b.txt"});
    EXPECT_FALSE(model->changes.diffLoading.get());
    h.clock.stall(2ms);
    peers.drawFrame();
    EXPECT_EQ(peers.take(), (std::vector<std::string>{"switch.diffData 0.0|b.txt cached", "switch.diffFrameAfterData 2.0|b.txt cached",
                                                      "switch.diffFrame 2.0|b.txt cached"}));

    // A reload no selection started is no switch.
    changes::requestDiffReload(*model);
    h.settle();
    peers.drawFrame();
    EXPECT_TRUE(peers.take().empty());

    // Without a log nothing is written, and the change is still over once its diffs are in.
    peers.open = false;
    model->changes.diffCache.clear();
    changes::selectFiles(*model, {"c.txt"});
    h.settle();
    EXPECT_FALSE(model->changes.diffSwitchStart.has_value());
    peers.drawFrame();  // only the prefetch waited for it
    h.settle();
    EXPECT_TRUE(peers.take().empty());
}

TEST_F(DiffSwitchMarks, TheAllChangesReadMarksItsPhasesForTheTraceItServes) {
    for (char c = 'd'; c <= 'k'; ++c) r.repo().write(std::string(1, c) + ".txt", "new\n");  // 11 working files
    model->reloadStatus();
    h.settle();
    ASSERT_TRUE(model->review.allChanges->empty());
    // The phase lines without their (measured) milliseconds.
    auto phases = [&] {
        std::vector<std::string> out;
        for (const std::string& m : peers.take()) out.push_back(m.substr(0, m.find(' ')) + m.substr(m.find('|')));
        return out;
    };
    auto read = [&] {
        model->changes.diffCache.clear();
        changes::loadAllChanges(*model);
    };
    using Trace = ModelPeers::PerfTrace;

    // Opening an empty page: the first batch of 8 belongs to the opening, which is published
    // early and at the end; the later batch and the ranking of more than 8 files do not.
    peers.trace = Trace{"allChanges.open", 7};
    read();
    h.settle();
    peers.drawFrame();  // the first batch is drawn before the read goes on
    h.settle();
    ASSERT_EQ(model->review.allChanges->size(), 11u);
    EXPECT_EQ(phases(), (std::vector<std::string>{
                            "allChanges.open.phase.prepare|sample=7 files=11",
                            "allChanges.open.phase.gitRead|sample=7 offset=0 area=working files=8",
                            "allChanges.open.phase.diffParse|sample=7 offset=0 area=working files=8",
                            "allChanges.open.phase.batch|sample=7 offset=0 files=8",
                        }));
    EXPECT_EQ(peers.published, (std::vector<int>{7, 7}));

    // A refresh trace counts only once the snapshot shows the awaited file.
    peers.published.clear();
    peers.trace = Trace{"allChanges.refreshFrame", 8};
    read();
    h.settle();
    EXPECT_TRUE(phases().empty());
    EXPECT_TRUE(peers.published.empty());
    peers.awaited = true;
    read();
    h.settle();
    EXPECT_EQ(phases(), (std::vector<std::string>{
                            "allChanges.refreshFrame.phase.prepare|sample=8 files=11",
                            "allChanges.refreshFrame.phase.gitRead|sample=8 offset=0 area=working files=11",
                            "allChanges.refreshFrame.phase.diffParse|sample=8 offset=0 area=working files=11",
                            "allChanges.refreshFrame.phase.batch|sample=8 offset=0 files=11",
                            "allChanges.refreshFrame.phase.rank|sample=8 ",
                        }));
    EXPECT_EQ(peers.published, std::vector<int>{8});

    // A trace that ended while the read ran gets nothing more; other traces get nothing at all.
    peers.trace = Trace{"allChanges.refreshFrame", 9};
    read();
    peers.trace = Trace{"allChanges.refreshFrame", 10};
    h.settle();
    EXPECT_EQ(phases(), std::vector<std::string>{"allChanges.refreshFrame.phase.prepare|sample=9 files=11"});
    peers.trace = Trace{"history.open", 11};
    read();
    h.settle();
    EXPECT_TRUE(phases().empty());
    EXPECT_EQ(model->review.allChanges->size(), 11u);
}

} // namespace
} // namespace tovak
