// The window's frame on the main thread, over a generated repository of 50,000 files with 1,000
// changes and a workspace of 200 listed projects: rebuilding the rail and the window after a
// snapshot change (the new snapshot applied, every view that follows it refreshed, the rail's
// entries and rows built again and the window painted), and the first paint of a new window once
// the model has its snapshot (widgets built, laid out and painted).
//
//   build/bench/window_rebuild_bench [files=50000] [changed=1000] [projects=200] [rounds=15]
#include "bench/BenchSupport.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/TovakStyle.h"
#include "Tovak/window/RailEntry.h"
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/views/PaneCardFactory.h"
#include "Tovak/window/views/ProjectRail.h"
#include "Tovak/window/views/TovakMain.h"
#include "Tovak/window/views/TovakStatusBar.h"

#include "TovakCore/base/FileIO.h"

#include <QApplication>
#include <QEventLoop>
#include <QVBoxLayout>

#include <csignal>
#include <memory>

using namespace tovak;
using namespace tovak::bench;

namespace {

struct Frame {
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    TovakMain* main = nullptr;
};

Frame makeFrame(TovakModel& model, WindowPeers& peers, PaneCardFactory& cards) {
    Frame f;
    f.root->resize(1440, 900);
    auto* column = new QVBoxLayout(f.root.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    f.main = new TovakMain(model, peers, cards);
    column->addWidget(f.main, 1);
    column->addWidget(new TovakStatusBar(model, peers, &cards));
    return f;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int changed = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int projectCount = argc > 3 ? std::atoi(argv[3]) : 200;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 15;
    TovakStyle::install();
    MotionAnimation::setInstant(true);

    TemporaryDirectory dir("window-bench-");
    const std::string repo = generateLargeRepository(dir.path(), files, changed);
    TovakModel::Options options;
    options.autoRefresh = false;
    options.checkGit = false;
    TovakModel model(WorkspaceStore(dir.path() + "/Tovak/workspace.json"), options);
    model.startOpening(repo, {}, false);
    while (model.project.busy || !model.project.snapshot->has_value())
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("opened: %zu changed files\n", model.project.snapshot.get()->files.size());

    // The other listed projects: folders with a HEAD of their own, as a real list has.
    ProjectList projects = model.project.projects;
    for (int i = 0; i < projectCount - 1; ++i) {
        const std::string root = dir.path() + "/projects/p" + std::to_string(i);
        createDirectories(root + "/.git");
        writeFileAtomically(root + "/.git/HEAD", "ref: refs/heads/feature/" + std::to_string(i) + "\n", 0644);
        ProjectPreferences p;
        p.rootPath = root;
        p.name = "project-" + std::to_string(i);
        projects.push_back(p);
    }
    model.project.projects = projects;

    WindowPeers peers(model);
    PlaceholderCards cards;

    std::vector<double> firstPaint, build, show, paint;
    for (int r = 0; r < 7; ++r) {
        Frame f;
        const auto t0 = std::chrono::steady_clock::now();
        build.push_back(timeIt([&] { f = makeFrame(model, peers, cards); }));
        show.push_back(timeIt([&] {
            f.root->show();
            app.processEvents();
        }));
        paint.push_back(timeIt([&] { f.root->grab(); }));
        firstPaint.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("  first paint: widgets %.2f, shown and laid out %.2f, painted %.2f\n", median(build), median(show),
                median(paint));

    Frame frame = makeFrame(model, peers, cards);
    frame.root->show();
    app.processEvents();
    std::vector<double> rebuild;
    RepositorySnapshot snapshot = *model.project.snapshot.get();
    for (int r = 0; r < rounds; ++r) {
        snapshot.unpushed = r;
        snapshot.behind = r % 3;
        rebuild.push_back(timeIt([&] {
            model.project.snapshot = snapshot;
            frame.main->rail()->refresh();     // the rail's entries worked out again
            app.processEvents();               // the views that follow refresh and paint
        }));
    }
    std::vector<double> assignOnly, entries, railOnly, paintOnly, applyOnly;
    for (int r = 0; r < rounds; ++r) {
        entries.push_back(timeIt([&] {
            RailEntry::entries(model.project.projects, model.project.repositoryURL.get(), model.flows.worktrees);
        }));
        assignOnly.push_back(timeIt([&] { model.project.snapshot = snapshot; }));
        applyOnly.push_back(timeIt([&] { app.processEvents(); }));
        railOnly.push_back(timeIt([&] { frame.main->rail()->refresh(); }));
        paintOnly.push_back(timeIt([&] { frame.root->repaint(); }));
    }
    std::printf("  assign %.2f, entries %.2f, snapshot views %.2f, rail rows %.2f, paint %.2f\n", median(assignOnly), median(entries), median(applyOnly),
                median(railOnly), median(paintOnly));
    std::printf("\n%-58s %10s %8s\n", "window frame, 200 projects", "median ms", "target");
    std::printf("%-58s %10.2f %8s\n", "rail and window rebuilt after a snapshot change", median(rebuild), "8");
    std::printf("%-58s %10.2f %8s\n", "first paint of the window once the model has its snapshot", median(firstPaint), "50");
    return 0;
}
