// Pulling: fetch, plan, show the exact command, run it bound to the plan's fingerprint, and the
// rebase or merge a pull may stop in — continued or abandoned here, with the undo entry back to
// where the pull started once it is complete.
#include "Tovak/gitflows/GitFlows.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/git/RemoteTypes.h"

namespace tovak {

namespace {

using PullKind = GitRepository::PullKind;
using PullOutcome = GitRepository::PullOutcome;

// Fetches and plans a pull, runs it once confirmed, and follows a rebase or merge that stops at
// conflicts. The plan waits in the model's flow state between openPull and confirmPull, and slow
// work runs in lambdas holding copies, with results applied in callbacks that first check this
// object still exists. A conflicted pull records its starting head under the repository root.
// Continuing the rebase turns that record into one undo entry when the last conflict is gone, and
// abandoning the operation drops it.
std::string pullTitle(PullKind kind) {
    switch (kind) {
    case PullKind::fastForward: return "拉取（快进）";
    case PullKind::rebase: return "拉取（变基）";
    case PullKind::merge: return "拉取（合并）";
    }
    return "拉取";
}

// Text for the activity log; it names every conflicted file, while conflictStopText cuts its list
// at six.
std::string stopMessage(RepositoryOperation operation, const std::vector<std::string>& files) {
    return std::string(title(operation)) + "时有冲突，停在中途：\n" + join(files, "\n");
}

} // namespace

void GitFlows::openPull() {
    TovakModel& m = model_;
    auto repository = m.project.repository;
    const std::optional<std::string> path = root();
    if (m.project.busy || !repository || !path || !m.project.snapshot.get()) return;
    m.flows.showPull = true;
    m.flows.pullLoading = true;
    // With the old plan cleared, confirmPull returns early until the new one arrives, so a pull
    // can't run on an outdated plan while the fetch is going on.
    m.flows.pullPlan = std::nullopt;
    m.flows.pullProblem = std::nullopt;
    const Environment environment = m.project.commandEnvironment;
    const std::string fetchRoot = *path;
    QPointer<GitFlows> self(this);
    struct Planned {
        bool fetched = false;
        GitRepository::PullPlan plan;
    };
    m.runner()
        .run(&m, TaskHandle(),
             [repository, fetchRoot, environment](std::stop_token) {
                 Planned planned;
                 // A false result doesn't stop the work: the plan is still made, from what the
                 // repository already holds, and the callback then leaves the last fetch time
                 // alone.
                 planned.fetched = GitRepository::fetch(fetchRoot, environment, fetchTimeout);
                 planned.plan = repository->pullPlan();
                 return planned;
             })
        .then([self, repository](const Outcome<Planned>& outcome) {
            // The user may have opened another project during the fetch; a plan for the former
            // repository must not land in the new one's state.
            if (!self || self->model_.project.repository != repository) return;
            TovakModel& m = self->model_;
            m.flows.pullLoading = false;
            if (!outcome.ok()) {
                // Error text can quote a remote's URL, so URLs are masked before the message is
                // shown.
                m.flows.pullProblem = GitRemote::maskURLs(describe(outcome.error()));
                return;
            }
            const GitRepository::PullPlan& plan = outcome.get().plan;
            if (outcome.get().fetched) {
                m.flows.lastFetch = m.clock().wallNow();
                m.flows.fetchProblem = std::nullopt;
            }
            // Commits of one's own cannot be fast-forwarded over; rebasing keeps the history straight.
            m.flows.pullKind = plan.ahead > 0 ? PullKind::rebase : PullKind::fastForward;
            m.flows.pullPlan = plan;
        });
}

void GitFlows::confirmPull() {
    TovakModel& m = model_;
    const OptionalPullPlan& planned = m.flows.pullPlan;
    const OptionalSnapshot& snapshot = m.project.snapshot;
    if (!planned || !snapshot || m.project.busy) return;
    // Plan and kind are copied because the work outlives this call and finishPull clears the
    // model's plan.
    const GitRepository::PullPlan plan = *planned;
    const PullKind kind = m.flows.pullKind;
    // The plan stays in place when the chosen kind is blocked, so another kind can still be
    // confirmed.
    if (auto reason = plan.blocked(kind)) {
        m.flows.pullProblem = *reason;
        return;
    }
    // The work can return only an undo step and a log text, so the full outcome travels to the
    // success callback through this shared slot.
    auto result = std::make_shared<std::optional<PullOutcome>>();
    QPointer<GitFlows> self(this);
    runGitAction(
        pullTitle(kind),
        [plan, kind, result](GitRepository& repository) {
            // The plan's fingerprint and heads bind the pull: a fetch or a change since it was
            // planned refuses before anything runs.
            PullOutcome outcome = repository.pull(kind, plan);
            *result = outcome;
            // A conflict is returned as a normal result rather than thrown, since finishPull runs
            // only on success. It carries no undo step because the pull isn't complete yet.
            if (outcome.kind == PullOutcome::Kind::conflict) {
                return std::pair<std::optional<UndoStep>, std::string>{std::nullopt, stopMessage(outcome.operation, outcome.files)};
            }
            std::optional<UndoStep> step;
            // Equal heads mean the branch didn't move and there is nothing to undo. A branch that
            // went from A to B gets a step that resets it from B to A.
            if (outcome.before != outcome.after) step = UndoStep::reset(outcome.before, outcome.after, "refs/heads/" + plan.branch);
            return std::pair<std::optional<UndoStep>, std::string>{
                step, "已运行 " + plan.command(kind) + "，拉取了 " + std::to_string(plan.behind) + " 个提交。Ctrl+Alt+Z 可撤销。"};
        },
        [self, plan, kind, result] {
            if (self && *result) self->finishPull(plan, kind, **result);
        });
}

// Closes the pull sheet and forgets the plan for either outcome; only a conflict goes on to record
// the start and explain the stop.
void GitFlows::finishPull(const GitRepository::PullPlan& plan, PullKind, const PullOutcome& outcome) {
    TovakModel& m = model_;
    m.flows.showPull = false;
    m.flows.pullPlan = std::nullopt;
    if (outcome.kind != PullOutcome::Kind::conflict) return;
    const OptionalSnapshot& snapshot = m.project.snapshot;
    // continueRebase and abandonOperation look the record up by the snapshot's root, so that
    // spelling of the path is preferred as key.
    const std::string rootPath = snapshot ? snapshot->root : root().value_or("");
    m.flows.pullStartHeads[rootPath] = PullStart{plan.head, "refs/heads/" + plan.branch, "拉取"};
    m.showSideTab(SideTab::changes);
    m.project.errorMessage = conflictStopText(outcome.operation == RepositoryOperation::merge, outcome.files);
}

void GitFlows::continueRebase() {
    TovakModel& m = model_;
    const OptionalSnapshot& snapshot = m.project.snapshot;
    if (!snapshot || m.project.busy) return;
    const std::string rootPath = snapshot->root;
    // Ties the continuation to the state the user last saw; the repository receives this
    // fingerprint with the request.
    const std::string fingerprint = snapshot->fingerprint;
    struct Continued {
        std::optional<PullOutcome> stopped;
        std::string head;
    };
    auto result = std::make_shared<std::optional<Continued>>();
    QPointer<GitFlows> self(this);
    runGitAction(
        "继续变基",
        [fingerprint, result](GitRepository& repository) {
            // Braced initializers are evaluated left to right, so the head is read after the
            // rebase has moved on, not before.
            Continued continued{repository.continueRebase(fingerprint), repository.currentHead().value_or("")};
            *result = continued;
            // A later commit can conflict in turn. The recorded start stays untouched, so the user
            // can resolve and continue as often as needed.
            if (continued.stopped) {
                return std::pair<std::optional<UndoStep>, std::string>{
                    std::nullopt, stopMessage(RepositoryOperation::rebase, continued.stopped->files)};
            }
            // No step is returned here: afterRebaseCompleted pushes one that spans the whole
            // rebase back to its start.
            return std::pair<std::optional<UndoStep>, std::string>{std::nullopt, "变基完成。"};
        },
        [self, result, rootPath] {
            if (!self || !*result) return;
            if (const auto& stopped = (*result)->stopped) {
                self->model_.project.errorMessage = conflictStopText(false, stopped->files);
                return;
            }
            self->afterRebaseCompleted(rootPath, (*result)->head);
        },
        [self, rootPath](bool succeeded) {
            // The delivery sheet comes back only once the snapshot shows the finished rebase.
            if (!self || !succeeded || !self->pendingDelivery_.count(rootPath)) return;
            // Erased before the hooks run, so one finished rebase reopens the sheet once.
            self->pendingDelivery_.erase(rootPath);
            self->hooks_.openDelivery();
            self->hooks_.preflightDelivery();
        });
}

void GitFlows::afterRebaseCompleted(const std::string& rootPath, const std::string& head) {
    TovakModel& m = model_;
    // The erase both tests and consumes the delivery mark, and this happens even when no starting
    // head was recorded.
    const bool forDelivery = m.commit.deliveryAfterRebase.erase(rootPath) > 0;
    if (forDelivery) pendingDelivery_.insert(rootPath);
    auto it = m.flows.pullStartHeads.find(rootPath);
    // Without a recorded start there is no known head to go back to, so no undo entry is pushed.
    if (it == m.flows.pullStartHeads.end()) return;
    // Copied first, because erasing the entry invalidates what the iterator refers to.
    const PullStart start = it->second;
    m.flows.pullStartHeads.erase(it);
    // An empty head means none could be read; an unchanged one leaves nothing to undo.
    if (head.empty() || head == start.head) return;
    m.pushUndo(forDelivery ? "变基" : start.title + "（变基）", UndoStep::reset(start.head, head, start.branch), std::nullopt);
}

void GitFlows::abandonOperation() {
    TovakModel& m = model_;
    const OptionalSnapshot& snapshot = m.project.snapshot;
    if (!snapshot || m.project.busy) return;
    const std::string rootPath = snapshot->root;
    // The fallback only words the action title; the log message names the operation the repository
    // reports as aborted.
    const std::string word(title(snapshot->operation.value_or(RepositoryOperation::rebase)));
    QPointer<GitFlows> self(this);
    runGitAction(
        "放弃" + word,
        [](GitRepository& repository) {
            GitRepository::AbortOutcome aborted = repository.abortOperation();
            std::string message = "已放弃" + std::string(title(aborted.operation)) + "，分支和文件回到了开始前。";
            // Edits made while it was stopped that the abort overwrote come back with undo.
            if (aborted.undo) message += "停下期间的改动被覆盖了，Ctrl+Alt+Z 可以拿回。";
            return std::pair<std::optional<UndoStep>, std::string>{aborted.undo, message};
        },
        [self, rootPath] {
            if (!self) return;
            // Runs only after a successful abort. If it fails, the records remain and a continued
            // rebase can still get its undo entry.
            self->model_.flows.pullStartHeads.erase(rootPath);
            self->model_.commit.deliveryAfterRebase.erase(rootPath);
        });
}

} // namespace tovak
