/*
 * Records a path's lstat data so that two looks at a file can be compared without reading it, and
 * judges how far such a stamp can be relied on. preciseDevice names a volume with fine change
 * times, and hasPreciseChangeTime checks a stamp against that device.
 */
#include "TovakCore/git/FileStamp.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Utf8.h"

#include <sys/statfs.h>

#include <cerrno>

namespace tovak {

FileStamp::FileStamp(const struct stat& st)
    : device(static_cast<std::int64_t>(st.st_dev)), inode(st.st_ino), mode(st.st_mode), size(st.st_size),
      mtimeSeconds(st.st_mtim.tv_sec), mtimeNanoseconds(st.st_mtim.tv_nsec), ctimeSeconds(st.st_ctim.tv_sec),
      ctimeNanoseconds(st.st_ctim.tv_nsec) {}

std::optional<FileStamp> FileStamp::of(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        int e = errno;
        if (e == ENOENT || e == ENOTDIR) return std::nullopt;
        // The fallback keeps the error from carrying code 0, which would read as success.
        throw FileError("检查文件", path, e ? e : EIO);
    }
    return FileStamp(st);
}

bool FileStamp::hasPreciseChangeTime(std::optional<std::int64_t> dev) const {
    // A change time that falls exactly on a whole second is also refused, as it looks the same as
    // one without finer digits.
    return dev && *dev == device && ctimeNanoseconds != 0;
}

bool FileStamp::settledBefore(double instant, double margin) const {
    double ctime = static_cast<double>(ctimeSeconds) + static_cast<double>(ctimeNanoseconds) / 1e9;
    // With a change time of 100.5 and a margin of 1, an instant of 101.4 gives false (100.5 is not
    // below 100.4) and 102 gives true.
    return ctime < instant - margin;
}

std::optional<std::int64_t> FileStamp::preciseDevice(const std::string& path) {
    struct statfs fs;
    if (::statfs(path.c_str(), &fs) != 0) return std::nullopt;
    // The field's type is signed on some platforms; the cast lets values with the top bit set
    // match the constants.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2/3/4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0xF2F52010UL:  // f2fs
        break;
    default: return std::nullopt;
    }
    struct stat st;
    // Follows links, as statfs does, so both calls describe the same volume.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_dev);
}

std::string FileStamp::text() const {
    return std::to_string(device) + ":" + std::to_string(inode) + ":" + std::to_string(mode) + ":" + std::to_string(size) +
           ":" + std::to_string(mtimeSeconds) + ":" + std::to_string(mtimeNanoseconds) + ":" + std::to_string(ctimeSeconds) +
           ":" + std::to_string(ctimeNanoseconds);
}

std::optional<std::string> UTF8Text::decode(std::string_view bytes) {
    // Leading byte-order marks are valid UTF-8 (U+FEFF) and kept as they are; only the strictness
    // of the decoding matters, so the bytes come back unchanged when valid.
    if (!isValidUtf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

} // namespace tovak
