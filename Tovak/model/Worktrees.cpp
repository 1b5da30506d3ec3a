// The other worktrees of the open repository: the list with each one's status (a status read is
// reused for 60 seconds while the list is unchanged), opening one as a project, and removing the
// folders of clean ones while keeping their branches.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"

#include <QPointer>

namespace tovak {

namespace {

constexpr auto statusReuse = std::chrono::seconds(60);

// Paths that resolvedPath can't resolve fall back to their normalized text, so a folder that no
// longer exists still gives something to compare.
std::string realFolder(const std::string& path) { return resolvedPath(path).value_or(normalizePath(path)); }

} // namespace

// Works in two background steps: the list is read first, then the statuses, and the second step is
// skipped when the stored statuses may be reused. Each branch of the callbacks resolves the
// deferred with a plain Done, so a waiting caller learns that the refresh ended, not whether it
// read anything new.
Deferred<Done> TovakModel::refreshWorktrees(bool force) {
    if (!project.repository || !project.repositoryURL->has_value()) return Deferred<Done>::resolved({});
    auto repository = project.repository;
    const std::string url = *project.repositoryURL.get();
    Deferred<Done> done;
    QPointer<TovakModel> self(this);
    runner_->run(this, TaskHandle(), [repository](std::stop_token stop) {
               try {
                   return repository->worktrees(stop);
               } catch (const CancelledError&) {
                   // Cancellation is passed on instead of becoming an empty list, which would
                   // count as a good result below and go on to replace the stored statuses.
                   throw;
               } catch (...) {
                   return std::vector<WorktreeInfo>{};  // an unreadable list counts as empty
               }
           }).then([=](const Outcome<std::vector<WorktreeInfo>>& listed) mutable {
        // Another repository may have been opened while the list was read; comparing the URL keeps
        // one repository's worktrees out of another's state.
        if (!self || !listed.ok() || self->project.repositoryURL.get() != url) return done.resolve({});
        const auto infos = listed.get();
        GitFlowGroup& f = self->flows;
        std::vector<WorktreeInfo> current;
        for (const auto& w : f.worktrees.get()) current.push_back(w.info);
        const auto now = self->clock_->wallNow();
        // Reuse needs an equal list in the same order and a read less than 60 seconds old: after a
        // read at 12:00:00, a refresh at 12:00:59 stops here and one at 12:01:00 reads again.
        // `force` skips the whole test.
        if (!force && f.worktreesRead && now - *f.worktreesRead < statusReuse && infos == current) return done.resolve({});
        // Stamped before the statuses are read, so an unforced refresh that comes in meanwhile
        // with the list as stored doesn't start the same work again.
        f.worktreesRead = now;
        self->runner_->run(self.data(), TaskHandle(), [repository, infos](std::stop_token) {
                   return repository->worktreeStatuses(infos);
               }).then([=](const Outcome<std::vector<WorktreeStatus>>& statuses) mutable {
            // Checked a second time because the status read is another wait in which the model can
            // go away or the repository change.
            if (self && statuses.ok() && self->project.repositoryURL.get() == url) self->flows.worktrees = statuses.get();
            done.resolve({});
        });
    });
    return done;
}

// Both sides go through realFolder, so the open worktree is left out even when its path is spelled
// differently or leads through a link. With no repository open, the whole stored list is returned.
std::vector<WorktreeStatus> TovakModel::otherWorktrees() const {
    std::optional<std::string> open;
    if (const OptionalText& url = project.repositoryURL) open = realFolder(*url);
    std::vector<WorktreeStatus> out;
    for (const auto& w : flows.worktrees.get())
        if (!open || realFolder(w.info.path) != *open) out.push_back(w);
    return out;
}

// Worktrees without a branch can't match. The result is a copy, as the list searched is a
// temporary.
std::optional<WorktreeStatus> TovakModel::otherWorktree(const std::string& branch) const {
    for (auto& w : otherWorktrees())
        if (w.info.branch && *w.info.branch == branch) return w;
    return std::nullopt;
}

// A worktree already among the projects is opened by its stored rootPath; only an unknown folder
// goes through startOpening.
void TovakModel::openWorktree(const WorktreeStatus& worktree) {
    if (flows.showWorktrees) flows.showWorktrees = false;
    const std::string target = realFolder(worktree.info.path);
    for (const auto& p : project.projects.get()) {
        if (realFolder(p.rootPath) == target) {
            // Copied so that the argument doesn't refer into the project list, which opening a
            // project may change.
            const std::string root = p.rootPath;
            openProject(root);
            return;
        }
    }
    startOpening(worktree.info.path, {}, false);
}

// The state handed from one removal to the next. `removed` is both the number of folders deleted
// so far and the index of the next one, which holds because removal goes in order and stops at the
// first failure.
struct TovakModel::WorktreeCleanup {
    std::shared_ptr<GitRepository> repository;
    std::vector<WorktreeStatus> worktrees;
    size_t removed = 0;
};

// Sets `busy` for the whole run; cleanupNext clears it at either of its ends, after the last
// folder or at the first failure.
void TovakModel::cleanupWorktrees(const std::vector<WorktreeStatus>& worktrees) {
    if (project.busy || !project.repository || worktrees.empty()) return;
    project.busy = true;
    cleanupNext(std::make_shared<WorktreeCleanup>(WorktreeCleanup{project.repository, worktrees, 0}));
}

// Removes one folder per call and calls itself from the callback, so removals never overlap. With
// three worktrees and a failure on the second, the failure is reported, the activity says 1 was
// removed, and the third isn't tried.
void TovakModel::cleanupNext(std::shared_ptr<WorktreeCleanup> cleanup) {
    auto count = [](size_t n) { return "删掉了 " + std::to_string(n) + " 个工作树的文件夹，分支都还在。"; };
    if (cleanup->removed == cleanup->worktrees.size()) {
        project.busy = false;
        appendActivity("清理工作树", count(cleanup->removed), false);
        refreshWorktrees(true);
        return;
    }
    const WorktreeStatus worktree = cleanup->worktrees[cleanup->removed];
    auto repository = cleanup->repository;
    QPointer<TovakModel> self(this);
    runner_->run(this, TaskHandle(), [repository, worktree](std::stop_token) {
               repository->removeWorktree(worktree);
               return Done{};
           }).then([self, cleanup, worktree, count](const Outcome<Done>& outcome) {
        if (!self) return;
        if (!outcome.ok()) {
            self->project.busy = false;
            self->reportFailure("清理工作树失败", describe(outcome.error()));
            if (cleanup->removed > 0) self->appendActivity("清理工作树", count(cleanup->removed), false);
            // Forced, because after a failed removal the list can equal the stored one and the old
            // statuses would be reused.
            self->refreshWorktrees(true);
            return;
        }
        cleanup->removed += 1;
        // The folder is gone now, so its project is matched by the path as it was written too.
        const std::string gone = realFolder(worktree.info.path);
        ProjectList list = self->project.projects;
        auto it = std::find_if(list.begin(), list.end(), [&](const ProjectPreferences& p) {
            return realFolder(p.rootPath) == gone || normalizePath(p.rootPath) == normalizePath(worktree.info.path);
        });
        if (it != list.end()) {
            list.erase(it);
            self->project.projects = std::move(list);
            self->scheduleSave();
        }
        self->cleanupNext(cleanup);
    });
}

} // namespace tovak
