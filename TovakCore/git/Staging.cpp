/*
 * Moves whole files or single hunk lines between the work tree, the index and HEAD, and reads or
 * replaces one file's index content. Changes to whole files first check the caller's fingerprint
 * against a fresh status and then hand git a list of paths. Partial changes build the new text in
 * memory, store it as a blob and point the index entry at it after checking that nothing moved
 * meanwhile. The capturing variants also return an undo step holding the index entries as they
 * were before; the plain ones pass no capture paths and discard the result.
 */
#include "TovakCore/git/Staging.h"

#include "TovakCore/git/DiffRead.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <unordered_map>

namespace tovak {

namespace {

// A path missing from the fresh status means the caller's list is out of date.
const FileChange& entryFor(const std::unordered_map<std::string, const FileChange*>& entries, const std::string& path) {
    auto it = entries.find(path);
    if (it == entries.end()) throw TovakError::staleSnapshot();
    return *it->second;
}

// The map points into state.files, so the state must outlive it and its file list must not change
// meanwhile.
std::unordered_map<std::string, const FileChange*> entriesByPath(const GitRepository::State& state) {
    std::unordered_map<std::string, const FileChange*> entries;
    entries.reserve(state.files.size());
    for (const FileChange& f : state.files) entries.emplace(f.path, &f);
    return entries;
}

// Writes the content to the object database and returns its id; no index entry refers to it yet.
// --no-filters keeps the bytes as given, without line-ending or clean-filter conversion.
std::string blobFrom(const GitProcess& runner, const std::string& content) {
    GitRunOptions options;
    options.input = content;
    GitOutput out = runner.run({"hash-object", "-w", "--no-filters", "--stdin"}, options);
    return std::string(trimWhitespaceAndNewlines(out.text()));
}

} // namespace

// Each path ends in NUL, the last one too, matching --pathspec-file-nul, so names with newlines or
// quotes need no escaping.
std::string pathspecInput(const std::vector<std::string>& paths) {
    std::string input;
    for (const std::string& p : paths) {
        input += p;
        input.push_back('\0');
    }
    return input;
}

// Reads the entry from a record of the form "100644 <object> 0<TAB><path>". No record, or several
// as for a file in conflict, counts as stale.
IndexEntry readIndexEntry(const std::string& path, const GitProcess& runner) {
    GitOutput out = runner.run({"ls-files", "-s", "-z", "--", path});
    std::vector<std::string> records = splitNonEmpty(out.text(), '\0');
    if (records.size() != 1) throw TovakError::staleSnapshot();
    const std::string& record = records.front();
    size_t tab = record.find('\t');
    // The argument is a pathspec and can match another name, so the path in the record must be
    // equal to it.
    if (tab == std::string::npos || record.compare(tab + 1, std::string::npos, path) != 0) throw TovakError::staleSnapshot();
    std::vector<std::string> parts = splitNonEmpty(std::string_view(record).substr(0, tab), ' ');
    // Stage 0 means no conflict, and the two modes are the plain and the executable regular file;
    // links and submodules are refused.
    if (parts.size() != 3 || parts[2] != "0" || (parts[0] != "100644" && parts[0] != "100755")) {
        throw TovakError::unsupported("只能部分暂存普通文本文件。");
    }
    return IndexEntry{parts[0], parts[1]};
}

void GitRepository::stage(const FileChange& change, const std::string& expectedFingerprint) {
    stage(std::vector<FileChange>{change}, expectedFingerprint);
}

void GitRepository::stage(const std::vector<FileChange>& changes, const std::string& expectedFingerprint) {
    stageCapturing(changes, expectedFingerprint, {});
}

// The undo's capture is read beside the guard's status read: until the guard held, nothing of
// the step has run, so the entries read meanwhile are those the step starts from.
UndoStep GitRepository::captureBesideGuard(const std::string& expectedFingerprint, const std::vector<std::string>& paths,
                                           State& state) {
    UndoStep captured = UndoStep::index({});
    if (paths.empty()) state = requireFingerprint(expectedFingerprint);
    else state = requireFingerprint(expectedFingerprint, [&](const GitProcess& g) { captured = readIndexCapture(paths, g); });
    return captured;
}

// Staging a rename takes both paths: the new one, and the old one so that its removal is recorded.
// The old path comes from the fresh status entry, not from the caller's change.
UndoStep GitRepository::stageCapturing(const std::vector<FileChange>& changes, const std::string& expectedFingerprint,
                                       const std::vector<std::string>& capturePaths) {
    Operation op(*this);
    State state;
    UndoStep captured = captureBesideGuard(expectedFingerprint, capturePaths, state);
    GitProcess r = runner();
    auto entries = entriesByPath(state);
    std::vector<std::string> list;
    for (const FileChange& given : changes) {
        const FileChange& entry = entryFor(entries, given.path);
        if (entry.originalPath) {
            GitRunOptions allow;
            allow.allowFailure = true;
            GitOutput tracked = r.run({"ls-files", "--error-unmatch", "--", *entry.originalPath}, allow);
            // git add fails on a path that matches nothing, so the old path is listed only if the
            // index still has it or something exists there on disk.
            if (tracked.status == 0 || pathExists(joinPath(r.directory, *entry.originalPath))) list.push_back(*entry.originalPath);
        }
        list.push_back(entry.path);
    }
    if (list.empty()) return captured;
    GitRunOptions options;
    options.input = pathspecInput(list);
    // Literal pathspecs make a file called "*.txt" mean just that file, and passing the list on
    // stdin avoids the limit on command-line length.
    r.run({"--literal-pathspecs", "add", "--pathspec-from-file=-", "--pathspec-file-nul"}, options);
    return captured;
}

void GitRepository::unstage(const FileChange& change, const std::string& expectedFingerprint) {
    unstage(std::vector<FileChange>{change}, expectedFingerprint);
}

void GitRepository::unstage(const std::vector<FileChange>& changes, const std::string& expectedFingerprint) {
    unstageCapturing(changes, expectedFingerprint, {});
}

// Every entry is checked before git changes the index, so one without staged changes refuses the
// whole request. For a rename both paths go back to their state in HEAD.
UndoStep GitRepository::unstageCapturing(const std::vector<FileChange>& changes, const std::string& expectedFingerprint,
                                         const std::vector<std::string>& capturePaths) {
    Operation op(*this);
    State state;
    UndoStep captured = captureBesideGuard(expectedFingerprint, capturePaths, state);
    auto entries = entriesByPath(state);
    std::vector<std::string> list;
    for (const FileChange& given : changes) {
        const FileChange& entry = entryFor(entries, given.path);
        if (!entry.hasStaged()) throw TovakError::staleSnapshot();
        if (entry.originalPath) list.push_back(*entry.originalPath);
        list.push_back(entry.path);
    }
    if (list.empty()) return captured;
    GitProcess r = runner();
    if (state.head) {
        GitRunOptions options;
        options.input = pathspecInput(list);
        r.run({"--literal-pathspecs", "restore", "--staged", "--pathspec-from-file=-", "--pathspec-file-nul"}, options);
        return captured;
    }
    // No commit yet: there is nothing to restore from, so the entries are removed from the index.
    GitOutput format = r.run({"rev-parse", "--show-object-format"});
    // In --index-info input, mode 0 removes the entry. The object id must still have the
    // repository's full length: 64 hex digits for SHA-256, otherwise 40.
    const std::string nullObject(trimWhitespaceAndNewlines(format.text()) == "sha256" ? 64 : 40, '0');
    std::string input;
    for (const std::string& path : list) {
        input += "0 ";
        input += nullObject;
        input.push_back('\t');
        input += path;
        input.push_back('\0');
    }
    GitRunOptions options;
    options.input = std::move(input);
    r.run({"update-index", "-z", "--index-info"}, options);
    return captured;
}

void GitRepository::apply(const FileDiff& diff, const std::string& hunkID,
                          const std::optional<std::set<std::int64_t>>& selectedLineIDs) {
    applyCapturing(diff, hunkID, selectedLineIDs, {});
}

// Stages the selected lines of a hunk, or unstages them when the diff is of the staged area. Only
// the index entry changes; the work-tree file is left as it is.
UndoStep GitRepository::applyCapturing(const FileDiff& diff, const std::string& hunkID,
                                       const std::optional<std::set<std::int64_t>>& selectedLineIDs,
                                       const std::vector<std::string>& capturePaths) {
    Operation op(*this);
    if (!diff.isPartialSupported()) throw TovakError::unsupported(diff.notice().value_or("此文件暂不支持部分操作。"));
    // Everything up to the new blob only reads, or writes an object nothing names yet, so it runs
    // while the diff's second status read does; when that read disagrees, the most it leaves
    // behind is an unreferenced blob, as a later refusal would.
    std::string firstStatus;
    // Filled in by the callback below and used after it has returned, for the final check and the
    // index update.
    std::string path;
    IndexEntry entry;
    std::string object;
    UndoStep captured = UndoStep::index({});
    currentDiff(diff.file(), diff.area(), &firstStatus, [&](const FileDiff& first, const std::string& fingerprint,
                                                              const GitProcess& r) {
        requireUnchangedDiff(diff, first, fingerprint);
        // The hunk is looked up in the diff just read, so its header and lines belong to the index
        // text fetched below.
        const DiffHunk* hunk = nullptr;
        for (const DiffHunk& h : first.hunks()) {
            if (h.id == hunkID) {
                hunk = &h;
                break;
            }
        }
        if (!hunk) throw TovakError::invalidSelection();
        // The capture has to come before update-index, or the undo step would hold the changed
        // entry.
        if (!capturePaths.empty()) captured = readIndexCapture(capturePaths, r);
        path = first.file().path;
        entry = readIndexEntry(path, r);
        GitOutput blob = r.run({"cat-file", "blob", entry.object});
        std::optional<std::string> indexText = UTF8Text::decode(blob.stdout_);
        if (!indexText) throw TovakError::unsupported("暂存区内容不是 UTF-8 文本，请按整个文件操作。");
        // The index text is the new side of a staged diff and the old side of a working-tree diff.
        std::string updated = applySelectedLines(*indexText, hunk->header, hunk->lines, selectedLineIDs,
                                                 diff.area() == ChangeArea::staged);
        object = blobFrom(r, updated);
    });

    // Nothing may have moved while the new text was made. The first diff was read between two
    // status reads that agreed, and a status with the same fingerprint now means the same
    // contents, index and attributes, so a diff read again could only repeat the first one. The
    // entry and the status are read side by side; either one moved refuses the change.
    IndexEntry again;
    StateBeside now = currentStateBeside([&](const GitProcess& g) { again = readIndexEntry(path, g); });
    if (now.state.fingerprint != firstStatus) throw TovakError::staleSnapshot();
    // The fingerprint is compared first, so a repository that moved is reported as stale even if
    // the read beside it failed too. Past this line the entry in again is known to have been read.
    if (now.besideFailure) std::rethrow_exception(now.besideFailure);
    if (again != entry) throw TovakError::staleSnapshot();
    GitProcess r = runner();
    // The entry's old mode is written back with the new object, so a partial change keeps the
    // executable bit.
    r.run({"update-index", "--cacheinfo", entry.mode + "," + object + "," + path});
    return captured;
}

// Gives nothing when no single regular stage-0 entry can be read, for instance for an untracked,
// conflicted or linked path. A failure while reading the blob still reaches the caller, and the
// bytes are not required to be UTF-8.
std::optional<GitRepository::IndexFile> GitRepository::readIndexFile(const std::string& path, const GitProcess& runner) {
    std::optional<IndexEntry> entry;
    try {
        entry = readIndexEntry(path, runner);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    GitOutput blob = runner.run({"cat-file", "blob", entry->object});
    return IndexFile{path, entry->mode, entry->object, std::move(blob.stdout_)};
}

std::optional<GitRepository::IndexFile> GitRepository::indexFile(const std::string& path, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    auto result = performRead([&](const GitProcess& g) { return readIndexFile(path, g); }, r);
    // A stop requested during the read discards the result.
    throwIfStopped(stop);
    return result;
}

// expectedObject is the id the caller's edit was based on; an entry that now holds another object
// is refused before anything is written.
void GitRepository::replaceIndexFile(const std::string& path, const std::string& data, const std::string& expectedObject) {
    Operation op(*this);
    GitProcess r = runner();
    IndexEntry entry = readIndexEntry(path, r);
    if (entry.object != expectedObject) throw TovakError::staleSnapshot();
    std::string object = blobFrom(r, data);
    // The second read catches an entry that changed while the blob was being written; refusing
    // then leaves the index alone and at most an unreferenced blob behind.
    if (readIndexEntry(path, r) != entry) throw TovakError::staleSnapshot();
    r.run({"update-index", "--cacheinfo", entry.mode + "," + object + "," + path});
}

} // namespace tovak
