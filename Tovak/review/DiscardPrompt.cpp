/*
 * Words the question asked before a discard and decides whether it may be asked at all. The
 * functions work only on the values passed in: a caller checks discardBlocker first, then takes
 * the text for whole files or for a hunk. Both texts share the undo hint, and the file text also
 * takes its verb from discardVerb.
 */
#include "Tovak/review/DiscardPrompt.h"

#include <algorithm>

namespace tovak {

// The first reason found is returned, in the order conflict, submodule, unsaved text, so one
// blocking file is enough to block the whole set.
std::optional<std::string> discardBlocker(const std::vector<FileChange>& files, const std::set<std::string>& unsavedDocuments) {
    if (std::any_of(files.begin(), files.end(), [](const FileChange& f) { return f.isConflict(); })) {
        return "先解决冲突，再丢弃改动。";
    }
    if (std::any_of(files.begin(), files.end(), [](const FileChange& f) { return f.isSubmodule(); })) {
        return "请在子模块里处理这些改动。";
    }
    for (const FileChange& f : files) {
        // A file moved in the work tree is still open in the editor under its old path.
        if (unsavedDocuments.count(f.path) ||
            (f.worktreeCode == "R" && f.originalPath && unsavedDocuments.count(*f.originalPath))) {
            return "编辑器里还有没保存的改动，先保存。";
        }
    }
    return std::nullopt;
}

bool isNewFile(const FileChange& file) { return file.indexCode == "?" || file.worktreeCode == "A"; }

std::string discardVerb(const std::vector<FileChange>& files) {
    // all_of is true for an empty list, so without the first test no files at all would read as
    // all new.
    const bool allNew = !files.empty() && std::all_of(files.begin(), files.end(), isNewFile);
    return allNew ? "删除新文件" : "丢弃改动";
}

std::string discardName(const std::vector<FileChange>& files) {
    return files.size() == 1 ? files[0].path : std::to_string(files.size()) + " 个文件";
}

DiscardPromptText discardFilesPrompt(const std::vector<FileChange>& files) {
    const size_t fresh = size_t(std::count_if(files.begin(), files.end(), isNewFile));
    std::string message;
    // At most six paths are listed. Eight files, two of them new, give six paths, a line for the
    // other 2, and both the deletion and the restore sentence.
    for (size_t i = 0; i < files.size() && i < 6; ++i) {
        if (i) message += "\n";
        message += files[i].path;
    }
    if (files.size() > 6) message += "\n另有 " + std::to_string(files.size() - 6) + " 个文件";
    if (fresh > 0) message += "\n\n会删除 " + std::to_string(fresh) + " 个新文件。";
    if (fresh < files.size()) message += "\n\n已跟踪文件会恢复到暂存区里的样子。";
    message += "\n\nCtrl+Alt+Z 可撤销。";
    const std::string verb = discardVerb(files);
    return {verb + "？", message, verb};
}

DiscardPromptText discardHunkPrompt(const FileDiff& diff, const std::optional<std::set<std::int64_t>>& lines) {
    if (!diff.isPartialSupported()) return discardFilesPrompt({diff.file()});
    const std::string what = lines ? "选中的 " + std::to_string(lines->size()) + " 行" : std::string("这一处改动");
    return {"丢弃" + what + "？", diff.file().path + "\n\nCtrl+Alt+Z 可撤销。", "丢弃"};
}

} // namespace tovak
