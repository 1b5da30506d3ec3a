/*
 * Plans, performs and reverses branch switches. A plan records the repository fingerprint and the
 * commit its target resolved to; performSwitch reads both again and refuses if either differs,
 * then changes the branch through git switch and returns the matching undo. Undoing checks that
 * HEAD is still where the switch left it and returns the opposite step, so undo and redo can
 * alternate. Positions are a branch and a commit, either of which may be absent. The public
 * operations hold an Operation while the helpers below them run.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"

#include <algorithm>

namespace tovak {

using namespace gitops;

namespace {

const char* const kFinishConflicts = "先完成当前的冲突处理，再切换分支。";
const char* const kSwitchMoved = "分支或提交已经变了，无法撤销这次切换。";

// Common to every switch here: a missing name must not turn into a new tracking branch, ignored
// files must not be overwritten, and submodule work trees stay as they are whatever the
// configuration says. A refusal by git is thrown by run.
void runSwitch(const GitProcess& runner, const std::vector<std::string>& arguments) {
    std::vector<std::string> full = {"switch", "--no-guess", "--no-overwrite-ignore", "--no-recurse-submodules"};
    full.insert(full.end(), arguments.begin(), arguments.end());
    run(runner, full);
}

} // namespace

// "a/b/c" gives "a" and "a/b"; the path itself is not included, and a path without a slash gives
// nothing.
std::vector<std::string> folderPrefixes(std::string_view path) {
    std::vector<std::string> out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/') out.emplace_back(path.substr(0, i));
    }
    return out;
}

// Returns the members of `paths` that cannot coexist with `others`: the same path, a path that is
// a folder there, or one lying below a file there. With others {"docs/readme", "src"}, "docs"
// collides as a folder and "src/a.c" through its prefix "src", while "x" does not.
std::set<std::string> overlappingPaths(const std::set<std::string>& paths, const std::set<std::string>& others) {
    std::set<std::string> folders;
    for (const std::string& other : others) {
        for (std::string& prefix : folderPrefixes(other)) folders.insert(std::move(prefix));
    }
    std::set<std::string> result;
    for (const std::string& p : paths) {
        bool collides = others.count(p) || folders.count(p);
        if (!collides) {
            for (const std::string& prefix : folderPrefixes(p)) {
                if (others.count(prefix)) {
                    collides = true;
                    break;
                }
            }
        }
        if (collides) result.insert(p);
    }
    return result;
}

// Checks that the switch is possible and returns the commit it would end on. It runs when planning
// and again just before switching, so it must not change anything.
std::string GitRepository::resolveSwitchTarget(const BranchSwitchTarget& target, const State& state,
                                               const GitProcess& runner) {
    if (currentOperation(runner)) throw TovakError::unsupported(kFinishConflicts);
    // Conflicts can remain with no operation in progress, for example after applying a stash, so
    // the files are checked too.
    for (const FileChange& file : state.files) {
        if (file.isConflict()) throw TovakError::unsupported(kFinishConflicts);
    }
    const std::string& name = target.name();
    validateBranchName(name, runner);
    std::optional<std::string> local = resolveRevision("refs/heads/" + name, runner);
    switch (target.kind()) {
    case BranchSwitchTarget::Kind::local: {
        if (!local) throw TovakError::unsupported("本地分支「" + name + "」不存在。");
        // The listing includes this work tree itself, so the current branch would otherwise be
        // reported as used elsewhere.
        if (state.branch != name) {
            GitOutput out = run(runner, {"worktree", "list", "--porcelain"});
            for (const WorktreeInfo& worktree : WorktreeInfo::parse(out.text())) {
                if (worktree.branch && *worktree.branch == name) {
                    throw TovakError::unsupported("分支「" + name + "」正在另一个工作树使用：\n" + worktree.path);
                }
            }
        }
        return *local;
    }
    case BranchSwitchTarget::Kind::newBranch:
        if (local) throw TovakError::unsupported("本地分支「" + name + "」已经存在。");
        if (!state.head) throw TovakError::unsupported("先完成第一次提交，再从当前提交新建分支。");
        return *state.head;
    case BranchSwitchTarget::Kind::remote: {
        if (local) throw TovakError::unsupported("本地分支「" + name + "」已经存在。");
        const RemoteBranch& remote = *target.remoteBranch();
        const std::string ref = "refs/remotes/" + remote.remote + "/" + remote.name;
        std::optional<std::string> commit;
        // A remote branch name such as "x~1" is an expression, not a remote-tracking branch.
        if (isRefName(ref, runner)) commit = resolveRevision(ref, runner);
        if (!commit) throw TovakError::unsupported("远端分支「" + remote.remote + "/" + remote.name + "」不存在。");
        return *commit;
    }
    }
    throw TovakError::unsupported("本地分支「" + name + "」不存在。");
}

BranchSwitchPlan GitRepository::prepareBranchSwitch(const BranchSwitchTarget& target, const std::string& expectedFingerprint) {
    Operation op(*this);
    State state = requireFingerprint(expectedFingerprint);
    GitProcess r = runner();
    const std::string commit = resolveSwitchTarget(target, state, r);
    // With no commit yet, or the same commit on both sides, there are no two trees to compare and
    // nothing can block. A new branch always ends here, since its target is HEAD's commit.
    if (!state.head || *state.head == commit) return BranchSwitchPlan(target, state.fingerprint, std::nullopt, false, commit);

    // A two-tree merge as a dry run lets git judge whether local changes survive, without touching
    // index or files. Refusal is an expected answer, hence a probe.
    GitOutput dry = probe(r, {"read-tree", "--dry-run", "-m", "-u", "--no-recurse-submodules", *state.head, commit});
    if (dry.status == 0) return BranchSwitchPlan(target, state.fingerprint, std::nullopt, false, commit);

    // Renames are off so that the old and the new path both appear, and -z keeps unusual names
    // unquoted.
    GitOutput diff = run(r, {"diff", "--name-only", "--no-renames", "-z", *state.head, commit});
    std::set<std::string> differing;
    for (std::string& path : splitNonEmpty(diff.text(), '\0')) differing.insert(std::move(path));
    std::set<std::string> changed;
    for (const FileChange& file : state.files) {
        changed.insert(file.path);
        // An uncommitted rename can collide at either end.
        if (file.originalPath) changed.insert(*file.originalPath);
    }
    std::set<std::string> collisions = overlappingPaths(changed, differing);
    bool submodule = std::any_of(state.files.begin(), state.files.end(),
                                 [&](const FileChange& f) { return f.isSubmodule() && collisions.count(f.path); });
    // When no listed change explains the refusal, or a submodule is involved, stashing is not
    // offered, as a stash does not save changes inside a submodule. git's own message becomes the
    // blocker.
    if (collisions.empty() || submodule) {
        return BranchSwitchPlan(target, state.fingerprint, trimmedError(dry), false, commit);
    }
    std::string blocker = "切换分支会碰到这些没提交的改动：\n";
    size_t listed = 0;
    for (const std::string& path : collisions) {  // a std::set is already in ascending order
        // At most eight paths are shown: with ten collisions the loop stops before the ninth.
        if (listed == 8) break;
        if (listed++) blocker += '\n';
        blocker += path;
    }
    return BranchSwitchPlan(target, state.fingerprint, std::move(blocker), true, commit);
}

// `afterStashing` is the fingerprint taken once the changes were stashed. Stashing alters the
// state, so the plan's own fingerprint and blocker no longer apply, but its target commit must
// still match.
UndoStep GitRepository::checkout(const BranchSwitchPlan& plan, const std::optional<std::string>& afterStashing) {
    Operation op(*this);
    if (!afterStashing) {
        if (plan.blocker) throw TovakError::unsupported(*plan.blocker);
        return performSwitch(plan, plan.fingerprint);
    }
    return performSwitch(plan, *afterStashing);
}

// Skips the dry run, so uncommitted changes in the way surface as git's own failure during the
// switch.
UndoStep GitRepository::checkout(const std::string& branch, const std::string& expectedFingerprint) {
    Operation op(*this);
    State state = requireFingerprint(expectedFingerprint);
    GitProcess r = runner();
    BranchSwitchTarget target = BranchSwitchTarget::local(branch);
    std::string commit = resolveSwitchTarget(target, state, r);
    return performSwitch(BranchSwitchPlan(target, state.fingerprint, std::nullopt, false, commit), state.fingerprint);
}

UndoStep GitRepository::performSwitch(const BranchSwitchPlan& plan, const std::string& expectedFingerprint) {
    State state = requireFingerprint(expectedFingerprint);
    GitProcess r = runner();
    const std::string commit = resolveSwitchTarget(plan.target, state, r);
    // The fingerprint alone is not relied on for the target: a branch that moved since planning is
    // caught here.
    if (commit != plan.object) throw TovakError::staleSnapshot();

    // Must be recorded before HEAD moves. The branch stays empty on a detached HEAD, the object on
    // a branch without commits.
    BranchPosition restore;
    if (std::optional<std::string> ref = currentBranchRef(r); ref && startsWith(*ref, "refs/heads/")) {
        restore.branch = ref->substr(11);
    }
    restore.object = state.head;
    BranchPosition current{plan.target.name(), commit};

    switch (plan.target.kind()) {
    case BranchSwitchTarget::Kind::local:
        moveToPosition(current, r);
        return UndoStep::branchSwitch(BranchSwitchUndo::move(restore, current));
    case BranchSwitchTarget::Kind::newBranch:
        createSwitchBranch(current, std::nullopt, r);
        return UndoStep::branchSwitch(BranchSwitchUndo::removeCreated(restore, current, std::nullopt));
    case BranchSwitchTarget::Kind::remote:
        createSwitchBranch(current, plan.target.remoteBranch(), r);
        return UndoStep::branchSwitch(BranchSwitchUndo::removeCreated(restore, current, plan.target.remoteBranch()));
    }
    throw TovakError::staleSnapshot();
}

// A branch with a commit is switched to, a branch without one becomes an orphan again, and a
// commit alone is checked out detached. With neither, nothing happens.
void GitRepository::moveToPosition(const BranchPosition& position, const GitProcess& runner) {
    if (position.branch) {
        std::optional<std::string> object;
        if (isBranchName(*position.branch, runner)) object = resolveRevision("refs/heads/" + *position.branch, runner);
        if (object) {
            // The branch must still hold the recorded commit; one recorded as having none but
            // existing now is refused as well.
            if (position.object != object) throw TovakError::staleSnapshot();
            runSwitch(runner, {"--", *position.branch});
        } else {
            // A branch that had a commit but is gone must not come back as an empty orphan.
            if (position.object) throw TovakError::staleSnapshot();
            runSwitch(runner, {"--orphan", *position.branch});
        }
        return;
    }
    if (!position.object) return;
    runSwitch(runner, {"--detach", *position.object});
}

void GitRepository::createSwitchBranch(const BranchPosition& position, const std::optional<RemoteBranch>& upstream,
                                       const GitProcess& runner) {
    if (!position.branch || !position.object) throw TovakError::staleSnapshot();
    if (!isBranchName(*position.branch, runner) || resolveRevision("refs/heads/" + *position.branch, runner)) {
        throw TovakError::staleSnapshot();
    }
    if (upstream) {
        const std::string ref = "refs/remotes/" + upstream->remote + "/" + upstream->name;
        std::optional<std::string> commit;
        if (isRefName(ref, runner)) commit = resolveRevision(ref, runner);
        // git starts the branch at whatever the ref holds now, so the ref has to match the
        // recorded commit first. The ref, not the id, is passed on because tracking needs it.
        if (commit != position.object) throw TovakError::staleSnapshot();
        runSwitch(runner, {"--track", "-c", *position.branch, ref});
    } else {
        runSwitch(runner, {"--no-track", "-c", *position.branch, *position.object});
    }
}

// Returns the step that reverses this one by swapping the positions: undoing main to topic yields
// a move with topic to restore and main as current.
BranchSwitchUndo GitRepository::undoBranchSwitch(const BranchSwitchUndo& undo) {
    Operation op(*this);
    GitProcess r = runner();
    State state = currentState();

    const BranchPosition& current = undo.current;
    // HEAD must be on the recorded branch, or detached if none was recorded, and at the same
    // commit. One new commit on the branch is enough to refuse.
    bool holds = !currentOperation(r);
    if (holds) {
        std::optional<std::string> ref = currentBranchRef(r);
        if (current.branch) holds = ref == "refs/heads/" + *current.branch;
        else holds = !ref;
    }
    if (holds) holds = state.head == current.object;
    if (!holds) throw TovakError::unsupported(kSwitchMoved);

    switch (undo.kind) {
    case BranchSwitchUndo::Kind::move:
        moveToPosition(undo.restore, r);
        return BranchSwitchUndo::move(undo.current, undo.restore);
    case BranchSwitchUndo::Kind::removeCreated: {
        if (!current.branch) throw TovakError::staleSnapshot();
        // Leaving comes first, since git does not delete the branch that is checked out. Forcing
        // the deletion loses no later commits, because the tip was just found equal to the
        // recorded one.
        moveToPosition(undo.restore, r);
        GitOutput deleted = probe(r, {"branch", "-D", "--", *current.branch});
        if (deleted.status != 0) {
            // Goes back to the branch that could not be deleted, so that HEAD again matches this
            // undo.
            try {
                moveToPosition(current, r);
            } catch (const std::exception&) {
                // The deletion's failure is what the user needs to see.
            }
            throw gitFailure(deleted);
        }
        // The upstream is carried along so that recreating the branch can restore its tracking.
        return BranchSwitchUndo::recreate(undo.current, undo.restore, undo.upstream);
    }
    case BranchSwitchUndo::Kind::recreate:
        createSwitchBranch(undo.restore, undo.upstream, r);
        return BranchSwitchUndo::removeCreated(undo.current, undo.restore, undo.upstream);
    }
    throw TovakError::unsupported(kSwitchMoved);
}

} // namespace tovak
