#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/ProjectFilesSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/FileURL.h"
#include "TovakCore/base/Text.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace tovak {

using namespace projectfiles;

// The freedesktop.org Trash: items go into files/, and info/ holds one NAME.trashinfo per item
// with its original path and deletion time. The home trash is $XDG_DATA_HOME/Trash; an item on
// another file system goes to that file system's own trash ($topdir/.Trash/$uid or
// $topdir/.Trash-$uid), because a rename cannot cross file systems.

namespace {

std::string homeTrash() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base = (data && data[0] == '/') ? std::string(data) : joinPath(homeDirectory(), ".local/share");
    return joinPath(base, "Trash");
}

std::string uidText() { return std::to_string(::getuid()); }

// A trash folder of ours: a real folder (not a link), owned by us.
bool isOwnFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

void ensureFolder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) throw FileError("创建文件夹", path, errno);
    if (!isOwnFolder(path)) throw FileError("打开废纸篓", path, ENOTDIR);
}

struct TrashPlace {
    std::string directory;    // the trash folder, holding files/ and info/
    std::string topdir;       // empty for the home trash: Path is then absolute
};

// The top folder of the file system that holds `path` (an existing folder).
std::string mountTop(const std::string& path, dev_t device) {
    std::string current = path;
    while (current != "/") {
        std::string up = parentPath(current);
        struct stat st;
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        current = up;
    }
    return current;
}

TrashPlace trashFor(const std::string& itemFolder, dev_t device) {
    const std::string home = homeTrash();
    createDirectories(parentPath(home), 0700);
    ensureFolder(home, 0700);
    struct stat st;
    if (::stat(home.c_str(), &st) == 0 && st.st_dev == device) return {home, {}};

    const std::string top = mountTop(itemFolder, device);
    const std::string shared = joinPath(top, ".Trash");
    struct stat sharedStat;
    // A shared .Trash counts only as a real, sticky folder (the standard's test against a
    // planted link or a folder anyone could rename entries in).
    if (::lstat(shared.c_str(), &sharedStat) == 0 && S_ISDIR(sharedStat.st_mode) && (sharedStat.st_mode & S_ISVTX)) {
        const std::string mine = joinPath(shared, uidText());
        if (::mkdir(mine.c_str(), 0700) == 0 || errno == EEXIST) {
            if (isOwnFolder(mine)) return {mine, top};
        }
    }
    const std::string own = joinPath(top, ".Trash-" + uidText());
    ensureFolder(own, 0700);
    return {own, top};
}

std::string candidateName(const std::string& leaf, int n) {
    if (n == 1) return leaf;
    size_t dot = leaf.rfind('.');
    if (dot == std::string::npos || dot == 0) return leaf + "." + std::to_string(n);
    return leaf.substr(0, dot) + "." + std::to_string(n) + leaf.substr(dot);
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

} // namespace

namespace projectfiles {

void forgetTrashRecord(const std::string& trashedPath) {
    const std::string filesFolder = parentPath(trashedPath);
    if (lastPathComponent(filesFolder) != "files") return;
    const std::string trash = parentPath(filesFolder);
    const std::string name = lastPathComponent(trash);
    const bool known = normalizePath(trash) == normalizePath(homeTrash()) || name == ".Trash-" + uidText() ||
                       (name == uidText() && lastPathComponent(parentPath(trash)) == ".Trash");
    if (!known) return;
    const std::string record = joinPath(trash, "info/" + lastPathComponent(trashedPath) + ".trashinfo");
    ::unlink(record.c_str());  // a record that is already gone is fine
}

} // namespace projectfiles

UndoStep GitRepository::trashItem(const std::string& path) {
    Operation op(*this);
    const std::string root = runner().directory;
    const std::string location = projectFileURL(path, root);
    ParentFolder source = openParent(root, path, kSourceLink);
    struct stat st;
    if (!source.folder || ::fstatat(source.folder.get(), source.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        throw TovakError::unsupported(path + " 已经不在了。");
    }

    TrashPlace place = trashFor(parentPath(location), st.st_dev);
    const std::string files = joinPath(place.directory, "files");
    const std::string info = joinPath(place.directory, "info");
    ensureFolder(files, 0700);
    ensureFolder(info, 0700);
    Fd filesFolder(::open(files.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Fd infoFolder(::open(info.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!filesFolder || !infoFolder) throw FileError("打开废纸篓", place.directory, errno);

    std::string original = normalizePath(location);
    if (!place.topdir.empty()) original = original.substr(normalizePath(place.topdir).size() + (place.topdir == "/" ? 0 : 1));
    const std::string record =
        "[Trash Info]\nPath=" + percentEncode(original, "/") + "\nDeletionDate=" + deletionDate() + "\n";

    for (int n = 1; n < 10000; ++n) {
        const std::string name = candidateName(source.leaf, n);
        const std::string recordName = name + ".trashinfo";
        // The record is made first, exclusively: it reserves the name against other programs
        // trashing at the same moment.
        int fd = ::openat(infoFolder.get(), recordName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw FileError("移到废纸篓", location, errno);
        }
        bool written = writeAll(fd, record);
        int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlinkat(infoFolder.get(), recordName.c_str(), 0);
            throw FileError("移到废纸篓", location, writeError);
        }
        if (::renameat2(source.folder.get(), source.leaf.c_str(), filesFolder.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
            int e = errno;
            ::unlinkat(infoFolder.get(), recordName.c_str(), 0);
            if (e == EEXIST) continue;
            if (e == ENOENT) throw TovakError::unsupported(path + " 已经不在了。");
            throw FileError("移到废纸篓", location, e);
        }
        return UndoStep::trash(path, joinPath(files, name));
    }
    throw TovakError::unsupported(path + " 移到废纸篓后找不到了，没法撤销。");
}

} // namespace tovak
