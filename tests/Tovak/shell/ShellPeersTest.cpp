// The program's model peers over a real repository: each seam the shell joins reaches its area
// (the performance log, the terminal model, the change selection, the project search).
#include "tests/Tovak/support/ModelHarness.h"

#include "Tovak/changes/ChangeSelection.h"
#include "Tovak/diff/PaneColumnOperations.h"
#include "Tovak/diff/ProjectSearchState.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/layout/views/FrameHook.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/views/ShellPeers.h"
#include "Tovak/terminal/ProjectTerminal.h"
#include "Tovak/terminal/TerminalModel.h"
#include "TovakCore/base/FileIO.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace tovak {
namespace {

// A model whose peers are the program's, over the harness's clock and runner.
struct ShellModel {
    test::ModelHarness harness;
    ShellPeers peers;
    std::unique_ptr<TovakModel> model;
    test::TestRepo repo;

    ShellModel() {
        TovakModel::Options options;
        options.autoRefresh = false;
        options.checkGit = false;
        options.clock = &harness.clock;
        options.runner = &harness.runner;
        options.peers = &peers;
        model = std::make_unique<TovakModel>(WorkspaceStore(harness.workspaceFile()), options);
        repo.write("a.txt", "one\ntwo\n");
        repo.write("b.txt", "bee\n");
        repo.commitAll("first");
        repo.write("a.txt", "one\n2\nfour\n");
        repo.write("b.txt", "BEE\n");
        harness.open(*model, repo.path());
    }
    ~ShellModel() {
        peers.setTerminals(nullptr);
        model.reset();
    }
    std::string root() const { return *model->project.repositoryURL.get(); }
    // The runner's work and the event loop's posted steps, until `done` or nothing is left.
    template <class Done>
    bool settleUntil(Done done) {
        for (int turn = 0; turn < 50 && !done(); ++turn) {
            harness.settle();
            QCoreApplication::processEvents();
        }
        return done();
    }
};

// The process's performance log written to a file for one test, and off again after it.
struct SharedPerfLog {
    test::TempDir folder{"perf-"};
    std::string path = folder / "perf.log";
    explicit SharedPerfLog(Clock& clock) {
        PerfOptions options;
        options.logPath = path;
        PerfLog::configureShared(options, clock);
    }
    ~SharedPerfLog() { PerfLog::configureShared(PerfOptions{}, SystemClock::shared()); }
    std::string text() const { return readFile(path); }
};

TEST(ShellPeers, ASelectionChangeWritesItsSwitchMarksAfterTheFrameWithOnlyItsOwnTallies) {
    ShellModel shell;
    SharedPerfLog log(shell.harness.clock);
    ASSERT_TRUE(shell.peers.perfLogOpen());
    // A tally left from before the selection: the selection starts its figures afresh.
    PerfLog::shared().accumulate("stale.work", std::chrono::milliseconds(7));

    // A file the open has not read yet: its diff is loaded, not taken from the cache.
    changes::selectFiles(*shell.model, {"b.txt"});
    ASSERT_TRUE(shell.settleUntil([&] { return log.text().find("spent\t") != std::string::npos; })) << log.text();
    const std::string text = log.text();
    EXPECT_NE(text.find("switch.diffData\t"), std::string::npos);
    EXPECT_NE(text.find("switch.diffFrameAfterData\t"), std::string::npos);
    // The frame mark closes the switch: its tallies follow, the selection's own time among them.
    const auto spent = text.find("spent\t");
    ASSERT_NE(spent, std::string::npos) << text;
    const std::string spentLine = text.substr(spent, text.find('\n', spent) - spent);
    EXPECT_NE(spentLine.find("switch.diffFrame diff.selection"), std::string::npos) << spentLine;
    EXPECT_EQ(spentLine.find("stale.work"), std::string::npos) << spentLine;
}

// Turns of the event loop until `ran` or a bounded number of them: what runs on the next turns
// has run by then.
bool ranWithinTurns(const bool& ran) {
    for (int turn = 0; turn < 20 && !ran; ++turn) QCoreApplication::processEvents();
    return ran;
}

TEST(ShellPeers, WhatWaitsForAFrameRunsEvenWhenTheWindowDrawsNone) {
    QWidget window;
    window.resize(200, 120);
    FrameHook::install(window, PerfLog::shared());
    ShellPeers peers;
    bool ran = false;
    // Never shown: no frame is ever drawn.
    peers.afterNextFrame([&] { ran = true; });
    EXPECT_TRUE(ranWithinTurns(ran));

    // On screen: after its frame.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ran = false;
    peers.afterNextFrame([&] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 2000));

    // Asked while on screen, hidden before the frame; and asked while hidden.
    ran = false;
    peers.afterNextFrame([&] { ran = true; });
    window.hide();
    EXPECT_TRUE(ranWithinTurns(ran));
    ran = false;
    peers.afterNextFrame([&] { ran = true; });
    EXPECT_TRUE(ranWithinTurns(ran));
}

TEST(ShellPeers, AHiddenWindowsSelectionStillReadsItsNeighboursAfterItsFrame) {
    ShellModel shell;
    QWidget window;
    FrameHook::install(window, PerfLog::shared());
    changes::selectFiles(*shell.model, {"a.txt"});
    // The neighbour is read once the selection's frame would be drawn; a hidden window draws none.
    const DiffCacheKey neighbour{shell.root(), ChangeArea::working, "b.txt"};
    EXPECT_TRUE(shell.settleUntil([&] { return shell.model->changes.diffCache.count(neighbour) > 0; }));
}

TEST(ShellPeers, ATerminalSplitOfASingleCardGetsANewCardFromTheTerminalModel) {
    ShellModel shell;
    TerminalModel::Options options;
    options.shell = std::vector<std::string>{"/bin/sh"};
    TerminalModel terminals(*shell.model, options);
    // Without the terminal model the seam makes nothing, and the split stops.
    EXPECT_EQ(shell.peers.makeTerminalSession(*shell.model, shell.root()), nullptr);
    shell.peers.setTerminals(&terminals);
    terminals.newTerminalTab();
    shell.harness.settle();
    ASSERT_EQ(shell.model->settings.terminals.at(shell.root()).size(), 1u);

    splitTerminal(*shell.model, true);
    shell.harness.settle();
    const auto& cards = shell.model->settings.terminals.at(shell.root());
    ASSERT_EQ(cards.size(), 2u);
    ASSERT_NE(ProjectTerminal::of(cards.back()), nullptr);
    EXPECT_NE(cards.back()->id, cards.front()->id);
    const PaneColumnsMap& columns = shell.model->settings.terminalColumns.get();
    ASSERT_EQ(columns.count(shell.root()), 1u);
    EXPECT_EQ(columns.at(shell.root()).columns.size(), 2u);
}

TEST(ShellPeers, TheSelectionSeamsSelectAndLoadTheFilesAndFollowTheReviewedFile) {
    ShellModel shell;
    shell.peers.selectFiles(*shell.model, {"b.txt"}, ChangeArea::working);
    ASSERT_TRUE(shell.settleUntil([&] {
        return !shell.model->changes.fileDiffs->empty() && shell.model->changes.fileDiffs->front().file().path == "b.txt";
    }));
    EXPECT_EQ(shell.model->changes.selectedFileID.get(), std::optional<std::string>("b.txt"));
    EXPECT_EQ(shell.model->changes.fileDiffs->front().file().path, "b.txt");

    // The file the all-changes page shows: the change list follows it without reading anything.
    const FileDiff reviewed = shell.model->changes.fileDiffs->front();
    shell.peers.selectFiles(*shell.model, {"a.txt"}, ChangeArea::working);
    ASSERT_TRUE(shell.settleUntil([&] { return shell.model->changes.fileDiffs->front().file().path == "a.txt"; }));
    shell.model->changes.content = TovakContent::allChanges;
    shell.peers.selectReviewFile(*shell.model, reviewed);
    EXPECT_EQ(shell.model->changes.selectedFileID.get(), std::optional<std::string>("b.txt"));
}

TEST(ShellPeers, TypingInTheProjectSearchSearchesAfterThePauseAndClosingStopsIt) {
    ShellModel shell;
    TovakModel& model = *shell.model;
    model.settings.showProjectSearch = true;
    model.settings.projectSearchQuery = std::string("four");
    // The search waits out the typing pause.
    EXPECT_TRUE(model.settings.projectSearching.get());
    EXPECT_FALSE(model.settings.projectSearchResult->has_value());
    shell.harness.advance(projectSearchPause);
    EXPECT_FALSE(model.settings.projectSearching.get());
    EXPECT_TRUE(model.settings.projectSearchResult->has_value());

    // Emptying the field drops the hits of the query that is gone.
    model.settings.projectSearchQuery = std::string();
    EXPECT_FALSE(model.settings.projectSearching.get());
    EXPECT_FALSE(model.settings.projectSearchResult->has_value());

    // A new query, then the stop before the pause ends: nothing is searched any more.
    model.settings.projectSearchQuery = std::string("bee");
    EXPECT_TRUE(model.settings.projectSearching.get());
    EXPECT_FALSE(model.settings.projectSearchResult->has_value());
    shell.peers.cancelProjectSearch(model);
    EXPECT_FALSE(model.settings.projectSearching.get());
    shell.harness.advance(projectSearchPause);
    EXPECT_FALSE(model.settings.projectSearching.get());
    EXPECT_FALSE(model.settings.projectSearchResult->has_value());
}

} // namespace
} // namespace tovak
