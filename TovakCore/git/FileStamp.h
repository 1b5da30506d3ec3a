#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// What the file system says about one path (identity, type, size, change times), so a later look
// can tell without reading the file whether it may have changed.
struct FileStamp {
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::int64_t ctimeSeconds = 0;
    std::int64_t ctimeNanoseconds = 0;

    FileStamp() = default;
    explicit FileStamp(const struct stat& st);

    // lstat of the path (a link is stamped itself). Nothing when the path does not exist (ENOENT,
    // ENOTDIR); any other failure throws FileError.
    static std::optional<FileStamp> of(const std::string& path);

    friend bool operator==(const FileStamp&, const FileStamp&) = default;

    // True only when a device is given, equals the stamp's and the change time has a sub-second part.
    bool hasPreciseChangeTime(std::optional<std::int64_t> device) const;

    // Whether the last status change lies more than `margin` seconds before `instant` (seconds
    // since 1970). File times on Linux advance by the kernel's tick, so two writes within one tick
    // can leave identical stamps; only a stamp that settled before a read started can stand for
    // the content (git's "racy" rule).
    bool settledBefore(double instant, double margin = 1.0) const;

    // The device of the volume holding `path` when that volume keeps nanosecond change times
    // (ext4, xfs, btrfs, tmpfs, f2fs); nothing otherwise or when the path cannot be examined.
    static std::optional<std::int64_t> preciseDevice(const std::string& path);

    // device:inode:mode:size:mtimeSeconds:mtimeNanoseconds:ctimeSeconds:ctimeNanoseconds
    std::string text() const;
};

// Strict UTF-8 decoding that keeps leading byte-order marks, so the text encodes back to exactly
// the same bytes.
struct UTF8Text {
    static std::optional<std::string> decode(std::string_view bytes);
};

} // namespace tovak
