// The display plan of the diff views on a generated repository: one 200,000-line file with
// every line changed and a 1,000-file diff, against `git diff --color` of the same change
// written to /dev/null; the memory the plans keep alive against the patch text; and the
// canvas-side work of a first page and of scrolling by a page over the big file.
//
//   build/bench/diff_render_bench [files=1000] [bigLines=200000] [rounds=7]
#include "bench/BenchSupport.h"
#include "Tovak/diff/DiffRowsModel.h"
#include "Tovak/diff/SideBySideDisplayBudget.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/git/GitRepository.h"

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace tovak;
using namespace tovak::bench;

namespace {

void write(const std::string& path, const std::string& text) { writeFileAtomically(path, text, 0644); }

std::string smallFile(int file, bool changed) {
    std::string s;
    for (int line = 0; line < 60; ++line) {
        s += "file " + std::to_string(file) + " line " + std::to_string(line);
        if (changed && (line == 5 || line == 40)) s += " changed";
        s += "\n";
    }
    return s;
}

std::string bigFile(int lines, const char* word) {
    std::string s;
    s.reserve(static_cast<size_t>(lines) * 24);
    for (int i = 0; i < lines; ++i) s += "row " + std::to_string(i) + "\t" + word + " value\n";
    return s;
}

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double shellMs(const std::string& command) { return timeIt([&] { shell(command); }); }

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int bigLines = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;

    TemporaryDirectory dir("diff-render-bench-");
    const std::string repo = dir.path() + "/repo";
    std::printf("generating %d modified files and one %d-line change in %s\n", files, bigLines, repo.c_str());
    shell("git init -q " + repo + " && git -C " + repo + " config user.name bench && git -C " + repo +
          " config user.email bench@example.com");
    createDirectories(repo + "/src");
    for (int i = 0; i < files; ++i) write(repo + "/src/f" + std::to_string(i) + ".txt", smallFile(i, false));
    write(repo + "/big.txt", bigFile(bigLines, "alpha"));
    shell("git -C " + repo + " add -A && git -C " + repo + " commit -qm base");
    for (int i = 0; i < files; ++i) write(repo + "/src/f" + std::to_string(i) + ".txt", smallFile(i, true));
    write(repo + "/big.txt", bigFile(bigLines, "beta"));

    GitRepository repository(repo);
    RepositorySnapshot snapshot = repository.load();
    std::vector<FileChange> small;
    std::optional<FileChange> big;
    for (const FileChange& c : snapshot.files) {
        if (c.path == "big.txt") big = c;
        else small.push_back(c);
    }
    if (!big) {
        std::fprintf(stderr, "big.txt is not changed\n");
        return 1;
    }
    auto bigDiff = std::make_shared<const FileDiff>(repository.diff(*big, ChangeArea::working, snapshot.fingerprint));
    std::vector<std::shared_ptr<const FileDiff>> smallDiffs;
    for (auto& [path, diff] : repository.diffs(small, ChangeArea::working, snapshot.fingerprint)) {
        smallDiffs.push_back(std::make_shared<const FileDiff>(std::move(diff)));
    }
    size_t smallPatch = 0;
    for (const auto& d : smallDiffs) smallPatch += d->rawPatch().size();

    std::vector<double> bigPlan, manyPlans, gitBig, gitMany, firstPage, pageScroll;
    size_t bigBytes = 0, manyBytes = 0;
    std::int64_t bigRows = 0;
    bool bigLimited = false;
    const std::string gitBigCommand = "git -C " + repo + " diff --color -- big.txt > /dev/null";
    const std::string gitManyCommand = "git -C " + repo + " diff --color -- src > /dev/null";
    for (int r = 0; r < rounds; ++r) {
        gitBig.push_back(shellMs(gitBigCommand));
        gitMany.push_back(shellMs(gitManyCommand));
        {
            const size_t before = heapInUse();
            std::shared_ptr<const SideBySideDisplayBudget::Plan> plan;
            bigPlan.push_back(timeIt([&] {
                plan = std::make_shared<const SideBySideDisplayBudget::Plan>(SideBySideDisplayBudget::plan(bigDiff));
            }));
            bigBytes = heapInUse() - before;
            bigRows = plan->rowCount();
            bigLimited = plan->rowsLimited;

            // The canvas of the big hunk: rows in, one page of 40 rows described, then the next page.
            DiffRowsModel canvas;
            firstPage.push_back(timeIt([&] {
                canvas.setRows(std::shared_ptr<const std::vector<DiffRow>>(plan, &plan->sections[0].rows), "big");
                canvas.setGeometry(1200, 7.2);
                for (std::int64_t row = 0; row < 40; ++row) {
                    canvas.paint(row, 0);
                    canvas.paint(row, 1);
                }
            }));
            pageScroll.push_back(timeIt([&] {
                const auto [first, last] = canvas.rowsIn(50000 * 22.0, 50000 * 22.0 + 880);
                for (std::int64_t row = first; row <= last; ++row) {
                    canvas.paint(row, 0);
                    canvas.paint(row, 1);
                }
            }));
        }
        {
            const size_t before = heapInUse();
            std::vector<SideBySideDisplayBudget::Plan> plans;
            plans.reserve(smallDiffs.size());
            manyPlans.push_back(timeIt([&] {
                for (const auto& d : smallDiffs) plans.push_back(SideBySideDisplayBudget::plan(d));
            }));
            manyBytes = heapInUse() - before;
        }
    }

    const double patchMB = static_cast<double>(bigDiff->rawPatch().size()) / 1e6;
    std::printf("\n%-52s %12s\n", "measure (median of rounds)", "value");
    std::printf("%-52s %12.1f ms\n", "git diff --color big.txt > /dev/null", median(gitBig));
    std::printf("%-52s %12.1f ms  (target < 60; %lld rows, limited %s)\n", "display plan, big file", median(bigPlan),
                static_cast<long long>(bigRows), bigLimited ? "yes" : "no");
    std::printf("%-52s %12.1f MB  (patch %.1f MB, %.2f x; target < 4 x)\n", "  memory the plan keeps", bigBytes / 1e6, patchMB,
                static_cast<double>(bigBytes) / static_cast<double>(bigDiff->rawPatch().size()));
    std::printf("%-52s %12.1f ms\n", "git diff --color src (1,000 files) > /dev/null", median(gitMany));
    std::printf("%-52s %12.1f ms  (target < 60)\n", "display plans, 1,000 files", median(manyPlans));
    std::printf("%-52s %12.1f MB  (patches %.1f MB, %.2f x; target < 4 x)\n", "  memory the plans keep", manyBytes / 1e6,
                smallPatch / 1e6, static_cast<double>(manyBytes) / static_cast<double>(smallPatch));
    std::printf("%-52s %12.2f ms\n", "canvas rows in + first page of 40 rows described", median(firstPage));
    std::printf("%-52s %12.3f ms\n", "next page of 40 rows described (scroll)", median(pageScroll));
    return 0;
}
