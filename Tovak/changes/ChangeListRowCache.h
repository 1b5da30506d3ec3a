#pragma once
// What one group of the changes pane reuses between repaints: the filtered files of the last
// snapshot, group and filter text, and the tree and rows of the last file list with its
// flat-or-folder switch and folder sets. The pane asks on every repaint; this answers from the
// cache unless an input changed, so a repaint of a 50,000-file list walks nothing. Main thread
// only; fields change without notice.
#include "Tovak/model/ChangeListTree.h"

#include <memory>
#include <optional>

namespace tovak {

class ChangeListRowCache {
public:
    // The reveal key for which the selected file's folders were last opened in a large group;
    // cleared by the pane when the repository changes.
    std::optional<std::string> revealedSelection;
    // How many times rows were computed rather than served.
    size_t computationCount = 0;
    // How many times the files were filtered rather than served.
    size_t filterCount = 0;

    // The files of the group that contain `query` (case-insensitive, anywhere in the path);
    // `prepared` are the group's files prepared for this snapshot, used while the query is empty.
    const std::vector<FileChange>& filter(const RepositorySnapshot* snapshot, ChangeArea area, const std::string& query,
                                          const std::vector<FileChange>* prepared = nullptr);
    // The rows of a group's filtered files; `prepared` is a tree already built over exactly them.
    const std::vector<ChangeListRow>& rows(const std::vector<FileChange>& files, bool grouped,
                                           const std::set<std::string>& collapsed, const std::set<std::string>& expanded,
                                           std::shared_ptr<const ChangeListTree> prepared = nullptr);
    // The tree of the last rows call (empty before one).
    const ChangeListTree& tree() const { return tree_ ? *tree_ : empty_; }

private:
    std::optional<std::string> inputKey_;
    std::vector<FileChange> filtered_;
    std::shared_ptr<const ChangeListTree> tree_;
    ChangeListTree empty_;
    bool grouped_ = false;
    std::set<std::string> collapsed_;
    std::set<std::string> expanded_;
    std::vector<ChangeListRow> result_;
};

} // namespace tovak
