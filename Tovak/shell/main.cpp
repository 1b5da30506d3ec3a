// The desktop program: one QApplication, the app on it, and the termination signals turned into
// an ordinary quit request, so that a session ending or `kill` saves the state like the menu does.
#include "Tovak/layout/PerfLog.h"
#include "Tovak/shell/views/TovakApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int quitPipe[2] = {-1, -1};

void requestQuit(int) {
    const char byte = 'q';
    [[maybe_unused]] ssize_t written = ::write(quitPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tovak");
    QApplication::setQuitOnLastWindowClosed(false);

    // The handler goes in before anything else, so that a signal that comes early waits in the pipe
    // until the app can answer it with the quit flow.
    const bool signalsTaken = ::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) == 0;
    if (signalsTaken) {
        struct sigaction action {};
        action.sa_handler = requestQuit;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

    // The performance log is configured before anything can record into it.
    const std::vector<std::string> all(argv, argv + argc);
    tovak::PerfLog::configureShared(tovak::PerfOptions::fromArguments(all), tovak::SystemClock::shared());
    tovak::PerfLog::shared().setApplicationActive(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });

    std::vector<std::string> arguments(all.begin() + 1, all.end());
    tovak::TovakApp app(std::move(arguments));
    if (!app.start()) return 0;

    if (signalsTaken) {
        auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
            char buffer[16];
            while (::read(quitPipe[0], buffer, sizeof buffer) > 0) {}
            app.requestQuit();
        });
    }
    return application.exec();
}
