#pragma once
// Which branch a repository folder has checked out, read straight from git's files without
// running git: cheap enough to call for every listed project (the welcome view labels each one,
// the rail titles listed worktrees with it). A linked worktree's ".git" file names its git folder
// with a "gitdir:" line. Both files are read with a small bound and never through a final symbolic
// link, and a ".git" that is itself a symbolic link is not followed out of the folder.
#include <optional>
#include <string>

namespace tovak {

// The branch name (slashes kept), the target of another symbolic reference as it stands, and for
// a detached head its first 7 characters when `shortHash` is set; nothing for every failure.
// Never throws; safe on any thread.
std::optional<std::string> readHeadBranch(const std::string& path, bool shortHash);

} // namespace tovak
