#include "TovakCore/agent/JsonLines.h"

#include "TovakCore/base/FileIO.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace tovak {

namespace {

struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

bool readAt(int fd, char* out, size_t size, off_t offset) {
    size_t have = 0;
    while (have < size) {
        ssize_t n = ::pread(fd, out + have, size - have, offset + static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        have += static_cast<size_t>(n);
    }
    return true;
}

void splitLines(std::string_view bytes, std::vector<std::string>& out) {
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) break; // not finished yet
        if (end > start) out.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

void appendJsonLine(const std::string& path, std::string_view record) {
    std::string folder = parentPath(path);
    createDirectories(folder, 0700);
    // Neither the file nor its folder may be a link: one planted there would have the records
    // appended to a file somewhere else.
    struct stat folderStat;
    if (::lstat(folder.c_str(), &folderStat) != 0) throw FileError("写入文件", path, errno);
    if (!S_ISDIR(folderStat.st_mode)) throw FileError("写入文件", path, ELOOP);
    Descriptor file(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
    if (file.fd < 0) throw FileError("写入文件", path, errno);
    struct stat st;
    if (::fstat(file.fd, &st) != 0) throw FileError("写入文件", path, errno);
    if (!S_ISREG(st.st_mode)) throw FileError("写入文件", path, EINVAL);
    // Appenders of ours take turns, so the look at the last byte below sees no other record
    // half-written (the size grows while a write is under way). Readers take no lock.
    while (::flock(file.fd, LOCK_EX) != 0) {
        if (errno != EINTR) throw FileError("锁定文件", path, errno);
    }
    if (::fstat(file.fd, &st) != 0) throw FileError("写入文件", path, errno);
    std::string line;
    line.reserve(record.size() + 2);
    if (st.st_size > 0) {
        char last = 0;
        if (!readAt(file.fd, &last, 1, st.st_size - 1)) throw FileError("读取文件", path, errno ? errno : EIO);
        if (last != '\n') line.push_back('\n');
    }
    line.append(record);
    line.push_back('\n');
    // One write call: with O_APPEND it lands whole at the end, never inside another process's
    // line. A second call for the rest could land after someone else's record, so a short write
    // is reported instead of being finished.
    ssize_t n;
    do {
        n = ::write(file.fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw FileError("写入文件", path, errno);
    if (static_cast<size_t>(n) != line.size()) throw FileError("写入文件", path, EIO);
    if (::close(file.fd) != 0) {
        int e = errno;
        file.fd = -1;
        throw FileError("写入文件", path, e);
    }
    file.fd = -1;
}

std::vector<std::string> readJsonLines(const std::string& path, std::optional<size_t> limit) {
    std::vector<std::string> lines;
    if (limit && *limit == 0) return lines;
    if (!limit) {
        BoundedRead r = readFileBounded(path, SIZE_MAX - 1);
        if (r.ok()) splitLines(r.data, lines);
        return lines;
    }

    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (file.fd < 0) return lines;
    struct stat st;
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return lines;

    // Walk back from the end, counting complete non-empty lines, until the wanted number is
    // found or the start of the file is reached; then read just that stretch.
    constexpr off_t chunkSize = 65536;
    std::vector<char> chunk(static_cast<size_t>(chunkSize));
    off_t lastFeed = -1;  // offset of the last line feed
    off_t lineEnd = -1;   // offset of the line feed that ends the line being scanned
    off_t start = -1;     // where the wanted lines begin
    size_t counted = 0;
    off_t position = st.st_size;
    while (position > 0 && start < 0) {
        off_t from = std::max<off_t>(0, position - chunkSize);
        size_t size = static_cast<size_t>(position - from);
        if (!readAt(file.fd, chunk.data(), size, from)) return lines;
        for (size_t i = size; i-- > 0;) {
            if (chunk[i] != '\n') continue;
            off_t at = from + static_cast<off_t>(i);
            if (lastFeed < 0) {
                lastFeed = at;
                lineEnd = at;
                continue;
            }
            if (lineEnd - at > 1 && ++counted == *limit) {
                start = at + 1;
                break;
            }
            lineEnd = at;
        }
        position = from;
    }
    if (lastFeed < 0) return lines;
    if (start < 0) start = 0;
    std::string bytes(static_cast<size_t>(lastFeed + 1 - start), '\0');
    if (!readAt(file.fd, bytes.data(), bytes.size(), start)) return lines;
    splitLines(bytes, lines);
    if (lines.size() > *limit) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(*limit));
    return lines;
}

} // namespace tovak
