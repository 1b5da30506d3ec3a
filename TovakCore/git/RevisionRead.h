#pragma once
// The commit and revision reads that the history and commit tools build on.
#include "TovakCore/git/GitRepository.h"

#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// Non-empty and ASCII hexadecimal digits only: the only commit ids handed to git from outside.
bool isCommitIDText(std::string_view id);

// The full id of the commit; TovakError::unsupported "无效的提交编号。" for a non-hexadecimal id
// (git is not run), TovakError::git when git cannot resolve it to a commit.
std::string resolveCommit(const std::string& id, const GitProcess& runner);

// The first parent of the commit, or the empty tree's id (in the repository's hash format) for
// a root commit.
std::string parentOrEmptyTree(const std::string& id, const GitProcess& runner);

// Every path that differs between two revisions, renames off, in git's order.
std::vector<CommitFileChange> treeChanges(const std::string& from, const std::string& to, const GitProcess& runner);

// One file's diff between two revisions. Without `bothSides` an added file has no old version and
// a deleted file no new one. A revision that begins with "-" is refused as an invalid id.
FileDiff revisionDiff(const std::string& from, const std::string& to, const std::string& path, const std::string& status,
                      const GitProcess& runner, bool bothSides);

} // namespace tovak
