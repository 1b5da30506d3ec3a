#pragma once
// The application: reads the command line once, becomes the one instance of its settings folder
// (or hands its request to the running one), builds the one model of the process over the
// personal configuration file, and owns the main window, the tray icon and the flows that tie
// them to the model (start-up, intake, quit). A quit request, from the menu, the tray or a
// termination signal, goes through the quit flow; the app ends only when that flow agrees.
#include "Tovak/shell/Intake.h"
#include "Tovak/shell/LaunchOptions.h"
#include "Tovak/shell/SingleInstance.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QSystemTrayIcon;

namespace tovak {

class AgentConversations;
class AppNotifications;
class AgentTurnsModel;
class AppUpdater;
class FrameHook;
class MainWindow;
class ModelShellHost;
class ShellPeers;
class SingleInstance;
class StandaloneFiles;
class StartupSequence;
class TerminalModel;
class TerminalRemoval;
class TerminalService;
class WindowTerminalAlerts;
class TovakCommands;
class TovakModel;

class TovakApp final : public QObject {
    Q_OBJECT
public:
    // `arguments` without the program path.
    explicit TovakApp(std::vector<std::string> arguments, QObject* parent = nullptr);
    ~TovakApp() override;

    // False: another instance took the request; the process ends at once with success.
    bool start();

    TovakModel& model() { return *model_; }
    MainWindow& window() { return *window_; }
    // The terminal model the window and the model's peers join; none before start().
    TerminalModel* terminals() { return terminals_.get(); }
    const std::string& workspaceFile() const { return workspaceFile_; }

    // Runs the quit flow; ends the event loop when it agrees.
    void requestQuit();

private:
    void buildWindow();
    void followTheme();
    void markFirstFrames();
    void buildAreas(const std::string& settingsFolder);
    void buildTray();
    void showOpenFolderPanel();

    LaunchOptions options_;
    std::string workingDirectory_;
    std::string workspaceFile_;
    std::unique_ptr<ShellPeers> peers_;
    std::unique_ptr<TovakModel> model_;
    // The areas the window and the model's peers join, one each per model; they outlive the window.
    std::unique_ptr<TerminalService> terminalService_;
    std::unique_ptr<AppNotifications> notifications_;
    std::unique_ptr<WindowTerminalAlerts> terminalAlerts_;
    std::unique_ptr<TerminalModel> terminals_;
    std::unique_ptr<TerminalRemoval> removal_;
    std::unique_ptr<AgentTurnsModel> turns_;
    std::unique_ptr<AgentConversations> conversations_;
    Intake intake_;
    std::unique_ptr<ModelShellHost> host_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<AppUpdater> updater_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<StandaloneFiles> standalone_;
    std::unique_ptr<StartupSequence> startup_;
    QSystemTrayIcon* tray_ = nullptr;
    FrameHook* frameHook_ = nullptr;
    bool quitting_ = false;
};

} // namespace tovak
