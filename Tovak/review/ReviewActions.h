#pragma once
// The review's decisions as operations of the model: accept (stage) and reject (unstage, or a
// confirmed discard) at line, hunk and file grain, and the discard confirmation. A staged-area
// accept records at once without git work; everything else first runs its git step as an
// undoable action, and only after that step succeeded appends the decision to
// "decisions.jsonl", counts it for today, marks the content seen (tying the newly seen keys to
// the step's undo entry) and sets `lastAccept`. All on the main thread.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/agent/SharedRecords.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak::review {

// Appends one decision to the open repository's decision log. A reject clears `lastAccept`,
// becomes `lastReject` (at the decision's own time, which its reason is joined by) and has the
// learning's rule proposals read again; an accept clears `lastReject`.
void recordDecision(TovakModel& model, ReviewDecision::Action action, ReviewDecision::Scope scope, const std::string& path,
                    const std::vector<DiffLine>& lines);
// The reason the user gave for `lastReject`, made one line: with an open repository and a
// rejection to explain, clears `lastReject` and, when the text is not empty, appends it to
// "decision-reasons.jsonl" under the rejection's time and path (a failure is only logged), then
// has the rule proposals read again.
void recordRejectReason(TovakModel& model, const std::string& text);
void countToday(TovakModel& model, DailyStats::Counter counter, std::int64_t by);

void acceptSelectedLines(TovakModel& model, const FileDiff& diff, const DiffHunk& hunk);
void acceptHunk(TovakModel& model, const FileDiff& diff, const DiffHunk& hunk);
void acceptFile(TovakModel& model, const FileDiff& diff);
void rejectFile(TovakModel& model, const FileDiff& diff, std::function<void()> then = {});
// The given lines of the hunk, or the whole hunk without a line set. A working-tree change is
// discarded: the caller asked for confirmation first (confirmDiscardHunk).
void rejectChange(TovakModel& model, const FileDiff& diff, const DiffHunk& hunk,
                  const std::optional<std::set<std::int64_t>>& lines, std::function<void()> then = {});

// Why these files cannot be discarded now (conflicts, submodules, unsaved editor documents).
std::optional<std::string> discardBlocker(const TovakModel& model, const std::vector<FileChange>& files);
// Publishes the confirmation in `discardPrompt`; its confirm action runs the discard bound to
// the snapshot read now.
void confirmDiscardFiles(TovakModel& model, const std::vector<FileChange>& files, const std::optional<FileDiff>& diff,
                         std::function<void()> then = {});
void confirmDiscardHunk(TovakModel& model, const FileDiff& diff, const DiffHunk& hunk,
                        const std::optional<std::set<std::int64_t>>& lines, std::function<void()> then = {});

} // namespace tovak::review
