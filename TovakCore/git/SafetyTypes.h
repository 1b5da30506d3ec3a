#pragma once
// Value types of the safety operations used by the members in GitRepositorySafety.inc.
#include "TovakCore/git/GitProcess.h"
#include "TovakCore/git/UndoTypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// One worktree of a repository as `git worktree list --porcelain` lists it.
struct WorktreeInfo {
    std::string path;
    std::optional<std::string> branch;  // without "refs/heads/"; absent when detached
    std::optional<std::string> head;
    bool isMain = false;

    const std::string& id() const { return path; }
    std::string title() const;
    friend bool operator==(const WorktreeInfo&, const WorktreeInfo&) = default;

    static std::vector<WorktreeInfo> parse(std::string_view text);
};

// Location of a repository-relative path under the root; refuses empty, absolute and ".." paths
// with TovakError::unsupported "路径不在项目内：" + path.
std::string projectFileURL(const std::string& path, const std::string& root);

// A working-tree path as it is now (links not followed). A regular file over 32 MiB without
// allowLargeFiles is refused; with it, it goes to a private on-disk backup.
WorktreeFile captureWorktreeFile(const std::string& path, const std::string& root, bool allowLargeFiles);
// Puts a captured path back: the data atomically with its permissions, the link, or nothing.
void writeWorktreeFile(const WorktreeFile& file, const std::string& root);

} // namespace tovak
