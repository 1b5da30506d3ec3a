// End to end, as in the app: the real tovak-hook appends an edit event in a repository that the
// model watches (the shell's repository watcher on the real clock), the model's refresh reads
// the status and the new events, and the edit shows in the model's turn. Measured from the hook's
// exit (and from its start) to the step being in `aiBatches`, beside the repository's own status
// read, for a work tree of 2,000 files. Target: the watcher's delay (0 after a quiet spell) + one
// status read + 50 ms. Prints a table; run it on an idle machine.
#include "Tovak/agents/AgentTurnsModel.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/RepositoryWatcher.h"
#include "bench/BenchSupport.h"

#include "TovakCore/base/FileIO.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>
#include <cstdio>
#include <string>

using namespace std::chrono_literals;
using namespace tovak;

namespace {

class Handle final : public RepositoryWatcherHandle {
public:
    explicit Handle(std::unique_ptr<RepositoryWatcher> w) : watcher(std::move(w)) {}
    std::unique_ptr<RepositoryWatcher> watcher;
};

// The neighbours the path needs: the shell's watcher and the agent turns.
class Peers final : public ModelPeers {
public:
    AgentTurnsModel* turns = nullptr;
    std::unique_ptr<RepositoryWatcherHandle> watchRepository(const std::vector<std::string>& folders,
                                                             std::function<void(bool)> changed) override {
        auto watcher = RepositoryWatcher::create(folders, 300ms, SystemClock::shared(), std::move(changed));
        if (!watcher) return nullptr;
        return std::make_unique<Handle>(std::move(watcher));
    }
    void refreshAgentEvents(TovakModel&) override {
        if (turns) turns->refreshAgentEvents();
    }
    void publishReviewState(TovakModel&) override {
        if (turns) turns->publishReviewState();
    }
};

bool pump(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

std::string payload(const std::string& name, const std::string& root) {
    std::string text = readFileBounded(TOVAK_SOURCE_DIR "/tests/TovakHook/fixtures/" + name + ".json", 1 << 20).data;
    std::string out;
    for (size_t at = 0;;) {
        size_t hit = text.find("/work/PROJECT", at);
        out += text.substr(at, hit == std::string::npos ? std::string::npos : hit - at);
        if (hit == std::string::npos) break;
        out += root;
        at = hit + 13;
    }
    return out;
}

void hook(const std::string& root, const std::string& subcommand, const std::string& input) {
    writeFileAtomically(root + "/../input.json", input);
    bench::shell("cd '" + root + "' && '" TOVAK_HOOK_PROGRAM "' " + subcommand + " < ../input.json");
}

size_t steps(const TovakModel& model) {
    const auto& batches = model.review.aiBatches.get();
    return batches.empty() ? 0 : batches.back().steps.size();
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    TemporaryDirectory folder("turn-e2e-bench-");
    const std::string root = folder.path() + "/repo";
    bench::shell("mkdir -p '" + root + "' && cd '" + root + "' && git init -q -b main . && "
                 "for d in $(seq 1 200); do mkdir -p src/d$d; for f in 0 1 2 3 4 5 6 7 8 9; do echo $d$f > src/d$d/f$f.txt; done; done && "
                 "printf 'alpha\\nbeta\\n' > a.txt && git add -A && git -c user.name=b -c user.email=b@b commit -qm init");

    Peers peers;
    TovakModel::Options options;
    options.checkGit = false;
    options.peers = &peers;
    TovakModel model(WorkspaceStore(folder.path() + "/settings/Tovak/workspace.json"), options);
    AgentTurnsModel turns(model, {});
    peers.turns = &turns;
    bool opened = false;
    model.startOpening(root, {}, false, std::nullopt, [&] { opened = true; });
    if (!pump([&] { return opened && !model.project.busy.get() && model.project.snapshot->has_value(); }, 20000)) {
        std::fprintf(stderr, "the project did not open\n");
        return 1;
    }

    hook(root, "prompt", payload("claude-userpromptsubmit", root));
    std::vector<double> fromExit, fromStart, status;
    for (int round = 0; round < 7; ++round) {
        // A quiet spell, so the watcher delivers at once.
        pump([] { return false; }, 2500);
        hook(root, "pre", payload("claude-pretooluse-edit", root));
        pump([] { return false; }, 2500);
        writeFileAtomically(root + "/a.txt", "alpha\nround " + std::to_string(round) + "\n");
        pump([] { return false; }, 2500);
        const size_t before = steps(model);
        auto start = bench::Clock::now();
        hook(root, "post", payload("claude-posttooluse-edit", root));
        auto exited = bench::Clock::now();
        if (!pump([&] { return steps(model) > before; }, 10000)) {
            std::fprintf(stderr, "the edit did not reach the model\n");
            return 1;
        }
        auto seen = bench::Clock::now();
        fromExit.push_back(std::chrono::duration<double, std::milli>(seen - exited).count());
        fromStart.push_back(std::chrono::duration<double, std::milli>(seen - start).count());
        status.push_back(bench::timeIt([&] { bench::shell("git -C '" + root + "' status --porcelain=v2 > /dev/null"); }));
    }
    const double budget = bench::median(status) + 50;
    std::printf("%-52s %10s\n", "hook post append -> edit in the model (2,000 files)", "median ms");
    std::printf("%-52s %10.2f\n", "from the hook's exit", bench::median(fromExit));
    std::printf("%-52s %10.2f\n", "from the hook's start", bench::median(fromStart));
    std::printf("%-52s %10.2f\n", "git status --porcelain=v2", bench::median(status));
    std::printf("%-52s %10.2f  (%s)\n", "budget: watcher 0 after quiet + status + 50", budget,
                bench::median(fromExit) <= budget ? "met" : "missed");
    return 0;
}
