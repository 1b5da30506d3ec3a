#pragma once
// The rows of the project rail, built from the flat project list each time the rail is drawn:
// a listed project that is a linked worktree of another listed project sits under that project,
// titled by its branch; and the open repository's group ends with one notice of the other
// worktrees that hold work (uncommitted changes or commits of their own). Nothing here is stored.
// Paths are compared with their symbolic links resolved, so a project listed through a link to
// its main folder still collects its worktrees.
#include "Tovak/workspace/ProjectPreferences.h"
#include "TovakCore/git/SafetyTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct RailEntry {
    enum class Kind { project, worktreeProject, worktreeNotice };
    Kind kind = Kind::project;
    ProjectPreferences project;           // project, worktreeProject
    std::string title;                    // worktreeProject: branch, else folder
    std::int64_t count = 0;               // worktreeNotice
    std::optional<WorktreeAgent> agent;   // worktreeNotice: when every worktree has the same guess

    static constexpr const char* noticeID = "worktree-notice";
    // "worktree-notice" for the notice, the project's stored root path otherwise.
    std::string id() const { return kind == Kind::worktreeNotice ? noticeID : project.rootPath; }

    // The entries in display order. Never fails.
    friend bool operator==(const RailEntry&, const RailEntry&) = default;

    static std::vector<RailEntry> entries(const std::vector<ProjectPreferences>& projects,
                                          const std::optional<std::string>& currentPath,
                                          const std::vector<WorktreeStatus>& worktrees);
};

// The notice row's text: "Codex", "Claude Code" or "其他工作树", then "有 ", the count, " 处待看".
std::string worktreeNoticeText(std::int64_t count, std::optional<WorktreeAgent> agent);
inline constexpr const char* worktreeNoticeHelp =
    "同一仓库的其他文件夹里有没提交的改动或只在那里的提交。点开查看、打开或清理。";

// A path with its symbolic links resolved; the lexically normal path when it does not exist.
std::string resolvedFolder(const std::string& path);

} // namespace tovak
