#include "Tovak/window/WindowPeers.h"

#include "Tovak/review/DiscardPrompt.h"

namespace tovak {

void WindowPeers::openDelivery() {
    if (model_.project.busy || !model_.project.snapshot->has_value()) return;
    model_.commit.showDelivery = true;
}

void WindowPeers::openPull() {
    if (model_.project.busy || !model_.project.repository || !model_.project.repositoryURL->has_value() ||
        !model_.project.snapshot->has_value())
        return;
    model_.flows.showPull = true;
}

std::optional<std::string> WindowPeers::branchSwitchBlocker() const {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    if (!snapshot) return std::nullopt;
    bool conflicts = snapshot->operation.has_value();
    for (const FileChange& f : snapshot->files) conflicts = conflicts || f.isConflict();
    if (conflicts) return "先完成当前的冲突处理，再切换分支。";
    return std::nullopt;
}

std::optional<std::string> WindowPeers::newBranchBlocker() const {
    if (auto blocker = branchSwitchBlocker()) return blocker;
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    if (!snapshot || !snapshot->head) return "先完成第一次提交。";
    return std::nullopt;
}

std::string WindowPeers::mergeSummary(const GitRepository::MergePlan& plan) const {
    if (auto blocked = plan.blocked()) return *blocked;
    std::string text = "会把「" + plan.source + "」的 " + std::to_string(plan.incoming) + " 个提交合并进「" + plan.branch + "」";
    text += plan.fastForward ? "（快进）。" : "。";
    if (!plan.conflicts.empty()) text += "预计有 " + std::to_string(plan.conflicts.size()) + " 个文件冲突，合并后再逐个解决。";
    return text;
}

std::optional<std::string> WindowPeers::discardBlocker(const std::vector<FileChange>& files) const {
    // Open documents with unsaved edits are the editor's to report; without one there are none.
    return tovak::discardBlocker(files, {});
}

void WindowPeers::openProjectSearch() {
    if (model_.project.busy || !model_.project.repositoryURL->has_value()) return;
    model_.commit.showDelivery = false;
    model_.project.showActivity = false;
    model_.settings.showQuickOpen = false;
    model_.settings.showProjectSearch = true;
}

void WindowPeers::toggleTerminal() {
    model_.settings.showTerminal = !model_.settings.showTerminal;
    model_.syncTerminalPaneVisibility();
    model_.scheduleSave();
    if (model_.settings.showTerminal) model_.focusPane(TovakPane::terminal);
}

} // namespace tovak
