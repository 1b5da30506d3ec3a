/*
 * Prepares the welcome list in three independent steps: choosing projects, shortening paths and
 * reading branch labels. None of them keeps state or applies shownLimit.
 */
#include "Tovak/window/WelcomeProjects.h"

#include "Tovak/window/HeadBranch.h"

#include "TovakCore/base/Text.h"

namespace tovak::WelcomeProjects {

std::vector<ProjectPreferences> recent(const std::vector<ProjectPreferences>& projects,
                                       const std::optional<std::string>& repositoryPath, bool panesClosed) {
    if (!panesClosed || !repositoryPath) return projects;
    std::vector<ProjectPreferences> out;
    for (const ProjectPreferences& p : projects)
        if (p.rootPath != *repositoryPath) out.push_back(p);
    return out;
}

std::string displayPath(const std::string& rootPath, const std::string& home) {
    // The added slash keeps siblings out: with home /home/a, /home/a/x becomes ~/x, while
    // /home/ab/x and /home/a itself stay whole.
    if (!home.empty() && startsWith(rootPath, home + "/")) return "~" + rootPath.substr(home.size());
    return rootPath;
}

std::map<std::string, std::string> readBranches(const std::vector<std::string>& paths) {
    std::map<std::string, std::string> out;
    // A repeated path is read again, but emplace keeps its first label.
    for (const std::string& path : paths)
        if (std::optional<std::string> label = readHeadBranch(path, true)) out.emplace(path, *label);
    return out;
}

} // namespace tovak::WelcomeProjects
