// Theme switching and gallery painting on the offscreen platform. Targets: a theme switch, from
// the write of the theme to the repainted window, within one frame (16 ms); painting the
// gallery's largest page under 4 ms.
#include "Tovak/theme/views/ThemeGallery.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QImage>
#include <QThreadPool>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

using namespace tovak;

namespace {
// Main-thread CPU milliseconds of one call (what the frame costs the UI thread): steadier
// than wall time on a shared, loaded machine.
double cpuMs(const std::function<void()>& f) {
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    f();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}
} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (std::getenv("ONE_THREAD")) QThreadPool::globalInstance()->setMaxThreadCount(1);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 60;

    // A full window: the gallery (every control) at a large window size.
    ThemeGalleryPage window(TovakTheme::defaultTheme(), false);
    window.resize(1400, 900);
    window.show();
    QApplication::processEvents();
    window.repaint();

    std::vector<double> switches, switchesCpu;
    const auto& themes = TovakTheme::allCases();
    for (int i = 0; i < rounds; ++i) {
        const TovakTheme& next = themes[std::size_t(i + 1) % themes.size()];
        const bool dark = (i / int(themes.size())) % 2 == 1;
        auto once = [&] {
            window.environment().setAppearance(dark ? TovakAppearance::dark : TovakAppearance::light);
            window.environment().setTheme(next);
            QApplication::processEvents(); // layouts the restyle posted
            window.repaint();              // the whole window painted into its backing store
        };
        double cpu = 0;
        switches.push_back(bench::timeIt([&] { cpu = cpuMs(once); }));
        switchesCpu.push_back(cpu);
    }

    // The largest page of the gallery, painted into a reused image.
    QSize largest;
    const TovakTheme* largestTheme = &themes.front();
    bool largestDark = false;
    for (const auto& t : themes)
        for (bool dark : {false, true}) {
            ThemeGalleryPage page(t, dark);
            page.render();
            if (page.width() * page.height() > largest.width() * largest.height()) {
                largest = page.size();
                largestTheme = &t;
                largestDark = dark;
            }
        }
    ThemeGalleryPage page(*largestTheme, largestDark);
    page.render();
    QImage target(page.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> paints, paintsCpu;
    for (int i = 0; i < rounds; ++i) {
        double cpu = 0;
        paints.push_back(bench::timeIt([&] {
            cpu = cpuMs([&] {
                QPainter p(&target);
                page.QWidget::render(&p);
            });
        }));
        paintsCpu.push_back(cpu);
    }

    const auto maxOf = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("%-44s %10s %10s %10s %10s\n", "measure", "median ms", "max ms", "cpu ms", "target ms");
    std::printf("%-44s %10.2f %10.2f %10.2f %10s\n", "theme switch, write to repainted window", bench::median(switches),
                maxOf(switches), bench::median(switchesCpu), "16");
    std::printf("%-44s %10.2f %10.2f %10.2f %10s\n",
                (std::string("paint largest gallery page (") + largestTheme->rawValue() + (largestDark ? " dark)" : " light)")).c_str(),
                bench::median(paints), maxOf(paints), bench::median(paintsCpu), "4");
    std::printf("window %dx%d, page %dx%d, %d rounds\n", window.width(), window.height(), page.width(), page.height(), rounds);
    return 0;
}
