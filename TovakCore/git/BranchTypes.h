#pragma once
// Value types and free helpers of the history, branch and remote operations used by the members
// in GitRepositoryHistory.inc.
#include "TovakCore/git/BlameTypes.h"
#include "TovakCore/git/BranchSwitchTypes.h"
#include "TovakCore/git/GraphTypes.h"
#include "TovakCore/git/HistoryTypes.h"
#include "TovakCore/git/RemoteTypes.h"
#include "TovakCore/git/UndoTypes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// Creates the missing folders above a repository path one level at a time, never entering a
// symbolic link; refuses a component that is a file or a link.
void createParentFolders(const std::string& path, const std::string& root);
// Moves an item without ever replacing one at the destination; `name` names it in messages.
// An item moved out of a Trash's files folder loses its .trashinfo record there.
void renameItem(const std::string& from, const std::string& to, const std::string& name);
// The paths of `paths` that collide with `others`: equal, a folder holding one, or inside one.
std::set<std::string> overlappingPaths(const std::set<std::string>& paths, const std::set<std::string>& others);
// The texts before each "/" of a path: "a" and "a/b" for "a/b/c".
std::vector<std::string> folderPrefixes(std::string_view path);

// git's "%(upstream:track,nobracket)" read: ahead and behind (both absent when the upstream is
// gone, otherwise 0 unless named).
struct UpstreamTrack {
    std::optional<std::int64_t> ahead;
    std::optional<std::int64_t> behind;
    bool gone = false;
    friend bool operator==(const UpstreamTrack&, const UpstreamTrack&) = default;
};
UpstreamTrack parseUpstreamTrack(std::string_view track);

// The overview built from the for-each-ref listing of the overview read, the remote names and
// the full ref HEAD names (absent when detached).
BranchOverview composeBranchOverview(std::string_view listing, std::vector<std::string> remotes,
                                     const std::optional<std::string>& current);
// The ref of one decoration as git log prints it in short form ("tag: v1", "main", "origin/main").
const BranchOverview::Ref* decoratedRef(const BranchOverview& overview, std::string_view decoration);
// The shown name of a ref: remote + "/" + branch for a remote-tracking branch, else the branch.
std::string refDisplayName(const BranchOverview::Ref& ref);

} // namespace tovak
