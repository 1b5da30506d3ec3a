/*
 * Sorts changed files into folders once, in the constructor, and answers later queries from the
 * finished maps without changing them. The first pass groups file indices by their direct folder;
 * the second walks up each folder's path to link parents with children and add up totals. rows()
 * descends from the root through visit(), and files() with a folder gathers a subtree through
 * collect(). Everything refers to files_ by index, so that vector must keep its order.
 */
#include "Tovak/model/ChangeListTree.h"

#include "TovakCore/base/Unicode.h"

#include <algorithm>

namespace tovak {

std::string ChangeListTree::folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

ChangeListTree::ChangeListTree(std::vector<FileChange> files) : files_(std::move(files)) {
    // These pointers, like lastFolder and lastIndices, refer to keys and values inside byFolder_;
    // an unordered_map keeps its elements in place when it rehashes, so they stay valid while
    // folders are added.
    std::vector<const std::string*> seen;  // folders other than the root, in the order first seen
    // Status lists come sorted, so a file is mostly in the previous file's folder: skip the lookup.
    const std::string* lastFolder = nullptr;
    std::vector<size_t>* lastIndices = nullptr;
    for (size_t i = 0; i < files_.size(); ++i) {
        const std::string& path = files_[i].path;
        const size_t slash = path.rfind('/');
        const std::string_view folder = slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
        if (!lastFolder || folder != *lastFolder) {
            auto [it, fresh] = byFolder_.try_emplace(std::string(folder));
            if (fresh && !it->first.empty()) seen.push_back(&it->first);
            lastFolder = &it->first;
            lastIndices = &it->second;
        }
        lastIndices->push_back(i);
    }
    // Credits a folder's own files to itself and each ancestor: 3 files in "src/ui" add 3 to "src"
    // and 3 to "src/ui", list "src" under "" and "src/ui" under "src".
    for (const std::string* folder : seen) {
        const size_t n = byFolder_[*folder].size();
        std::string parent;
        std::string prefix;
        size_t start = 0;
        while (start <= folder->size()) {
            size_t end = folder->find('/', start);
            if (end == std::string::npos) end = folder->size();
            if (end > start) {
                prefix = prefix.empty() ? folder->substr(start, end - start) : prefix + "/" + folder->substr(start, end - start);
                auto [count, fresh] = counts_.try_emplace(prefix, 0);
                // Only a prefix's first appearance links it to its parent, so siblings that share
                // an ancestor don't list it twice.
                if (fresh) byParent_[parent].push_back(prefix);
                count->second += n;
                parent = prefix;
            }
            start = end + 1;
        }
    }
    for (auto& [parent, children] : byParent_)
        std::sort(children.begin(), children.end(),
                  [](const std::string& a, const std::string& b) { return localizedStandardCompare(a, b) < 0; });
}

size_t ChangeListTree::count(const std::string& folder) const {
    auto it = counts_.find(folder);
    return it == counts_.end() ? 0 : it->second;
}

std::vector<ChangeListRow> ChangeListTree::rows(bool grouped, const std::set<std::string>& collapsed,
                                                const std::set<std::string>& expanded) const {
    std::vector<ChangeListRow> out;
    const bool large = files_.size() > flatLimit;
    if (!grouped && !large) {
        out.reserve(files_.size());
        for (const auto& f : files_) out.push_back(ChangeListRow::makeFile(f, 0));
        return out;
    }
    visit("", 0, large, collapsed, expanded, out);
    return out;
}

void ChangeListTree::visit(const std::string& folder, int depth, bool large, const std::set<std::string>& collapsed,
                           const std::set<std::string>& expanded, std::vector<ChangeListRow>& out) const {
    if (auto sub = byParent_.find(folder); sub != byParent_.end()) {
        for (const std::string& child : sub->second) {
            // Just one set counts at a time: a large group ignores collapsed, a smaller one
            // ignores expanded.
            const bool open = large ? expanded.count(child) > 0 : collapsed.count(child) == 0;
            out.push_back(ChangeListRow::makeFolder(child, depth, open));
            if (open) visit(child, depth + 1, large, collapsed, expanded, out);
        }
    }
    // Files follow the subfolders and share their depth, which puts them one level deeper than
    // their own folder's row.
    if (auto own = byFolder_.find(folder); own != byFolder_.end())
        for (size_t i : own->second) out.push_back(ChangeListRow::makeFile(files_[i], depth));
}

void ChangeListTree::collect(const std::string& folder, std::vector<size_t>& out) const {
    if (auto own = byFolder_.find(folder); own != byFolder_.end()) out.insert(out.end(), own->second.begin(), own->second.end());
    if (auto sub = byParent_.find(folder); sub != byParent_.end())
        for (const std::string& child : sub->second) collect(child, out);
}

std::vector<FileChange> ChangeListTree::files(const std::string& inFolder) const {
    std::vector<size_t> indices;
    collect(inFolder, indices);
    // collect() gathers folder by folder; ascending indices restore the order of files().
    std::sort(indices.begin(), indices.end());
    std::vector<FileChange> out;
    out.reserve(indices.size());
    for (size_t i : indices) out.push_back(files_[i]);
    return out;
}

} // namespace tovak
