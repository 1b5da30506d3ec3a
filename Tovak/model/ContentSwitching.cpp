// Switching the main content and the panes, selecting changed files and handing them to the
// editor, and the editor presentation every editor renders with.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/TextDocument.h"
#include "TovakCore/base/Uuid.h"

#include <QPointer>

namespace tovak {

// The tour step counts as completed even while the project is busy, but the content doesn't change
// then.
void TovakModel::showContent(TovakContent content) {
    if (content == TovakContent::allChanges) peers_->completeTourStep(*this, "review");
    if (project.busy) return;
    switch (content) {
    case TovakContent::allChanges:
        dismissCapsule();
        review.openingBanner = std::nullopt;
        changes.content = content;
        peers_->loadAllChanges(*this);
        break;
    case TovakContent::editor:
        // An editor without documents would show nothing, so the selected files are opened
        // instead. editSelectedFiles() switches the content itself, and only if no file failed to
        // open, hence the return.
        if (const auto& editor = settings.editorWorkspace.get(); editor && editor->documentCount() == 0) {
            editSelectedFiles();
            return;
        }
        changes.content = content;
        break;
    case TovakContent::history:
        changes.content = content;
        peers_->loadHistory(*this, false);
        break;
    case TovakContent::tasks:
        // Remembered only on the way in: showing tasks a second time would otherwise make tasks
        // its own way back.
        if (changes.content.get() != TovakContent::tasks) changes.contentBeforeTasks = changes.content;
        changes.content = content;
        peers_->refreshIdeaTasks(*this);
        break;
    case TovakContent::calls: peers_->showCallMap(*this); break;
    case TovakContent::diff:
        // Going from the editor to the diff carries the active column's file along, unless a diff
        // column is already among the columns. A selection of two or more files that includes this
        // file is kept, since selectFile() would shrink it to one.
        if (const auto& editor = settings.editorWorkspace.get(); editor && changes.content.get() == TovakContent::editor) {
            const auto& columns = editor->columns().columns;
            const bool diffColumn = std::any_of(columns.begin(), columns.end(), [](const PaneColumn& c) { return c.isDiff; });
            if (!diffColumn) {
                if (const auto& path = editor->columns().activeColumn().selected) {
                    const TextSet& selected = changes.selectedFileIDs;
                    if (!(selected.size() >= 2 && selected.count(*path))) selectFile(*path);
                }
            }
        }
        changes.content = content;
        break;
    }
}

void TovakModel::toggleTasks() {
    if (changes.content.get() == TovakContent::tasks) {
        // Falls back to the editor if the remembered content is tasks itself; otherwise the toggle
        // would never leave.
        showContent(changes.contentBeforeTasks == TovakContent::tasks ? TovakContent::editor : changes.contentBeforeTasks);
    } else {
        showContent(TovakContent::tasks);
    }
}

// Makes a pane visible and asks for keyboard focus; without a project snapshot it does nothing.
void TovakModel::focusPane(TovakPane pane) {
    if (!project.snapshot->has_value()) return;
    if (pane == TovakPane::terminal) {
        if (!settings.showTerminal) settings.showTerminal = true;
        peers_->ensureProjectTerminals(*this);
    }
    PaneLayoutState layout = settings.paneLayout;
    layout.closed.erase(pane);
    layout.focused = pane;
    // Another maximized pane would cover this one, so that state is dropped; if this pane is the
    // maximized one, it stays so.
    if (layout.maximized != pane) layout.maximized.reset();
    settings.paneLayout = layout;
    // The fresh id makes each request differ from the last, even when the same pane is asked for
    // twice.
    settings.paneFocusRequest = PaneFocusRequest{static_cast<int>(pane), false, makeUuid()};
}

void TovakModel::showSideTab(SideTab tab) {
    const PaneLayoutState& layout = settings.paneLayout;
    if (layout.sideTab != tab) {
        PaneLayoutState changed = layout;
        changed.sideTab = tab;
        settings.paneLayout = changed;
    }
    // Reads the layout again after the possible tab change. If the changes pane is open, uncovered
    // and focused, the tab was all that was needed and no new focus request is made.
    const PaneLayoutState& now = settings.paneLayout;
    const bool open = !now.closed.count(TovakPane::changes);
    const bool uncovered = !now.maximized || *now.maximized == TovakPane::changes;
    if (open && uncovered && now.focused == TovakPane::changes) return;
    focusPane(TovakPane::changes);
}

void TovakModel::toggleMaximize(std::optional<TovakPane> pane) {
    if (!project.snapshot->has_value()) return;
    PaneLayoutState layout = settings.paneLayout;
    const TovakPane target = pane.value_or(layout.focused);
    // A closed pane is neither focused nor maximized. For an open one, a second call with the same
    // target restores the normal layout.
    if (!layout.closed.count(target)) {
        layout.focused = target;
        if (layout.maximized == target) layout.maximized.reset();
        else layout.maximized = target;
    }
    settings.paneLayout = layout;
}

void TovakModel::closePane(std::optional<TovakPane> pane) {
    const TovakPane target = pane.value_or(settings.paneLayout->focused);
    // The terminal is closed through its flag alone; syncTerminalPaneVisibility() carries that
    // flag into the layout.
    if (target == TovakPane::terminal) {
        settings.showTerminal = false;
        return;
    }
    PaneLayoutState layout = settings.paneLayout;
    layout.close(target);
    settings.paneLayout = layout;
}

// Brings the layout in line with showTerminal. Showing the terminal only removes it from the
// closed panes and leaves focus and maximized state alone; close() is skipped if it is already
// closed.
void TovakModel::syncTerminalPaneVisibility() {
    PaneLayoutState layout = settings.paneLayout;
    if (settings.showTerminal) {
        layout.closed.erase(TovakPane::terminal);
    } else if (!layout.closed.count(TovakPane::terminal)) {
        layout.close(TovakPane::terminal);
    }
    settings.paneLayout = layout;
}

bool TovakModel::isEditingMarkdown() const {
    const auto& editor = settings.editorWorkspace.get();
    if (!editor) return false;
    const auto& selected = editor->columns().activeColumn().selected;
    return selected && isMarkdownPath(*selected);
}

void TovakModel::toggleMarkdownReading() {
    const auto& editor = settings.editorWorkspace.get();
    if (project.busy || !editor || !isEditingMarkdown()) return;
    const std::string column = editor->columns().activeID;
    editor->setReading(!editor->isReading(column), column);
}

void TovakModel::dismissPanels() {
    commit.showDelivery = false;
    for (Property<bool>* flag : {&flows.showPull, &flows.showStashes, &project.showActivity, &settings.showAISettings,
                                 &settings.showPalette, &settings.showHooksSetup, &review.showMemory, &flows.showWorktrees,
                                 &flows.showRemotes, &settings.showOverview, &settings.showAllTerminals,
                                 &settings.showDocHistory})
        *flag = false;
    settings.readerCommentDraft = std::nullopt;
    for (Property<bool>* flag : {&settings.showQuickOpen, &settings.showProjectSearch, &settings.showSettings}) *flag = false;
}

// Only records which pane has focus. Unlike focusPane(), it neither reopens the pane nor ends
// another's maximized state, and it issues no focus request.
void TovakModel::setFocusedPane(TovakPane pane) {
    if (settings.paneLayout->focused == pane) return;
    PaneLayoutState layout = settings.paneLayout;
    layout.focused = pane;
    settings.paneLayout = layout;
}

void TovakModel::selectFile(const std::string& path) {
    const OptionalSnapshot& s = project.snapshot;
    const FileChange* change = nullptr;
    if (s)
        for (const auto& f : s->files)
            if (f.path == path) {
                change = &f;
                break;
            }
    if (change) {
        // A file with both staged and working changes opens in the working area; staged is chosen
        // only when there are no working changes.
        changes.area = change->hasWorking() ? ChangeArea::working : ChangeArea::staged;
        changes.selectedFileIDs = TextSet{path};
        changes.selectedFileID = path;
        // Every selection gets a new request id, also in the branch below for a path without
        // changes, so the id never stays that of the previous selection.
        changes.diffRequest = makeUuid();
        changes.diffLoading = true;
        peers_->requestDiffReload(*this);
        return;
    }
    // The path isn't among the changed files: it stays the selected file, but the multi-selection,
    // selected lines and loaded diffs are emptied so that nothing of the previous file remains.
    // The area is left as it was.
    changes.diffRequest = makeUuid();
    changes.diffLoading = false;
    changes.selectedFileIDs = TextSet{};
    changes.selectedFileID = path;
    changes.selectedLines = LineSelection{};
    changes.fileDiff = std::nullopt;
    changes.fileDiffs = FileDiffList{};
}

void TovakModel::showFileDiff(const std::string& path) {
    if (project.busy) return;
    selectFile(path);
    // Set directly instead of through showContent(), whose diff case could replace this path with
    // the active column's file.
    changes.content = TovakContent::diff;
    if (const auto& editor = settings.editorWorkspace.get()) editor->removeExternalChange(path);
}

void TovakModel::editPath(const std::string& path) {
    const auto editor = settings.editorWorkspace.get();
    if (project.busy || !editor) return;
    try {
        // Opening comes first because it can throw; after a failure the content and the selection
        // are still the old ones.
        editor->openFile(path);
        changes.content = TovakContent::editor;
        selectFile(path);
    } catch (...) {
        reportFailure("打开文件失败", describe(std::current_exception()));
    }
}

void TovakModel::editSelectedFiles() {
    const auto editor = settings.editorWorkspace.get();
    if (project.busy || !editor) return;
    // Works on a copy, so the loop tests one fixed set even if opening a file changes the
    // selection.
    const TextSet selected = changes.selectedFileIDs;
    for (const auto& f : visibleFiles(changes.area)) {
        if (!selected.count(f.path)) continue;
        try {
            editor->openFile(f.path);
        } catch (...) {
            reportFailure("打开文件失败", describe(std::current_exception()));
            // The first failure ends the loop. Files opened before it stay open, but the content
            // doesn't switch to the editor.
            return;
        }
    }
    changes.content = TovakContent::editor;
}

EditorPresentation TovakModel::editorPresentation() const {
    EditorPresentation p;
    p.fontFamily = preferences.editorFontFamily;
    p.fontSize = settings.editorFontSize;
    // Lines are never lower than the font size: size 16 with a preferred height of 14 gives 16.
    p.lineHeight = std::max<double>(settings.editorFontSize, preferences.editorLineHeight);
    p.tabSize = preferences.editorTabSize;
    p.wrapLines = preferences.editorWrapLines;
    p.appearance = settings.appearance;
    p.theme = settings.theme->rawValue();
    p.proseFontFamily = settings.markdownFontFamily;
    p.proseFontSize = settings.markdownFontSize;
    p.readingWidth = settings.markdownReadingWidth;
    return p;
}

void TovakModel::applyEditorPresentation() {
    const EditorPresentation p = editorPresentation();
    // Covers the editors of every root, not just the current one, and skips those whose
    // presentation is already equal.
    for (auto& [root, editor] : settings.editors)
        if (editor && !(editor->presentation() == p)) editor->setPresentation(p);
}

void TovakModel::applyGlassSurfaces() {
    for (auto& [root, editor] : settings.editors)
        if (editor) editor->setGlassSurfaces(settings.glassSurfaces);
    scheduleSave();
}

void TovakModel::applyEditorLineBlame() {
    for (auto& [root, editor] : settings.editors)
        if (editor) editor->setLineBlame(settings.editorLineBlame);
    scheduleSave();
}

void TovakModel::saveAISettings(const AISettings& previous) {
    if (settings.aiSettings.get() == previous) return;
    // Values that are being restored or applied from saved settings aren't written back.
    if (restoring || settings.applyingSavedAISettings) return;
    try {
        peers_->writeAISettings(settings.aiSettings, settingsFolder_);
    } catch (...) {
        reportFailure("AI 设置没有保存", describe(std::current_exception()));
    }
}

void TovakModel::applyTheme() {
    peers_->applyThemePalette(settings.theme->rawValue());
    applyEditorPresentation();
    peers_->redrawAllWindows();
    scheduleSave();
}

void TovakModel::adjustEditorFontSize(double step) {
    // Stays within 8 to 40: at 39.5, a step of 1 gives 40.
    settings.editorFontSize = std::clamp(settings.editorFontSize.get() + step, 8.0, 40.0);
}

std::optional<TovakAppearance> TovakModel::colorScheme() const {
    if (settings.appearance.get() == TovakAppearance::system) return std::nullopt;
    return settings.appearance.get();
}

bool TovakModel::wrapLines() const {
    const auto& editor = settings.editorWorkspace.get();
    // The open editor's own setting wins over the preference, which serves only when there is no
    // editor.
    return editor ? editor->presentation().wrapLines : preferences.editorWrapLines;
}

void TovakModel::refreshEditorChrome() {
    const auto& editor = settings.editorWorkspace.get();
    OptionalText signature = editor ? OptionalText(editor->chromeSignature()) : std::nullopt;
    // Assigns only a changed signature, so an unchanged one causes no write to the property.
    if (!(settings.editorChrome.get() == signature)) settings.editorChrome = std::move(signature);
}

} // namespace tovak
