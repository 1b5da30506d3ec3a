#pragma once
// Value types of the git layer used by the members in GitRepositoryDiff.inc: one file's parsed
// diff from the git layer to the review screens and back into partial staging, where the whole
// old and new contents of a diffed file are, and the side-by-side layout of a hunk.
#include "TovakCore/git/LineDiff.h"
#include "TovakCore/git/RepositoryTypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovak {

enum class DiffLineKind { context, addition, deletion, meta };
std::string_view rawText(DiffLineKind kind);
std::optional<DiffLineKind> diffLineKindFromRaw(std::string_view raw);

// One line of a hunk. `id` is the line's 0-based position in the patch text, unique within one
// diff, so a selection of lines is a set of ids. `text` has the one-character marker removed,
// except for meta lines (such as "\ No newline at end of file"), which keep the whole line.
struct DiffLine {
    std::int64_t id = 0;
    std::string text;
    DiffLineKind kind = DiffLineKind::context;

    DiffLine() = default;
    DiffLine(std::int64_t id, std::string text, DiffLineKind kind) : id(id), text(std::move(text)), kind(kind) {}
    friend bool operator==(const DiffLine&, const DiffLine&) = default;
    size_t hash() const;
};

// One hunk: `id` is "hunk-" and the 0-based position of its header line in the patch text.
struct DiffHunk {
    std::string id;
    std::string header;
    std::vector<DiffLine> lines;

    DiffHunk() = default;
    DiffHunk(std::string id, std::string header, std::vector<DiffLine> lines)
        : id(std::move(id)), header(std::move(header)), lines(std::move(lines)) {}
    friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
    size_t hash() const;

    // True when the hunk changes nothing but white space (Unicode White_Space, line breaks
    // included): the added and removed texts, joined without separators and stripped of white
    // space, are equal. A hunk without additions and deletions is not white space only.
    bool isWhitespaceOnly() const;
};

// Where one side of a file's content is: a work-tree path, a git object name ("HEAD:path",
// ":path", "<commit>:path"), or the bytes themselves.
class FileVersion {
public:
    enum class Kind { worktree, object, bytes };

    static FileVersion worktree(std::string path) { return FileVersion(Kind::worktree, std::move(path)); }
    static FileVersion object(std::string name) { return FileVersion(Kind::object, std::move(name)); }
    static FileVersion bytes(std::string data) { return FileVersion(Kind::bytes, std::move(data)); }

    Kind kind() const { return kind_; }
    // The path, the object name or the data, by kind.
    const std::string& payload() const { return payload_; }
    friend bool operator==(const FileVersion&, const FileVersion&) = default;

private:
    FileVersion(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

// An absent side means the file does not exist there.
struct FileVersions {
    std::optional<FileVersion> old;
    std::optional<FileVersion> new_;
    friend bool operator==(const FileVersions&, const FileVersions&) = default;
};

// The diff of one file in one area, with the fingerprints it was read under. Immutable once
// built, except for `versions` and for `bound(to:)`, the only way to attach a snapshot
// fingerprint. No equality: callers key diffs by area and path.
class FileDiff {
public:
    FileDiff(FileChange file, ChangeArea area, std::string rawPatch, std::vector<DiffHunk> hunks, std::string fingerprint,
             bool isPartialSupported, std::optional<std::string> notice, std::optional<FileVersions> versions = std::nullopt);

    const FileChange& file() const { return file_; }
    ChangeArea area() const { return area_; }
    const std::string& rawPatch() const { return rawPatch_; }
    const std::vector<DiffHunk>& hunks() const { return hunks_; }
    const std::string& fingerprint() const { return fingerprint_; }
    const std::optional<std::string>& snapshotFingerprint() const { return snapshotFingerprint_; }
    bool isPartialSupported() const { return isPartialSupported_; }
    const std::optional<std::string>& notice() const { return notice_; }
    const std::optional<FileVersions>& versions() const { return versions_; }
    void setVersions(std::optional<FileVersions> versions) { versions_ = std::move(versions); }

    // A copy whose snapshot fingerprint is the given text; nothing is checked.
    FileDiff bound(std::string snapshotFingerprint) const&;
    FileDiff bound(std::string snapshotFingerprint) &&;

    // "Binary files " or "GIT binary patch" in the patch, else a notice that mentions "二进制".
    bool isBinary() const;

private:
    FileChange file_;
    ChangeArea area_;
    std::string rawPatch_;
    std::vector<DiffHunk> hunks_;
    std::string fingerprint_;
    std::optional<std::string> snapshotFingerprint_;
    bool isPartialSupported_ = false;
    std::optional<std::string> notice_;
    std::optional<FileVersions> versions_;
};

// The one unified-diff hunk parser: splits at "\n" only (a carriage return stays in its line),
// skips everything before the first "@@ " header, and numbers hunks and lines by their position
// in the split text, so ids are stable for one patch text.
std::vector<DiffHunk> parseHunks(std::string_view patch);

// ---------------------------------------------------------------------------------------------
// Side-by-side alignment

struct AlignedDiffCell {
    DiffLine line;
    std::optional<std::int64_t> lineNumber;  // 1-based; absent for annotations and unreadable headers
    friend bool operator==(const AlignedDiffCell&, const AlignedDiffCell&) = default;
};

struct AlignedDiffRow {
    std::int64_t id = 0;  // position in the returned list
    std::optional<AlignedDiffCell> old;
    std::optional<AlignedDiffCell> new_;
    friend bool operator==(const AlignedDiffRow&, const AlignedDiffRow&) = default;
};

struct DiffAlignment {
    // A changed line waiting to be paired, with the meta lines that followed it.
    struct PendingLine {
        AlignedDiffCell cell;
        std::vector<DiffLine> annotations;
    };
    static std::vector<AlignedDiffRow> rows(const DiffHunk& hunk);
};

// Pairs deletions with the additions that follow them, row by row, numbering both sides from the
// header's start lines. Pure; never fails (an unreadable header only drops the line numbers).
std::vector<AlignedDiffRow> alignedRows(std::string_view header, const std::vector<DiffLine>& lines);

} // namespace tovak
