// The app's turn reader: a long event log read into turns from its start (the first read of a
// run), and one appended event read and applied (what every watcher refresh does while an agent
// works). The apply step is the part that runs on the main thread.
#include "Tovak/agents/AgentEventReader.h"
#include "Tovak/agents/AgentTurnStore.h"
#include "TovakCore/base/FileIO.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace {

using namespace tovak;

AIEvent eventAt(size_t i) {
    std::string batch = "turn-" + std::to_string(i / 200);
    bool start = i % 200 == 0, stop = i % 200 == 199;
    return AIEvent(1.7e9 + double(i), start ? AIEvent::Kind::start : stop ? AIEvent::Kind::stop : AIEvent::Kind::edit,
                   "session-1", batch, start || stop ? std::nullopt : std::optional<std::string>("src/file" + std::to_string(i % 97) + ".ts"),
                   start || stop ? std::nullopt : std::optional<std::string>("Edit"),
                   start ? std::optional<std::string>("fix the parser") : std::nullopt, "claude", std::nullopt);
}

struct Log {
    TemporaryDirectory dir{"agents-app-bench-"};
    std::string gitDir = joinPath(dir.path(), ".git");
    explicit Log(size_t events) {
        createDirectories(AIEventStore::directory(gitDir), 0700);
        std::ofstream out(AIEventStore::events(gitDir), std::ios::binary);
        for (size_t i = 0; i < events; ++i) out << eventAt(i).toJson().data() << '\n';
    }
};

void BM_ReadLogFromStart(benchmark::State& state) {
    Log log(size_t(state.range(0)));
    for (auto _ : state) {
        AgentTurnStore store;
        auto read = readAgentEvents(log.gitDir, 0);
        store.apply(*read, "repo", log.gitDir);
        benchmark::DoNotOptimize(store.batches("repo").size());
    }
}
BENCHMARK(BM_ReadLogFromStart)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AppendedEvent(benchmark::State& state) {
    Log log(100000);
    AgentTurnStore store;
    store.apply(*readAgentEvents(log.gitDir, 0), "repo", log.gitDir);
    size_t next = 100000;
    int fd = ::open(AIEventStore::events(log.gitDir).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    for (auto _ : state) {
        state.PauseTiming();
        std::string line = eventAt(next++).toJson().data() + "\n";
        if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) state.SkipWithError("append failed");
        state.ResumeTiming();
        auto read = readAgentEvents(log.gitDir, store.offset("repo"));
        store.apply(*read, "repo", log.gitDir);
    }
    ::close(fd);
}
BENCHMARK(BM_AppendedEvent)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
