// The repository watcher on a work tree of 50,000 files in 5,000 folders (a git repository with
// them committed): how long watching the tree takes to set up, and the time from a file written
// after a quiet spell to the owner's call, on the real clock. Beside them the repository's own
// `git status --porcelain=v2` time, because the model's refresh adds one status read to the
// watcher's delivery (target: the watcher's delay, 0 after a quiet spell, + one status read +
// 50 ms). Prints a table; run it on an idle machine.
#include "Tovak/shell/RepositoryWatcher.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace std::chrono_literals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    char pattern[] = "/tmp/tovak-watch-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    std::string root = pattern;
    tovak::bench::shell("cd " + root +
                        " && git init -q -b main . && for d in $(seq 1 5000); do mkdir -p src/d$d; done && "
                        "for d in $(seq 1 5000); do for f in 0 1 2 3 4 5 6 7 8 9; do echo $d$f > src/d$d/f$f.txt; done; done && "
                        "git add -A && git -c gc.auto=0 -c user.name=b -c user.email=b@b commit -qm init");

    std::vector<double> setup;
    std::vector<double> latency;
    for (int sample = 0; sample < 7; ++sample) {
        std::unique_ptr<tovak::RepositoryWatcher> watcher;
        bool delivered = false;
        setup.push_back(tovak::bench::timeIt([&] {
            watcher = tovak::RepositoryWatcher::create({root, root + "/.git"}, 300ms, tovak::SystemClock::shared(),
                                                       [&](bool) { delivered = true; });
        }));
        if (!watcher) return 1;
        std::string path = root + "/src/d" + std::to_string(100 * sample + 7) + "/f3.txt";
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(10000);
        auto start = tovak::bench::Clock::now();
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0 || ::write(fd, "changed\n", 8) != 8) return 1;
        ::close(fd);
        while (!delivered && guard.isActive()) loop.processEvents(QEventLoop::WaitForMoreEvents);
        if (!delivered) return 1;
        latency.push_back(std::chrono::duration<double, std::milli>(tovak::bench::Clock::now() - start).count());
    }
    std::vector<double> status;
    for (int i = 0; i < 5; ++i) {
        status.push_back(tovak::bench::timeIt([&] {
            tovak::bench::shell("git -C " + root + " status --porcelain=v2 > /dev/null");
        }));
    }
    std::printf("%-44s %10s\n", "measure (50,000 files, 5,000 folders)", "median ms");
    std::printf("%-44s %10.2f\n", "watch set-up (inotify watches)", tovak::bench::median(setup));
    std::printf("%-44s %10.2f\n", "write -> owner's call (after quiet)", tovak::bench::median(latency));
    std::printf("%-44s %10.2f\n", "git status --porcelain=v2", tovak::bench::median(status));
    std::printf("%-44s %10.2f\n", "budget: 0 + status + 50", tovak::bench::median(status) + 50);
    tovak::bench::shell("rm -rf " + root);
    return 0;
}
