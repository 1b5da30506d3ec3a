// Capture and write-back of work-tree files, the path checks that keep them inside the project,
// the private backups of large files, and the clean-up of what ended processes left behind.
#include "TovakCore/git/BranchTypes.h"
#include "TovakCore/git/ProjectFilesSupport.h"
#include "TovakCore/git/SafetyTypes.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/ProcessIdentity.h"
#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Uuid.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace tovak {

using projectfiles::Fd;
using projectfiles::ParentFolder;
using projectfiles::WalkRules;
using projectfiles::walkToParent;

namespace {

constexpr std::int64_t largeFileLimit = 33554432;  // 32 MiB: held in memory up to here
constexpr size_t copyChunk = 131072;
constexpr std::string_view temporaryPrefix = ".tovak-";
constexpr std::string_view recordPrefix = "pending-";

// Every parent of a captured or written item must be a real folder.
constexpr std::string_view notFolder = " 不是普通文件夹，不能操作其中的文件。";
constexpr WalkRules lookingRules{false, notFolder, {}, notFolder};
constexpr WalkRules writingRules{true, notFolder, {}, notFolder};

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

// A temporary item ".tovak-" + UUID beside the item `path` in its opened folder, renamed over the
// item when complete and removed on every failure. Before it exists, a record naming it goes to
// this process's private folder and stays there until the item is renamed or removed: when the
// process ends in between (a crash, a kill), the next process finds the record and removes the
// item from the project.
class TemporarySibling {
public:
    TemporarySibling(const std::string& root, const std::string& path, int folder)
        : folder_(folder), uuid_(makeUuid()), name_(std::string(temporaryPrefix) + uuid_) {
        std::vector<std::string> chunks = splitNonEmpty(path, '/');
        chunks.back() = name_;
        record(root, join(chunks, "/"));
    }
    ~TemporarySibling() {
        if (!done_) ::unlinkat(folder_, name_.c_str(), 0);
        if (!record_.empty()) ::unlink(record_.c_str());
    }
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;

    const std::string& name() const { return name_; }
    // Replaces the item in one step.
    void renameOnto(const std::string& leaf, const std::string& path) {
        if (::renameat(folder_, name_.c_str(), folder_, leaf.c_str()) != 0) throw FileError("替换文件", path, errno);
        done_ = true;
    }

private:
    void record(const std::string& root, const std::string& relative) {
        // Best effort: a private folder that cannot be used costs only the clean-up, never the write.
        try {
            std::string path = joinPath(safetyTemporaryDirectory(), std::string(recordPrefix) + uuid_);
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) return;
            std::string text = root + '\0' + relative;
            bool written = writeAll(fd, text);
            ::close(fd);
            if (written) record_ = path;
            else ::unlink(path.c_str());
        } catch (const std::exception&) {
        }
    }

    int folder_;
    std::string uuid_;
    std::string name_;
    std::string record_;
    bool done_ = false;
};

// Writes a new file beside the item with `fill`, gives it `mode` and renames it over the item
// in one step.
template <class Fill>
void replaceWithFile(const ParentFolder& parent, const std::string& root, const std::string& path, mode_t mode, Fill&& fill) {
    TemporarySibling temporary(root, path, parent.folder.get());
    const std::string shown = joinPath(root, path);
    // Created 0600 so its bytes are never readable by others before the final mode is set.
    Fd file(::openat(parent.folder.get(), temporary.name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) throw FileError("创建临时文件", shown, errno);
    // No fsync: a write-back replaces many work-tree files at once (a whole turn), as an
    // editor's save does; the rename keeps each file whole.
    fill(file.get(), shown);
    if (::fchmod(file.get(), mode) != 0) throw FileError("设置文件权限", shown, errno);
    if (::close(file.release()) != 0) throw FileError("写入文件", shown, errno);
    temporary.renameOnto(parent.leaf, path);
}

void replaceWithLink(const ParentFolder& parent, const std::string& root, const std::string& path, const std::string& destination) {
    TemporarySibling temporary(root, path, parent.folder.get());
    if (::symlinkat(destination.c_str(), parent.folder.get(), temporary.name().c_str()) != 0) {
        throw FileError("创建链接", path, errno);
    }
    temporary.renameOnto(parent.leaf, path);
}

// The opened folder of an item that is about to be written, with missing parents made.
ParentFolder folderForWriting(const std::string& path, const std::string& root) {
    ParentFolder parent = walkToParent(root, path, writingRules);
    if (!parent.folder) throw FileError("创建文件夹", joinPath(root, path), ENOENT);
    return parent;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Private folder and backups

namespace {

std::string safetyTemporaryRoot() {
    // On disk, not in the RAM-backed runtime folder: backups hold files larger than 32 MiB.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    std::string cache = (xdg && *xdg == '/') ? std::string(xdg) : joinPath(homeDirectory(), ".cache");
    std::string folder = joinPath(joinPath(cache, "Tovak"), "tmp");
    ensurePrivateDirectory(folder);
    return folder;
}

// Removes the temporary item a record of an ended process names, if it is still in its project.
void removeRecordedTemporary(int folder, const char* name) {
    Fd record(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!record) return;
    std::string text(8192, '\0');
    ssize_t n = ::read(record.get(), text.data(), text.size());
    if (n <= 0 || static_cast<size_t>(n) >= text.size()) return;
    text.resize(static_cast<size_t>(n));
    size_t nul = text.find('\0');
    if (nul == std::string::npos) return;
    const std::string root = text.substr(0, nul);
    const std::string relative = text.substr(nul + 1);
    if (root.empty() || root.front() != '/') return;
    try {
        projectFileURL(relative, root);
        ParentFolder parent = walkToParent(root, relative, lookingRules);
        // Only an item of ours: the name the record was made for.
        if (!parent.folder || parent.leaf != std::string(temporaryPrefix) + std::string(name).substr(recordPrefix.size())) return;
        struct stat st;
        if (::fstatat(parent.folder.get(), parent.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) ::unlinkat(parent.folder.get(), parent.leaf.c_str(), 0);
    } catch (const std::exception&) {
        // The project moved or changed meanwhile: nothing of it is touched.
    }
}

// The records of temporary items in the private folder of an ended process.
void removeRecordedTemporaries(const std::string& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return;
    DIR* listing = ::fdopendir(::dup(fd.get()));
    if (!listing) return;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (startsWith(name, recordPrefix) && isUuidText(name.substr(recordPrefix.size()))) {
            removeRecordedTemporary(fd.get(), entry->d_name);
        }
    }
    ::closedir(listing);
}

} // namespace

std::string safetyTemporaryDirectory() {
    std::string root = safetyTemporaryRoot();
    std::string own = joinPath(root, ProcessIdentity::current().text());
    ensurePrivateDirectory(own);
    removeLeftoversOfEndedProcessesOnce();
    static std::once_flag registered;
    std::call_once(registered, [&] {
        // An orderly exit takes the folder along when nothing is left in it; what a crash leaves
        // is for the next process. Kept out of static destruction, which may come first.
        static const std::string* folder = new std::string(own);
        std::atexit([] { ::rmdir(folder->c_str()); });
    });
    return own;
}

void removeLeftoversOfEndedProcessesOnce() noexcept {
    static std::once_flag swept;
    std::call_once(swept, [] { removeLeftoversOfEndedProcesses(); });
}

void removeLeftoversOfEndedProcesses() noexcept {
    std::string root;
    try {
        root = safetyTemporaryRoot();
    } catch (const std::exception&) {
        return;
    }
    DIR* listing = ::opendir(root.c_str());
    if (!listing) return;
    std::vector<std::string> ended;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (std::optional<ProcessIdentity> owner = ProcessIdentity::parse(name)) {
            if (!owner->isRunning()) ended.emplace_back(name);
        } else if (startsWith(name, "tovak-undo-") || startsWith(name, "tovak-stash-index-")) {
            // Made before backups had a folder per process, by a version that no longer runs.
            ended.emplace_back(name);
        }
    }
    ::closedir(listing);
    for (const std::string& name : ended) {
        const std::string folder = joinPath(root, name);
        removeRecordedTemporaries(folder);
        removeTree(folder);
    }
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
        Fd copy(::open(contents.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy) throw FileError("复制文件", contents, errno);
        Sha256 hasher;
        copyDescriptor(in, copy.get(), path, contents, &hasher);
        if (::close(copy.release()) != 0) throw FileError("复制文件", contents, errno);
        return std::make_shared<const WorktreeBackup>(directory, hasher.finish());
    } catch (...) {
        removeTree(directory);
        throw;
    }
}

} // namespace

std::shared_ptr<const WorktreeBackup> WorktreeBackup::copying(const std::string& path) {
    Fd source(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!source) {
        // Replaced by a link between the caller's look and the copy.
        if (errno == ELOOP) throw TovakError::staleSnapshot();
        throw FileError("复制文件", path, errno);
    }
    return backupFrom(source.get(), path);
}

// ---------------------------------------------------------------------------------------------
// Path checks

std::string projectFileURL(const std::string& path, const std::string& root) {
    bool refused = path.empty() || path.front() == '/';
    for (std::string_view c : splitView(path, "/")) {
        if (c == "..") refused = true;
    }
    if (refused) throw TovakError::unsupported("路径不在项目内：" + path);
    return joinPath(root, path);
}

std::string checkedFileURL(const std::string& path, const std::string& root) {
    std::string url = projectFileURL(path, root);
    walkToParent(root, path, lookingRules);
    return url;
}

// ---------------------------------------------------------------------------------------------
// Capture

WorktreeFile captureWorktreeFile(const std::string& path, const std::string& root, bool allowLargeFiles) {
    const std::string url = projectFileURL(path, root);
    // Everything below goes through the opened parent folder, so a parent swapped for a link
    // after the walk cannot lead the capture out of the project.
    ParentFolder parent = walkToParent(root, path, lookingRules);
    if (!parent.folder) return WorktreeFile(path);
    const int folder = parent.folder.get();
    const char* leaf = parent.leaf.c_str();
    // The item is looked at once by name and then read through a descriptor opened without
    // following links; when it was swapped between the two, the look is simply taken again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat st;
        if (::fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return WorktreeFile(path);
            throw FileError("检查文件", url, errno);
        }
        if (S_ISLNK(st.st_mode)) {
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            ssize_t n = ::readlinkat(folder, leaf, target.data(), target.size());
            if (n < 0) {
                if (errno == ENOENT || errno == EINVAL) continue;
                throw FileError("读取链接", url, errno);
            }
            if (static_cast<size_t>(n) >= target.size()) continue;  // grew meanwhile
            target.resize(static_cast<size_t>(n));
            return WorktreeFile(path, std::nullopt, std::nullopt, std::move(target));
        }
        if (!S_ISREG(st.st_mode)) throw TovakError::unsupported(path + " 不是普通文件，无法撤销。");

        Fd file(::openat(folder, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!file) {
            if (errno == ENOENT || errno == ELOOP) continue;
            throw FileError("读取文件", url, errno);
        }
        const int fd = file.get();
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
    const std::string url = projectFileURL(file.path, root);

    if (file.linkDestination) {
        replaceWithLink(folderForWriting(file.path, root), root, file.path, *file.linkDestination);
        return;
    }
    if (file.backup) {
        std::string contents = file.backup->contentsPath();
        mode_t mode = file.permissions ? static_cast<mode_t>(*file.permissions & 07777) : defaultFileMode();
        replaceWithFile(folderForWriting(file.path, root), root, file.path, mode, [&](int fd, const std::string& shown) {
            Fd source(::open(contents.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!source) throw FileError("复制文件", contents, errno);
            copyDescriptor(source.get(), fd, contents, shown, nullptr);
        });
        return;
    }

    if (!file.data) {
        // No parent folders are made for an absent record.
        ParentFolder parent = walkToParent(root, file.path, lookingRules);
        if (!parent.folder) return;
        struct stat st;
        if (::fstatat(parent.folder.get(), parent.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return;
            throw FileError("检查文件", url, errno);
        }
        if (S_ISDIR(st.st_mode)) throw TovakError::unsupported(file.path + " 现在是文件夹，不能把它当作文件移除。");
        if (::unlinkat(parent.folder.get(), parent.leaf.c_str(), 0) != 0 && errno != ENOENT) throw FileError("删除", url, errno);
        return;
    }

    mode_t mode = file.permissions ? static_cast<mode_t>(*file.permissions & 07777) : defaultFileMode();
    const std::string& data = *file.data;
    replaceWithFile(folderForWriting(file.path, root), root, file.path, mode, [&](int fd, const std::string& shown) {
        if (!writeAll(fd, data)) throw FileError("写入文件", shown, errno);
    });
}

void copyWorktreeFile(const std::string& path, const std::string& from, const std::string& root) {
    projectFileURL(path, root);
    ParentFolder source = walkToParent(from, path, lookingRules);
    struct stat st;
    if (!source.folder || ::fstatat(source.folder.get(), source.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        throw FileError("复制文件", joinPath(from, path), source.folder ? errno : ENOENT);
    }
    if (S_ISLNK(st.st_mode)) {
        // The copy is one this process just made; what the link says is taken as it stands.
        WorktreeFile link = captureWorktreeFile(path, from, false);
        if (!link.linkDestination) throw TovakError::staleSnapshot();
        writeWorktreeFile(link, root);
        return;
    }
    Fd in(::openat(source.folder.get(), source.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!in) throw FileError("复制文件", joinPath(from, path), errno);
    struct stat opened;
    if (::fstat(in.get(), &opened) != 0) throw FileError("复制文件", joinPath(from, path), errno);
    if (!S_ISREG(opened.st_mode)) throw TovakError::unsupported(path + " 不是普通文件，无法撤销。");
    const std::string shown = joinPath(from, path);
    replaceWithFile(folderForWriting(path, root), root, path, static_cast<mode_t>(opened.st_mode & 07777),
                    [&](int fd, const std::string& target) { copyDescriptor(in.get(), fd, shown, target, nullptr); });
}

} // namespace tovak
