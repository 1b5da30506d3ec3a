/*
 * Reads the state of one git work tree by running git commands, parsing their output and
 * condensing it into a fingerprint that callers can compare later. Work on the shared caches
 * (resolved runner, git paths, index digest, content tokens) happens inside a re-entrant gate that
 * one thread owns at a time. runner and gitPaths find the locations first, readStatus parses and
 * hashes without touching the object, and keepStatusRead stores what the next read can reuse. load
 * puts refs, history and stashes beside that status to form a snapshot, taking them from an
 * earlier snapshot when HEAD and its upstream have not moved.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Time.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <future>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace tovak {

// ---------------------------------------------------------------------------------------------
// The executor

void GitRepository::enterOperation() {
    // The mutex guards only owner_ and depth_ and is released on return. The gate itself stays
    // held as long as owner_ names this thread, so a long git run does not keep the mutex locked.
    std::unique_lock lock(gateMutex_);
    auto self = std::this_thread::get_id();
    // Operations nest: load calls currentState, which calls runner, and that makes depth 3. The
    // inner entries only count up; waiting here would mean waiting for this same thread.
    if (owner_ == self) {
        ++depth_;
        return;
    }
    // A default-constructed thread id belongs to no thread and stands for a free gate. The
    // predicate runs again at every wake-up, so a thread that finds the gate already taken goes
    // back to sleep.
    gateFree_.wait(lock, [&] { return owner_ == std::thread::id(); });
    owner_ = self;
    depth_ = 1;
}

// Has to pair with one enterOperation on the same thread; the owner is not checked here. The gate
// becomes free only when the outermost level leaves.
void GitRepository::leaveOperation() {
    std::unique_lock lock(gateMutex_);
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        // Unlocked before the notification so that the woken thread does not at once block on the
        // mutex. One waiter is enough, because only one can take the gate and it notifies the next
        // when it leaves.
        lock.unlock();
        gateFree_.notify_one();
    }
}

// Gives up the gate at whatever depth it is held and remembers that depth. Other threads'
// operations can run until the destructor, so members read before a suspension may have changed
// after it.
GitRepository::Suspension::Suspension(GitRepository& r) : repository(r) {
    std::unique_lock lock(r.gateMutex_);
    if (r.owner_ != std::this_thread::get_id()) return; // not inside an operation: nothing to give up
    depth = r.depth_;
    r.depth_ = 0;
    r.owner_ = std::thread::id();
    lock.unlock();
    r.gateFree_.notify_one();
}

// Waits for the gate to be free and restores the saved depth, so that the Operation objects still
// open on this thread count down correctly. It must run on the thread that created the suspension,
// since it makes the running thread the owner.
GitRepository::Suspension::~Suspension() {
    if (depth == 0) return;
    std::unique_lock lock(repository.gateMutex_);
    repository.gateFree_.wait(lock, [&] { return repository.owner_ == std::thread::id(); });
    repository.owner_ = std::this_thread::get_id();
    repository.depth_ = depth;
}

// Ties the gate to a scope, so an exception thrown by a git run or a parser leaves it too.
GitRepository::Operation::Operation(GitRepository& r) : repository_(r) { repository_.enterOperation(); }
GitRepository::Operation::~Operation() { repository_.leaveOperation(); }

// ---------------------------------------------------------------------------------------------
// The object

GitRepository::GitRepository(std::string url, Environment environment, bool largeRepository)
    : initialURL_(normalizePath(url)), environment_(std::move(environment)), largeRepository_(largeRepository) {}

GitRepository::~GitRepository() = default;

// Waits for an operation running on another thread. The new value reaches git through the next
// call of runner, not through runner copies already handed out.
void GitRepository::setLargeRepository(bool large) {
    Operation op(*this);
    largeRepository_ = large;
}

// Resolves the work tree's top level once, starting from the folder the object was made with.
// Callers get a copy and may alter its flags without affecting one another. When the probe throws,
// nothing is stored and the next call probes again.
GitProcess GitRepository::runner() {
    Operation op(*this);
    if (!resolvedRunner_) {
        // The git paths come with the top level in the same run: every first read needs both,
        // and a git start is a good part of a small repository's whole snapshot load.
        GitProcess probe(initialURL_, environment_);
        GitOutput out = probe.run({"rev-parse", "--show-toplevel", "--path-format=absolute", "--git-path", "index",
                                   "--git-path", "rebase-merge", "--git-path", "rebase-apply", "--git-path", "MERGE_HEAD",
                                   "--git-path", "info/attributes", "--git-path", "HEAD", "--git-common-dir"});
        std::vector<std::string> lines = split(out.text(), '\n');
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        resolvedRunner_ = GitProcess(lines.empty() ? std::string() : lines.front(), environment_);
        // Eight lines are the top level, six --git-path answers and the common directory, in the
        // order of the arguments. Any other count, or an answer that is not absolute, leaves these
        // members unset; gitPaths then asks in a run of its own, and headIsBorn answers false.
        if (lines.size() == 8 &&
            std::all_of(lines.begin() + 1, lines.end(), [](const std::string& l) { return !l.empty() && l.front() == '/'; })) {
            if (!knownPaths_) knownPaths_ = GitPaths{lines[1], lines[2], lines[3], lines[4], lines[5]};
            headFile_ = lines[6];
            commonDirectory_ = lines[7];
        }
    }
    // The size flag is set on the copy at every call, because it may have changed since the runner
    // was resolved.
    GitProcess copy = *resolvedRunner_;
    copy.largeRepository = largeRepository_;
    return copy;
}

bool GitRepository::headIsBorn() const {
    // Read from the files, as git would, without starting git; anything unexpected counts as
    // "not known to be born", which only costs the early start of the history reads.
    if (!headFile_ || !commonDirectory_) return false;
    BoundedRead head = readFileBounded(*headFile_, 4096);
    if (!head.ok()) return false;
    std::string_view text = trimWhitespaceAndNewlines(head.data);
    // Without "ref: " the file holds a commit id itself (detached HEAD): 40 hex digits for SHA-1,
    // 64 for SHA-256.
    if (!startsWith(text, "ref: ")) return (text.size() == 40 || text.size() == 64) && isAsciiHex(text);
    std::string_view ref = text.substr(5);
    // The name is joined to a directory path below, so ".." is refused to keep the lookup within
    // refs/.
    if (!startsWith(ref, "refs/") || contains(ref, "..")) return false;
    struct stat st;
    // A loose ref is a regular file under the common directory, which linked work trees share.
    // Whatever exists at that path settles the answer, and packed-refs is read only when nothing
    // does.
    if (::stat(joinPath(*commonDirectory_, ref).c_str(), &st) == 0) return S_ISREG(st.st_mode);
    BoundedRead packed = readFileBounded(joinPath(*commonDirectory_, "packed-refs"), 16 * 1024 * 1024);
    // A packed line is the id, a space, the ref and a newline. Matching the space and the newline
    // as well makes the name match whole: refs/heads/main does not match refs/heads/main2.
    return packed.ok() && contains(packed.data, " " + std::string(ref) + "\n");
}

// Normally returns what runner stored. The command below is the fallback, and it accepts relative
// answers, which are resolved against the directory git ran in.
GitRepository::GitPaths GitRepository::gitPaths(const GitProcess& runner) {
    Operation op(*this);
    if (knownPaths_) return *knownPaths_;
    GitOutput out = runner.run({"rev-parse", "--git-path", "index", "--git-path", "rebase-merge", "--git-path",
                                "rebase-apply", "--git-path", "MERGE_HEAD", "--git-path", "info/attributes"});
    std::vector<std::string> lines = splitNonEmpty(out.text(), '\n');
    // Five questions need exactly five lines. A path containing a line break would shift the
    // answers, so another count is an error rather than a wrong assignment.
    if (lines.size() != 5) throw TovakError::unsupported("无法读取 Git 目录位置。");
    for (auto& line : lines) {
        if (line.front() != '/') line = joinPath(runner.directory, line);
    }
    knownPaths_ = GitPaths{lines[0], lines[1], lines[2], lines[3], lines[4]};
    return *knownPaths_;
}

// Creates a repository only where none is found. The check may fail because failure is the wanted
// answer: git exits non-zero outside a repository. Only the status counts, not the printed true or
// false, so a folder inside a git directory is refused as well.
void GitRepository::initialize(const std::string& folder, const Environment& environment) {
    GitProcess runner(normalizePath(folder), environment);
    GitRunOptions allow;
    allow.allowFailure = true;
    GitOutput inside = runner.run({"rev-parse", "--is-inside-work-tree"}, allow);
    if (inside.status == 0) throw TovakError::unsupported("这个文件夹已经在 Git 仓库里了。");
    runner.run({"init", "--quiet"});
}

// ---------------------------------------------------------------------------------------------
// Status read and fingerprint

namespace {

// Feeds the content of one item: a link's destination text, a regular file's bytes in 128 KiB
// chunks, "<missing>" or "<directory>" for anything else.
void hashContents(const std::string& path, Sha256& hasher) {
    // lstat describes a link itself instead of its target, so a link counts with its destination
    // text, which is also what git stores for it.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a parent folder has become a file, so the path is as absent as with
        // ENOENT.
        if (errno == ENOENT || errno == ENOTDIR) {
            hasher.update("<missing>");
            return;
        }
        throw FileError("检查文件", path, errno);
    }
    if (S_ISLNK(st.st_mode)) {
        // Some file systems report size 0 for links, hence the 4096 fallback. readlink writes no
        // terminator, so its return value gives the real length.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) throw FileError("读取链接", path, errno);
        target.resize(static_cast<size_t>(n));
        hasher.update(target);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        hasher.update("<directory>");
        return;
    }
    // No following a link planted meanwhile and no blocking on a FIFO swapped in; the type is
    // checked on the descriptor itself.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            hasher.update("<missing>");
            return;
        }
        // O_NOFOLLOW yields ELOOP when the last component has become a link since the lstat above.
        // The marker is hashed and the read goes on.
        if (errno == ELOOP) {
            hasher.update("<directory>");
            return;
        }
        throw FileError("读取文件", path, errno);
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        hasher.update("<directory>");
        return;
    }
    // Several threads hash files at the same time during one status read. Each has its own buffer,
    // which is kept from file to file instead of being allocated anew.
    static thread_local std::string buffer(131072, '\0');
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A signal interrupted the call before any byte arrived; the read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close may overwrite errno.
            int e = errno;
            ::close(fd);
            throw FileError("读取文件", path, e);
        }
        if (n == 0) break;
        hasher.update(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
}

// The content token of a path: empty when nothing exists there, otherwise the Base64 SHA-256 of
// its content. The token is always content-based, so it does not change kind when a stamp ages;
// a stamp that settled before the read started on a volume with precise change times lets the
// previous read's token stand in without reading the file again.
// A path that cannot be examined or read for a reason other than its absence (a component over
// the file-name limit, a link loop, no permission) is content of its own: one unreadable path
// must not make the whole status unreadable. The reason is part of the token, so a change of it
// still changes the fingerprint.
std::string unreadableToken(const FileError& e) { return "<unreadable " + std::to_string(e.code()) + ">"; }

// A token and, when the next read may reuse it, the stamp it stands for; `reused` when it came
// from the previous read's tokens.
struct Token {
    // Empty when nothing exists at the path, "<unreadable 13>" for a failure with code 13,
    // otherwise the Base64 digest.
    std::string text;
    std::optional<FileStamp> keep;
    bool reused = false;
};

// `key` names the path among the kept tokens (relative to the work tree's top level, or absolute
// outside it).
Token contentToken(const std::string& path, std::string_view key, std::optional<std::int64_t> device, double readStart,
                   const GitRepository::ContentTokens* cached) {
    // The stamp is taken before the content is read, so that a write during the hashing shows up
    // as a difference to the second stamp below.
    std::optional<FileStamp> stamp;
    try {
        stamp = FileStamp::of(path);
    } catch (const FileError& e) {
        return {unreadableToken(e), std::nullopt};
    }
    // An absent path has no stamp to keep, so it is looked up again at every read.
    if (!stamp) return {};
    bool trusted = stamp->hasPreciseChangeTime(device) && stamp->settledBefore(readStart);
    if (trusted && cached) {
        auto it = cached->find(key);
        // The stamp travels on with the reused token, otherwise the token would drop out of the
        // kept ones after a single reuse.
        if (it != cached->end() && it->second.first == *stamp) return {it->second.second, stamp, true};
    }
    Sha256 hasher;
    try {
        hashContents(path, hasher);
    } catch (const FileError& e) {
        return {unreadableToken(e), std::nullopt};
    }
    Sha256::Digest d = hasher.finish();
    Token token{base64Encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())), std::nullopt};
    if (trusted) {
        // If the file changed during hashing, the digest may belong to neither version. It still
        // serves this read but is not kept under the stamp.
        std::optional<FileStamp> again = FileStamp::of(path);
        if (again && *again == *stamp) token.keep = stamp;
    }
    return token;
}

// The index digest; a cached one is reused only for an unchanged stamp that settled before the
// read started, so a same-size rewrite within one clock tick is never missed.
std::pair<std::string, std::optional<GitRepository::IndexDigest>> indexDigest(
    const std::string& index, const std::optional<GitRepository::IndexDigest>& cached, double readStart) {
    std::optional<FileStamp> stamp = FileStamp::of(index);
    // No index file yet: empty bytes go into the fingerprint and nothing is cached.
    if (!stamp) return {std::string(), std::nullopt};
    bool trusted = stamp->hasPreciseChangeTime(FileStamp::preciseDevice(parentPath(index))) && stamp->settledBefore(readStart);
    if (trusted && cached && cached->stamp == *stamp) return {cached->bytes, cached};
    Sha256 hasher;
    // A read failure leaves this function as an exception and fails the whole status, unlike
    // contentToken, which turns it into a token.
    hashContents(index, hasher);
    Sha256::Digest d = hasher.finish();
    std::string bytes(reinterpret_cast<const char*>(d.data()), d.size());
    if (!trusted) return {bytes, std::nullopt};
    // The digest is returned either way; only one whose stamp is the same before and after hashing
    // may be cached.
    std::optional<FileStamp> again = FileStamp::of(index);
    if (again && *again == *stamp) return {bytes, GitRepository::IndexDigest{*stamp, bytes}};
    return {bytes, std::nullopt};
}

// One changed path together with git's own record for it. A rename's record has the original path
// appended after a NUL. The record later becomes the start of the entry's revision.
struct ParsedEntry {
    FileChange change;
    std::string record;
};

// The fields of one status record: at most eleven, split at single spaces, the last taking the rest.
struct Fields {
    // The views point into the text that was split and are valid only as long as it lives.
    std::array<std::string_view, 11> part;
    size_t count = 0;
    std::string_view back() const { return part[count - 1]; }
};

// Splitting "a b c d" into 3 parts gives "a", "b" and "c d", so a path at the end keeps its
// spaces. parts must lie between 1 and 11. Too few spaces give a lower count, which the caller has
// to check; at least one field is always set.
Fields splitFields(std::string_view s, size_t parts) {
    Fields out;
    size_t start = 0;
    while (out.count + 1 < parts) {
        size_t sp = s.find(' ', start);
        if (sp == std::string_view::npos) break;
        out.part[out.count++] = s.substr(start, sp - start);
        start = sp + 1;
    }
    out.part[out.count++] = s.substr(start);
    return out;
}

} // namespace

// Works from its arguments alone and stores nothing in the object; the caller passes the result to
// keepStatusRead. It parses the records, then gathers a content token for each path involved, then
// builds the revisions and the fingerprint in a fixed order.
GitRepository::StatusRead GitRepository::readStatus(const GitProcess& runner, const GitPaths& paths,
                                                    const std::optional<IndexDigest>& cached,
                                                    const SharedTokens& cachedTokens) {
    // Taken before git starts, so a file changed during the run or the hashing does not count as
    // settled and its token is not reused. The duration uses the steady clock, which clock
    // adjustments do not affect.
    const double readStart = unixNow();
    auto t0 = std::chrono::steady_clock::now();
    // With -z the records end in NUL and paths arrive unquoted. Untracked files are listed one by
    // one instead of as a folder, so that the content of each can be hashed.
    GitOutput out = runner.run({"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all"});
    auto t1 = std::chrono::steady_clock::now();
    StatusRead result;
    result.duration = std::chrono::duration<double>(t1 - t0).count();

    const std::string& raw = out.stdout_;
    if (!isValidUtf8(raw)) throw TovakError::unsupported("仓库包含非 UTF-8 文件名，当前版本无法安全显示。");

    State& state = result.state;
    // Remains only when git sends no branch.head header.
    state.branch = "HEAD";
    std::vector<ParsedEntry> entries;
    // The explicit length is needed: built from the literal alone, the view would end at the NUL
    // and be empty.
    std::vector<std::string_view> pieces = splitView(raw, std::string_view("\0", 1));
    entries.reserve(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::string_view p = pieces[i];
        if (startsWith(p, "# branch.head ")) {
            state.branch = std::string(p.substr(14));
        } else if (startsWith(p, "# branch.upstream ")) {
            state.upstream = std::string(p.substr(18));
        } else if (startsWith(p, "# branch.ab ")) {
            std::vector<std::string> parts = splitNonEmpty(p.substr(12), ' ');
            if (parts.size() == 2) {
                // The counts carry a sign, which is cut off: "+2 -1" gives ahead 2 and behind 1.
                auto a = parseInt(std::string_view(parts[0]).substr(1));
                auto b = parseInt(std::string_view(parts[1]).substr(1));
                if (a) state.ahead = *a;
                if (b) state.behind = *b;
            }
        } else if (startsWith(p, "# branch.oid ")) {
            std::string_view oid = p.substr(13);
            // "(initial)" stands for a branch without commits. head then stays unset, and load
            // asks for no history.
            if (oid != "(initial)") state.head = std::string(oid);
        } else if (startsWith(p, "1 ") || startsWith(p, "2 ") || startsWith(p, "u ")) {
            // Number of fields before the path: an ordinary entry has 8, a rename or copy adds a
            // score and has 9, an unmerged one has 10. With the path that makes at most 11, the
            // capacity of Fields.
            size_t n = p[0] == '1' ? 8 : p[0] == '2' ? 9 : 10;
            Fields fields = splitFields(p, n + 1);
            const auto& parts = fields.part;
            if (fields.count < n + 1 || parts[1].size() != 2) throw TovakError::unsupported("无法安全解析 Git 状态。");
            ParsedEntry e;
            // The second field holds the index code and the work tree code, one letter each. A
            // third field starting with S marks a submodule.
            e.change = FileChange(std::string(fields.back()), std::nullopt, std::string(1, parts[1][0]),
                                  std::string(1, parts[1][1]), startsWith(parts[2], "S"));
            e.record = std::string(p);
            if (p[0] == '2') {
                // With -z the original name is a piece of its own after the record. Advancing i
                // consumes it; otherwise a file named "? x" would be parsed as an untracked entry.
                if (i + 1 >= pieces.size()) throw TovakError::unsupported("重命名状态缺少原文件名。");
                e.change.originalPath = std::string(pieces[++i]);
                e.record += '\0';
                e.record += *e.change.originalPath;
            }
            entries.push_back(std::move(e));
        } else if (startsWith(p, "? ")) {
            ParsedEntry e;
            e.change = FileChange(std::string(p.substr(2)), std::nullopt, "?", "?", false);
            e.record = std::string(p);
            entries.push_back(std::move(e));
        }
    }

    const std::string rootPath = runner.directory + "/";
    // Asked once for the whole work tree. info/attributes may lie on another volume and gets its
    // own answer below.
    const std::optional<std::int64_t> rootDevice = FileStamp::preciseDevice(runner.directory);

    Sha256 hasher;
    // The raw output includes the branch headers, so a moved HEAD or another branch changes the
    // fingerprint even when no file is listed.
    hasher.update(raw);
    // A large repository's fingerprint does without the index digest. result.indexDigest then
    // stays empty, and keepStatusRead clears the cached one.
    if (!runner.largeRepository) {
        auto [bytes, keep] = indexDigest(paths.index, cached, readStart);
        hasher.update(bytes);
        result.indexDigest = std::move(keep);
    }

    // Every path the fingerprint and the revisions name, in a fixed order: each entry's path and
    // original path, then the attribute file of every folder a tracked entry's attributes are
    // taken from (its own folder and each one above it), then info/attributes. Looking at them is
    // a system call or more each and they do not depend on one another, so a large status looks
    // at them on several threads; the tokens are put together below in the same order as ever.
    auto folderOf = [](std::string_view path) {
        const size_t slash = path.rfind('/');
        return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    };
    // Folders by first use, each with the one above it (none for the top level), and the folder
    // of every tracked entry.
    constexpr size_t none = std::numeric_limits<size_t>::max();
    // parentFolder runs parallel to folders and holds indices into it. entryFolder keeps none for
    // submodules and untracked entries.
    std::vector<std::string> folders;
    std::vector<size_t> parentFolder;
    std::vector<size_t> entryFolder(entries.size(), none);
    {
        std::unordered_map<std::string_view, size_t> folderIndex;  // views into the entries' paths
        for (size_t i = 0; i < entries.size(); ++i) {
            const FileChange& c = entries[i].change;
            if (c.isSubmodule() || c.indexCode == "?") continue;
            size_t child = none;
            // Climbs from the entry's folder to the top level. A first entry a/b/x adds a/b (0), a
            // (1) and the top level (2), with parents 1, 2 and none. A following a/c/y adds a/c
            // (3), finds a at index 1, links to it and stops.
            for (std::string_view folder = folderOf(c.path);; folder = folderOf(folder)) {
                auto [at, added] = folderIndex.emplace(folder, folders.size());
                (child == none ? entryFolder[i] : parentFolder[child]) = at->second;
                // A folder already known has its whole chain of parents in place.
                if (!added) break;
                folders.emplace_back(folder);
                parentFolder.push_back(none);
                child = at->second;
                // folderOf of the top level is the top level again. Without this stop it would
                // become its own parent and attributesToken would never end.
                if (folder.empty()) break;
            }
        }
    }
    std::vector<std::string> attributeFiles;
    attributeFiles.reserve(folders.size());
    for (const std::string& folder : folders)
        attributeFiles.push_back(folder.empty() ? std::string(".gitattributes") : folder + "/.gitattributes");
    const size_t n = entries.size();
    const GitRepository::ContentTokens* previous = cachedTokens.get();
    // Entry i owns slots 2i (its path) and 2i+1 (its original path, left empty without one). One
    // slot for each folder follows, and info/attributes comes last. Three entries and two folders
    // make 9 slots: 0 to 5, 6 to 7, and 8.
    std::vector<Token> tokens(2 * n + folders.size() + 1);
    // Called from several threads at once. Each call writes only its own slot of a vector that is
    // already at full size; everything else is only read.
    auto look = [&](size_t i) {
        if (i < 2 * n) {
            const FileChange& c = entries[i / 2].change;
            if (i % 2 == 0) tokens[i] = contentToken(rootPath + c.path, c.path, rootDevice, readStart, previous);
            else if (c.originalPath)
                tokens[i] = contentToken(rootPath + *c.originalPath, *c.originalPath, rootDevice, readStart, previous);
        } else if (i < 2 * n + folders.size()) {
            const std::string& file = attributeFiles[i - 2 * n];
            tokens[i] = contentToken(rootPath + file, file, rootDevice, readStart, previous);
        } else {
            // The absolute path serves as the key, so it cannot collide with the relative keys of
            // the work tree.
            tokens[i] = contentToken(paths.attributes, paths.attributes, FileStamp::preciseDevice(parentPath(paths.attributes)),
                                     readStart, previous);
        }
    };
    constexpr size_t pathsPerThread = 256;
    // The last argument grows with the work: 1 up to 255 slots, 2 from 256, and 4 from 768 on,
    // which is the upper limit.
    concurrentPerform(tokens.size(), look, std::min<size_t>(4, 1 + tokens.size() / pathsPerThread));

    // The tokens the next read may reuse. When every one of them came from the previous read's
    // and they name the same paths, they are that map, which is handed on as it is.
    {
        std::vector<std::pair<std::string_view, const Token*>> kept;
        kept.reserve(tokens.size());
        bool allReused = true;
        // A token without a stamp drops out here without clearing allReused. If the previous map
        // had that path, the size comparison below notices the gap.
        auto keep = [&](std::string_view key, const Token& token) {
            if (!token.keep) return;
            kept.emplace_back(key, &token);
            allReused = allReused && token.reused;
        };
        for (size_t i = 0; i < n; ++i) {
            keep(entries[i].change.path, tokens[2 * i]);
            if (entries[i].change.originalPath) keep(*entries[i].change.originalPath, tokens[2 * i + 1]);
        }
        for (size_t f = 0; f < folders.size(); ++f) keep(attributeFiles[f], tokens[2 * n + f]);
        keep(paths.attributes, tokens.back());
        bool same = false;
        if (previous && allReused && kept.size() >= previous->size()) {
            // Names are counted once, because a changed .gitattributes appears both as an entry
            // and as a folder's attribute file. Every kept name came from the previous map, so an
            // equal number of distinct names means that the map holds nothing else.
            std::unordered_set<std::string_view> distinct;
            distinct.reserve(kept.size());
            for (const auto& k : kept) distinct.insert(k.first);
            same = distinct.size() == previous->size();
        }
        if (same) {
            result.tokens = cachedTokens;
        } else {
            auto next = std::make_shared<GitRepository::ContentTokens>();
            next->reserve(kept.size());
            for (const auto& [key, token] : kept) next->insert_or_assign(std::string(key), std::make_pair(*token->keep, token->text));
            result.tokens = std::move(next);
        }
    }
    const std::string& infoToken = tokens.back().text;

    // Attribute files that are themselves listed, with their records. Staging such a file leaves
    // its content and thus its token unchanged, while the record differs, so the revisions below
    // it change too.
    std::unordered_map<std::string, std::string> changedAttributes;
    for (const auto& e : entries) {
        if (e.change.path == ".gitattributes" || endsWith(e.change.path, "/.gitattributes")) {
            changedAttributes.emplace(e.change.path, e.record);
        }
    }
    // A folder's value builds on the one above it.
    std::vector<std::optional<std::string>> attributeValues(folders.size());
    // Computes each folder's value once and stores it; the vector is never resized, so the
    // returned references stay valid. A folder with neither an attribute file nor a record for one
    // takes over the value above it. If only the top level has a file, a/b ends up with the top
    // level's value.
    std::function<const std::string&(size_t)> attributesToken = [&](size_t index) -> const std::string& {
        if (attributeValues[index]) return *attributeValues[index];
        const std::string& token = tokens[2 * n + index].text;
        auto rec = changedAttributes.find(attributeFiles[index]);
        const std::string record = rec == changedAttributes.end() ? std::string() : rec->second;
        std::string parent = parentFolder[index] == none ? infoToken : attributesToken(parentFolder[index]);
        attributeValues[index] = (token.empty() && record.empty()) ? parent : parent + '\0' + token + '\0' + record;
        return *attributeValues[index];
    };

    std::string fingerprintText;
    fingerprintText.reserve(entries.size() * 64);
    state.files.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        ParsedEntry& e = entries[i];
        const std::string& first = tokens[2 * i].text;
        const std::string& second = tokens[2 * i + 1].text;
        fingerprintText += first;
        // The NUL after each token, even an empty one, keeps neighbours apart: "ab" with "" and
        // "a" with "b" would otherwise add the same text.
        fingerprintText += '\0';
        fingerprintText += second;
        fingerprintText += '\0';
        if (!e.change.isSubmodule()) {
            // A revision joins the record, both content tokens and the attributes in force, so it
            // changes when any of these does. The record is moved out here; changedAttributes
            // holds copies of its own.
            std::string revision = std::move(e.record);
            revision += '\0';
            revision += first;
            revision += '\0';
            revision += second;
            revision += '\0';
            if (entryFolder[i] != none) revision += attributesToken(entryFolder[i]);
            e.change.revision = std::move(revision);
        }
        // The change is moved into the state, so nothing after this may read entries[i].change.
        state.files.push_back(std::move(e.change));
    }
    hasher.update(fingerprintText);
    // info/attributes lies in the git directory and never appears in the status output, so its
    // token is added separately.
    hasher.update(infoToken);
    state.fingerprint = hasher.finishHex();
    return result;
}

// Always runs git afresh; the caches only spare hashing unchanged files. They are replaced after a
// successful read, so a failure leaves the earlier ones in place.
GitRepository::State GitRepository::currentState() {
    Operation op(*this);
    GitProcess r = runner();
    GitPaths paths = gitPaths(r);
    StatusRead read = readStatus(r, paths, cachedIndexDigest_, cachedTokens_);
    keepStatusRead(read);
    return std::move(read.state);
}

// Moves the digest and tokens out of the read but leaves its state intact, because the callers
// move that out afterwards.
void GitRepository::keepStatusRead(StatusRead& read) {
    cachedIndexDigest_ = std::move(read.indexDigest);
    cachedTokens_ = std::move(read.tokens);
    lastStatusDuration_ = read.duration;
    // The counts carry the fingerprint of the state they were taken from, so they can be matched
    // to it later.
    AreaCounts counts{read.state.fingerprint};
    size_t staged = 0, working = 0;
    bool conflicts = false, stagedTypeChange = false, workingTypeChange = false;
    for (const FileChange& f : read.state.files) {
        // These flags are gathered before the skip below, so entries that are not counted can
        // still make a count unknown.
        conflicts = conflicts || f.isConflict();
        stagedTypeChange = stagedTypeChange || f.indexCode == "T";
        workingTypeChange = workingTypeChange || f.worktreeCode == "T";
        if (f.isUntracked() || f.isConflict() || f.isSubmodule()) continue;
        // A file with both staged and further work tree changes counts in both areas.
        staged += f.hasStaged();
        working += f.hasWorking();
    }
    // An empty optional means unknown, not zero. A conflict makes both counts unknown, a type
    // change only the one of its own side.
    counts.staged = conflicts || stagedTypeChange ? std::nullopt : std::optional<size_t>(staged);
    counts.working = conflicts || workingTypeChange ? std::nullopt : std::optional<size_t>(working);
    lastAreaCounts_ = std::move(counts);
}

// Reads the state again and compares, throwing when it no longer matches what the caller saw. A
// caller that changes something next should hold its own Operation around both steps, so that no
// other thread's operation comes in between.
GitRepository::State GitRepository::requireFingerprint(std::string_view expected) {
    Operation op(*this);
    State state = currentState();
    if (state.fingerprint != expected) throw TovakError::staleSnapshot();
    return state;
}

GitRepository::State GitRepository::requireFingerprint(std::string_view expected, const BesideRead& beside) {
    Operation op(*this);
    StateBeside read = currentStateBeside(beside);
    // A mismatch is reported before a failure of the side read, which may merely result from the
    // same change.
    if (read.state.fingerprint != expected) throw TovakError::staleSnapshot();
    if (read.besideFailure) std::rethrow_exception(read.besideFailure);
    return std::move(read.state);
}

// Runs beside on a second thread while this one reads the status. This thread holds the gate until
// beside has returned, so beside must not start an operation on the same repository: both would
// wait forever.
GitRepository::StateBeside GitRepository::currentStateBeside(const BesideRead& beside) {
    Operation op(*this);
    StateBeside result;
    // runner is evaluated in the capture, on the thread that owns the gate. Called from within the
    // new thread, it would wait for a gate that is released only after that thread ends. beside
    // may be captured by reference because get below waits for it.
    std::future<void> work = std::async(std::launch::async, [&beside, r = runner()] { beside(r); });
    std::exception_ptr readFailure;
    try {
        result.state = currentState();
    } catch (...) {
        // Held back until the other thread has finished. A status failure is then thrown, while a
        // failure of beside is handed to the caller in the result.
        readFailure = std::current_exception();
    }
    try {
        work.get();
    } catch (...) {
        result.besideFailure = std::current_exception();
    }
    if (readFailure) std::rethrow_exception(readFailure);
    return result;
}

// Runs the commands concurrently and returns their outputs in the order of the commands, whichever
// ends first. One failure does not stop the others; the first one recorded is thrown once all have
// ended.
std::vector<std::string> GitRepository::runReads(const std::vector<ParallelCommand>& commands, const GitProcess& runner) {
    std::mutex lock;
    std::vector<std::string> texts(commands.size());
    std::exception_ptr error;
    concurrentPerform(commands.size(), [&](size_t i) {
        try {
            GitRunOptions options;
            options.allowFailure = commands[i].allowFailure;
            GitOutput out = runner.run(commands[i].arguments, options);
            std::string text = out.text();
            // Locked only to store the text; the git run itself happens outside the lock.
            std::lock_guard guard(lock);
            texts[i] = std::move(text);
        } catch (...) {
            std::lock_guard guard(lock);
            if (!error) error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);
    return texts;
}

// ---------------------------------------------------------------------------------------------
// Snapshot load

std::pair<std::vector<std::string>, std::vector<RemoteBranch>> GitRepository::parseRefs(
    std::string_view text, const std::vector<std::string>& remotes) {
    // Remote names may contain slashes, so longer ones are tried first. With remotes team and
    // team/fork, team/fork/main is branch main of team/fork, not fork/main of team.
    std::vector<std::string> ordered = remotes;
    std::stable_sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
        return graphemeCount(a) > graphemeCount(b);
    });
    std::vector<std::string> branches;
    std::vector<RemoteBranch> remoteBranches;
    for (const std::string& line : splitNonEmpty(text, '\n')) {
        std::vector<std::string_view> fields = splitView(line, "\t");
        if (fields.size() != 3) continue;
        std::string_view ref = fields[0];
        if (startsWith(ref, "refs/heads/")) {
            branches.emplace_back(ref.substr(11));
        } else if (startsWith(ref, "refs/remotes/") && fields[1].empty()) {
            // Symbolic refs such as refs/remotes/origin/HEAD have a second field and do not get
            // here; they only point at a branch listed anyway.
            std::string_view rest = ref.substr(13);
            for (const std::string& remote : ordered) {
                // Requiring the slash keeps origin from matching origin2/main. A ref that fits no
                // configured remote is left out.
                if (rest.size() > remote.size() && startsWith(rest, remote) && rest[remote.size()] == '/') {
                    remoteBranches.push_back(RemoteBranch{std::string(rest.substr(remote.size() + 1)), remote, std::string(fields[2])});
                    break;
                }
            }
        }
    }
    return {std::move(branches), std::move(remoteBranches)};
}

// Counts the commits reachable from ref but from no remote-tracking branch.
std::vector<std::string> GitRepository::unpushedCountArguments(const std::string& ref) {
    return {"rev-list", "--count", ref, "--not", "--remotes"};
}

std::optional<RepositoryOperation> GitRepository::currentOperation(const GitProcess& runner) {
    GitPaths paths = gitPaths(runner);
    // A link counts when its target exists, as the platform's plain existence test does.
    auto exists = [](const std::string& p) { return ::access(p.c_str(), F_OK) == 0; };
    // git keeps these paths only while the operation is under way. Rebase is tested first, so it
    // is the answer when a merge mark exists too.
    if (exists(paths.rebaseMerge) || exists(paths.rebaseApply)) return RepositoryOperation::rebase;
    if (exists(paths.mergeHead)) return RepositoryOperation::merge;
    return std::nullopt;
}

GitProcess GitRepository::nonInteractiveRunner() {
    GitProcess r = runner();
    Environment env = r.environment;
    // The command true exits successfully without touching the file, so git accepts the prepared
    // message or rebase list instead of waiting for an editor.
    env["GIT_EDITOR"] = "true";
    env["GIT_SEQUENCE_EDITOR"] = "true";
    return GitProcess(r.directory, std::move(env));
}

std::optional<std::string> GitRepository::resolveRevision(std::string_view revision, const GitProcess& runner) {
    // A text from outside that git could read as an option is no revision at all.
    if (revision.empty() || revision.front() == '-') return std::nullopt;
    // Not finding the revision is an ordinary answer here, for example HEAD in a repository
    // without commits, and becomes an empty optional.
    GitRunOptions options;
    options.allowFailure = true;
    GitOutput out = runner.run({"rev-parse", "--verify", "--quiet", "--end-of-options", std::string(revision)}, options);
    if (out.status != 0) return std::nullopt;
    return std::string(trimWhitespaceAndNewlines(out.text()));
}

// Reads the status first, then either takes refs and history from reusing or asks git for them.
// stop is checked between these steps.
RepositorySnapshot GitRepository::load(const std::optional<RepositorySnapshot>& reusing, bool refreshMonitorIndex,
                                       std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    r.refreshMonitorIndex = refreshMonitorIndex;

    // The order is fixed, because the outputs are picked by position below: 0 refs, 1 remotes, 2
    // stashes, then 3 log and 4 unpushed count when there is a HEAD.
    std::vector<ParallelCommand> commands = {
        {{"for-each-ref", "--format=%(refname)%09%(symref)%09%(objectname)", "refs/heads/", "refs/remotes/"}, false},
        {{"remote"}, false},
        {{"stash", "list", "-z", "--format=%H%x01%ct%x01%gs"}, true},
    };
    const ParallelCommand recent = {{"log", "-40", "--format=%H%x00%h%x00%at%x00%s%x00"}, false};
    // With nothing to reuse, the other reads run beside the status instead of after it (a status
    // of a few thousand files takes about as long as they do). They start from HEAD as it is then;
    // when the log's first commit is not the status's HEAD (it moved meanwhile), the two commands
    // that depend on it run again afterwards.
    std::future<std::vector<std::string>> early;
    if (!reusing && headIsBorn()) {
        // A copy, so that commands still holds just the three base reads if the list has to run
        // again.
        std::vector<ParallelCommand> ahead = commands;
        // Both reads that depend on HEAD may fail here, since it can change before they start.
        // Their outputs are checked against the status before use.
        ahead.push_back({recent.arguments, true});
        ahead.push_back({unpushedCountArguments("HEAD"), true});
        // The thread owns its command list and runner copy. If the status read throws, the
        // future's destructor still waits for the thread, so no git run outlives this call.
        early = std::async(std::launch::async, [ahead = std::move(ahead), r] { return runReads(ahead, r); });
    }

    State state;
    if (r.largeRepository && refreshMonitorIndex) {
        state = currentState();
    } else {
        GitPaths paths = gitPaths(r);
        // The read works on copies, so it does not depend on these members staying as they are
        // while performRead runs it.
        std::optional<IndexDigest> digest = cachedIndexDigest_;
        SharedTokens tokens = cachedTokens_;
        StatusRead read = performRead([&](const GitProcess& g) { return readStatus(g, paths, digest, tokens); }, r);
        keepStatusRead(read);
        state = std::move(read.state);
    }
    throwIfStopped(stop);

    // A new commit changes head, and switching branches changes branch; either leads to a full
    // read. On a match the stash count, branches and remotes are the earlier ones too, so a caller
    // that needs them fresh passes no snapshot.
    if (reusing && reusing->remoteBranches && reusing->root == r.directory && reusing->head == state.head &&
        reusing->branch == state.branch && reusing->upstream == state.upstream && reusing->ahead == state.ahead &&
        reusing->behind == state.behind) {
        // Read anew even here, because a merge or rebase can begin or end without moving HEAD.
        std::optional<RepositoryOperation> operation = currentOperation(r);
        return RepositorySnapshot(r.directory, state.branch, state.head, std::move(state.files), reusing->commits,
                                  reusing->branches, reusing->remotes, state.fingerprint, state.upstream, state.ahead,
                                  state.behind, reusing->unpushed, operation, reusing->stashCount, reusing->remoteBranches);
    }

    std::vector<std::string> texts;
    if (early.valid()) {
        texts = performRead([&](const GitProcess&) { return early.get(); }, r);
        // The log output begins with the full id of its first commit and a NUL, so this prefix
        // test shows whether both reads saw the same HEAD.
        const bool sameHead = state.head && startsWith(texts[3], *state.head + std::string(1, '\0'));
        // Without a HEAD only the three base outputs are kept. With a different one the list is
        // emptied, which makes the block below run all the reads again.
        if (!state.head) texts.resize(3);
        else if (!sameHead) texts.clear();
    }
    if (texts.empty()) {
        if (state.head) {
            commands.push_back(recent);
            // Names the commit the status reported instead of HEAD, so the count belongs to that
            // state.
            commands.push_back({unpushedCountArguments(*state.head), false});
        }
        texts = performRead([&](const GitProcess& g) { return runReads(commands, g); }, r);
    }
    throwIfStopped(stop);

    std::vector<std::string> remotes = splitNonEmpty(texts[1], '\n');
    std::int64_t stashCount = static_cast<std::int64_t>(parseStashList(texts[2]).size());
    auto [branches, remoteBranches] = parseRefs(texts[0], remotes);
    std::vector<CommitSummary> commits;
    std::optional<std::int64_t> unpushed;
    if (state.head) {
        std::vector<std::string_view> pieces = splitView(texts[3], std::string_view("\0", 1));
        // Each commit gives four pieces: id, short id, time and subject. git puts a newline after
        // each commit, which lands in front of the next id and is trimmed. Two commits make 9
        // pieces; the last holds only a newline and ends the loop because four are needed.
        for (size_t i = 0; i + 4 <= pieces.size() && commits.size() < 40; i += 4) {
            std::string id(trimNewlines(pieces[i]));
            if (id.empty()) continue;
            CommitSummary c{id, std::string(pieces[i + 1]), std::string(pieces[i + 3]), std::nullopt};
            if (auto t = parseDouble(pieces[i + 2])) c.date = *t;
            commits.push_back(std::move(c));
        }
        // Without a remote every commit would count as unpushed, so the number stays unset
        // instead.
        if (!remotes.empty()) {
            if (auto n = parseInt(trimWhitespaceAndNewlines(texts[4]))) unpushed = *n;
        }
    }
    std::optional<RepositoryOperation> operation = currentOperation(r);
    return RepositorySnapshot(r.directory, state.branch, state.head, std::move(state.files), std::move(commits),
                              std::move(branches), std::move(remotes), state.fingerprint, state.upstream, state.ahead,
                              state.behind, unpushed, operation, stashCount, std::move(remoteBranches));
}

// Runs git in the given folder, not at the top level, so the returned paths are relative to that
// folder.
IgnoredPaths GitRepository::ignoredPaths(const std::string& folder, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r(normalizePath(folder), environment_);
    GitOutput out = performRead(
        [](const GitProcess& g) { return g.run({"ls-files", "--others", "--ignored", "--exclude-standard", "--directory", "-z"}); },
        r);
    throwIfStopped(stop);
    IgnoredPaths result;
    for (const std::string& piece : splitNonEmpty(out.text(), '\0')) {
        // With --directory, a folder whose content is all ignored comes as one entry ending in a
        // slash: "build/" is stored as directory "build", without listing its files.
        if (piece.back() == '/') result.directories.insert(piece.substr(0, piece.size() - 1));
        else result.files.insert(piece);
    }
    return result;
}

// Returns the top level and those git directories that lie outside it. In an ordinary repository
// .git is inside, so the top level is the only result; a linked work tree keeps its git data
// elsewhere and adds it.
std::vector<std::string> GitRepository::watchedDirectories() {
    Operation op(*this);
    GitProcess r = runner();
    GitOutput out = r.run({"rev-parse", "--absolute-git-dir", "--git-common-dir"});
    std::vector<std::string> result{r.directory};
    std::string root = normalizePath(r.directory) + "/";
    for (std::string line : splitNonEmpty(out.text(), '\n')) {
        // The common directory may come back relative, for example ".git", and is relative to the
        // directory git ran in.
        if (line.front() != '/') line = joinPath(r.directory, line);
        std::string folder = normalizePath(line);
        // Both sides end in a slash, so /a/repo-git is not taken to lie inside /a/repo.
        if (startsWith(folder + "/", root)) continue;
        result.push_back(folder);
    }
    return result;
}

} // namespace tovak
