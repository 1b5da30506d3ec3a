/*
 * Answers the model's calls to the rest of the program by passing each one to the code that does
 * the work. Some go to free functions, static functions or process-wide objects such as the shared
 * performance log, and need nothing set on this object first. Others go through raw pointers
 * handed in by the setters (terminal model, agent turns, conversations); these are tested on each
 * call, which does nothing or gives a fallback while the pointer is null. The pointers are not
 * owned, so whoever sets one must clear it before its object is destroyed.
 */
#include "Tovak/shell/views/ShellPeers.h"

#include "Tovak/agents/AgentConversations.h"
#include "Tovak/agents/AgentTurnsModel.h"
#include "Tovak/changes/ChangeSelection.h"
#include "Tovak/changes/DiffLoading.h"
#include "Tovak/diff/ProjectSearchState.h"
#include "Tovak/changes/ReviewCommentOps.h"
#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/review/ReviewWatch.h"
#include "Tovak/terminal/ProjectTerminal.h"
#include "Tovak/terminal/TerminalModel.h"
#include "Tovak/terminal/TerminalSending.h"

#include "Tovak/layout/DemoRepository.h"
#include "Tovak/layout/ModelPalette.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/layout/PerformanceRun.h"
#include "Tovak/layout/views/DemoPicture.h"
#include "Tovak/layout/views/FrameHook.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/ProjectRecovery.h"
#include "Tovak/shell/RepositoryWatcher.h"
#include "Tovak/shell/SnapshotCache.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/TovakTheme.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace tovak {

namespace {

// The window whose frames the performance log waits for: the top-level widget holding the hook.
QWidget* hookedWindow() {
    // Only direct children are searched, so a hook deeper in the widget tree does not count. With
    // several hooked windows the first in Qt's list is taken.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->findChild<FrameHook*>(QString(), Qt::FindDirectChildrenOnly)) return window;
    return nullptr;
}

// Visibility alone is not enough. The window handle is null until the native window has been
// created, and a window that Qt calls visible may still not be exposed on the screen.
bool drawsFrames(const QWidget& window) {
    return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
}

// A window that is hidden or no longer on screen draws no frame, so what waits for one would
// wait for ever: it runs on the next turn of the event loop instead, as soon as the window stops
// drawing or, when it is not drawing already, at once.
class FrameWaitRelease final : public QObject {
public:
    explicit FrameWaitRelease(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
        if (QWindow* handle = window.windowHandle()) handle->installEventFilter(this);
    }

    static void watch(QWidget& window) {
        if (!window.findChild<FrameWaitRelease*>(QString(), Qt::FindDirectChildrenOnly)) new FrameWaitRelease(window);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide || (event->type() == QEvent::Expose && !drawsFrames(window_)))
            PerfLog::shared().frameDrawn();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
};

// The stream latency of the watcher: a burst of writes is gathered this long.
constexpr Clock::Duration watcherLatency = std::chrono::milliseconds(300);

// Wraps the watcher in the handle type the model knows. It is the only owner, so the watcher lives
// exactly as long as the handle.
class WatcherHandle final : public RepositoryWatcherHandle {
public:
    explicit WatcherHandle(std::unique_ptr<RepositoryWatcher> watcher) : watcher_(std::move(watcher)) {}

private:
    std::unique_ptr<RepositoryWatcher> watcher_;
};

} // namespace

std::optional<RepositorySnapshot> ShellPeers::loadCachedSnapshot(const std::string& path,
                                                                 const std::string& settingsFolder) {
    return SnapshotCache::load(path, settingsFolder);
}

void ShellPeers::saveSnapshotCache(const RepositorySnapshot& snapshot, const std::string& settingsFolder) {
    SnapshotCache::save(snapshot, settingsFolder);
}

void ShellPeers::reportNotRepository(TovakModel& model, const std::string& path) {
    ProjectRecovery::reportNotRepository(model, path);
}

// Removal uses `terminals_` through removalTerminals(), not the `terminals_model_` that the
// terminal calls below use. The two are set separately, so setting one leaves the other at its
// fallback. The result is true in every case and does not tell whether a project was pending.
bool ShellPeers::removePendingProjectAfterSwitch(TovakModel& model) {
    ProjectRemoval::removePendingProjectAfterSwitch(model, removalTerminals());
    return true;
}

std::unique_ptr<RepositoryWatcherHandle> ShellPeers::watchRepository(const std::vector<std::string>& folders,
                                                                     std::function<void(bool gitMetadata)> changed) {
    auto watcher = RepositoryWatcher::create(folders, watcherLatency, SystemClock::shared(), std::move(changed));
    // A watcher that could not be created gives a null handle, not a wrapper around nothing, so
    // callers can test the handle itself.
    if (!watcher) return nullptr;
    return std::make_unique<WatcherHandle>(std::move(watcher));
}

// An ID that names no known theme selects the default theme. themeCountsLines() falls back the
// same way, so the palette and the line counts agree on such an ID too.
void ShellPeers::applyThemePalette(const std::string& themeID) {
    ThemeEnvironment::shared().setTheme(TovakTheme::fromRawValue(themeID).value_or(TovakTheme::defaultTheme()));
}

bool ShellPeers::themeCountsLines(const std::string& themeID) {
    return TovakTheme::fromRawValue(themeID).value_or(TovakTheme::defaultTheme()).showsLineCounts();
}

// Windows exist only under a full QApplication; with a plainer application object, or none, there
// is nothing to redraw. update() only schedules the paint, so this returns before anything is
// drawn.
void ShellPeers::redrawAllWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (QWidget* window : QApplication::topLevelWidgets()) window->update();
}

std::pair<std::string, std::map<std::string, std::string>> ShellPeers::createDemoRepository() {
    DemoRepository demo = DemoRepository::create(true, true, [] { return demoPictureData(); });
    return {demo.root, std::map<std::string, std::string>(demo.environment.begin(), demo.environment.end())};
}

void ShellPeers::refreshMarkdownIndex(TovakModel& model) { ModelPalette::of(model).refreshMarkdownIndex(); }

bool ShellPeers::perfRunRequested() { return PerfLog::shared().runRequested(); }

// `quit_` is looked up when the run ends, not when it starts, so setQuit() may still be called
// during the run. The callback holds `this`, so this object must outlive the run.
void ShellPeers::runPerformanceMeasurement(TovakModel& model) {
    PerformanceRun::start(model, PerfLog::shared(), [this] {
        if (quit_) quit_();
        else QCoreApplication::quit();
    });
}

// An event marks a moment and has no length, so it is recorded with a duration of zero.
void ShellPeers::perfEvent(const std::string& name, const std::string& detail) {
    PerfLog::shared().record(name, 0.0, detail);
}

void ShellPeers::launchMark(const std::string& name) { PerfLog::shared().launchMark(name); }

void ShellPeers::perfRecord(const std::string& name, std::chrono::steady_clock::duration elapsed,
                            const std::string& detail) {
    // Through the timed form, so a frame mark that closes a switch also writes its tallies.
    PerfLog::shared().recordElapsed(name, elapsed, detail);
}

bool ShellPeers::perfLogOpen() { return PerfLog::shared().isOpen(); }

void ShellPeers::perfAccumulate(const char* name, std::chrono::steady_clock::duration elapsed) {
    PerfLog::shared().accumulate(name, elapsed);
}

void ShellPeers::perfClearTallies() { PerfLog::shared().clearTallies(); }

void ShellPeers::afterNextFrame(std::function<void()> body) {
    PerfLog& log = PerfLog::shared();
    // Queued before the window is looked at, so that frameDrawn() below finds this body already
    // waiting. The other way round, a window that draws nothing would have nothing to release and
    // the body would be left behind.
    log.afterNextFrame(std::move(body));
    QWidget* window = hookedWindow();
    if (!window) return;
    FrameWaitRelease::watch(*window);
    if (!drawsFrames(*window)) log.frameDrawn();
}

// Empty when the log is closed or no trace is running. Otherwise the result is a copy taken now,
// including whether the awaited revision has arrived in `state`. The caller keeps it during its
// read and gives it to perfTracePublished(), which matches it by ID.
std::optional<ModelPeers::PerfTrace> ShellPeers::perfCurrentTrace(const RepositorySnapshot& state) {
    PerfLog& log = PerfLog::shared();
    if (!log.isOpen()) return std::nullopt;
    const auto trace = log.currentTrace();
    if (!trace) return std::nullopt;
    return PerfTrace{trace->name, trace->id, log.awaitedRevisionArrived(state)};
}

void ShellPeers::perfTracePublished(const PerfTrace& trace) {
    // Only the ID of the caller's copy is used; the log gets its own current trace. If A was
    // captured and B is running by now, the IDs differ and B stays open.
    PerfLog& log = PerfLog::shared();
    // A trace that ended or was replaced while the read ran is not this result's to close.
    if (auto current = log.currentTrace(); current && current->id == trace.id) log.tracePublished(current);
}

void ShellPeers::startRemoteChecks(TovakModel& model) { GitFlows::install(model).startRemoteChecks(); }

// The Deferred comes straight from the loading code, so a caller that waits on it waits for the
// load itself. The next two calls work the same way.
Deferred<Done> ShellPeers::loadSelectedDiffs(TovakModel& model, bool keepScroll) {
    return changes::loadSelectedDiffs(model, keepScroll);
}

Deferred<Done> ShellPeers::loadAllChanges(TovakModel& model) { return changes::loadAllChanges(model); }

Deferred<Done> ShellPeers::refreshReviewComments(TovakModel& model) { return changes::refreshReviewComments(model); }

void ShellPeers::requestDiffReload(TovakModel& model) { changes::requestDiffReload(model); }

void ShellPeers::checkReviewWatches(TovakModel& model) { review::checkReviewWatches(model); }

void ShellPeers::selectFiles(TovakModel& model, const std::set<std::string>& paths, ChangeArea area) {
    changes::selectFiles(model, paths, area);
}

void ShellPeers::selectReviewFile(TovakModel& model, const FileDiff& diff) { changes::selectReviewFile(model, diff); }

// The query, case flag and revision given here are not used: only the model is passed on, so the
// search input has to be in the model before this call.
void ShellPeers::startProjectSearch(TovakModel& model, const std::string&, bool, const std::string&) {
    projectSearchInputChanged(model);
}

// The `tovak::` is needed: inside the class the plain name finds this method first, and the call
// would recurse without end. The terminal functions below that share a name with their method are
// qualified for the same reason.
void ShellPeers::cancelProjectSearch(TovakModel& model) { tovak::cancelProjectSearch(model); }

// The model argument goes unused in this group, as the terminal model was set beforehand and takes
// no model here.
void ShellPeers::restoreBackgroundTerminals(TovakModel&) {
    if (terminals_model_) terminals_model_->restoreBackgroundTerminals();
}

void ShellPeers::updateTerminalTabs(TovakModel&) {
    if (terminals_model_) terminals_model_->updateTerminalTabs();
}

void ShellPeers::ensureProjectTerminals(TovakModel&) {
    if (terminals_model_) terminals_model_->ensureProjectTerminals();
}

// Callers must be ready for a null session, which is the answer until setTerminals() has been
// given a terminal model.
TerminalSessionPointer ShellPeers::makeTerminalSession(TovakModel&, const std::string& root) {
    if (!terminals_model_) return nullptr;
    return terminals_model_->makeTerminalSession(root, "", "", std::nullopt, std::nullopt, std::nullopt);
}

void ShellPeers::sendEditorSelectionToTerminal(TovakModel& model, const std::optional<TextRange>& range) {
    tovak::sendEditorSelectionToTerminal(model, range);
}

void ShellPeers::sendTextToTerminal(TovakModel& model, const std::string& text, std::function<void()>) {
    tovak::sendTextToTerminal(model, text, "");
}

// Unlike sendTextToTerminal() above, this passes `onSent` on. The card is turned into its
// ProjectTerminal first, because the terminal code works with that type.
void ShellPeers::pasteWhenReady(TovakModel& model, const TerminalSessionPointer& card, const std::string& text,
                                const std::string& copiedNotice, std::function<void()> onSent) {
    tovak::pasteWhenReady(model, ProjectTerminal::of(card), text, copiedNotice, std::move(onSent));
}

void ShellPeers::setClipboardText(const std::string& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
}

void ShellPeers::refreshAgentEvents(TovakModel&) {
    if (turns_) turns_->refreshAgentEvents();
}

void ShellPeers::noteExternalChanges(TovakModel&, const std::optional<RepositorySnapshot>& old,
                                     const RepositorySnapshot& now) {
    if (turns_) turns_->noteExternalChanges(old, now);
}

void ShellPeers::publishReviewState(TovakModel&) {
    if (turns_) turns_->publishReviewState();
}

// Without conversations the contexts are dropped, not kept for later, and the caller is not told.
// askAI() does the same with its question.
void ShellPeers::handToAgent(TovakModel&, const std::vector<AgentContext>& contexts) {
    if (conversations_) conversations_->handToAgent(contexts);
}

void ShellPeers::askAI(TovakModel&, const AgentContext& context, const std::optional<std::string>& question) {
    if (conversations_) conversations_->askAI(context, question);
}

// A title has to be returned in any case, so without conversations the base class answers from the
// model.
std::string ShellPeers::agentTitle(TovakModel& model) {
    return conversations_ ? conversations_->agentTitle() : ModelPeers::agentTitle(model);
}

} // namespace tovak
