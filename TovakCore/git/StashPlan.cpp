// Restore plans of stashes: the files a stash holds, a trial merge of each side onto the restore
// base, the paths a restore touches and why it must not run now.
#include "TovakCore/git/BranchTypes.h"
#include "TovakCore/git/GitRepository.h"
#include "TovakCore/git/RevisionRead.h"
#include "TovakCore/git/Staging.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/base/Uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace tovak {

namespace {

// The fixed identity of the commits the system makes for itself.
const char* const internalName = "user.name=Tovak";
const char* const internalEmail = "user.email=tovak@localhost";

// Ids are joined with suffixes such as "^1" to form git arguments, so an empty id or one holding
// other characters has to be refused before that.
bool isHex(std::string_view id) { return !id.empty() && isAsciiHex(id); }

// "." and " " both mean no change in the index and "?" marks an untracked file. A conflict code
// such as "U" does count as staged here.
bool isStaged(const FileChange& f) { return f.indexCode != "." && f.indexCode != " " && f.indexCode != "?"; }

// "U" on either side is a conflict, so "AU" and "UD" match on a single code. Both added ("AA") and
// both deleted ("DD") carry no "U" and need the joined test, while "AM" is an ordinary staged file
// with later edits.
bool isConflicted(const FileChange& f) {
    std::string joined = f.indexCode + f.worktreeCode;
    return f.indexCode == "U" || f.worktreeCode == "U" || joined == "AA" || joined == "DD";
}

// The status is the exit code of merge-tree: 0 for a clean merge, 1 for conflicts, higher for a
// failure. trialMerge sets 128 itself when one of the two commits could not be made.
struct TrialMerge {
    int status = 0;
    std::string stdout_;
    std::string stderr_;
};

// The merge of `side` onto `base` with the stash's parent as the only merge base. git before 2.40
// has no "--merge-base", so both sides become commits whose one parent is that parent, which makes
// it their only common ancestor; the merged tree and the conflicts are the same.
TrialMerge trialMerge(const std::string& stash, const std::string& base, const std::string& side, bool namesOnly,
                      const GitProcess& runner) {
    const std::string parent = stash + "^1";
    std::string ours, theirs;
    try {
        // Peeling with "^{tree}" lets `base` be either a commit or the bare tree that restoreBase
        // returns when something is staged.
        ours = GitRepository::commitTree(base + "^{tree}", {parent}, "Tovak trial merge", runner);
        theirs = GitRepository::commitTree(side + "^{tree}", {parent}, "Tovak trial merge", runner);
    } catch (const TovakError& e) {
        // Only a failed git command becomes a result, which restorePlan turns into a blocker
        // because 128 is above 1. Other errors concern more than this one merge and go on to the
        // caller.
        if (e.kind() != TovakError::Kind::git) throw;
        return TrialMerge{128, {}, e.message()};
    }
    std::vector<std::string> arguments{"merge-tree", "--write-tree"};
    // With "-z" the output is the tree id and then the conflicted paths, NUL-terminated and
    // unquoted, so unusual file names survive. The other form serves callers that need just the
    // status and the tree.
    if (namesOnly) arguments.insert(arguments.end(), {"--name-only", "--no-messages", "-z"});
    else arguments.push_back("--no-messages");
    arguments.insert(arguments.end(), {ours, theirs});
    GitRunOptions allow;
    // Conflicts make merge-tree exit with 1, which is an answer here and must not be thrown as an
    // error.
    allow.allowFailure = true;
    GitOutput out = runner.run(arguments, allow);
    return TrialMerge{out.status, std::move(out.stdout_), std::move(out.stderr_)};
}

} // namespace

// Writes a commit object and returns its id, read from the output without the newline. No ref
// moves, so the commit stays unlisted until something stores its id, as saveStash does. The order
// of `parents` is kept and decides what "^1", "^2" and "^3" mean later. The message travels over
// standard input, so its text is never read as an option.
std::string GitRepository::commitTree(const std::string& tree, const std::vector<std::string>& parents, const std::string& message,
                                      const GitProcess& runner) {
    std::vector<std::string> arguments{"-c", internalName, "-c", internalEmail, "commit-tree", tree, "--no-gpg-sign"};
    for (const std::string& p : parents) arguments.insert(arguments.end(), {"-p", p});
    arguments.insert(arguments.end(), {"-F", "-"});
    GitRunOptions options;
    options.input = message + "\n";
    return std::string(trimNewlines(runner.run(arguments, options).text()));
}

// `option` is "--staged" or "--worktree" and picks which side is written. git restore works
// without overlay by default, so a tracked path that the tree lacks is removed, which is how
// deletions are carried over.
void GitRepository::restorePaths(const std::vector<std::string>& paths, const std::string& tree, const std::string& option,
                                 const GitProcess& runner) {
    // git restore refuses to run without a path, so having nothing to do must end here.
    if (paths.empty()) return;
    GitRunOptions options;
    options.input = pathspecInput(paths);
    runner.run({"restore", "--source=" + tree, option, "--no-recurse-submodules", "--pathspec-from-file=-", "--pathspec-file-nul"},
               options);
}

// Collects by path, with later sources replacing earlier ones: first the index side, then the work
// tree side, then the untracked files. The map also sorts the result by path. Each file keeps the
// base and target it was compared with, which stashDiff uses again.
std::vector<StashedFile> GitRepository::stashedFiles(const std::string& id, const GitProcess& runner) {
    if (!isHex(id)) throw TovakError::unsupported("无效的提交编号。");
    std::map<std::string, StashedFile> files;
    const std::string parent = id + "^1";
    // A file that was staged and then set back in the work tree differs only on this side; without
    // this pass it would be missing from the list.
    for (CommitFileChange& c : treeChanges(parent, id + "^2", runner)) {
        std::string path = c.path;
        files.insert_or_assign(path, StashedFile{std::move(c), parent, id + "^2"});
    }
    // A file changed on both sides ends up with this entry, so its diff shows the full change from
    // the parent and not just the staged part.
    for (CommitFileChange& c : treeChanges(parent, id, runner)) {
        std::string path = c.path;
        files.insert_or_assign(path, StashedFile{std::move(c), parent, id});
    }
    // The third parent exists only when the stash took untracked files along. git makes that
    // commit without a parent, so its files cannot be compared against `parent`.
    if (std::optional<std::string> untracked = resolveRevision(id + "^3", runner)) {
        std::string base = parentOrEmptyTree(*untracked, runner);
        for (CommitFileChange& c : treeChanges(base, *untracked, runner)) {
            std::string path = c.path;
            files.insert_or_assign(path, StashedFile{std::move(c), base, *untracked});
        }
    }
    std::vector<StashedFile> out;
    out.reserve(files.size());
    for (auto& [path, file] : files) out.push_back(std::move(file));
    return out;
}

// Works the restore out without changing the index or the work tree; the trial merges add only
// objects. A set `blocker` means the restore must not run. Conflicts alone do not set it when no
// tracked file is changed, because popStash then lets git write the conflict markers.
StashRestorePlan GitRepository::restorePlan(const std::string& id, const State& state, const std::optional<std::string>& base,
                                            const GitProcess& runner) {
    StashRestorePlan plan;
    plan.files = stashedFiles(id, runner);
    for (const StashedFile& f : plan.files) plan.paths.insert(f.change.path);
    // Without a base no merge can be tried, so the plan holds just the stash's own files and
    // paths. A missing head is told apart from an unfinished operation or conflict to give the
    // right message.
    if (!base) {
        plan.blocker = state.head ? "先完成当前的冲突处理，再拿回改动。" : "当前分支还没有提交。";
        return plan;
    }

    TrialMerge work = trialMerge(id, *base, id, true, runner);
    // The first piece is the merged tree and the rest are conflicted paths:
    // "<tree>\0a.txt\0b.txt\0" gives three pieces and the conflicts a.txt and b.txt.
    std::vector<std::string> pieces = splitNonEmpty(decodeUtf8Lossy(work.stdout_), '\0');
    std::string tree = pieces.empty() ? std::string() : std::string(trimNewlines(pieces.front()));
    // Status 1 passes, since a conflicted merge still prints a tree. The test for an empty tree
    // also guards the `pieces.begin() + 1` below, which needs at least one piece.
    if (work.status >= 2 || tree.empty() || !isAsciiHex(tree)) {
        plan.blocker = "无法确认是否能拿回：" + decodeUtf8Lossy(work.stderr_);
        return plan;
    }
    std::set<std::string> conflicts(pieces.begin() + 1, pieces.end());
    StashTreeChange worktree{tree, {}};
    // Only paths where the merged tree differs from the base are restored, so files the stash
    // leaves alone are not rewritten.
    for (const CommitFileChange& c : treeChanges(*base, tree, runner)) worktree.paths.push_back(c.path);
    plan.paths.insert(conflicts.begin(), conflicts.end());
    plan.paths.insert(worktree.paths.begin(), worktree.paths.end());
    plan.worktree = std::move(worktree);

    // Untracked files do not count, matching `cleanTracked` in popStash. The two tests must agree,
    // because popStash uses the trees of this plan only when tracked changes exist.
    bool anyTracked = false;
    bool anyStaged = false;
    for (const FileChange& f : state.files) {
        if (f.indexCode != "?") anyTracked = true;
        if (isStaged(f)) anyStaged = true;
    }

    // With no tracked changes popStash runs "stash apply --index", so a separate index tree is
    // needed only in the other case. If this merge is not clean, `plan.index` stays empty and the
    // staged part comes back as unstaged changes.
    if (conflicts.empty() && anyTracked) {
        TrialMerge index = trialMerge(id, *base, id + "^2", false, runner);
        if (index.status == 0) {
            StashTreeChange side{std::string(trimNewlines(decodeUtf8Lossy(index.stdout_))), {}};
            for (const CommitFileChange& c : treeChanges(*base, side.tree, runner)) side.paths.push_back(c.path);
            plan.paths.insert(side.paths.begin(), side.paths.end());
            plan.index = std::move(side);
        }
    }

    // Files whose work tree content is not in the index. A restore would write over them and no
    // merge has seen that content. Both names of a rename count.
    std::set<std::string> local;
    for (const FileChange& f : state.files) {
        if (f.indexCode == "?" || (f.worktreeCode != "." && f.worktreeCode != " ")) {
            local.insert(f.path);
            if (f.originalPath) local.insert(*f.originalPath);
        }
    }
    std::set<std::string> overlap = overlappingPaths(local, plan.paths);

    if (anyStaged) {
        std::set<std::string> staged;
        for (const FileChange& f : state.files) {
            if (!isStaged(f)) continue;
            staged.insert(f.path);
            if (f.originalPath) staged.insert(*f.originalPath);
        }
        // The base already contains the staged content. A staged file that equals the stash's
        // parent simply receives the stash's version, but one that differs would have both changes
        // mixed, so it blocks when the restore touches it too.
        std::set<std::string> changedSinceStash;
        for (const CommitFileChange& c : treeChanges(id + "^1", *base, runner)) {
            if (staged.count(c.path)) changedSinceStash.insert(c.path);
        }
        std::set<std::string> more = overlappingPaths(changedSinceStash, plan.paths);
        overlap.insert(more.begin(), more.end());
    }

    if (std::optional<std::string> untracked = resolveRevision(id + "^3", runner)) {
        StashTreeChange side{*untracked, {}};
        GitOutput listed = runner.run({"ls-tree", "-r", "--name-only", "-z", *untracked});
        // The names are taken as raw bytes, without the lossy decoding used above, because they
        // must match the names on disk exactly.
        for (std::string& path : splitNonEmpty(listed.stdout_, '\0')) {
            struct stat st;
            // An item of any kind in the way counts; the link itself is examined.
            if (::lstat(joinPath(runner.directory, path).c_str(), &st) == 0) overlap.insert(path);
            // Moved from only after the check above has used the path.
            side.paths.push_back(std::move(path));
        }
        plan.untracked = std::move(side);
    }

    // Overlap is reported before conflicts, since those files have to be dealt with first. The set
    // is sorted, so with six overlapping files the message names the first four in path order.
    if (!overlap.empty()) {
        std::vector<std::string> listed(overlap.begin(), overlap.end());
        if (listed.size() > 4) listed.resize(4);
        plan.blocker = "这些文件已有本机改动或同名文件，先处理后再拿回：" + join(listed, "、");
    } else if (!conflicts.empty() && anyTracked) {
        plan.blocker = "这批改动会有冲突。请先提交或暂放手上的改动，再拿回这批。";
    }
    plan.conflicts.assign(conflicts.begin(), conflicts.end());
    return plan;
}

// Returns the head when nothing is staged, otherwise the id of a tree holding the index. Returns
// nothing during an operation, with conflicts or without a commit; the conflict check must come
// first because git cannot write a tree from an unmerged index.
std::optional<std::string> GitRepository::restoreBase(const State& state, const GitProcess& runner) {
    if (currentOperation(runner)) return std::nullopt;
    for (const FileChange& f : state.files) {
        if (isConflicted(f)) return std::nullopt;
    }
    if (!state.head) return std::nullopt;
    bool anyStaged = false;
    for (const FileChange& f : state.files) anyStaged = anyStaged || isStaged(f);
    if (!anyStaged) return state.head;

    // The tree of the index as it is, written from a private copy so the real index (and git's
    // lock on it) is never touched.
    const std::string index = gitPaths(runner).index;
    const std::string copy = joinPath(safetyTemporaryDirectory(), "tovak-stash-index-" + makeUuid());
    // git locks an index through a file of the same name plus ".lock", so an interrupted run could
    // leave that beside the copy. Unlinking a name that does not exist does no harm.
    auto cleanup = [&] {
        ::unlink(copy.c_str());
        ::unlink((copy + ".lock").c_str());
    };
    try {
        int in = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) throw FileError("复制文件", index, errno);
        std::string bytes;
        {
            char buffer[65536];
            for (;;) {
                ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    // The error number is saved first because close may overwrite it.
                    int e = errno;
                    ::close(in);
                    throw FileError("复制文件", index, e);
                }
                if (n == 0) break;
                bytes.append(buffer, static_cast<size_t>(n));
            }
            ::close(in);
        }
        // O_EXCL and O_NOFOLLOW refuse a file or link already at that name, and mode 0600 keeps
        // the copy private to the user.
        int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) throw FileError("复制文件", copy, errno);
        bool written = writeAll(out, bytes);
        int e = errno;
        // A failing close can be the first sign of lost data, so it counts as a write error. It
        // does not replace an earlier one: the first error is what gets reported.
        if (::close(out) != 0 && written) {
            e = errno;
            written = false;
        }
        if (!written) throw FileError("复制文件", copy, e);

        Environment environment = runner.environment;
        // Only the index is redirected. The tree still goes into the repository's own object
        // store, so later commands with the normal runner can resolve its id.
        environment["GIT_INDEX_FILE"] = copy;
        GitProcess copyRunner(runner.directory, std::move(environment));
        std::string tree(trimNewlines(copyRunner.run({"write-tree"}).text()));
        cleanup();
        return tree;
    } catch (...) {
        cleanup();
        throw;
    }
}

std::map<std::string, StashRestorePlan> GitRepository::stashRestorePlans(const std::vector<std::string>& ids) {
    std::map<std::string, StashRestorePlan> plans;
    if (ids.empty()) return plans;
    Operation op(*this);
    GitProcess r = runner();
    State state = currentState();
    // State and base are read once for the whole batch, so the plans describe the same moment and
    // the index is copied at most once.
    std::optional<std::string> base = restoreBase(state, r);
    for (const std::string& id : ids) {
        // A repeated id would cost another set of trial merges for the same result.
        if (plans.count(id)) continue;
        plans.emplace(id, restorePlan(id, state, base, r));
    }
    return plans;
}

// An empty result does not prove a clean restore: a plan that stopped early with a blocker lists
// no conflicts either. An id that is not hexadecimal throws.
std::vector<std::string> GitRepository::stashConflicts(const std::string& id) {
    std::map<std::string, StashRestorePlan> plans = stashRestorePlans({id});
    auto it = plans.find(id);
    return it == plans.end() ? std::vector<std::string>{} : it->second.conflicts;
}

std::vector<std::string> GitRepository::stashFiles(const std::string& id) {
    Operation op(*this);
    std::vector<std::string> out;
    for (const StashedFile& f : stashedFiles(id, runner())) out.push_back(f.change.path);
    return out;
}

FileDiff GitRepository::stashDiff(const StashedFile& file) {
    Operation op(*this);
    return revisionDiff(file.base, file.target, file.change.path, file.change.status, runner(), false);
}

} // namespace tovak
