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

} // namespace tovak::gitops
