#pragma once
// The welcome view's project list: which projects it offers (all of them while nothing is open;
// the others when a project is open with every pane closed), how a path is shown (the home
// folder as "~"), and the branch labels, read from each project's HEAD file off the main thread.
#include "Tovak/workspace/ProjectPreferences.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

namespace WelcomeProjects {
inline constexpr size_t shownLimit = 8;

std::vector<ProjectPreferences> recent(const std::vector<ProjectPreferences>& projects,
                                       const std::optional<std::string>& repositoryPath, bool panesClosed);
// "~" + the rest when `rootPath` lies below `home` (a "/" after it); the path unchanged otherwise.
std::string displayPath(const std::string& rootPath, const std::string& home);
// Path → label (branch, or 7 characters of a detached head) for every path that gave one.
std::map<std::string, std::string> readBranches(const std::vector<std::string>& paths);
} // namespace WelcomeProjects

} // namespace tovak
