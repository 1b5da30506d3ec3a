// Parking changes in a stash (all of them, or only what is not staged) and taking a stash back
// with the data to undo it.
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <algorithm>
#include <exception>

namespace tovak {

namespace {

bool isStaged(const FileChange& f) { return f.indexCode != "." && f.indexCode != " " && f.indexCode != "?"; }
// Changes present in the work tree but not in the index. Callers that also want untracked files
// test for "?" themselves.
bool isWorkChanged(const FileChange& f) { return f.worktreeCode != "." && f.worktreeCode != " "; }
bool isConflicted(const FileChange& f) {
    std::string joined = f.indexCode + f.worktreeCode;
    return f.indexCode == "U" || f.worktreeCode == "U" || joined == "AA" || joined == "DD";
}

// Returned by applyStash when the changes came back only without their staged state.
const char* const unstagedNotice = "暂放的改动已拿回，但其中暂存的部分和现在的暂存区合不上，已作为未暂存的改动放回工作区。";

} // namespace

StashEntry GitRepository::stashAll(const std::string& message, const std::string& expectedFingerprint) {
    return saveStash(message, expectedFingerprint, false);
}

// What is staged stays in the index and the work tree; the stash returned covers only the rest.
StashEntry GitRepository::stashWorking(const std::string& message, const std::string& expectedFingerprint) {
    return saveStash(message, expectedFingerprint, true);
}

// The checks run before the push, so a refusal leaves the repository as it was. After the push, a
// work-tree-only save with staged files rebuilds the stash commit. With HEAD at 1, the index at 2
// and the work tree at 3, git records a change from 1 to 3; the rebuilt stash records 2 to 3.
StashEntry GitRepository::saveStash(const std::string& message, const std::string& expectedFingerprint, bool workTreeOnly) {
    Operation op(*this);
    State state = requireFingerprint(expectedFingerprint);
    GitProcess r = runner();
    // A stash commit needs HEAD as its first parent.
    if (!state.head) throw TovakError::unsupported("项目还没有提交，不能暂放改动。");
    if (state.files.empty()) throw TovakError::unsupported("没有可以暂放的改动。");
    // Read before the push, and decides afterwards whether the stash must be rebuilt.
    bool anyStaged = std::any_of(state.files.begin(), state.files.end(), isStaged);
    if (workTreeOnly && !std::any_of(state.files.begin(), state.files.end(),
                                     [](const FileChange& f) { return f.indexCode == "?" || isWorkChanged(f); })) {
        throw TovakError::unsupported("没有可以暂放的改动。");
    }
    if (std::any_of(state.files.begin(), state.files.end(), isConflicted)) {
        throw TovakError::unsupported("有冲突没解决，先解决冲突再暂放。");
    }
    if (currentOperation(r)) throw TovakError::unsupported("变基或合并还没完成，先继续或放弃它。");

    StashEntry pushed = pushStash(message, workTreeOnly);
    // With nothing staged, git's own stash already has a base equal to the index.
    if (!workTreeOnly || !anyStaged) return pushed;

    // git's stash still holds the staged part; it is replaced by one whose base is the index, so
    // taking it back brings only what was not staged.
    try {
        std::string index(trimNewlines(r.run({"rev-parse", pushed.id + "^2"}).text()));
        // This commit has the same tree as its parent, so the rebuilt stash has no staged change
        // between "^1" and "^2".
        std::string indexCommit = commitTree(index + "^{tree}", {index}, "Tovak index", r);
        std::optional<std::string> untracked = resolveRevision(pushed.id + "^3", r);
        std::string subject = stashStoreMessage(pushed);
        // The order is the layout git expects of a stash: base, index, then the optional untracked
        // files.
        std::vector<std::string> parents{index, indexCommit};
        if (untracked) parents.push_back(*untracked);
        // The tree is the unchanged work tree snapshot of git's stash; only what it is compared
        // with is new.
        std::string rebuilt = commitTree(pushed.id + "^{tree}", parents, subject, r);
        // Stored before the old entry is dropped, so a failure in between leaves the changes
        // listed twice and not lost.
        r.run({"stash", "store", "--message", subject, rebuilt});
        dropStashEntry(pushed.id, r);
        // Storing and dropping shift positions, so the entry is looked up again by its id.
        for (StashEntry& e : readStashList(r)) {
            if (e.id == rebuilt) return e;
        }
        throw TovakError::staleSnapshot();
    } catch (const std::exception& e) {
        throw TovakError::unsupported("改动已存进「" + pushed.message + "」。生成只含工作区的记录时失败：" + e.what());
    }
}

// Recognizes the new stash by comparing the newest id before and after the push, because a quiet
// push prints no id. Callers check for conflicts and operations beforehand.
StashEntry GitRepository::pushStash(const std::string& message, bool keepIndex) {
    Operation op(*this);
    GitProcess r = runner();
    std::vector<StashEntry> before = readStashList(r);
    std::optional<std::string> newest = before.empty() ? std::nullopt : std::optional<std::string>(before.front().id);
    std::string text(trimWhitespaceAndNewlines(message));
    // The stash needs some label in the list when the message is blank.
    if (text.empty()) text = "Tovak";
    std::vector<std::string> arguments{"stash", "push", "--include-untracked", "--quiet", "--message", text};
    if (keepIndex) arguments.push_back("--keep-index");
    GitRunOptions options;
    // With literal pathspecs on, git stashes untracked files but leaves them in the work tree.
    options.literalPathspecs = false;
    r.run(arguments, options);
    std::vector<StashEntry> after = readStashList(r);
    // git exits with 0 even when there was nothing to save, so an empty list or an unchanged
    // newest id is the only sign of it.
    if (after.empty() || (newest && after.front().id == *newest)) throw TovakError::unsupported("没有可以暂放的改动。");
    return after.front();
}

// Returns nothing when the stash came back with its staged state and a notice when it came back
// unstaged. The stash is dropped only after an apply that succeeded; when this throws because
// neither attempt applied, it is still listed.
std::optional<std::string> GitRepository::applyStash(const std::string& id, const GitProcess& runner) {
    Operation op(*this);
    // Taken before the first attempt, to tell afterwards whether that attempt changed something.
    const std::string before = currentState().fingerprint;
    GitRunOptions options;
    options.allowFailure = true;
    options.literalPathspecs = false;
    GitOutput first = runner.run({"stash", "apply", "--index", "--quiet", id}, options);
    if (first.status == 0) {
        dropStashEntry(id, runner);
        return std::nullopt;
    }
    GitOutput result = std::move(first);
    // A second apply makes sense only if the first left no trace; otherwise it would run on top of
    // half-written files or conflict markers.
    if (currentState().fingerprint == before) {
        // The staged part could not go back into the index as it was; the changes can still come
        // back, all of them unstaged, and the user is told so.
        GitOutput second = runner.run({"stash", "apply", "--quiet", id}, options);
        if (second.status == 0) {
            dropStashEntry(id, runner);
            return std::string(unstagedNotice);
        }
        // From here on the error reported is that of the second attempt.
        result = std::move(second);
    }
    std::vector<std::string> conflicts =
        splitNonEmpty(runner.run({"diff", "--name-only", "--diff-filter=U", "-z"}).stdout_, '\0');
    if (!conflicts.empty()) {
        throw TovakError::unsupported("拿回时这些文件和当前提交有冲突，已带冲突标记写入，暂放的改动仍留在列表里：\n" +
                                      join(conflicts, "\n"));
    }
    throw TovakError::git(result.status, std::string(trimWhitespaceAndNewlines(decodeUtf8Lossy(result.stderr_))));
}

// Takes one of two ways. With no tracked changes git applies the stash itself and may leave
// conflict markers. With tracked changes the trees worked out by restorePlan are written path by
// path, and a failure is rolled back from the captured data.
GitRepository::StashPop GitRepository::popStash(const std::string& id, const std::string& expectedFingerprint) {
    Operation op(*this);
    State state = requireFingerprint(expectedFingerprint);
    GitProcess r = runner();
    std::optional<StashEntry> entry;
    // The entry is copied out because its message is needed for undo after the stash has left the
    // list.
    for (StashEntry& e : readStashList(r)) {
        if (e.id == id) {
            entry = std::move(e);
            break;
        }
    }
    if (!entry) throw TovakError::unsupported("这份暂放的改动已经不在了。");

    std::optional<std::string> base = restoreBase(state, r);
    StashRestorePlan plan = restorePlan(id, state, base, r);
    if (plan.blocker) throw TovakError::unsupported(*plan.blocker);
    // True for an empty list as well, so a tree without changes takes git's own apply.
    const bool cleanTracked =
        std::all_of(state.files.begin(), state.files.end(), [](const FileChange& f) { return f.indexCode == "?"; });

    const std::vector<std::string> paths(plan.paths.begin(), plan.paths.end());
    std::optional<UndoStep> undoData;
    try {
        UndoStep index = captureIndex(paths);
        UndoStep files = captureWorktree(paths, true);
        // The rollback below reads members 1 and 2 by position, so the order stash, index, files
        // must stay as it is.
        undoData = UndoStep::group({UndoStep::stash(StashUndo::store(id, stashStoreMessage(*entry))), std::move(index),
                                    std::move(files)});
    } catch (...) {
        // Without tracked changes the restore can be undone by pushing a stash again, so a failed
        // capture is tolerated. Otherwise the captured data is the only way back and nothing may
        // be changed without it.
        if (!cleanTracked) throw;
    }

    // Planning and capturing take time in which another program may edit files, so the state is
    // checked again right before the first write.
    requireFingerprint(expectedFingerprint);

    std::optional<std::string> notice;
    std::exception_ptr failure;
    try {
        if (cleanTracked) {
            notice = applyStash(id, r);
        } else {
            // restorePlan leaves this empty only together with a blocker, which has already
            // stopped the restore above.
            if (!plan.worktree) throw TovakError::staleSnapshot();
            restorePaths(plan.worktree->paths, plan.worktree->tree, "--worktree", r);
            if (plan.index) restorePaths(plan.index->paths, plan.index->tree, "--staged", r);
            // Written to the work tree only, so these files stay untracked. The drop comes last,
            // which keeps the stash listed if a restore step fails.
            if (plan.untracked) restorePaths(plan.untracked->paths, plan.untracked->tree, "--worktree", r);
            dropStashEntry(id, r);
        }
    } catch (...) {
        // Held back instead of thrown, because the rollback further down has to run first.
        failure = std::current_exception();
    }

    if (!failure) {
        // Reached only when no tracked file was changed. The fingerprint lets undoStash refuse if
        // the tree has changed since.
        if (!undoData) return StashPop{UndoStep::stash(StashUndo::push(entry->message, currentState().fingerprint)), notice};
        try {
            recapture(*undoData);
            return StashPop{*undoData, notice};
        } catch (...) {
            // With tracked changes a failed recapture counts as a failed restore and is rolled
            // back; without them the code falls through to an undo by push.
            if (!cleanTracked) failure = std::current_exception();
        }
        if (!failure) {
            try {
                return StashPop{UndoStep::stash(StashUndo::push(entry->message, currentState().fingerprint)), notice};
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }

    std::optional<State> after;
    try {
        // A failure to read the state is swallowed, so the first error is still the one reported
        // and the rollback is not skipped.
        after = currentState();
    } catch (...) {
    }
    if (after && cleanTracked && std::any_of(after->files.begin(), after->files.end(), isConflicted)) {
        // The conflict markers are in the files and the stash is still listed; the take-back of a
        // conflicted restore can reverse it.
        std::rethrow_exception(failure);
    }
    if (undoData) {
        const auto& members = undoData->as<UndoStep::Group>().steps;
        restoreIndex(members[1].as<UndoStep::Index>().entries);
        for (const WorktreeFile& f : members[2].as<UndoStep::Worktree>().files) writeWorktreeFile(f, r.directory);
        // The failure may have come before or after the drop. The list is read again so that the
        // stash is stored back only if it is gone, not listed twice.
        bool listed = false;
        for (const StashEntry& e : readStashList(r)) listed = listed || e.id == id;
        if (!listed) r.run({"stash", "store", "--message", stashStoreMessage(*entry), id});
    }
    std::rethrow_exception(failure);
}

} // namespace tovak
