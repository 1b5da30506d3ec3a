/*
 * Walks the node tree recursively, either to flatten it into file paths or to build a copy with
 * one folder filled in.
 */
#include "Tovak/model/ProjectTreeSnapshot.h"

#include <functional>

namespace tovak {

std::vector<std::string> ProjectTreeSnapshot::filePaths() const {
    std::vector<std::string> out;
    std::function<void(const std::vector<ProjectFileNode>&)> walk = [&](const std::vector<ProjectFileNode>& nodes) {
        for (const auto& n : nodes) {
            // Tested before isDirectory, so an ignored folder hides its whole subtree.
            if (n.isIgnored) continue;
            if (n.isDirectory) walk(n.children);
            else out.push_back(n.path);
        }
    };
    walk(roots);
    return out;
}

ProjectTreeSnapshot ProjectTreeSnapshot::replacingFolder(const std::string& path, const ProjectTreeSnapshot& folder) const {
    ProjectTreeSnapshot out = *this;
    std::function<bool(std::vector<ProjectFileNode>&)> place = [&](std::vector<ProjectFileNode>& nodes) {
        for (auto& n : nodes) {
            if (n.isDirectory && n.path == path) {
                n.children = folder.roots;
                n.notice = folder.notice;
                n.deferred = false;
                return true;
            }
            // The added slash keeps siblings apart: for "src/app", "src" is entered but "sr" is
            // not.
            if (n.isDirectory && path.rfind(n.path + "/", 0) == 0 && place(n.children)) return true;
        }
        return false;
    };
    // The count grows only if the folder was found: 120 files plus 8 gives 128.
    if (place(out.roots)) out.fileCount += folder.fileCount;
    return out;
}

} // namespace tovak
