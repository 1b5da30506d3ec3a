/*
 * Connects the command palette to one workspace model: reads and operations are mostly passed on
 * to the model, its peers or attached hooks, while this object keeps the prepared items and the
 * change marks. A change of the file list or the Markdown index starts a background build that
 * works on its own input and stores its result in staticItems_. Opening the palette fills
 * itemsCache_ first and only then raises the flag that shows it. The Markdown index has its own
 * refresh helper, whose hooks read and write the model's settings; installing an index leads back
 * to a rebuild of the items.
 */
#include "Tovak/layout/ModelPalette.h"

#include "Tovak/layout/MarkdownIndexScan.h"
#include "Tovak/layout/PaletteItems.h"
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/Error.h"
#include "TovakCore/base/Unicode.h"

namespace tovak {

namespace {

// The switch has no default, so a compiler that warns about enums can point out a new content kind
// without a case. The return after it answers diff for a value outside the enumerators.
TovakContent toModel(PaletteContent content) {
    switch (content) {
    case PaletteContent::diff: return TovakContent::diff;
    case PaletteContent::editor: return TovakContent::editor;
    case PaletteContent::allChanges: return TovakContent::allChanges;
    case PaletteContent::history: return TovakContent::history;
    case PaletteContent::tasks: return TovakContent::tasks;
    case PaletteContent::calls: return TovakContent::calls;
    }
    return TovakContent::diff;
}

// Inverse of toModel. Both tables must change together, or a content read with content() and
// handed back to setContent() would land on another view.
PaletteContent fromModel(TovakContent content) {
    switch (content) {
    case TovakContent::diff: return PaletteContent::diff;
    case TovakContent::editor: return PaletteContent::editor;
    case TovakContent::allChanges: return PaletteContent::allChanges;
    case TovakContent::history: return PaletteContent::history;
    case TovakContent::tasks: return PaletteContent::tasks;
    case TovakContent::calls: return PaletteContent::calls;
    }
    return PaletteContent::diff;
}

// Flattens the per-file entries into one list, in the order of the index's files and then of each
// file's entries: two files with 3 and 2 entries give a list of 5. Without an index the list is
// empty, which callers treat like an index without entries.
std::vector<PaletteIndexEntry> indexEntries(const std::optional<MarkdownIndex>& index) {
    std::vector<PaletteIndexEntry> entries;
    if (!index) return entries;
    for (const auto& [path, file] : index->files) {
        for (const MarkdownIndex::Entry& e : file.entries) {
            PaletteIndexEntry entry;
            // Every kind other than heading becomes a task, so a further kind in the index would
            // need its own case here.
            entry.kind = e.kind == MarkdownIndex::Entry::Kind::heading ? PaletteIndexEntry::Kind::heading
                                                                       : PaletteIndexEntry::Kind::task;
            entry.path = e.path;
            // The narrowing holds because files above 4 MiB get no entries: 4,194,304 bytes cannot
            // hold more than about 4.2 million lines, far below the limit of a 32-bit int.
            entry.line = static_cast<int>(e.line);
            entry.text = e.text;
            entry.level = static_cast<int>(e.level);
            entry.done = e.done;
            entry.due = e.dates.due;
            entry.scheduled = e.dates.scheduled;
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

} // namespace

// Called from the constructor's initializer list, before markdownRefresh_ exists. That works
// because the lambdas only capture this and nothing is read from the model until a hook is called.
MarkdownIndexRefresh<MarkdownIndex>::Hooks ModelPalette::markdownHooks() {
    MarkdownIndexRefresh<MarkdownIndex>::Hooks hooks;
    hooks.currentRoot = [this] { return model_.project.repositoryURL.get(); };
    // Null stands for no index. Otherwise the pointer refers into the model's own optional, so it
    // must not be kept past a change of that property.
    hooks.currentIndex = [this]() -> const MarkdownIndex* {
        const OptionalMarkdownIndex& index = model_.settings.markdownIndex.get();
        return index ? &*index : nullptr;
    };
    hooks.currentIndexRoot = [this] { return model_.settings.markdownIndexRoot; };
    hooks.revision = [](const MarkdownIndex& index) { return static_cast<long long>(index.revision); };
    hooks.holdsFiles = [](const MarkdownIndex& index) { return !index.files.empty(); };
    hooks.build = scanMarkdownIndex;
    // The handle goes into the model before the run starts, so that refreshMarkdownIndex() can
    // cancel this very run. `done` is called only for a successful outcome; a failed run ends here
    // and the previous index stays in place.
    hooks.background = [this](std::function<void()> work, std::function<void()> done) {
        TaskHandle handle;
        model_.settings.markdownIndexTask = handle;
        model_.runner()
            .run(this, handle,
                 [work = std::move(work)](std::stop_token) {
                     // The stop token is not passed on, so a cancel does not interrupt work that
                     // has already begun.
                     work();
                     return Done{};
                 })
            .then([done = std::move(done)](const Outcome<Done>& finished) {
                // The runner drops the result once this object (a child of the model) is gone.
                if (finished.ok()) done();
            });
    };
    hooks.install = [this](MarkdownIndex index, const std::string& root) {
        // The root goes first: observers of the index (the palette's rebuild) see the pair whole.
        model_.settings.markdownIndexRoot = root;
        model_.settings.markdownIndex = std::move(index);
    };
    return hooks;
}

// Passing the model as QObject parent gives it ownership of this object and is also what lets of()
// find it again. model_ is declared before markdownRefresh_ and is therefore bound before the
// refresh helper is made.
ModelPalette::ModelPalette(TovakModel& model)
    : QObject(&model), model_(model), markdownRefresh_(model.clock(), markdownHooks()) {
    setObjectName("model-palette");
    // A freshly read file list or a new Markdown index changes what the palette can offer; a new
    // snapshot has other change marks.
    connect(&model_, &TovakModel::propertyChanged, this, [this](PropertyId id) {
        // Either property restarts the build. When both change in a row, the second call cancels
        // the first build, and the items come from the later state.
        if (id == PropertyId::browserPaths || id == PropertyId::markdownIndex) rebuildPaletteItems();
        // Only drops the marks. They are derived again on the next currentChangeIndicators() call,
        // so snapshots that nobody asks about cost nothing.
        if (id == PropertyId::snapshot) changeIndicators_.reset();
    });
}

void ModelPalette::refreshMarkdownIndex() {
    // A newer request supersedes the running one, whose handle the model shows as the pending refresh.
    if (model_.project.repositoryURL->has_value() && model_.settings.markdownIndexTask)
        model_.settings.markdownIndexTask->cancel();
    // Reached without an open repository too; nothing is cancelled above in that case, and the
    // helper can see the missing root through its currentRoot hook.
    markdownRefresh_.refresh(model_.settings.browserPaths.get());
}

// The reference points to the cached marks or to a shared empty value. Use it at once: the next
// snapshot change resets the cache it refers to.
const ChangeIndicators& ModelPalette::currentChangeIndicators() {
    static const ChangeIndicators none;
    const OptionalSnapshot& snapshot = model_.project.snapshot.get();
    if (!snapshot) return none;
    if (!changeIndicators_) changeIndicators_ = changeIndicators(snapshot->files);
    return *changeIndicators_;
}

// The cache lives in the model's settings, not in this object, and is filled on the first call
// that finds an index. Without an index the shared empty map is returned and the cache is left
// untouched.
const std::map<std::string, TaskCount>& ModelPalette::openTaskCounts() {
    static const std::map<std::string, TaskCount> none;
    const OptionalMarkdownIndex& index = model_.settings.markdownIndex.get();
    if (!index) return none;
    auto& cache = model_.settings.taskCountsCache;
    // The tovak:: prefix is needed because the member of the same name hides the free function.
    if (!cache) cache = tovak::openTaskCounts(indexEntries(index));
    return *cache;
}

// Looks by type among the direct children only, so the palette of a nested model would not be
// taken for this one. A new object needs no delete, as its constructor hands it to the model as
// parent, and the next call finds it.
ModelPalette& ModelPalette::of(TovakModel& model) {
    if (auto* existing = model.findChild<ModelPalette*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
    return *new ModelPalette(model);
}

std::chrono::system_clock::time_point ModelPalette::now() const { return model_.clock().wallNow(); }

void ModelPalette::openCommandPalette() {
    const auto& s = model_.settings;
    // A refused opening returns before anything changes, so itemsCache_ keeps its earlier list.
    if (!paletteMayOpen(s.showQuickOpen, s.showProjectSearch, model_.commit.showDelivery, model_.flows.showPull)) return;
    // Must come before the flag, since whoever reacts to showPalette reads this list. A background
    // build that finishes later replaces staticItems_, not the list of the palette already
    // showing.
    itemsCache_ = buildPaletteItems(*this);
    model_.settings.showPalette = true;
}

// Cancels the build in flight and starts another. Until the new one succeeds, staticItems_ keeps
// its previous content rather than becoming empty.
void ModelPalette::rebuildPaletteItems() {
    if (staticTask_) staticTask_->cancel();
    TaskHandle handle;
    staticTask_ = handle;
    // The inputs are gathered here and moved into the task, so the background work never reads the
    // model, which may change meanwhile.
    std::vector<std::string> files = model_.settings.browserPaths.get();
    std::vector<PaletteIndexEntry> entries = indexEntries(model_.settings.markdownIndex.get());
    const std::optional<std::string> root = model_.project.repositoryURL.get();
    QPointer<ModelPalette> self(this);
    model_.runner()
        .run(this, handle,
             [files = std::move(files), entries = std::move(entries)](std::stop_token) {
                 return staticPaletteItems(files, entries);
             })
        .then([self, root, handle](const Outcome<std::vector<PaletteItem>>& built) {
            // `handle` belongs to this run, not to the newest one. If build A is slow and build B
            // starts after it, B's start has cancelled A's handle, so A's late result is dropped
            // instead of overwriting B's items.
            if (!self || !built.ok() || handle.cancelled()) return;
            // Guards against a repository switch during the build: items of the old root must not
            // appear under the new one.
            if (self->model_.project.repositoryURL.get() != root) return;
            self->staticItems_ = built.get();
        });
}

void ModelPalette::recordPaletteUse(const PaletteItem& item) {
    tovak::recordPaletteUse(*this, model_.settings.paletteUsage, item, now());
}

const RepositorySnapshot* ModelPalette::snapshot() const {
    const OptionalSnapshot& s = model_.project.snapshot.get();
    return s ? &*s : nullptr;
}
const std::vector<CommitNode>& ModelPalette::history() const { return model_.history.history.get(); }
bool ModelPalette::busy() const { return model_.project.busy; }
bool ModelPalette::canCommit() const { return model_.canCommit(); }
bool ModelPalette::largeRepository() const { return model_.largeRepository(); }
std::optional<std::string> ModelPalette::undoLabel() const { return model_.review.undoLabel.get(); }
std::optional<std::string> ModelPalette::redoLabel() const { return model_.review.redoLabel.get(); }
// Blocked only when the hook is attached and gives a reason; an unset hook leaves the command
// open.
bool ModelPalette::newBranchBlocked() const {
    return areas_.newBranchBlocker && areas_.newBranchBlocker().has_value();
}
std::optional<std::string> ModelPalette::latestAgentTurnID() const {
    // Turns are kept oldest first; the newest that touched a file and was not undone.
    const auto& batches = model_.review.aiBatches.get();
    // Example: with batch 1 touching files, batch 2 undone and batch 3 without paths, the walk
    // from the end skips 3 and 2 and returns the id of batch 1.
    for (auto it = batches.rbegin(); it != batches.rend(); ++it)
        if (!it->paths.empty() && !it->undone) return it->id;
    return std::nullopt;
}
// Asks the last batch alone and does not walk back as latestAgentTurnID() does, so a turn can be
// offered for filtering while undo is not offered.
bool ModelPalette::latestAIBatchCanUndo() const {
    const auto& batches = model_.review.aiBatches.get();
    return !batches.empty() && batches.back().canUndo();
}
bool ModelPalette::isEditingMarkdown() const { return model_.isEditingMarkdown(); }
bool ModelPalette::hasFileDiff() const { return model_.changes.fileDiff->has_value(); }
bool ModelPalette::hasRepository() const { return model_.project.repository != nullptr; }
bool ModelPalette::hasEditorWorkspace() const { return model_.settings.editorWorkspace.get() != nullptr; }
bool ModelPalette::editorLineBlame() const { return model_.settings.editorLineBlame; }
bool ModelPalette::appearanceIsDark() const { return model_.settings.appearance.get() == TovakAppearance::dark; }
bool ModelPalette::shortcutsPinned() const {
    return model_.settings.showShortcuts.get() == ShortcutSheetState::pinned;
}
// Both parts count: a session behind a hidden pane is not ready, and neither is a visible pane
// without a session.
bool ModelPalette::terminalReady() const {
    return model_.settings.showTerminal && model_.settings.terminalSession.get() != nullptr;
}
PaletteContent ModelPalette::content() const { return fromModel(model_.changes.content); }
PaletteChangeArea ModelPalette::area() const {
    return model_.changes.area.get() == ChangeArea::staged ? PaletteChangeArea::staged : PaletteChangeArea::working;
}

void ModelPalette::setLargeRepository(bool on) { model_.setLargeRepository(on); }
void ModelPalette::setShortcutsPinned(bool pinned) {
    model_.settings.showShortcuts = pinned ? ShortcutSheetState::pinned : ShortcutSheetState::hidden;
}
void ModelPalette::showContent(PaletteContent content) { model_.showContent(toModel(content)); }
void ModelPalette::setContent(PaletteContent content) { model_.changes.content = toModel(content); }
// Calling an empty std::function throws std::bad_function_call, hence the test before each area or
// window hook.
void ModelPalette::stageAll() {
    if (areas_.stageAll) areas_.stageAll();
}
void ModelPalette::unstageAll() {
    if (areas_.unstageAll) areas_.unstageAll();
}
void ModelPalette::undoOrRedo(bool undo) {
    if (areas_.undoOrRedo) areas_.undoOrRedo(undo);
}
void ModelPalette::promptCreateAndSwitchBranch() { model_.flows.refPrompt = RefPrompt::createAndSwitch(); }
void ModelPalette::newTerminalTab() {
    if (areas_.newTerminalTab) areas_.newTerminalTab();
}
void ModelPalette::undoLatestAgentTurn() {
    if (areas_.undoLatestAgentTurn) areas_.undoLatestAgentTurn();
}
void ModelPalette::quickCheckCurrentDiff() {
    const OptionalFileDiff& diff = model_.changes.fileDiff.get();
    if (!diff) return model_.peers().beep();
    const std::string& path = diff->file().path;
    // The 30000 limit applies to the patch alone; the line with the path is added outside it, so
    // the path is never cut.
    model_.peers().startAssist(model_, AIAssistState::Mode::explain,
                               "文件：" + path + "\n" + graphemePrefix(diff->rawPatch(), 30000), path + " 的改动");
}
void ModelPalette::suggestCommitSplit() { model_.peers().suggestCommitSplit(model_); }
void ModelPalette::askAIAboutCurrent() {
    if (areas_.askAIAboutSelection && areas_.askAIAboutSelection()) return;
    // The document the editor shows, else the diff shown, else a question without a text.
    const auto& editor = model_.settings.editorWorkspace.get();
    // An open editor without a selected document falls through to the diff below.
    if (model_.changes.content.get() == TovakContent::editor && editor) {
        if (auto document = editor->selectedDocument()) {
            model_.peers().startAssist(model_, AIAssistState::Mode::ask, graphemePrefix(document->text, 40000),
                                       document->path);
            return;
        }
    }
    if (const OptionalFileDiff& diff = model_.changes.fileDiff.get()) {
        model_.peers().startAssist(model_, AIAssistState::Mode::ask, graphemePrefix(diff->rawPatch(), 40000),
                                   diff->file().path);
        return;
    }
    model_.peers().startAssist(model_, AIAssistState::Mode::ask, "", "");
}
void ModelPalette::commit() { model_.commitChanges(); }
void ModelPalette::suggestCommitMessage(bool, bool) { model_.peers().suggestCommitMessage(model_); }
void ModelPalette::completeUndoTourStep() { model_.peers().completeTourStep(model_, "undo"); }
void ModelPalette::showSideTab(PaletteSideTab tab) {
    model_.showSideTab(tab == PaletteSideTab::files ? SideTab::files : SideTab::changes);
}
void ModelPalette::setTurnFilter(std::optional<std::string> turnID) { model_.review.turnFilter = std::move(turnID); }
void ModelPalette::toggleTerminal() {
    // Flipped before the sync call, so that the pane is brought in line with the new value.
    model_.settings.showTerminal = !model_.settings.showTerminal;
    model_.syncTerminalPaneVisibility();
}
void ModelPalette::showAllTerminals() { model_.settings.showAllTerminals = true; }
void ModelPalette::showHooksSetup() { model_.settings.showHooksSetup = true; }
void ModelPalette::showWorktrees() { model_.flows.showWorktrees = true; }
void ModelPalette::showCallsAtCursor() { model_.peers().showCallMap(model_); }
void ModelPalette::showRemotes() { model_.flows.showRemotes = true; }
void ModelPalette::showMemory() { model_.review.showMemory = true; }
void ModelPalette::reloadStatus() { model_.reloadStatus(); }
void ModelPalette::openProjectSearch() { model_.settings.showProjectSearch = true; }
void ModelPalette::openDelivery() { model_.commit.showDelivery = true; }
void ModelPalette::openStashes() { model_.flows.showStashes = true; }
void ModelPalette::openPull() { model_.flows.showPull = true; }
void ModelPalette::toggleMarkdownReading() { model_.toggleMarkdownReading(); }
void ModelPalette::showAISettings() { model_.settings.showAISettings = true; }
void ModelPalette::focusTerminalPane() { model_.focusPane(TovakPane::terminal); }
void ModelPalette::sendToTerminal(const std::string& text) { model_.peers().sendTextToTerminal(model_, text, {}); }
void ModelPalette::openFolder() {
    if (hooks_.openFolderPanel) hooks_.openFolderPanel();
}
void ModelPalette::openStandaloneFileWithPanel() {
    if (hooks_.openFilePanel) hooks_.openFilePanel();
}
void ModelPalette::setEditorLineBlame(bool on) { model_.settings.editorLineBlame = on; }
void ModelPalette::applyEditorLineBlame() { model_.applyEditorLineBlame(); }
void ModelPalette::setAppearanceDark(bool dark) {
    model_.settings.appearance = dark ? TovakAppearance::dark : TovakAppearance::light;
}
void ModelPalette::editPath(const std::string& path) { model_.editPath(path); }
void ModelPalette::focusEditorPane() { model_.focusPane(TovakPane::editor); }
// Throws when no editor workspace is open instead of returning quietly, so a caller must be ready
// to catch.
void ModelPalette::openInEditor(const std::string& path, int line) {
    const auto& editor = model_.settings.editorWorkspace.get();
    if (!editor) throw LocalizedError("没有打开的编辑器。");
    editor->openFileAt(path, line, std::nullopt);
}
void ModelPalette::setErrorMessage(const std::string& message) { model_.project.errorMessage = message; }
void ModelPalette::appendActivity(const std::string& title, const std::string& details, bool isError) {
    model_.appendActivity(title, details, isError);
}
void ModelPalette::switchArea(PaletteChangeArea area) {
    model_.changes.area = area == PaletteChangeArea::staged ? ChangeArea::staged : ChangeArea::working;
}
// An empty list clears the selection but leaves the shown file as it is. The check also keeps
// front() from being called on an empty vector, which is undefined.
void ModelPalette::selectFiles(const std::vector<std::string>& paths) {
    model_.changes.selectedFileIDs = TextSet(paths.begin(), paths.end());
    if (!paths.empty()) model_.selectFile(paths.front());
}
void ModelPalette::selectCommit(const std::string& commitID) { model_.history.selectedCommitID = commitID; }
void ModelPalette::setAgentDraft(const std::string& text) { model_.settings.agentDraft = text; }
void ModelPalette::openAgentTab() { model_.settings.aiTabSelected = true; }
// Hands `body` to the main thread's queue through the runner. The QPointer turns null if the
// palette is destroyed first, and `body` is then dropped without being called.
void ModelPalette::later(std::function<void()> body) {
    QPointer<ModelPalette> self(this);
    model_.runner().toMain([self, body = std::move(body)] {
        if (self) body();
    });
}

} // namespace tovak
