#pragma once
// Handing every current review comment of the open repository to the coding agent at once: pasted
// into the selected terminal in one bracketed paste (the sent comments then leave the list), or
// copied to the clipboard (they stay). The ids and the text are fixed when the user gives the
// command, so comments added while the paste waits are neither sent nor removed.
#include "Tovak/workspace/ReviewRecords.h"

#include <string>
#include <vector>

namespace tovak {
class TovakModel;
}

namespace tovak::changes {

// One comment's block: "path:label", a ```diff fence around its excerpt lines, then its body;
// every control character but tab and line feed removed.
std::string reviewCommentPromptText(const ReviewComment& comment);
// The blocks joined by one empty line; no header, no line feed after the last body.
std::string reviewCommentsBatchText(const std::vector<ReviewComment>& comments);

void sendReviewCommentsToTerminal(TovakModel& model);
void copyReviewComments(TovakModel& model);

} // namespace tovak::changes
