#pragma once
// Value types and free helpers of the history, branch and remote operations used by the members
// in GitRepositoryHistory.inc.
#include "TovakCore/git/UndoTypes.h"

#include <set>
#include <string>

namespace tovak {

// Creates the missing folders above a repository path one level at a time, never entering a
// symbolic link; refuses a component that is a file or a link.
void createParentFolders(const std::string& path, const std::string& root);
// Moves an item without ever replacing one at the destination; `name` names it in messages.
void renameItem(const std::string& from, const std::string& to, const std::string& name);
// The paths of `paths` that collide with `others`: equal, a folder holding one, or inside one.
std::set<std::string> overlappingPaths(const std::set<std::string>& paths, const std::set<std::string>& others);

} // namespace tovak
