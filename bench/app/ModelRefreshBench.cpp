// A model status refresh (request → snapshot applied on the main thread) against
// GitRepository::load alone, on a large generated repository, and the main thread's share of
// the refresh (every call the runner hands back to the main thread, applying and notifying).
//
//   build/bench/model_refresh_bench [files=50000] [changed=1000] [rounds=7]
#include "bench/BenchSupport.h"
#include "bench/app/TimingRunner.h"

#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <csignal>
#include <fstream>

using namespace tovak;
using namespace tovak::bench;

namespace {

void touch(const std::string& repo, int round) {
    std::ofstream f(repo + "/d0/d0/f0.txt", std::ios::app);
    f << "round " << round << "\n";
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int changed = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;

    TemporaryDirectory dir("model-bench-");
    const std::string repo = generateLargeRepository(dir.path(), files, changed);

    TimingRunner runner;
    TovakModel::Options options;
    options.autoRefresh = false;
    options.checkGit = false;
    options.runner = &runner;
    TovakModel model(WorkspaceStore(dir.path() + "/Tovak/workspace.json"), options);
    auto settle = [&] {
        while (model.project.busy || model.project.backgroundRefreshing || !model.project.snapshot->has_value())
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    model.startOpening(repo, {}, false);
    settle();
    std::printf("opened: %zu changed files\n", model.project.snapshot.get()->files.size());

    // The model's refresh reads with the same arguments: no previous snapshot, no monitor refresh.
    GitRepository direct(repo);
    direct.load(std::nullopt, false);
    std::vector<double> loadTimes, refreshTimes, mainTimes;
    for (int r = 0; r < rounds; ++r) {
        touch(repo, 2 * r);
        loadTimes.push_back(timeIt([&] { direct.load(std::nullopt, false); }));

        touch(repo, 2 * r + 1);
        const auto installs = model.project.autoRefreshCount;
        runner.mainMilliseconds = 0;
        refreshTimes.push_back(timeIt([&] {
            model.refreshStatus(false, false);
            settle();
        }));
        mainTimes.push_back(runner.mainMilliseconds);
        if (model.project.autoRefreshCount != installs + 1) {
            std::fprintf(stderr, "round %d installed no snapshot\n", r);
            return 1;
        }
    }
    const double load = median(loadTimes), refresh = median(refreshTimes), main = median(mainTimes);
    std::printf("\n%-52s %10s %8s\n", "status refresh", "median ms", "vs load");
    std::printf("%-52s %10.2f %8s\n", "GitRepository::load alone", load, "1.00x");
    std::printf("%-52s %10.2f %7.2fx\n", "model refresh, request to snapshot applied", refresh, refresh / load);
    std::printf("%-52s %10.2f\n", "  of it on the main thread (apply, notify)", main);
    std::printf("targets: refresh within 1.1x of the load; main thread under 8 ms\n");
    return 0;
}
