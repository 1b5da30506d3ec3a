#pragma once
#include "TovakCore/base/Json.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovak {

// Which side of a change is meant: the work tree against the index, or the index against HEAD.
enum class ChangeArea { working, staged };
std::string_view rawText(ChangeArea area);
std::optional<ChangeArea> changeAreaFromRaw(std::string_view raw);
inline constexpr ChangeArea allChangeAreas[] = {ChangeArea::working, ChangeArea::staged};

// One changed path as the status reports it. Status letters are single characters as porcelain
// v2 writes them; "." and " " both mean unmodified.
struct FileChange {
    std::string path;
    std::optional<std::string> originalPath;
    std::string indexCode;
    std::string worktreeCode;
    std::optional<bool> submodule;
    // An identity of the path's content at load time; takes no part in equality.
    std::optional<std::string> revision;

    FileChange() = default;
    // isSubmodule false stores no submodule flag (never false).
    FileChange(std::string path, std::optional<std::string> originalPath, std::string indexCode, std::string worktreeCode,
               bool isSubmodule);

    const std::string& id() const { return path; }
    bool isUntracked() const { return indexCode == "?"; }
    bool isSubmodule() const { return submodule.value_or(false); }
    bool isConflict() const;
    bool hasStaged() const;
    bool hasWorking() const;
    bool isNewInWorktree() const;

    friend bool operator==(const FileChange& a, const FileChange& b) {
        return a.path == b.path && a.originalPath == b.originalPath && a.indexCode == b.indexCode &&
               a.worktreeCode == b.worktreeCode && a.submodule == b.submodule;
    }
    size_t hash() const;

    Json toJson() const;
    static std::optional<FileChange> fromJson(const Json& json);
};

struct FileChangeHash {
    size_t operator()(const FileChange& c) const { return c.hash(); }
};

struct IgnoredPaths {
    std::set<std::string> directories;
    std::set<std::string> files;
    friend bool operator==(const IgnoredPaths&, const IgnoredPaths&) = default;
};

struct LineCount {
    std::int64_t added = 0;
    std::int64_t removed = 0;
    friend bool operator==(const LineCount&, const LineCount&) = default;
    // Reads git's `--numstat -z` output; what it cannot read it skips (binary files have no entry).
    static std::vector<std::pair<std::string, LineCount>> parseNumstat(std::string_view text);
};

struct CommitSummary {
    std::string id;
    std::string shortID;
    std::string subject;
    std::optional<double> date;  // seconds since 1970; stored in JSON as seconds since 2001

    Json toJson() const;
    static std::optional<CommitSummary> fromJson(const Json& json);
};

struct RemoteBranch {
    std::string name;    // below its remote; may contain "/"
    std::string remote;
    std::string object;
    std::string id() const { return remote + "/" + name; }
    friend bool operator==(const RemoteBranch&, const RemoteBranch&) = default;

    Json toJson() const;
    static std::optional<RemoteBranch> fromJson(const Json& json);
};

enum class RepositoryOperation { rebase, merge };
std::string_view rawText(RepositoryOperation op);
std::string_view title(RepositoryOperation op);  // "变基", "合并"
std::optional<RepositoryOperation> repositoryOperationFromRaw(std::string_view raw);

// The state of one repository at one moment.
struct RepositorySnapshot {
    std::string root;  // the work-tree root folder (a path; a file URL in JSON)
    std::string branch;
    std::optional<std::string> head;
    std::vector<FileChange> files;
    std::vector<CommitSummary> commits;
    std::vector<std::string> branches;
    std::vector<std::string> remotes;
    std::optional<std::vector<RemoteBranch>> remoteBranches;
    std::string fingerprint;
    std::optional<std::string> upstream;
    std::optional<std::int64_t> ahead;
    std::optional<std::int64_t> behind;
    std::optional<std::int64_t> unpushed;
    std::optional<RepositoryOperation> operation;
    std::optional<std::int64_t> stashCount;

    RepositorySnapshot() = default;
    // Parameters in this order (remote branches last); an absent unpushed count becomes the ahead count.
    RepositorySnapshot(std::string root, std::string branch, std::optional<std::string> head, std::vector<FileChange> files,
                       std::vector<CommitSummary> commits, std::vector<std::string> branches,
                       std::vector<std::string> remotes, std::string fingerprint, std::optional<std::string> upstream,
                       std::optional<std::int64_t> ahead, std::optional<std::int64_t> behind,
                       std::optional<std::int64_t> unpushed, std::optional<RepositoryOperation> operation,
                       std::optional<std::int64_t> stashCount,
                       std::optional<std::vector<RemoteBranch>> remoteBranches = std::nullopt);

    Json toJson() const;
    // Decoding does not apply the unpushed fallback; a missing required key fails the whole value.
    static std::optional<RepositorySnapshot> fromJson(const Json& json);
};

} // namespace tovak
