/*
 * Builds a diff between two texts held in memory, with no need for either to be in the repository.
 * Both are written into a temporary folder, git compares them as plain files, and the output is
 * turned into a FileDiff under the caller's path. contentDiff is the entry that adds the Operation
 * and the stop checks around this work.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tovak {

namespace {

// A new file in our own private folder; nothing else can have put anything there.
void writeNewFile(const std::string& path, const std::string& data) {
    // O_EXCL makes the call fail if the name already exists, and mode 0600 restricts the file to
    // its owner.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw FileError("写入文件", path, errno);
    bool ok = writeAll(fd, data);
    // Saved at once, because close may overwrite errno.
    int error = errno;
    // The descriptor is closed in either case, but a failed close sets the error only if the write
    // succeeded, so the first cause is the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) throw FileError("写入文件", path, error);
}

} // namespace

FileDiff GitRepository::readContentDiff(const std::string& path, const std::optional<std::string>& before,
                                        const std::optional<std::string>& after, const GitProcess& runner) {
    // mkdtemp (0700) in the user's private temporary folder; the folder and whatever it holds go
    // with this object on every way out, thrown errors included.
    TemporaryDirectory folder(userRuntimeDirectory(), "tovak-replay-");
    // A side without a value is compared as /dev/null, which makes git print an addition or
    // deletion. An empty string is different: it becomes a real, empty file.
    std::string beforePath = "/dev/null";
    std::string afterPath = "/dev/null";
    if (before) {
        beforePath = joinPath(folder.path(), "before");
        writeNewFile(beforePath, *before);
    }
    if (after) {
        afterPath = joinPath(folder.path(), "after");
        writeNewFile(afterPath, *after);
    }
    GitRunOptions options;
    // With --no-index git exits with 1 when the files differ, which is the usual case here. From 2
    // upward it is a real error.
    options.allowFailure = true;
    GitOutput out = runner.run({"diff", "--no-index", "--no-color", "--no-ext-diff", "-U3", "--", beforePath, afterPath}, options);
    if (out.status >= 2) throw TovakError::git(out.status, decodeUtf8Lossy(out.stderr_));

    std::string text = out.text();
    // A missing before is tested first, so a new file is "A", a removed one "D", and two present
    // sides "M".
    const char* letter = !before ? "A" : !after ? "D" : "M";
    const bool binary = contains(text, "Binary files ");
    std::vector<DiffHunk> hunks;
    if (!binary) hunks = parseHunks(text);
    std::optional<std::string> notice;
    if (binary) notice = "二进制文件，没有文本差异。";
    else if (text.empty()) notice = "这一轮前后内容相同。";
    FileVersions versions;
    // A side that was not given stays unset in the versions, unlike one that was given empty.
    if (before) versions.old = FileVersion::bytes(*before);
    if (after) versions.new_ = FileVersion::bytes(*after);
    // The partial flag is false even when there are hunks, and the change carries the caller's
    // path, not the temporary one.
    return FileDiff(FileChange(path, std::nullopt, ".", letter, false), ChangeArea::working, std::move(text), std::move(hunks),
                    "SHA256 digest: " + sha256Hex(out.stdout_), false, std::move(notice), std::move(versions));
}

FileDiff GitRepository::contentDiff(const std::string& path, const std::optional<std::string>& before,
                                    const std::optional<std::string>& after, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    FileDiff result = performRead([&](const GitProcess& g) { return readContentDiff(path, before, after, g); }, r);
    throwIfStopped(stop);
    return result;
}

} // namespace tovak
