#pragma once
#include "TovakCore/base/Error.h"
#include "TovakCore/base/Json.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// One line of the hook event log.
struct AIEvent {
    enum class Kind { start, edit, stop, waiting };
    static std::string_view kindName(Kind kind);
    static std::optional<Kind> kindFromName(std::string_view name);

    double t = 0; // seconds since 1970 with fraction
    Kind kind = Kind::start;
    std::string session;
    std::string batch; // empty for waiting events
    std::optional<std::string> path;
    std::optional<std::string> tool;
    std::optional<std::string> prompt;
    std::optional<std::string> agent;
    std::optional<std::string> message;

    AIEvent() = default;
    AIEvent(double t, Kind kind, std::string session, std::string batch, std::optional<std::string> path,
            std::optional<std::string> tool, std::optional<std::string> prompt, std::optional<std::string> agent,
            std::optional<std::string> message);

    // Absent fields are left out, never written as null.
    Json toJson() const;
    // Nothing when `t` is not a number, `kind` not one of the four, `session` or `batch` missing
    // or not a string, or an optional field of the wrong type. Null reads as absent; unknown
    // keys are ignored.
    static std::optional<AIEvent> fromJson(const Json& json);

    friend bool operator==(const AIEvent&, const AIEvent&) = default;
};

// Refusal of a turn id that names no turn folder of its own.
class InvalidBatchIdError : public LocalizedError {
public:
    InvalidBatchIdError() : LocalizedError("回合编号为空，无法确定回合的记录文件夹。") {}
};

// A snapshot operation refused by its own rules. Passed-on file errors are FileError.
class SnapshotError : public LocalizedError {
public:
    enum class Kind {
        corruptFile,  // the snapshot's format is ambiguous or unknown
        noPermission, // a recorded path is not a safe repository path
        writeUnknown, // a missing-file marker could not be created
        fileExists,   // the snapshot cannot be published
    };
    SnapshotError(Kind kind, const std::string& path);
    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }

private:
    Kind kind_;
    std::string path_;
};

// The agent records of one repository: the folder "tovak" in its git directory with the event
// log, the hook's error log and one turn folder per agent turn under "batches", each holding the
// "pre" and "post" snapshots. Shared by the app, tovak-hook and the MCP server; no state.
// Paths are plain path texts.
class AIEventStore {
public:
    AIEventStore() = delete;

    static constexpr std::string_view directoryName = "tovak";
    static constexpr size_t maxNameCharacters = 120;
    // A turn folder's name also stays within this many bytes: file systems refuse names past 255.
    static constexpr size_t maxNameBytes = 200;

    static std::string directory(const std::string& gitDir);
    static std::string events(const std::string& gitDir);
    static std::string errorLog(const std::string& gitDir);
    // Throws InvalidBatchIdError for an empty id.
    static std::string batch(std::string_view id, const std::string& gitDir);

    // The turn id as one safe path component: every character that is not a letter, a number,
    // "-" or "_" becomes "_", and the result keeps at most 120 characters and 200 bytes. When that
    // changed or cut anything, "_" and the first 16 hex digits of the id's SHA-256 end the name
    // (the name before them shortened to make room), so two different ids that need changing
    // never share a folder. A safe name is its own safe name: safe(safe(x)) == safe(x). Throws
    // InvalidBatchIdError for an empty id.
    static std::string safe(std::string_view id);

    struct Location {
        std::string root;   // the work tree's top folder
        std::string gitDir; // its git directory (a linked worktree's own one)
        friend bool operator==(const Location&, const Location&) = default;
    };
    // Walks up from `from` to the first ".git" folder, or ".git" file with a "gitdir:" line.
    // Reads the file system only.
    static std::optional<Location> locate(const std::string& from);

    struct Parsed {
        std::vector<AIEvent> events;
        size_t consumed = 0; // bytes through the last line feed
    };
    // Complete lines only; undecodable lines are skipped and still consumed.
    static Parsed parse(std::string_view bytes);

    // A path an agent named, as a repository-relative path, when it is a plain file (or a file
    // still to be made) inside the work tree, outside ".git" and reached through no symbolic link.
    static std::optional<std::string> safeRelativePath(std::string_view path, const std::string& cwd,
                                                       const std::string& root);

    // The files an apply_patch text adds, updates, deletes or moves to, in order of first mention.
    static std::vector<std::string> patchPaths(std::string_view patch);

    // Makes `folder` (the event folder or a folder inside it) ready for records: every step from
    // the git directory on must be a real folder, since a link planted in place of one would send
    // records and copies of repository files somewhere else; missing folders are created 0700.
    // Throws FileError (ELOOP for a link, ENOTDIR for another kind of item in the way).
    static void makeRecordFolder(const std::string& folder, const std::string& gitDir);
    // Whether `folder` exists as such a folder, reached through no link; creates nothing.
    static bool isRecordFolder(const std::string& folder, const std::string& gitDir);

    // Appends one event line to the event log (folder 0700, file 0600). Throws FileError.
    static void append(const AIEvent& event, const std::string& gitDir);

    struct Read {
        std::vector<AIEvent> events;
        std::uint64_t offset = 0; // where the next read starts
    };
    // The events after byte `offset`; an unfinished last line is left for the next read. At most
    // `maxBytes` are read per call; a single line longer than that is skipped.
    static Read readEvents(const std::string& gitDir, std::uint64_t offset, size_t maxBytes = size_t(32) << 20);

    // Turn snapshots: a folder S with its siblings S-missing (markers for files that did not
    // exist) and S-format (the format marker "2").
    static std::string preImage(std::string_view path, std::string_view batch, const std::string& gitDir);
    static std::string absentMarker(std::string_view path, std::string_view batch, const std::string& gitDir);
    static std::string post(std::string_view batch, const std::string& gitDir);
    static std::string snapshotAbsentMarker(std::string_view path, const std::string& snapshot);
    static bool isAbsent(std::string_view path, const std::string& snapshot);
    static bool hasAmbiguousLegacySnapshot(const std::string& snapshot);
    // Makes S ready to be filled (folders 0700, marker 0600). Throws SnapshotError (corruptFile)
    // or FileError.
    static void prepareSnapshot(const std::string& snapshot);
    // Fills `target` with the current state of every path recorded in the turn's "pre" snapshot:
    // copies (permission bits and modification time kept) and markers. Files are
    // opened without following links and checked on the open descriptor. Throws SnapshotError or
    // FileError; the caller removes a partial target.
    static void snapshotTouched(std::string_view batch, const std::string& root, const std::string& gitDir,
                                const std::string& target);
    static std::set<std::string> keptPaths(const std::string& snapshot);
    // Moves a filled snapshot and its siblings to `target`, never replacing anything there.
    // Throws SnapshotError (fileExists) or FileError.
    static void publishSnapshot(const std::string& source, const std::string& target);
    static void removeSnapshot(const std::string& snapshot) noexcept;

    // "2": the current snapshot format.
    static constexpr std::string_view snapshotFormat = "2";
};

} // namespace tovak
