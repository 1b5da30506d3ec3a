// History page read and lane layout against git's own graph drawing, on a generated repository:
// 200,000 commits, merge-heavy, 2,000 branch tips, built with git fast-import.
//
//   git_history_bench [--commits N] [--tips N] [--runs N] [--keep]
//
// Everything of ours goes through GitRepository::history, the read the app makes, with the rows
// laid out as the commits arrive. Prints one table. Targets: the first 500 rows within 1.2x of
// `git log --graph -n 500`, the whole history within 1.0x of git's full `--graph` run, and the
// layout alone above 2 million commits per second; the first screen's time of the whole read is
// reported beside it.
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/base/FileIO.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

using namespace tovak;

namespace {

double seconds(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double median(const std::function<void()>& f, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(seconds(f));
    return median(times);
}

// Runs the two alternately, so that a change of machine load falls on both alike.
std::pair<double, double> sideBySide(const std::function<void()>& a, const std::function<void()>& b, int runs) {
    std::vector<double> ta, tb;
    for (int i = 0; i < runs; ++i) {
        ta.push_back(seconds(a));
        tb.push_back(seconds(b));
    }
    return {median(ta), median(tb)};
}

// A history of feature branches that fork from the trunk, take a few commits each, and are merged
// back, several of them open at any time; the last `tips` branches keep a ref (a few unmerged).
std::string importStream(int commits, int tips) {
    std::mt19937 rng(42);
    std::string out;
    out.reserve(static_cast<size_t>(commits) * 140);
    int mark = 0;
    long long time = 1500000000;
    auto commit = [&](int from, int merge, const char* subject) {
        ++mark;
        out += "commit refs/heads/import\nmark :" + std::to_string(mark) + "\n";
        out += "author Bench <bench@example.invalid> " + std::to_string(time) + " +0000\n";
        out += "committer Bench <bench@example.invalid> " + std::to_string(time) + " +0000\n";
        std::string message = std::string(subject) + " " + std::to_string(mark) + "\n";
        out += "data " + std::to_string(message.size()) + "\n" + message;
        if (from) out += "from :" + std::to_string(from) + "\n";
        if (merge) out += "merge :" + std::to_string(merge) + "\n";
        out += "\n";
        time += 1 + static_cast<long long>(rng() % 90);
        return mark;
    };
    struct Branch {
        int tip;
        int left;
    };
    int trunk = commit(0, 0, "root");
    std::vector<Branch> open;
    std::vector<int> finished;  // tips of branches, in the order they ended
    std::uniform_int_distribution<int> percent(0, 99);
    while (mark < commits) {
        int roll = percent(rng);
        if (open.size() < 6 || (roll < 12 && open.size() < 40)) {
            // A new branch forks from the trunk (now and then from an older trunk commit).
            open.push_back({commit(trunk, 0, "start"), 1 + static_cast<int>(rng() % 6)});
        } else if (roll < 75) {
            Branch& b = open[rng() % open.size()];
            b.tip = commit(b.tip, 0, "work");
            --b.left;
        } else if (roll < 92) {
            // Merge a finished branch back; the trunk sometimes moves on its own too.
            auto done = std::find_if(open.begin(), open.end(), [](const Branch& b) { return b.left <= 0; });
            if (done == open.end()) {
                trunk = commit(trunk, 0, "trunk");
                continue;
            }
            trunk = commit(trunk, done->tip, "merge");
            finished.push_back(done->tip);
            open.erase(done);
        } else {
            trunk = commit(trunk, 0, "trunk");
        }
    }
    for (const Branch& b : open) finished.push_back(b.tip);
    out += "reset refs/heads/main\nfrom :" + std::to_string(trunk) + "\n\n";
    int first = std::max(0, static_cast<int>(finished.size()) - tips);
    for (int i = first; i < static_cast<int>(finished.size()); ++i) {
        out += "reset refs/heads/b" + std::to_string(i) + "\nfrom :" + std::to_string(finished[static_cast<size_t>(i)]) + "\n\n";
    }
    return out;
}

std::vector<std::string> ourArguments(long long limit) {
    return {"log", "-z", "--decorate=short", "-n", std::to_string(limit), "--skip=0",
            "--format=%H%x00%P%x00%h%x00%an%x00%ae%x00%at%x00%D%x00%s", "--date-order", "HEAD", "--branches",
            "--remotes", "--tags", "--"};
}

std::vector<std::string> gitGraphArguments(long long limit) {
    return {"--no-optional-locks", "log", "--graph", "--date-order", "-n", std::to_string(limit), "--decorate=short",
            "--format=%h %an %at %D %s", "HEAD", "--branches", "--remotes", "--tags", "--"};
}

} // namespace

int main(int argc, char** argv) {
    int commits = 200000;
    int tips = 2000;
    int runs = 5;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--keep")) keep = true;
        else if (value && !std::strcmp(argv[i], "--commits")) commits = std::atoi(argv[++i]);
        else if (value && !std::strcmp(argv[i], "--tips")) tips = std::atoi(argv[++i]);
        else if (value && !std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[++i]);
    }

    TemporaryDirectory dir("history-bench-");
    const std::string root = dir.path();
    const std::string git = GitExecutable::shared().executablePath();
    Environment env = currentProcessEnvironment();
    auto runGit = [&](const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt) {
        ProcessExecutionResult r = ProcessExecutor::run(git, args, root, env, input, 600, 1LL << 30, 1 << 20, false);
        if (r.status != 0) {
            std::fprintf(stderr, "git %s failed: %s\n", args[0].c_str(), r.stderr_.c_str());
            std::exit(1);
        }
        return r;
    };
    double made = seconds([&] {
        runGit({"init", "-q"});
        runGit({"fast-import", "--quiet"}, importStream(commits, tips));
        runGit({"update-ref", "-d", "refs/heads/import"});
        runGit({"symbolic-ref", "HEAD", "refs/heads/main"});
        runGit({"commit-graph", "write", "--reachable"});
    });
    std::printf("repository: %d commits, %d branch tips, made in %.1f s\n\n", commits, tips, made);
    if (keep) std::printf("kept in %s\n\n", dir.release().c_str());

    GitProcess runner(root, {});
    GitRepository repository(root);
    using Scope = GitRepository::HistoryScope;
    constexpr size_t screen = 60;  // rows on a first screen
    double firstScreen = 0;
    auto ours = [&](long long limit, std::vector<CommitGraphRow>* result) {
        CommitGraph::Layout layout;
        std::vector<CommitGraphRow> rows;
        auto t0 = std::chrono::steady_clock::now();
        bool shown = false;
        HistoryFeed feed{&layout, [&](std::span<const CommitNode>, std::vector<CommitGraphRow> laid) {
                             if (rows.empty()) rows.reserve(static_cast<size_t>(limit));
                             rows.insert(rows.end(), std::make_move_iterator(laid.begin()), std::make_move_iterator(laid.end()));
                             if (!shown && rows.size() >= screen) {
                                 shown = true;
                                 firstScreen = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                             }
                         }};
        repository.history(limit, std::nullopt, Scope::allBranches(), std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt,
                           {}, {}, feed);
        if (result) *result = std::move(rows);
    };
    auto theirs = [&](long long limit) {
        // Only git's own work counts: its output is drained and dropped.
        ProcessExecutionResult r =
            ProcessExecutor::run(git, gitGraphArguments(limit), root, runner.normalEnvironment, std::nullopt, 600, 4096, 1 << 20, true);
        if (r.status != 0) std::exit(1);
    };

    std::vector<CommitGraphRow> rows;
    ours(commits, &rows);  // warm the caches once
    theirs(commits);

    const auto [our500, git500] = sideBySide([&] { ours(500, nullptr); }, [&] { theirs(500); }, runs * 4);
    std::vector<double> screens;
    const auto [ourAll, gitAll] = sideBySide(
        [&] {
            ours(commits, nullptr);
            screens.push_back(firstScreen);
        },
        [&] { theirs(commits); }, runs);
    const double screenTime = median(screens);

    // The floor of our read: git writing our format, buffered as our read has it write, its output
    // dropped as git graph's is. And git's graph run buffered alike, for comparison: git flushes
    // after every commit into a pipe unless GIT_FLUSH=0.
    std::vector<std::string> plain = {"--no-optional-locks", "-c", "core.fsmonitor=false", "-c", "color.ui=false"};
    for (const std::string& a : ourArguments(commits)) plain.push_back(a);
    Environment buffered = runner.normalEnvironment;
    buffered["GIT_FLUSH"] = "0";
    const double floor = median(
        [&] { ProcessExecutor::run(git, plain, root, buffered, std::nullopt, 600, 4096, 1 << 20, true); }, runs);
    const double bufferedGraph = median(
        [&] { ProcessExecutor::run(git, gitGraphArguments(commits), root, buffered, std::nullopt, 600, 4096, 1 << 20, true); },
        runs);

    GitRunOptions options;
    options.stdoutLimit = 1LL << 30;
    GitOutput all = runner.run(ourArguments(commits), options);
    std::vector<CommitNode> nodes;
    const double parse = median([&] { nodes = parseCommitLog(all.stdout_); }, runs);
    const double layout = median([&] { rows = CommitGraph::layout(nodes); }, runs);
    int widest = 0;
    for (const auto& row : rows) widest = std::max(widest, row.width);

    std::printf("%-34s %12s %14s %8s %10s\n", "case", "ours (ms)", "git graph (ms)", "ratio", "target");
    std::printf("%-34s %12.1f %14.1f %8.2f %10s\n", "first 500 rows", our500 * 1e3, git500 * 1e3, our500 / git500, "<= 1.20");
    std::printf("%-34s %12.1f %14.1f %8.2f %10s\n", ("all " + std::to_string(nodes.size()) + " rows").c_str(), ourAll * 1e3,
                gitAll * 1e3, ourAll / gitAll, "<= 1.00");
    std::printf("%-34s %12.1f %14s %8s %10s\n", ("  of which the first " + std::to_string(screen) + " rows").c_str(),
                screenTime * 1e3, "", "", "");
    std::printf("\n%-34s %12.1f ms\n", "git log alone, our format", floor * 1e3);
    std::printf("%-34s %12.1f ms\n", "git graph with GIT_FLUSH=0", bufferedGraph * 1e3);
    std::printf("%-34s %12.1f ms  (%.2f million commits/s)\n", "parse only", parse * 1e3, nodes.size() / parse / 1e6);
    std::printf("%-34s %12.1f ms  (%.2f million commits/s, target > 2)\n", "lane layout only", layout * 1e3,
                nodes.size() / layout / 1e6);
    std::printf("%-34s %12d lanes\n", "widest row", widest);
    return 0;
}
