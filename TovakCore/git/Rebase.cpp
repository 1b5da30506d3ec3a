#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"
#include "TovakCore/git/RevisionRead.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Log.h"

#include <algorithm>
#include <exception>
#include <set>

namespace tovak {

using namespace gitops;

GitRepository::PullOutcome GitRepository::rebase(const std::string& onto, const std::string& expectedFingerprint,
                                                 const std::string& expectedHead) {
    Operation op(*this);
    State state = requireFingerprint(expectedFingerprint);
    GitProcess r = runner();
    if (!state.head || *state.head != expectedHead) throw TovakError::staleSnapshot();
    if (currentOperation(r)) throw TovakError::unsupported("还有没完成的变基或合并，先继续或放弃它。");
    if (std::any_of(state.files.begin(), state.files.end(), [](const FileChange& f) { return f.indexCode != "?"; })) {
        throw TovakError::unsupported("工作区或暂存区有改动。先提交或暂放改动，变基遇到冲突时才能完整恢复。");
    }
    // Whatever the caller passes reaches git only as the commit id it names, never as an option.
    std::optional<std::string> target = verifiedCommit(onto, r);
    if (!target) throw TovakError::unsupported("找不到要变基到的提交「" + onto + "」。");
    refuseOverwritingIgnored("变基", rebaseWrittenPaths(*target, r), r);
    GitOutput out = probe(nonInteractiveRunner(), {"rebase", "--quiet", *target});
    if (out.status == 0) return PullOutcome::done(expectedHead, currentHead().value_or(expectedHead));
    if (currentOperation(r) == RepositoryOperation::rebase) {
        return PullOutcome::conflict(RepositoryOperation::rebase, conflictedFiles(r));
    }
    throw TovakError::git(out.status, trimmedError(out));
}

std::optional<GitRepository::PullOutcome> GitRepository::continueRebase(const std::string& expectedFingerprint) {
    Operation op(*this);
    State state = requireFingerprint(expectedFingerprint);
    GitProcess r = runner();
    if (currentOperation(r) != RepositoryOperation::rebase) throw TovakError::unsupported("没有进行中的变基。");
    if (std::any_of(state.files.begin(), state.files.end(), [](const FileChange& f) { return f.isConflict(); })) {
        throw TovakError::unsupported("还有冲突没解决：解决后暂存这些文件，再继续。");
    }
    GitOutput out = probe(nonInteractiveRunner(), {"rebase", "--continue"});
    const bool stillRebasing = currentOperation(r) == RepositoryOperation::rebase;
    if (out.status == 0) return std::nullopt;
    if (stillRebasing) {
        std::vector<std::string> files = conflictedFiles(r);
        if (!files.empty()) return PullOutcome::conflict(RepositoryOperation::rebase, std::move(files));
    }
    throw TovakError::git(out.status, trimmedError(out));
}

GitRepository::AbortOutcome GitRepository::abortOperation() {
    Operation op(*this);
    GitProcess r = runner();
    std::optional<RepositoryOperation> operation = currentOperation(r);
    if (!operation) throw TovakError::unsupported("没有进行中的变基或合并。");

    // Both aborts write the work tree back to where the operation began (a rebase with a hard
    // reset), over whatever was edited while it stood still. Everything they could overwrite is
    // captured first: edits they only reverted are written back on top, the rest comes back
    // through the returned step.
    State state = currentState();
    std::optional<std::string> origin = abortOrigin(*operation, r);
    std::set<std::string> differing;  // what the abort itself changes: the origin against HEAD now
    if (origin) {
        for (std::string& path : splitNonEmpty(run(r, {"diff-tree", "-r", "--name-only", "--no-renames", "-z", "HEAD", *origin}).stdout_,
                                               '\0')) {
            differing.insert(std::move(path));
        }
    }
    std::set<std::string> paths;
    std::set<std::string> keepable;  // unstaged edits of files the operation has not changed
    std::set<std::string> untracked;
    for (const FileChange& file : state.files) {
        if (file.isSubmodule()) continue;  // the aborts leave a submodule's own files alone
        if (file.isUntracked()) {
            untracked.insert(file.path);
            continue;
        }
        paths.insert(file.path);
        if (file.originalPath) paths.insert(*file.originalPath);
        if (origin && !file.hasStaged() && !file.isConflict() && !differing.count(file.path)) keepable.insert(file.path);
    }
    for (const std::string& path : overlappingPaths(untracked, differing)) paths.insert(path);
    for (std::string& path : ignoredFilesInTheWay({differing.begin(), differing.end()}, r)) paths.insert(std::move(path));
    const std::vector<WorktreeFile> before = captureWorktreeFiles({paths.begin(), paths.end()}, r.directory, true);

    if (*operation == RepositoryOperation::merge) run(r, {"merge", "--abort"});
    else run(r, {"rebase", "--abort"});

    // From here on git's work is done: a file that cannot be looked at or written goes into
    // the step rather than ending the operation, so nothing captured is dropped.
    std::vector<WorktreeFile> lost;
    for (const WorktreeFile& file : before) {
        try {
            if (captureWorktreeFile(file.path, r.directory, true) == file) continue;
            if (keepable.count(file.path)) {
                writeWorktreeFile(file, r.directory);
                continue;
            }
        } catch (const std::exception& e) {
            logFailure("放弃变基或合并后写回改动", e.what());
        }
        lost.push_back(file);
    }
    AbortOutcome outcome{*operation, std::nullopt};
    if (!lost.empty()) outcome.undo = UndoStep::worktree(std::move(lost));
    return outcome;
}

std::optional<std::string> GitRepository::abortOrigin(RepositoryOperation operation, const GitProcess& runner) {
    if (operation == RepositoryOperation::merge) return verifiedCommit("HEAD", runner);
    // The commit the abort returns to is the one the rebase recorded, whatever ORIG_HEAD says now.
    GitPaths paths = gitPaths(runner);
    for (const std::string& folder : {paths.rebaseMerge, paths.rebaseApply}) {
        BoundedRead read = readFileBounded(folder + "/orig-head", 1024);
        if (!read.ok()) continue;
        const std::string id = trimmed(read.data);
        if (isCommitIDText(id)) return verifiedCommit(id, runner);
    }
    return std::nullopt;
}

} // namespace tovak
