/*
 * Answers the start-up, git check, quit and intake flows by reading and changing the one model,
 * and passes on what needs a window to optional callbacks. Collaborators such as the updater, the
 * notifier, the terminal area and the board are set after construction, and a call that needs an
 * absent one does nothing or gives a neutral answer. During start-up the git check decides whether
 * the project can be resumed; links that come too early are parked until the resume takes them.
 * Observers carry model changes on to the readiness callback and the board.
 */
#include "Tovak/shell/views/ModelShellHost.h"

#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/AppLog.h"
#include "Tovak/shell/AppNotifications.h"
#include "Tovak/shell/AppUpdater.h"
#include "Tovak/shell/SnapshotCache.h"
#include "Tovak/terminal/ProjectTerminal.h"
#include "Tovak/terminal/TerminalModel.h"
#include "Tovak/terminal/TerminalSession.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/mcp/MCPServer.h"

#include <algorithm>
#include <stdexcept>

namespace tovak {

namespace {

// What the model records when it could not read the configuration at start.
constexpr const char* unreadableStatus = "配置读取失败，原文件保留";

// Carries a running cache load through the git check, which sees just the root path.
// restoreSelectedProject casts back to this type to get the load out again.
class ModelSnapshotLoad final : public PendingSnapshotLoad {
public:
    explicit ModelSnapshotLoad(CachedSnapshotLoad load) : load(std::move(load)) {}
    const std::string& rootPath() const override { return load.path; }
    CachedSnapshotLoad load;
};

} // namespace

// The check receives this host while the members declared after gitCheck_ are not yet constructed,
// so its constructor must not call back into the host.
ModelShellHost::ModelShellHost(TovakModel& model, Intake& intake, bool demoRun)
    : model_(model), intake_(intake), gitCheck_(std::make_unique<GitStartupCheck>(*this, demoRun)) {}

// The intake was given a plain pointer to this host, which must not remain there after the host is
// gone.
ModelShellHost::~ModelShellHost() { intake_.detach(); }

void ModelShellHost::mark(const std::string& name) { model_.peers().launchMark(name); }

void ModelShellHost::attachIntake() { intake_.attach(this); }

void ModelShellHost::attachNotifier() {
    if (notifications_) notifications_->attach();
}

void ModelShellHost::activateApplication() { activate(); }

bool ModelShellHost::startupResumed() const { return model_.project.startupResumed; }

// The outcome is copied into the model before done runs, so whatever done starts already sees the
// right startupResumed.
void ModelShellHost::runGitCheck(std::function<void()> done) {
    gitCheck_->checkAndResume(&GitEnvironment::check, [this, done = std::move(done)] {
        model_.project.startupResumed = gitCheck_->startupResumed();
        if (done) done();
    });
}

void ModelShellHost::restoreBackgroundTerminals() { model_.peers().restoreBackgroundTerminals(model_); }
void ModelShellHost::updateTerminalTabs() { model_.peers().updateTerminalTabs(model_); }
bool ModelShellHost::gitUsable() const { return model_.project.gitStartupState->usable(); }
bool ModelShellHost::hasSnapshot() const { return model_.project.hasSnapshot; }
bool ModelShellHost::busy() const { return model_.project.busy; }

void ModelShellHost::followSnapshotAndBusy(std::function<void()> changed) {
    readinessChanged_ = std::move(changed);
    // The callback has been replaced by now, so a second follow needs no new observer: the
    // existing one calls whatever is stored at the time.
    if (!readinessChanged_ || readiness_) return;
    readiness_ = std::make_unique<ModelObserver>(model_, std::initializer_list<PropertyId>{PropertyId::hasSnapshot, PropertyId::busy}, [this] {
        // A copy, so that the call may replace or stop what is followed.
        if (auto call = readinessChanged_) call();
    });
}

// The list observer goes before the board, because its callback uses board_ without a test. A null
// board leaves both empty. For a new board the current projects are passed on once by hand, and
// the observer made after that brings the later changes.
void ModelShellHost::setBoard(ShellProjectBoard* board) {
    projectList_.reset();
    board_.reset();
    if (!board) return;
    board_ = std::make_unique<BoardUpkeep>(*board, [this] { return gitUsable(); });
    board_->projectsChanged(model_.project.projects.get());
    projectList_ = std::make_unique<ModelObserver>(model_, std::initializer_list<PropertyId>{PropertyId::projects},
                                                   [this] { board_->projectsChanged(model_.project.projects.get()); });
}

void ModelShellHost::refreshBoard() {
    if (board_) board_->refresh(model_.project.projects.get());
}

void ModelShellHost::runPresentation(const std::string& value) { GitFlows::install(model_).runPresentation(value); }

void ModelShellHost::startUpdateChecking() {
    if (updater_) updater_->startChecking();
}

void ModelShellHost::setGitStartupState(const GitStartupState& state) { model_.project.gitStartupState = state; }

void ModelShellHost::setGitInstallMessage(const std::optional<std::string>& message) {
    model_.project.gitInstallMessage = message;
}

bool ModelShellHost::hasProjects() const { return !model_.project.projects->empty(); }

std::optional<std::string> ModelShellHost::selectedProjectPath() const { return model_.preferences.selectedProjectPath; }

// The folder is read here, before the task starts, and the task takes copies of both strings, so
// it does not read the model's settings itself. The peers are captured by pointer and have to
// outlive the load.
std::unique_ptr<PendingSnapshotLoad> ModelShellHost::startSnapshotCacheLoad(const std::string& rootPath) {
    ModelPeers* peers = &model_.peers();
    const std::string folder = model_.settingsFolder();
    auto load = model_.runner().run(&model_, TaskHandle(), [peers, rootPath, folder](std::stop_token) {
        return peers->loadCachedSnapshot(rootPath, folder);
    });
    return std::make_unique<ModelSnapshotLoad>(CachedSnapshotLoad{rootPath, std::move(load)});
}

// Reads and clears in one step, so a parked link is handed out once.
std::optional<std::string> ModelShellHost::takePendingLink() { return std::exchange(pendingLink_, std::nullopt); }

// Opens a link now or parks it. There is one place to park, so a later link replaces an earlier
// one. Parsing happens only when the link is really opened, and one that does not parse is dropped
// before the window comes forward.
void ModelShellHost::openLink(const std::string& url) {
    // Before git is known to run, the link waits for the resume, which opens it first.
    if (gitCheck_->running() || !gitUsable()) {
        pendingLink_ = url;
        return;
    }
    auto link = MCPServer::parse(url);
    if (!link) return;
    activate();
    std::optional<std::string> path = link->path;
    TovakModel* model = &model_;
    // The file is opened from openProject's callback, not straight after the call. The callback
    // holds the model and a copy of the path, not this host; a link without a path just opens the
    // project.
    model_.openProject(link->repository, std::nullopt, [model, path] {
        if (path) model->editPath(*path);
    });
}

void ModelShellHost::createDemoProject() { model_.createDemoProject(); }

void ModelShellHost::restoreSelectedProject(std::unique_ptr<PendingSnapshotLoad> load) {
    std::optional<CachedSnapshotLoad> cached;
    // The load is moved out while its wrapper still lives. A null or foreign load fails the cast,
    // and the project is then restored without a cached snapshot.
    if (auto* own = dynamic_cast<ModelSnapshotLoad*>(load.get())) cached = std::move(own->load);
    model_.restoreSelectedProject(std::move(cached));
}

void ModelShellHost::showBusyAlert(const std::string& message) {
    if (window_.showBusyAlert) window_.showBusyAlert(message);
}

bool ModelShellHost::keepTerminalsRunning() const { return model_.settings.keepTerminalsRunning; }

// Recognised by comparing text: the constant must stay equal, byte for byte, to what the model
// records, and any other status counts as readable.
bool ModelShellHost::configurationUnreadable() const { return model_.project.preferencesStatus.get() == unreadableStatus; }

void ModelShellHost::saveNow() { model_.saveNow(); }

// One workspace with unsaved edits is enough, whichever project it belongs to; entries without an
// editor are skipped.
bool ModelShellHost::hasUnsavedChanges() const {
    const auto& editors = model_.settings.editors;
    return std::any_of(editors.begin(), editors.end(),
                       [](const auto& entry) { return entry.second && entry.second->hasUnsavedChanges(); });
}

QuitHost::UnsavedAnswer ModelShellHost::askAboutUnsavedChanges(const std::string& message,
                                                               const std::string& informativeText) {
    // Nobody to ask: the edits are kept and the app stays.
    if (!window_.askAboutUnsavedChanges) return UnsavedAnswer::cancel;
    return window_.askAboutUnsavedChanges(message, informativeText);
}

void ModelShellHost::saveAllEditors() {
    // Every project's workspace, the open one or not; the first failure stops here.
    for (const auto& [root, editor] : model_.settings.editors)
        if (editor) editor->saveAll();
}

void ModelShellHost::drainSnapshotCacheWrites() { SnapshotCache::drain(); }

void ModelShellHost::cancelProjectSearch() { model_.peers().cancelProjectSearch(model_); }

void ModelShellHost::noteTerminalsKeepRunningAtQuit() {
    if (terminals_) terminals_->noteTerminalsKeepRunningAtQuit();
}

bool ModelShellHost::hasTerminalService() const { return terminals_ && terminals_->terminalService(); }

// Without a terminal area, or with one that has no service, there is nothing to shut down. The
// work goes through the service's own queue and holds it by plain pointer, so the service must
// exist until it has run.
void ModelShellHost::shutDownTerminalService() {
    const TerminalService* service = terminals_ ? terminals_->terminalService() : nullptr;
    if (!service) return;
    // Our own protocol version only: a service of another version is a failure the user sees.
    service->queue().run([service] { service->shutdown(PTYProtocol::version, true); });
}

// Judged by the exception's dynamic type and its kind, so an error of another type is never taken
// for a version mismatch.
bool ModelShellHost::isIncompatibleTerminalService(const std::exception& error) const {
    const auto* failure = dynamic_cast<const PTYProtocol::Failure*>(&error);
    return failure && failure->kind() == PTYProtocol::Failure::Case::incompatible;
}

// Only protocol failures are passed on. The failure is copied into a new exception pointer, since
// the reference belongs to the caller.
void ModelShellHost::reportTerminalServiceError(const std::exception& error) {
    if (!terminals_) return;
    if (const auto* failure = dynamic_cast<const PTYProtocol::Failure*>(&error))
        terminals_->reportTerminalServiceError(std::make_exception_ptr(*failure));
}

namespace {

// Visits the sessions of every project, not just the open one. A tab for which ProjectTerminal::of
// gives nothing is passed over.
void forEachCard(TovakModel& model, const std::function<void(TerminalSession&)>& act) {
    for (const auto& [root, tabs] : model.settings.terminals)
        for (const auto& tab : tabs)
            if (auto card = ProjectTerminal::of(tab)) act(card->session());
}

} // namespace

// Detaching and stopping use the same walk over the model's terminals and differ only in the call
// made on each session.
void ModelShellHost::detachTerminals() {
    forEachCard(model_, [](TerminalSession& session) { session.detach(); });
}

void ModelShellHost::stopTerminals() {
    forEachCard(model_, [](TerminalSession& session) { session.stop(false); });
}

// Goes to the model and to the log. The description is wrapped in an exception because logFailure
// is given one.
void ModelShellHost::reportFailure(const std::string& title, const std::string& description) {
    model_.reportFailure(title, description);
    logFailure(title, std::runtime_error(description));
}

// A project matches by its stored path or by what that resolves to: if "/home/me/link" is stored
// and resolves to "/srv/repo", both are listed. The argument itself is not resolved, so callers
// should pass a resolved path. When resolving gives nothing, the stored path is compared again.
bool ModelShellHost::isListedProject(const std::string& rootPath) const {
    const auto& list = model_.project.projects.get();
    return std::any_of(list.begin(), list.end(), [&](const ProjectPreferences& project) {
        return project.rootPath == rootPath || resolvedPath(project.rootPath).value_or(project.rootPath) == rootPath;
    });
}

// Like the forwards below, this does nothing while the window side has left its callback empty,
// which lets the flows run without widgets.
void ModelShellHost::activate() {
    if (window_.activate) window_.activate();
}

void ModelShellHost::openStandaloneFolder(const std::string& path) {
    if (window_.openStandaloneFolder) window_.openStandaloneFolder(path);
}

void ModelShellHost::openStandaloneFile(const std::string& path) {
    if (window_.openStandaloneFile) window_.openStandaloneFile(path);
}

void ModelShellHost::askToOpen(const OpenConfirmation& prompt) {
    if (window_.askToOpen) window_.askToOpen(prompt);
}

void ModelShellHost::showOpenFolderPanel() {
    if (window_.showOpenFolderPanel) window_.showOpenFolderPanel();
}

} // namespace tovak
