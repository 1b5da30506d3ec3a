/*
 * Removes large-file backups from disk and derives branch names and file paths from undo records.
 */
#include "TovakCore/git/UndoTypes.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

namespace tovak {

WorktreeBackup::~WorktreeBackup() {
    if (!directory_.empty()) removeTree(directory_);
}

std::vector<std::string> RemoteRecord::trackingBranches() const {
    std::vector<std::string> out;
    for (const auto& e : upstreams) {
        // Both affixes are 7 characters, so branch.main.remote (18) yields 4 characters from
        // offset 7: main. The length test rejects branch.remote (13), where they overlap and the
        // subtraction would wrap.
        if (startsWith(e.key, "branch.") && endsWith(e.key, ".remote") && e.key.size() > 14) {
            out.push_back(e.key.substr(7, e.key.size() - 14));
        }
    }
    return out;
}

// Kinds not handled here, such as Head or Stash, give an empty list. Groups recurse in step order
// and keep duplicates.
std::vector<std::string> UndoStep::paths() const {
    std::vector<std::string> out;
    if (auto* w = get<Worktree>()) {
        for (const auto& f : w->files) out.push_back(f.path);
    } else if (auto* i = get<Index>()) {
        for (const auto& e : i->entries) out.push_back(e.path);
    } else if (auto* m = get<Move>()) {
        out = {m->restore, m->current};
    } else if (auto* t = get<Trash>()) {
        out = {t->path};
    } else if (auto* g = get<Group>()) {
        for (const auto& s : g->steps) {
            auto p = s.paths();
            out.insert(out.end(), p.begin(), p.end());
        }
    }
    return out;
}

} // namespace tovak
