#pragma once
// The model's side of the shell's flows: the start-up sequence, the start-up git check and
// resume, the quit flow and the intake of requests from outside all act on the one model through
// this object. What needs a window (alerts, the open-folder panel, bringing the window forward)
// goes to the `WindowSide` the program hands in, so that the flows run the same with or without
// widgets.
#include "Tovak/shell/BoardUpkeep.h"
#include "Tovak/shell/GitStartupCheck.h"
#include "Tovak/shell/SingleInstance.h"
#include "Tovak/shell/Intake.h"
#include "Tovak/shell/QuitFlow.h"
#include "Tovak/shell/StartupSequence.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovak {

class AppNotifications;
class AppUpdater;
class ModelObserver;
class TerminalModel;
class TovakModel;

class ModelShellHost final : public StartupHost, public GitStartupHost, public QuitHost, public IntakeTarget {
public:
    // What only the window can do; each may be left empty.
    struct WindowSide {
        std::function<void()> activate;
        std::function<void()> showOpenFolderPanel;
        std::function<void(const OpenConfirmation&)> askToOpen;
        std::function<void(const std::string& message)> showBusyAlert;
        // The quit's question about unsaved edits; without it the quit keeps the edits (cancel).
        std::function<UnsavedAnswer(const std::string& message, const std::string& informativeText)>
            askAboutUnsavedChanges;
        std::function<void(const std::string& path)> openStandaloneFile;
        std::function<void(const std::string& path)> openStandaloneFolder;
    };

    ModelShellHost(TovakModel& model, Intake& intake, bool demoRun);
    ~ModelShellHost() override;

    void setWindowSide(WindowSide side) { window_ = std::move(side); }
    void setUpdater(AppUpdater* updater) { updater_ = updater; }
    void setNotifications(AppNotifications* notifications) { notifications_ = notifications; }
    // The terminal area the quit flow ends or detaches; none: there are no terminals to end.
    void setTerminals(TerminalModel* terminals) { terminals_ = terminals; }
    // The project board the start-up loop and changes of the project list refresh; none: no board.
    void setBoard(ShellProjectBoard* board);
    GitStartupCheck& gitCheck() { return *gitCheck_; }

    // StartupHost and GitStartupHost.
    void mark(const std::string& name) override;
    void refreshAgentExecutables() override {}
    void installQuickNoteHotKey() override {}
    void attachDelegate() override {}
    void attachIntake() override;
    void attachNotifier() override;
    void installHoldMonitor() override {}
    void activateApplication() override;
    bool startupResumed() const override;
    void runGitCheck(std::function<void()> done) override;
    void restoreBackgroundTerminals() override;
    void updateTerminalTabs() override;
    bool gitUsable() const override;
    bool hasSnapshot() const override;
    bool busy() const override;
    void followSnapshotAndBusy(std::function<void()> changed) override;
    // "formulas" opens docs/formulas.md rendered; "pull" and "stash" belong to the git flows.
    void runPresentation(const std::string& value) override;
    void warmReader() override {}
    void startUpdateChecking() override;
    void refreshBoard() override;

    void setGitStartupState(const GitStartupState& state) override;
    void setGitInstallMessage(const std::optional<std::string>& message) override;
    bool hasProjects() const override;
    std::optional<std::string> selectedProjectPath() const override;
    std::unique_ptr<PendingSnapshotLoad> startSnapshotCacheLoad(const std::string& rootPath) override;
    std::optional<std::string> takePendingLink() override;
    void openLink(const std::string& url) override;
    void createDemoProject() override;
    void restoreSelectedProject(std::unique_ptr<PendingSnapshotLoad> load) override;

    // QuitHost.
    void showBusyAlert(const std::string& message) override;
    bool hasUnsavedChanges() const override;
    UnsavedAnswer askAboutUnsavedChanges(const std::string& message, const std::string& informativeText) override;
    void saveAllEditors() override;
    bool keepTerminalsRunning() const override;
    void noteTerminalsKeepRunningAtQuit() override;
    bool configurationUnreadable() const override;
    void saveNow() override;
    void drainSnapshotCacheWrites() override;
    bool hasTerminalService() const override;
    void shutDownTerminalService() override;
    bool isIncompatibleTerminalService(const std::exception& error) const override;
    void reportTerminalServiceError(const std::exception& error) override;
    void cancelProjectSearch() override;
    void detachTerminals() override;
    void stopTerminals() override;
    void reportFailure(const std::string& title, const std::string& description) override;

    // IntakeTarget.
    bool isListedProject(const std::string& rootPath) const override;
    void activate() override;
    void openStandaloneFolder(const std::string& path) override;
    void openStandaloneFile(const std::string& path) override;
    void askToOpen(const OpenConfirmation& prompt) override;
    void showOpenFolderPanel() override;

private:
    TovakModel& model_;
    Intake& intake_;
    std::unique_ptr<GitStartupCheck> gitCheck_;
    WindowSide window_;
    AppUpdater* updater_ = nullptr;
    AppNotifications* notifications_ = nullptr;
    TerminalModel* terminals_ = nullptr;
    // Made on the first follow and kept; an empty `readinessChanged_` makes it do nothing.
    std::unique_ptr<ModelObserver> readiness_;
    std::unique_ptr<BoardUpkeep> board_;
    std::unique_ptr<ModelObserver> projectList_;
    std::function<void()> readinessChanged_;
    // An app link that arrived before git was found usable; the resume opens it.
    std::optional<std::string> pendingLink_;
};

} // namespace tovak
