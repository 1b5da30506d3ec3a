// Branches and tags: why switching is refused, switching (parking the changes first when the
// user asks), and the prompts for new, tracking, renamed and deleted branches and for tags.
#include "Tovak/gitflows/GitFlows.h"

#include "TovakCore/base/Text.h"

#include <algorithm>

namespace tovak {

namespace {

using Work = std::pair<std::optional<UndoStep>, std::string>;

// Switches branches and carries out the answers to branch and tag prompts. A switch is planned in
// the background by switchTo, then either runs at once or waits as a prompt in the model when the
// plan names a blocker; performBranchSwitch does the checkout, parking changes first if asked.
// Prompts live in the model's refPrompt, and confirmRefPrompt checks the typed name, clears the
// prompt and dispatches by kind. Changes to the repository go through runGitAction with the step
// that reverses them.
std::string switchTitle(const BranchSwitchTarget& target) {
    return (target.kind() == BranchSwitchTarget::Kind::local ? "切换到 " : "新建并切换到 ") + target.name();
}

} // namespace

// Returns the first reason found, unsaved editor text before conflicts. No value also comes back
// when there is no snapshot, so callers test for the snapshot themselves.
std::optional<std::string> GitFlows::branchSwitchBlocker() const {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    if (!snapshot) return std::nullopt;
    if (!unsaved().empty()) return std::string("先保存编辑器里的改动，再切换分支。");
    // Both tests are needed: files can be in conflict with no merge or rebase in progress, as
    // after restoring a stash.
    if (snapshot->operation ||
        std::any_of(snapshot->files.begin(), snapshot->files.end(), [](const FileChange& f) { return f.isConflict(); })) {
        return std::string("先完成当前的冲突处理，再切换分支。");
    }
    return std::nullopt;
}

std::optional<std::string> GitFlows::newBranchBlocker() const {
    if (auto reason = branchSwitchBlocker()) return reason;
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    // The snapshot is tested again because branchSwitchBlocker gives no reason when it is missing.
    // A repository before its first commit has no head to branch from.
    if (!snapshot || !snapshot->head) return std::string("先完成第一次提交。");
    return std::nullopt;
}

void GitFlows::checkoutBranch(const std::string& name) {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    if (!snapshot || name == snapshot->branch) return;
    switchTo(BranchSwitchTarget::local(name));
}

void GitFlows::checkoutRemoteBranch(const RemoteBranch& branch) {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    if (!snapshot || branchSwitchBlocker()) return;
    // A local branch already has this name, so the user is asked for another. With a local "main",
    // choosing the remote "main" opens the prompt instead of switching.
    if (std::find(snapshot->branches.begin(), snapshot->branches.end(), branch.name) != snapshot->branches.end()) {
        model_.flows.refPrompt = RefPrompt::trackBranch(branch);
        return;
    }
    switchTo(BranchSwitchTarget::remote(branch, branch.name));
}

void GitFlows::switchTo(const BranchSwitchTarget& target) {
    TovakModel& m = model_;
    auto repository = m.project.repository;
    const OptionalSnapshot& snapshot = m.project.snapshot;
    if (!repository || !snapshot || m.project.busy) return;
    // Checked here for every route in, since edits or conflicts may have appeared while a prompt
    // was open.
    if (auto reason = branchSwitchBlocker()) {
        m.project.errorMessage = *reason;
        return;
    }
    // Taken from the snapshot on display, so the plan is prepared against the state the user was
    // looking at.
    const std::string fingerprint = snapshot->fingerprint;
    QPointer<GitFlows> self(this);
    m.runner()
        .run(&m, TaskHandle(),
             [repository, target, fingerprint](std::stop_token) { return repository->prepareBranchSwitch(target, fingerprint); })
        .then([self, repository, target](const Outcome<BranchSwitchPlan>& outcome) {
            if (!self || self->model_.project.repository != repository) return;
            if (!outcome.ok()) {
                self->model_.reportFailure(switchTitle(target) + "失败", describe(outcome.error()));
                return;
            }
            // A switch that uncommitted changes stand in the way of asks first (the window's
            // dialog offers parking them when that clears the way).
            if (outcome.get().blocker) self->model_.flows.branchSwitchPrompt = outcome.get();
            else self->performBranchSwitch(outcome.get(), false);
        });
}

// Runs a prepared plan as one undoable action. With stashingFirst the changes are parked before
// the checkout, and both are undone together.
void GitFlows::performBranchSwitch(const BranchSwitchPlan& plan, bool stashingFirst) {
    TovakModel& m = model_;
    // Cleared before the snapshot test, so the dialog closes even when nothing can be run.
    m.flows.branchSwitchPrompt = std::nullopt;
    const OptionalSnapshot& snapshot = m.project.snapshot;
    if (!snapshot) return;
    std::vector<std::string> paths;
    for (const FileChange& f : snapshot->files) paths.push_back(f.path);
    // Built here from the snapshot so the work needs no access to the model. The empty typed note
    // makes stashNote describe the files by count and name.
    const std::string note = stashNote("", paths);
    runGitAction(switchTitle(plan.target), [plan, stashingFirst, note](GitRepository& repository) {
        if (!stashingFirst) return Work{repository.checkout(plan), "已" + switchTitle(plan.target) + "。Ctrl+Alt+Z 可切回。"};
        StashEntry entry = repository.stashAll(note, plan.fingerprint);
        // Made before the checkout is tried, because the catch block needs it to bring the changes
        // back.
        UndoStep parked = UndoStep::stash(StashUndo::pop(entry.id));
        try {
            // Parking has changed the work tree, so the plan's own fingerprint no longer describes
            // it; the state is read afresh for the checkout.
            UndoStep switched = repository.checkout(plan, repository.currentState().fingerprint);
            return Work{UndoStep::group({std::move(parked), std::move(switched)}),
                        "已暂放改动（" + note + "）并" + switchTitle(plan.target) + "。Ctrl+Alt+Z 切回并拿回改动。"};
        } catch (...) {
            // The switch did not happen: the parked changes go straight back.
            std::exception_ptr failure = std::current_exception();
            // A failure while restoring is swallowed, so the error that reaches the runner is the
            // one that stopped the switch.
            try {
                repository.undo(parked);
            } catch (...) {
            }
            std::rethrow_exception(failure);
        }
    });
}

// Deletes nothing itself: it finds out whether the branch has commits of its own and puts that
// into the prompt. The deletion runs from confirmRefPrompt.
Deferred<Done> GitFlows::askDeleteBranch(const std::string& name) {
    auto repository = model_.project.repository;
    if (!repository) return Deferred<Done>::resolved({});
    Deferred<Done> done;
    QPointer<GitFlows> self(this);
    model_.runner()
        .run(&model_, TaskHandle(), [repository, name](std::stop_token) { return repository->branchHasOwnCommits(name); })
        .then([self, repository, name, done](const Outcome<bool>& outcome) mutable {
            if (self && self->model_.project.repository == repository) {
                if (outcome.ok()) self->model_.flows.refPrompt = RefPrompt::deleteBranch(name, outcome.get());
                else self->model_.reportFailure("删除分支 " + name + "失败", describe(outcome.error()));
            }
            // Resolved on success, on failure and when the project has changed meanwhile, so a
            // waiting caller is released each time.
            done.resolve({});
        });
    return done;
}

std::optional<std::string> GitFlows::refNameProblem(const std::string& typed) const {
    const OptionalRefPrompt& prompt = model_.flows.refPrompt;
    if (!prompt) return std::nullopt;
    using Kind = RefPrompt::Kind;
    // Only these four kinds take a typed name. Confirmations such as deleting a branch arrive with
    // empty text and must not be refused as unnamed.
    if (prompt->kind != Kind::createAndSwitch && prompt->kind != Kind::trackBranch && prompt->kind != Kind::renameBranch &&
        prompt->kind != Kind::createTag) {
        return std::nullopt;
    }
    // Trimmed just as confirmRefPrompt does, so the name checked is the name used: " topic " is
    // judged as "topic".
    const std::string name(trimWhitespaceAndNewlines(typed));
    if (name.empty()) return std::string("填一个名字。");
    // Git would read a leading dash as an option rather than a name.
    if (startsWith(name, "-")) return std::string("名字不能以 - 开头。");
    // Tags and branches are separate namespaces in git, so a tag may share a branch's name and the
    // branch list doesn't apply.
    if (prompt->kind == Kind::createTag) return std::nullopt;
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    if (snapshot && std::find(snapshot->branches.begin(), snapshot->branches.end(), name) != snapshot->branches.end()) {
        return "已经有叫 " + name + " 的分支了。";
    }
    return std::nullopt;
}

void GitFlows::cancelRefPrompt() { model_.flows.refPrompt = std::nullopt; }

void GitFlows::confirmRefPrompt(const std::string& text, const std::string& message) {
    TovakModel& m = model_;
    const OptionalRefPrompt asked = m.flows.refPrompt;
    if (!asked) return;
    // Must come before the prompt is cleared, because refNameProblem reads its kind from there. A
    // refused name leaves the prompt open for another try.
    if (auto problem = refNameProblem(text)) {
        m.project.errorMessage = *problem;
        return;
    }
    // Cleared before dispatching, so a second confirmation finds no prompt and does nothing; the
    // copy taken above serves the rest.
    m.flows.refPrompt = std::nullopt;
    const RefPrompt prompt = *asked;
    const std::string name(trimWhitespaceAndNewlines(text));
    switch (prompt.kind) {
    case RefPrompt::Kind::createAndSwitch: switchTo(BranchSwitchTarget::newBranch(name)); return;
    case RefPrompt::Kind::trackBranch:
        if (prompt.remoteBranch) switchTo(BranchSwitchTarget::remote(*prompt.remoteBranch, name));
        return;
    case RefPrompt::Kind::renameBranch:
        if (name == prompt.name) return;
        runGitAction("改名分支 " + prompt.name + " → " + name, [prompt, name](GitRepository& repository) {
            return Work{repository.renameBranch(prompt.name, name), "已把分支 " + prompt.name + " 改名为 " + name + "。Ctrl+Alt+Z 可撤销。"};
        });
        return;
    case RefPrompt::Kind::deleteBranch:
        runGitAction("删除分支 " + prompt.name, [prompt](GitRepository& repository) {
            return Work{repository.deleteBranch(prompt.name), "已删除分支 " + prompt.name + "。Ctrl+Alt+Z 可撤销。"};
        });
        return;
    case RefPrompt::Kind::createTag: {
        const OptionalSnapshot& snapshot = m.project.snapshot;
        // A prompt opened without a commit tags the current head; with neither, the repository has
        // nothing to tag yet.
        const std::optional<std::string> commit = prompt.commit ? prompt.commit : (snapshot ? snapshot->head : std::nullopt);
        if (!commit) {
            m.project.errorMessage = std::string("先完成第一次提交。");
            return;
        }
        runGitAction("新建标签 " + name, [name, commit, message](GitRepository& repository) {
            // The tag is created on the full commit id; only the log text shortens it, so
            // "0123456789ab" reads "0123456".
            return Work{repository.createTag(name, *commit, message),
                        "已在 " + commit->substr(0, 7) + " 上新建标签 " + name + "。Ctrl+Alt+Z 可撤销。"};
        });
        return;
    }
    case RefPrompt::Kind::deleteTag:
        runGitAction("删除标签 " + prompt.name, [prompt](GitRepository& repository) {
            return Work{repository.deleteTag(prompt.name),
                        "已删除本地标签 " + prompt.name + "，远端的同名标签没有动。Ctrl+Alt+Z 可撤销。"};
        });
        return;
    // The prompt was the question whether to stop tracking, so confirming passes true.
    case RefPrompt::Kind::ignoreTracked: ignore(prompt.name, true); return;
    }
}

} // namespace tovak
