#pragma once
#include "TovakCore/git/FileStamp.h"
#include "TovakCore/git/GitProcess.h"
#include "TovakCore/git/RepositoryTypes.h"
#include "TovakCore/git/Stash.h"
#include "TovakCore/git/UndoTypes.h"
#include "TovakCore/git/TovakError.h"

#include "TovakCore/git/DiffTypes.h"
#include "TovakCore/git/HistoryTypes.h"
#include "TovakCore/git/GraphTypes.h"
#include "TovakCore/git/BranchTypes.h"
#include "TovakCore/git/SafetyTypes.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovak {

// The one object through which everything reads or changes one git repository. It runs one
// operation at a time: an operation holds the object's executor from one suspension point to the
// next, and gives it up only while a long read runs (performRead), so a read's result may be
// older than the next operation and whatever acts on it goes through the fingerprint guard.
//
// Operations are synchronous and meant for background threads. Read operations take an optional
// stop token and check it before and after their long read; mutations do not.
class GitRepository {
public:
    struct GitPaths {
        std::string index;
        std::string rebaseMerge;
        std::string rebaseApply;
        std::string mergeHead;
        std::string attributes;
    };

    // The digest of the index file kept between status reads.
    struct IndexDigest {
        FileStamp stamp;
        std::string bytes;  // 32-byte SHA-256 of the index contents
    };

    // Content tokens of changed paths kept between status reads: a path whose stamp settled
    // before the read began and is unchanged keeps its token without being read again.
    // Looked up by path views, without making a text of each path first.
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view>{}(path); }
    };
    using ContentTokens = std::unordered_map<std::string, std::pair<FileStamp, std::string>, PathHash, std::equal_to<>>;

    struct State {
        std::string branch;  // "HEAD" when the status names none
        std::optional<std::string> head;
        std::vector<FileChange> files;
        std::string fingerprint;  // 64 lower-case hex digits
        std::optional<std::string> upstream;
        std::optional<std::int64_t> ahead;
        std::optional<std::int64_t> behind;
    };

    enum class ReadStage { git, parse };

    // One command of a parallel read: git arguments and whether a non-zero exit is allowed.
    struct ParallelCommand {
        std::vector<std::string> arguments;
        bool allowFailure = false;
    };

    // Kept tokens are shared, never changed once made: a read where every path kept its stamp
    // hands on the very map it was given.
    using SharedTokens = std::shared_ptr<const ContentTokens>;

    struct StatusRead {
        State state;
        double duration = 0;  // seconds the status command took
        std::optional<IndexDigest> indexDigest;
        SharedTokens tokens;
    };

    // Holds the object's executor for the synchronous steps of one operation; nests on the
    // same thread. Every operation, including those of other areas, starts with one.
    class Operation {
    public:
        explicit Operation(GitRepository& repository);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        GitRepository& repository_;
    };

    GitRepository(std::string url, Environment environment = {}, bool largeRepository = false);
    virtual ~GitRepository();
    GitRepository(const GitRepository&) = delete;
    GitRepository& operator=(const GitRepository&) = delete;

    const std::string& initialURL() const { return initialURL_; }
    const Environment& environment() const { return environment_; }

    virtual void setLargeRepository(bool large);
    virtual double lastStatusDuration() const { return lastStatusDuration_.load(); }

    // The git-directory paths, asked of git once per object.
    virtual GitPaths gitPaths(const GitProcess& runner);
    // The runner rooted at the work tree's top level, found once per object.
    virtual GitProcess runner();

    // Runs a long read with its own copy of the runner while the object's executor is given up.
    // A started read runs to its end even if the caller was cancelled.
    template <class F>
    auto performRead(F&& read, const GitProcess& runner) -> std::invoke_result_t<F&, const GitProcess&> {
        Suspension suspension(*this);
        const GitProcess copy = runner;
        return read(copy);
    }

    // A fresh status read on the executor; stores the index digest and duration.
    virtual State currentState();
    // The fingerprint guard: the current state when its fingerprint equals `expected`, otherwise
    // TovakError::staleSnapshot before anything changed.
    State requireFingerprint(std::string_view expected);
    // The same guard with a read of the caller's beside the status read, on another thread with a
    // runner of its own (it touches no repository object). Its failure passes on only when the
    // fingerprint held.
    using BesideRead = std::function<void(const GitProcess&)>;
    State requireFingerprint(std::string_view expected, const BesideRead& beside);
    // A fresh status read with `beside` running meanwhile; a failed status read passes on once the
    // other work ended, the work's own failure is handed back for the caller's checks to come first.
    struct StateBeside {
        State state;
        std::exception_ptr besideFailure;
    };
    StateBeside currentStateBeside(const BesideRead& beside);

    // Puts a plain folder under git; refuses a folder git already counts as part of a repository.
    static void initialize(const std::string& folder, const Environment& environment);

    static StatusRead readStatus(const GitProcess& runner, const GitPaths& paths, const std::optional<IndexDigest>& cached,
                                 const SharedTokens& cachedTokens = nullptr);
    // Runs the commands in parallel; the texts in command order, or the first recorded error.
    static std::vector<std::string> runReads(const std::vector<ParallelCommand>& commands, const GitProcess& runner);

    virtual RepositorySnapshot load(const std::optional<RepositorySnapshot>& reusing = std::nullopt,
                                    bool refreshMonitorIndex = true, std::stop_token stop = {});
    static std::pair<std::vector<std::string>, std::vector<RemoteBranch>> parseRefs(std::string_view text,
                                                                                    const std::vector<std::string>& remotes);
    static std::vector<std::string> unpushedCountArguments(const std::string& ref);
    virtual IgnoredPaths ignoredPaths(const std::string& folder, std::stop_token stop = {});
    virtual std::vector<std::string> watchedDirectories();

    // The rebase or merge in progress, from the markers in the git directory.
    std::optional<RepositoryOperation> currentOperation(const GitProcess& runner);
    // A runner for commands that could otherwise wait for an editor.
    GitProcess nonInteractiveRunner();

    // `git rev-parse --verify --quiet --end-of-options <revision>`: the trimmed output, or nothing
    // when git exits non-zero. A revision that begins with "-" is never handed to git.
    static std::optional<std::string> resolveRevision(std::string_view revision, const GitProcess& runner);

#include "TovakCore/git/GitRepositoryDiff.inc"
#include "TovakCore/git/GitRepositoryHistory.inc"
#include "TovakCore/git/GitRepositorySafety.inc"

private:
    // The object's executor: one operation at a time, re-entrant on the owning thread.
    void enterOperation();
    void leaveOperation();
    struct Suspension {
        explicit Suspension(GitRepository& repository);
        ~Suspension();
        GitRepository& repository;
        int depth = 0;
    };
    std::mutex gateMutex_;
    std::condition_variable gateFree_;
    std::thread::id owner_;
    int depth_ = 0;

    std::string initialURL_;
    Environment environment_;
    std::optional<GitProcess> resolvedRunner_;
    std::optional<GitPaths> knownPaths_;
    // Where HEAD and the shared refs are, found with the runner; for telling cheaply whether
    // HEAD names a commit.
    std::optional<std::string> headFile_;
    std::optional<std::string> commonDirectory_;
    bool headIsBorn() const;
    std::optional<IndexDigest> cachedIndexDigest_;
    // Shared with the reads that run while the executor is given up, which only look at it.
    SharedTokens cachedTokens_;
    // How many changes of each area the last status read found, under its fingerprint: a batched
    // diff asking for most of them reads the whole area instead of naming every path. Nothing for
    // an area whose whole diff would not split into patches (a conflict or a type change in it).
    struct AreaCounts {
        std::string fingerprint;
        std::optional<size_t> working = 0;
        std::optional<size_t> staged = 0;
    };
    std::optional<AreaCounts> lastAreaCounts_;
    // Keeps what the next status read may reuse, and the area counts.
    void keepStatusRead(StatusRead& read);
    bool largeRepository_ = false;
    std::atomic<double> lastStatusDuration_{0};
};

} // namespace tovak
