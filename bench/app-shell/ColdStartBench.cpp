// Cold start of the built program to its first painted main window with a 50,000-file repository
// selected, on the offscreen platform. A first run fills the start-up snapshot cache; each timed
// run starts the program afresh, with the performance log open, and reads two launch marks from
// it: "launch.firstFrame" (the window's first frame) and "launch.repoFrame" (the first frame that
// shows the repository, which is the cached snapshot). Both count from the process's start.
// Beside them the repository's own `git status --porcelain=v2` time; the target is the
// repository frame within that time + 300 ms. The program ends each run with SIGTERM, its
// ordinary quit. Prints a table; run it on an idle machine.
#include "bench/BenchSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<std::string, double> launchMarks(const std::string& log) {
    std::map<std::string, double> marks;
    std::istringstream lines(readAll(log));
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos || line.rfind("launch.", 0) != 0) continue;
        marks[line.substr(0, tab)] = std::stod(line.substr(tab + 1));
    }
    return marks;
}

// One run of the program until the repository's frame is logged; its marks.
std::map<std::string, double> runOnce(const std::string& sandbox, const std::string& log) {
    ::unlink(log.c_str());
    std::vector<std::string> args = {TOVAK_PROGRAM, "--workspace-file", sandbox + "/settings/workspace.json",
                                     "--perf-log", log};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, TOVAK_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", TOVAK_PROGRAM);
        std::exit(1);
    }
    std::map<std::string, double> marks;
    for (int round = 0; round < 3000; ++round) {
        marks = launchMarks(log);
        if (marks.count("launch.repoFrame")) break;
        std::this_thread::sleep_for(5ms);
    }
    for (int round = 0; round < 100; ++round) {
        ::kill(pid, SIGTERM);
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(100ms);
    }
    if (!marks.count("launch.repoFrame")) {
        std::fprintf(stderr, "the program never showed the repository\n");
        std::exit(1);
    }
    return marks;
}

} // namespace

int main() {
    char pattern[] = "/tmp/tovak-cold-start-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string sandbox = pattern;
    for (const char* folder : {"home", "config", "runtime", "settings"}) {
        const std::string path = sandbox + "/" + folder;
        ::mkdir(path.c_str(), 0700);
    }
    ::setenv("HOME", (sandbox + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (sandbox + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (sandbox + "/runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    const std::string repo = tovak::bench::generateLargeRepository(sandbox, 50000, 200);
    {
        std::ofstream file(sandbox + "/settings/workspace.json");
        file << "{\"version\":1,\"projects\":[{\"rootPath\":\"" << repo << "\",\"name\":\"repo\"}],"
             << "\"selectedProjectPath\":\"" << repo << "\"}";
    }
    const std::string log = sandbox + "/perf.log";
    runOnce(sandbox, log);  // fills the start-up snapshot cache

    std::vector<double> first, repository, loaded;
    for (int sample = 0; sample < 7; ++sample) {
        auto marks = runOnce(sandbox, log);
        first.push_back(marks["launch.firstFrame"]);
        repository.push_back(marks["launch.repoFrame"]);
        loaded.push_back(marks["launch.repoLoaded"]);
    }
    std::vector<double> status;
    for (int i = 0; i < 5; ++i)
        status.push_back(tovak::bench::timeIt([&] { tovak::bench::shell("git -C " + repo + " status --porcelain=v2 > /dev/null"); }));

    const double budget = tovak::bench::median(status) + 300;
    std::printf("%-48s %10s\n", "cold start (50,000 files, 200 changed)", "median ms");
    std::printf("%-48s %10.1f\n", "process start -> window's first frame", tovak::bench::median(first));
    std::printf("%-48s %10.1f\n", "process start -> cached snapshot installed", tovak::bench::median(loaded));
    std::printf("%-48s %10.1f\n", "process start -> repository's first frame", tovak::bench::median(repository));
    std::printf("%-48s %10.1f\n", "git status --porcelain=v2", tovak::bench::median(status));
    std::printf("%-48s %10.1f  %s\n", "budget: status + 300", budget,
                tovak::bench::median(repository) <= budget ? "met" : "MISSED");
    tovak::bench::shell("rm -rf " + sandbox);
    return 0;
}
