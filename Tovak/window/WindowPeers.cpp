#include "Tovak/window/WindowPeers.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/window/FileManagerReveal.h"

#include <algorithm>

namespace tovak {

bool ModelWindowPeers::canRemoveProject(const std::string& rootPath) {
    const ProjectList& list = model_.project.projects;
    bool listed = std::any_of(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath == rootPath; });
    if (!listed) return false;
    const auto& open = model_.project.repositoryURL.get();
    return !(open && *open == rootPath) || list.size() > 1;
}

void ModelWindowPeers::requestRemoveProject(const std::string& rootPath) {
    if (model_.project.busy || !canRemoveProject(rootPath)) return;
    const auto& open = model_.project.repositoryURL.get();
    if (open && *open == rootPath) {
        for (const ProjectPreferences& p : model_.project.projects.get()) {
            if (p.rootPath == rootPath) continue;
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

bool ModelWindowPeers::setProjectIcon(const std::optional<ProjectIcon>& icon, const std::string& rootPath) {
    ProjectList list = model_.project.projects;
    auto it = std::find_if(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath == rootPath; });
    if (it == list.end()) return false;
    it->customIcon = icon;
    model_.project.projects = std::move(list);
    model_.scheduleSave();
    return true;
}

void ModelWindowPeers::revealInFileManager(const std::string& path) { tovak::revealInFileManager(path); }

} // namespace tovak
