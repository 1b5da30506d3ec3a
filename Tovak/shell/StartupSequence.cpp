#include "Tovak/shell/StartupSequence.h"

namespace tovak {

namespace {
using namespace std::chrono_literals;
} // namespace

// One window's run: its pending waits, cancelled together when the window goes.
struct StartupSequence::Run {
    bool cancelled = false;
    bool bootstrapping = false;
    ScheduledCall wait;
    ScheduledCall board;
};

StartupSequence::StartupSequence(StartupHost& host, Clock& clock, std::optional<std::string> present)
    : host_(host), clock_(clock), present_(std::move(present)) {}

StartupSequence::~StartupSequence() {
    if (!run_) return;
    run_->wait.cancel();
    run_->board.cancel();
}

void StartupSequence::windowShown() {
    windowClosed();
    run_ = std::make_shared<Run>();
    if (didBootstrap_) {
        boardLoop(run_);
        return;
    }
    didBootstrap_ = true;
    bootstrap(run_);
}

void StartupSequence::windowClosed() {
    if (!run_) return;
    auto run = std::move(run_);
    run->cancelled = true;
    run->board.cancel();
    // A bootstrap waiting for the presentation gives it up and finishes the rest at once.
    if (run->bootstrapping && run->wait.pending()) {
        run->wait.cancel();
        finishBootstrap(run);
    }
}

void StartupSequence::bootstrap(std::shared_ptr<Run> run) {
    run->bootstrapping = true;
    host_.mark("launch.windowTask");
    host_.refreshAgentExecutables();
    host_.installQuickNoteHotKey();
    host_.attachDelegate();
    host_.attachIntake();
    host_.attachNotifier();
    host_.installHoldMonitor();
    host_.activateApplication();
    if (host_.startupResumed()) {
        afterGitCheck(run);
        return;
    }
    host_.runGitCheck([this, run] { afterGitCheck(run); });
}

void StartupSequence::afterGitCheck(std::shared_ptr<Run> run) {
    host_.restoreBackgroundTerminals();
    host_.updateTerminalTabs();
    if (present_ && host_.gitUsable() && !run->cancelled) {
        waitForPresentation(run);
        return;
    }
    finishBootstrap(run);
}

void StartupSequence::waitForPresentation(std::shared_ptr<Run> run) {
    if (host_.hasSnapshot() && !host_.busy()) {
        run->wait = clock_.schedule(1s, [this, run] {
            host_.runPresentation(*present_);
            finishBootstrap(run);
        });
        return;
    }
    run->wait = clock_.schedule(100ms, [this, run] { waitForPresentation(run); });
}

void StartupSequence::finishBootstrap(std::shared_ptr<Run> run) {
    run->bootstrapping = false;
    warmUp_ = clock_.schedule(800ms, [this] { host_.warmReader(); });
    host_.startUpdateChecking();
    if (!run->cancelled) boardLoop(run);
}

void StartupSequence::boardLoop(std::shared_ptr<Run> run) {
    run->board = clock_.schedule(5s, [this, run] {
        if (host_.gitUsable()) host_.refreshBoard();
        run->board = clock_.schedule(115s, [this, run] { boardLoop(run); });
    });
}

} // namespace tovak
