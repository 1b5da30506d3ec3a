/*
 * Reads the content of file versions and counts changed lines, using git for stored objects and
 * tracked changes and direct bounded reads for work-tree files. Such paths first pass
 * safeWorkingFileURL, which refuses those that leave the root. lineCounts and bytes open an
 * Operation, check the stop token around the work and pass the private readers to performRead.
 */
#include "TovakCore/git/FileContents.h"

#include "TovakCore/git/GitRepository.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>

namespace tovak {

namespace {

// Only this many leading bytes are searched for a NUL, the same test git uses to call a file
// binary.
constexpr size_t binaryProbe = 8000;

std::int64_t lineCount(std::string_view data) {
    std::int64_t n = 0;
    for (char c : data) n += c == '\n';
    // An unterminated last line counts too: "a\nb" gives 2, "a\n" gives 1 and empty data gives 0.
    if (!data.empty() && data.back() != '\n') ++n;
    return n;
}

} // namespace

std::optional<std::string> safeWorkingFileURL(const std::string& path, const std::string& root) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    // Refused even where the path would stay inside, as in "a/../b".
    for (const std::string& component : splitNonEmpty(path, '/')) {
        if (component == "..") return std::nullopt;
    }
    std::string rootText = resolvedPath(root).value_or(normalizePath(root));
    // The closing slash keeps siblings out: with root "/w/app", a file resolving to "/w/app2/x"
    // does not start with "/w/app/".
    if (rootText.empty() || rootText.back() != '/') rootText.push_back('/');
    std::string candidate = joinPath(root, path);
    std::optional<std::string> resolved = resolvedPath(candidate);
    if (!resolved || !startsWith(*resolved, rootText)) return std::nullopt;
    // The candidate itself, not what it resolves to: a link is no regular file.
    struct stat st;
    if (::lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return candidate;
}

// Keys join the area's text, a colon and the path, so a file with both staged and unstaged edits
// keeps two entries.
std::map<std::string, LineCount> GitRepository::readLineCounts(const std::vector<std::string>& untracked,
                                                               std::int64_t untrackedLimit, const GitProcess& runner) {
    std::vector<ParallelCommand> commands = {
        {{"diff", "--numstat", "-z", "--no-color", "--no-ext-diff", "--no-textconv"}, true},
        {{"diff", "--numstat", "-z", "--no-color", "--no-ext-diff", "--no-textconv", "--cached"}, true},
    };
    std::vector<std::string> texts = runReads(commands, runner);
    std::map<std::string, LineCount> counts;
    // The order must match the commands above, since index i pairs each output with its area.
    const ChangeArea areas[] = {ChangeArea::working, ChangeArea::staged};
    for (size_t i = 0; i < 2; ++i) {
        const std::string prefix = std::string(rawText(areas[i])) + ":";
        for (auto& [path, count] : LineCount::parseNumstat(texts[i])) counts.insert_or_assign(prefix + path, count);
    }
    // A negative limit turns off counting of untracked files; it must return before the cast to
    // size_t below, which would make it a huge number.
    if (untrackedLimit < 0) return counts;
    for (const std::string& path : untracked) {
        std::optional<std::string> file = safeWorkingFileURL(path, runner.directory);
        if (!file) continue;
        // Bounded by the limit on the open descriptor itself, so a file that grows or is swapped
        // after the check cannot overrun or hang the count.
        BoundedRead read = readFileBounded(*file, static_cast<size_t>(untrackedLimit));
        // A file that is too large, gone or unreadable is left out of the result instead of
        // failing the whole count.
        if (!read.ok()) continue;
        if (std::memchr(read.data.data(), 0, std::min(read.data.size(), binaryProbe))) continue;
        // An untracked file has no earlier version to compare with, so its lines all go in the
        // first number and the second is 0.
        counts.insert_or_assign("working:" + path, LineCount{lineCount(read.data), 0});
    }
    return counts;
}

// Returns nothing when the version has no readable content, such as a missing file or unknown
// object, and throws when the content exceeds the limit. An in-memory payload is returned whatever
// the limit.
std::optional<std::string> GitRepository::readBytes(const FileVersion& version, std::int64_t limit, const GitProcess& runner) {
    switch (version.kind()) {
    case FileVersion::Kind::bytes: return version.payload();
    case FileVersion::Kind::worktree: {
        std::optional<std::string> file = safeWorkingFileURL(version.payload(), runner.directory);
        if (!file) return std::nullopt;
        if (limit < 0) throw TovakError::outputLimit();
        BoundedRead read = readFileBounded(*file, static_cast<size_t>(limit));
        switch (read.status) {
        case BoundedRead::Status::ok: return std::move(read.data);
        case BoundedRead::Status::tooLarge: throw TovakError::outputLimit();
        case BoundedRead::Status::missing:
        case BoundedRead::Status::symlink:
        case BoundedRead::Status::notRegular: return std::nullopt;
        case BoundedRead::Status::error: throw FileError("读取文件", *file, read.error);
        }
        return std::nullopt;
    }
    case FileVersion::Kind::object: {
        const std::string& name = version.payload();
        // Accepts names such as "HEAD:src/a.c"; a leading dash would be read as an option. The
        // colon test comes first, so front() is not called on an empty name.
        if (name.find(':') == std::string::npos || name.front() == '-') return std::nullopt;
        GitRunOptions allow;
        allow.allowFailure = true;
        // Asking for the size first avoids loading a blob that is too large. A failure here is
        // taken to mean the object does not exist.
        GitOutput size = runner.run({"cat-file", "-s", name}, allow);
        if (size.status != 0) return std::nullopt;
        std::optional<long long> bytes = parseInt(trimWhitespaceAndNewlines(size.text()));
        if (!bytes || *bytes > limit) throw TovakError::outputLimit();
        GitRunOptions options;
        // With a limit of 100 the process may deliver 101 bytes, so the check after the read can
        // still notice a blob one byte too long if the name has come to mean another object.
        // Adding 1 to the largest value would overflow.
        options.stdoutLimit = limit == std::numeric_limits<std::int64_t>::max() ? limit : limit + 1;
        GitOutput blob = runner.run({"cat-file", "blob", name}, options);
        if (static_cast<std::int64_t>(blob.stdout_.size()) > limit) throw TovakError::outputLimit();
        return std::move(blob.stdout_);
    }
    }
    return std::nullopt;
}

std::map<std::string, LineCount> GitRepository::lineCounts(const std::vector<std::string>& untracked,
                                                           std::int64_t untrackedLimit, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    auto result = performRead([&](const GitProcess& g) { return readLineCounts(untracked, untrackedLimit, g); }, r);
    // A stop requested during the read discards the finished result.
    throwIfStopped(stop);
    return result;
}

std::optional<std::string> GitRepository::bytes(const FileVersion& version, std::int64_t limit, std::stop_token stop) {
    // The payload is already in memory, so neither an Operation nor a git process is needed.
    if (version.kind() == FileVersion::Kind::bytes) return version.payload();
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    auto result = performRead([&](const GitProcess& g) { return readBytes(version, limit, g); }, r);
    throwIfStopped(stop);
    return result;
}

std::optional<std::string> GitRepository::workingFileURL(const std::string& path) {
    Operation op(*this);
    GitProcess r = runner();
    return safeWorkingFileURL(path, r.directory);
}

} // namespace tovak
