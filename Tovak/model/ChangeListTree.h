#pragma once
// The changed files of one group of the change list (staged or working tree) arranged by folder,
// and the rows the list shows for them: flat, or folder rows over the tree. Values only, built on
// any thread; the pane's row cache (ChangeListRowCache.h) decides when to build them again.
//
// The list turns on 500 files: up to that a group may be flat and its folders start open; above
// it a group is always shown by folder and its folders start closed, so that a huge change shows
// its top-level folders first. The line is drawn on the size of the whole group, so all folders
// of a group switch their default together.
#include "TovakCore/git/RepositoryTypes.h"

#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tovak {

// One row of a group: a changed file or a folder, each with its indentation.
struct ChangeListRow {
    enum class Kind { file, folder };
    Kind kind = Kind::file;
    FileChange file;         // kind file
    std::string folder;      // kind folder: its full path
    int depth = 0;
    bool expanded = false;   // kind folder

    static ChangeListRow makeFile(FileChange file, int depth) { return {Kind::file, std::move(file), {}, depth, false}; }
    static ChangeListRow makeFolder(std::string path, int depth, bool expanded) {
        return {Kind::folder, {}, std::move(path), depth, expanded};
    }
    // "file:" or "folder:" and the path, so a folder and a file of one path never share an id.
    std::string id() const { return kind == Kind::file ? "file:" + file.path : "folder:" + folder; }
    friend bool operator==(const ChangeListRow& a, const ChangeListRow& b) {
        if (a.kind != b.kind || a.depth != b.depth) return false;
        return a.kind == Kind::file ? a.file == b.file : a.folder == b.folder && a.expanded == b.expanded;
    }
};

class ChangeListTree {
public:
    static constexpr size_t flatLimit = 500;

    ChangeListTree() = default;
    explicit ChangeListTree(std::vector<FileChange> files);

    const std::vector<FileChange>& files() const { return files_; }
    // Indices into files() of the files directly in each folder, ascending; the root is "".
    const std::unordered_map<std::string, std::vector<size_t>>& fileIndicesByFolder() const { return byFolder_; }
    // Each folder's direct subfolders as full paths in the list's order; "" lists the top level.
    const std::unordered_map<std::string, std::vector<std::string>>& foldersByParent() const { return byParent_; }
    // Files in each folder other than the root and in every folder below it.
    const std::unordered_map<std::string, size_t>& counts() const { return counts_; }
    size_t count(const std::string& folder) const;

    std::vector<ChangeListRow> rows(bool grouped, const std::set<std::string>& collapsed,
                                    const std::set<std::string>& expanded) const;
    // Every file in the folder and below it, in the order of files(); an unknown folder gives none.
    std::vector<FileChange> files(const std::string& inFolder) const;

    // The folder of a path: everything before the last "/", or "" for a root file.
    static std::string folderOf(const std::string& path);

private:
    void visit(const std::string& folder, int depth, bool large, const std::set<std::string>& collapsed,
               const std::set<std::string>& expanded, std::vector<ChangeListRow>& out) const;
    void collect(const std::string& folder, std::vector<size_t>& out) const;

    std::vector<FileChange> files_;
    std::unordered_map<std::string, std::vector<size_t>> byFolder_;
    std::unordered_map<std::string, std::vector<std::string>> byParent_;
    std::unordered_map<std::string, size_t> counts_;
};

} // namespace tovak
