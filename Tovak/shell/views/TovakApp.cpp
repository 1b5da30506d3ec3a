/*
 * Brings the application up in a fixed order and takes it down again. start() first settles
 * whether this process is the one instance; then it builds the model, the host over it, the
 * terminal and agent areas, the window, the tray and the start-up sequence, and shows the window
 * last. The areas reach the model through peers_ and the window through raw pointers and hooks, so
 * they have to exist before buildWindow and go after the window. Requests to open something, from
 * this launch or a later one, meet in intake_; requests to quit meet in requestQuit.
 */
#include "Tovak/shell/views/TovakApp.h"
#include "Tovak/agents/AgentConversations.h"
#include "Tovak/agents/AgentTurnsModel.h"
#include "Tovak/changes/Staging.h"
#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/review/ReviewRunners.h"

#include "Tovak/layout/ModelPalette.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/layout/views/FrameHook.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/AppLog.h"
#include "Tovak/shell/AppNotifications.h"
#include "Tovak/shell/AppUpdater.h"
#include "Tovak/shell/QuitFlow.h"
#include "Tovak/shell/SingleInstance.h"
#include "Tovak/shell/StartupSequence.h"
#include "Tovak/shell/TerminalCommandInstaller.h"
#include "Tovak/shell/views/CommandHoldMonitor.h"
#include "Tovak/shell/views/MainWindow.h"
#include "Tovak/shell/views/ModelShellHost.h"
#include "Tovak/shell/views/QuitQuestion.h"
#include "Tovak/shell/views/TrayAttention.h"
#include "Tovak/shell/views/ShellPeers.h"
#include "Tovak/shell/views/StandaloneFiles.h"
#include "Tovak/shell/views/TerminalRemoval.h"
#include "Tovak/shell/views/WindowTerminalAlerts.h"
#include "Tovak/terminal/TerminalModel.h"
#include "Tovak/terminal/TerminalService.h"
#include "Tovak/terminal/views/TovakTerminalView.h"
#include "Tovak/diff/views/PaneColumnsStack.h"
#include "Tovak/window/FileManagerReveal.h"
#include "Tovak/window/PaneSizes.h"
#include "Tovak/shell/views/TovakCommands.h"
#include "Tovak/theme/DesktopSettings.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/Surfaces.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/TovakStyle.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/FileIO.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QUrl>

#include <unistd.h>

namespace tovak {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// The selection of the terminal that has the keyboard focus; none when another view has it.
std::optional<std::string> focusedTerminalSelection() {
    // The focus can sit on a child of the terminal, so the parents are searched too. The nearest
    // terminal decides: if it has no selection, the search ends with none.
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
        if (auto* terminal = qobject_cast<TovakTerminalView*>(widget))
            return terminal->hasSelection() ? std::optional<std::string>(terminal->selectedText().toStdString())
                                            : std::nullopt;
    return std::nullopt;
}

constexpr std::size_t workspaceFileLimit = 4194304;

} // namespace

TovakApp::TovakApp(std::vector<std::string> arguments, QObject* parent)
    : QObject(parent), options_(LaunchOptions::parse(arguments)) {
    // Read before the next line, which resolves the workspace file with it, and kept for the
    // request that start() may hand to a running instance.
    workingDirectory_ = QDir::currentPath().toStdString();
    workspaceFile_ = options_.workspaceFilePath(workingDirectory_);
}

// Users go before what they use: startup_ was given the host, and the window was given the areas.
// Members not reset here go in reverse order of declaration, which destroys the model before
// peers_, whose pointer it was given.
TovakApp::~TovakApp() {
    startup_.reset();
    standalone_.reset();
    window_.reset();
    // Reads still running in the background use the model's neighbours and the crypto library,
    // both gone once the app and then the process end: they finish first.
    ThreadPool::shared().waitIdle();
    // The model's last calls (its final save) find no areas rather than gone ones.
    if (peers_) {
        peers_->setTerminals(nullptr);
        peers_->setAgentTurns(nullptr);
        peers_->setConversations(nullptr);
        peers_->setRemovalTerminals(nullptr);
    }
    // host_, like peers_, is null when start() returned early or was never called.
    if (host_) host_->setTerminals(nullptr);
    // conversations_ and turns_ were given the notifier of notifications_, which goes later with
    // the remaining members; removal_ keeps a reference to the terminal model and so goes before
    // it.
    conversations_.reset();
    turns_.reset();
    removal_.reset();
    terminals_.reset();
}

bool TovakApp::start() {
    WorkspaceStore store(workspaceFile_, workspaceFileLimit);
    // Copied out now, because the store is moved into the model further down while the folder is
    // still needed for the areas.
    const std::string settingsFolder = store.folder();
    InstanceRequest request{options_.items, workingDirectory_};
    // The flag travels as an ordinary first argument: items {"a"} become {"--open-folder", "a"}.
    // Without items the list still holds the flag, so the request is not empty and is still
    // received below.
    if (options_.openFolder) request.arguments.insert(request.arguments.begin(), "--open-folder");
    instance_ = std::make_unique<SingleInstance>(settingsFolder);
    try {
        // A secondary leaves here before any model, host or window exists, so the destructor has
        // to cope with null members.
        if (instance_->start(request) == SingleInstance::Role::secondary) return false;
    } catch (const std::exception& error) {
        // Without the socket the app still runs; only forwarding from later launches is lost.
        logFailure("无法监听 Tovak 实例", error);
    }

    TovakStyle::install();
    ThemeEnvironment::shared().followDesktop(DesktopSettings::shared());
    // A column divider's drag is the window's live resize, as the side and terminal dividers' are.
    PaneColumnsLiveResize::install(PaneSizes::beginLiveResize, PaneSizes::endLiveResize);

    // The model takes a plain pointer to the peers, so they are made first. They are filled by
    // buildAreas, because the areas in turn need the model.
    peers_ = std::make_unique<ShellPeers>();
    TovakModel::Options modelOptions;
    modelOptions.peers = peers_.get();
    model_ = std::make_unique<TovakModel>(std::move(store), modelOptions);
    host_ = std::make_unique<ModelShellHost>(*model_, intake_, options_.demo);
    updater_ = std::make_unique<AppUpdater>(std::string(TOVAK_VERSION), std::nullopt, SystemClock::shared(),
                                            [](const std::string& url) {
                                                QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
                                            });
    host_->setUpdater(updater_.get());
    // Later launches end in the same intake as this launch's own request, so both take the same
    // route to the window.
    instance_->setHandler([this](const InstanceRequest& forwarded) { intake_.receive(forwarded); });

    // The order matters: buildWindow hands out pointers to the areas and reads colours from the
    // theme environment, so both must be ready, and the tray's actions use the window.
    buildAreas(settingsFolder);
    followTheme();
    buildWindow();
    qApp->installEventFilter(new CommandHoldMonitor(*model_, SystemClock::shared(), {}, {}, this));
    buildTray();

    // Created before show(), since the handlers below use startup_ without a check.
    startup_ = std::make_unique<StartupSequence>(*host_, SystemClock::shared(), options_.present);
    connect(window_.get(), &MainWindow::shown, this, [this] {
        // The window can report shown more than once. The frame hook and the launch marks are set
        // up the first time, while startup_ hears of each one.
        if (!frameHook_) {
            frameHook_ = FrameHook::install(*window_, PerfLog::shared());
            markFirstFrames();
        }
        startup_->windowShown();
    });
    connect(window_.get(), &MainWindow::closed, this, [this] { startup_->windowClosed(); });
    // Handed over once buildWindow has given the host its window side. A launch with neither items
    // nor the folder flag sends nothing.
    if (!request.arguments.empty()) intake_.receive(request);
    window_->show();
    return true;
}

// Two launch marks for start-up timing: the first frame of the window, and the first frame that
// shows a repository (the cached snapshot when there is one, else the live read).
void TovakApp::markFirstFrames() {
    PerfLog::shared().afterNextFrame([] { PerfLog::shared().launchMark("launch.firstFrame"); });
    auto markRepository = [] {
        PerfLog::shared().afterNextFrame([] { PerfLog::shared().launchMark("launch.repoFrame"); });
    };
    // The snapshot may already be there; then no change would announce it, and waiting for one
    // would miss the mark.
    if (model_->project.hasSnapshot) return markRepository();
    // Shared, because the slot has to disconnect itself and the connection is only known after
    // connect has returned.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(model_.get(), &TovakModel::propertyChanged, this, [this, connection, markRepository](PropertyId id) {
        // Other properties, and a change that leaves no snapshot, are ignored. The first snapshot
        // ends the connection, so the mark is asked for once.
        if (id != PropertyId::hasSnapshot || !model_->project.hasSnapshot) return;
        disconnect(*connection);
        markRepository();
    });
}

// Builds in order of dependency: the service and the alerts before the terminal model that takes
// them, the notifications before the two agent areas that take their notifier. The peers learn of
// the areas at the end, when all of them exist.
void TovakApp::buildAreas(const std::string& settingsFolder) {
    terminalService_ = std::make_unique<TerminalService>(settingsFolder, TerminalService::helperURL());
    TerminalModel::Options terminalOptions;
    // A raw pointer, as is the one to the alerts: both objects must outlive terminals_, which the
    // destructor resets while they still exist.
    terminalOptions.service = terminalService_.get();
    terminalAlerts_ = std::make_unique<WindowTerminalAlerts>();
    terminalOptions.alerts = terminalAlerts_.get();
    // Only http and https links reach the opener; an outside item is shown, never opened.
    terminalOptions.openURL = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    terminalOptions.revealItem = [](const std::string& path) { revealInFileManager(path); };
    terminals_ = std::make_unique<TerminalModel>(*model_, terminalOptions);
    removal_ = std::make_unique<TerminalRemoval>(*terminals_);
    host_->setTerminals(terminals_.get());
    auto beep = [] { QApplication::beep(); };
    // Asked at each call, so the areas see the state of the moment and not that of start-up.
    auto active = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    AppNotifications::Steps noticeSteps;
    // The window and the conversations are not built yet here, and the window is gone early at the
    // end, so these callbacks check when they run.
    noticeSteps.bringForward = [this] {
        if (window_) window_->bringForward();
    };
    noticeSteps.showAgentAwaitingPermission = [this] {
        if (conversations_) conversations_->showSessionAwaitingPermission();
    };
    notifications_ = std::make_unique<AppNotifications>(*model_, std::move(noticeSteps));
    host_->setNotifications(notifications_.get());
    AgentTurnsModel::Options turnOptions;
    turnOptions.notifier = &notifications_->notifier();
    turnOptions.beep = beep;
    turnOptions.appActive = active;
    turns_ = std::make_unique<AgentTurnsModel>(*model_, turnOptions);
    AgentConversations::Options agentOptions;
    agentOptions.applicationActive = active;
    agentOptions.requestAttention = [this] {
        if (window_) QApplication::alert(window_.get());
    };
    agentOptions.beep = beep;
    agentOptions.notifier = &notifications_->notifier();
    conversations_ = std::make_unique<AgentConversations>(*model_, agentOptions);
    peers_->setTerminals(terminals_.get());
    peers_->setRemovalTerminals(removal_.get());
    peers_->setAgentTurns(turns_.get());
    peers_->setConversations(conversations_.get());
    peers_->setQuit([this] { requestQuit(); });
}

// Copies the theme settings into the shared environment, now and on each change. The first pass
// runs before there is a window and reaches only the environment; buildWindow then sets the
// window's background itself.
void TovakApp::followTheme() {
    TovakModel* m = model_.get();
    auto apply = [this, m] {
        ThemeEnvironment& env = ThemeEnvironment::shared();
        // A stored value that names no theme gives the default theme.
        env.setTheme(TovakTheme::fromRawValue(m->settings.theme.get().rawValue()).value_or(TovakTheme::defaultTheme()));
        env.setAppearance(m->settings.appearance);
        env.setGlass(m->settings.glassSurfaces);
        // The window's own background, after the theme's palette reached it; translucency can
        // only be chosen before the window is first shown.
        if (window_ && !window_->isVisible())
            applyWindowChrome(window_.get(), windowChrome(env, m->settings.glassSurfaces, env.color(ThemeToken::canvas)));
    };
    apply();
    // These are the three settings that apply reads; another one read there has to be added here,
    // or its changes show late.
    connect(model_.get(), &TovakModel::propertyChanged, this, [apply](PropertyId id) {
        if (id == PropertyId::theme || id == PropertyId::appearance || id == PropertyId::glassSurfaces) apply();
    });
}

void TovakApp::buildWindow() {
    standalone_ = std::make_unique<StandaloneFiles>([this](const std::string& title, const std::string& text) {
        if (window_) window_->showAlert(QString::fromStdString(title), QString::fromStdString(text));
    });
    TovakCommands::Hooks hooks;
    hooks.openFolderPanel = [this] { showOpenFolderPanel(); };
    hooks.openFilePanel = [this] { standalone_->openWithPanel(window_.get()); };
    hooks.quit = [this] { requestQuit(); };
    // A missing area leaves its hook empty, and TovakCommands shows an empty hook as a disabled
    // item instead of one that does nothing.
    if (terminals_) {
        hooks.newTerminalTab = [this] { terminals_->newTerminalTab(); };
        hooks.endBackgroundTerminals = [this](bool orphansOnly) { terminals_->endBackgroundTerminals(orphansOnly); };
        hooks.restartTerminalService = [this] { terminals_->offerTerminalServiceRestart(); };
    }
    if (conversations_) {
        hooks.agentTitle = [this] { return conversations_->agentTitle(); };
        hooks.openAgentTab = [this] { conversations_->openAgentTab(); };
    }
    hooks.checkForUpdates = [this] {
        updater_->setShowPanel(true);
        updater_->check(false);
    };
    const std::string programDirectory = QCoreApplication::applicationDirPath().toStdString();
    if (auto command = TerminalCommandInstaller::terminalCommandPath(programDirectory)) {
        // Set only when a command path was found; the menu hides the item otherwise. The path is
        // copied, as the optional ends with this block.
        hooks.installTerminalCommand = [this, command = *command] {
            // HOME may be unset, and a std::string must not be built from null, so an empty text
            // takes its place.
            const char* home = ::getenv("HOME");
            auto done = TerminalCommandInstaller::install(command, home ? home : "", [](const auto&) { return true; });
            if (done && window_)
                window_->showAlert(QString::fromStdString(done->message), QString::fromStdString(done->informativeText));
        };
    }
    ShellWindowPeers::Areas areas;
    areas.terminals = terminals_.get();
    areas.conversations = conversations_.get();
    areas.turns = turns_.get();
    areas.removal = removal_.get();
    areas.openFolderPanel = [this] { showOpenFolderPanel(); };
    areas.openFilePanel = [this] { standalone_->openWithPanel(window_.get()); };
    areas.recheckGit = [this] { host_->runGitCheck({}); };
    // The callback works on the window it is handed, because window_ is not assigned until the
    // constructor has returned. The commands object makes the menu bar its parent, so it is not
    // kept here.
    window_ = std::make_unique<MainWindow>(
        *model_, [this, hooks](MainWindow& window) { new TovakCommands(*model_, window.menuBar(), hooks); }, std::move(areas));
    ThemeScope::bind(window_.get(), ThemeEnvironment::shared());
    window_->setUpdater(*updater_);
    terminalAlerts_->setWindow(window_.get());
    {
        const ThemeEnvironment& env = ThemeEnvironment::shared();
        // followTheme's first pass found no window, so the background is chosen here, while the
        // window is still hidden.
        applyWindowChrome(window_.get(), windowChrome(env, model_->settings.glassSurfaces, env.color(ThemeToken::canvas)));
    }
    ModelPalette::of(*model_).setWindowHooks(
        {[this] { showOpenFolderPanel(); }, [this] { standalone_->openWithPanel(window_.get()); }});
    {
        TovakModel* m = model_.get();
        ModelPalette::AreaHooks palette;
        palette.undoOrRedo = [m](bool undo) { review::undoOrRedo(*m, undo); };
        if (terminals_) palette.newTerminalTab = [this] { terminals_->newTerminalTab(); };
        palette.stageAll = [m] { changes::stageAll(*m); };
        palette.unstageAll = [m] { changes::unstageAll(*m); };
        if (turns_) palette.undoLatestAgentTurn = [this] { turns_->undoLatestTurn(); };
        palette.newBranchBlocker = [m] { return GitFlows::install(*m).newBranchBlocker(); };
        // The terminal's selection is read when the question is asked, not when the hook is set.
        if (conversations_)
            palette.askAIAboutSelection = [this] { return conversations_->askAIAboutSelection(focusedTerminalSelection()); };
        ModelPalette::of(*model_).setAreaHooks(std::move(palette));
    }

    ModelShellHost::WindowSide side;
    side.activate = [this] { window_->bringForward(); };
    side.showOpenFolderPanel = [this] { showOpenFolderPanel(); };
    side.openStandaloneFile = [this](const std::string& path) { standalone_->open(path); };
    side.openStandaloneFolder = [this](const std::string& path) { standalone_->openFolder(path); };
    // The prompt goes back to the intake through the callback. It is copied, since the reference
    // may be gone by the time the callback runs.
    side.askToOpen = [this](const OpenConfirmation& prompt) {
        window_->askToOpen(prompt, [this, prompt] { intake_.confirm(prompt); });
    };
    side.showBusyAlert = [this](const std::string& message) { window_->showAlert(QString::fromStdString(message), {}); };
    side.askAboutUnsavedChanges = [this](const std::string& message, const std::string& informative) {
        return askAboutUnsavedChanges(window_.get(), message, informative);
    };
    host_->setWindowSide(std::move(side));

    ProjectRecovery::RecoveryHooks recovery;
    recovery.showOpenFolderPanel = [this] { showOpenFolderPanel(); };
    // `chosen` is called once either way, with the folder or with none after a cancel, so the
    // caller is not left waiting. A dialog object is used because the accept button carries the
    // caller's text.
    recovery.chooseFolder = [this](const std::string& title, const std::string& button,
                                   std::function<void(std::optional<std::string>)> chosen) {
        QFileDialog dialog(window_.get(), QString::fromStdString(title));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(button));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen(dialog.selectedFiles().front().toStdString());
        else chosen(std::nullopt);
    };
    recovery.terminals = removal_.get();
    window_->setRecoveryHooks(std::move(recovery));
}

void TovakApp::buildTray() {
    // Without a system tray tray_ stays null; quitting is still possible from the menu bar.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(this);
    tray_->setIcon(TrayAttention::baseIcon());
    tray_->setToolTip(text("Tovak：都收好了"));
    auto* menu = new QMenu;
    menu->addAction(text("显示 Tovak"), this, [this] { window_->bringForward(); });
    menu->addSeparator();
    menu->addAction(text("退出 Tovak"), this, [this] { requestQuit(); });
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A plain click brings the window forward; other kinds of activation, such as the one for
        // the context menu, are left alone.
        if (reason == QSystemTrayIcon::Trigger) window_->bringForward();
    });
    tray_->show();
}

void TovakApp::showOpenFolderPanel() {
    const QString chosen = QFileDialog::getExistingDirectory(window_.get(), text("添加项目"));
    // An empty path means the panel was cancelled.
    if (!chosen.isEmpty()) model_->openFolder(chosen.toStdString());
}

void TovakApp::requestQuit() {
    // A question asked during the flow can let further events through, so a second request could
    // arrive inside the first; it is dropped here.
    if (quitting_) return;
    quitting_ = true;
    const bool agreed = QuitFlow::prepareToQuit(*host_);
    // Cleared whatever the verdict, so that after a refusal the next request runs the flow afresh.
    quitting_ = false;
    if (agreed) QCoreApplication::quit();
}

} // namespace tovak
