#pragma once
// Value types of the safety operations used by the members in GitRepositorySafety.inc.
#include "TovakCore/base/Error.h"
#include "TovakCore/git/DiffTypes.h"
#include "TovakCore/git/GitProcess.h"
#include "TovakCore/git/HistoryTypes.h"
#include "TovakCore/git/Stash.h"
#include "TovakCore/git/UndoTypes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// ---------------------------------------------------------------------------------------------
// Worktrees

// One worktree of a repository as `git worktree list --porcelain` lists it.
struct WorktreeInfo {
    std::string path;
    std::optional<std::string> branch;  // without "refs/heads/"; absent when detached
    std::optional<std::string> head;
    bool isMain = false;

    const std::string& id() const { return path; }
    // The branch, else the first 7 characters of the head, else "（无提交）".
    std::string title() const;
    friend bool operator==(const WorktreeInfo&, const WorktreeInfo&) = default;

    // Bare and prunable entries are left out; the first block of the listing is the main tree.
    static std::vector<WorktreeInfo> parse(std::string_view text);
    // The main working tree a linked worktree in `folder` belongs to, from its ".git" file.
    static std::optional<std::string> mainRoot(const std::string& folder);
};

// Which coding agent made a worktree, told from where it lives.
enum class WorktreeAgent { codex, claudeCode };
std::string_view rawText(WorktreeAgent agent);  // "codex", "claudeCode"
std::string_view title(WorktreeAgent agent);    // "Codex", "Claude Code"
std::optional<WorktreeAgent> worktreeAgentFromRaw(std::string_view raw);
// codex for a path holding "/.codex/worktrees/", else claudeCode for "/.claude/worktrees/".
std::optional<WorktreeAgent> guessWorktreeAgent(std::string_view path);

// What one worktree still holds.
struct WorktreeStatus {
    WorktreeInfo info;
    std::int64_t changes = 0;     // uncommitted entries (untracked folders count once)
    std::int64_t ownCommits = 0;  // reachable from its HEAD and from no other branch, remote or tag
    std::optional<double> modified;  // later of the index and HEAD file times, seconds since 1970
    bool unreadable = false;

    const std::string& id() const { return info.path; }
    std::optional<WorktreeAgent> agent() const { return guessWorktreeAgent(info.path); }
    bool hasWork() const { return changes > 0 || ownCommits > 0; }
    // Only a linked, readable, clean worktree whose own commits stay on a branch.
    bool canRemove() const;
    // The last two components of the path ("worktrees/fix-login").
    std::string folder() const;
    friend bool operator==(const WorktreeStatus&, const WorktreeStatus&) = default;
};

// ---------------------------------------------------------------------------------------------
// Stashes

// One file inside a stash and the two revisions its change lies between.
struct StashedFile {
    CommitFileChange change;
    std::string base;
    std::string target;

    const std::string& id() const { return change.path; }
    friend bool operator==(const StashedFile&, const StashedFile&) = default;
};

// A merged tree (or commit) and the paths it changes.
struct StashTreeChange {
    std::string tree;
    std::vector<std::string> paths;
    friend bool operator==(const StashTreeChange&, const StashTreeChange&) = default;
};

// Whether and how one stash can be taken back now.
struct StashRestorePlan {
    std::vector<StashedFile> files;       // sorted by path
    std::vector<std::string> conflicts;   // predicted conflicting paths, sorted
    std::optional<std::string> blocker;   // why it must not run now
    // For the restore and its take-back: every path the restore touches and the merged sides.
    std::set<std::string> paths;
    std::optional<StashTreeChange> worktree;
    std::optional<StashTreeChange> index;
    std::optional<StashTreeChange> untracked;
    friend bool operator==(const StashRestorePlan&, const StashRestorePlan&) = default;
};

// Removes the stash with this id at the position it has in a list read right now. The entry git
// reports as dropped is checked against the id: one that another program pushed meanwhile moved
// the positions, and a wrongly dropped entry is stored back and the drop tried again. An id that
// is not listed is no failure.
void dropStashEntry(const std::string& id, const GitProcess& runner);
// The stash list read the way every stash operation reads it (git's exit status is not looked at).
std::vector<StashEntry> readStashList(const GitProcess& runner);

// ---------------------------------------------------------------------------------------------
// Conflicts

struct ConflictBlock;

// A work-tree file with conflict markers, as text runs and blocks in file order.
class ConflictFile {
public:
    enum class Choice { ours, theirs, oursThenTheirs, theirsThenOurs };

    struct Segment;

    ConflictFile() = default;
    // Parses the markers; never fails. An empty text gives no segments.
    explicit ConflictFile(std::string_view text);

    const std::vector<Segment>& segments() const { return segments_; }
    std::vector<ConflictBlock> blocks() const;

    // The whole text with that block replaced, or nothing when no block has the index.
    std::optional<std::string> resolving(std::int64_t index, Choice choice) const;
    std::string resolvingAll(Choice choice) const;

    friend bool operator==(const ConflictFile&, const ConflictFile&);

private:
    std::vector<Segment> segments_;
};

struct ConflictBlock {
    std::int64_t index = 0;
    std::string ours;
    std::optional<std::string> base;
    std::string theirs;
    std::string oursLabel;
    std::string theirsLabel;
    std::string raw;  // the block's own lines, markers included, verbatim

    std::int64_t id() const { return index; }
    std::string text(ConflictFile::Choice choice) const;
    // Ours on the old (left) side, theirs on the new (right) side, both numbered from line 1.
    std::vector<AlignedDiffRow> alignedSides() const;
    friend bool operator==(const ConflictBlock&, const ConflictBlock&) = default;
};

struct ConflictFile::Segment {
    enum class Kind { text, conflict };
    Kind kind = Kind::text;
    std::string text;      // kind text: the run verbatim
    ConflictBlock block;   // kind conflict

    static Segment makeText(std::string text) { return {Kind::text, std::move(text), {}}; }
    static Segment makeConflict(ConflictBlock block) { return {Kind::conflict, {}, std::move(block)}; }
    // The segment as it stands in the file (a block as its raw lines).
    const std::string& fileText() const { return kind == Kind::text ? text : block.raw; }
    friend bool operator==(const Segment& a, const Segment& b) {
        if (a.kind != b.kind) return false;
        return a.kind == Kind::text ? a.text == b.text : a.block == b.block;
    }
};

inline bool operator==(const ConflictFile& a, const ConflictFile& b) { return a.segments_ == b.segments_; }

// ---------------------------------------------------------------------------------------------
// Undo refusal

// The files of an undo step were changed after the operation (by a terminal, an editor or
// another tool): undoing would overwrite those changes, so nothing was done. `paths` names all
// files of the step.
class StaleUndoError : public LocalizedError {
public:
    explicit StaleUndoError(std::vector<std::string> paths);
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::vector<std::string> paths_;
};

// ---------------------------------------------------------------------------------------------
// Capture and write-back of work-tree files

// Location of a repository-relative path under the root; refuses empty, absolute and ".." paths
// with TovakError::unsupported "路径不在项目内：" + path.
std::string projectFileURL(const std::string& path, const std::string& root);
// As projectFileURL, and every parent that exists must be a real folder (never a link), so no
// capture or write can leave the project through a parent.
std::string checkedFileURL(const std::string& path, const std::string& root);

// A working-tree path as it is now (links not followed). A regular file over 32 MiB without
// allowLargeFiles is refused; with it, it goes to a private on-disk backup.
WorktreeFile captureWorktreeFile(const std::string& path, const std::string& root, bool allowLargeFiles);
// The paths de-duplicated and sorted by their bytes, captured in that order.
std::vector<WorktreeFile> captureWorktreeFiles(const std::vector<std::string>& paths, const std::string& root,
                                               bool allowLargeFiles);
// Puts a captured path back: the data atomically with its permissions, the link, or nothing.
// Every parent is opened from the root without following links, so a parent swapped for a link
// at any moment cannot send the write out of the project.
void writeWorktreeFile(const WorktreeFile& file, const std::string& root);
// Puts the regular file or link at `path` under the folder `from` (a copy this process made, such
// as a checkout into a private folder) at the same path under root, the way writeWorktreeFile
// does: into a temporary file beside the target with the copy's mode, renamed over the target, so
// the target is at every moment its old or its new content.
void copyWorktreeFile(const std::string& path, const std::string& from, const std::string& root);

// Whether the stage-0 entry of `path` with this object id is an intent-to-add entry.
bool isIntentToAdd(const std::string& path, const std::string& object, const GitProcess& runner);
// git's ids of the empty file in both object formats.
const std::set<std::string>& emptyBlobIds();

// This process's private folder on disk for backups of large captures and temporary index copies:
// ${XDG_CACHE_HOME:-$HOME/.cache}/Tovak/tmp/<pid>-<start time> (ProcessIdentity), both levels
// 0700 and owned by the user (checked on every use). Its first use in a process runs
// removeLeftoversOfEndedProcessesOnce(); an orderly exit removes it when it is empty.
std::string safetyTemporaryDirectory();
// Removes the private folders of processes that no longer run, after removing from the projects
// the temporary ".tovak-" items that such a process left there when it ended halfway through a
// write-back (each is recorded in its process's folder before it is made). Never throws.
void removeLeftoversOfEndedProcesses() noexcept;
// The same, the first time it is called in a process: the operations that write work-tree files
// call it before they read the state, so a leftover is gone before they look at the project.
void removeLeftoversOfEndedProcessesOnce() noexcept;

} // namespace tovak
