/*
 * Plans and carries out the merge of a local branch into the current one. mergePlan leaves branch,
 * index and files alone while it predicts conflicts and the ignored files that would be
 * overwritten; MergePlan::blocked turns the plan into a reason to refuse. merge takes the plan
 * back, checks that the fingerprint, HEAD and both branches still match it, repeats the prediction
 * for ignored files, and then runs git.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"

#include <algorithm>
#include <set>

namespace tovak {

using namespace gitops;

// Order matters: ignored files block a fast-forward too, so they are tested before it returns. A
// fast-forward may go ahead with tracked changes, since it leaves no conflict state to back out
// of. Predicted conflicts do not block.
std::optional<std::string> GitRepository::MergePlan::blocked() const {
    if (incoming == 0) return "「" + source + "」的提交都已经在当前分支上了，没有要合并的。";
    if (std::optional<std::string> ignored = ignoredFilesBlocker("合并", ignoredInTheWay)) return ignored;
    if (fastForward) return std::nullopt;
    if (hasTrackedChanges) return "工作区或暂存区有改动。先提交或暂放改动，合并遇到冲突时才能完整恢复。";
    return std::nullopt;
}

namespace {

// The commit of a local branch, or nothing; "main~1" and the like name no branch.
std::optional<std::string> localBranchCommit(const std::string& name, const GitProcess& runner) {
    if (!GitRepository::isBranchName(name, runner)) return std::nullopt;
    // The full ref name keeps a tag of the same name from being picked.
    GitOutput out = probe(runner, {"rev-parse", "--verify", "--quiet", "refs/heads/" + name + "^{commit}"});
    if (out.status != 0) return std::nullopt;
    return trimmedText(out);
}

} // namespace

namespace gitops {

// Finds conflicts and endangered ignored files without touching the work tree. A fast-forward ends
// in the commit's own tree, so the commit stands in for it. A merge-tree status other than 0 or 1
// leaves both lists empty.
MergeResult predictMerge(const std::string& commit, bool fastForward, const GitProcess& runner) {
    MergeResult result;
    std::optional<std::string> tree;
    if (fastForward) {
        tree = commit;
    } else {
        GitOutput merged = probe(runner, {"merge-tree", "--write-tree", "--name-only", "--no-messages", "HEAD", commit});
        // 0: a clean merge, 1: one with conflicts; either way the first line is the tree git wrote,
        // conflicted files included as the merge would leave them.
        if (merged.status == 0 || merged.status == 1) {
            std::vector<std::string> lines = split(merged.text(), '\n');
            std::set<std::string> paths;
            // The conflicted paths follow the tree id, from index 1; the set sorts them and drops
            // repeats.
            for (size_t i = 1; i < lines.size(); ++i) {
                if (!lines[i].empty()) paths.insert(lines[i]);
            }
            if (merged.status == 1) result.conflicts.assign(paths.begin(), paths.end());
            if (!lines.empty() && !lines[0].empty()) tree = lines[0];
        }
    }
    if (tree) result.ignoredInTheWay = ignoredFilesInTheWay(writtenPaths("HEAD", *tree, runner), runner);
    return result;
}

} // namespace gitops

GitRepository::MergePlan GitRepository::mergePlan(const std::string& source) {
    Operation op(*this);
    State state = currentState();
    GitProcess r = runner();
    if (!state.head) throw TovakError::unsupported("项目还没有提交。");
    if (state.branch == "(detached)" || state.branch == "HEAD") {
        throw TovakError::unsupported("当前不在分支上（游离的 HEAD），无法合并。");
    }
    if (source == state.branch) throw TovakError::unsupported("不能把分支合并进它自己。");
    if (currentOperation(r)) throw TovakError::unsupported("还有没完成的变基或合并，先继续或放弃它。");
    std::optional<std::string> commit = localBranchCommit(source, r);
    if (!commit) throw TovakError::unsupported("找不到本地分支「" + source + "」。");

    MergePlan plan;
    plan.source = source;
    plan.sourceCommit = *commit;
    plan.branch = state.branch;
    plan.head = *state.head;
    // Counts commits reachable from the source but not from HEAD. With 0 there is nothing to
    // predict, and blocked() refuses.
    plan.incoming = countOrZero(run(r, {"rev-list", "--count", "HEAD.." + *commit}).text());
    plan.fastForward = probe(r, {"merge-base", "--is-ancestor", "HEAD", *commit}).status == 0;
    if (plan.incoming > 0) {
        MergeResult predicted = predictMerge(*commit, plan.fastForward, r);
        plan.conflicts = std::move(predicted.conflicts);
        plan.ignoredInTheWay = std::move(predicted.ignoredInTheWay);
    }
    plan.fingerprint = state.fingerprint;
    // Untracked files carry "?" and do not count.
    plan.hasTrackedChanges =
        std::any_of(state.files.begin(), state.files.end(), [](const FileChange& f) { return f.indexCode != "?"; });
    return plan;
}

GitRepository::PullOutcome GitRepository::merge(const MergePlan& plan) {
    Operation op(*this);
    State state = requireFingerprint(plan.fingerprint);
    GitProcess r = runner();
    std::optional<std::string> commit = localBranchCommit(plan.source, r);
    // A source branch deleted since the plan compares as "" and so as stale, like one that moved.
    if (!state.head || *state.head != plan.head || state.branch != plan.branch || commit.value_or("") != plan.sourceCommit) {
        throw TovakError::staleSnapshot();
    }
    if (std::optional<std::string> reason = plan.blocked()) throw TovakError::unsupported(*reason);
    // An ignored file is no part of the fingerprint: one may have appeared since the plan. git's
    // own --no-overwrite-ignore stops only a fast-forward, not a file a real merge writes.
    if (std::optional<std::string> ignored =
            ignoredFilesBlocker("合并", predictMerge(plan.sourceCommit, plan.fastForward, r).ignoredInTheWay)) {
        throw TovakError::unsupported(*ignored);
    }

    // The commit the plan checked is what comes in: the branch may move after this point.
    GitOutput out = probe(nonInteractiveRunner(), {"merge", "--no-edit", "--quiet", "--no-overwrite-ignore", "-m",
                                                   "Merge branch '" + plan.source + "'", plan.sourceCommit});
    if (out.status == 0) return PullOutcome::done(plan.head, currentHead().value_or(plan.head));
    // A nonzero exit with a merge in progress means git stopped at conflicts, which is an outcome
    // for the caller to resolve and not an error.
    if (currentOperation(r) == RepositoryOperation::merge) {
        return PullOutcome::conflict(RepositoryOperation::merge, conflictedFiles(r));
    }
    // This refusal is recognised by git's English wording; other failures go out with git's own
    // error text.
    if (contains(decodeUtf8Lossy(out.stderr_), "would be overwritten")) {
        throw TovakError::unsupported("「" + plan.source +
                                      "」的改动会覆盖你没提交的改动或新文件，没有合并。先提交或暂放这些改动再合并。");
    }
    throw TovakError::git(out.status, trimmedError(out));
}

} // namespace tovak
