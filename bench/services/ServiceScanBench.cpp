// Full running-service scan on a crowded machine: 2,000 sleeping processes and 50 listening
// servers, side by side with `ss -ltnp` listing the same listeners.
//   services_scan_bench [--sleepers N] [--listeners N] [benchmark options]
#include "TovakCore/base/FileIO.h"
#include "TovakCore/services/ServiceScanner.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Times service scans against a real population of child processes. main forks the sleepers into
// one folder and the listeners into another, records their pids here, and then registers three
// benchmarks that run while those children stay alive. Two benchmarks scan one folder each through
// the globals below, and the third counts the listener lines of an ss run. The folders must be set
// before the benchmarks run, and the children are killed and reaped after the last one.
std::vector<pid_t> children;
std::string insideRoot, outsideRoot;
int listenerCount = 50;

// Forks a child that dies with us, runs in `folder` and keeps `socket` (when given) open.
pid_t forkChild(const std::string& folder, int socket, bool sleeper) {
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may die between fork and prctl, and then no death signal would come; a changed
    // parent pid reveals that case.
    if (::getppid() != parent) _exit(0);
    if (::chdir(folder.c_str()) != 0) _exit(1);
    // Drops descriptors inherited from the parent but keeps 0 to 2. With socket -1 nothing
    // matches, so a sleeper keeps none of this range.
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != socket) ::close(fd);
    }
    if (sleeper) {
        ::execl("/bin/sleep", "sleep", "3600", static_cast<char*>(nullptr));
        // Reached if execl fails; _exit skips the exit handlers and stdio buffers copied from the
        // parent.
        _exit(127);
    }
    for (;;) ::pause();
}

int listenSocket() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves the port at 0, so the kernel picks a free one and many listeners can coexist
    // on loopback.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    return fd;
}

void stopChildren() {
    // Signalling every child before waiting lets them die in parallel; waitpid then reaps the
    // zombies.
    for (pid_t pid : children) ::kill(pid, SIGKILL);
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    children.clear();
}

void scanInside(benchmark::State& state) {
    size_t found = 0;
    for (auto _ : state) {
        auto services = tovak::ServiceScanner::scan(insideRoot);
        // Overwritten on each pass, so the counter reports the last scan's count, not a sum.
        found = services.size();
        benchmark::DoNotOptimize(services);
    }
    state.counters["services"] = static_cast<double>(found);
    state.counters["processes"] = static_cast<double>(tovak::ServiceScanner::allProcessIDs().size());
}

void scanCrowdedFolder(benchmark::State& state) {
    // The sleepers' own folder: every process inside the root, so each gets its descriptors read.
    size_t found = 0;
    for (auto _ : state) {
        auto services = tovak::ServiceScanner::scan(outsideRoot);
        found = services.size();
        benchmark::DoNotOptimize(services);
    }
    state.counters["services"] = static_cast<double>(found);
}

void ssListen(benchmark::State& state) {
    size_t lines = 0;
    for (auto _ : state) {
        // The timed pass includes starting a shell and ss as well as reading the output.
        FILE* p = ::popen("ss -ltnp 2>/dev/null", "r");
        if (!p) {
            state.SkipWithError("ss cannot be run");
            return;
        }
        char buffer[4096];
        lines = 0;
        while (std::fgets(buffer, sizeof buffer, p)) {
            if (std::strstr(buffer, "pid=")) ++lines;
        }
        ::pclose(p);
    }
    state.counters["listeners"] = static_cast<double>(lines);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    int sleepers = 2000;
    // Arguments not taken here go on to the benchmark library, after the program name it expects
    // first. For example, "--sleepers 500 --benchmark_filter=ss" leaves the name and the filter.
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sleepers") == 0 && i + 1 < argc) sleepers = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--listeners") == 0 && i + 1 < argc) listenerCount = std::atoi(argv[++i]);
        else rest.push_back(argv[i]);
    }
    tovak::TemporaryDirectory dir("services-bench-");
    insideRoot = dir.path() + "/project";
    outsideRoot = dir.path() + "/elsewhere";
    // The folders must exist before any fork, because a child whose chdir fails exits at once.
    tovak::createDirectories(insideRoot + "/web");
    tovak::createDirectories(outsideRoot);

    for (int i = 0; i < sleepers; ++i) {
        pid_t pid = forkChild(outsideRoot, -1, true);
        if (pid < 0) {
            std::perror("fork");
            break;
        }
        children.push_back(pid);
    }
    for (int i = 0; i < listenerCount; ++i) {
        int fd = listenSocket();
        // Odd indexes run in the root and even ones in web, so 50 listeners split 25 and 25. The
        // parent then closes its copy, leaving the child to hold the socket open.
        pid_t pid = forkChild(i % 2 ? insideRoot : insideRoot + "/web", fd, false);
        ::close(fd);
        if (pid < 0) {
            std::perror("fork");
            break;
        }
        children.push_back(pid);
    }
    std::fprintf(stderr, "started %d sleepers and %d listeners\n", sleepers, listenerCount);

    benchmark::RegisterBenchmark("scan project (2,000 sleepers elsewhere, 50 listeners inside)", scanInside)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scan sleepers' folder (every sleeper inside, no listener)", scanCrowdedFolder)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ss -ltnp (all listeners with processes)", ssListen)->Unit(benchmark::kMillisecond);

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopChildren();
    return 0;
}
