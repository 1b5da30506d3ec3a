/*
 * Builds the record of a review decision and appends it to the repository's shared decision file.
 * record() fixes the time, asks the two optional functions given at construction, and passes their
 * answers to the static decision(), which only counts and copies. The record is returned whether
 * or not the append worked. The clock is held by reference and must outlive the log.
 */
#include "Tovak/review/DecisionLog.h"

#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/Log.h"
#include "TovakCore/base/Unicode.h"

#include <chrono>

namespace tovak {

DecisionLog::DecisionLog(std::string gitDir, const Clock& clock, CommentOnlyTest commentOnly, TurnLookup turn)
    : path_(TovakShared::decisions(gitDir)), clock_(clock), commentOnly_(std::move(commentOnly)), turn_(std::move(turn)) {}

ReviewDecision DecisionLog::decision(ReviewDecision::Action action, ReviewDecision::Scope scope, const std::string& path,
                                     const std::vector<DiffLine>& lines, double t, bool commentOnly,
                                     std::optional<std::string> batch) {
    ReviewDecision d;
    d.t = t;
    d.path = path;
    d.action = action;
    d.scope = scope;
    d.commentOnly = commentOnly;
    d.batch = std::move(batch);
    for (const DiffLine& line : lines) {
        if (line.kind != DiffLineKind::addition && line.kind != DiffLineKind::deletion) continue;
        const bool added = line.kind == DiffLineKind::addition;
        (added ? d.added : d.removed) += 1;
        // Only the preview is capped; counting goes on, so six added lines give `added` 6 and four
        // preview entries.
        if (d.preview.size() < 4) d.preview.push_back((added ? "+" : "-") + graphemePrefix(line.text, 120));
    }
    return d;
}

// Keeps the fraction of a second. Reject reasons use the same conversion, so the same time point
// gives the same number in both files.
double DecisionLog::seconds(std::chrono::system_clock::time_point at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

ReviewDecision DecisionLog::record(ReviewDecision::Action action, ReviewDecision::Scope scope, const std::string& path,
                                   const std::vector<DiffLine>& lines,
                                   std::optional<std::chrono::system_clock::time_point> at) const {
    const double t = seconds(at.value_or(clock_.wallNow()));
    bool commentOnly = false;
    // Without a test, or without a turn lookup below, the record gets false and no batch.
    if (commentOnly_) {
        std::vector<std::string> texts;
        for (const DiffLine& line : lines) {
            if (line.kind == DiffLineKind::addition || line.kind == DiffLineKind::deletion) texts.push_back(line.text);
        }
        commentOnly = commentOnly_(texts, path);
    }
    ReviewDecision d = decision(action, scope, path, lines, t, commentOnly, turn_ ? turn_(path) : std::nullopt);
    try {
        TovakShared::append(d, path_);
    } catch (const std::exception& e) {
        logFailure("记录验收决定", e.what());
    }
    return d;
}

} // namespace tovak
