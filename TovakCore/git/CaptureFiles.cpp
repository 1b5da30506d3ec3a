// Capture and write-back of work-tree files, the path checks that keep them inside the project,
// and the private backups of large files.
#include "TovakCore/git/BranchTypes.h"
#include "TovakCore/git/SafetyTypes.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace tovak {

namespace {

constexpr std::int64_t largeFileLimit = 33554432;  // 32 MiB: held in memory up to here
constexpr size_t copyChunk = 131072;

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// The components of a repository path; empty pieces (a doubled or trailing slash) are ignored.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    for (std::string_view piece : splitView(path, "/")) {
        if (!piece.empty()) out.push_back(piece);
    }
    return out;
}

// The mode a file created without a recorded mode gets: what a plain creation would give.
mode_t defaultFileMode() {
    static const mode_t mode = [] {
        mode_t mask = 022;
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (startsWith(line, "Umask:")) {
                std::string value(trimWhitespaceAndNewlines(std::string_view(line).substr(6)));
                char* end = nullptr;
                long parsed = std::strtol(value.c_str(), &end, 8);
                if (end && *end == '\0' && !value.empty()) mask = static_cast<mode_t>(parsed) & 0777;
                break;
            }
        }
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Copies from an open descriptor to another, feeding every byte to the hasher when given.
void copyDescriptor(int from, int to, const std::string& source, const std::string& target, Sha256* hasher) {
    std::string buffer(copyChunk, '\0');
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError("读取文件", source, errno);
        if (n == 0) break;
        if (hasher) hasher->update(buffer.data(), static_cast<size_t>(n));
        if (!writeAll(to, buffer.data(), static_cast<size_t>(n))) throw FileError("写入文件", target, errno);
    }
}

// A sibling ".tovak-" + UUID of the target, created 0600 so its bytes are never readable by
// others before the final mode is set; the caller renames it onto the target.
std::string temporarySibling(const std::string& target) { return joinPath(parentPath(target), ".tovak-" + makeUuid()); }

// Writes a new file next to the target with `fill`, gives it `mode` and renames it onto the
// target in one step. The temporary item is removed on every failure.
template <class Fill>
void replaceWithFile(const std::string& target, const std::string& name, mode_t mode, Fill&& fill) {
    std::string temporary = temporarySibling(target);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw FileError("创建临时文件", temporary, errno);
    Descriptor file(fd);
    try {
        // No fsync: a write-back replaces many work-tree files at once (a whole turn), as an
        // editor's save does; the rename keeps each file whole.
        fill(fd, temporary);
        if (::fchmod(fd, mode) != 0) throw FileError("设置文件权限", temporary, errno);
        int closing = file.fd;
        file.fd = -1;
        if (::close(closing) != 0) throw FileError("写入文件", temporary, errno);
        if (::rename(temporary.c_str(), target.c_str()) != 0) throw FileError("替换文件", name, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Private folder and backups

std::string safetyTemporaryDirectory() {
    // On disk, not in the RAM-backed runtime folder: backups hold files larger than 32 MiB.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    std::string cache = (xdg && *xdg == '/') ? std::string(xdg) : joinPath(homeDirectory(), ".cache");
    std::string folder = joinPath(joinPath(cache, "Tovak"), "tmp");
    ensurePrivateDirectory(folder);
    return folder;
}

namespace {

// Copies an open regular file into a new private backup folder, hashing exactly the bytes copied.
std::shared_ptr<const WorktreeBackup> backupFrom(int in, const std::string& path) {
    std::string directory = joinPath(safetyTemporaryDirectory(), "tovak-undo-" + makeUuid());
    if (::mkdir(directory.c_str(), 0700) != 0) throw FileError("创建文件夹", directory, errno);
    try {
        struct stat st;
        if (::fstat(in, &st) != 0) throw FileError("复制文件", path, errno);
        if (!S_ISREG(st.st_mode)) throw TovakError::staleSnapshot();
        if (::lseek(in, 0, SEEK_SET) != 0) throw FileError("复制文件", path, errno);
        std::string contents = joinPath(directory, "contents");
        int out = ::open(contents.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) throw FileError("复制文件", contents, errno);
        Descriptor copy(out);
        Sha256 hasher;
        copyDescriptor(in, out, path, contents, &hasher);
        int closing = copy.fd;
        copy.fd = -1;
        if (::close(closing) != 0) throw FileError("复制文件", contents, errno);
        return std::make_shared<const WorktreeBackup>(directory, hasher.finish());
    } catch (...) {
        removeTree(directory);
        throw;
    }
}

} // namespace

std::shared_ptr<const WorktreeBackup> WorktreeBackup::copying(const std::string& path) {
    int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in < 0) {
        // Replaced by a link between the caller's look and the copy.
        if (errno == ELOOP) throw TovakError::staleSnapshot();
        throw FileError("复制文件", path, errno);
    }
    Descriptor source(in);
    return backupFrom(in, path);
}

// ---------------------------------------------------------------------------------------------
// Path checks

std::string projectFileURL(const std::string& path, const std::string& root) {
    bool refused = path.empty() || path.front() == '/';
    for (std::string_view c : components(path)) {
        if (c == "..") refused = true;
    }
    if (refused) throw TovakError::unsupported("路径不在项目内：" + path);
    return joinPath(root, path);
}

std::string checkedFileURL(const std::string& path, const std::string& root) {
    std::string url = projectFileURL(path, root);
    std::vector<std::string_view> parts = components(path);
    std::string walk = root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        walk = joinPath(walk, parts[i]);
        struct stat st;
        if (::lstat(walk.c_str(), &st) != 0) {
            if (errno == ENOENT) break;  // nothing further down exists either
            throw FileError("检查文件夹", walk, errno);
        }
        if (S_ISDIR(st.st_mode)) continue;
        throw TovakError::unsupported(std::string(parts[i]) + " 不是普通文件夹，不能操作其中的文件。");
    }
    return url;
}

// ---------------------------------------------------------------------------------------------
// Capture

WorktreeFile captureWorktreeFile(const std::string& path, const std::string& root, bool allowLargeFiles) {
    std::string url = checkedFileURL(path, root);
    // The item is looked at once by name and then read through a descriptor opened without
    // following links; when it was swapped between the two, the look is simply taken again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat st;
        if (::lstat(url.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return WorktreeFile(path);
            throw FileError("检查文件", url, errno);
        }
        if (S_ISLNK(st.st_mode)) {
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            ssize_t n = ::readlink(url.c_str(), target.data(), target.size());
            if (n < 0) {
                if (errno == ENOENT || errno == EINVAL) continue;
                throw FileError("读取链接", url, errno);
            }
            if (static_cast<size_t>(n) >= target.size()) continue;  // grew meanwhile
            target.resize(static_cast<size_t>(n));
            return WorktreeFile(path, std::nullopt, std::nullopt, std::move(target));
        }
        if (!S_ISREG(st.st_mode)) throw TovakError::unsupported(path + " 不是普通文件，无法撤销。");

        int fd = ::open(url.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENOENT || errno == ELOOP) continue;
            throw FileError("读取文件", url, errno);
        }
        Descriptor file(fd);
        struct stat opened;
        if (::fstat(fd, &opened) != 0) throw FileError("读取文件", url, errno);
        if (!S_ISREG(opened.st_mode)) continue;
        std::optional<std::uint32_t> permissions = static_cast<std::uint32_t>(opened.st_mode & 07777);

        // The backup is copied from the descriptor already open, so it holds the very file whose
        // mode was just read.
        auto large = [&]() -> WorktreeFile {
            if (!allowLargeFiles) throw TovakError::unsupported(path + " 超过 32 MiB，无法记录撤销。");
            WorktreeFile record(path, std::nullopt, permissions);
            record.backup = backupFrom(fd, url);
            return record;
        };
        if (opened.st_size > largeFileLimit) return large();

        // One byte more than the limit proves the file grew past it while being read.
        const size_t cap = static_cast<size_t>(largeFileLimit) + 1;
        std::string data(std::min(static_cast<size_t>(opened.st_size) + 1, cap), '\0');
        size_t have = 0;
        for (;;) {
            if (have == data.size()) {
                if (data.size() >= cap) break;
                data.resize(std::min(cap, std::max<size_t>(data.size() * 2, 4096)));
            }
            ssize_t n = ::read(fd, data.data() + have, data.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileError("读取文件", url, errno);
            if (n == 0) break;
            have += static_cast<size_t>(n);
        }
        if (have > static_cast<size_t>(largeFileLimit)) return large();
        data.resize(have);
        return WorktreeFile(path, std::move(data), permissions);
    }
    throw TovakError::staleSnapshot();
}

std::vector<WorktreeFile> captureWorktreeFiles(const std::vector<std::string>& paths, const std::string& root,
                                               bool allowLargeFiles) {
    // Byte order and byte identity: an NFC and an NFD spelling are two files here.
    std::set<std::string> unique(paths.begin(), paths.end());
    std::vector<WorktreeFile> out;
    out.reserve(unique.size());
    for (const std::string& path : unique) out.push_back(captureWorktreeFile(path, root, allowLargeFiles));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Write-back

void writeWorktreeFile(const WorktreeFile& file, const std::string& root) {
    std::string url = checkedFileURL(file.path, root);

    if (file.linkDestination || file.backup) {
        createParentFolders(file.path, root);
        if (file.linkDestination) {
            std::string temporary = temporarySibling(url);
            if (::symlink(file.linkDestination->c_str(), temporary.c_str()) != 0) {
                int e = errno;
                ::unlink(temporary.c_str());
                throw FileError("创建链接", file.path, e);
            }
            if (::rename(temporary.c_str(), url.c_str()) != 0) {
                int e = errno;
                ::unlink(temporary.c_str());
                throw FileError("替换文件", file.path, e);
            }
            return;
        }
        std::string contents = file.backup->contentsPath();
        mode_t mode = file.permissions ? static_cast<mode_t>(*file.permissions & 07777) : defaultFileMode();
        replaceWithFile(url, file.path, mode, [&](int fd, const std::string& temporary) {
            int in = ::open(contents.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (in < 0) throw FileError("复制文件", contents, errno);
            Descriptor source(in);
            copyDescriptor(in, fd, contents, temporary, nullptr);
        });
        return;
    }

    if (!file.data) {
        struct stat st;
        if (::lstat(url.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return;
            throw FileError("检查文件", url, errno);
        }
        if (S_ISDIR(st.st_mode)) throw TovakError::unsupported(file.path + " 现在是文件夹，不能把它当作文件移除。");
        if (::unlink(url.c_str()) != 0 && errno != ENOENT) throw FileError("删除", url, errno);
        return;
    }

    createParentFolders(file.path, root);
    mode_t mode = file.permissions ? static_cast<mode_t>(*file.permissions & 07777) : defaultFileMode();
    const std::string& data = *file.data;
    replaceWithFile(url, file.path, mode, [&](int fd, const std::string& temporary) {
        if (!writeAll(fd, data)) throw FileError("写入文件", temporary, errno);
    });
}

} // namespace tovak
