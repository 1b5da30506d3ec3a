// Applying undo steps: every case puts back what its step recorded and returns the step that
// redoes it, refusing whenever the repository moved on in a way the undo would destroy.
#include "TovakCore/git/BranchSupport.h"
#include "TovakCore/git/BranchTypes.h"
#include "TovakCore/git/GitRepository.h"
#include "TovakCore/git/ProjectFilesSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>

namespace tovak {

namespace {

const char* const undoReflogMessage = "Tovak：撤销";

std::string branchName(const std::optional<std::string>& ref) {
    if (!ref) return "游离 HEAD";
    if (startsWith(*ref, "refs/heads/")) return ref->substr(11);
    return *ref;
}

// Moves ref R from `current` back to `restore` with git's old-value check, which is what refuses
// the undo when R moved since the step was recorded.
void moveRefBack(const GitProcess& runner, const std::string& ref, const std::optional<std::string>& restore,
                 const std::optional<std::string>& current) {
    if (restore) {
        runner.run({"update-ref", "-m", undoReflogMessage, "--", ref, *restore, current.value_or("")});
    } else if (current) {
        runner.run({"update-ref", "-d", "--", ref, *current});
    }
}

// The opened folder an item is put back into; its missing parents were just made.
projectfiles::ParentFolder openDestination(const std::string& root, const std::string& path) {
    projectfiles::ParentFolder to = projectfiles::openParent(root, path, projectfiles::kDestinationLink);
    if (!to.folder) throw TovakError::unsupported("改名失败：" + systemErrorText(ENOENT));
    return to;
}

} // namespace

StaleUndoError::StaleUndoError(std::vector<std::string> paths)
    : LocalizedError("这些文件又被改过（终端、编辑器或其他工具），撤销会覆盖那些改动，所以没有执行：\n" + join(paths, "\n")),
      paths_(std::move(paths)) {}

std::string GitRepository::checkedOutRef(const std::optional<std::string>& branch, const GitProcess& runner) {
    std::optional<std::string> current = currentBranchRef(runner);
    if (current && branch && *current == *branch) return *branch;
    if (!current && !branch) return "HEAD";
    throw TovakError::unsupported("这一步记录在「" + branchName(branch) + "」上，现在在「" + branchName(current) + "」。切回「" +
                                  branchName(branch) + "」再撤销，免得改错分支。");
}

UndoStep GitRepository::undo(const UndoStep& step) {
    Operation op(*this);
    removeLeftoversOfEndedProcessesOnce();
    return applyUndo(step, nullptr);
}

UndoStep GitRepository::undo(const UndoStep& step, const std::optional<UndoStep>& expected, std::vector<std::string>* notices) {
    // One operation from the comparison to the last write: nothing of ours interleaves, and the
    // files are compared right before they are written.
    Operation op(*this);
    removeLeftoversOfEndedProcessesOnce();
    if (expected && recapture(*expected) != *expected) throw StaleUndoError(step.paths());
    return applyUndo(step, notices);
}

UndoStep GitRepository::applyUndo(const UndoStep& step, std::vector<std::string>* notices) {
    if (const auto* w = step.get<UndoStep::Worktree>()) {
        GitProcess r = runner();
        const std::string& root = r.directory;
        std::vector<WorktreeFile> present;
        present.reserve(w->files.size());
        for (const WorktreeFile& recorded : w->files) present.push_back(captureWorktreeFile(recorded.path, root, true));
        std::vector<const WorktreeFile*> changed;
        for (size_t i = 0; i < w->files.size(); ++i) {
            if (w->files[i] == present[i]) continue;
            changed.push_back(&present[i]);
            try {
                writeWorktreeFile(w->files[i], root);
            } catch (...) {
                std::exception_ptr failure = std::current_exception();
                for (auto it = changed.rbegin(); it != changed.rend(); ++it) writeWorktreeFile(**it, root);
                std::rethrow_exception(failure);
            }
        }
        return UndoStep::worktree(std::move(present));
    }
    if (const auto* i = step.get<UndoStep::Index>()) {
        std::vector<std::string> paths;
        for (const IndexSnapshot& e : i->entries) paths.push_back(e.path);
        UndoStep present = captureIndex(paths);
        restoreIndex(i->entries);
        return present;
    }
    if (const auto* h = step.get<UndoStep::Head>()) {
        GitProcess r = runner();
        std::string ref = checkedOutRef(h->branch, r);
        moveRefBack(r, ref, h->restore, h->current);
        return UndoStep::head(h->current, h->restore, h->branch);
    }
    if (const auto* s = step.get<UndoStep::Reset>()) {
        GitProcess r = runner();
        std::string ref = checkedOutRef(s->branch, r);
        GitRunOptions allow;
        allow.allowFailure = true;
        GitOutput head = r.run({"rev-parse", "--verify", "--quiet", "HEAD"}, allow);
        if (trimWhitespaceAndNewlines(head.text()) != s->current) {
            throw TovakError::unsupported("之后又有了新的提交或切换，撤销会丢掉它们，所以没有执行。");
        }
        gitops::refuseOverwritingIgnored("撤销", gitops::writtenPaths(s->current, s->restore, r), r);
        GitOutput moved = r.run({"read-tree", "-m", "-u", s->current, s->restore}, allow);
        if (moved.status != 0) {
            throw TovakError::unsupported("没提交的改动和要恢复的文件有重叠，撤销会覆盖它们，所以没有执行。先提交或暂放改动。");
        }
        r.run({"update-ref", "-m", undoReflogMessage, "--", ref, s->restore, s->current});
        return UndoStep::reset(s->current, s->restore, s->branch);
    }
    if (const auto* f = step.get<UndoStep::Ref>()) {
        GitProcess r = runner();
        // Redoing a branch deletion is a deletion: the branch may have been checked out since.
        if (!f->restore && f->current && startsWith(f->ref, "refs/heads/")) requireBranchNotInUse(f->ref.substr(11), r);
        moveRefBack(r, f->ref, f->restore, f->current);
        return UndoStep::ref(f->ref, f->current, f->restore);
    }
    if (const auto* b = step.get<UndoStep::RenameBranch>()) {
        GitProcess r = runner();
        r.run({"branch", "-m", "--", b->to, b->from});
        return UndoStep::renameBranch(b->to, b->from);
    }
    if (const auto* m = step.get<UndoStep::Move>()) {
        GitProcess r = runner();
        projectFileURL(m->current, r.directory);
        projectFileURL(m->restore, r.directory);
        createParentFolders(m->restore, r.directory);
        // Both sides through folders opened from the root without following links, so a parent
        // swapped for a link meanwhile cannot move anything into or out of the project.
        projectfiles::ParentFolder from = projectfiles::openParent(r.directory, m->current, projectfiles::kSourceLink);
        projectfiles::ParentFolder to = openDestination(r.directory, m->restore);
        if (!from.folder) throw TovakError::unsupported("改名失败：" + systemErrorText(ENOENT));
        projectfiles::renameBetween(from.folder.get(), from.leaf, to.folder.get(), to.leaf, m->restore);
        return UndoStep::move(m->current, m->restore);
    }
    if (const auto* t = step.get<UndoStep::Trash>()) {
        if (!t->trashed) return trashItem(t->path);
        GitProcess r = runner();
        struct stat st;
        if (::lstat(t->trashed->c_str(), &st) != 0) {
            throw TovakError::unsupported("废纸篓里已经找不到 " + t->path + " 了（可能已经清空或被放回），没法撤销。");
        }
        projectFileURL(t->path, r.directory);
        createParentFolders(t->path, r.directory);
        projectfiles::ParentFolder to = openDestination(r.directory, t->path);
        projectfiles::renameBetween(AT_FDCWD, *t->trashed, to.folder.get(), to.leaf, t->path);
        projectfiles::forgetTrashRecord(*t->trashed);
        return UndoStep::trash(t->path, std::nullopt);
    }
    if (const auto* b = step.get<UndoStep::BranchSwitch>()) return UndoStep::branchSwitch(undoBranchSwitch(b->undo));
    if (const auto* s = step.get<UndoStep::Stash>()) return undoStash(s->undo, notices);
    if (const auto* rm = step.get<UndoStep::Remote>()) return undoRemote(rm->restore, rm->current);

    const auto& group = step.as<UndoStep::Group>();
    std::vector<UndoStep> redo;
    redo.reserve(group.steps.size());
    for (auto it = group.steps.rbegin(); it != group.steps.rend(); ++it) {
        try {
            redo.push_back(applyUndo(*it, notices));
        } catch (...) {
            std::exception_ptr failure = std::current_exception();
            // Redo what this group already undid, in the order the members were first performed.
            for (auto back = redo.rbegin(); back != redo.rend(); ++back) applyUndo(*back, nullptr);
            std::rethrow_exception(failure);
        }
    }
    return UndoStep::group(std::move(redo));
}

} // namespace tovak
