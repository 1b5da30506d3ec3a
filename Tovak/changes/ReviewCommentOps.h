#pragma once
// The review comments of the open repository as the model holds them: adding from the review
// page's or the diff view's selection, deleting and clearing, and re-placing every anchored
// comment after the files changed. Each change is one write of `reviewComments`, whose hook
// moves the revision on, schedules the save and republishes the review state for the agents.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/agent/SharedRecords.h"

#include <map>
#include <string>
#include <vector>

namespace tovak::changes {

std::vector<ReviewComment> activeReviewComments(const TovakModel& model);
// By file key ("working:path"), outdated comments included, each group in list order.
std::map<std::string, std::vector<ReviewComment>> commentsByFile(const TovakModel& model);

// A comment on the selected lines of the hunk (the whole hunk without a selection); true when
// one was added.
bool appendReviewComment(TovakModel& model, const std::string& body, const DiffHunk& hunk, const FileDiff& diff,
                         const std::set<std::int64_t>& selectedLines);
// From the review page's selection (by file key) or the diff view's (by path); the hunk's lines
// leave the selection once the comment was added.
void addReviewComment(TovakModel& model, const std::string& body, const DiffHunk& hunk, const FileDiff& diff);
void addDiffComment(TovakModel& model, const std::string& body, const DiffHunk& hunk, const FileDiff& diff);
void addReaderComment(TovakModel& model, const ReaderCommentDraft& draft, const std::string& body);
void deleteReviewComment(TovakModel& model, const std::string& id);
void clearOutdatedReviewComments(TovakModel& model);
void clearReviewComments(TovakModel& model);

// The open repository's comments as the agents read them from "comments.json".
std::vector<SharedComment> sharedComments(const TovakModel& model);
// The agents' notes ("comment-replies.jsonl", by comment id) written into the comments they
// name; a note that did not change writes nothing.
void applyCommentReplies(TovakModel& model, const std::map<std::string, std::string>& notes);

// Moves every anchored comment of the open repository to where its lines are now, or marks it
// outdated; the files are read in the background, the result dropped when the project changed.
Deferred<Done> refreshReviewComments(TovakModel& model);

} // namespace tovak::changes
