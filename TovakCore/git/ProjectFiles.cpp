/*
 * Creates, renames and moves project items through open folder descriptors, so a path checked once
 * is not looked up again by name when it is changed. Creating and moving share one order: make the
 * destination's missing parent folders, open the parent without following links, then act on the
 * last name with a call that refuses to replace anything. The repository methods check names and
 * wording around this, and the walk in walkToParent underneath decides what counts as a missing
 * folder, a link or a failure.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/ProjectFilesSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tovak {

namespace projectfiles {

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

// Closes the descriptor held so far, then takes the other's and leaves -1 there, so each
// descriptor has one owner. Without the self check, an object assigned to itself would close its
// descriptor and keep the stale number.
Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

namespace {

Fd openRoot(const std::string& root) {
    Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throw FileError("打开文件夹", root, errno);
    return fd;
}

} // namespace

// For "a/b/c.txt" this opens root, then "a" from root and "b" from "a", and returns the descriptor
// of "b" with the leaf "c.txt". The leaf itself is never opened or checked here; that is left to
// the caller.
ParentFolder walkToParent(const std::string& root, const std::string& path, const WalkRules& rules) {
    std::vector<std::string> chunks = splitNonEmpty(path, '/');
    Fd folder = openRoot(root);
    if (chunks.empty()) return {std::move(folder), std::string()};
    std::string walked = root;
    for (size_t i = 0; i + 1 < chunks.size(); ++i) {
        const std::string& chunk = chunks[i];
        walked += "/" + chunk;
        // A folder made or removed by someone else meanwhile is looked at again, a few times.
        for (int attempt = 0;; ++attempt) {
            int next = ::openat(folder.get(), chunk.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next >= 0) {
                // The assignment closes the previous folder, which is no longer needed once its
                // child is open, so a deep path holds few descriptors at a time.
                folder = Fd(next);
                break;
            }
            // Saved at once because the fstatat below overwrites errno, and the later branches
            // still need the reason openat failed.
            int e = errno;
            struct stat st;
            bool missing = e == ENOENT;
            if (!missing) {
                if (::fstatat(folder.get(), chunk.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT) throw FileError("检查文件夹", walked, errno);
                    missing = true;
                } else if (S_ISLNK(st.st_mode)) {
                    throw TovakError::unsupported(chunk + std::string(rules.linkSuffix));
                } else if (!S_ISDIR(st.st_mode)) {
                    // Rules without texts, as openParent passes them, get an empty descriptor
                    // here, so each caller can word its own refusal.
                    if (rules.notFolderPrefix.empty() && rules.notFolderSuffix.empty()) return {Fd(), chunks.back()};
                    throw TovakError::unsupported(std::string(rules.notFolderPrefix) + chunk + std::string(rules.notFolderSuffix));
                } else if (attempt >= 3 || (e != ENOTDIR && e != ELOOP)) {
                    // A folder that cannot be opened; ENOTDIR or ELOOP mean it was swapped meanwhile.
                    throw FileError("打开文件夹", walked, e);
                }
            }
            if (missing) {
                if (!rules.createMissing) return {Fd(), chunks.back()};
                // Attempts 0, 1 and 2 may each make the folder and go round to open it; if it is
                // still missing on attempt 3, the walk gives up instead of looping forever.
                if (attempt >= 3) throw FileError("创建文件夹", walked, e);
                // One folder at a time, with default attributes; a folder made meanwhile is fine.
                if (::mkdirat(folder.get(), chunk.c_str(), 0777) != 0 && errno != EEXIST) {
                    throw FileError("创建文件夹", walked, errno);
                }
            }
        }
    }
    return {std::move(folder), chunks.back()};
}

ParentFolder openParent(const std::string& root, const std::string& path, std::string_view linkMessage) {
    return walkToParent(root, path, WalkRules{false, linkMessage, {}, {}});
}

void renameBetween(int fromFolder, const std::string& fromLeaf, int toFolder, const std::string& toLeaf,
                   const std::string& name) {
    // RENAME_NOREPLACE lets the kernel check and rename in one step, so an item that appears at
    // the last moment gives EEXIST and is not overwritten.
    if (::renameat2(fromFolder, fromLeaf.c_str(), toFolder, toLeaf.c_str(), RENAME_NOREPLACE) != 0) {
        int e = errno;
        if (e == EEXIST) throw TovakError::unsupported("已经有 " + name + " 了。");
        throw TovakError::unsupported("改名失败：" + systemErrorText(e));
    }
}

} // namespace projectfiles

using namespace projectfiles;

void createParentFolders(const std::string& path, const std::string& root) {
    // A path such as "a.txt" lies directly in the root, so there is no parent to make.
    if (splitNonEmpty(path, '/').size() <= 1) return;
    walkToParent(root, path, WalkRules{true, kDestinationLink, "已经有一个叫 ", " 的文件，不能把它当文件夹。"});
}

// Works on paths as given, not on descriptors. The trash record is dropped only after a successful
// rename, since renameBetween throws otherwise.
void renameItem(const std::string& from, const std::string& to, const std::string& name) {
    renameBetween(AT_FDCWD, from, AT_FDCWD, to, name);
    forgetTrashRecord(from);
}

// Turns typed text into a path relative to the project root. With the folder "src", "a/b.txt"
// gives "src/a/b.txt", while "/b.txt" starts at the root and gives "b.txt".
std::string GitRepository::newFilePath(std::string_view typed, std::string_view folder) {
    std::string_view name = trimWhitespaceAndNewlines(typed);
    if (name.empty()) throw TovakError::unsupported("请输入文件名。");
    if (name.back() == '/') throw TovakError::unsupported("文件名不能以 / 结尾。");
    std::string path;
    if (!folder.empty() && name.front() != '/') {
        path = std::string(folder) + "/" + std::string(name);
    } else {
        size_t start = name.find_first_not_of('/');
        path = std::string(name.substr(start == std::string_view::npos ? name.size() : start));
    }
    const char* refusal = "文件名不能包含空的路径段、. 、.. 或 .git。";
    // A NUL would end the C string handed to the system early, so the name created would differ
    // from the one checked.
    if (path.find('\0') != std::string::npos) throw TovakError::unsupported(refusal);
    for (std::string_view chunk : splitView(path, "/")) {
        // An empty chunk comes from input like "a//b". Case folding makes ".GIT" refused as well
        // as ".git".
        if (chunk.empty() || chunk == "." || chunk == ".." || foldCase(chunk) == ".git") {
            throw TovakError::unsupported(refusal);
        }
    }
    return path;
}

void GitRepository::createFile(const std::string& path) {
    Operation op(*this);
    const std::string root = runner().directory;
    projectFileURL(path, root);
    createParentFolders(path, root);
    ParentFolder parent = openParent(root, path, kDestinationLink);
    // The second walk does not create, so a parent removed since createParentFolders shows up here
    // as an empty descriptor.
    if (!parent.folder) throw FileError("创建文件", joinPath(root, path), ENOENT);
    struct stat st;
    // The leaf is not followed, so even a link pointing nowhere counts as an existing item.
    if (::fstatat(parent.folder.get(), parent.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        throw TovakError::unsupported("已经有 " + path + " 了。");
    }
    // O_EXCL: an item that appeared since the check is never replaced.
    int fd = ::openat(parent.folder.get(), parent.leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) throw TovakError::unsupported("已经有 " + path + " 了。");
        throw FileError("创建文件", joinPath(root, path), errno);
    }
    ::close(fd);
}

namespace {

// Moves a regular file or a folder of the project without entering a link on either side and
// without replacing anything at the destination.
void moveProjectItem(const std::string& root, const std::string& from, const std::string& to, bool folder) {
    projectFileURL(from, root);
    projectFileURL(to, root);
    ParentFolder source = openParent(root, from, kSourceLink);
    struct stat st;
    // The type is read without following the leaf, so a link is refused even if it points to an
    // item of the right kind. This comes before createParentFolders, so a wrong source leaves no
    // new folders behind.
    if (!source.folder || ::fstatat(source.folder.get(), source.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) {
        throw TovakError::unsupported(from + (folder ? " 不是文件夹，不能在这里改名。" : " 不是普通文件，不能在这里改名。"));
    }
    createParentFolders(to, root);
    ParentFolder destination = openParent(root, to, kDestinationLink);
    if (!destination.folder) throw TovakError::unsupported("改名失败：" + systemErrorText(ENOENT));
    renameBetween(source.folder.get(), source.leaf, destination.folder.get(), destination.leaf, to);
}

} // namespace

void GitRepository::renameFile(const std::string& from, const std::string& to) {
    Operation op(*this);
    if (from == to) return;
    // Refuses "Readme.md" to "README.md", which differ in letter case alone.
    if (lowercased(from) == lowercased(to)) throw TovakError::unsupported("只改字母大小写暂不支持。");
    moveProjectItem(runner().directory, from, to, false);
}

// Returns the step that records the move; an unchanged name gives an empty group, so there is
// nothing to undo.
UndoStep GitRepository::renameFolder(const std::string& from, const std::string& to) {
    Operation op(*this);
    if (from == to) return UndoStep::group({});
    const std::string lowerFrom = lowercased(from);
    const std::string lowerTo = lowercased(to);
    if (lowerFrom == lowerTo) throw TovakError::unsupported("只改字母大小写暂不支持。");
    // The added slash limits the match to real descendants: "docs" into "docs/old" is refused,
    // "docs" to "docs2" is not.
    if (startsWith(lowerTo, lowerFrom + "/")) throw TovakError::unsupported("不能把文件夹挪进它自己里面。");
    moveProjectItem(runner().directory, from, to, true);
    return UndoStep::move(from, to);
}

} // namespace tovak
