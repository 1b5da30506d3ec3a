/*
 * Reads diffs of the index and work tree, and decides for each file whether parts of it can be
 * staged or why not. readFileDiff handles one file and makeFileDiff turns patch text into a
 * FileDiff; readDiffs saves git runs by reading many files at once, cutting the output apart and
 * falling back to single reads. Some callers pass a snapshot fingerprint that is taken as given,
 * while readGuardedDiff and currentDiff read the status before and after the diff and throw if it
 * changed. That status fingerprint also enters a diff's digest, unless the file has a revision of
 * its own.
 */
#include "TovakCore/git/DiffRead.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace tovak {

namespace {

// In bytes, 1 MiB. A larger untracked file is still reported, but without its text.
constexpr size_t untrackedReadLimit = 1048576;

const char* const conflictNotice = "冲突文件暂不支持部分暂存，请先在编辑器中解决冲突。";
const char* const renameNotice = "重命名请使用整个文件操作。";
const char* const symlinkNotice = "符号链接请使用整个文件操作。";
const char* const submoduleNotice = "子模块请使用整个文件操作。";
const char* const binaryNotice = "二进制文件仅支持整个文件操作。";
const char* const modeNotice = "新增、删除或文件模式变化请使用整个文件操作。";
const char* const noTextNotice = "当前区域没有可操作的文本差异。";
const char* const newFileNotice = "新文件请先按整个文件暂存。";
const char* const untrackedBinaryNotice = "二进制或非 UTF-8 文件，请按整个文件暂存。";
const char* const nonUtf8Patch = "差异包含非 UTF-8 文本，请使用整个文件暂存。";

using Clock = std::chrono::steady_clock;

// Patches run to many megabytes and most of these needles begin with a line break, which the
// character-by-character search of the standard library stops at on every line.
size_t findBytes(std::string_view haystack, std::string_view needle, size_t from = 0) {
    // A start past the end would make the subtraction below wrap around. The returned position
    // counts from the start of the haystack, not from the given offset.
    if (from > haystack.size()) return std::string_view::npos;
    const void* hit = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - haystack.data()) : std::string_view::npos;
}

bool has(std::string_view haystack, std::string_view needle) { return findBytes(haystack, needle) != std::string_view::npos; }

// Whether some line begins with "index " and ends with the given mode.
bool hasIndexLineWithMode(std::string_view patch, std::string_view mode) {
    size_t pos = 0;
    while (pos < patch.size()) {
        // A hit counts only at the start of a line. Content lines of a patch begin with a space,
        // "+" or "-", so file text that contains "index " is passed over. The search then goes on
        // from the end of that line.
        size_t found = findBytes(patch, "index ", pos);
        if (found == std::string_view::npos) return false;
        size_t end = patch.find('\n', found);
        if (end == std::string_view::npos) end = patch.size();
        if (found == 0 || patch[found - 1] == '\n') {
            std::string_view line = patch.substr(found, end - found);
            if (endsWith(line, mode)) return true;
        }
        pos = end;
    }
    return false;
}

// Picks the reason why a file cannot be staged in parts; no value means that it can. The first
// match wins, so a conflicted file gets the conflict text whatever its patch contains.
std::optional<std::string> noticeFor(const FileChange& file, std::string_view patch, bool hasHunks,
                                     const std::optional<std::string>& handedIn) {
    if (file.isConflict()) return conflictNotice;
    if (file.originalPath) return renameNotice;
    // Git puts the mode at the end of the index line when it is unchanged, as in "index 1a2b..3c4d
    // 120000". Mode 120000 is a symbolic link and 160000 a submodule.
    if (hasIndexLineWithMode(patch, " 120000")) return symlinkNotice;
    if (hasIndexLineWithMode(patch, " 160000")) return submoduleNotice;
    if (has(patch, "Binary files ") || has(patch, "GIT binary patch")) return binaryNotice;
    // The leading line feed ties these searches to the start of a line, where a patch has headers;
    // the same words in changed text follow a "+", "-" or space.
    if (has(patch, "\nnew file mode ") || has(patch, "\ndeleted file mode ") || has(patch, "\nold mode ") ||
        has(patch, "\nnew mode ")) {
        return modeNotice;
    }
    if (hasHunks) return handedIn;
    if (handedIn) return handedIn;
    // Without hunks and without a notice from the caller there is nothing to select, so a reason
    // is supplied.
    return noTextNotice;
}

// Git's status formats write an unmodified side as "." or as a space, depending on the version of
// the format.
bool unmodified(const std::string& code) { return code == "." || code == " "; }

// The patch command of an area, before its paths. Without the index preload: it starts threads
// to check the state of every index entry at once, which costs more than the few entries a diff
// names take one after the other (several milliseconds per run on a busy machine, where many
// small batches are read).
std::vector<std::string> diffArguments(ChangeArea area) {
    // Turning off external diff, text conversion, colour and renames keeps user settings from
    // changing the form of the output. Full object ids make the text independent of how far git
    // would shorten them.
    std::vector<std::string> args = {"-c", "core.preloadIndex=false", "diff", "--no-ext-diff", "--no-textconv", "--no-color",
                                     "--no-renames", "--full-index", "--unified=3"};
    if (area == ChangeArea::staged) args.push_back("--cached");
    return args;
}

} // namespace

// Names where the old and new content of a diff can be found. Staged compares HEAD with the index,
// working compares the index with the file on disk. A side that does not exist stays unset.
FileVersions fileVersions(const FileChange& change, ChangeArea area) {
    const std::string& source = change.originalPath ? *change.originalPath : change.path;
    FileVersions v;
    if (area == ChangeArea::staged) {
        // A staged rename from a to b gives "HEAD:a" and ":b". An added file has no old side and a
        // deleted one no new side.
        if (change.indexCode != "A") v.old = FileVersion::object("HEAD:" + source);
        if (change.indexCode != "D") v.new_ = FileVersion::object(":" + change.path);
    } else {
        if (change.indexCode != "?") v.old = FileVersion::object(":" + source);
        if (change.worktreeCode != "D") v.new_ = FileVersion::worktree(change.path);
    }
    return v;
}

// Joins the patch, its hunks, the notice and the digest into one value. The notice passed in is a
// suggestion that noticeFor may override.
FileDiff makeFileDiff(const FileChange& file, ChangeArea area, std::string patch, const std::optional<std::string>& notice,
                      const std::string& fingerprint) {
    std::vector<DiffHunk> hunks;
    // For an untracked file the patch holds the plain file text, not a diff, so it must not be
    // parsed for hunks.
    if (!file.isUntracked()) hunks = parseHunks(patch);
    std::optional<std::string> chosen = noticeFor(file, patch, !hunks.empty(), notice);
    // The patch is hashed in place rather than joined into one more copy of it.
    Sha256 hasher;
    hasher.update(file.revision ? *file.revision : fingerprint);
    // A NUL between the parts keeps their borders distinct, so that "ab" with "c" and "a" with
    // "bc" hash differently. The length is given because a bare "\0" literal would be taken as an
    // empty string.
    hasher.update(std::string_view("\0", 1));
    hasher.update(rawText(area));
    hasher.update(std::string_view("\0", 1));
    hasher.update(file.path);
    hasher.update(std::string_view("\0", 1));
    hasher.update(patch);
    std::string digest = hasher.finishHex();
    // This and the digest must be worked out before the return, which moves the notice and the
    // patch away.
    bool partial = !chosen.has_value();
    FileVersions versions = fileVersions(file, area);
    return FileDiff(file, area, std::move(patch), std::move(hunks), std::move(digest), partial, std::move(chosen),
                    std::move(versions));
}

FileDiff readFileDiff(const FileChange& change, ChangeArea area, const std::string& fingerprint, const GitProcess& runner,
                      const GitRepository::ReadReport& report) {
    // The caller asks for an area in which the file has no change, so its picture of the status is
    // out of date. The next check does the same for the working area, where untracked files are
    // exempt.
    if (area == ChangeArea::staged && !change.hasStaged()) throw TovakError::staleSnapshot();
    if (area == ChangeArea::working && !change.isUntracked() && unmodified(change.worktreeCode)) {
        throw TovakError::staleSnapshot();
    }
    if (change.isUntracked()) {
        // A plain git diff does not show untracked files, so their text is read from disk.
        const std::string path = joinPath(runner.directory, change.path);
        // Bounded, without following a final link and without blocking on a FIFO: a file that
        // grows or is swapped between the status and this read cannot hang or overrun it.
        BoundedRead read = readFileBounded(path, untrackedReadLimit);
        std::string patch;
        std::string notice = newFileNotice;
        switch (read.status) {
        case BoundedRead::Status::ok:
            // A NUL byte or invalid UTF-8 leaves the patch empty and changes the notice. An empty
            // file passes this test and keeps the new-file notice with an empty patch.
            if (std::memchr(read.data.data(), 0, read.data.size()) || !isValidUtf8(read.data)) {
                notice = untrackedBinaryNotice;
            } else {
                patch = std::move(read.data);
            }
            break;
        // These are not errors: the file can still be staged whole, so it is returned with the
        // new-file notice and no text.
        case BoundedRead::Status::notRegular:
        case BoundedRead::Status::symlink:
        case BoundedRead::Status::tooLarge: break;
        // The file vanished after the status was taken. ENOENT stands in when the read gave no
        // error number.
        case BoundedRead::Status::missing: throw FileError("读取文件", path, read.error ? read.error : ENOENT);
        case BoundedRead::Status::error: throw FileError("读取文件", path, read.error);
        }
        auto t0 = Clock::now();
        FileDiff diff = makeFileDiff(change, area, std::move(patch), notice, fingerprint);
        if (report) report(GitRepository::ReadStage::parse, Clock::now() - t0);
        return diff;
    }

    std::vector<std::string> args = diffArguments(area);
    args.push_back("--");
    args.push_back(change.path);
    GitOutput out;
    auto t0 = Clock::now();
    try {
        out = runner.run(args);
    } catch (...) {
        // The time is reported for a failed run too, and then the same exception goes on.
        if (report) report(GitRepository::ReadStage::git, Clock::now() - t0);
        throw;
    }
    if (report) report(GitRepository::ReadStage::git, Clock::now() - t0);
    auto t1 = Clock::now();
    // Refused instead of decoded leniently, because replaced bytes would no longer be the patch
    // that git printed.
    if (!isValidUtf8(out.stdout_)) throw TovakError::unsupported(nonUtf8Patch);
    FileDiff diff = makeFileDiff(change, area, std::move(out.stdout_), std::nullopt, fingerprint);
    if (report) report(GitRepository::ReadStage::parse, Clock::now() - t1);
    return diff;
}

// Looks the path up in the given state, so the codes used are those of that status and not of an
// older change held by the caller. A path no longer listed means the snapshot is stale.
FileDiff readDiff(const std::string& path, ChangeArea area, const GitRepository::State& state, const GitProcess& runner) {
    for (const FileChange& change : state.files) {
        if (change.path == path) return readFileDiff(change, area, state.fingerprint, runner);
    }
    throw TovakError::staleSnapshot();
}

// Asks for raw records and patches in a single run, the form splitPatches takes apart. For the
// whole area no path follows "--", and the output may then contain files outside the batch.
GitOutput runBatchDiff(const std::vector<FileChange>& changes, ChangeArea area, const GitProcess& runner, bool wholeArea) {
    std::vector<std::string> args = diffArguments(area);
    args.insert(args.end(), {"--raw", "-z", "--patch", "--"});
    if (!wholeArea) {
        for (const FileChange& c : changes) args.push_back(c.path);
    }
    return runner.run(args);
}

// Cuts a batch output into one patch per path. The expected form is ":100644 100644 1a2b 3c4d M",
// NUL, the path, NUL, more such records, a lone NUL, then the patches. If anything does not fit,
// nullopt is returned in place of a partial map. The views point into the output, which must
// outlive the map.
std::optional<std::map<std::string, std::string_view>> splitPatches(std::string_view output) {
    if (output.empty()) return std::nullopt;
    std::vector<std::string_view> paths;
    size_t pos = 0;
    for (;;) {
        if (pos >= output.size()) return std::nullopt;
        // A NUL where a record would begin ends the list; the patches start right after it.
        if (output[pos] == '\0') {
            ++pos;
            break;
        }
        if (output[pos] != ':') return std::nullopt;
        size_t nul = output.find('\0', pos);
        if (nul == std::string_view::npos) return std::nullopt;
        char letter = output[nul - 1];
        // A type change is printed as two patches and an unmerged path has no ordinary one.
        // Pairing one record with one patch would then go wrong, so the whole split is given up.
        if (letter == 'T' || letter == 'U') return std::nullopt;
        size_t end = output.find('\0', nul + 1);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view path = output.substr(nul + 1, end - nul - 1);
        if (!isValidUtf8(path)) return std::nullopt;
        paths.push_back(path);
        pos = end + 1;
    }
    std::map<std::string, std::string_view> patches;
    constexpr std::string_view header = "diff --git ";
    constexpr std::string_view nextHeader = "\ndiff --git ";
    // Patches are matched to paths by order, which avoids parsing file names out of the headers.
    for (std::string_view path : paths) {
        std::string_view rest = output.substr(pos);
        if (!startsWith(rest, header)) return std::nullopt;
        size_t next = findBytes(rest, nextHeader);
        // The line feed found before the next header belongs to the current patch: if it is at
        // offset 39, the patch is 40 bytes long and the next one starts at 40.
        size_t length = next == std::string_view::npos ? rest.size() : next + 1;
        if (!patches.emplace(std::string(path), rest.substr(0, length)).second) return std::nullopt;
        pos += length;
    }
    // Bytes left over mean that there were more patches than records, or none to pair them with.
    if (pos != output.size()) return std::nullopt;
    return patches;
}

// ---------------------------------------------------------------------------------------------
// The operations of the repository object

GitRepository::GuardedDiff GitRepository::readGuardedDiff(const FileChange& change, ChangeArea area, const GitProcess& runner,
                                                           const GitPaths& paths, const std::optional<IndexDigest>& digest,
                                                           const SharedTokens& tokens) {
    // The diff is enclosed by two status reads, and different fingerprints mean that it may mix
    // two states. The second read starts from the digest and tokens of the first, and its own are
    // returned for the next call.
    StatusRead first = readStatus(runner, paths, digest, tokens);
    FileDiff diff = readDiff(change.path, area, first.state, runner);
    StatusRead second = readStatus(runner, paths, first.indexDigest, first.tokens);
    if (first.state.fingerprint != second.state.fingerprint) throw TovakError::staleSnapshot();
    return GuardedDiff{std::move(diff), std::move(second.indexDigest), std::move(second.tokens)};
}

FileDiff GitRepository::diff(const FileChange& change, ChangeArea area, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    GitPaths paths = gitPaths(r);
    // The read works on copies of the cached values. The members are replaced only after it
    // succeeded and the stop check passed, so a failed or stopped read leaves the cache as it was.
    std::optional<IndexDigest> digest = cachedIndexDigest_;
    SharedTokens tokens = cachedTokens_;
    GuardedDiff result =
        performRead([&](const GitProcess& g) { return readGuardedDiff(change, area, g, paths, digest, tokens); }, r);
    throwIfStopped(stop);
    cachedIndexDigest_ = std::move(result.digest);
    cachedTokens_ = std::move(result.tokens);
    return std::move(result.diff);
}

// Takes the snapshot fingerprint on trust and reads no status, which makes it cheaper than the
// guarded overload. The caller has to know that the snapshot is current.
FileDiff GitRepository::diff(const FileChange& change, ChangeArea area, const std::string& snapshotFingerprint,
                             std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    FileDiff result =
        performRead([&](const GitProcess& g) { return readFileDiff(change, area, snapshotFingerprint, g); }, r);
    throwIfStopped(stop);
    return result;
}

// An empty callback selects the plain second status read.
FileDiff GitRepository::currentDiff(const FileChange& change, ChangeArea area, std::string* statusFingerprint) {
    return currentDiff(change, area, statusFingerprint, {});
}

FileDiff GitRepository::currentDiff(const FileChange& change, ChangeArea area, std::string* statusFingerprint,
                                    const BesideSecondRead& beside) {
    Operation op(*this);
    State first = currentState();
    GitProcess r = runner();
    FileDiff result = readDiff(change.path, area, first, r);
    if (!beside) {
        if (currentState().fingerprint != first.fingerprint) throw TovakError::staleSnapshot();
    } else {
        // The callback receives the diff before the second status has confirmed it, so whatever it
        // produces must be dropped if this method throws. The diff is passed by reference and
        // lives in this frame.
        StateBeside second = currentStateBeside([&](const GitProcess& g) { beside(result, first.fingerprint, g); });
        if (second.state.fingerprint != first.fingerprint) throw TovakError::staleSnapshot();
        // Rethrown after the fingerprint check, so a changed status is reported ahead of the
        // callback's own failure.
        if (second.besideFailure) std::rethrow_exception(second.besideFailure);
    }
    // Written just on success; after an exception the caller's string is untouched.
    if (statusFingerprint) *statusFingerprint = first.fingerprint;
    return result;
}

void GitRepository::requireUnchangedDiff(const FileDiff& given, const FileDiff& current, std::string_view statusFingerprint) {
    // A diff handed back from a cache carries the snapshot it belongs to; a fresh diff never does,
    // so the snapshot is compared with the status the fresh diff was read under.
    if (given.snapshotFingerprint() && *given.snapshotFingerprint() != statusFingerprint) throw TovakError::staleSnapshot();
    // Catches a change of area, path, patch or underlying state, since all of these go into the
    // digest.
    if (given.fingerprint() != current.fingerprint()) throw TovakError::staleSnapshot();
    // Line ids are positions in the patch text: the selection means something only for this patch.
    if (given.rawPatch() != current.rawPatch()) throw TovakError::staleSnapshot();
}

// Returns the diffs keyed by path. Files that suit a batch are tried together first, and whatever
// is still missing is read singly, so a failed batch costs time but not results.
std::map<std::string, FileDiff> GitRepository::readDiffs(const std::vector<FileChange>& changes, ChangeArea area,
                                                         const std::string& snapshotFingerprint, const ReadReport& report,
                                                         const GitProcess& runner, std::optional<size_t> areaChanges) {
    std::map<std::string, FileDiff> result;
    std::vector<FileChange> batch;
    for (const FileChange& c : changes) {
        // Untracked files, conflicts and submodules are kept out of the batch and go straight to
        // the single reads.
        if (!c.isUntracked() && !c.isConflict() && !c.isSubmodule()) batch.push_back(c);
    }
    if (batch.size() >= 2) {
        // The whole area when the batch is most of it; a whole-area output that does not split
        // (a type change or conflict elsewhere) is followed by the batch naming its paths.
        const bool wholeFirst = areaChanges && batch.size() * 2 >= *areaChanges;
        // Up to two tries, the whole area and then named paths. With 3 of 6 changes in the batch,
        // 3 * 2 >= 6 holds and the whole area goes first; with 2 of 6, or an unknown count, that
        // try is skipped.
        for (bool whole : {true, false}) {
            if (whole && !wholeFirst) continue;
            std::optional<GitOutput> out;
            auto t0 = Clock::now();
            try {
                out = runBatchDiff(batch, area, runner, whole);
            } catch (const std::exception&) {
                // Every path is then read on its own below.
            }
            if (report) report(ReadStage::git, Clock::now() - t0);
            // A failed run ends the batch attempts, even if it was the whole-area one.
            if (!out) break;
            auto t1 = Clock::now();
            std::optional<std::map<std::string, std::string_view>> patches = splitPatches(out->stdout_);
            if (patches) {
                for (const FileChange& c : batch) {
                    auto it = patches->find(c.path);
                    // A path without a patch, or with one that is not UTF-8, is left to the single
                    // read below, which decides on the error.
                    if (it == patches->end() || !isValidUtf8(it->second)) continue;
                    // The same path may occur twice in the request; the first result stands.
                    if (result.count(c.path)) continue;
                    // The patch is copied out, because the view refers to the output of this pass
                    // of the loop.
                    result.emplace(c.path, makeFileDiff(c, area, std::string(it->second), std::nullopt, snapshotFingerprint));
                }
            }
            if (report) report(ReadStage::parse, Clock::now() - t1);
            // Empty output would give the named paths nothing to split either, so there is no
            // second try.
            if (patches || out->stdout_.empty()) break;
        }
    }
    for (const FileChange& c : changes) {
        if (result.count(c.path)) continue;
        try {
            // A path absent from the returned map is how the caller learns that it could not be
            // read.
            result.emplace(c.path, readFileDiff(c, area, snapshotFingerprint, runner, report));
        } catch (const std::exception&) {
            // A path that cannot be read is left out; the others still come back.
        }
    }
    return result;
}

std::map<std::string, FileDiff> GitRepository::diffs(const std::vector<FileChange>& changes, ChangeArea area,
                                                     const std::string& snapshotFingerprint, const ReadReport& report,
                                                     std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    std::optional<size_t> areaChanges;
    // The remembered counts are used only if they belong to this very snapshot. Otherwise the
    // total stays unknown, and the batch names its paths from the start.
    if (lastAreaCounts_ && lastAreaCounts_->fingerprint == snapshotFingerprint) {
        areaChanges = area == ChangeArea::staged ? lastAreaCounts_->staged : lastAreaCounts_->working;
    }
    auto result = performRead(
        [&](const GitProcess& g) { return readDiffs(changes, area, snapshotFingerprint, report, g, areaChanges); }, r);
    throwIfStopped(stop);
    return result;
}

} // namespace tovak
