// Palette search while typing: every keystroke filters and ranks the items, as the sheet does
// (a query that extends the previous one searches only the previous candidates). Reports the
// median and the worst keystroke, with and without that narrowing, against the 2 ms budget.
//
//   build/bench/palette_bench [items=10000] [rounds=20]
#include "bench/BenchSupport.h"
#include "Tovak/layout/PaletteSearch.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace tovak;
using namespace tovak::bench;

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const char* words[] = {"model", "view", "diff", "history", "terminal", "palette", "editor", "review", "branch", "说明"};
    std::vector<PaletteItem> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string dir = std::string("src/") + words[i % 10] + "/" + words[(i / 10) % 10];
        std::string name = std::string(words[(i / 100) % 10]) + "_" + std::to_string(i) + (i % 3 ? ".cpp" : ".md");
        PaletteKind kind = i < 40 ? PaletteKind::command : i % 17 == 0 ? PaletteKind::heading : PaletteKind::file;
        items.emplace_back("file:" + dir + "/" + name, kind, name, dir + "/" + name, palette_action::OpenFile{dir + "/" + name});
    }
    PaletteUsage usage;
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < 500; ++i) usage.record(items[static_cast<std::size_t>(i * 7 % count)].id(), now);

    std::vector<const PaletteItem*> all;
    for (const PaletteItem& item : items) all.push_back(&item);
    const std::vector<std::string> typed = {"src view edi", "hist 说明", "paletteview", "#model", "zzz q"};

    // Each keystroke is timed in every round; its figure is the median over the rounds, so that a
    // moment of load on the shared machine does not stand for the search's cost.
    std::vector<std::vector<double>> narrowedRuns, fullRuns;
    for (int round = 0; round < rounds; ++round) {
        std::size_t keystroke = 0;
        for (const std::string& query : typed) {
            std::vector<const PaletteItem*> candidates = all;
            for (std::size_t n = 1; n <= query.size(); ++n) {
                if ((static_cast<unsigned char>(query[n - 1]) & 0xC0) == 0x80 && n < query.size()) continue;  // mid-character
                const std::string prefix = query.substr(0, n);
                if (narrowedRuns.size() <= keystroke) {
                    narrowedRuns.emplace_back();
                    fullRuns.emplace_back();
                }
                PaletteSearchResult result;
                narrowedRuns[keystroke].push_back(timeIt([&] { result = paletteSearch(candidates, prefix, usage.records, 50, now); }));
                fullRuns[keystroke].push_back(timeIt([&] { (void)paletteSearch(all, prefix, usage.records, 50, now); }));
                candidates = std::move(result.candidates);
                ++keystroke;
            }
        }
    }
    std::vector<double> narrowed, full;
    for (const auto& runs : narrowedRuns) narrowed.push_back(median(runs));
    for (const auto& runs : fullRuns) full.push_back(median(runs));
    auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("%d items, %zu keystrokes x %d rounds\n", count, narrowed.size(), rounds);
    std::printf("narrowed to candidates: median %.3f ms, slowest keystroke %.3f ms\n", median(narrowed), worst(narrowed));
    std::printf("whole list every time:  median %.3f ms, slowest keystroke %.3f ms\n", median(full), worst(full));
    std::printf("target: under 2 ms per keystroke: %s\n", worst(full) < 2.0 ? "met" : "NOT met");
    return 0;
}
