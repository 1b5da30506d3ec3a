#pragma once
// Value types of the git layer used by the members in GitRepositoryHistory.inc: commits of the
// history list, the detail of one commit, and the overview of branches and tags.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovak {

// One commit of the history list. `date` is the author time in seconds since 1970.
struct CommitNode {
    std::string id;
    std::vector<std::string> parents;
    std::string shortID;
    std::string author;
    std::string email;
    double date = 0;
    std::vector<std::string> refs;  // decorations in git's short form, in git's order
    std::string subject;

    bool isMerge() const { return parents.size() > 1; }
    friend bool operator==(const CommitNode&, const CommitNode&) = default;
};

// One changed file of a commit; `status` is the first letter of git's name-status field.
struct CommitFileChange {
    std::string path;
    std::string status;

    friend bool operator==(const CommitFileChange&, const CommitFileChange&) = default;
    size_t hash() const;
};

// One commit's detail, or the difference between two commits. `committerDate` is in seconds
// since 1970. `comparisonBase` is what `files` is measured against.
struct CommitDetail {
    std::string id;
    std::string message;
    std::string committer;
    double committerDate = 0;
    std::vector<CommitFileChange> files;
    std::optional<std::string> comparisonBase;
    bool comparesCommits = false;

    CommitDetail() = default;
    // Leaves comparisonBase absent and comparesCommits false.
    CommitDetail(std::string id, std::string message, std::string committer, double committerDate,
                 std::vector<CommitFileChange> files)
        : id(std::move(id)), message(std::move(message)), committer(std::move(committer)), committerDate(committerDate),
          files(std::move(files)) {}
    friend bool operator==(const CommitDetail&, const CommitDetail&) = default;
};

// Every local branch, remote-tracking branch and tag with its tip commit and upstream, the
// branch HEAD is on, and the few refs that matter most for the current work.
struct BranchOverview {
    struct Ref {
        enum class Kind { local, remote, tag };
        std::string ref;  // full ref name; the identity
        Kind kind = Kind::local;
        std::optional<std::string> remote;
        std::string branch;
        std::string commit;  // for an annotated tag, the tagged commit
        double date = 0;     // creator date, seconds since 1970
        std::optional<std::string> upstream;
        std::optional<std::int64_t> ahead;
        std::optional<std::int64_t> behind;
        bool upstreamGone = false;

        const std::string& id() const { return ref; }
        friend bool operator==(const Ref&, const Ref&) = default;
    };

    struct Comparison {
        enum class Side { local, upstream };
        std::string localRef;
        Side side = Side::local;

        // The local branch and its upstream, or nothing when the local ref is not a listed
        // local branch, has no upstream, or its upstream is not listed.
        std::optional<std::pair<Ref, Ref>> branches(const BranchOverview& overview) const;
        friend bool operator==(const Comparison&, const Comparison&) = default;
    };

    std::vector<Ref> refs;
    std::optional<std::string> current;
    std::vector<std::string> focus;  // full ref names, at most three

    // The first listed ref with that full name.
    const Ref* ref(std::string_view name) const;
    friend bool operator==(const BranchOverview&, const BranchOverview&) = default;
};

// Reads the history log written with "-z", "--decorate=short" and
// "--format=%H%x00%P%x00%h%x00%an%x00%ae%x00%at%x00%D%x00%s": eight NUL-ended fields per commit.
// Never fails: a record with an empty id is skipped, an unfinished last record dropped (one that
// only lacks its final NUL is kept), invalid UTF-8 replaced and an unreadable date taken as 0.
std::vector<CommitNode> parseCommitLog(std::string_view bytes);

// The same reading in pieces, as git writes the log: the commits each piece completes come out
// at once, and only the one record cut between pieces is held until its end arrives, so memory
// follows the commits rather than git's whole output. Feeding everything and finishing gives
// exactly parseCommitLog's result.
class CommitLogReader {
public:
    // Appends the commits that `piece` completes to `out`.
    void feed(std::string_view piece, std::vector<CommitNode>& out);
    // The end of the output: a last record that lacks only its final NUL is kept, any other
    // unfinished record dropped.
    void finish(std::vector<CommitNode>& out);

private:
    std::string pending_;  // the open record's bytes
    int fields_ = 0;       // NULs the open record holds
};

} // namespace tovak
