#include "Tovak/diff/PaneColumnOperations.h"

namespace tovak {

std::optional<PaneColumns> ModelTerminalColumns::columns() const {
    const OptionalText& root = model_.project.repositoryURL;
    if (!root) return std::nullopt;
    const PaneColumnsMap& all = model_.settings.terminalColumns;
    auto it = all.find(*root);
    if (it == all.end()) return std::nullopt;
    return it->second;
}

void ModelTerminalColumns::store(PaneColumns columns) {
    const OptionalText& root = model_.project.repositoryURL;
    if (!root) return;
    PaneColumnsMap all = model_.settings.terminalColumns;
    all[*root] = std::move(columns);
    model_.settings.terminalColumns = std::move(all);
    model_.scheduleSave();
}

void resizeColumns(PaneColumnsHost& host, std::size_t divider, double fraction, double minimum) {
    auto columns = host.columns();
    if (!columns) return;
    PaneColumns changed = *columns;
    changed.moveDivider(static_cast<int>(divider), fraction, minimum);
    if (!(changed == *columns)) host.store(std::move(changed));
}

void equalizeColumns(PaneColumnsHost& host) {
    auto columns = host.columns();
    if (!columns || columns->columns.empty()) return;
    PaneColumns changed = *columns;
    changed.fractions.assign(changed.columns.size(), 1.0 / static_cast<double>(changed.columns.size()));
    if (!(changed == *columns)) host.store(std::move(changed));
}

void noteSplitRoom(TovakModel& model, TovakPane pane, bool room) {
    const SplitRoomMap& rooms = model.settings.splitRoom;
    if (auto it = rooms.find(pane); it != rooms.end() && it->second == room) return;
    SplitRoomMap changed = rooms;
    changed[pane] = room;
    model.settings.splitRoom = std::move(changed);
}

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
        if (columns.columns.size() > 2) return "最多拆成 3 栏";
        if (content == TovakContent::diff && model.changes.fileDiffs->empty()) return "左侧先选一处改动";
        if (content == TovakContent::editor && !columns.activeColumn().selected) return "先打开一个文件";
        break;
    }
    case TovakPane::terminal: {
        const OptionalText& root = model.project.repositoryURL;
        if (!model.project.repository || !root || model.settings.terminalTabs->empty()) return "先打开终端";
        const PaneColumnsMap& all = model.settings.terminalColumns;
        if (auto it = all.find(*root); it != all.end() && it->second.columns.size() > 2) return "最多拆成 3 栏";
        break;
    }
    }
    const SplitRoomMap& rooms = model.settings.splitRoom;
    if (auto it = rooms.find(pane); it != rooms.end() && !it->second) return "窗口太窄，放不下再一栏";
    return std::nullopt;
}

} // namespace tovak
