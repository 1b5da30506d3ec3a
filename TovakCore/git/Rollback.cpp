// Moving the branch back to an earlier commit of its own history, and restoring one file from a
// commit.
#include "TovakCore/git/BranchSupport.h"
#include "TovakCore/git/GitRepository.h"
#include "TovakCore/git/RevisionRead.h"

#include "TovakCore/base/Log.h"
#include "TovakCore/base/Text.h"

#include <exception>

namespace tovak {

namespace {

// Callers pass only what selects the commits. Output that is not a number counts as 0, while a
// failing git still throws.
std::int64_t commitCount(const GitProcess& runner, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"rev-list", "--count"});
    GitOutput out = runner.run(arguments);
    return parseInt(trimWhitespaceAndNewlines(out.text())).value_or(0);
}

} // namespace

// Changes nothing: it checks that the target is an earlier commit of the current history and
// records the head, which rollback later compares with the real one.
GitRepository::RollbackPlan GitRepository::rollbackPlan(const std::string& to) {
    Operation op(*this);
    GitProcess r = runner();
    std::string target = resolveCommit(to, r);
    std::optional<std::string> head = currentHead();
    if (!head) throw TovakError::unsupported("还没有任何提交。");
    if (*head == target) throw TovakError::unsupported("已经在这个提交上了。");
    GitRunOptions allow;
    allow.allowFailure = true;
    // Exit status 0 means ancestor. Any other status, an error included, refuses the plan.
    if (r.run({"merge-base", "--is-ancestor", target, *head}, allow).status != 0) {
        throw TovakError::unsupported("只能回滚到当前分支上更早的提交。");
    }
    const std::string range = target + ".." + *head;
    std::int64_t commits = commitCount(r, {range});
    // Leaves out commits reachable from a remote-tracking branch. With 5 commits in the range and
    // 2 found here, the plan's last field is 3, the commits already pushed.
    std::int64_t notPushed = commitCount(r, {range, "--not", "--remotes"});
    return RollbackPlan{target, *head, currentBranchRef(r), commits, commits - notPushed};
}

UndoStep GitRepository::rollback(const RollbackPlan& plan, RollbackMode mode, const std::string& expectedFingerprint) {
    Operation op(*this);
    requireFingerprint(expectedFingerprint);
    GitProcess r = runner();
    std::string ref = checkedOutRef(plan.branch, r);
    std::optional<std::string> head = currentHead();
    // The plan's counts and file lists hold only for the head it was made from, so a moved head
    // ends the rollback before anything is written.
    if (!head || *head != plan.head) throw TovakError::staleSnapshot();

    const bool discard = mode == RollbackMode::discardChanges;
    // Only this mode writes files. The other moves just the reference, so the undone commits'
    // changes remain in the index as staged.
    if (discard) gitops::refuseOverwritingIgnored("回滚", gitops::writtenPaths(plan.head, plan.target, r), r);
    GitRunOptions allow;
    allow.allowFailure = true;
    // The two-tree merge updates only paths that differ between the commits and refuses if that
    // would overwrite uncommitted changes; unrelated edits survive.
    if (discard && r.run({"read-tree", "-m", "-u", plan.head, plan.target}, allow).status != 0) {
        throw TovakError::unsupported(
            "没提交的改动和要回滚的文件有重叠，回滚会覆盖它们，所以没有执行。先提交或暂放改动，或者选「改动留在暂存区」。");
    }
    try {
        // The last argument is the expected old value: git moves the reference only if it still
        // points at plan.head. Moving it after the files means a refused file update leaves the
        // branch untouched.
        r.run({"update-ref", "-m", "Tovak：回滚", "--", ref, plan.target, plan.head});
    } catch (...) {
        // The reference stayed at the head: bring index and work tree back to it as well, so the
        // two agree again.
        if (discard) {
            try {
                r.run({"read-tree", "-m", "-u", plan.target, plan.head});
            } catch (const std::exception& e) {
                // Logged rather than thrown, so the caller gets the error that stopped the
                // rollback.
                logFailure("回滚失败后恢复工作区", e.what());
            }
        }
        throw;
    }
    if (discard) return UndoStep::reset(plan.head, plan.target, plan.branch);
    return UndoStep::head(plan.head, plan.target, plan.branch);
}

void GitRepository::restoreFile(const std::string& path, const std::string& commit, RestoreSide side) {
    Operation op(*this);
    GitProcess r = runner();
    const std::string& root = r.directory;
    std::string source = resolveCommit(commit, r);

    auto absent = [&] { writeWorktreeFile(WorktreeFile(path), root); };
    if (side == RestoreSide::before) {
        // The state before a commit is the one in its first parent; for a root commit there is
        // none, so the file is made absent.
        std::vector<std::string> pieces = splitNonEmpty(r.run({"rev-list", "--parents", "-n", "1", source}).text(), ' ');
        if (pieces.size() < 2) return absent();
        // The last parent on the line still carries the line break.
        source = std::string(trimWhitespaceAndNewlines(pieces[1]));
    }

    // An entry reads "100644 blob <id>", a tab, then the path; no output means the commit lacks
    // it.
    std::string listed = r.run({"ls-tree", "-z", source, "--", path}).stdout_;
    size_t tab = listed.find('\t');
    if (tab == std::string::npos) return absent();
    std::string_view named = std::string_view(listed).substr(tab + 1);
    while (!named.empty() && named.front() == '\0') named.remove_prefix(1);
    while (!named.empty() && named.back() == '\0') named.remove_suffix(1);
    // ls-tree can answer with another entry, as "dir/" lists the folder's contents, so the name
    // must match exactly.
    if (named != path) return absent();
    std::vector<std::string> fields = splitNonEmpty(std::string_view(listed).substr(0, tab), ' ');
    if (fields.size() != 3 || fields[1] != "blob") throw TovakError::unsupported(path + " 不是普通文件，无法恢复。");

    // The filters apply the conversions of a checkout, such as line endings.
    std::string bytes = r.run({"cat-file", "--filters", source + ":" + path}).stdout_;
    if (fields[0] == "120000") {
        // A checkout makes a symbolic link of such an entry, so the restore does the same.
        writeWorktreeFile(WorktreeFile(path, std::nullopt, std::nullopt, std::move(bytes)), root);
        return;
    }
    std::uint32_t permissions = 0644;
    try {
        WorktreeFile present = captureWorktreeFile(path, root, false);
        // Keeps the present file's mode without its execute bits; those come from the commit. A
        // present 0600 with a committed 100755 ends as 0711.
        if (present.permissions) permissions = *present.permissions & ~0111u;
    } catch (const std::exception&) {
        // Unreadable, too large or not a file: a plain file's mode.
    }
    if (fields[0] == "100755") permissions |= 0111;
    writeWorktreeFile(WorktreeFile(path, std::move(bytes), permissions), root);
}

} // namespace tovak
