/*
 * Holds the default behaviour of those window actions that the model can carry out by itself. The
 * opening methods check their conditions and then set a flag, the blockers return a text for the
 * user or nothing, and the project list methods edit a copy of the list, assign it back and
 * schedule a save. Refused opening and removal requests end silently.
 */
#include "Tovak/window/WindowPeers.h"

#include "Tovak/review/DiscardPrompt.h"
#include "Tovak/window/FileManagerReveal.h"

#include <algorithm>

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
    // An unfinished operation blocks on its own, even when no file is in conflict any more.
    bool conflicts = snapshot->operation.has_value();
    for (const FileChange& f : snapshot->files) conflicts = conflicts || f.isConflict();
    if (conflicts) return "先完成当前的冲突处理，再切换分支。";
    return std::nullopt;
}

std::optional<std::string> WindowPeers::newBranchBlocker() const {
    if (auto blocker = branchSwitchBlocker()) return blocker;
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    // The check above reports no blocker without a snapshot, so that case is caught here, together
    // with a repository that has no head yet.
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
    // Delivery, activity and quick open are switched off before the search flag goes up, so they
    // don't stay open beside it.
    model_.commit.showDelivery = false;
    model_.project.showActivity = false;
    model_.settings.showQuickOpen = false;
    model_.settings.showProjectSearch = true;
}

void WindowPeers::toggleTerminal() {
    model_.settings.showTerminal = !model_.settings.showTerminal;
    model_.syncTerminalPaneVisibility();
    model_.scheduleSave();
    // The focus moves last, after the visibility sync, and only when the terminal was turned on.
    if (model_.settings.showTerminal) model_.focusPane(TovakPane::terminal);
}

bool WindowPeers::canRemoveProject(const std::string& rootPath) {
    const ProjectList& list = model_.project.projects;
    bool listed = std::any_of(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath == rootPath; });
    if (!listed) return false;
    const auto& open = model_.project.repositoryURL.get();
    // With two listed projects the open one may go; as the only entry it may not, since
    // requestRemoveProject needs another to switch to.
    return !(open && *open == rootPath) || list.size() > 1;
}

void WindowPeers::requestRemoveProject(const std::string& rootPath) {
    if (model_.project.busy || !canRemoveProject(rootPath)) return;
    const auto& open = model_.project.repositoryURL.get();
    if (open && *open == rootPath) {
        for (const ProjectPreferences& p : model_.project.projects.get()) {
            if (p.rootPath == rootPath) continue;
            // Recorded before openProject, so the pending removal is already in place even if the
            // switch completes inside the call.
            model_.project.removeAfterSwitch = rootPath;
            model_.openProject(p.rootPath);
            return;
        }
        return;
    }
    ProjectList list = model_.project.projects;
    std::erase_if(list, [&](const ProjectPreferences& p) { return p.rootPath == rootPath; });
    model_.project.projects = std::move(list);
    model_.scheduleSave();
}

bool WindowPeers::setProjectIcon(const std::optional<ProjectIcon>& icon, const std::string& rootPath) {
    // An unlisted path returns false before anything is written or saved; an empty icon clears the
    // custom one.
    ProjectList list = model_.project.projects;
    auto it = std::find_if(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath == rootPath; });
    if (it == list.end()) return false;
    it->customIcon = icon;
    model_.project.projects = std::move(list);
    model_.scheduleSave();
    return true;
}

void WindowPeers::revealInFileManager(const std::string& path) { tovak::revealInFileManager(path); }

} // namespace tovak
