/*
 * Answers repeated requests for a group's files and rows from the last result while the inputs
 * stay the same. The pane passes the list from filter on to rows, and each keeps its own cache.
 * Both return references to members, so a later call that recomputes changes what an earlier
 * caller holds.
 */
#include "Tovak/changes/ChangeListRowCache.h"

#include "TovakCore/base/Unicode.h"

namespace tovak {

const std::vector<FileChange>& ChangeListRowCache::filter(const RepositorySnapshot* snapshot, ChangeArea area,
                                                          const std::string& query,
                                                          const std::vector<FileChange>* prepared) {
    if (!snapshot) {
        // Dropping the key makes the next snapshot be filtered again, even if it equals the one
        // before.
        inputKey_.reset();
        filtered_.clear();
        return filtered_;
    }
    // The fingerprint stands for the file list here, so the files themselves aren't compared.
    std::string key = snapshot->root + ":" + snapshot->fingerprint + ":" + std::string(rawText(area)) + ":" + query;
    if (inputKey_ == key) return filtered_;
    ++filterCount;
    if (query.empty() && prepared) {
        filtered_ = *prepared;
    } else {
        filtered_.clear();
        for (const auto& f : snapshot->files) {
            if (!(area == ChangeArea::staged ? f.hasStaged() : f.hasWorking())) continue;
            if (!query.empty() && !caseInsensitiveContains(f.path, query)) continue;
            filtered_.push_back(f);
        }
    }
    inputKey_ = std::move(key);
    return filtered_;
}

const std::vector<ChangeListRow>& ChangeListRowCache::rows(const std::vector<FileChange>& files, bool grouped,
                                                           const std::set<std::string>& collapsed,
                                                           const std::set<std::string>& expanded,
                                                           std::shared_ptr<const ChangeListTree> prepared) {
    if (tree_ && tree_->files() == files) {
        if (grouped == grouped_ && collapsed == collapsed_ && expanded == expanded_ && computationCount > 0) return result_;
    } else {
        // A prepared tree is taken only when it was built over equal files. A change of folding
        // alone never gets here: it keeps the tree and recomputes just the rows.
        tree_ = prepared && prepared->files() == files ? std::move(prepared) : std::make_shared<const ChangeListTree>(files);
    }
    result_ = tree_->rows(grouped, collapsed, expanded);
    grouped_ = grouped;
    collapsed_ = collapsed;
    expanded_ = expanded;
    ++computationCount;
    return result_;
}

} // namespace tovak
