/*
 * Drives the start-up steps and the repeating board refresh as a chain of callbacks on the host
 * and the clock. The bootstrap passes through the git check and an optional wait for the
 * presentation, and each path ends in finishBootstrap, which starts the board loop. Each shown
 * window gets its own Run, shared with the callbacks so that they can see whether it was
 * cancelled. The flag didBootstrap_ belongs to the sequence, so later windows go straight to the
 * board loop.
 */
#include "Tovak/shell/StartupSequence.h"

namespace tovak {

namespace {
using namespace std::chrono_literals;
} // namespace

// One window's run: its pending waits, cancelled together when the window goes.
struct StartupSequence::Run {
    bool cancelled = false;
    bool bootstrapping = false;
    // From the start of the wait for a snapshot until the presentation ran or was given up.
    bool awaitingPresentation = false;
    ScheduledCall wait;
    ScheduledCall board;
};

StartupSequence::StartupSequence(StartupHost& host, Clock& clock, std::optional<std::string> present)
    : host_(host), clock_(clock), present_(std::move(present)) {}

// The scheduled calls capture this object, so the run's waits are cancelled here. Unlike
// windowClosed, this does not finish a waiting bootstrap.
StartupSequence::~StartupSequence() {
    if (!run_) return;
    stopWaitingForPresentation(*run_);
    run_->wait.cancel();
    run_->board.cancel();
}

void StartupSequence::windowShown() {
    // Ends a run that is still live, so that two board loops never go on side by side.
    windowClosed();
    run_ = std::make_shared<Run>();
    if (didBootstrap_) {
        boardLoop(run_);
        return;
    }
    // Set before the bootstrap starts, so a window shown while the git check is still running gets
    // only a board loop.
    didBootstrap_ = true;
    bootstrap(run_);
}

void StartupSequence::windowClosed() {
    if (!run_) return;
    // Moving the run out empties run_ first, so a nested call to windowClosed returns at once.
    auto run = std::move(run_);
    run->cancelled = true;
    run->board.cancel();
    // A bootstrap waiting for the presentation gives it up and finishes the rest at once.
    if (run->bootstrapping && run->awaitingPresentation) {
        stopWaitingForPresentation(*run);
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
    // Closing the window does not stop the check. Its callback still completes the bootstrap, but
    // the cancelled run then skips the presentation and the board loop.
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

// Entered once from afterGitCheck and again on followed changes until a snapshot is there and the
// model is idle. Following starts before the first test, so a change after that test is not
// missed.
void StartupSequence::waitForPresentation(std::shared_ptr<Run> run) {
    if (!run->awaitingPresentation) {
        run->awaitingPresentation = true;
        host_.followSnapshotAndBusy([this, run] {
            if (run->awaitingPresentation && !run->wait.pending()) waitForPresentation(run);
        });
    }
    if (!host_.hasSnapshot() || host_.busy()) return;
    // Seen ready: the pause runs to its end whatever the model does meanwhile.
    host_.followSnapshotAndBusy({});
    run->wait = clock_.schedule(1s, [this, run] {
        // Cleared before the presentation runs, so a window closed during it does not make
        // windowClosed finish the bootstrap a second time.
        run->awaitingPresentation = false;
        host_.runPresentation(*present_);
        finishBootstrap(run);
    });
}

void StartupSequence::stopWaitingForPresentation(Run& run) {
    if (!run.awaitingPresentation) return;
    run.awaitingPresentation = false;
    host_.followSnapshotAndBusy({});
}

void StartupSequence::finishBootstrap(std::shared_ptr<Run> run) {
    run->bootstrapping = false;
    // Held by the sequence and not by the run, so closing the window leaves the warm-up scheduled.
    warmUp_ = clock_.schedule(800ms, [this] { host_.warmReader(); });
    host_.startUpdateChecking();
    if (!run->cancelled) boardLoop(run);
}

// The 115 s wait and the next round's 5 s add up to the 120 s period: refreshes fall at 5 s, 125 s
// and 245 s.
void StartupSequence::boardLoop(std::shared_ptr<Run> run) {
    run->board = clock_.schedule(5s, [this, run] {
        if (host_.gitUsable()) host_.refreshBoard();
        run->board = clock_.schedule(115s, [this, run] { boardLoop(run); });
    });
}

} // namespace tovak
