/*
 * Records what an agent's turn does to a repository so that the turn can be undone as a whole.
 * runPrompt opens a turn and stores its batch id in the session's marker file; runPre copies the
 * touched files before the call changes them, runPost logs the edits, and runStop takes the
 * closing snapshot and removes the marker. The hook runs are separate processes, so state passes
 * between them through files. The caller must have filled in the context and taken the repository
 * lock first.
 */
#include "TovakHook/Hook.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace tovak::hook {

namespace {

constexpr off_t largestPreImage = 33'554'432;
constexpr size_t titleCharacters = 60;
constexpr size_t markerLimit = 65536;

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Closes the folder held before, so the walk in capture() does not pile up descriptors. The
    // source is left at -1, so its destructor closes nothing.
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd >= 0) ::close(fd);
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }
};

std::optional<std::string> readMarker(const Context& context) {
    BoundedRead r = readFileBounded(context.marker, markerLimit);
    if (!r.ok()) return std::nullopt;
    auto text = decodeUtf8Strict(r.data);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

void writeMarker(const Context& context, const std::string& batch, std::string_view failure) {
    try {
        writeFileAtomically(context.marker, batch, 0600);
    } catch (const std::exception& error) {
        logHookError(failure, error, context.gitDir);
    }
}

// What the path was before the turn, taken from the open file itself: the file is opened without
// following a link at any step and checked on its descriptor, so nothing swapped in between a
// check and the copy is ever read. The copy is written beside the snapshot and moved into place
// whole, so a run that dies half-way leaves no half copy that would pass for the old file.
enum class Capture { copied, absent };

Capture capture(const Context& context, const std::string& path, const std::string& batch) {
    std::vector<std::string> parts = splitNonEmpty(path, '/');
    if (parts.empty()) throw FileError("读取文件", path, EINVAL);
    Descriptor folder(::open(context.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) throw FileError("读取文件夹", context.root, errno);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = ::openat(folder.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            if (errno == ENOENT) return Capture::absent;
            // With O_DIRECTORY and O_NOFOLLOW together, a link fails with ENOTDIR; it is reported
            // as ELOOP.
            throw FileError("读取文件", path, errno == ENOTDIR ? ELOOP : errno);
        }
        folder = Descriptor(next);
    }
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer. Once fstat has shown a
    // regular file, the flag is cleared again.
    Descriptor source(::openat(folder.fd, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (source.fd < 0) {
        if (errno == ENOENT) return Capture::absent;
        throw FileError("读取文件", path, errno);
    }
    struct stat st;
    if (::fstat(source.fd, &st) != 0) throw FileError("读取文件", path, errno);
    if (!S_ISREG(st.st_mode)) throw FileError("读取文件", path, EINVAL);
    if (st.st_size > largestPreImage) throw FileError("读取文件", path, EFBIG);
    int flags = ::fcntl(source.fd, F_GETFL);
    if (flags >= 0) ::fcntl(source.fd, F_SETFL, flags & ~O_NONBLOCK);

    std::string turn = AIEventStore::batch(batch, context.gitDir);
    // removeLeftovers passes over this process's own id, so a copy left by a dead run that had the
    // same id is removed here; otherwise O_EXCL would fail on it.
    std::string staging = joinPath(turn, "pre-copy-" + std::to_string(::getpid()));
    ::unlink(staging.c_str());
    Descriptor copy(::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (copy.fd < 0) throw FileError("复制文件", staging, errno);
    try {
        char buffer[65536];
        off_t copied = 0;
        for (;;) {
            ssize_t n = ::read(source.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileError("读取文件", path, errno);
            if (n == 0) break;
            copied += n;
            // It grew past the limit while being copied.
            if (copied > largestPreImage) throw FileError("读取文件", path, EFBIG);
            if (!writeAll(copy.fd, buffer, static_cast<size_t>(n))) throw FileError("复制文件", staging, errno);
        }
        // The file's own permission bits, so a whole-turn undo brings it back as it was; the
        // private turn folder keeps the copy from other users.
        if (::fchmod(copy.fd, st.st_mode & 0777) != 0) throw FileError("复制文件", staging, errno);
        timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(copy.fd, times) != 0) throw FileError("复制文件", staging, errno);
        // Taken out of the Descriptor so that close can report a late write error and the
        // destructor does not close the same number again.
        int fd = copy.fd;
        copy.fd = -1;
        if (::close(fd) != 0) throw FileError("复制文件", staging, errno);
        // The final name appears after content, mode and times are complete, because savePreImages
        // takes its mere existence as proof of a saved copy.
        std::string target = AIEventStore::preImage(path, batch, context.gitDir);
        AIEventStore::makeRecordFolder(parentPath(target), context.gitDir);
        renameNoReplace(staging, target);
    } catch (...) {
        ::unlink(staging.c_str());
        throw;
    }
    return Capture::copied;
}

void markAbsent(const Context& context, const std::string& path, const std::string& batch) {
    std::string marker = AIEventStore::absentMarker(path, batch, context.gitDir);
    AIEventStore::makeRecordFolder(parentPath(marker), context.gitDir);
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw SnapshotError(SnapshotError::Kind::writeUnknown, path);
    ::close(fd);
}

// Remembers for the rest of the turn that the path's state before the turn is not saved: a later
// call must not take the file, by then changed by the agent, for its old content.
void markUncaptured(const Context& context, const std::string& path, const std::string& batch) {
    try {
        std::string marker = uncapturedMarker(path, batch, context.gitDir);
        AIEventStore::makeRecordFolder(parentPath(marker), context.gitDir);
        int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw FileError("创建文件", marker, errno);
        ::close(fd);
    } catch (const std::exception& error) {
        logHookError("没能记下 " + path + " 这一轮没有改之前的副本", error, context.gitDir);
    }
}

// The first call of a turn wins: a path that already has a copy, an absent marker or an uncaptured
// marker is skipped, because by then the agent may have changed it. Two edits of a.txt in one turn
// thus leave the copy from before the first. A failure on one path does not stop the others, while
// an unusable turn folder or snapshot gives up on the whole list.
void savePreImages(Context& context, const std::string& batch) {
    std::string turn = AIEventStore::batch(batch, context.gitDir);
    std::string pre = joinPath(turn, "pre");
    try {
        AIEventStore::makeRecordFolder(turn, context.gitDir);
    } catch (const std::exception& error) {
        logHookError("这一轮的记录文件夹不能用，这一轮不能整批撤回", error, context.gitDir);
        return;
    }
    removeLeftovers(turn);
    try {
        AIEventStore::prepareSnapshot(pre);
    } catch (const std::exception& error) {
        logHookError("旧快照格式不明确，这一轮不能继续保存整批撤回副本", error, context.gitDir);
        return;
    }
    for (const std::string& path : context.touched) {
        if (pathExists(AIEventStore::preImage(path, batch, context.gitDir)) ||
            pathExists(AIEventStore::absentMarker(path, batch, context.gitDir)) ||
            pathExists(uncapturedMarker(path, batch, context.gitDir))) {
            continue;
        }
        try {
            if (capture(context, path, batch) == Capture::absent) markAbsent(context, path, batch);
        } catch (const std::exception& error) {
            logHookError("没能保存 " + path + " 改之前的内容，这个文件不能整批撤回", error, context.gitDir);
            markUncaptured(context, path, batch);
        }
    }
}

// Signal 0 tests for existence without sending anything, and EPERM means the process exists under
// another user. A reused id therefore looks alive, and its leftover stays.
bool isRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The process id that ends `name` after `prefix` (and before `suffix`), or nothing.
std::optional<pid_t> pidIn(std::string_view name, std::string_view prefix, std::string_view suffix = "") {
    // The size test demands at least one digit. For post-1234-format with prefix post- and suffix
    // -format, 16 characters less 5 and 7 leave the four digits 1234. With an empty suffix the
    // same name is rejected at its second dash.
    if (!startsWith(name, prefix) || !endsWith(name, suffix) || name.size() <= prefix.size() + suffix.size()) {
        return std::nullopt;
    }
    std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    pid_t pid = 0;
    for (char c : digits) {
        // Testing before multiplying keeps pid in range: at most 100,000,000 becomes at most
        // 1,000,000,009, which fits in 32 bits.
        if (c < '0' || c > '9' || pid > 100'000'000) return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    // Zero is refused because kill with pid 0 would address the caller's own process group.
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

} // namespace

// Deletes what dead runs left in the folder. Apart from atomic-write temporaries, a leftover
// carries the id of its process in its name and is kept while a process with that id exists.
void removeLeftovers(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
    for (const std::string& name : names) {
        std::string path = joinPath(folder, name);
        // A name such as pre-format.tmp-9 is cut to pre-format and matches. Without .tmp- the cut
        // keeps the whole name, so post-12-format passes the first half too; the second half sends
        // it on to the branches below.
        if ((startsWith(name, ".current-") || endsWith(name.substr(0, name.rfind(".tmp-")), "-format")) &&
            name.find(".tmp-") != std::string::npos) {
            // The temporary file of an atomic write of a marker or a snapshot's format file. Only
            // hook runs write those, holding the repository lock this run holds, so it belongs
            // to a run that died.
            ::unlink(path.c_str());
        } else if (auto pid = pidIn(name, "pre-copy-"); pid && *pid != ::getpid() && !isRunning(*pid)) {
            ::unlink(path.c_str());
        } else if (auto staging = pidIn(name, "post-"); staging && *staging != ::getpid() && !isRunning(*staging)) {
            AIEventStore::removeSnapshot(path);
        } else if (auto format = pidIn(name, "post-", "-format"); format && !isRunning(*format)) {
            AIEventStore::removeSnapshot(joinPath(folder, "post-" + std::to_string(*format)));
        } else if (auto missing = pidIn(name, "post-", "-missing"); missing && !isRunning(*missing)) {
            AIEventStore::removeSnapshot(joinPath(folder, "post-" + std::to_string(*missing)));
        }
    }
}

// Mirrors the path inside the batch's folder, so src/a.c becomes pre-uncaptured/src/a.c there;
// savePreImages looks for it before it tries a path again.
std::string uncapturedMarker(const std::string& path, const std::string& batch, const std::string& gitDir) {
    return joinPath(joinPath(AIEventStore::batch(batch, gitDir), "pre-uncaptured"), path);
}

// The title is the first non-empty line, cut to titleCharacters. For "\n\nFix it\nmore" the two
// leading breaks move start to 2, and the break at index 8 yields "Fix it". A prompt of bare line
// feeds gives an empty title.
std::string promptTitle(std::string_view prompt) {
    // A line feed right after a carriage return is part of one character and splits nothing.
    std::string_view first;
    size_t start = 0;
    for (size_t i = 0; i <= prompt.size(); ++i) {
        bool end = i == prompt.size();
        if (!end && (prompt[i] != '\n' || (i > 0 && prompt[i - 1] == '\r'))) continue;
        if (i > start) {
            first = prompt.substr(start, i - start);
            break;
        }
        start = i + 1;
    }
    return graphemePrefix(first, titleCharacters);
}

// The marker decides when the payload has no turn id or agrees with it. Otherwise a turn begins
// here without a prompt: the marker and a start event are written, so later calls join the same
// batch.
std::string currentBatch(Context& context) {
    if (auto marker = readMarker(context); marker && (!context.turnId || *marker == *context.turnBatch)) return *marker;
    std::string batch = context.turnBatch ? *context.turnBatch : context.newBatchId();
    writeMarker(context, batch, "记录当前这一轮失败");
    appendEvent(context.makeEvent(AIEvent::Kind::start, batch, std::nullopt, std::nullopt), context.gitDir);
    return batch;
}

// Does not look at an existing marker: a prompt replaces it, even when the previous turn did not
// reach its stop.
void runPrompt(Context& context) {
    std::string batch = context.turnBatch ? *context.turnBatch : context.newBatchId();
    writeMarker(context, batch, "记录新的一轮失败");
    std::optional<std::string> title;
    if (auto prompt = context.input.stringAt("prompt")) title = promptTitle(*prompt);
    appendEvent(context.makeEvent(AIEvent::Kind::start, batch, std::nullopt, title), context.gitDir);
}

void runPre(Context& context) {
    std::string batch = currentBatch(context);
    // Has to finish before the agent's call runs; afterwards the files may hold the new content.
    savePreImages(context, batch);
    // A patch run through the shell gets no after-call hook: these are its edit events, one per
    // patched file, whether or not its copy could be saved.
    if (context.tool == "Bash") {
        for (const std::string& path : context.touched) {
            appendEvent(context.makeEvent(AIEvent::Kind::edit, batch, path, std::nullopt), context.gitDir);
        }
    }
}

void runPost(Context& context) {
    std::string batch = currentBatch(context);
    if (std::string turn = AIEventStore::batch(batch, context.gitDir); AIEventStore::isRecordFolder(turn, context.gitDir)) {
        removeLeftovers(turn);
    }
    if (context.touched.empty()) {
        appendEvent(context.makeEvent(AIEvent::Kind::edit, batch, std::nullopt, std::nullopt), context.gitDir);
        return;
    }
    for (const std::string& path : context.touched) {
        appendEvent(context.makeEvent(AIEvent::Kind::edit, batch, path, std::nullopt), context.gitDir);
    }
}

// Returns true when the agent was told to continue: the turn then stays open, with no closing
// snapshot, no stop event and its marker in place. If the decision cannot be written, the turn
// ends as usual.
bool runStop(Context& context) {
    std::string batch;
    if (context.turnBatch) batch = *context.turnBatch;
    else if (auto marker = readMarker(context)) batch = *marker;
    else batch = context.newBatchId();

    if (context.check) {
        if (auto reason = stopCheck(context, batch)) {
            std::string decision = blockDecision(*reason);
            if (!decision.empty() && writeAll(STDOUT_FILENO, decision)) return true;
        }
    }

    std::string turn = AIEventStore::batch(batch, context.gitDir);
    std::string pre = joinPath(turn, "pre");
    std::string post = AIEventStore::post(batch, context.gitDir);
    std::string staging = joinPath(turn, "post-" + std::to_string(::getpid()));
    removeLeftovers(context.eventsFolder);
    if (AIEventStore::isRecordFolder(turn, context.gitDir)) removeLeftovers(turn);
    if (pathExists(pre) && !pathExists(post)) {
        // Clears staging left under a reused process id, which removeLeftovers skips as its own.
        AIEventStore::removeSnapshot(staging);
        try {
            AIEventStore::snapshotTouched(batch, context.root, context.gitDir, staging);
            AIEventStore::publishSnapshot(staging, post);
        } catch (const std::exception& error) {
            AIEventStore::removeSnapshot(staging);
            logHookError("没能记下这一轮结束时的文件，这一轮不能整批撤回", error, context.gitDir);
        }
    }
    appendEvent(context.makeEvent(AIEvent::Kind::stop, batch, std::nullopt, std::nullopt), context.gitDir);
    // A marker that names another batch belongs to a different turn and stays.
    if (auto marker = readMarker(context); marker && *marker == batch) ::unlink(context.marker.c_str());
    return false;
}

} // namespace tovak::hook
