// Loading the all-changes page of a large change set into the model (the batched reader: first
// 8 files, then 32 at a time, ranked and installed on the main thread) against the git layer's
// batched read of the same files in one go, and the main thread's share of the load. The page
// shows at most 300 files, so both sides read those 300 of the 1,000 changed files.
//
//   build/bench/review_all_changes_bench [changed=1000] [rounds=7]
#include "bench/BenchSupport.h"
#include "bench/app/TimingRunner.h"

#include "Tovak/changes/DiffLoading.h"

#include "TovakCore/base/FileIO.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <csignal>

using namespace tovak;
using namespace tovak::bench;

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const int changed = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

    TemporaryDirectory dir("all-changes-bench-");
    const std::string repo = dir.path() + "/repo";
    makeManyFileRepository(repo, dir.path() + "/import", changed, [](int i) { return sixtyLineFile(i, false); });
    for (int i = 0; i < changed; ++i) writeFileAtomically(repo + "/" + manyFilePath(i), sixtyLineFile(i, true), 0644);

    TimingRunner runner;
    TovakModel::Options options;
    options.autoRefresh = false;
    options.checkGit = false;
    options.runner = &runner;
    TovakModel model(WorkspaceStore(dir.path() + "/Tovak/workspace.json"), options);
    auto waitFor = [&](const std::function<bool()>& done) {
        while (!done()) app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    model.startOpening(repo, {}, false);
    waitFor([&] { return !model.project.busy && model.project.snapshot->has_value(); });
    const RepositorySnapshot snapshot = *model.project.snapshot.get();

    std::vector<FileChange> shown = model.files(ChangeArea::working);
    if (shown.size() > 300) shown.resize(300);
    GitRepository direct(repo);
    std::vector<double> coreTimes, modelTimes, mainTimes, firstTimes, refreshTimes, refreshMain;
    size_t installed = 0;
    for (int r = 0; r < rounds; ++r) {
        coreTimes.push_back(timeIt([&] { direct.diffs(shown, ChangeArea::working, snapshot.fingerprint); }));

        model.changes.diffCache.clear();
        model.review.allChanges = FileDiffList{};
        runner.mainMilliseconds = 0;
        // When the first batch is on the page; the list is empty until then.
        double first = 0;
        const auto start = std::chrono::steady_clock::now();
        modelTimes.push_back(timeIt([&] {
            bool done = false;
            changes::loadAllChanges(model).then([&](const Outcome<Done>&) { done = true; });
            waitFor([&] {
                if (!first && !model.review.allChanges->empty())
                    first = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                return done;
            });
        }));
        firstTimes.push_back(first);
        mainTimes.push_back(runner.mainMilliseconds);
        installed = model.review.allChanges->size();

        // The same load on a page that already shows the diffs (a refresh after a change).
        model.changes.diffCache.clear();
        model.review.allChangesLoad.reset();
        runner.mainMilliseconds = 0;
        refreshTimes.push_back(timeIt([&] {
            bool done = false;
            changes::loadAllChanges(model).then([&](const Outcome<Done>&) { done = true; });
            waitFor([&] { return done; });
        }));
        refreshMain.push_back(runner.mainMilliseconds);
    }
    const double core = median(coreTimes), page = median(modelTimes), main = median(mainTimes);
    std::printf("changed files: %d, shown: %zu, installed: %zu, rounds: %d (medians)\n", changed, shown.size(), installed, rounds);
    std::printf("git layer's batched read alone:     %7.1f ms\n", core);
    std::printf("all-changes load into the model:    %7.1f ms  (%.2fx, target <= 1.2)\n", page, page / core);
    std::printf("  of it on the main thread:         %7.1f ms  (target < 8)\n", main);
    std::printf("  first batch on the page after:    %7.1f ms\n", median(firstTimes));
    std::printf("the same on a page showing diffs:   %7.1f ms  (%.2fx), main thread %.1f ms\n", median(refreshTimes),
                median(refreshTimes) / core, median(refreshMain));
    return 0;
}
