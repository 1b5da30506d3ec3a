// Parking and restoring changes: the stash list with each stash's restore plan, parking with
// the note rule, restoring (and taking back a restore that left conflicts), dropping, showing,
// and parking before a commit is reverted or picked into the work tree.
#include "Tovak/gitflows/GitFlows.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Uuid.h"

namespace tovak {

namespace {

using Work = std::pair<std::optional<UndoStep>, std::string>;

// A file with staged changes only counts when everything is parked but not with workTreeOnly. One
// that also has working changes counts in both cases.
bool parked(const FileChange& f, bool workTreeOnly) { return f.hasWorking() || f.isUntracked() || (!workTreeOnly && f.hasStaged()); }

} // namespace

void GitFlows::openStashes() {
    if (!model_.project.snapshot.get()) return;
    model_.flows.showStashes = true;
    loadStashes();
}

// Reads the list and the restore plans in one worker run, so the two belong together. restoreStash
// later looks up its plan in what is stored here.
Deferred<Done> GitFlows::loadStashes() {
    auto repository = model_.project.repository;
    if (!repository) return Deferred<Done>::resolved({});
    // Each load leaves its own id in the model. When two overlap, only the one started last still
    // matches on return; the older one's entries, and its error too, are dropped.
    const std::string request = makeUuid();
    model_.flows.stashRequest = request;
    struct Listed {
        std::vector<StashEntry> entries;
        std::map<std::string, StashRestorePlan> plans;
    };
    Deferred<Done> done;
    QPointer<GitFlows> self(this);
    model_.runner()
        .run(&model_, TaskHandle(),
             [repository](std::stop_token) {
                 Listed listed{repository->stashes(), {}};
                 std::vector<std::string> ids;
                 for (const StashEntry& e : listed.entries) ids.push_back(e.id);
                 listed.plans = repository->stashRestorePlans(ids);
                 return listed;
             })
        .then([self, request, done](const Outcome<Listed>& outcome) mutable {
            if (self && self->model_.flows.stashRequest == request) {
                if (outcome.ok()) {
                    self->model_.flows.stashEntries = outcome.get().entries;
                    self->model_.flows.stashPlans = outcome.get().plans;
                } else {
                    self->model_.reportFailure("读取暂放的改动失败", describe(outcome.error()));
                }
            }
            done.resolve({});
        });
    return done;
}

// Gives the first reason that applies, or nothing when parking may go ahead. A nullopt also
// promises the callers that a snapshot and a repository exist, which they rely on when they
// dereference the snapshot.
std::optional<std::string> GitFlows::stashBlocker(bool workTreeOnly) const {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    if (!snapshot || !model_.project.repository) return std::string("还没有打开项目。");
    // Text still in the editor is not on disk, so git would park the files without it.
    if (!unsaved().empty()) return std::string("编辑器里还有没保存的改动。先保存，再暂放。");
    if (snapshot->operation) return "先继续或放弃进行中的" + std::string(title(*snapshot->operation)) + "，再暂放改动。";
    if (std::any_of(snapshot->files.begin(), snapshot->files.end(), [](const FileChange& f) { return f.isConflict(); })) {
        return std::string("还有冲突没解决，先解决冲突再暂放改动。");
    }
    // git builds a stash on top of the current commit, so a repository without one cannot hold
    // any.
    if (!snapshot->head) return std::string("先完成第一次提交，才能暂放改动。");
    // Also true for an empty file list, so a clean work tree ends here.
    if (std::none_of(snapshot->files.begin(), snapshot->files.end(), [&](const FileChange& f) { return parked(f, workTreeOnly); })) {
        return std::string(workTreeOnly ? "没有未暂存的改动可以暂放。" : "没有可以暂放的改动。");
    }
    return std::nullopt;
}

void GitFlows::stashChanges(const std::string& typed, bool workTreeOnly) {
    if (model_.project.busy) return;
    if (auto reason = stashBlocker(workTreeOnly)) {
        model_.reportFailure("暂放改动失败", *reason);
        return;
    }
    // Can be dereferenced because stashBlocker has just returned nullopt, which it does only with
    // a snapshot present.
    const RepositorySnapshot& snapshot = *model_.project.snapshot.get();
    std::vector<std::string> paths;
    // The paths only feed the note; which changes are parked is settled by the choice between
    // stashWorking and stashAll below.
    for (const FileChange& f : snapshot.files)
        if (parked(f, workTreeOnly)) paths.push_back(f.path);
    const std::string note = stashNote(typed, paths);
    // Taken now, from the snapshot the checks above were made on, and handed to the repository
    // along with the request.
    const std::string fingerprint = snapshot.fingerprint;
    QPointer<GitFlows> self(this);
    runGitAction(
        "暂放改动：" + note,
        [note, fingerprint, workTreeOnly](GitRepository& repository) {
            StashEntry entry = workTreeOnly ? repository.stashWorking(note, fingerprint) : repository.stashAll(note, fingerprint);
            return Work{UndoStep::stash(StashUndo::pop(entry.id)), "已暂放：" + note + "。Ctrl+Alt+Z 可撤销。"};
        },
        {}, [self](bool) {
            // Reloaded only while the list is showing, since openStashes loads it afresh anyway.
            if (self && self->model_.flows.showStashes) self->loadStashes();
        });
}

void GitFlows::restoreStash(const StashEntry& entry) {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    const std::optional<std::string> path = root();
    if (!snapshot || !path || model_.project.busy) return;
    // Uses the plan from the last loadStashes. A stash with no plan there is not held back;
    // popStash then decides.
    if (auto it = model_.flows.stashPlans->find(entry.id); it != model_.flows.stashPlans->end() && it->second.blocker) {
        model_.reportFailure("拿回暂放的改动失败", *it->second.blocker);
        return;
    }
    const std::string fingerprint = snapshot->fingerprint;
    const std::string id = entry.id;
    // Set off the main thread, read after the work's result came back to it.
    auto conflicted = std::make_shared<bool>(false);
    QPointer<GitFlows> self(this);
    runGitAction(
        "拿回暂放的改动：" + entry.message,
        [id, fingerprint, conflicted](GitRepository& repository) {
            try {
                GitRepository::StashPop popped = repository.popStash(id, fingerprint);
                return Work{popped.undo, popped.notice.value_or("已拿回。Ctrl+Alt+Z 可重新暂放。")};
            } catch (...) {
                // The failure may have left conflicts in the files, so the state is read before
                // the error goes on. An error from this reading is swallowed, and conflicted then
                // stays false.
                try {
                    const GitRepository::State state = repository.currentState();
                    *conflicted = std::any_of(state.files.begin(), state.files.end(), [](const FileChange& f) { return f.isConflict(); });
                } catch (...) {
                }
                // Sends on the error of popStash; the inner catch has ended by now, so that is
                // again the current exception.
                throw;
            }
        },
        {}, [self, entry, conflicted, restoredIn = *path](bool) {
            if (!self) return;
            if (*conflicted) self->model_.flows.conflictedRestores.modify([&](StashEntryMap& map) { map[restoredIn] = entry; });
            if (self->model_.flows.showStashes) self->loadStashes();
        });
}

void GitFlows::takeBackConflictedRestore() {
    const std::optional<std::string> path = root();
    if (!path || model_.project.busy) return;
    // Stays empty when no conflicted restore was noted for this root, for instance one made
    // outside this run; undoConflictedRestore is then called without an id.
    std::optional<std::string> stash;
    if (auto it = model_.flows.conflictedRestores->find(*path); it != model_.flows.conflictedRestores->end()) stash = it->second.id;
    QPointer<GitFlows> self(this);
    runGitAction(
        "撤回拿回的改动",
        [stash](GitRepository& repository) {
            return Work{repository.undoConflictedRestore(stash), "文件回到了拿回之前，暂放的改动还在列表里。"};
        },
        [self, restoredIn = *path] {
            if (self) self->model_.flows.conflictedRestores.modify([&](StashEntryMap& map) { map.erase(restoredIn); });
        });
}

// The undo step is whatever repository.dropStash returns. The list is reloaded in either case, as
// an entry should vanish only if it is really gone.
void GitFlows::dropStash(const StashEntry& entry) {
    const std::string id = entry.id;
    QPointer<GitFlows> self(this);
    runGitAction(
        "删除暂放的改动：" + entry.message,
        [id](GitRepository& repository) { return Work{repository.dropStash(id), "已删除。Ctrl+Alt+Z 可撤销。"}; }, {},
        [self](bool) {
            if (self) self->loadStashes();
        });
}

// Asks for a fresh plan of this one stash instead of using flows.stashPlans, then diffs each file
// the plan names, in the plan's order. With no repository open the result is an empty list.
Deferred<std::vector<FileDiff>> GitFlows::stashDiffs(const std::string& id) {
    auto repository = model_.project.repository;
    if (!repository) return Deferred<std::vector<FileDiff>>::resolved({});
    return model_.runner().run(&model_, TaskHandle(), [repository, id](std::stop_token) {
        std::vector<FileDiff> diffs;
        for (const auto& [planned, plan] : repository->stashRestorePlans({id}))
            for (const StashedFile& file : plan.files) diffs.push_back(repository->stashDiff(file));
        return diffs;
    });
}

// Works in three steps inside one action: park everything, record the files the commit touches,
// apply the commit. All of it becomes one undo group, so a single undo takes back both the
// commit's changes and the parking.
void GitFlows::stashThenApplyCommit(const std::string& commit, GitRepository::ApplyKind kind) {
    if (model_.project.busy) return;
    if (!unsaved().empty()) {
        model_.reportFailure("仍有编辑草稿", "编辑器里还有没保存的改动。先保存，再暂放。");
        return;
    }
    // The id goes to git as a bare argument, so only hex digits get through, never an option or a
    // ref name. Empty text is ruled out separately.
    if (!isAsciiHex(commit) || commit.empty()) return;
    // Asked with false, as staged changes must be parked too for the commit to meet a clean tree.
    if (auto reason = stashBlocker(false)) {
        model_.reportFailure("暂放改动失败", *reason);
        return;
    }
    const RepositorySnapshot& snapshot = *model_.project.snapshot.get();
    std::vector<std::string> paths;
    for (const FileChange& f : snapshot.files) paths.push_back(f.path);
    const std::string note = stashNote("", paths);
    const std::string fingerprint = snapshot.fingerprint;
    const bool revert = kind == GitRepository::ApplyKind::revert;
    runGitAction((revert ? "暂放改动并还原 " : "暂放改动并摘取 ") + commit.substr(0, 7),
                 [note, fingerprint, commit, kind](GitRepository& repository) {
                     StashEntry entry = repository.stashAll(note, fingerprint);
                     // Recorded right after parking, before anything below can throw: the catch
                     // block undoes steps.front(), which has to be this pop.
                     std::vector<UndoStep> steps{UndoStep::stash(StashUndo::pop(entry.id))};
                     try {
                         // The commit's paths as they are now (the work tree is clean after parking):
                         // undo writes them back before the parked changes return.
                         GitRunOptions options;
                         // -z separates the names with NUL and leaves unusual ones unquoted, to
                         // match the split below. --root lists the files of a first commit as
                         // well, which has no parent to compare with.
                         const GitOutput touched = repository.runner().run(
                             {"diff-tree", "-r", "--no-commit-id", "--name-only", "-z", "--root", commit}, options);
                         steps.push_back(repository.captureWorktree(splitNonEmpty(touched.text(), '\0'), true));
                         // The fingerprint is read again because parking has changed the
                         // repository since the snapshot's one was taken.
                         repository.applyCommit(commit, kind, repository.currentState().fingerprint, true);
                     } catch (...) {
                         // Nothing of the commit was applied that undo could not take back; give
                         // the parked changes back now rather than leave them in the list.
                         std::exception_ptr failure = std::current_exception();
                         // If giving the changes back fails as well, that second error is dropped
                         // and the first one is reported.
                         try {
                             repository.undo(steps.front());
                         } catch (...) {
                         }
                         std::rethrow_exception(failure);
                     }
                     return Work{UndoStep::group(std::move(steps)), "已暂放改动（" + note + "），并把提交写进了工作区。Ctrl+Alt+Z 可撤销。"};
                 });
}

} // namespace tovak
