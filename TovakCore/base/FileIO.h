#pragma once
#include "TovakCore/base/Error.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// A failed file-system call: which step, on which path, and errno.
class FileError : public LocalizedError {
public:
    FileError(std::string operation, std::string path, int code);
    const std::string& operation() const { return operation_; }
    const std::string& path() const { return path_; }
    int code() const { return code_; }

private:
    std::string operation_;
    std::string path_;
    int code_;
};

// Result of a bounded read.
struct BoundedRead {
    enum class Status { ok, missing, tooLarge, notRegular, symlink, error };
    Status status = Status::error;
    std::string data;   // the content when ok
    int error = 0;      // errno for `error`
    bool ok() const { return status == Status::ok; }
};

// Reads a regular file of at most `limit` bytes. It never follows a final symbolic link
// (O_NOFOLLOW), never blocks on a FIFO (O_NONBLOCK), checks the type on the open descriptor and
// reads at most limit + 1 bytes, so a file that grows or is swapped meanwhile cannot overrun it.
BoundedRead readFileBounded(const std::string& path, size_t limit);

// Reads a whole regular file (no size cap beyond memory); throws FileError.
std::string readFile(const std::string& path);

// Writes all bytes, retrying short writes and EINTR; false with errno set on failure.
bool writeAll(int fd, const void* data, size_t size);
inline bool writeAll(int fd, std::string_view data) { return writeAll(fd, data.data(), data.size()); }

// Replaces `path` atomically: a temporary file in the same folder (created 0600), fsync, then
// the given mode and rename. Throws FileError; a failure leaves the old file as it was. The
// temporary file is ".<name>.tmp-<pid>-<start>-XXXXXX", naming the writing process.
void writeFileAtomically(const std::string& path, std::string_view data, mode_t mode = 0600);

// Removes the temporary files of writeFileAtomically in `folder` whose writing process no longer
// runs (a write cut short by a crash or a kill); those of running writers stay. Returns how many
// went; never throws (a folder that cannot be listed removes nothing).
size_t removeAbandonedAtomicWrites(const std::string& folder) noexcept;

// Renames without ever replacing an existing item (renameat2 RENAME_NOREPLACE). Throws FileError
// (EEXIST when the destination exists).
void renameNoReplace(const std::string& from, const std::string& to);

// Creates the folder and its missing parents with `mode` (existing ones are left alone).
void createDirectories(const std::string& path, mode_t mode = 0755);

// Creates the folder (and parents) with 0700 and verifies that the folder itself is a real
// folder owned by this user with no access for group or others. Throws FileError (EPERM when the
// folder exists but is not private).
void ensurePrivateDirectory(const std::string& path);

// Removes a file or a folder tree without following symbolic links; never throws.
void removeTree(const std::string& path) noexcept;

bool pathExists(const std::string& path);       // lstat: a dangling link exists
bool isDirectory(const std::string& path);      // follows links
bool isRegularFile(const std::string& path);    // follows links

std::string parentPath(std::string_view path);
std::string lastPathComponent(std::string_view path);
std::string joinPath(std::string_view a, std::string_view b);
// Lexically normal absolute form: "." and ".." folded, repeated "/" removed.
std::string normalizePath(std::string_view path);
// realpath; nothing when the path does not exist.
std::optional<std::string> resolvedPath(const std::string& path);

// $HOME, or the password database's home.
std::string homeDirectory();
// The settings folder: ${XDG_CONFIG_HOME:-$HOME/.config}/Tovak (not created).
std::string userConfigDirectory();
// The user's private temporary folder: $XDG_RUNTIME_DIR when it is owned by the user with mode
// 0700, otherwise /tmp/tovak-<uid>, created 0700 and checked. Throws FileError when neither is safe.
std::string userRuntimeDirectory();

// A private temporary folder (mkdtemp, 0700) under the user's runtime folder, removed with its
// owner on every way out.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix = "tovak-");
    // Under an explicit parent folder instead of the runtime folder.
    TemporaryDirectory(const std::string& parent, std::string_view prefix);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    TemporaryDirectory(TemporaryDirectory&& other) noexcept;
    const std::string& path() const { return path_; }
    // Keeps the folder: the owner no longer removes it.
    std::string release();

private:
    std::string path_;
};

} // namespace tovak
