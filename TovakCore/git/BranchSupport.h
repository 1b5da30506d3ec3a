#pragma once
// Small helpers shared by the history, branch and remote operations (not a public interface).
#include "TovakCore/git/GitProcess.h"
#include "TovakCore/git/TovakError.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak::gitops {

inline constexpr long long kStdoutLimit = 16LL * 1024 * 1024;

// A run: a non-zero exit is TovakError::git.
inline GitOutput run(const GitProcess& runner, const std::vector<std::string>& arguments,
                     std::optional<std::string> input = std::nullopt, double timeout = 60) {
    GitRunOptions options;
    options.input = std::move(input);
    options.timeout = timeout;
    return runner.run(arguments, options);
}

// A probe: the caller reads the exit status.
inline GitOutput probe(const GitProcess& runner, const std::vector<std::string>& arguments,
                       std::optional<std::string> input = std::nullopt, double timeout = 60) {
    GitRunOptions options;
    options.input = std::move(input);
    options.allowFailure = true;
    options.timeout = timeout;
    return runner.run(arguments, options);
}

inline std::string trimmed(std::string_view text) { return std::string(trimWhitespaceAndNewlines(text)); }
inline std::string trimmedText(const GitOutput& out) { return trimmed(out.text()); }
inline std::string trimmedError(const GitOutput& out) { return trimmed(decodeUtf8Lossy(out.stderr_)); }
// git's message as the runner reports a failed run: standard error, or standard output without it.
inline std::string failureText(const GitOutput& out) {
    return trimmed(decodeUtf8Lossy(out.stderr_.empty() ? out.stdout_ : out.stderr_));
}

// The decimal number of a trimmed output, 0 when it is none.
inline std::int64_t countOrZero(std::string_view text) {
    auto n = parseInt(trimWhitespaceAndNewlines(text));
    return n ? *n : 0;
}

// The full id of the commit a revision from outside names, asked so that git can never read the
// text as an option; nothing when it names no commit.
inline std::optional<std::string> verifiedCommit(std::string_view revision, const GitProcess& runner) {
    if (revision.empty() || revision.front() == '-') return std::nullopt;
    GitOutput out = probe(runner, {"rev-parse", "--verify", "--quiet", "--end-of-options", std::string(revision) + "^{commit}"});
    if (out.status != 0) return std::nullopt;
    std::string id = trimmedText(out);
    if (id.empty()) return std::nullopt;
    return id;
}

// Whether a full ref name is well formed, so that a lookup cannot be a revision expression
// ("main~1", "x@{1}") that happens to resolve.
inline bool isRefName(const std::string& ref, const GitProcess& runner) {
    if (ref.empty() || ref.front() == '-') return false;
    return probe(runner, {"check-ref-format", ref}).status == 0;
}

inline TovakError gitFailure(const GitOutput& out) { return TovakError::git(out.status, failureText(out)); }

// ----- Ignored files in the way (IgnoredInTheWay.cpp) -----
//
// git counts an ignored file as expendable: a merge, cherry-pick, revert, rebase or two-tree
// read-tree replaces it without a word when the incoming tree tracks its path, or deletes it to
// make room for a folder. Such a file (a ".env", local settings) has no copy anywhere, so every
// operation that writes commits into the work tree looks for them first and refuses.

// The paths that going from tree `from` to tree `to` writes into the work tree (everything but
// deletions), renames off.
std::vector<std::string> writtenPaths(const std::string& from, const std::string& to, const GitProcess& runner);
// The paths that a rebase of HEAD onto `onto` writes on its way: those of `onto` and those of
// every commit it replays, also when a later commit removes them again.
std::vector<std::string> rebaseWrittenPaths(const std::string& onto, const GitProcess& runner);
// The untracked, ignored files that writing `paths` would replace or delete, sorted by bytes:
// one at a path itself, inside a folder at a path, or at a path's parent folder.
std::vector<std::string> ignoredFilesInTheWay(const std::vector<std::string>& paths, const GitProcess& runner);
// The refusal for an operation named by `verb` ("合并") that would overwrite `files` (at most
// eight of them are listed), or nothing when there are none.
std::optional<std::string> ignoredFilesBlocker(std::string_view verb, const std::vector<std::string>& files);
// Refuses with that text when writing `paths` would overwrite an ignored file.
void refuseOverwritingIgnored(std::string_view verb, const std::vector<std::string>& paths, const GitProcess& runner);

// What merging `commit` into HEAD would do to the work tree, worked out without touching it
// (Merge.cpp). No conflicts are predicted for a fast-forward.
struct MergeResult {
    std::vector<std::string> conflicts;  // sorted, without duplicates
    std::vector<std::string> ignoredInTheWay;
};
MergeResult predictMerge(const std::string& commit, bool fastForward, const GitProcess& runner);

} // namespace tovak::gitops
