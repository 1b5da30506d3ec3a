// Reading the shared JSON-lines files and the event log: the last N records of a long decisions
// file come from its tail, so their cost does not grow with the file; the event log is parsed in
// one pass.
#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/FileIO.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace tovak;

// A decisions file of `count` records in a private temporary folder, made once per size.
const std::string& decisionsFile(size_t count) {
    static std::map<size_t, std::string> files;
    static TemporaryDirectory dir("agent-bench-");
    auto it = files.find(count);
    if (it != files.end()) return it->second;
    std::string path = joinPath(dir.path(), "decisions-" + std::to_string(count) + ".jsonl");
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < count; ++i) {
        ReviewDecision d{1700000000.0 + static_cast<double>(i), "src/module/file" + std::to_string(i % 500) + ".ts",
                         i % 3 ? ReviewDecision::Action::accept : ReviewDecision::Action::reject,
                         ReviewDecision::Scope::hunk, 4, 2, false, {"+const a = 1;", "-var a = 1;"}, "turn-42"};
        out << d.toJson().data() << '\n';
    }
    return files.emplace(count, path).first->second;
}

void BM_LastDecisions(benchmark::State& state) {
    const std::string& path = decisionsFile(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto records = TovakShared::lines<ReviewDecision>(path, 20);
        benchmark::DoNotOptimize(records);
    }
    state.counters["fileMiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}
BENCHMARK(BM_LastDecisions)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_AllDecisions(benchmark::State& state) {
    const std::string& path = decisionsFile(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto records = TovakShared::lines<ReviewDecision>(path);
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AllDecisions)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ParseEventLog(benchmark::State& state) {
    std::string bytes;
    for (int64_t i = 0; i < state.range(0); ++i) {
        AIEvent e(1700000000.5 + static_cast<double>(i), AIEvent::Kind::edit, "session-1", "turn-7",
                  "src/file" + std::to_string(i) + ".ts", "Edit", std::nullopt, "claude", std::nullopt);
        bytes += e.toJson().data();
        bytes += '\n';
    }
    for (auto _ : state) {
        auto parsed = AIEventStore::parse(bytes);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseEventLog)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
