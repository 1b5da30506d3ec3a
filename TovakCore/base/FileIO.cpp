/*
 * Wraps the POSIX file calls the program needs and turns failures into FileError, a status or a
 * plain false. Reads go through readFileBounded, which judges the opened descriptor instead of the
 * path; readFile maps its status to exceptions. Writes go to a temporary name that carries the
 * writer's identity and then replace the target by rename, and removeAbandonedAtomicWrites later
 * reads that name back, so both must agree on its form. The folder functions build on path helpers
 * that work on text alone.
 */
#include "TovakCore/base/FileIO.h"

#include "TovakCore/base/ProcessIdentity.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tovak {

// The base is built before the members, so its text still sees operation and path whole; the moves
// come after.
FileError::FileError(std::string operation, std::string path, int code)
    : LocalizedError(operation + "失败：" + path + "\n" + systemErrorText(code)),
      operation_(std::move(operation)), path_(std::move(path)), code_(code) {}

namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { if (fd >= 0) ::close(fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

} // namespace

BoundedRead readFileBounded(const std::string& path, size_t limit) {
    BoundedRead r;
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (f.fd < 0) {
        int e = errno;
        if (e == ENOENT || e == ENOTDIR) r.status = BoundedRead::Status::missing;
        else if (e == ELOOP) r.status = BoundedRead::Status::symlink;
        else r.status = BoundedRead::Status::error;
        r.error = e;
        return r;
    }
    struct stat st;
    if (::fstat(f.fd, &st) != 0) {
        r.error = errno;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.status = BoundedRead::Status::notRegular;
        return r;
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        r.status = BoundedRead::Status::tooLarge;
        return r;
    }
    // Read at most limit + 1 bytes: one byte more than allowed proves the file grew past the limit.
    size_t cap = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
    std::string data;
    // One byte beyond the reported size lets end of file show without growing: a 10-byte file gets
    // 11 bytes, and a first read of 10 leaves room for the read that returns 0. A file that
    // reports size 0 but holds data grows the buffer to 4096 bytes and then doubles it, up to cap.
    data.resize(std::min<size_t>(static_cast<size_t>(st.st_size) + 1, cap));
    size_t have = 0;
    for (;;) {
        if (have == data.size()) {
            if (data.size() >= cap) break;
            data.resize(std::min(cap, std::max<size_t>(data.size() * 2, 4096)));
        }
        ssize_t n = ::read(f.fd, data.data() + have, data.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.error = errno;
            return r;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    // Reached with limit + 1 bytes when the file grew after fstat.
    if (have > limit) {
        r.status = BoundedRead::Status::tooLarge;
        return r;
    }
    data.resize(have);
    r.data = std::move(data);
    r.status = BoundedRead::Status::ok;
    return r;
}

std::string readFile(const std::string& path) {
    BoundedRead r = readFileBounded(path, SIZE_MAX - 1);
    switch (r.status) {
    case BoundedRead::Status::ok: return std::move(r.data);
    case BoundedRead::Status::missing: throw FileError("读取文件", path, r.error ? r.error : ENOENT);
    case BoundedRead::Status::symlink: throw FileError("读取文件", path, ELOOP);
    case BoundedRead::Status::notRegular: throw FileError("读取文件", path, EINVAL);
    case BoundedRead::Status::tooLarge: throw FileError("读取文件", path, EFBIG);
    case BoundedRead::Status::error: break;
    }
    throw FileError("读取文件", path, r.error);
}

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No progress and no error: without this the loop could spin for ever, so it counts as
        // EIO.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writing, syncing and setting the mode come before the rename, so path names either the old file
// or the complete new one. The temporary file lies in the same folder because rename cannot cross
// file systems.
void writeFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
    std::string dir = parentPath(path);
    std::string name = lastPathComponent(path);
    // The writer's identity in the name tells a leftover of a process that ended from a write
    // still under way (removeAbandonedAtomicWrites).
    std::string tmpl = joinPath(dir, "." + name + ".tmp-" + ProcessIdentity::current().text() + "-XXXXXX");
    // mkostemp writes the final name over the X's, so it needs a mutable, null-terminated copy.
    std::vector<char> buffer(tmpl.begin(), tmpl.end());
    buffer.push_back('\0');
    int fd = ::mkostemp(buffer.data(), O_CLOEXEC); // mkostemp creates 0600
    if (fd < 0) throw FileError("创建临时文件", tmpl, errno);
    std::string tmp(buffer.data());
    auto fail = [&](const char* op) {
        // close and unlink may overwrite errno, so it is saved first.
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        throw FileError(op, path, e);
    };
    if (!writeAll(fd, data)) fail("写入文件");
    if (::fsync(fd) != 0) fail("同步文件");
    if (::fchmod(fd, mode) != 0) fail("设置文件权限");
    // On Linux close gives up the descriptor even when it fails, so fail, which closes again, must
    // not be used here.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        throw FileError("写入文件", path, e);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        throw FileError("替换文件", path, e);
    }
}

namespace {

// The writer of an atomic write's temporary name ".<name>.tmp-<pid>-<start>-XXXXXX".
std::optional<ProcessIdentity> atomicWriter(std::string_view name) {
    constexpr std::string_view marker = ".tmp-";
    // The last marker counts, since the target's own name may contain one. For
    // ".a.json.tmp-12-34-Ab3xYz" it lies at 7, the last dash of the rest at 5, and six characters
    // follow; "12-34" goes to the identity parser.
    size_t at = name.rfind(marker);
    if (name.size() < 2 || name.front() != '.' || at == std::string_view::npos || at == 0) return std::nullopt;
    std::string_view rest = name.substr(at + marker.size());
    size_t dash = rest.rfind('-');
    if (dash == std::string_view::npos || rest.size() - dash - 1 != 6) return std::nullopt;
    for (char c : rest.substr(dash + 1)) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum) return std::nullopt;
    }
    return ProcessIdentity::parse(rest.substr(0, dash));
}

} // namespace

size_t removeAbandonedAtomicWrites(const std::string& folder) noexcept {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    // On success the listing owns fd: closedir closes it, and until then it still serves fstatat
    // and unlinkat.
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return 0;
    }
    size_t removed = 0;
    while (dirent* entry = ::readdir(listing)) {
        std::optional<ProcessIdentity> writer = atomicWriter(entry->d_name);
        if (!writer || writer->isRunning()) continue;
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

void renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        throw FileError("移动", to, errno);
    }
}

// Works from the top down: for "/a/b/c" with only "/a" present, it makes "/a/b" and then "/a/b/c".
// The recursion ends at an existing folder, or where parentPath returns its own argument, as for
// "/" and ".".
void createDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        throw FileError("创建文件夹", path, ENOTDIR);
    }
    std::string parent = parentPath(path);
    if (!parent.empty() && parent != path) createDirectories(parent, mode);
    // EEXIST is accepted because another process may create the folder after the stat above.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) throw FileError("创建文件夹", path, errno);
}

void ensurePrivateDirectory(const std::string& path) {
    std::string parent = parentPath(path);
    if (!parent.empty() && parent != path) createDirectories(parent, 0700);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw FileError("创建文件夹", path, errno);
    struct stat st;
    // lstat, not stat: a symbolic link in this place must fail the folder test instead of being
    // followed.
    if (::lstat(path.c_str(), &st) != 0) throw FileError("检查文件夹", path, errno);
    if (!S_ISDIR(st.st_mode)) throw FileError("检查文件夹", path, ENOTDIR);
    if (st.st_uid != ::geteuid()) throw FileError("检查文件夹", path, EPERM);
    // 077 covers group and others: mode 0750 leaves 050 and is narrowed, 0700 leaves 0.
    if ((st.st_mode & 077) != 0) {
        // Our own folder made wider by someone: narrow it rather than use it open.
        if (::chmod(path.c_str(), 0700) != 0) throw FileError("检查文件夹", path, EPERM);
    }
}

void removeTree(const std::string& path) noexcept {
    std::error_code ec;
    // The error_code form reports instead of throwing; the code is dropped, so a partly removed
    // tree stays without notice.
    std::filesystem::remove_all(path, ec);
}

bool pathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Works on the text alone: "/a/b/" gives "/a", "/a" and "/" give "/", and "a" or an empty path
// gives ".".
std::string parentPath(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// "/a/b/" gives "b", "/" stays "/" and an empty path stays empty.
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string(path);
    if (path.size() == 1) return "/";
    return std::string(path.substr(slash + 1));
}

std::string joinPath(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    if (b.front() == '/') return std::string(b);
    std::string out(a);
    if (out.back() != '/') out.push_back('/');
    out.append(b);
    return out;
}

// Folds over a stack of components: "/a/./b//../c" drops "." and the empty part, lets ".." remove
// b, and gives "/a/c". At the root a further ".." is dropped, while a relative path keeps it, so
// "../a/../.." becomes "../..". Links are not looked up, so the result can name another place than
// the kernel would reach.
std::string normalizePath(std::string_view path) {
    bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string_view part = path.substr(start, i - start);
            start = i + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (!parts.empty() && parts.back() != "..") parts.pop_back();
                else if (!absolute) parts.push_back(part);
                continue;
            }
            parts.push_back(part);
        }
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.push_back('/');
        out.append(parts[i]);
    }
    if (out.empty()) out = ".";
    return out;
}

std::optional<std::string> resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

std::string homeDirectory() {
    if (const char* h = ::getenv("HOME"); h && *h) return h;
    struct passwd pw, *result = nullptr;
    char buffer[4096];
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
    if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir) {
        return result->pw_dir;
    }
    return "/";
}

std::string userConfigDirectory() {
    const char* xdg = ::getenv("XDG_CONFIG_HOME");
    std::string base = (xdg && *xdg == '/') ? std::string(xdg) : joinPath(homeDirectory(), ".config");
    return joinPath(base, "Tovak");
}

std::string userRuntimeDirectory() {
    if (const char* xdg = ::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
        struct stat st;
        if (::lstat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
            return xdg;
        }
    }
    std::string fallback = "/tmp/tovak-" + std::to_string(::geteuid());
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) throw FileError("创建临时文件夹", fallback, errno);
    struct stat st;
    if (::lstat(fallback.c_str(), &st) != 0) throw FileError("检查临时文件夹", fallback, errno);
    // Someone else may have made the name first in the shared /tmp: never use it then.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        // A folder of ours with too wide a mode is refused here too, not narrowed as
        // ensurePrivateDirectory does.
        throw FileError("检查临时文件夹", fallback, EPERM);
    }
    return fallback;
}

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) : TemporaryDirectory(userRuntimeDirectory(), prefix) {}

TemporaryDirectory::TemporaryDirectory(const std::string& parent, std::string_view prefix) {
    std::string tmpl = joinPath(parent, std::string(prefix) + "XXXXXX");
    std::vector<char> buffer(tmpl.begin(), tmpl.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw FileError("创建临时文件夹", tmpl, errno);
    path_ = buffer.data();
}

TemporaryDirectory::~TemporaryDirectory() {
    // An empty path_ means nothing is owned, after a move or release().
    if (!path_.empty()) removeTree(path_);
}

TemporaryDirectory::TemporaryDirectory(TemporaryDirectory&& other) noexcept : path_(std::move(other.path_)) {
    // A moved-from string has no promised content; without the clear, both objects could remove
    // the folder.
    other.path_.clear();
}

std::string TemporaryDirectory::release() {
    std::string p = std::move(path_);
    path_.clear();
    return p;
}

} // namespace tovak
