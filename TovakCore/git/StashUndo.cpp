// Dropping stashes, applying stash undo steps, and taking back a restore that ended in conflicts.
#include "TovakCore/git/GitRepository.h"
#include "TovakCore/git/Staging.h"

#include "TovakCore/base/Text.h"

#include <exception>

namespace tovak {

namespace {

// Looks the stash up by id in a freshly read list, since positions may have shifted since the
// caller learned of it.
std::optional<StashEntry> findStash(const std::string& id, const GitProcess& runner) {
    for (StashEntry& e : readStashList(runner)) {
        if (e.id == id) return std::move(e);
    }
    return std::nullopt;
}

bool isConflicted(const FileChange& f) {
    std::string joined = f.indexCode + f.worktreeCode;
    return f.indexCode == "U" || f.worktreeCode == "U" || joined == "AA" || joined == "DD";
}

} // namespace

// The entry is read before the drop because its message is needed to store it back. Dropping
// removes only the list entry; the commit stays in the repository until git prunes it, so the undo
// needs just its id.
UndoStep GitRepository::dropStash(const std::string& id) {
    Operation op(*this);
    GitProcess r = runner();
    std::optional<StashEntry> entry = findStash(id, r);
    if (!entry) throw TovakError::unsupported("这份暂放的改动已经不在了。");
    dropStashEntry(id, r);
    return UndoStep::stash(StashUndo::store(id, stashStoreMessage(*entry)));
}

// Performs one step and returns its opposite, which is what makes redo work: store and drop answer
// each other, as do push and pop. Messages for the user go into `notices`, which may be null.
UndoStep GitRepository::undoStash(const StashUndo& undo, std::vector<std::string>* notices) {
    Operation op(*this);
    GitProcess r = runner();
    switch (undo.kind) {
    case StashUndo::Kind::store:
        if (undo.object.empty() || !isAsciiHex(undo.object)) throw TovakError::unsupported("无效的提交编号。");
        r.run({"stash", "store", "--message", undo.message, undo.object});
        return UndoStep::stash(StashUndo::drop(undo.object, undo.message));
    case StashUndo::Kind::drop:
        // Returns quietly when the stash is already gone, so the step still succeeds and can be
        // reversed.
        dropStashEntry(undo.object, r);
        return UndoStep::stash(StashUndo::store(undo.object, undo.message));
    case StashUndo::Kind::push: {
        State state = currentState();
        // Pushing takes in whatever is changed now. The comparison keeps edits made after the
        // restore from being swept into the stash; a step without a fingerprint skips it.
        if (undo.expectedFingerprint && *undo.expectedFingerprint != state.fingerprint) throw TovakError::staleSnapshot();
        if (state.files.empty()) throw TovakError::unsupported("没有可以暂放的改动。");
        StashEntry pushed = pushStash(undo.message, false);
        // The push creates a new commit, so the opposite step must carry the new id.
        return UndoStep::stash(StashUndo::pop(pushed.id));
    }
    // Handled after the switch, since it needs several steps of its own.
    case StashUndo::Kind::pop: break;
    }
    std::optional<StashEntry> entry = findStash(undo.object, r);
    if (!entry) throw TovakError::unsupported("这份暂放的改动已经不在了，无法拿回。");
    State before = currentState();
    StashPop restored = popStash(entry->id, before.fingerprint);
    if (restored.notice && notices) notices->push_back(*restored.notice);
    // If there were changes before the restore, a push would park those as well, so the captured
    // undo of popStash is used. Starting from a clean tree, a push covers exactly what came back.
    if (!before.files.empty()) return restored.undo;
    return UndoStep::stash(StashUndo::push(entry->message, currentState().fingerprint));
}

// Takes the touched tracked paths back to HEAD and removes the untracked files the restore added.
// The stash must still be listed, because it tells which paths belong to the restore. It is not
// dropped here, so the returned undo has no stash step.
UndoStep GitRepository::undoConflictedRestore(const std::optional<std::string>& stash) {
    Operation op(*this);
    GitProcess r = runner();
    const std::string& root = r.directory;
    if (currentOperation(r)) throw TovakError::unsupported("有进行中的变基或合并，用它自己的「放弃」。");
    const std::string missing = "找不到产生冲突的暂放记录，无法安全撤销拿回。";
    State state = currentState();
    if (!stash || !state.head) throw TovakError::unsupported(missing);
    if (!findStash(*stash, r)) throw TovakError::unsupported(missing);

    // The head is passed directly because restoreBase returns nothing while conflicts exist. Only
    // the paths of the plan are used; its blocker is expected in this state and ignored.
    StashRestorePlan plan = restorePlan(*stash, state, state.head, r);
    std::set<std::string> tracked;
    std::set<std::string> conflicted;
    for (const FileChange& f : state.files) {
        if (f.indexCode == "?") continue;
        tracked.insert(f.path);
        if (f.originalPath) tracked.insert(*f.originalPath);
        if (isConflicted(f)) conflicted.insert(f.path);
    }
    std::vector<std::string> putBack;
    for (const std::string& p : plan.paths) {
        // Paths of the plan that show no change now need no restoring, and tracked changes outside
        // the plan are left alone.
        if (tracked.count(p)) putBack.push_back(p);
    }

    // The untracked files the restore added and nobody changed since.
    std::vector<std::string> added;
    if (resolveRevision(*stash + "^3", r)) {
        std::vector<std::string> lines = splitNonEmpty(r.run({"ls-tree", "-r", "-z", *stash + "^3"}).stdout_, '\0');
        std::vector<std::string> others = splitNonEmpty(r.run({"ls-files", "--others", "--exclude-standard", "-z"}).stdout_, '\0');
        std::set<std::string> untrackedNow(others.begin(), others.end());
        for (const std::string& line : lines) {
            // A record reads "100644 blob <id>", a tab and then the path, so the last word before
            // the tab is the blob id.
            size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            std::vector<std::string> meta = splitNonEmpty(std::string_view(line).substr(0, tab), ' ');
            std::string path = line.substr(tab + 1);
            // A file that is gone, or has been added to the index since, no longer counts as left
            // over from the restore.
            if (meta.empty() || !untrackedNow.count(path)) continue;
            checkedFileURL(path, root);
            std::string hash(trimWhitespaceAndNewlines(r.run({"hash-object", "--", path}).text()));
            // An equal blob id proves the content is still the stashed one. An edited file has a
            // different id and stays in place.
            if (hash == meta.back()) added.push_back(path);
        }
    }

    // What the take-back will change is captured first, so partial conflict fixes made after the
    // restore can be brought back. Paths still in conflict have no single index entry to record;
    // their files are kept and come back unstaged.
    std::vector<std::string> indexPaths;
    for (const std::string& p : putBack) {
        if (!conflicted.count(p)) indexPaths.push_back(p);
    }
    std::vector<std::string> filePaths = putBack;
    filePaths.insert(filePaths.end(), added.begin(), added.end());
    UndoStep index = captureIndex(indexPaths);
    // Captures both groups of paths before the first write. The rollback needs `files` and `index`
    // intact, so they are moved from only in the final return.
    std::vector<WorktreeFile> files = captureWorktreeFiles(filePaths, root, true);

    try {
        if (!putBack.empty()) {
            GitRunOptions options;
            options.input = pathspecInput(putBack);
            // Writing index and work tree together replaces the unmerged entries as well as the
            // files with conflict markers.
            r.run({"restore", "--source=" + *state.head, "--staged", "--worktree", "--no-recurse-submodules",
                   "--pathspec-from-file=-", "--pathspec-file-nul"},
                  options);
        }
        for (const std::string& path : added) writeWorktreeFile(WorktreeFile(path), root);
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        // Puts the captured files back in reverse order and then the index, so a take-back that
        // failed halfway leaves its starting content in place before the error goes on.
        for (auto it = files.rbegin(); it != files.rend(); ++it) writeWorktreeFile(*it, root);
        restoreIndex(index.as<UndoStep::Index>().entries);
        std::rethrow_exception(failure);
    }
    return UndoStep::group({std::move(index), UndoStep::worktree(std::move(files))});
}

} // namespace tovak
