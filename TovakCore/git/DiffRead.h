#pragma once
// What other git operations take from diff reading (partial discard, history).
#include "TovakCore/git/GitRepository.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// Looks the path up in the state and reads that entry's diff under the state's fingerprint.
// TovakError::staleSnapshot when the path is not in the state.
FileDiff readDiff(const std::string& path, ChangeArea area, const GitRepository::State& state, const GitProcess& runner);

// Reads one change's diff (an untracked file's own text) and builds the FileDiff; `fingerprint`
// stands in for the change's revision when it has none.
FileDiff readFileDiff(const FileChange& change, ChangeArea area, const std::string& fingerprint, const GitProcess& runner,
                      const GitRepository::ReadReport& report = {});

// Builds the FileDiff of a patch: hunks, the notice (first matching rule; `notice` is what the
// caller hands in for rules 7 and 8), the fingerprint and the versions.
FileDiff makeFileDiff(const FileChange& file, ChangeArea area, std::string patch, const std::optional<std::string>& notice,
                      const std::string& fingerprint);

// Where the old and new contents of a change are for the area.
FileVersions fileVersions(const FileChange& change, ChangeArea area);

// One git run for the patches of many paths, raw records first ("--raw", "-z", "--patch"); with
// `wholeArea` no path is named and every change of the area comes back.
GitOutput runBatchDiff(const std::vector<FileChange>& changes, ChangeArea area, const GitProcess& runner,
                       bool wholeArea = false);

// The batch output split into one patch per path (views into `output`), or nothing when the
// output does not have exactly the expected shape (a type change or unmerged record included).
std::optional<std::map<std::string, std::string_view>> splitPatches(std::string_view output);

} // namespace tovak
