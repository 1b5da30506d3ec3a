// How fast terminal output reaches a card's screen, and how quickly a card answers.
//  1. Throughput: the same file of mixed text and colour sequences (100 MiB by default) fed to
//     libvterm alone, to our emulator alone, through tovak-pty into a card's emulator and view,
//     and with cat into a detached tmux. Target: the card at least 0.8× libvterm alone, ahead of tmux.
//  2. Latency: a key typed into a card on a shell in tovak-pty until its echo is painted (median).
//     Target: under 5 ms.
//  3. Re-attach: a card attaching to a session with a full 1 MiB replay until its first painted
//     screen. Target: under 50 ms.
#include "Tovak/terminal/TerminalEmulator.h"
#include "Tovak/terminal/TerminalService.h"
#include "Tovak/terminal/TerminalSession.h"
#include "Tovak/terminal/views/TovakTerminalView.h"
#include "TovakCore/base/FileIO.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <vterm.h>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

using namespace tovak;
using bench::Clock;

namespace {

void die(const char* what) {
    std::fprintf(stderr, "terminal_bench: %s\n", what);
    std::exit(1);
}

// Build-log-like lines with colours, bold words, 256 and true colours, some CJK.
std::string mixedOutput(size_t bytes) {
    const char* words[] = {"compiling", "src/terminal/TerminalEmulator.cpp", "warning:", "unused", "variable",
                           "ok", "中文输出", "[100%]", "Linking", "CXX", "executable", "done"};
    std::string out;
    out.reserve(bytes + 256);
    unsigned n = 0;
    while (out.size() < bytes) {
        std::string line;
        while (line.size() < 70) {
            unsigned k = n++ * 2654435761u;
            switch (k % 5) {
            case 0: line += "\x1b[3" + std::to_string(k % 8) + "m"; break;
            case 1: line += "\x1b[1;38;5;" + std::to_string(k % 256) + "m"; break;
            case 2: line += "\x1b[38;2;" + std::to_string(k % 256) + ";" + std::to_string((k >> 8) % 256) + ";90m"; break;
            default: line += "\x1b[0m"; break;
            }
            line += words[(k >> 3) % std::size(words)];
            line += ' ';
        }
        out += line + "\x1b[0m\n";
    }
    return out;
}

// CPU time of the calling thread: on a loaded machine the wall clock mostly measures the wait for
// a processor, so the main thread's own work per MiB is reported beside it.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Runs the event loop as the app does, sleeping until something happens (a 5 ms tick bounds each
// wait), so the bench's main thread takes no processor from the shell and the service while it
// waits for their output.
bool pump(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double libvtermAlone(const std::string& data) {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    double ms = bench::timeIt([&] {
        for (size_t at = 0; at < data.size(); at += 32768)
            vterm_input_write(vt, data.data() + at, std::min<size_t>(32768, data.size() - at));
        vterm_screen_flush_damage(screen);
    });
    vterm_free(vt);
    return ms;
}

double emulatorAlone(const std::string& data) {
    TerminalEmulator e(24, 80);
    return bench::timeIt([&] {
        for (size_t at = 0; at < data.size(); at += 32768) e.feed(std::string_view(data).substr(at, 32768));
    });
}

double throughTmux(const std::string& folder, const std::string& file) {
    std::string socket = folder + "/tmux.sock";
    std::string start = "tmux -S '" + socket + "' -f /dev/null new-session -d -x 80 -y 24 \"read x; cat '" + file +
                        "'; tmux -S '" + socket + "' wait-for -S done; sleep 5\"";
    bench::shell(start);
    double ms = bench::timeIt([&] {
        bench::shell("tmux -S '" + socket + "' send-keys Enter && tmux -S '" + socket + "' wait-for done");
    });
    std::system(("tmux -S '" + socket + "' kill-server 2>/dev/null").c_str());
    return ms;
}

struct Card {
    std::unique_ptr<TerminalSession> session;
    std::unique_ptr<TovakTerminalView> view;
};

Card makeCard(const TerminalService& service, const std::string& root, std::vector<std::string> shell,
              std::optional<Uuid> id = {}) {
    TerminalSession::Options o;
    o.root = root;
    o.service = &service;
    o.shell = std::move(shell);
    o.environment = {{"PS1", "$ "}, {"ENV", ""}};
    o.id = id;
    Card card;
    card.session = std::make_unique<TerminalSession>(o);
    card.view = std::make_unique<TovakTerminalView>(card.session->emulator());
    QSizeF cell = *card.view->cellSize();
    card.view->resize(static_cast<int>(cell.width() * 80 + 1), static_cast<int>(cell.height() * 24 + 1));
    card.view->show();
    return card;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    size_t mib = argc > 1 ? std::stoul(argv[1]) : 100;
    int rounds = argc > 2 ? std::stoi(argv[2]) : 200;
    QApplication app(argc, argv);
    TemporaryDirectory folder("terminal-bench-");
    std::string root = folder.path();
    std::string file = root + "/output.txt";
    std::string data = mixedOutput(mib << 20);
    writeFileAtomically(file, data);
    // What the card receives is what the terminal driver makes of it: a line feed becomes CR LF.
    std::string driven;
    driven.reserve(data.size() + data.size() / 60);
    for (char c : data) {
        if (c == '\n') driven += '\r';
        driven += c;
    }

    TerminalService service(root + "/settings", std::string(TOVAK_PTY_PROGRAM));
    std::printf("terminal output, %zu MiB of mixed text and colour sequences\n", mib);
    double vtCpu = threadCpuMs();
    double vt = libvtermAlone(driven);
    vtCpu = threadCpuMs() - vtCpu;
    double ours = emulatorAlone(driven);

    Card card = makeCard(service, root, {"/bin/sh", "-c", "read x; cat '" + file + "'"});
    if (!pump([&] { return card.session->isRunning(); }, 10000)) die("the card did not start");
    auto t0 = Clock::now();
    double cardCpu = threadCpuMs();
    card.session->emulator().sendText("\r");
    if (!pump([&] { return card.session->hasExited(); }, 600000)) die("the output did not end");
    card.view->repaint();
    double throughCard = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    cardCpu = threadCpuMs() - cardCpu;
    card.session->stop(true);
    double tmux = throughTmux(root, file);

    auto rate = [&](double ms) { return static_cast<double>(mib) / (ms / 1000.0); };
    std::printf("  %-40s %9.1f MiB/s\n", "libvterm alone", rate(vt));
    std::printf("  %-40s %9.1f MiB/s\n", "our emulator alone", rate(ours));
    std::printf("  %-40s %9.1f MiB/s  (%.2fx libvterm alone; target >= 0.8x)\n",
                "tovak-pty -> card emulator and view", rate(throughCard), vt / throughCard);
    std::printf("  %-40s %9.1f MiB/s  (card %.2fx tmux; target > 1x)\n", "cat into tmux", rate(tmux),
                tmux / throughCard);
    std::printf("  main-thread CPU per MiB: libvterm alone %.1f ms, card %.1f ms (%.2fx)\n", vtCpu / mib,
                cardCpu / mib, vtCpu / cardCpu);

    // Latency of a key to its painted echo.
    Card typing = makeCard(service, root, {"/bin/sh"});
    if (!pump([&] { return typing.session->isRunning(); }, 10000)) die("the shell did not start");
    pump([&] { return typing.session->emulator().lineText(0).find('$') != std::string::npos; }, 5000);
    std::vector<double> latencies;
    for (int i = 0; i < rounds; ++i) {
        TerminalCursor before = typing.session->emulator().cursor();
        auto start = Clock::now();
        typing.session->emulator().sendText(i % 40 == 39 ? "\x15" : "a"); // Ctrl-U now and then clears the line
        bool moved = pump([&] {
            TerminalCursor now = typing.session->emulator().cursor();
            return now.row != before.row || now.column != before.column;
        }, 2000);
        typing.view->repaint();
        if (moved) latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("key to painted echo through tovak-pty: median %.3f ms over %zu keys (target < 5 ms)\n",
                bench::median(latencies), latencies.size());
    typing.session->stop(true);

    // Re-attach with a full replay.
    std::string replayFile = root + "/replay.txt";
    writeFileAtomically(replayFile, mixedOutput(2 << 20));
    Card source = makeCard(service, root, {"/bin/sh", "-c", "cat '" + replayFile + "'; echo @@READY@@; read x"});
    auto ready = [&](TerminalSession& s) {
        for (int r = 0; r < s.emulator().rows(); ++r)
            if (s.emulator().lineText(r).find("@@READY@@") != std::string::npos) return true;
        return false;
    };
    if (!pump([&] { return ready(*source.session); }, 60000)) die("the replay source did not finish");
    Uuid id = source.session->id();
    source.session->detach();
    source = {};
    std::vector<double> attaches;
    for (int i = 0; i < 9; ++i) {
        auto start = Clock::now();
        Card back = makeCard(service, root, {"/bin/sh"}, id);
        if (!pump([&] { return back.session->isRunning(); }, 10000)) die("the re-attach did not finish");
        back.view->repaint();
        attaches.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        back.session->detach();
    }
    std::printf("re-attach with a full 1 MiB replay to the first painted screen: median %.1f ms (target < 50 ms)\n",
                bench::median(attaches));
    try {
        service.queue().run([&] { service.shutdown(1, true); });
    } catch (...) {
    }
    return 0;
}
