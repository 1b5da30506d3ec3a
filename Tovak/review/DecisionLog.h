#pragma once
// Writes the review's decisions to the repository's "decisions.jsonl", which the agents' MCP
// server reads back as the user's recent verdicts. A decision is only ever recorded after the git
// step it describes succeeded; a failed append is logged and never stops the review.
#include "Tovak/model/Clock.h"

#include "TovakCore/agent/SharedRecords.h"
#include "TovakCore/git/DiffTypes.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class DecisionLog {
public:
    // Whether the changed texts of a decision (without signs) only touch comments in the file at
    // the path. The learning area supplies it; without one no decision is comment-only.
    using CommentOnlyTest = std::function<bool(const std::vector<std::string>& texts, const std::string& path)>;
    // The agent turn a path belongs to (the newest turn that touched it), when one did.
    using TurnLookup = std::function<std::optional<std::string>(const std::string& path)>;

    DecisionLog(std::string gitDir, const Clock& clock, CommentOnlyTest commentOnly = {}, TurnLookup turn = {});

    // The record of one decision over the given lines at time `t` (seconds since 1970): added and
    // removed counts, and a preview of the first four changed lines (sign and at most 120 characters).
    static ReviewDecision decision(ReviewDecision::Action action, ReviewDecision::Scope scope, const std::string& path,
                                   const std::vector<DiffLine>& lines, double t, bool commentOnly,
                                   std::optional<std::string> batch);

    // Appends the decision made at `at` (now when none) and returns it; a write failure is logged
    // under "记录验收决定".
    ReviewDecision record(ReviewDecision::Action action, ReviewDecision::Scope scope, const std::string& path,
                          const std::vector<DiffLine>& lines,
                          std::optional<std::chrono::system_clock::time_point> at = std::nullopt) const;
    // Seconds since 1970, as decisions and reasons are joined by.
    static double seconds(std::chrono::system_clock::time_point at);

    const std::string& path() const { return path_; }

private:
    std::string path_;
    const Clock& clock_;
    CommentOnlyTest commentOnly_;
    TurnLookup turn_;
};

} // namespace tovak
