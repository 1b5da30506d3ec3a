// The all-changes review page over 1,000 changed files of 20 hunks each (20,000 hunks), read by
// the git layer and installed in the model: the page's first paint once the diffs are there
// (page data, stops, progress, list layout and the first frame), one walk key (mark the current
// hunk seen and move on, with the refresh and the frame that follow; the accept's git step runs
// off the main thread and is not part of it), a plain move, and a frame after scrolling by a page.
// The first walk key of each page is also shown alone: it is the page's first seen mark, with
// the review ledger empty and no line keyed yet, so it counts the page's review keys once. Every
// round starts so; in even rounds the key comes after the workers' keys of the page are back
// (a user reads before the first key), in odd rounds at once, keying the page on demand.
//
//   build/bench/review_page_bench [files=1000] [rounds=7]
#include "bench/BenchSupport.h"

#include "Tovak/diff/views/DiffListView.h"
#include "Tovak/review/ReviewPage.h"
#include "Tovak/review/views/AllChangesView.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/git/GitRepository.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <csignal>

using namespace tovak;
using namespace tovak::bench;

namespace {

std::string twentyHunkFile(int file, bool changed) {
    std::string s;
    for (int line = 0; line < 200; ++line) {
        s += "file " + std::to_string(file) + " line " + std::to_string(line);
        if (changed && line % 10 == 5) s += " changed";
        s += "\n";
    }
    return s;
}

void renderFrame(QWidget& w, QImage& frame) {
    QPainter painter(&frame);
    w.render(&painter);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    TemporaryDirectory dir("review-page-bench-");
    const std::string repo = dir.path() + "/repo";
    makeManyFileRepository(repo, dir.path() + "/import", files, [](int i) { return twentyHunkFile(i, false); });
    for (int i = 0; i < files; ++i) writeFileAtomically(repo + "/" + manyFilePath(i), twentyHunkFile(i, true), 0644);
    GitRepository repository(repo);
    const RepositorySnapshot snapshot = repository.load();
    FileDiffList diffs;
    for (auto& [path, diff] : repository.diffs(snapshot.files, ChangeArea::working, snapshot.fingerprint)) diffs.push_back(std::move(diff));
    size_t hunks = 0;
    for (const FileDiff& d : diffs) hunks += d.hunks().size();

    TovakModel::Options options;
    options.autoRefresh = false;
    options.checkGit = false;
    TovakModel model(WorkspaceStore(dir.path() + "/Tovak/workspace.json"), options);

    std::vector<double> firstWalksKeyed, firstWalksEarly, keysBack, firstPaint, install, pageData, pageRefresh, moveKeys, walkKeys, pageFrames;
    for (int r = 0; r < rounds; ++r) {
        model.review.allChanges = FileDiffList{};
        model.review.reviewLedger = ReviewLedger{};
        model.review.lineKeyCache.clear();
        AllChangesView view(model);
        view.resize(1400, 900);
        view.show();
        app.processEvents();
        QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
        // The same first paint, in its parts: the model takes the diffs, the page data is
        // built, the page refreshes (plans, list layout), the frame is drawn.
        double installed = 0, paged = 0, refreshed = 0;
        firstPaint.push_back(timeIt([&] {
            installed = timeIt([&] { model.review.allChanges = diffs; });
            paged = timeIt([&] { review::reviewPage(model); });
            refreshed = timeIt([&] { view.refresh(); });
            renderFrame(view, frame);
        }));
        install.push_back(installed);
        pageData.push_back(paged);
        pageRefresh.push_back(refreshed);
        const bool waitForKeys = r % 2 == 0;
        if (waitForKeys) {
            // Wall time from the diffs' arrival until every file of the page is keyed.
            QElapsedTimer waited;
            waited.start();
            while (model.review.lineKeyCache.size() < diffs.size() && waited.elapsed() < 20'000)
                app.processEvents(QEventLoop::WaitForMoreEvents, 5);
            keysBack.push_back(firstPaint.back() + double(waited.nsecsElapsed()) / 1e6);
        }
        for (int k = 0; k < 20; ++k) {
            moveKeys.push_back(timeIt([&] {
                QKeyEvent next(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier, QStringLiteral("j"));
                view.handleKey(&next);
                view.refresh();
                renderFrame(view, frame);
            }));
            walkKeys.push_back(timeIt([&] {
                QKeyEvent mark(QEvent::KeyPress, Qt::Key_U, Qt::NoModifier, QStringLiteral("u"));
                view.handleKey(&mark);
                QKeyEvent next(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier, QStringLiteral("j"));
                view.handleKey(&next);
                view.refresh();
                renderFrame(view, frame);
            }));
            if (k == 0) (waitForKeys ? firstWalksKeyed : firstWalksEarly).push_back(walkKeys.back());
        }
        QScrollBar* bar = view.list().verticalScrollBar();
        for (int page = 0; page < 20; ++page) {
            pageFrames.push_back(timeIt([&] {
                bar->setValue(bar->value() + view.list().viewport()->height());
                renderFrame(view, frame);
            }));
        }
    }
    std::printf("files: %zu, hunks: %zu, rounds: %d (medians; worst in brackets)\n", diffs.size(), hunks, rounds);
    auto worst = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    std::printf("first paint after the diffs are loaded: %7.1f ms [%.1f]  (target < 150)\n", median(firstPaint), worst(firstPaint));
    std::printf("  of which: diffs into the model %.1f ms, page data %.1f ms, page refresh %.1f ms, the rest the frame\n",
                median(install), median(pageData), median(pageRefresh));
    std::printf("one move key (move + repaint):          %7.2f ms [%.1f]  (target < 16)\n", median(moveKeys), worst(moveKeys));
    std::printf("one walk key (seen + move + repaint):   %7.2f ms [%.1f]  (target < 16)\n", median(walkKeys), worst(walkKeys));
    std::printf("  the first walk key of a page, keyed:  %7.2f ms [%.1f]  (the page's keys back after %.0f ms)\n",
                median(firstWalksKeyed), worst(firstWalksKeyed), median(keysBack));
    std::printf("  the first walk key, keys not back:    %7.2f ms [%.1f]  (keyed on demand)\n", median(firstWalksEarly),
                worst(firstWalksEarly));
    std::printf("a frame after scrolling by a page:      %7.2f ms [%.1f]  (target < 8)\n", median(pageFrames), worst(pageFrames));
    return 0;
}
