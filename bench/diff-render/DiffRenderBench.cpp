// The display plan of the diff views on a generated repository: one 200,000-line file with
// every line changed and a 1,000-file diff, against `git diff --color` of the same change
// written to /dev/null; the memory the plans keep alive against the patch text; and the
// canvas-side work of a first page and of scrolling by a page over the big file; and the diff
// list itself on the offscreen platform: its first paint after the plan (layout of the blocks and
// the first frame rendered) and a frame after scrolling by a page, over both diffs.
//
//   build/bench/diff_render_bench [files=1000] [bigLines=200000] [rounds=7]
#include "bench/BenchSupport.h"
#include "Tovak/diff/DiffRowsModel.h"
#include "Tovak/diff/SideBySideDisplayBudget.h"
#include "Tovak/diff/views/DiffListView.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/git/GitRepository.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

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

// Lines differ only by their number and the word, so writing the file again with another word
// changes every line and keeps the line count.
std::string bigFile(int lines, const char* word) {
    std::string s;
    // A line such as "row 199999", a tab, "alpha value" and the line end takes 23 bytes, so 24 per
    // line avoids growing the string at the default size.
    s.reserve(static_cast<size_t>(lines) * 24);
    for (int i = 0; i < lines; ++i) s += "row " + std::to_string(i) + "\t" + word + " value\n";
    return s;
}

// malloc serves large blocks by mapping them separately and counts them apart from its arenas, so
// both numbers are needed to see a big plan.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The time includes starting the shell and git, not just the diff.
double shellMs(const std::string& command) { return timeIt([&] { shell(command); }); }

// The list needs a receiver for its actions. The bench only lays out, scrolls and paints, so empty
// bodies are enough.
struct NoActions : DiffActions {
    void toggleLine(std::int64_t, const FileDiff&) override {}
    void applyHunk(const DiffHunk&, const FileDiff&) override {}
    void applySelection(const DiffHunk&, const FileDiff&) override {}
    void stageFile(const FileChange&) override {}
    void unstageFile(const FileChange&) override {}
    void editFile(const std::string&) override {}
    void comment(const std::string&, const DiffHunk&, const FileDiff&) override {}
    void deleteComment(const std::string&) override {}
};

// One frame of the list's viewport, painted synchronously.
void renderFrame(DiffListView& view, QImage& frame) {
    // The painter ends its work on the image when it goes out of scope, which must happen before
    // the next frame opens another one on it.
    QPainter painter(&frame);
    view.viewport()->render(&painter);
}

// First paint of a fresh list over `plans` (layout and first frame), then frames after scrolling
// by a page from `scrollFrom`, each page new to the text cache.
void listRounds(const std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>>& plans, double scrollFrom,
                std::vector<double>& firstPaint, std::vector<double>& pageFrames) {
    // Declared before the view that is given it, so it is destroyed after the view.
    NoActions actions;
    DiffListView view(actions);
    view.resize(1400, 900);
    view.show();
    // Handles the events of showing the still empty view, so they don't end up in the first paint.
    QApplication::processEvents();
    // Made after showing, when the viewport has its size, and reused for all frames so that no
    // timing includes allocating it.
    QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    firstPaint.push_back(timeIt([&] {
        view.setPlans(plans);
        renderFrame(view, frame);
    }));
    view.scrollToContentY(scrollFrom);
    // Not timed: it paints the starting page, so the first sample below is a scroll by one page
    // and not the long jump to scrollFrom.
    renderFrame(view, frame);
    for (int page = 0; page < 20; ++page) {
        pageFrames.push_back(timeIt([&] {
            // Twenty samples per call, 140 over 7 rounds. The scroll bar clamps the value, so near
            // the end of a short list the same page is painted again.
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + view.viewport()->height());
            renderFrame(view, frame);
        }));
    }
}

} // namespace

// Builds the repository, reads all diffs once, then times git, the plans and the list in each
// round. Since the diffs are loaded before the rounds, the plan figures contain no git work.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int bigLines = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    TemporaryDirectory dir("diff-render-bench-");
    const std::string repo = dir.path() + "/repo";
    std::printf("generating %d modified files and one %d-line change in %s\n", files, bigLines, repo.c_str());
    // A commit needs a name and an address, so the repository gets its own and doesn't depend on
    // the settings of the machine.
    shell("git init -q " + repo + " && git -C " + repo + " config user.name bench && git -C " + repo +
          " config user.email bench@example.com");
    createDirectories(repo + "/src");
    for (int i = 0; i < files; ++i) write(repo + "/src/f" + std::to_string(i) + ".txt", sixtyLineFile(i, false));
    write(repo + "/big.txt", bigFile(bigLines, "alpha"));
    shell("git -C " + repo + " add -A && git -C " + repo + " commit -qm base");
    // Written after the commit and not staged, so the changes are found in the working area, which
    // the diffs below ask for.
    for (int i = 0; i < files; ++i) write(repo + "/src/f" + std::to_string(i) + ".txt", sixtyLineFile(i, true));
    write(repo + "/big.txt", bigFile(bigLines, "beta"));

    GitRepository repository(repo);
    RepositorySnapshot snapshot = repository.load();
    std::vector<FileChange> small;
    std::optional<FileChange> big;
    // Sets the one large file apart from the many small ones, because the two cases are planned
    // and reported separately.
    for (const FileChange& c : snapshot.files) {
        if (c.path == "big.txt") big = c;
        else small.push_back(c);
    }
    // This happens with bigLines at 0, for example: both versions are then empty and git sees no
    // change.
    if (!big) {
        std::fprintf(stderr, "big.txt is not changed\n");
        return 1;
    }
    auto bigDiff = std::make_shared<const FileDiff>(repository.diff(*big, ChangeArea::working, snapshot.fingerprint));
    std::vector<std::shared_ptr<const FileDiff>> smallDiffs;
    // The result of diffs() lives until the loop ends, so each diff can be moved out of it rather
    // than copied.
    for (auto& [path, diff] : repository.diffs(small, ChangeArea::working, snapshot.fingerprint)) {
        smallDiffs.push_back(std::make_shared<const FileDiff>(std::move(diff)));
    }
    size_t smallPatch = 0;
    for (const auto& d : smallDiffs) smallPatch += d->rawPatch().size();

    std::vector<double> bigPlan, manyPlans, gitBig, gitMany, firstPage, pageScroll;
    std::vector<double> bigFirstPaint, bigPageFrames, manyFirstPaint, manyPageFrames;
    size_t bigBytes = 0, manyBytes = 0;
    std::int64_t bigRows = 0;
    bool bigLimited = false;
    // Git normally leaves out colour when its output is not a terminal; --color keeps that work in
    // the measurement although the output is thrown away.
    const std::string gitBigCommand = "git -C " + repo + " diff --color -- big.txt > /dev/null";
    const std::string gitManyCommand = "git -C " + repo + " diff --color -- src > /dev/null";
    for (int r = 0; r < rounds; ++r) {
        gitBig.push_back(shellMs(gitBigCommand));
        gitMany.push_back(shellMs(gitManyCommand));
        {
            // The diff is already loaded and so part of this reading; the difference taken after
            // planning is what the plan adds.
            const size_t before = heapInUse();
            std::shared_ptr<const SideBySideDisplayBudget::Plan> plan;
            bigPlan.push_back(timeIt([&] {
                plan = std::make_shared<const SideBySideDisplayBudget::Plan>(SideBySideDisplayBudget::plan(bigDiff));
            }));
            // The plan has to be alive at this point, or the reading would miss it. Each round
            // overwrites the value, so the last one is reported.
            bigBytes = heapInUse() - before;
            bigRows = plan->rowCount();
            bigLimited = plan->rowsLimited;

            // The canvas of the big hunk: rows in, one page of 40 rows described, then the next page.
            DiffRowsModel canvas;
            firstPage.push_back(timeIt([&] {
                // This pointer shares ownership of the whole plan but points at the rows of its
                // first section: nothing is copied, and the plan must have at least one section.
                canvas.setRows(std::shared_ptr<const std::vector<DiffRow>>(plan, &plan->sections[0].rows), "big");
                canvas.setGeometry(1200, 7.2);
                for (std::int64_t row = 0; row < 40; ++row) {
                    canvas.paint(row, 0);
                    canvas.paint(row, 1);
                }
            }));
            pageScroll.push_back(timeIt([&] {
                // Starts at 50,000 * 22 = 1,100,000, far from the 40 rows described above, so none
                // of them is asked for again. The span of 880 is 40 times 22, and the loop
                // includes the last row.
                const auto [first, last] = canvas.rowsIn(50000 * 22.0, 50000 * 22.0 + 880);
                for (std::int64_t row = first; row <= last; ++row) {
                    canvas.paint(row, 0);
                    canvas.paint(row, 1);
                }
            }));
            listRounds({plan}, 50000 * 22.0, bigFirstPaint, bigPageFrames);
        }
        {
            // Read before the vector reserves its space, so the storage of the plan objects counts
            // as memory they keep.
            const size_t before = heapInUse();
            std::vector<SideBySideDisplayBudget::Plan> plans;
            // Reserving ahead keeps growth of the vector, and moving plans around in it, out of
            // the timing.
            plans.reserve(smallDiffs.size());
            manyPlans.push_back(timeIt([&] {
                for (const auto& d : smallDiffs) plans.push_back(SideBySideDisplayBudget::plan(d));
            }));
            manyBytes = heapInUse() - before;
            std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>> shared;
            for (const auto& d : smallDiffs)
                shared.push_back(std::make_shared<const SideBySideDisplayBudget::Plan>(SideBySideDisplayBudget::plan(d)));
            listRounds(shared, 20000, manyFirstPaint, manyPageFrames);
        }
    }

    const double patchMB = static_cast<double>(bigDiff->rawPatch().size()) / 1e6;
    std::printf("\n%-52s %12s\n", "measure (median of rounds)", "value");
    std::printf("%-52s %12.1f ms\n", "git diff --color big.txt > /dev/null", median(gitBig));
    std::printf("%-52s %12.1f ms  (target < 60; %lld rows, limited %s)\n", "display plan, big file", median(bigPlan),
                static_cast<long long>(bigRows), bigLimited ? "yes" : "no");
    // The factor compares bytes kept with the bytes of the patch text: 35 MB for a patch of 10 MB
    // prints 3.50 x, within the target of 4.
    std::printf("%-52s %12.1f MB  (patch %.1f MB, %.2f x; target < 4 x)\n", "  memory the plan keeps", bigBytes / 1e6, patchMB,
                static_cast<double>(bigBytes) / static_cast<double>(bigDiff->rawPatch().size()));
    std::printf("%-52s %12.1f ms\n", "git diff --color src (1,000 files) > /dev/null", median(gitMany));
    std::printf("%-52s %12.1f ms  (target < 60)\n", "display plans, 1,000 files", median(manyPlans));
    std::printf("%-52s %12.1f MB  (patches %.1f MB, %.2f x; target < 4 x)\n", "  memory the plans keep", manyBytes / 1e6,
                smallPatch / 1e6, static_cast<double>(manyBytes) / static_cast<double>(smallPatch));
    std::printf("%-52s %12.2f ms\n", "canvas rows in + first page of 40 rows described", median(firstPage));
    std::printf("%-52s %12.3f ms\n", "next page of 40 rows described (scroll)", median(pageScroll));
    // Reads the largest element directly, so there must be at least one sample, which means rounds
    // of 1 or more.
    const auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("%-52s %12.2f ms  (target < 16)\n", "diff list first paint after the plan, big file", median(bigFirstPaint));
    // The worst frame is printed beside the median because a single slow page would not show in
    // the median.
    std::printf("%-52s %12.2f ms  (target < 8; worst %.2f)\n", "  frame after scrolling a page", median(bigPageFrames),
                worst(bigPageFrames));
    std::printf("%-52s %12.2f ms  (target < 16)\n", "diff list first paint after the plans, 1,000 files",
                median(manyFirstPaint));
    std::printf("%-52s %12.2f ms  (target < 8; worst %.2f)\n", "  frame after scrolling a page", median(manyPageFrames),
                worst(manyPageFrames));
    return 0;
}
