#pragma once
// The project file tree as the model holds it: the scanned nodes (folders the scan deferred have
// no children yet), the file count and whether the scan stopped at its limits. The project
// files area scans; the model keeps the result, replaces deferred folders as they load and
// derives the flat list of file paths.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct ProjectFileNode {
    std::string name;
    std::string path;  // relative to the root
    bool isDirectory = false;
    bool isIgnored = false;
    bool deferred = false;  // a folder whose children were not scanned yet
    std::optional<std::string> notice;  // shown in place of a folder's children
    std::vector<ProjectFileNode> children;
};

struct ProjectTreeSnapshot {
    std::vector<ProjectFileNode> roots;
    std::int64_t fileCount = 0;
    bool isTruncated = false;
    std::optional<std::string> notice;

    // The paths of every file, depth first, ignored subtrees left out.
    std::vector<std::string> filePaths() const;
    // The tree with the folder at `path` holding `folder`'s nodes and notice; unchanged when
    // there is no such folder.
    ProjectTreeSnapshot replacingFolder(const std::string& path, const ProjectTreeSnapshot& folder) const;
};

} // namespace tovak
