#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"

#include <algorithm>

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

RepositoryOperation GitRepository::abortOperation() {
    Operation op(*this);
    GitProcess r = runner();
    std::optional<RepositoryOperation> operation = currentOperation(r);
    if (!operation) throw TovakError::unsupported("没有进行中的变基或合并。");
    if (*operation == RepositoryOperation::merge) run(r, {"merge", "--abort"});
    else run(r, {"rebase", "--abort"});
    return *operation;
}

} // namespace tovak
