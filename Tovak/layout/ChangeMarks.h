#pragma once
// The one-letter marks of changed files and the per-file task counts that the file trees show
// next to names. Both are derived once per snapshot or index and cached by the model, which
// clears the cache when it installs a new snapshot or index.
#include "Tovak/layout/PaletteItems.h"
#include "Tovak/model/MarkdownIndex.h"
#include "TovakCore/git/RepositoryTypes.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tovak {

struct ChangeIndicators {
    std::set<std::string> paths;
    std::map<std::string, std::string> codes;  // "A" added or untracked, "D" deleted, "M" anything else
    friend bool operator==(const ChangeIndicators&, const ChangeIndicators&) = default;
};

ChangeIndicators changeIndicators(const std::vector<FileChange>& files);

// Files with at least one task; headings are not counted.
std::map<std::string, TaskCount> openTaskCounts(const std::vector<PaletteIndexEntry>& entries);

} // namespace tovak
