#pragma once
// The main window's start-up task. The first time a main window is shown in the process it brings
// the app up, strictly in order: the launch mark, the search for the agents' programs, the
// quick-note hot key, the delegate and the intake tied to the model (requests that waited are
// opened now), notifications, the hold-Ctrl monitor (installed once), the app made active, the
// start-up git check and resume, the background terminals, `--present` (once a snapshot shows
// and the model is idle, plus 1 s, and only when git is usable; the wait follows the model's
// changes rather than polling it), the reader warm-up 0.8 s later
// and the update check. Every window run, the first and any later one, then refreshes the project
// board 5 s after it starts and every 120 s while its window lives (skipped while git is not
// usable).
//
// Waits run on the injected clock. Closing the window cancels its run: its board loop stops, and
// a bootstrap still waiting for `--present` gives the presentation up and goes on with the rest.
// The model's side is `StartupHost`.
#include "Tovak/model/Clock.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovak {

class StartupHost {
public:
    virtual ~StartupHost() = default;
    virtual void mark(const std::string& name) = 0;
    virtual void refreshAgentExecutables() = 0;
    virtual void installQuickNoteHotKey() = 0;
    virtual void attachDelegate() = 0;
    virtual void attachIntake() = 0;
    virtual void attachNotifier() = 0;
    virtual void installHoldMonitor() = 0;
    virtual void activateApplication() = 0;
    virtual bool startupResumed() const = 0;
    // The git check and resume; `done` runs when it finished.
    virtual void runGitCheck(std::function<void()> done) = 0;
    virtual void restoreBackgroundTerminals() = 0;
    virtual void updateTerminalTabs() = 0;
    virtual bool gitUsable() const = 0;
    virtual bool hasSnapshot() const = 0;
    virtual bool busy() const = 0;
    // Calls `changed`, on a later turn of the event loop, after the snapshot or busy changed; an
    // empty function stops it. Safe to call from inside `changed`.
    virtual void followSnapshotAndBusy(std::function<void()> changed) = 0;
    virtual void runPresentation(const std::string& value) = 0;
    virtual void warmReader() = 0;
    virtual void startUpdateChecking() = 0;
    virtual void refreshBoard() = 0;
};

class StartupSequence {
public:
    // `present`: the value after "--present", if any.
    StartupSequence(StartupHost& host, Clock& clock, std::optional<std::string> present);
    ~StartupSequence();

    // A main window was shown: its run starts (bootstrapping on the first one).
    void windowShown();
    // Its window went away: the run is cancelled.
    void windowClosed();

    bool didBootstrap() const { return didBootstrap_; }

private:
    struct Run;
    void bootstrap(std::shared_ptr<Run> run);
    void afterGitCheck(std::shared_ptr<Run> run);
    void waitForPresentation(std::shared_ptr<Run> run);
    void stopWaitingForPresentation(Run& run);
    void finishBootstrap(std::shared_ptr<Run> run);
    void boardLoop(std::shared_ptr<Run> run);

    StartupHost& host_;
    Clock& clock_;
    std::optional<std::string> present_;
    bool didBootstrap_ = false;
    std::shared_ptr<Run> run_;
    ScheduledCall warmUp_;
};

} // namespace tovak
