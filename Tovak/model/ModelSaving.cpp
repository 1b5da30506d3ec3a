// Capture of the live model into the saved preferences, and when they are written: the debounced
// save 0.5 s after the last change, the immediate save, and the awaited save around a switch.
// Every write goes through the runner's one serial queue, so writes never overlap and land in
// the order they were submitted.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"

#include <QPointer>

namespace tovak {

namespace {
// Copies the live state of the model into its preferences member and hands a copy of that value to
// the store on the runner's serial queue. The three save paths share capturePreferences and differ
// in how a failed write comes back: as a reported message, a rethrown exception or a rejected
// result. The two direct paths first cancel the pending timer, since their capture already covers
// the change it was waiting for. The capture carries saved values over from the previous one, so
// state held only for the open project survives for the others.
constexpr const char* savedStatus = "已保存个人配置";
} // namespace

// The entry from the last capture wins over the one in the project list; a path found in neither
// gives no value. The result is a copy, so changing it does not alter the model.
std::optional<ProjectPreferences> TovakModel::projectPreferences(const std::string& rootPath) const {
    for (const auto& p : preferences.projects)
        if (p.rootPath == rootPath) return p;
    for (const auto& p : project.projects.get())
        if (p.rootPath == rootPath) return p;
    return std::nullopt;
}

void TovakModel::scheduleSave() {
    // Changes made while restoring start no save.
    if (restoring) return;
    // Each change moves the deadline, but at most one timer runs. With a 0.5 s delay and changes
    // at 0 s and 0.3 s, the timer fires at 0.5 s, sees the deadline at 0.8 s and waits another 0.3
    // s.
    saveDeadline = clock_->now() + saveDelay;
    if (saveTask_.pending()) return;
    saveTask_ = clock_->schedule(saveDelay, [this] { runSaveTask(); });
}

// Drops only the waiting timer and its deadline; a write already handed to the queue still runs.
void TovakModel::cancelScheduledSave() {
    saveTask_.cancel();
    saveDeadline.reset();
}

void TovakModel::runSaveTask() {
    const auto now = clock_->now();
    if (saveDeadline && *saveDeadline > now) {
        // A later change moved the deadline: wait until it.
        saveTask_ = clock_->schedule(std::chrono::duration_cast<Clock::Duration>(*saveDeadline - now), [this] { runSaveTask(); });
        return;
    }
    saveDeadline.reset();
    capturePreferences();
    // The job gets its own copies, so the model can keep changing on the main thread while the
    // write runs.
    WorkspacePreferences copy = preferences;
    WorkspaceStore store = store_;
    // Tested only back on the main thread: the model may be gone by the time the write ends, and
    // then nothing is reported.
    QPointer<TovakModel> self(this);
    TaskRunner* runner = runner_;
    runner_->serial([runner, self, store, copy] {
        std::exception_ptr failure;
        try {
            store.save(copy);
        } catch (...) {
            failure = std::current_exception();
        }
        runner->toMain([self, failure] {
            if (!self) return;
            if (failure) self->reportFailure("保存个人配置失败", describe(failure));
            else self->project.preferencesStatus = std::string(savedStatus);
        });
    });
}

// Blocks until the write is done and throws if it failed; the status text is then left as it was,
// though the preferences in memory already hold the new capture.
void TovakModel::saveNow() {
    cancelScheduledSave();
    capturePreferences();
    WorkspacePreferences copy = preferences;
    std::exception_ptr failure;
    // Capturing locals by reference relies on this call returning only after the job has run. The
    // exception is carried out by hand and rethrown on the calling side.
    runner_->serialAndWait([&] {
        try {
            store_.save(copy);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
    project.preferencesStatus = std::string(savedStatus);
}

// Returns before the write has finished. The result settles on the main thread, so the caller must
// wait for it to know that the preferences are stored.
Deferred<Done> TovakModel::savePreferencesForProjectSwitch() {
    cancelScheduledSave();
    const auto start = std::chrono::steady_clock::now();
    capturePreferences();
    peers_->perfRecord("project.capturePreferences", std::chrono::steady_clock::now() - start, "");
    Deferred<Done> done;
    WorkspacePreferences copy = preferences;
    WorkspaceStore store = store_;
    QPointer<TovakModel> self(this);
    TaskRunner* runner = runner_;
    runner_->serial([runner, self, store, copy, done] {
        std::exception_ptr failure;
        try {
            store.save(copy);
        } catch (...) {
            failure = std::current_exception();
        }
        // The result is settled even when the model is gone, so a waiter is not left hanging; only
        // the status text needs the model.
        runner->toMain([self, failure, done]() mutable {
            if (failure) {
                done.reject(failure);
                return;
            }
            if (self) self->project.preferencesStatus = std::string(savedStatus);
            done.resolve(Done{});
        });
    });
    return done;
}

namespace {

// Where a terminal works, relative to the project root (both with links resolved); the root
// itself and folders outside the project are the empty text.
std::string savedDirectory(const TerminalSessionBase& terminal, const std::string& resolvedRoot) {
    // Falls back from the current directory to the last known one, then to the starting one.
    std::optional<std::string> directory = terminal.currentDirectory();
    if (!directory) directory = terminal.lastDirectory;
    if (!directory) directory = terminal.startDirectory;
    // A path that cannot be resolved is compared as it stands.
    const std::string resolved = resolvedPath(*directory).value_or(*directory);
    // The slash keeps sibling folders out: with root "/w/app", "/w/app/src" gives "src", while
    // "/w/app2" and "/w/app" itself give the empty text.
    const std::string prefix = resolvedRoot + "/";
    if (resolved.size() > prefix.size() && resolved.compare(0, prefix.size(), prefix) == 0)
        return resolved.substr(prefix.size());
    return "";
}

} // namespace

void TovakModel::captureTerminals(ProjectPreferences& entry, const TerminalSessionList& terminals) const {
    const std::string root = resolvedPath(entry.rootPath).value_or(entry.rootPath);
    // The three lists run in parallel, one element per terminal in tab order, so a terminal
    // without a background id still adds an empty text.
    entry.terminalTabs.clear();
    entry.terminalSessionIDs.clear();
    entry.terminalDirectories.clear();
    // Saved columns name tabs by their position, since the sessions get new ids next run.
    std::map<std::string, std::string> position;
    for (const auto& terminal : terminals) {
        position[terminal->id] = std::to_string(entry.terminalTabs.size());
        entry.terminalTabs.push_back(terminal->name);
        entry.terminalSessionIDs.push_back(terminal->backgroundID.value_or(""));
        entry.terminalDirectories.push_back(savedDirectory(*terminal, root));
    }
    entry.terminalColumns.reset();
    auto it = settings.terminalColumns->find(entry.rootPath);
    // A layout with fewer than two columns is not a split and is saved as none.
    if (it == settings.terminalColumns->end() || it->second.columns.size() < 2) return;
    PaneColumns columns = it->second;
    for (auto& column : columns.columns) {
        // Ids without a live terminal are dropped. With terminals "a" and "b", a column holding
        // "b" and "x" is saved as just "1".
        std::vector<std::string> tabs;
        for (const auto& tab : column.tabs)
            if (auto p = position.find(tab); p != position.end()) tabs.push_back(p->second);
        column.tabs = std::move(tabs);
        std::optional<std::string> selected;
        if (column.selected)
            if (auto p = position.find(*column.selected); p != position.end()) selected = p->second;
        column.selected = std::move(selected);
    }
    entry.terminalColumns = std::move(columns);
}

void TovakModel::capturePreferences() {
    if (const auto& snapshot = project.snapshot.get()) {
        // A root seen for the first time gets an empty fingerprint here, so its snapshot is cached
        // once and then again only when the fingerprint changes.
        auto& recorded = project.savedSnapshotFingerprints[snapshot->root];
        if (recorded != snapshot->fingerprint) {
            recorded = snapshot->fingerprint;
            peers_->saveSnapshotCache(*snapshot, settingsFolder_);
        }
    }
    const OptionalText& open = project.repositoryURL;
    std::vector<ProjectPreferences> list;
    for (const auto& element : project.projects.get()) {
        ProjectPreferences entry = element;
        // The draft, review and tab state of a project that is not open lives only in the last
        // capture, so it is carried over before live values replace it.
        for (const auto& saved : preferences.projects) {
            if (saved.rootPath != entry.rootPath) continue;
            entry.draftMessage = saved.draftMessage;
            entry.amendLast = saved.amendLast;
            entry.selectedProfileID = saved.selectedProfileID;
            entry.lastArea = saved.lastArea;
            entry.reviewedLines = saved.reviewedLines;
            entry.lastContent = saved.lastContent;
            entry.selectedChangePath = saved.selectedChangePath;
            entry.editorTabs = saved.editorTabs;
            entry.selectedEditorPath = saved.selectedEditorPath;
            entry.terminalTabs = saved.terminalTabs;
            entry.terminalDirectories = saved.terminalDirectories;
            entry.terminalSessionIDs = saved.terminalSessionIDs;
            entry.editorColumns = saved.editorColumns;
            entry.terminalColumns = saved.terminalColumns;
            break;
        }
        // The commit, changes and review groups describe just the open project, so their values
        // must not reach other entries.
        if (open && *open == entry.rootPath) {
            entry.draftMessage = commit.draftMessage;
            entry.amendLast = commit.amendLast;
            entry.selectedProfileID = commit.selectedProfileID;
            entry.lastArea = changes.area.get() == ChangeArea::staged ? "staged" : "working";
            entry.reviewedLines = review.reviewLedger->order();
            entry.lastContent = std::string(rawText(changes.content));
            entry.selectedChangePath = changes.selectedFileID;
        }
        // Editors are kept per project, so a project that is not open still saves its live tabs if
        // it has one.
        if (auto it = settings.editors.find(entry.rootPath); it != settings.editors.end() && it->second) {
            const EditorWorkspace& editor = *it->second;
            entry.editorTabs = editor.savedTabStates();
            entry.selectedEditorPath = editor.columns().activeColumn().selected;
            if (editor.columns().columns.size() >= 2) entry.editorColumns = editor.columns();
            else entry.editorColumns.reset();
        }
        // A project whose tabs were all closed in this run is saved without them rather than
        // with the old ones.
        if (auto it = settings.terminals.find(entry.rootPath); it != settings.terminals.end() && !it->second.empty()) {
            // With no live terminals and no cleared mark, neither branch runs and the tabs carried
            // over above stay.
            captureTerminals(entry, it->second);
        } else if (settings.terminalTabsCleared.count(entry.rootPath)) {
            entry.terminalTabs.clear();
            entry.terminalDirectories.clear();
            entry.terminalSessionIDs.clear();
            entry.terminalColumns.reset();
        }
        // Rebuilt from the model's full comment list, which replaces whatever the entry carried.
        entry.reviewComments.clear();
        for (const auto& c : review.reviewComments.get())
            if (c.projectPath == entry.rootPath) entry.reviewComments.push_back(c);
        list.push_back(std::move(entry));
    }
    // Replaced only after the loop, which still reads the old list. Projects no longer in the
    // project list drop out here.
    preferences.projects = std::move(list);

    WorkspacePreferences& p = preferences;
    p.appearance = settings.appearance;
    p.theme = settings.theme->rawValue();
    p.glassSurfaces = settings.glassSurfaces;
    p.editorLineBlame = settings.editorLineBlame;
    p.markdownDiffRendered = settings.markdownDiffRendered;
    p.diffLayout = settings.diffLayout.get();
    p.foldWhitespace = settings.foldWhitespace;
    p.companionMotion = settings.companionMotion;
    p.keepTerminalsRunning = settings.keepTerminalsRunning;
    p.ideaHotKey = settings.ideaHotKey;
    p.editorFontSize = settings.editorFontSize;
    p.markdownFontFamily = settings.markdownFontFamily;
    p.markdownFontSize = settings.markdownFontSize;
    p.markdownReadingWidth = settings.markdownReadingWidth;
    p.showTerminal = settings.showTerminal;
    p.paneLayout = settings.paneLayout;
    // Derived from the same layout as diffLayout, so the two saved fields agree.
    p.unifiedDiff = settings.diffLayout.get() == DiffLayout::unified;
    // Without an active editor the previously saved reading and outline values stay.
    if (const auto& editor = settings.editorWorkspace.get()) {
        p.editorWrapLines = editor->presentation().wrapLines;
        p.markdownReading = editor->isReading(editor->columns().activeID);
        p.markdownOutline = editor->showsOutline();
        p.markdownOutlineWidth = editor->outlineWidth();
    }
    // With no project open, the last selected path is kept.
    if (open) p.selectedProjectPath = *open;
}

} // namespace tovak
