/*
 * Remembers the last ordered root paths, replacing them before git is asked, so a change seen
 * while git is unusable triggers no later refresh itself.
 */
#include "Tovak/shell/BoardUpkeep.h"

namespace tovak {

void BoardUpkeep::projectsChanged(const std::vector<ProjectPreferences>& projects) {
    std::vector<std::string> paths;
    paths.reserve(projects.size());
    for (const auto& project : projects) paths.push_back(project.rootPath);
    const bool first = !paths_.has_value();
    if (!first && *paths_ == paths) return;
    paths_ = std::move(paths);
    if (!first && gitUsable_()) board_.refresh(projects);
}

} // namespace tovak
