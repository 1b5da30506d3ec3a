/*
 * Copies the current state of the files a batch touched into snapshot folders and moves finished
 * snapshots into place. A snapshot is a folder of copies plus two siblings that share its name: a
 * folder of empty markers for paths where no file existed, and a file that holds the format.
 * snapshotTouched takes its path list from the batch's "pre" snapshot, readies the target with
 * prepareSnapshot and hands each path to recordPath, which leaves a copy or a marker.
 * publishSnapshot renames the three parts to another name. keptPaths and isAbsent use the markers
 * only when the format file matches.
 */
#include "TovakCore/agent/AIEventStore.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace tovak {

namespace {

namespace fs = std::filesystem;

// Owns one file descriptor and closes it on destruction; -1 means it holds none. It moves but does
// not copy, so two owners cannot close the same number. close may change errno, so code that
// reports an earlier error has to save errno before a reset.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Descriptor& operator=(Descriptor&& o) noexcept {
        if (this != &o) {
            reset();
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Keeps the parent and extends the last component: "b/pre" with "-missing" gives "b/pre-missing",
// beside the snapshot and not inside it, so markers cannot mix with the copies.
std::string sibling(const std::string& snapshot, std::string_view suffix) {
    return joinPath(parentPath(snapshot), lastPathComponent(snapshot) + std::string(suffix));
}

std::string missingFolder(const std::string& snapshot) { return sibling(snapshot, "-missing"); }
std::string formatFile(const std::string& snapshot) { return sibling(snapshot, "-format"); }

// The comparison is exact, so a missing or unreadable format file, or one extra byte in it, makes
// the snapshot count as not current.
bool isCurrentFormat(const std::string& snapshot) {
    BoundedRead r = readFileBounded(formatFile(snapshot), 64);
    return r.ok() && r.data == AIEventStore::snapshotFormat;
}

// Every regular file below `folder`, as a relative path; links are neither followed nor listed.
// A folder that is itself a link lists nothing.
std::set<std::string> regularFiles(const std::string& folder) {
    std::set<std::string> found;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return found;
    std::error_code ec;
    fs::path base(folder);
    // Folders that may not be read are passed over, and a walk that fails midway yields the paths
    // found up to then.
    fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec);
    if (ec) return found;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code typeError;
        if (it->symlink_status(typeError).type() != fs::file_type::regular || typeError) continue;
        // With the base "/g/pre", the file "/g/pre/src/a.c" is listed as "src/a.c". Copies and
        // markers mirror the work tree, so this is also the path below the repository root.
        found.insert(it->path().lexically_relative(base).generic_string());
    }
    return found;
}

// Opens the folder `parts` names below `base` (a descriptor), one component at a time without
// following any link; creates missing folders 0700 when asked. -1 with errno on failure.
int openFolderBelow(int base, const std::vector<std::string>& parts, size_t count, bool create) {
    // Works on a duplicate, so each step can close the folder before it while the caller's `base`
    // stays open. With a count of 0 the duplicate itself is returned.
    Descriptor current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    if (current.fd < 0) return -1;
    for (size_t i = 0; i < count; ++i) {
        const char* name = parts[i].c_str();
        int next = ::openat(current.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is no failure: someone else may have made the folder since the first openat.
            // The second openat still refuses a link or a plain file under that name.
            if (::mkdirat(current.fd, name, 0700) != 0 && errno != EEXIST) {
                int e = errno;
                current.reset();
                errno = e;
                return -1;
            }
            next = ::openat(current.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            int e = errno;
            current.reset();
            errno = e;
            return -1;
        }
        current = Descriptor(next);
    }
    // Takes the number out of its owner before returning, or the destructor would close the
    // descriptor the caller is about to use.
    int fd = current.fd;
    current.fd = -1;
    return fd;
}

// Unlike openFolderBelow this follows links in `path`. recordPath uses it on the snapshot folders,
// which prepareSnapshot has already refused if they were links.
int openFolder(const std::string& path, bool create) {
    if (create) createDirectories(path, 0700);
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool copyContents(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(to, buffer, static_cast<size_t>(n))) return false;
    }
}

// Records the current state of `path` (below `root`) in `target`: a copy, or a marker in the
// target's "-missing" sibling when nothing is there.
void recordPath(const std::string& path, int rootFd, const std::string& target) {
    // The path must have at least one component, since the last one is split off as the file name
    // and size() - 1 would wrap for an empty list.
    std::vector<std::string> parts = splitNonEmpty(path, '/');
    int openError = 0;
    Descriptor folder(openFolderBelow(rootFd, parts, parts.size() - 1, false));
    if (folder.fd < 0) openError = errno;
    Descriptor source;
    if (folder.fd >= 0) {
        // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer, and
        // O_NOFOLLOW makes a link fail here. What kind of file was opened is settled by fstat
        // further down, on the descriptor itself and not on the name.
        source.fd = ::openat(folder.fd, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (source.fd < 0) openError = errno;
    }
    if (openError == ELOOP || openError == ENOTDIR) {
        // Became a link or went through a non-folder since it was checked.
        throw SnapshotError(SnapshotError::Kind::noPermission, path);
    }
    if (openError != 0 && openError != ENOENT) throw FileError("读取文件", path, openError);

    // ENOENT covers a missing parent folder as well as a missing file. If "a" is gone, "a/b.txt"
    // recorded into "post" becomes the empty file "post-missing/a/b.txt", with "a" created below
    // the marker folder.
    if (openError == ENOENT) {
        Descriptor markers(openFolder(missingFolder(target), false));
        if (markers.fd < 0) throw FileError("创建文件夹", missingFolder(target), errno);
        Descriptor markerFolder(openFolderBelow(markers.fd, parts, parts.size() - 1, true));
        if (markerFolder.fd < 0) throw FileError("创建文件夹", joinPath(missingFolder(target), path), errno);
        Descriptor marker(::openat(markerFolder.fd, parts.back().c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (marker.fd < 0) throw SnapshotError(SnapshotError::Kind::writeUnknown, path);
        return;
    }

    struct stat st;
    if (::fstat(source.fd, &st) != 0) throw FileError("读取文件", path, errno);
    if (!S_ISREG(st.st_mode)) throw SnapshotError(SnapshotError::Kind::noPermission, path);
    // Back to blocking reads now that it is known to be a plain file.
    int flags = ::fcntl(source.fd, F_GETFL);
    if (flags >= 0) ::fcntl(source.fd, F_SETFL, flags & ~O_NONBLOCK);

    Descriptor copies(openFolder(target, false));
    if (copies.fd < 0) throw FileError("创建文件夹", target, errno);
    Descriptor copyFolder(openFolderBelow(copies.fd, parts, parts.size() - 1, true));
    if (copyFolder.fd < 0) throw FileError("创建文件夹", joinPath(target, path), errno);
    std::string copyPath = joinPath(target, path);
    // O_EXCL means an existing copy is not overwritten: recording the same file twice into one
    // target fails. The copy stays 0600 while it is being filled and gets its final bits
    // afterwards.
    Descriptor copy(::openat(copyFolder.fd, parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             0600));
    if (copy.fd < 0) throw FileError("复制文件", copyPath, errno);
    if (!copyContents(source.fd, copy.fd)) throw FileError("复制文件", copyPath, errno);
    // The file's own permission bits, so the turn's end state comes back as it was; the private
    // turn folder keeps the copy from other users.
    if (::fchmod(copy.fd, st.st_mode & 0777) != 0) throw FileError("复制文件", copyPath, errno);
    // Set after the contents are written, because each write would move the modification time to
    // now.
    timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(copy.fd, times) != 0) throw FileError("复制文件", copyPath, errno);
    // Closed by hand because close can report a late write error, which the destructor would drop.
    // The owner is emptied first so the number is not closed twice.
    int fd = copy.fd;
    copy.fd = -1;
    if (::close(fd) != 0) throw FileError("复制文件", copyPath, errno);
}

} // namespace

namespace {

// The record folder `folder` of `gitDir`, opened one step at a time from the git directory
// without following a link; -1 with errno when a step is missing (and not to be created), a link
// or no folder, or when `folder` lies outside the event folder.
int openRecordFolder(const std::string& folder, const std::string& gitDir, bool create) {
    std::string events = AIEventStore::directory(gitDir);
    std::vector<std::string> parts;
    // The added "/" keeps a folder whose name merely begins like the event folder's from passing.
    // Cutting off gitDir's length leaves components that start at the event folder, so that one is
    // opened without following a link too.
    if (folder == events || startsWith(folder, events + "/")) {
        parts = splitNonEmpty(std::string_view(folder).substr(gitDir.size()), '/');
    }
    if (parts.empty()) {
        errno = EINVAL;
        return -1;
    }
    // O_NOFOLLOW does not stop "..", which is a real folder and would lead back out, so such
    // components are refused before anything is opened.
    for (const std::string& part : parts) {
        if (part == "." || part == "..") {
            errno = EINVAL;
            return -1;
        }
    }
    Descriptor base(::open(gitDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.fd < 0) return -1;
    return openFolderBelow(base.fd, parts, parts.size(), create);
}

} // namespace

// The folder is opened only to prove that each step is a real folder, then closed again. One that
// already exists is fine; a folder outside the event folder fails with EINVAL inside the
// FileError.
void AIEventStore::makeRecordFolder(const std::string& folder, const std::string& gitDir) {
    Descriptor opened(openRecordFolder(folder, gitDir, true));
    if (opened.fd < 0) throw FileError("创建文件夹", folder, errno);
}

bool AIEventStore::isRecordFolder(const std::string& folder, const std::string& gitDir) {
    Descriptor opened(openRecordFolder(folder, gitDir, false));
    return opened.fd >= 0;
}

std::string AIEventStore::preImage(std::string_view path, std::string_view batchId, const std::string& gitDir) {
    return joinPath(joinPath(batch(batchId, gitDir), "pre"), path);
}

// Has to name the same place as snapshotAbsentMarker does for the "pre" folder, since keptPaths
// and isAbsent look for markers through missingFolder.
std::string AIEventStore::absentMarker(std::string_view path, std::string_view batchId, const std::string& gitDir) {
    return joinPath(joinPath(batch(batchId, gitDir), "pre-missing"), path);
}

std::string AIEventStore::post(std::string_view batchId, const std::string& gitDir) {
    return joinPath(batch(batchId, gitDir), "post");
}

std::string AIEventStore::snapshotAbsentMarker(std::string_view path, const std::string& snapshot) {
    return joinPath(missingFolder(snapshot), path);
}

// False does not mean that a copy exists: a path that was not recorded, or a snapshot without the
// current format, also gives false.
bool AIEventStore::isAbsent(std::string_view path, const std::string& snapshot) {
    if (!isCurrentFormat(snapshot)) return false;
    return pathExists(snapshotAbsentMarker(path, snapshot));
}

// In the current format markers live in their own folder, so a name such as "a.absent" is just a
// copied file. Without that format the name alone cannot settle it, and one such file makes the
// whole snapshot ambiguous.
bool AIEventStore::hasAmbiguousLegacySnapshot(const std::string& snapshot) {
    if (isCurrentFormat(snapshot)) return false;
    for (const auto& path : regularFiles(snapshot)) {
        if (endsWith(path, ".absent")) return true;
    }
    return false;
}

// Joins the paths that have a copy with those that have a marker. An ambiguous snapshot looks
// empty here, so a caller that must tell the two apart asks hasAmbiguousLegacySnapshot first, as
// snapshotTouched does.
std::set<std::string> AIEventStore::keptPaths(const std::string& snapshot) {
    if (hasAmbiguousLegacySnapshot(snapshot)) return {};
    std::set<std::string> paths = regularFiles(snapshot);
    if (!isCurrentFormat(snapshot)) return paths;
    std::set<std::string> markers = regularFiles(missingFolder(snapshot));
    paths.insert(markers.begin(), markers.end());
    return paths;
}

void AIEventStore::prepareSnapshot(const std::string& snapshot) {
    bool current = isCurrentFormat(snapshot);
    if (!current) {
        // Without a matching format file the place must hold no files at all; otherwise old
        // contents would be relabelled as current. Empty folders are accepted.
        if (pathExists(formatFile(snapshot)) || !regularFiles(snapshot).empty() ||
            !regularFiles(missingFolder(snapshot)).empty()) {
            throw SnapshotError(SnapshotError::Kind::corruptFile, snapshot);
        }
    }
    // A link in the place of either folder would lead the copies somewhere else.
    for (const std::string& folder : {snapshot, missingFolder(snapshot)}) {
        struct stat st;
        if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            throw SnapshotError(SnapshotError::Kind::corruptFile, folder);
        }
    }
    createDirectories(snapshot, 0700);
    createDirectories(missingFolder(snapshot), 0700);
    if (current) return;
    // Written last: if a step before it fails, the folders are still empty and unmarked, so a
    // later call passes the check above and finishes the work.
    writeFileAtomically(formatFile(snapshot), snapshotFormat, 0600);
}

void AIEventStore::snapshotTouched(std::string_view batchId, const std::string& root, const std::string& gitDir,
                                   const std::string& target) {
    std::string pre = joinPath(batch(batchId, gitDir), "pre");
    if (hasAmbiguousLegacySnapshot(pre)) throw SnapshotError(SnapshotError::Kind::corruptFile, pre);
    makeRecordFolder(parentPath(target), gitDir);
    prepareSnapshot(target);
    std::set<std::string> paths = keptPaths(pre);
    // With nothing touched the target is still a valid, empty snapshot, because it was prepared
    // before this check.
    if (paths.empty()) return;
    Descriptor rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.fd < 0) throw FileError("读取文件夹", root, errno);
    for (const auto& path : paths) {
        // The path must come back unchanged, so only a normalized path below the root gets
        // through. This check goes by name; recordPath then opens each component without following
        // links, in case something changed in between.
        auto safePath = safeRelativePath(path, root, root);
        if (!safePath || *safePath != path) throw SnapshotError(SnapshotError::Kind::noPermission, path);
        recordPath(path, rootFd.fd, target);
    }
}

void AIEventStore::publishSnapshot(const std::string& source, const std::string& target) {
    if (!isCurrentFormat(source) || pathExists(target)) throw SnapshotError(SnapshotError::Kind::fileExists, target);
    // The target folder does not exist, so siblings under its name belong to no published
    // snapshot. Left in place, they would make the renames below fail.
    removeTree(missingFolder(target));
    removeTree(formatFile(target));
    try {
        // The siblings arrive first, so whoever sees the folder finds its marker too; no move
        // ever replaces what is there (a plain rename would replace an empty folder).
        renameNoReplace(missingFolder(source), missingFolder(target));
        renameNoReplace(formatFile(source), formatFile(target));
        renameNoReplace(source, target);
    } catch (...) {
        removeTree(missingFolder(target));
        removeTree(formatFile(target));
        throw;
    }
}

// The folder goes first. Siblings left by an interrupted removal do not block the name, since
// publishSnapshot tests only the folder and clears them.
void AIEventStore::removeSnapshot(const std::string& snapshot) noexcept {
    removeTree(snapshot);
    removeTree(missingFolder(snapshot));
    removeTree(formatFile(snapshot));
}

} // namespace tovak
