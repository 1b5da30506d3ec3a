// Snapshot load against git's own status command on a large generated repository, and the
// process runner's own cost against a bare posix_spawn + waitpid.
//
//   build/bench/snapshot_bench [files=50000] [changed=1000] [rounds=7]
#include "bench/BenchSupport.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/git/GitRepository.h"
#include "TovakCore/git/ProcessExecutor.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

using namespace tovak;
using namespace tovak::bench;

// Measures two separate things in turn: loading a snapshot against git's status command, then
// starting a process through the runner against a bare spawn. Both tables print medians and a
// ratio to their first row.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    int files = argc > 1 ? std::atoi(argv[1]) : 50000;
    int changed = argc > 2 ? std::atoi(argv[2]) : 1000;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 7;

    TemporaryDirectory dir("snapshot-bench-");
    std::string repo = generateLargeRepository(dir.path(), files, changed);

    GitProcess plain(repo, {});
    std::vector<double> gitTimes, coldTimes, warmTimes, reuseTimes;
    for (int r = 0; r < rounds; ++r) {
        gitTimes.push_back(timeIt([&] {
            plain.run({"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all"});
        }));
        // A new object in each round keeps what an earlier round learned out of the first load.
        // The order of the loads matters: the second is the warm case only because the first has
        // just run on the same object.
        GitRepository fresh(repo);
        coldTimes.push_back(timeIt([&] { fresh.load(); }));
        warmTimes.push_back(timeIt([&] { fresh.load(); }));
        // This load is not timed; it supplies the snapshot that the last measurement hands back.
        RepositorySnapshot previous = fresh.load();
        reuseTimes.push_back(timeIt([&] { fresh.load(previous); }));
    }
    double g = median(gitTimes);
    std::printf("\n%-44s %10s %8s\n", "snapshot load", "median ms", "vs git");
    std::printf("%-44s %10.2f %8s\n", "git status --porcelain=v2 alone", g, "1.00x");
    std::printf("%-44s %10.2f %7.2fx\n", "load, new object (every file hashed)", median(coldTimes), median(coldTimes) / g);
    std::printf("%-44s %10.2f %7.2fx\n", "load, same object (settled stamps reused)", median(warmTimes), median(warmTimes) / g);
    std::printf("%-44s %10.2f %7.2fx\n", "load reusing the previous snapshot", median(reuseTimes), median(reuseTimes) / g);
    std::printf("target: whole load within 1.3x of the git command\n");

    // The runner's own cost.
    const int spawns = 300;
    std::vector<double> bare, ours;
    Environment env = {{"PATH", "/usr/bin:/bin"}};
    // Each sample is the time of 300 runs divided by 300, which evens out the jitter of single
    // starts: 150 ms for the batch counts as 0.5 ms per run.
    for (int round = 0; round < 5; ++round) {
        bare.push_back(timeIt([&] {
            for (int i = 0; i < spawns; ++i) {
                pid_t pid;
                char* args[] = {const_cast<char*>("/bin/true"), nullptr};
                char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
                // No file actions and no attributes, so the child needs no pipes or other setup
                // and the figure is a floor for the runner.
                posix_spawn(&pid, "/bin/true", nullptr, nullptr, args, envp);
                int st;
                // Reaping each child before the next start keeps the runs strictly one after
                // another and leaves no zombies behind.
                waitpid(pid, &st, 0);
            }
        }) / spawns);
        ours.push_back(timeIt([&] {
            // The same program with the same single PATH variable as the bare spawn, so that the
            // difference is the runner's own work.
            for (int i = 0; i < spawns; ++i) ProcessExecutor::run("/bin/true", {}, "/", env, std::nullopt, 10, 1024, 1024, false);
        }) / spawns);
    }
    double b = median(bare), o = median(ours);
    std::printf("\n%-44s %10s %8s\n", "running /bin/true", "ms/run", "vs bare");
    std::printf("%-44s %10.3f %8s\n", "posix_spawn + waitpid", b, "1.00x");
    std::printf("%-44s %10.3f %7.2fx\n", "ProcessExecutor::run (pipes, poll, limits)", o, o / b);
    std::printf("target: within 1.2x of the bare spawn\n");
    return 0;
}
