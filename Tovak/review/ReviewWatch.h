#pragma once
// The watch over commits pushed for code review: each is checked, after a fetch, against the
// fetched target branch until it lands (the commit itself, or a commit with the same Change-Id,
// is on the branch) or is dropped after 30 days; meanwhile a trial merge tells whether it still
// merges, and the conflicting paths are kept for the notice. The server is never asked: only
// the local remote-tracking branches are read. The git checks are synchronous (run them off the
// main thread); the model side keeps the list with the project's preferences.
#include "Tovak/model/TovakModel.h"
#include "Tovak/workspace/ReviewRecords.h"

#include "TovakCore/git/ProcessExecutor.h"

#include <optional>
#include <string>
#include <vector>

namespace tovak::review {

inline constexpr size_t reviewWatchLimit = 20;
inline constexpr double reviewWatchLifetime = 2'592'000;  // seconds

// The value of the last "Change-Id: I…" footer line of a commit message.
std::optional<std::string> changeID(const std::string& message);

struct ReviewCheck {
    enum class Kind { landed, unknown, checked };
    Kind kind = Kind::unknown;
    std::string base;
    std::optional<std::vector<std::string>> conflicts;  // for checked: none when it merges cleanly
};
ReviewCheck checkReview(const ReviewWatch& watch, const std::string& root, const Environment& environment);
// The watches after one round of checks at `now` (seconds since 2001-01-01): landed and expired
// ones dropped, the others with their latest test result.
std::vector<ReviewWatch> refreshedWatches(const std::vector<ReviewWatch>& watches, const std::string& root,
                                          const Environment& environment, double now);
// How many of HEAD's unpushed commits are in review.
std::int64_t countCommits(const std::vector<ReviewWatch>& watches, const std::string& root, const Environment& environment);
// The watch recorded for a pushed commit (its subject and Change-Id read from the repository).
ReviewWatch makeWatch(const std::string& commit, const std::string& remote, const std::string& branch, const std::string& root,
                      const Environment& environment, double now);

// Model side.
std::vector<ReviewWatch> reviewWatches(const TovakModel& model);
void updateReviewWatches(TovakModel& model, const std::string& root, const std::function<void(std::vector<ReviewWatch>&)>& edit);
// Records (or renews) the watch of a pushed commit, then recounts.
Deferred<Done> watchReview(TovakModel& model, const std::string& commit, const std::string& remote, const std::string& branch);
// Checks every watch of the open repository in the background and stores the result.
Deferred<Done> refreshReviewWatches(TovakModel& model);
// Recounts `inReviewCount` for the current snapshot.
Deferred<Done> checkReviewWatches(TovakModel& model);
void dismissReviewWatch(TovakModel& model, const ReviewWatch& watch);

// The watches whose trial merge conflicted (an empty list of paths included), in list order.
std::vector<ReviewWatch> conflictedReviewWatches(const TovakModel& model);
// The notice's title and explanation; `isHead` when the snapshot's head is the watched commit.
struct ReviewConflictText {
    std::string title;
    std::string explanation;
};
ReviewConflictText reviewConflictText(const ReviewWatch& watch, bool isHead);

} // namespace tovak::review
