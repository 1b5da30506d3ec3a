/*
 * Builds the project rail's rows from the flat project list and the worktree states. entries first
 * resolves each path and works out which projects are worktrees of another listed one, then walks
 * the list and emits each top-level project followed by its worktrees. The group of the open
 * repository may end with a notice. Comparisons between folders use resolvedFolder, while mainOf
 * is keyed by the root path as stored.
 */
#include "Tovak/window/RailEntry.h"

#include "Tovak/window/HeadBranch.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <map>
#include <set>

namespace tovak {

std::string resolvedFolder(const std::string& path) {
    if (std::optional<std::string> real = resolvedPath(path)) return *real;
    return normalizePath(path);
}

std::string worktreeNoticeText(std::int64_t count, std::optional<WorktreeAgent> agent) {
    // Without a common agent the text speaks of other worktrees in general.
    std::string word = agent ? std::string(title(*agent)) : std::string("其他工作树");
    return word + "有 " + std::to_string(count) + " 处待看";
}

namespace {

// "/a/b/c" gives "b/c", a single component gives itself, and "/" comes back unchanged because it
// has no parts.
std::string lastTwoComponents(const std::string& path) {
    std::vector<std::string> parts = splitNonEmpty(path, '/');
    if (parts.empty()) return path;
    if (parts.size() == 1) return parts.front();
    return parts[parts.size() - 2] + "/" + parts.back();
}

} // namespace

std::vector<RailEntry> RailEntry::entries(const std::vector<ProjectPreferences>& projects,
                                          const std::optional<std::string>& currentPath,
                                          const std::vector<WorktreeStatus>& worktrees) {
    // Runs parallel to projects: resolved[i] belongs to projects[i], which the loops below rely
    // on.
    std::vector<std::string> resolved;
    resolved.reserve(projects.size());
    std::set<std::string> roots;
    for (const ProjectPreferences& p : projects) {
        resolved.push_back(resolvedFolder(p.rootPath));
        roots.insert(resolved.back());
    }

    // A stored root path → the resolved main folder it is a linked worktree of, when that is listed.
    std::map<std::string, std::string> mainOf;
    for (const ProjectPreferences& p : projects) {
        std::optional<std::string> main = WorktreeInfo::mainRoot(p.rootPath);
        if (!main) continue;
        std::string mainResolved = resolvedFolder(*main);
        // A worktree whose main folder is not listed gets no entry here and so appears as a
        // top-level row.
        if (roots.count(mainResolved)) mainOf[p.rootPath] = mainResolved;
        else mainOf.erase(p.rootPath);
    }

    std::optional<std::string> current, groupRoot;
    if (currentPath) {
        current = resolvedFolder(*currentPath);
        auto it = mainOf.find(*currentPath);
        // When the open folder is a listed worktree, its group is the main project's; otherwise
        // the folder is its own group. The lookup above uses the unresolved path because that is
        // the map's key.
        groupRoot = it != mainOf.end() ? it->second : *current;
    }

    std::map<std::string, const WorktreeStatus*> statusOf;
    // emplace keeps the first status for a folder. The pointers lead into worktrees, which must
    // stay unchanged while they are used.
    for (const WorktreeStatus& w : worktrees) statusOf.emplace(resolvedFolder(w.info.path), &w);

    std::vector<const WorktreeStatus*> others;
    for (const WorktreeStatus& w : worktrees) {
        if (!w.hasWork()) continue;
        // The folder already open is left out, so the notice counts work elsewhere. With no open
        // folder nothing is excluded here.
        if (current && resolvedFolder(w.info.path) == *current) continue;
        others.push_back(&w);
    }

    std::vector<RailEntry> out;
    out.reserve(projects.size() + 1);
    for (size_t i = 0; i < projects.size(); ++i) {
        const ProjectPreferences& top = projects[i];
        // Its row is added under its main project by the inner loop, so it must not appear a
        // second time at top level.
        if (mainOf.count(top.rootPath)) continue;
        RailEntry entry;
        entry.project = top;
        out.push_back(std::move(entry));
        const std::string& r = resolved[i];
        for (size_t j = 0; j < projects.size(); ++j) {
            auto main = mainOf.find(projects[j].rootPath);
            if (main == mainOf.end() || main->second != r) continue;
            RailEntry child;
            child.kind = Kind::worktreeProject;
            child.project = projects[j];
            auto status = statusOf.find(resolved[j]);
            // The title comes from the loaded status if that names a branch, then from the
            // folder's HEAD, and last from the end of its path.
            if (status != statusOf.end() && status->second->info.branch) child.title = *status->second->info.branch;
            else if (auto branch = readHeadBranch(projects[j].rootPath, false)) child.title = *branch;
            else child.title = lastTwoComponents(projects[j].rootPath);
            out.push_back(std::move(child));
        }
        // Placed after the inner loop so the notice follows the group's worktree rows.
        if (groupRoot && *groupRoot == r && !others.empty()) {
            RailEntry notice;
            notice.kind = Kind::worktreeNotice;
            notice.count = static_cast<std::int64_t>(others.size());
            std::optional<WorktreeAgent> first = others.front()->agent();
            bool same = true;
            for (const WorktreeStatus* w : others) same = same && w->agent() == first;
            // Two worktrees with the same agent keep it; if one differs or has no guess, the
            // notice names none.
            notice.agent = same ? first : std::nullopt;
            out.push_back(std::move(notice));
        }
    }
    return out;
}

} // namespace tovak
