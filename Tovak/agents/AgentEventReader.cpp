/*
 * Reads two append-only logs by byte offset: a call opens the file, measures it, reads from the
 * caller's offset to the end and returns the offset for the next call. Nothing is kept between
 * calls, so the caller has to store that offset for each log. Event bytes go through
 * AIEventStore::parse, which also says how many were used up; error lines are split here.
 */
#include "Tovak/agents/AgentEventReader.h"

#include "TovakCore/base/Utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace tovak {
namespace {

struct ReadOnlyFile {
    int fd = -1;
    explicit ReadOnlyFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (fd >= 0) ::close(fd);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
};

// The bytes from `offset` to the end; nothing on a read error.
std::optional<std::string> readRest(int fd, std::uint64_t offset) {
    std::string out;
    char buffer[65536];
    // pread takes its own position, so the earlier seek to the end does not matter. The loop runs
    // until a read returns 0, so bytes appended meanwhile are included and the result can be
    // longer than the measured size.
    for (off_t at = static_cast<off_t>(offset);;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return out;
}

} // namespace

std::optional<AIEventRead> readAgentEvents(const std::string& gitDir, std::uint64_t start) {
    ReadOnlyFile file(AIEventStore::events(gitDir));
    if (file.fd < 0) return std::nullopt;
    off_t size = ::lseek(file.fd, 0, SEEK_END);
    if (size < 0) return std::nullopt;
    auto length = static_cast<std::uint64_t>(size);
    // With start 900 and a length of 300 the log shrank, so reading begins again at 0. If it
    // shrank to nothing, the reset is still reported, with offset 0 and no events.
    bool reset = length < start;
    std::uint64_t from = reset ? 0 : start;
    if (from >= length) {
        if (reset) return AIEventRead{true, 0, {}};
        return std::nullopt;
    }
    // A log of 5,000,000 bytes read from 0 starts at 805,696; a read from a later offset is never
    // cut.
    std::uint64_t readFrom = from == 0 && length > firstReadTailBytes ? length - firstReadTailBytes : from;
    auto data = readRest(file.fd, readFrom);
    if (!data || data->empty()) return std::nullopt;
    AIEventStore::Parsed parsed = AIEventStore::parse(*data);
    // The parser counts from the start of the data, so readFrom is added to get an offset in the
    // file. Waiting events are dropped below, but their bytes are counted and not read again.
    AIEventRead read{reset, readFrom + parsed.consumed, {}};
    for (AIEvent& event : parsed.events) {
        if (event.kind != AIEvent::Kind::waiting) read.events.push_back(std::move(event));
    }
    return read;
}

std::optional<HookErrorRead> readHookErrors(const std::string& gitDir, std::optional<std::uint64_t> previous) {
    ReadOnlyFile file(AIEventStore::errorLog(gitDir));
    if (file.fd < 0) return std::nullopt;
    off_t size = ::lseek(file.fd, 0, SEEK_END);
    HookErrorRead read{size < 0 ? 0 : static_cast<std::uint64_t>(size), {}};
    if (!previous || *previous >= read.end) return read;
    auto data = readRest(file.fd, *previous);
    // Text that is not valid UTF-8 yields no lines, yet the new end is returned, so the caller
    // moves past it.
    if (!data || !isValidUtf8(*data)) return read;
    std::vector<std::string> lines;
    size_t begin = 0;
    // Empty lines are skipped and a last line without a newline counts: "a\n\nb" gives "a" and
    // "b".
    while (begin <= data->size()) {
        size_t end = data->find('\n', begin);
        if (end == std::string::npos) end = data->size();
        if (end > begin) lines.push_back(data->substr(begin, end - begin));
        begin = end + 1;
    }
    size_t keep = std::min<size_t>(lines.size(), 5);
    read.lines.assign(lines.end() - static_cast<std::ptrdiff_t>(keep), lines.end());
    return read;
}

std::optional<std::string> gitDirectory(const std::string& path) {
    auto location = AIEventStore::locate(path);
    if (!location) return std::nullopt;
    return location->gitDir;
}

} // namespace tovak
