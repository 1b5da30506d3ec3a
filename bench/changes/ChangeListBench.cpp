// The change list of a large change: building the model of 50,000 changed files (the prepared
// input and both groups' trees and rows), the card's first paint, one scrolled frame, and
// staging one file from a row to the refreshed list against `git add` plus the model's refresh.
//
//   build/bench/change_list_bench [files=50000] [rounds=7]
#include "bench/BenchSupport.h"

#include "Tovak/changes/ChangeFileActions.h"
#include "Tovak/changes/ChangeListRowCache.h"
#include "Tovak/changes/views/ChangeListView.h"
#include "Tovak/changes/views/ChangesCard.h"
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QScrollBar>

#include <csignal>

using namespace tovak;
using namespace tovak::bench;

// One model over one generated repository serves every figure, so the order of the phases matters:
// open and settle, time the list on a copied snapshot, then stage files, which changes the index,
// and last time the git steps on their own.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication picks its platform plugin while it is constructed, so the variable above has to
    // be set first; offscreen lets the card be shown and rendered without a display.
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

    TemporaryDirectory dir("change-list-bench-");
    const std::string repo = generateLargeRepository(dir.path(), files, files);
    PoolTaskRunner runner;
    TovakModel::Options options;
    options.autoRefresh = false;
    options.checkGit = false;
    // The options hold a plain pointer, so the runner is declared before the model and is
    // destroyed after it.
    options.runner = &runner;
    TovakModel model(WorkspaceStore(dir.path() + "/Tovak/workspace.json"), options);
    // Runs the event loop until the model is neither busy nor refreshing and holds a snapshot. The
    // last processEvents() handles what was still queued when the condition turned false.
    auto settle = [&] {
        while (model.project.busy || model.project.backgroundRefreshing || !model.project.snapshot->has_value())
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        app.processEvents();
    };
    model.startOpening(repo, {}, false);
    settle();
    // A copy of the snapshot, so every round builds from the same input and the row caches can be
    // given its address.
    const RepositorySnapshot snapshot = *model.project.snapshot.get();
    std::printf("opened: %zu changed files\n", snapshot.files.size());

    std::vector<double> build, inputOnly, treeOnly, firstPaint, scroll;
    for (int r = 0; r < rounds; ++r) {
        std::optional<ChangeListInput> prepared;
        inputOnly.push_back(timeIt([&] { prepared = ChangeListInput::build(snapshot); }));
        // Only the working group's tree is timed here; it reads the input the line above has just
        // filled in.
        treeOnly.push_back(timeIt([&] { ChangeListTree tree(prepared->working); }));
        (void)prepared;
        // Input, filter and rows for both groups in one timing. The caches are created inside it,
        // so no round profits from rows an earlier one built.
        build.push_back(timeIt([&] {
            auto input = ChangeListInput::build(snapshot);
            ChangeListRowCache staged, working;
            const auto& s = staged.filter(&snapshot, ChangeArea::staged, "", input ? &input->staged : nullptr);
            staged.rows(s, false, {}, {}, input ? input->stagedTree : nullptr);
            const auto& w = working.filter(&snapshot, ChangeArea::working, "", input ? &input->working : nullptr);
            working.rows(w, false, {}, {}, input ? input->workingTree : nullptr);
        }));
        // Declared outside the timing, so the card lives on for the scroll frames and its
        // destruction is not counted.
        std::unique_ptr<ChangesCard> made;
        QImage frame(QSize(340, 900), QImage::Format_ARGB32_Premultiplied);
        // A fresh card over the model's prepared input: rows from its trees, then one frame.
        firstPaint.push_back(timeIt([&] {
            made = std::make_unique<ChangesCard>(model);
            made->resize(340, 900);
            QPainter p(&frame);
            made->list()->viewport()->render(&p);
        }));
        ChangesCard& card = *made;
        // Shown only after the first paint was timed; the events this causes are handled here,
        // before the scroll timing starts.
        card.show();
        app.processEvents();
        ChangeListView& list = *card.list();
        list.toggleFolder(ChangeArea::working, "d0");
        for (int page = 0; page < 10; ++page)
            scroll.push_back(timeIt([&] {
                // Moves a full viewport each time. The scroll bar clamps the value, so a list
                // shorter than ten pages paints its last page again.
                list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() + list.viewport()->height());
                QPainter p(&frame);
                list.viewport()->render(&p);
            }));
    }
    std::printf("model of %d files: %.2f ms (target < 50)\n", files, median(build));
    std::printf("  of which the prepared input with both trees (off the main thread): %.2f ms, one group's tree: %.2f ms\n",
                median(inputOnly), median(treeOnly));
    std::printf("first paint: %.2f ms (target < 30)\n", median(firstPaint));
    std::printf("scrolled frame: %.2f ms (target < 8)\n", median(scroll));

    // Staging one file from a row against git add and the model's refresh alone.
    ModelChangeOperations ops(model);
    std::vector<double> fromRow, direct;
    for (int r = 0; r < rounds; ++r) {
        // Round r takes entries 2r and 2r + 1 of the current list. With 7 rounds that reaches
        // index 13, and the breakdown below takes 2 * 7 + 2 = 16, so the list needs at least 17
        // files or at() throws.
        const FileChange file = model.project.snapshot.get()->files.at(size_t(2 * r));
        fromRow.push_back(timeIt([&] {
            ops.stageFiles({file});
            // Waiting inside the timing makes the figure run to the refreshed list, not just to
            // the return of stageFiles().
            settle();
        }));
        const FileChange other = model.project.snapshot.get()->files.at(size_t(2 * r + 1));
        direct.push_back(timeIt([&] {
            shell("git -C " + repo + " add -- " + other.path);
            // The add ran outside the model, so the reload is asked for here and its wait counts
            // towards this side.
            model.reloadStatus();
            settle();
        }));
    }
    // For example, 60 ms from a row against 50 ms direct gives 1.20, just within the target.
    std::printf("stage from a row: %.1f ms; git add + refresh: %.1f ms; ratio %.2f (target <= 1.2)\n", median(fromRow),
                median(direct), median(fromRow) / median(direct));

    // What the two sides are made of, each step timed on its own on the same repository.
    {
        // A repository object of its own over the same folder, so these figures hold no event loop
        // or model time.
        GitRepository repository(repo);
        GitProcess g = repository.runner();
        const std::string path = model.project.snapshot.get()->files.at(size_t(2 * rounds + 2)).path;
        std::printf("step breakdown (medians of %d):\n", rounds);
        printMedianRow("git start (rev-parse --git-dir)", rounds, [&] { g.run({"rev-parse", "--git-dir"}); });
        printMedianRow("git status alone", rounds,
                       [&] { g.run({"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all"}); });
        std::vector<double> whole, git;
        for (int i = 0; i < rounds; ++i) {
            whole.push_back(timeIt([&] { repository.currentState(); }));
            // Read straight after currentState(), so both samples belong to the same call; times
            // 1000 turns seconds into milliseconds.
            git.push_back(repository.lastStatusDuration() * 1000);
        }
        std::printf("  %-46s %7.2f ms  (of which git status %.2f ms)\n", "status read (currentState)", median(whole),
                    median(git));
        printMedianRow("snapshot load (the refresh's git side)", rounds, [&] { repository.load(); });
        printMedianRow("index capture of one path", rounds, [&] { repository.captureIndex({path}); });
        // The first run may still change the index and the later ones find the path already added,
        // so from three rounds on the median shows the repeated case.
        printMedianRow("git add of one path (already added)", rounds, [&] { g.run({"add", "--", path}); });
    }
    return 0;
}
