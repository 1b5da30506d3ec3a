#pragma once
// The undo record of every destructive operation of the git layer, and the records it carries.
// Steps live in memory only; equality is the system's test of whether anything changed since a
// step was taken, so what it compares is binding.
#include "TovakCore/base/Sha256.h"
#include "TovakCore/git/RepositoryTypes.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovak {

// The on-disk copy of a captured file larger than 32 MiB: a private folder holding one file
// "contents". Shared by every copy of the record that holds it; the folder goes with the last holder.
class WorktreeBackup {
public:
    // Makes the backup of a regular file (defined with the capture code).
    static std::shared_ptr<const WorktreeBackup> copying(const std::string& path);

    WorktreeBackup(std::string directory, Sha256::Digest digest) : directory_(std::move(directory)), digest_(digest) {}
    ~WorktreeBackup();
    WorktreeBackup(const WorktreeBackup&) = delete;
    WorktreeBackup& operator=(const WorktreeBackup&) = delete;

    const std::string& directory() const { return directory_; }
    std::string contentsPath() const { return directory_ + "/contents"; }
    const Sha256::Digest& digest() const { return digest_; }
    friend bool operator==(const WorktreeBackup& a, const WorktreeBackup& b) { return a.digest_ == b.digest_; }

private:
    std::string directory_;
    Sha256::Digest digest_;
};

// One working-tree path as it was: absent (only path), a link (linkDestination), a regular file in
// memory (data, usually permissions) or a large regular file in a backup (backup, no data).
struct WorktreeFile {
    std::string path;
    std::optional<std::string> data;
    std::optional<std::uint32_t> permissions;
    std::optional<std::string> linkDestination;
    std::shared_ptr<const WorktreeBackup> backup;

    WorktreeFile() = default;
    WorktreeFile(std::string p, std::optional<std::string> d = std::nullopt, std::optional<std::uint32_t> perms = std::nullopt,
                 std::optional<std::string> link = std::nullopt)
        : path(std::move(p)), data(std::move(d)), permissions(perms), linkDestination(std::move(link)) {}

    friend bool operator==(const WorktreeFile& a, const WorktreeFile& b) {
        if (a.path != b.path || a.data != b.data || a.permissions != b.permissions || a.linkDestination != b.linkDestination) {
            return false;
        }
        if (!a.backup || !b.backup) return !a.backup && !b.backup;
        return *a.backup == *b.backup;
    }

    // {"path", "data" (Base64), "permissions", "linkDestination"}; the last three only when present.
    // A backup is never written, and a record read back has none.
    Json toJson() const;
    static std::optional<WorktreeFile> fromJson(const Json& json);
};

// One index entry as it was (stage 0 only); no mode and no object when the path had no entry.
struct IndexSnapshot {
    std::string path;
    std::optional<std::string> mode;
    std::optional<std::string> object;
    bool intentToAdd = false;
    friend bool operator==(const IndexSnapshot&, const IndexSnapshot&) = default;
};

// What a stash operation changed in the stash list.
struct StashUndo {
    enum class Kind { pop, push, store, drop };
    Kind kind = Kind::pop;
    std::string object;                              // pop, store, drop
    std::string message;                             // push, store, drop
    std::optional<std::string> expectedFingerprint;  // push

    static StashUndo pop(std::string object) { return {Kind::pop, std::move(object), {}, std::nullopt}; }
    static StashUndo push(std::string message, std::optional<std::string> fingerprint) {
        return {Kind::push, {}, std::move(message), std::move(fingerprint)};
    }
    static StashUndo store(std::string object, std::string message) { return {Kind::store, std::move(object), std::move(message), std::nullopt}; }
    static StashUndo drop(std::string object, std::string message) { return {Kind::drop, std::move(object), std::move(message), std::nullopt}; }
    friend bool operator==(const StashUndo&, const StashUndo&) = default;
};

// Where HEAD is: the short branch name (absent when detached) and the commit (absent when unborn).
struct BranchPosition {
    std::optional<std::string> branch;
    std::optional<std::string> object;
    friend bool operator==(const BranchPosition&, const BranchPosition&) = default;
};

// The undo data of a branch switch.
struct BranchSwitchUndo {
    enum class Kind { move, removeCreated, recreate };
    Kind kind = Kind::move;
    BranchPosition restore;
    BranchPosition current;
    std::optional<RemoteBranch> upstream;  // removeCreated, recreate

    static BranchSwitchUndo move(BranchPosition restore, BranchPosition current) {
        return {Kind::move, std::move(restore), std::move(current), std::nullopt};
    }
    static BranchSwitchUndo removeCreated(BranchPosition restore, BranchPosition current, std::optional<RemoteBranch> upstream) {
        return {Kind::removeCreated, std::move(restore), std::move(current), std::move(upstream)};
    }
    static BranchSwitchUndo recreate(BranchPosition restore, BranchPosition current, std::optional<RemoteBranch> upstream) {
        return {Kind::recreate, std::move(restore), std::move(current), std::move(upstream)};
    }
    friend bool operator==(const BranchSwitchUndo&, const BranchSwitchUndo&) = default;
};

// Everything removing a remote takes away: its configuration, its remote-tracking refs and the
// upstream settings of the branches that followed it.
struct RemoteRecord {
    struct Entry {
        std::string key;
        std::string value;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Ref {
        std::string name;
        std::string object;
        std::optional<std::string> symbolic;
        friend bool operator==(const Ref&, const Ref&) = default;
    };
    std::string name;
    std::vector<Entry> config;
    std::vector<Ref> refs;
    std::vector<Entry> upstreams;

    // The branches whose upstream settings go with the remote.
    std::vector<std::string> trackingBranches() const;
    friend bool operator==(const RemoteRecord&, const RemoteRecord&) = default;
};

class UndoStep {
public:
    struct Worktree { std::vector<WorktreeFile> files; friend bool operator==(const Worktree&, const Worktree&) = default; };
    struct Index { std::vector<IndexSnapshot> entries; friend bool operator==(const Index&, const Index&) = default; };
    struct Head {
        std::optional<std::string> restore, current, branch;
        friend bool operator==(const Head&, const Head&) = default;
    };
    struct Reset {
        std::string restore, current;
        std::optional<std::string> branch;
        friend bool operator==(const Reset&, const Reset&) = default;
    };
    struct Ref {
        std::string ref;
        std::optional<std::string> restore, current;
        friend bool operator==(const Ref&, const Ref&) = default;
    };
    struct RenameBranch { std::string from, to; friend bool operator==(const RenameBranch&, const RenameBranch&) = default; };
    struct BranchSwitch { BranchSwitchUndo undo; friend bool operator==(const BranchSwitch&, const BranchSwitch&) = default; };
    struct Move { std::string restore, current; friend bool operator==(const Move&, const Move&) = default; };
    struct Trash {
        std::string path;
        std::optional<std::string> trashed;
        friend bool operator==(const Trash&, const Trash&) = default;
    };
    struct Stash { StashUndo undo; friend bool operator==(const Stash&, const Stash&) = default; };
    struct Remote {
        std::optional<RemoteRecord> restore, current;
        friend bool operator==(const Remote&, const Remote&) = default;
    };
    struct Group {
        std::vector<UndoStep> steps;
        friend bool operator==(const Group& a, const Group& b);
    };

    using Value = std::variant<Worktree, Index, Head, Reset, Ref, RenameBranch, BranchSwitch, Move, Trash, Stash, Remote, Group>;

    UndoStep() : value(Group{}) {}
    template <class T, class = std::enable_if_t<std::is_constructible_v<Value, T&&>>>
    UndoStep(T&& v) : value(std::forward<T>(v)) {}

    static UndoStep worktree(std::vector<WorktreeFile> files) { return Worktree{std::move(files)}; }
    static UndoStep index(std::vector<IndexSnapshot> entries) { return Index{std::move(entries)}; }
    static UndoStep head(std::optional<std::string> restore, std::optional<std::string> current, std::optional<std::string> branch) {
        return Head{std::move(restore), std::move(current), std::move(branch)};
    }
    static UndoStep reset(std::string restore, std::string current, std::optional<std::string> branch) {
        return Reset{std::move(restore), std::move(current), std::move(branch)};
    }
    static UndoStep ref(std::string ref, std::optional<std::string> restore, std::optional<std::string> current) {
        return Ref{std::move(ref), std::move(restore), std::move(current)};
    }
    static UndoStep renameBranch(std::string from, std::string to) { return RenameBranch{std::move(from), std::move(to)}; }
    static UndoStep branchSwitch(BranchSwitchUndo undo) { return BranchSwitch{std::move(undo)}; }
    static UndoStep move(std::string restore, std::string current) { return Move{std::move(restore), std::move(current)}; }
    static UndoStep trash(std::string path, std::optional<std::string> trashed) { return Trash{std::move(path), std::move(trashed)}; }
    static UndoStep stash(StashUndo undo) { return Stash{std::move(undo)}; }
    static UndoStep remote(std::optional<RemoteRecord> restore, std::optional<RemoteRecord> current) {
        return Remote{std::move(restore), std::move(current)};
    }
    static UndoStep group(std::vector<UndoStep> steps) { return Group{std::move(steps)}; }

    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    template <class T> const T& as() const { return std::get<T>(value); }
    template <class T> const T* get() const { return std::get_if<T>(&value); }

    // The paths a step touches, to name the files in messages.
    std::vector<std::string> paths() const;

    friend bool operator==(const UndoStep& a, const UndoStep& b) { return a.value == b.value; }

    Value value;
};

inline bool operator==(const UndoStep::Group& a, const UndoStep::Group& b) { return a.steps == b.steps; }

} // namespace tovak
