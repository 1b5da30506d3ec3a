/*
 * Turns the change list's selections into files, labels and git steps. The changemenus functions
 * work on a snapshot or the model and run no git themselves; ModelChangeOperations carries the
 * commands out. Its git steps follow one path: check the preconditions, copy what the step needs,
 * and pass a lambda to the flows' runner, which gets back an optional undo step and a message for
 * the user. Staging and discarding also pass along the fingerprint of the snapshot the user was
 * looking at.
 */
#include "Tovak/changes/ChangeFileActions.h"

#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/review/DiscardPrompt.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Uuid.h"

#include <algorithm>

namespace tovak {

std::string fileTag(ChangeArea area, const std::string& path) { return std::string(rawText(area)) + ":" + path; }

namespace changemenus {
namespace {

// A file can have staged and working changes at once, and then it belongs to both areas.
bool inArea(const FileChange& f, ChangeArea area) { return area == ChangeArea::staged ? f.hasStaged() : f.hasWorking(); }

std::string counted(const std::string& text, size_t count) { return text + " " + std::to_string(count) + " 个文件"; }

} // namespace

// The set is sorted, so the first tag is the smallest in byte order, not the one clicked first.
// With "working:b" and "staged:a" selected, "staged:a" comes first and the working tag is left
// out.
std::optional<MenuFiles> menuFiles(const std::set<std::string>& tags, const RepositorySnapshot* snapshot) {
    if (tags.empty() || !snapshot) return std::nullopt;
    const std::string& first = *tags.begin();
    // Only the first colon separates area from path, so a path may contain colons itself:
    // "working:a:b.txt" gives the prefix "working:" and the path "a:b.txt".
    const size_t colon = first.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto area = changeAreaFromRaw(first.substr(0, colon));
    if (!area) return std::nullopt;
    const std::string prefix = first.substr(0, colon + 1);
    std::set<std::string> ids;
    for (const auto& tag : tags)
        if (startsWith(tag, prefix)) ids.insert(tag.substr(prefix.size()));
    MenuFiles out{*area, {}};
    // Walking the snapshot and not the ids gives snapshot order, and drops ids that match no
    // changed file.
    for (const auto& f : snapshot->files)
        if (ids.count(f.path) && inArea(f, *area)) out.files.push_back(f);
    if (out.files.empty()) return std::nullopt;
    return out;
}

std::vector<FileChange> folderFiles(const std::string& folder, ChangeArea area, const RepositorySnapshot* snapshot) {
    std::vector<FileChange> out;
    if (!snapshot) return out;
    // The slash keeps a folder from matching a sibling with a longer name: "src" takes "src/a.cpp"
    // but not "src2/a.cpp".
    const std::string prefix = folder + "/";
    for (const auto& f : snapshot->files)
        if (startsWith(f.path, prefix) && inArea(f, area)) out.push_back(f);
    return out;
}

// Only a count of exactly one drops the number; 3 gives "暂存 3 个文件" and 0 gives "暂存 0 个文件".
std::string stageLabel(ChangeArea area, size_t count) {
    const std::string text = area == ChangeArea::staged ? "取消暂存" : "暂存";
    return count == 1 ? text : counted(text, count);
}

std::string editLabel(size_t count) { return count == 1 ? std::string("编辑") : counted("编辑这", count); }

DiscardButtonState discardButton(const std::vector<FileChange>& files, const std::optional<std::string>& blocker, bool busy) {
    // An empty list reads as new files too: nothing in it is tracked.
    const bool allNew = std::all_of(files.begin(), files.end(), isNewFile);
    return {allNew ? "删除新文件…" : "丢弃改动…", !blocker && !files.empty() && !busy,
            blocker.value_or("确认后执行，Ctrl+Alt+Z 可撤销")};
}

// Each entry is the root joined with the file's path; no scheme or escaping is added here. Without
// a root the list is empty.
std::vector<std::string> fileURLs(const std::vector<FileChange>& files, const std::optional<std::string>& root) {
    std::vector<std::string> out;
    if (!root) return out;
    for (const auto& f : files) out.push_back(joinPath(*root, f.path));
    return out;
}

std::optional<ReviewFileJump> allChangesJump(const TovakModel& model, ChangeArea area, const std::string& path) {
    if (model.changes.content.get() != TovakContent::allChanges) return std::nullopt;
    const FileDiffList& diffs = model.review.allChanges;
    // The area has to match as well as the path, since a file changed on both sides can have one
    // diff for each.
    const bool shown = std::any_of(diffs.begin(), diffs.end(), [&](const FileDiff& d) {
        return d.area() == area && d.file().path == path;
    });
    if (!shown) return std::nullopt;
    // The new id makes two jumps to the same file different values.
    return ReviewFileJump{fileTag(area, path), std::nullopt, std::nullopt, makeUuid()};
}

void moveSelectedFiles(TovakModel& model, ChangeFileOperations& operations) {
    const ChangeArea area = model.changes.area;
    // These ids are bare paths, unlike the area-prefixed tags that menuFiles takes, so they are
    // matched only against files of the current area.
    const TextSet& selected = model.changes.selectedFileIDs;
    std::vector<FileChange> files;
    for (auto& f : model.files(area))
        if (selected.count(f.path)) files.push_back(std::move(f));
    if (files.empty()) return;
    if (area == ChangeArea::staged) operations.unstageFiles(files);
    else operations.stageFiles(files);
}

} // namespace changemenus

// Keeps references to the model and its flows, so both must outlive this object.
ModelChangeOperations::ModelChangeOperations(TovakModel& model)
    : model_(model), flows_(GitFlows::install(model)) {}

namespace {

// One file is named by its path, as in "暂存 a.cpp"; several are counted, as in "暂存 3 个文件".
std::string filesTitle(const std::string& verb, const std::vector<FileChange>& files) {
    return files.size() == 1 ? verb + " " + files.front().path : verb + " " + std::to_string(files.size()) + " 个文件";
}

// A renamed file touches two index entries, so its old path is listed too. A rename from a to b
// gives {b, a}; with b alone, the undo would not cover the entry for a.
std::vector<std::string> indexPaths(const std::vector<FileChange>& files) {
    std::vector<std::string> paths;
    for (const auto& f : files) {
        paths.push_back(f.path);
        if (f.originalPath) paths.push_back(*f.originalPath);
    }
    return paths;
}

} // namespace

// Shared by staging and unstaging, which differ only in the verb and the repository call. An empty
// list or a missing snapshot does nothing.
void ModelChangeOperations::indexStep(const std::vector<FileChange>& files, bool stage) {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    if (files.empty() || !snapshot) return;
    // Copied now because the step runs later, when the model may already hold another snapshot.
    // The lambda captures everything by value for the same reason and never touches the model.
    const std::string fingerprint = snapshot->fingerprint;
    const std::string title = filesTitle(stage ? "暂存" : "取消暂存", files);
    flows_.runGitAction(title, [files, stage, fingerprint, title](GitRepository& repository) {
        GitRepository::Operation op(repository);
        // The index entries before the step are what its undo writes back; the step reads them
        // beside its own guard.
        UndoStep before = stage ? repository.stageCapturing(files, fingerprint, indexPaths(files))
                                : repository.unstageCapturing(files, fingerprint, indexPaths(files));
        // The title is reused in the result: "暂存 3 个文件" becomes "已暂存 3 个文件。"
        return std::pair<std::optional<UndoStep>, std::string>{std::move(before), "已" + title + "。"};
    });
}

void ModelChangeOperations::stageFiles(const std::vector<FileChange>& files) { indexStep(files, true); }

void ModelChangeOperations::unstageFiles(const std::vector<FileChange>& files) { indexStep(files, false); }

void ModelChangeOperations::discardFiles(const std::vector<FileChange>& files) {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    if (files.empty() || !snapshot) return;
    // Every file is checked before the step is started, so a single blocked file stops the whole
    // discard and none of the list is discarded. The blocker's text opens the message, which goes
    // to both the activity log and the error message.
    for (const auto& f : files) {
        if (auto blocker = flows_.fileActionBlocker(f.path)) {
            model_.appendActivity("仍有编辑草稿", *blocker + "再丢弃改动。", true);
            model_.project.errorMessage = *blocker + "再丢弃改动。";
            return;
        }
    }
    const std::string fingerprint = snapshot->fingerprint;
    const std::string title = filesTitle("丢弃", files);
    flows_.runGitAction(title, [files, fingerprint, title](GitRepository& repository) {
        // The repository call returns the undo step itself, so no paths are gathered for it as in
        // indexStep.
        UndoStep back = repository.discardFiles(files, fingerprint);
        return std::pair<std::optional<UndoStep>, std::string>{std::move(back), "已" + title + "的改动。Ctrl+Alt+Z 可撤销。"};
    });
}

void ModelChangeOperations::ignore(const std::string& path) { flows_.ignore(path, false); }

void ModelChangeOperations::editPath(const std::string& path) { model_.editPath(path); }

void ModelChangeOperations::commit() { model_.commitChanges(); }

void ModelChangeOperations::showHistory(const std::string& path) { model_.peers().showFileHistory(model_, path); }

bool ModelChangeOperations::busy() const { return model_.project.busy; }

void ModelChangeOperations::resolveConflict(const std::string& path, std::optional<std::int64_t> block,
                                            ConflictFile::Choice choice, const ConflictFile& expected) {
    if (!model_.project.repository) return;
    const EditorWorkspacePointer& editor = model_.settings.editorWorkspace;
    // Unsaved changes anywhere in the editor stop the resolution, not only those in the conflicted
    // file. This comes before the busy check, so the user is told about them even while another
    // step runs.
    if (editor && editor->hasUnsavedChanges()) {
        const std::string message = "编辑器里还有没保存的改动。先保存，再处理冲突。";
        model_.project.errorMessage = message;
        model_.appendActivity("仍有编辑草稿", message, true);
        return;
    }
    if (model_.project.busy) return;
    flows_.runGitAction(conflictpage::resolveTitle(path), [path, block, choice, expected](GitRepository& repository) {
        GitRepository::Operation op(repository);
        // Taken before the resolution rewrites the file, because this state is what undo brings
        // back.
        UndoStep before = repository.captureWorktree({path}, false);
        repository.resolveConflict(path, block, choice, expected);
        std::optional<ConflictFile> reread;
        // The file is read again only to word the result message. By now the resolution is done,
        // so a failed read leaves reread empty and doesn't turn the step into a failure.
        try {
            reread = repository.conflictFile(path);
        } catch (const std::exception&) {
        }
        return std::pair<std::optional<UndoStep>, std::string>{std::move(before), conflictpage::resolvedMessage(path, reread)};
    });
}

void ModelChangeOperations::markConflictResolved(const std::string& path) {
    if (!model_.project.repository || model_.project.busy) return;
    flows_.runGitAction(conflictpage::markTitle(path), [path](GitRepository& repository) {
        repository.markResolved(path);
        // Marking gives the runner no undo step, unlike resolveConflict.
        return std::pair<std::optional<UndoStep>, std::string>{std::nullopt, conflictpage::markedMessage(path)};
    });
}

} // namespace tovak
