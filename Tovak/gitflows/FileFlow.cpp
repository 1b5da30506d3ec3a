// Ignore rules and the project file actions (create, rename, move to the Trash): each one
// undoable step, refused while the editor holds unsaved edits of what it would touch.
#include "Tovak/gitflows/GitFlows.h"

#include "TovakCore/base/Text.h"

#include <filesystem>

namespace tovak {

namespace {

using Work = std::pair<std::optional<UndoStep>, std::string>;

// "src/ui/a.cpp" gives "src/ui"; a name without a slash lies at the top level and gives an empty
// string.
std::string parentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The overload with an error code is used so that a missing or unreadable path counts as no folder
// instead of throwing.
bool isFolder(const GitRepository& repository, const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(repository.initialURL()) / path, error);
}

} // namespace

// Adds the path to .gitignore in up to two stages. Without stopTracking it first finds out whether
// the file is tracked and goes on only if it is not; with stopTracking it goes straight to
// ignoreNow.
void GitFlows::ignore(const std::string& path, bool stopTracking) {
    TovakModel& m = model_;
    auto repository = m.project.repository;
    const OptionalSnapshot& snapshot = m.project.snapshot;
    if (m.project.busy || !repository || !snapshot) return;
    // Only .gitignore is checked, since it is the one file whose text this action changes.
    if (unsaved().count(".gitignore")) {
        m.project.errorMessage = std::string("请先保存编辑器里的 .gitignore。");
        return;
    }
    QPointer<GitFlows> self(this);
    if (!stopTracking) {
        // A tracked file stays tracked whatever .gitignore says: ask whether to stop tracking it.
        m.runner()
            .run(&m, TaskHandle(), [repository, path](std::stop_token) { return repository->isTracked(path); })
            .then([self, repository, path](const Outcome<bool>& tracked) {
                // The answer comes later, so it is dropped if this object is gone or another
                // repository has been opened meanwhile.
                if (!self || self->model_.project.repository != repository) return;
                if (!tracked.ok()) self->model_.reportFailure("忽略 " + path + "失败", describe(tracked.error()));
                else if (tracked.get()) self->model_.flows.refPrompt = RefPrompt::ignoreTracked(path);
                else self->ignoreNow(path, false);
            });
        return;
    }
    ignoreNow(path, true);
}

void GitFlows::ignoreNow(const std::string& path, bool stopTracking) {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    // Checked again because this can run after the tracked query, when the snapshot may have gone.
    if (!snapshot) return;
    // Copied out so that the action works with the state seen now, even if the model's snapshot is
    // replaced before it runs.
    const std::string fingerprint = snapshot->fingerprint;
    runGitAction("忽略 " + path, [path, stopTracking, fingerprint](GitRepository& repository) {
        GitRepository::Operation op(repository);
        if (stopTracking) {
            // Thrown before anything is written, so a refusal leaves .gitignore as it was.
            if (auto reason = repository.stopTrackingBlocker(path)) throw TovakError::unsupported(*reason);
        }
        const std::string line = GitRepository::ignorePattern(path, isFolder(repository, path));
        // The capture must come before the write, or undo would bring back the changed file.
        std::vector<UndoStep> steps{repository.captureWorktree({".gitignore"}, false)};
        repository.addToGitignore(line, fingerprint);
        std::string message = "已把 " + line + " 加进 .gitignore";
        if (stopTracking) {
            // The fingerprint is taken afresh because .gitignore has been changed since the first
            // one. Both steps are then grouped, so a single undo reverts them together.
            steps.push_back(repository.stopTracking(path, repository.currentState().fingerprint));
            message += "，并停止跟踪（文件还在磁盘上）";
        }
        return Work{UndoStep::group(std::move(steps)), message + "。Ctrl+Alt+Z 可撤销。"};
    });
}

// Matches the path itself and anything below it: "src" is blocked by unsaved "src/a.cpp" but not
// by "src2/a.cpp". The text has no ending, because each caller adds its own.
std::optional<std::string> GitFlows::fileActionBlocker(const std::string& path) const {
    for (const std::string& id : unsaved()) {
        if (id == path || startsWith(id, path + "/")) return std::string("编辑器里还有没保存的改动，先保存");
    }
    return std::nullopt;
}

void GitFlows::createFile(const std::string& name, const std::string& folder) {
    TovakModel& m = model_;
    if (!m.project.repository) return;
    std::string path;
    try {
        // The path is settled before the action starts, so a name that is refused with an
        // exception is reported without running anything.
        path = GitRepository::newFilePath(name, folder);
    } catch (...) {
        m.reportFailure("新建文件失败", describe(std::current_exception()));
        return;
    }
    QPointer<GitFlows> self(this);
    runGitAction("新建 " + path, [path](GitRepository& repository) {
        GitRepository::Operation op(repository);
        // Captured while the file does not exist yet, so that undoing returns to that state.
        UndoStep absent = repository.captureWorktree({path}, false);
        repository.createFile(path);
        return Work{std::move(absent), "已新建 " + path + "。Ctrl+Alt+Z 可撤销。"};
    }).then([self, path](const Outcome<bool>& created) {
        // Opened once busy is over: the editor hand-off waits for that.
        if (self && created.ok() && created.get()) self->model_.editPath(path);
    });
}

// Changes only the last part of the path: the target is built in the same parent folder. Unsaved
// edits at or below the path stop it first.
void GitFlows::renameFile(const std::string& path, const std::string& name) {
    TovakModel& m = model_;
    if (!m.project.repository) return;
    if (auto blocker = fileActionBlocker(path)) {
        m.project.errorMessage = *blocker + "再改名。";
        return;
    }
    std::string target;
    try {
        target = GitRepository::newFilePath(name, parentFolder(path));
    } catch (...) {
        m.reportFailure("重命名失败", describe(std::current_exception()));
        return;
    }
    // An unchanged name ends quietly, with no action and no undo step.
    if (target == path) return;
    QPointer<GitFlows> self(this);
    runGitAction(
        "重命名 " + path + " → " + target,
        [path, target](GitRepository& repository) {
            GitRepository::Operation op(repository);
            UndoStep step = UndoStep::move(path, target);
            // A folder rename supplies its own undo step, which replaces the plain move prepared
            // above; a single file keeps the plain move.
            if (isFolder(repository, path)) step = repository.renameFolder(path, target);
            else repository.renameFile(path, target);
            return Work{std::move(step), "已把 " + path + " 改名为 " + target + "。Ctrl+Alt+Z 可撤销。"};
        },
        [self, path, target] {
            if (self) self->hooks_.moveDocuments(path, target);
        });
}

// For a folder, unsaved edits in any file below it also block the action. The undo step comes from
// trashItem itself, so nothing is captured beforehand.
void GitFlows::trashFile(const std::string& path) {
    TovakModel& m = model_;
    if (!m.project.repository) return;
    if (auto blocker = fileActionBlocker(path)) {
        m.project.errorMessage = *blocker + "再删除。";
        return;
    }
    QPointer<GitFlows> self(this);
    runGitAction(
        "删除 " + path,
        [path](GitRepository& repository) { return Work{repository.trashItem(path), "已把 " + path + " 移到废纸篓。Ctrl+Alt+Z 可撤销。"}; },
        [self, path] {
            // The pointer is checked because this object may have been destroyed before the
            // callback runs.
            if (self) self->hooks_.closeDocuments(path);
        });
}

} // namespace tovak
