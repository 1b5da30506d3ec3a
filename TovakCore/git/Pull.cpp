/*
 * Brings commits that are already fetched from the upstream into the current branch by
 * fast-forward, rebase or merge. pullPlan records the branch, HEAD, the upstream commit and the
 * ahead and behind counts; the caller picks a kind and hands the plan back to pull. pull refuses a
 * plan that no longer matches the repository, repeats the blocking checks, looks for ignored files
 * in the way and only then runs git on the planned commit. It ends in a done outcome, a conflict
 * outcome or an exception.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"

#include <algorithm>

namespace tovak {

using namespace gitops;

namespace {

const char* const kOperationInProgress = "还有没完成的变基或合并，先继续或放弃它。";

std::string dirtyText(std::string_view what) {
    return "工作区或暂存区有改动。先提交或暂放改动，" + std::string(what) + "遇到冲突时才能完整恢复。";
}

// Untracked files carry the index code "?" and do not count, so a work tree with nothing but new
// files does not block a rebase or merge.
bool hasTrackedChanges(const GitRepository::State& state) {
    return std::any_of(state.files.begin(), state.files.end(), [](const FileChange& f) { return f.indexCode != "?"; });
}

} // namespace

std::string_view GitRepository::pullKindText(PullKind kind) {
    switch (kind) {
    case PullKind::fastForward: return "fastForward";
    case PullKind::rebase: return "rebase";
    case PullKind::merge: return "merge";
    }
    return "merge";
}

// The inverse of pullKindText, found by comparing texts, so a new kind must be in allPullKinds and
// have a text of its own to be read back.
std::optional<GitRepository::PullKind> GitRepository::pullKindFromRaw(std::string_view raw) {
    for (PullKind kind : allPullKinds) {
        if (pullKindText(kind) == raw) return kind;
    }
    return std::nullopt;
}

// Names the upstream by its branch name; pull itself passes the planned commit and further flags.
std::string GitRepository::PullPlan::command(PullKind kind) const {
    switch (kind) {
    case PullKind::fastForward: return "git merge --ff-only " + upstream;
    case PullKind::rebase: return "git rebase " + upstream;
    case PullKind::merge: return "git merge --no-edit " + upstream;
    }
    return {};
}

// No value means the kind may run. With ahead 2 and behind 3, a fast-forward is blocked, while
// rebase and merge are blocked only by tracked changes. A fast-forward is not blocked by those
// here; git refuses it when the same files are touched, and pull words that refusal.
std::optional<std::string> GitRepository::PullPlan::blocked(PullKind kind) const {
    if (behind == 0) return "已经是最新的，没有可拉取的提交。";
    switch (kind) {
    case PullKind::rebase:
        if (hasTrackedChanges) return dirtyText("变基");
        return std::nullopt;
    case PullKind::merge:
        if (hasTrackedChanges) return dirtyText("合并");
        return std::nullopt;
    case PullKind::fastForward:
        if (ahead >= 1) return "本地有 " + std::to_string(ahead) + " 个提交远端没有，不能直接快进；选择变基或合并。";
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::string> GitRepository::conflictedFiles(const GitProcess& runner) {
    // With -z git separates names by NUL and does not quote them, so names with spaces or line
    // breaks stay whole.
    return splitNonEmpty(run(runner, {"diff", "--name-only", "--diff-filter=U", "-z"}).text(), '\0');
}

GitRepository::PullPlan GitRepository::pullPlan() {
    Operation op(*this);
    State state = currentState();
    GitProcess r = runner();
    if (!state.head) throw TovakError::unsupported("项目还没有提交。");
    if (state.branch == "(detached)" || state.branch == "HEAD") {
        throw TovakError::unsupported("当前不在分支上（游离的 HEAD），无法拉取。");
    }
    if (!state.upstream) {
        throw TovakError::unsupported("分支「" + state.branch + "」没有设置上游分支，不知道从哪里拉取。可以在终端里运行 git branch --set-upstream-to=origin/" +
                                      state.branch + "。");
    }
    if (currentOperation(r)) throw TovakError::unsupported(kOperationInProgress);
    // An upstream can be configured without its commit being present locally; rev-parse then fails
    // quietly, and the status tells.
    GitOutput target = probe(r, {"rev-parse", "--verify", "--quiet", "@{upstream}^{commit}"});
    if (target.status != 0) {
        throw TovakError::unsupported("上游分支 " + *state.upstream + " 还没有取回到本地，先取回一次。");
    }
    PullPlan plan;
    plan.branch = state.branch;
    plan.upstream = *state.upstream;
    plan.head = *state.head;
    plan.target = trimmedText(target);
    // The three dots count commits on one side only, HEAD's first: "2" and "3" mean ahead 2 and
    // behind 3.
    std::vector<std::string> counts =
        splitNonEmpty(replaceAll(run(r, {"rev-list", "--left-right", "--count", "HEAD...@{upstream}"}).text(), "\t", " "), ' ');
    auto number = [&](size_t i) -> std::int64_t {
        if (i >= counts.size()) return 0;
        return countOrZero(counts[i]);
    };
    plan.ahead = number(0);
    plan.behind = number(1);
    plan.fingerprint = state.fingerprint;
    plan.hasTrackedChanges = hasTrackedChanges(state);
    return plan;
}

GitRepository::PullOutcome GitRepository::pull(PullKind kind, const PullPlan& plan) {
    Operation op(*this);
    State state = requireFingerprint(plan.fingerprint);
    GitProcess r = runner();
    const std::string upstreamNow = trimmedText(probe(r, {"rev-parse", "--verify", "--quiet", "@{upstream}^{commit}"}));
    // A fetch or commit since the plan was made may have moved either end, and the pull must bring
    // in exactly what the plan described.
    if (!state.head || *state.head != plan.head || state.branch != plan.branch || upstreamNow != plan.target) {
        throw TovakError::staleSnapshot();
    }
    // Counts and tracked changes are read anew instead of being taken from the caller's plan. This
    // opens a second Operation while op is alive, so nesting has to stay possible.
    PullPlan fresh = pullPlan();
    if (std::optional<std::string> reason = fresh.blocked(kind)) throw TovakError::unsupported(*reason);

    // A pull writes the upstream's commits into the work tree as a merge or rebase does.
    std::vector<std::string> ignored;
    switch (kind) {
    case PullKind::fastForward: ignored = ignoredFilesInTheWay(writtenPaths("HEAD", plan.target, r), r); break;
    case PullKind::rebase: ignored = ignoredFilesInTheWay(rebaseWrittenPaths(plan.target, r), r); break;
    // Ahead 0 means HEAD is already contained in the target, so the merge would be a plain
    // fast-forward.
    case PullKind::merge: ignored = predictMerge(plan.target, fresh.ahead == 0, r).ignoredInTheWay; break;
    }
    if (std::optional<std::string> reason = ignoredFilesBlocker("拉取", ignored)) throw TovakError::unsupported(*reason);

    GitOutput out;
    switch (kind) {
    case PullKind::fastForward: out = probe(r, {"merge", "--ff-only", "--quiet", "--no-overwrite-ignore", plan.target}); break;
    case PullKind::rebase: out = probe(nonInteractiveRunner(), {"rebase", "--quiet", plan.target}); break;
    case PullKind::merge:
        // The message is given explicitly because git sees a bare commit here and could not name
        // the upstream branch itself.
        out = probe(nonInteractiveRunner(), {"merge", "--no-edit", "--quiet", "--no-overwrite-ignore", "-m",
                                             "Merge remote-tracking branch '" + plan.upstream + "' into " + plan.branch,
                                             plan.target});
        break;
    }
    if (out.status == 0) return PullOutcome::done(plan.head, currentHead().value_or(plan.head));

    switch (kind) {
    case PullKind::fastForward:
        // Matches git's English wording; a failure with other text ends in the general git error
        // below.
        if (contains(decodeUtf8Lossy(out.stderr_), "would be overwritten")) {
            throw TovakError::unsupported("远端改动和你没提交的改动碰到了同一些文件，没有拉取。先提交或暂放这些改动再拉取。");
        }
        break;
    case PullKind::rebase:
        // A rebase still in progress after the failure has stopped midway. It is left that way for
        // the user to continue or abandon, and pullPlan refuses until then.
        if (currentOperation(r) == RepositoryOperation::rebase) {
            return PullOutcome::conflict(RepositoryOperation::rebase, conflictedFiles(r));
        }
        break;
    case PullKind::merge:
        if (currentOperation(r) == RepositoryOperation::merge) {
            return PullOutcome::conflict(RepositoryOperation::merge, conflictedFiles(r));
        }
        break;
    }
    throw TovakError::git(out.status, trimmedError(out));
}

} // namespace tovak
