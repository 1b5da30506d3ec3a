/*
 * Splits, resizes, activates and closes the columns of the editor and terminal panes. Most
 * operations copy the stored PaneColumns, change the copy and store it whole, the editor's in its
 * workspace and the terminal's in a map keyed by project. splitBlocker() is the shared gate for
 * splits, and its text is what the user gets to read. A diff column can stand among the editor
 * columns, so editor operations also keep the content page in step with it. Terminal changes that
 * touch tabs go through storeTerminalColumns(), which also updates the selected terminal, the tabs
 * and the save.
 */
#include "Tovak/diff/PaneColumnOperations.h"

#include "TovakCore/base/Uuid.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tovak {

namespace {

// Terminal ids are written upper-case wherever they key a tab.
std::string upperCased(std::string text) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative char
    // values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool hasDiffColumn(const PaneColumns& columns) {
    return std::any_of(columns.columns.begin(), columns.columns.end(), [](const PaneColumn& c) { return c.isDiff; });
}

std::optional<std::size_t> diffColumnIndex(const PaneColumns& columns) {
    for (std::size_t i = 0; i < columns.columns.size(); ++i)
        if (columns.columns[i].isDiff) return i;
    return std::nullopt;
}

std::optional<std::size_t> indexOfColumn(const PaneColumns& columns, const std::string& id) {
    for (std::size_t i = 0; i < columns.columns.size(); ++i)
        if (columns.columns[i].id == id) return i;
    return std::nullopt;
}

// New columns go only beside one of the first two of at most two columns.
bool canInsertBeside(const PaneColumns& columns, std::size_t index) {
    // With two columns either one can be split; with three the answer is no, and callers then
    // leave the columns as they are.
    return columns.columns.size() <= 2 && index <= 1;
}

void showEditor(TovakModel& model) {
    if (model.changes.content != TovakContent::editor) model.changes.content = TovakContent::editor;
}

// Nothing means either no open project or a project without stored columns, and callers treat both
// alike.
std::optional<PaneColumns> projectTerminalColumns(const TovakModel& model) {
    const OptionalText& root = model.project.repositoryURL;
    if (!root) return std::nullopt;
    const PaneColumnsMap& all = model.settings.terminalColumns;
    auto it = all.find(*root);
    if (it == all.end()) return std::nullopt;
    return it->second;
}

void setTerminalColumns(TovakModel& model, const std::string& project, PaneColumns columns) {
    // Creates the entry when the project has none yet.
    model.settings.terminalColumns.modify([&](PaneColumnsMap& all) { all[project] = std::move(columns); });
}

void selectActiveTerminal(TovakModel& model, const PaneColumns& columns, const std::string& project) {
    const auto& selected = columns.activeColumn().selected;
    // Only UUID text is remembered as the project's terminal. Any other selection, or none, leaves
    // the earlier value standing.
    if (selected && isUuidText(*selected)) model.settings.selectedTerminals[project] = upperCased(*selected);
}

} // namespace

std::optional<PaneColumns> ModelTerminalColumns::columns() const { return projectTerminalColumns(model_); }

void ModelTerminalColumns::store(PaneColumns columns) {
    const OptionalText& root = model_.project.repositoryURL;
    if (!root) return;
    // Writes the columns and schedules a save, without the selection and tab updates that
    // storeTerminalColumns() adds.
    setTerminalColumns(model_, *root, std::move(columns));
    model_.scheduleSave();
}

std::optional<PaneColumns> ModelEditorColumns::columns() const {
    const auto& workspace = model_.settings.editorWorkspace.get();
    if (!workspace) return std::nullopt;
    return workspace->columns();
}

void ModelEditorColumns::store(PaneColumns columns) {
    const auto workspace = model_.settings.editorWorkspace.get();
    if (!workspace) return;
    // A real copy, not a reference: the workspace needs the old columns after setColumns() to tell
    // which ones went away.
    const PaneColumns previous = workspace->columns();
    workspace->setColumns(columns);
    workspace->forgetRemovedColumns(previous);
}

void resizeColumns(PaneColumnsHost& host, std::size_t divider, double fraction, double minimum) {
    auto columns = host.columns();
    if (!columns) return;
    PaneColumns changed = *columns;
    changed.moveDivider(static_cast<int>(divider), fraction, minimum);
    // A drag that ends where it began, or is held back by the minimum, stores nothing.
    if (!(changed == *columns)) host.store(std::move(changed));
}

void equalizeColumns(PaneColumnsHost& host) {
    auto columns = host.columns();
    // The empty check also guards the division below. Three columns get a fraction of 1/3 each.
    if (!columns || columns->columns.empty()) return;
    PaneColumns changed = *columns;
    changed.fractions.assign(changed.columns.size(), 1.0 / static_cast<double>(changed.columns.size()));
    if (!(changed == *columns)) host.store(std::move(changed));
}

// The changes pane has no columns, so it falls through both branches without effect.
void resizeColumns(TovakModel& model, TovakPane pane, std::size_t divider, double fraction, double minimum) {
    if (pane == TovakPane::editor) {
        ModelEditorColumns host(model);
        resizeColumns(host, divider, fraction, minimum);
    } else if (pane == TovakPane::terminal) {
        ModelTerminalColumns host(model);
        resizeColumns(host, divider, fraction, minimum);
    }
}

void equalizeColumns(TovakModel& model, TovakPane pane) {
    if (pane == TovakPane::editor) {
        ModelEditorColumns host(model);
        equalizeColumns(host);
    } else if (pane == TovakPane::terminal) {
        ModelTerminalColumns host(model);
        equalizeColumns(host);
    }
}

void noteSplitRoom(TovakModel& model, TovakPane pane, bool room) {
    const SplitRoomMap& rooms = model.settings.splitRoom;
    // Writes only on a first report or a changed answer, so repeated layout passes leave the
    // setting alone.
    if (auto it = rooms.find(pane); it != rooms.end() && it->second == room) return;
    SplitRoomMap changed = rooms;
    changed[pane] = room;
    model.settings.splitRoom = std::move(changed);
}

// The first reason that applies wins, so the order matters: a missing project comes before the
// wrong page, then the column limit, then missing content. The width check after the switch comes
// last and covers both splittable panes.
std::optional<std::string> splitBlocker(const TovakModel& model, TovakPane pane) {
    switch (pane) {
    case TovakPane::changes:
        return "这一栏不能拆分";
    case TovakPane::editor: {
        const auto& workspace = model.settings.editorWorkspace.get();
        if (!workspace) return "先打开一个项目";
        const TovakContent content = model.changes.content;
        if (content != TovakContent::diff && content != TovakContent::editor) return "切到编辑或差异页后可以拆分";
        const PaneColumns& columns = workspace->columns();
        if (columns.columns.size() >= PaneColumns::maximumColumns)
            return "最多拆成 " + std::to_string(PaneColumns::maximumColumns) + " 栏";
        if (content == TovakContent::diff && model.changes.fileDiffs->empty()) return "左侧先选一处改动";
        if (content == TovakContent::editor && !columns.activeColumn().selected) return "先打开一个文件";
        break;
    }
    case TovakPane::terminal: {
        if (!model.project.repositoryURL.get() || !model.settings.terminalSession.get()) return "先打开终端";
        if (auto columns = projectTerminalColumns(model); columns && columns->columns.size() >= PaneColumns::maximumColumns)
            return "最多拆成 " + std::to_string(PaneColumns::maximumColumns) + " 栏";
        break;
    }
    }
    const SplitRoomMap& rooms = model.settings.splitRoom;
    // A pane that has not reported its room yet counts as wide enough.
    if (auto it = rooms.find(pane); it != rooms.end() && !it->second) return "窗口太窄，放不下再一栏";
    return std::nullopt;
}

void splitFocusedPane(TovakModel& model, bool after) {
    switch (model.settings.paneLayout->focused) {
    case TovakPane::changes:
        model.peers().beep();
        return;
    case TovakPane::editor:
        splitEditor(model, after);
        return;
    case TovakPane::terminal:
        splitTerminal(model, after);
        return;
    }
}

// Without a diff involved, the target column is split and shows the given document or its own. In
// diff mode the diff stays in a column of its own and the first changed file opens next to it; the
// document argument is not used there.
void splitEditor(TovakModel& model, bool after, const std::optional<std::string>& document,
                 const std::optional<std::string>& column) {
    const auto workspace = model.settings.editorWorkspace.get();
    if (!workspace) return;
    if (auto reason = splitBlocker(model, TovakPane::editor)) {
        model.peers().beep();
        workspace->showNotice(*reason);
        return;
    }
    ModelEditorColumns host(model);
    PaneColumns columns = workspace->columns();
    const auto given = column ? indexOfColumn(columns, *column) : std::nullopt;
    // A known column decides the mode itself. With no column, or an unknown id, the page on
    // display decides.
    const bool diffMode = given ? columns.columns[*given].isDiff : model.changes.content == TovakContent::diff;

    if (!diffMode) {
        const std::string targetID = column.value_or(columns.activeID);
        // An id that matches no column ends here with a beep, before anything is stored.
        const auto target = indexOfColumn(columns, targetID);
        if (!target) {
            model.peers().beep();
            return;
        }
        const auto shown = document ? document : columns.columns[*target].selected;
        if (!shown) {
            model.peers().beep();
            return;
        }
        // If no column can be inserted, the unchanged columns are stored and the editor still
        // comes to the front.
        if (canInsertBeside(columns, *target)) columns.splitColumn(targetID, shown, after, false);
        host.store(std::move(columns));
        showEditor(model);
        model.focusPane(TovakPane::editor);
        return;
    }

    const FileDiffList& diffs = model.changes.fileDiffs;
    if (diffs.empty()) {
        model.peers().beep();
        return;
    }
    // Copied because the path and line are needed after the columns have been stored.
    const FileDiff first = diffs.front();
    std::optional<std::string> target;
    if (auto diffIndex = diffColumnIndex(columns)) {
        // The new column starts without a document; openFile() below fills it. Without room the
        // target stays empty and no file is opened.
        if (canInsertBeside(columns, *diffIndex))
            target = columns.splitColumn(columns.columns[*diffIndex].id, std::nullopt, after, false);
        host.store(std::move(columns));
    } else {
        // A split to the right keeps the diff at the left edge with the editor on its right.
        columns.addDiffColumn(!after);
        // Looked up before the columns are moved into store(), which leaves the local value
        // unusable.
        target = editorColumnBesideDiff(columns);
        host.store(std::move(columns));
    }
    if (target) openFile(model, first.file().path, firstChangedLine(first), *target);
}

// Either passes an existing tab to the new column or starts a new session for it. Refusals by
// splitBlocker() beep and set the error message; an unknown column or a session that cannot be
// made ends it without a message.
void splitTerminal(TovakModel& model, bool after, const std::optional<std::string>& terminal,
                   const std::optional<std::string>& column) {
    const OptionalText root = model.project.repositoryURL.get();
    if (!root) return;
    if (auto reason = splitBlocker(model, TovakPane::terminal)) {
        model.peers().beep();
        model.project.errorMessage = *reason;
        return;
    }
    // Must run before the columns are read, so that the copy below includes whatever this refresh
    // stored.
    model.peers().updateTerminalTabs(model);
    auto stored = projectTerminalColumns(model);
    if (!stored) return;
    PaneColumns columns = std::move(*stored);
    const std::string splitID = column.value_or(columns.activeID);
    const auto split = indexOfColumn(columns, splitID);
    if (!split) return;
    const PaneColumn& from = columns.columns[*split];
    const auto tab = terminal ? std::optional<std::string>(upperCased(*terminal)) : from.selected;
    // At least two tabs are required so that the source column is not left empty. With one tab,
    // even a named terminal leads to a new session.
    if (tab && from.tabs.size() >= 2) {
        columns.splitColumn(splitID, tab, after, true);
    } else {
        TerminalSessionPointer session = model.peers().makeTerminalSession(model, *root);
        if (!session) return;
        // Listed under the project before the columns name its id, so the tab update at the end
        // can find the session.
        model.settings.terminals[*root].push_back(session);
        if (canInsertBeside(columns, *split)) columns.splitColumn(splitID, session->id, after, false);
    }
    storeTerminalColumns(model, std::move(columns), *root);
    model.focusPane(TovakPane::terminal);
}

void openBesideDiff(TovakModel& model, const FileDiff& diff) {
    const auto workspace = model.settings.editorWorkspace.get();
    if (!workspace || model.project.busy) return;
    if (!hasDiffColumn(workspace->columns())) {
        // If the diff cannot get a column beside the editor, the file opens through the model's
        // ordinary edit path.
        if (splitBlocker(model, TovakPane::editor)) {
            model.editPath(diff.file().path);
            return;
        }
        PaneColumns columns = workspace->columns();
        columns.addDiffColumn(false);
        ModelEditorColumns(model).store(std::move(columns));
    }
    // Read again from the workspace, since the diff column may have been added just above.
    const auto target = editorColumnBesideDiff(workspace->columns());
    if (!target) return;
    openFile(model, diff.file().path, firstChangedLine(diff), *target);
}

std::optional<std::string> activeColumnID(const TovakModel& model, TovakPane pane) {
    switch (pane) {
    case TovakPane::changes:
        return std::nullopt;
    case TovakPane::editor: {
        const auto& workspace = model.settings.editorWorkspace.get();
        if (!workspace) return std::nullopt;
        const PaneColumns& columns = workspace->columns();
        // A pane with a single column reports none, so callers need not mark one as active.
        if (columns.columns.size() < 2) return std::nullopt;
        // While the diff page shows, the diff column counts as active even though activeID names
        // another column.
        if (model.changes.content == TovakContent::diff)
            if (auto diff = diffColumnIndex(columns)) return columns.columns[*diff].id;
        return columns.activeID;
    }
    case TovakPane::terminal: {
        auto columns = projectTerminalColumns(model);
        if (!columns || columns->columns.size() < 2) return std::nullopt;
        return columns->activeID;
    }
    }
    return std::nullopt;
}

void activateColumn(TovakModel& model, TovakPane pane, const std::string& column) {
    if (pane == TovakPane::editor) {
        const auto workspace = model.settings.editorWorkspace.get();
        if (!workspace) return;
        PaneColumns columns = workspace->columns();
        const auto index = indexOfColumn(columns, column);
        if (!index) return;
        // Choosing the diff column only switches the page; the active editor column stays as it
        // was.
        if (columns.columns[*index].isDiff) {
            if (model.changes.content == TovakContent::editor) model.changes.content = TovakContent::diff;
            return;
        }
        // Must be read before the columns are moved into store().
        const bool withDiff = hasDiffColumn(columns);
        if (columns.activeID != column) {
            columns.activate(column);
            ModelEditorColumns(model).store(std::move(columns));
        }
        // Without a diff column the diff page fills the pane, and choosing an editor column does
        // not leave it.
        if (model.changes.content == TovakContent::diff && withDiff) model.changes.content = TovakContent::editor;
        return;
    }
    if (pane != TovakPane::terminal) return;
    const OptionalText root = model.project.repositoryURL.get();
    auto columns = projectTerminalColumns(model);
    if (!root || !columns || columns->activeID == column || !indexOfColumn(*columns, column)) return;
    columns->activate(column);
    // Has to come before the next call, which moves the columns away.
    selectActiveTerminal(model, *columns, *root);
    setTerminalColumns(model, *root, std::move(*columns));
    model.peers().updateTerminalTabs(model);
}

void moveEditorTab(TovakModel& model, const std::string& document, const std::string& from, bool forward) {
    const auto workspace = model.settings.editorWorkspace.get();
    if (!workspace) return;
    PaneColumns columns = workspace->columns();
    const bool moved = columns.moveTab(document, from, forward);
    ModelEditorColumns(model).store(std::move(columns));
    if (!moved) model.peers().beep();
    model.focusPane(TovakPane::editor);
}

void moveTerminalTab(TovakModel& model, const std::string& terminal, const std::string& from, bool forward) {
    const OptionalText root = model.project.repositoryURL.get();
    auto columns = projectTerminalColumns(model);
    if (!root || !columns) return;
    // A move that cannot be made beeps and leaves the stored columns and the focus alone.
    if (!columns->moveTab(upperCased(terminal), from, forward)) {
        model.peers().beep();
        return;
    }
    storeTerminalColumns(model, std::move(*columns), *root);
    model.focusPane(TovakPane::terminal);
}

void closeEditorColumn(TovakModel& model, const std::string& column) {
    const auto workspace = model.settings.editorWorkspace.get();
    if (!workspace) return;
    PaneColumns columns = workspace->columns();
    const auto index = indexOfColumn(columns, column);
    if (!index) return;
    // These flags are taken around closeColumn(), since closing an editor column can remove the
    // diff column too. Comparing hadDiff with hasDiff afterwards reveals that case.
    const bool closedDiff = columns.columns[*index].isDiff;
    const bool hadDiff = hasDiffColumn(columns);
    columns.closeColumn(column);
    const bool hasDiff = hasDiffColumn(columns);
    ModelEditorColumns(model).store(std::move(columns));
    // Closing the diff column while its page shows would leave nothing to show there, so the
    // editor page takes over.
    if (closedDiff && model.changes.content == TovakContent::diff) model.changes.content = TovakContent::editor;
    // The last editor column beside the diff took the diff column with it: the diff shows full size.
    if (!closedDiff && hadDiff && !hasDiff) model.changes.content = TovakContent::diff;
}

void closeTerminalColumn(TovakModel& model, const std::string& column) {
    const OptionalText root = model.project.repositoryURL.get();
    auto columns = projectTerminalColumns(model);
    if (!root || !columns) return;
    columns->closeColumn(column);
    storeTerminalColumns(model, std::move(*columns), *root);
}

std::optional<std::string> editorColumnBesideDiff(const PaneColumns& columns) {
    const auto diff = diffColumnIndex(columns);
    if (!diff) return std::nullopt;
    // The opposite direction is tried only when the first finds no column, so a diff at either
    // edge still gets a neighbour.
    auto beside = columns.nearestNonDiffColumn(*diff, true);
    if (!beside) beside = columns.nearestNonDiffColumn(*diff, false);
    if (!beside) return std::nullopt;
    return columns.columns[*beside].id;
}

void openFile(TovakModel& model, const std::string& path, std::optional<std::int64_t> line, const std::string& column) {
    const auto workspace = model.settings.editorWorkspace.get();
    if (!workspace) return;
    // Opening the file or jumping to the line may throw. The failure is reported, and page and
    // focus stay as they were.
    try {
        workspace->openFileInColumn(path, false, column);
        // Without a line the file is opened with no jump request.
        if (line) {
            EditorOpenRequest request;
            request.path = path;
            request.line = line;
            workspace->open(request);
        }
    } catch (...) {
        model.reportFailure("打开文件失败", describe(std::current_exception()));
        return;
    }
    showEditor(model);
    model.focusPane(TovakPane::editor);
}

// Adds the context lines before the first change to the new-side start in the header. For "@@
// -10,6 +12,7 @@" with two context lines first, the result is 12 + 2 = 14. Nothing comes back for
// a diff without hunks or a header without a usable number.
std::optional<std::int64_t> firstChangedLine(const FileDiff& diff) {
    if (diff.hunks().empty()) return std::nullopt;
    const DiffHunk& hunk = diff.hunks().front();
    const std::string& header = hunk.header;
    std::optional<std::int64_t> start;
    for (std::size_t at = header.find('+'); at != std::string::npos; at = header.find('+', at + 1)) {
        const char* begin = header.data() + at + 1;
        const char* end = header.data() + header.size();
        // Skips a plus sign that no digit follows and goes on searching.
        if (begin == end || !std::isdigit(static_cast<unsigned char>(*begin))) continue;
        std::int64_t value = 0;
        auto [stop, error] = std::from_chars(begin, end, value);
        // A number too large for 64 bits gives no line at all.
        if (error != std::errc()) return std::nullopt;
        start = value;
        break;
    }
    if (!start) return std::nullopt;
    std::int64_t context = 0, allContext = 0;
    bool changed = false;
    for (const DiffLine& line : hunk.lines) {
        if (line.kind == DiffLineKind::addition || line.kind == DiffLineKind::deletion) {
            changed = true;
            break;
        }
        if (line.kind == DiffLineKind::context) ++context;
    }
    if (!changed)
        for (const DiffLine& line : hunk.lines) allContext += line.kind == DiffLineKind::context ? 1 : 0;
    return std::max<std::int64_t>(1, *start + (changed ? context : allContext));
}

void storeTerminalColumns(TovakModel& model, PaneColumns columns, const std::string& project) {
    // The selection is read first because the next call moves the columns; the tabs are refreshed
    // once both are in place.
    selectActiveTerminal(model, columns, project);
    setTerminalColumns(model, project, std::move(columns));
    model.peers().updateTerminalTabs(model);
    model.scheduleSave();
}

// Nothing means no workspace or an unknown column, which callers must tell apart from false, a
// known editor column.
std::optional<bool> isDiffColumn(const TovakModel& model, const std::string& column) {
    const auto& workspace = model.settings.editorWorkspace.get();
    if (!workspace) return std::nullopt;
    const PaneColumns& columns = workspace->columns();
    const auto index = indexOfColumn(columns, column);
    if (!index) return std::nullopt;
    return columns.columns[*index].isDiff;
}

} // namespace tovak
