#pragma once
// Descriptor-based path walking for the project file operations (not a public interface).
#include <string>
#include <string_view>
#include <utility>

namespace tovak::projectfiles {

// An owned descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives the descriptor up to the caller (to close it and look at the result).
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The folder holding an item and the item's own name in it.
struct ParentFolder {
    Fd folder;
    std::string leaf;
};

// What a walk to an item's folder does with what it meets on the way.
struct WalkRules {
    // Make a missing folder (0777 before the umask) instead of ending the walk there.
    bool createMissing = false;
    // A link on the way is refused with its name followed by this.
    std::string_view linkSuffix;
    // Anything else that is not a folder is refused with prefix + its name + suffix; with both
    // empty the walk ends there with an empty descriptor, as it does at a missing folder.
    std::string_view notFolderPrefix;
    std::string_view notFolderSuffix;
};

// Opens the folder that holds the repository path under root by opening each component from the
// folder before it with O_NOFOLLOW, so no symbolic link is entered on the way and a folder
// swapped for a link meanwhile cannot send the caller elsewhere: whatever the caller does next
// goes through the descriptor. The leaf is the path's last component (empty for an empty path,
// which gives the root itself).
ParentFolder walkToParent(const std::string& root, const std::string& path, const WalkRules& rules);

// walkToParent without creating: a link refuses with `linkMessage` (the component's name
// first); a missing or non-folder component gives an empty descriptor.
ParentFolder openParent(const std::string& root, const std::string& path, std::string_view linkMessage);

// The messages of a component that is a link: for an item taken from there, and for a place to
// put one.
inline constexpr std::string_view kSourceLink = " 是符号链接，不移动它里面的文件。";
inline constexpr std::string_view kDestinationLink = " 是符号链接，不在里面放文件。";

// Exclusive rename between two open folders; "已经有 name 了。" when the destination exists.
void renameBetween(int fromFolder, const std::string& fromLeaf, int toFolder, const std::string& toLeaf,
                   const std::string& name);

// After an item left a Trash's files folder (put back by undo), its .trashinfo goes too.
void forgetTrashRecord(const std::string& trashedPath);

} // namespace tovak::projectfiles
