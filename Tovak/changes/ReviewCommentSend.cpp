/*
 * Formats the comments that are not outdated as one text and hands it to the terminal or the
 * clipboard. Sending fixes text and ids first, and removes those ids only when the paste calls
 * back; copying leaves the list alone and just sets a status text.
 */
#include "Tovak/changes/ReviewCommentSend.h"

#include "Tovak/changes/ReviewCommentOps.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/review/ReviewComments.h"
#include "TovakCore/base/Utf8.h"

#include <QPointer>

#include <algorithm>
#include <set>

namespace tovak::changes {

std::string reviewCommentPromptText(const ReviewComment& comment) {
    std::string block = comment.path + ":" + review::lineLabel(comment) + "\n```diff\n";
    for (const std::string& line : comment.excerpt) block += line + "\n";
    block += "```\n" + comment.body;
    // Filtering the finished block covers the path and the excerpt as well as the body.
    return removingControlCharacters(block);
}

std::string reviewCommentsBatchText(const std::vector<ReviewComment>& comments) {
    std::string text;
    for (const ReviewComment& comment : comments) {
        if (!text.empty()) text += "\n\n";
        text += reviewCommentPromptText(comment);
    }
    return text;
}

void sendReviewCommentsToTerminal(TovakModel& model) {
    const std::vector<ReviewComment> comments = activeReviewComments(model);
    if (comments.empty() || !model.project.snapshot->has_value()) return;
    if (!model.settings.showTerminal.get() || !model.settings.terminalSession.get()) model.focusPane(TovakPane::terminal);
    // Read after the pane was focused, so a session set by that call is picked up. If there is
    // still none, the function ends with all comments kept.
    const TerminalSessionPointer card = model.settings.terminalSession.get();
    if (!card) return;
    std::set<std::string> ids;
    std::string details = std::to_string(comments.size()) + " 条：";
    for (const ReviewComment& c : comments) {
        ids.insert(c.id);
        details += "\n" + c.path + ":" + review::lineLabel(c);
    }
    // The callback can run after the model is destroyed, so it holds a guarded pointer and checks
    // it before use.
    QPointer<TovakModel> weak(&model);
    model.peers().pasteWhenReady(model, card, reviewCommentsBatchText(comments), "评论已复制到剪贴板，并且保留在列表里。",
                                 [weak, ids, details] {
                                     if (!weak) return;
                                     // By id from the list as it is now: edits made meanwhile stay.
                                     ReviewCommentList list = weak->review.reviewComments;
                                     // An id that was deleted in the meantime simply matches
                                     // nothing.
                                     std::erase_if(list, [&](const ReviewComment& c) { return ids.count(c.id) > 0; });
                                     weak->review.reviewComments = std::move(list);
                                     weak->appendActivity("发送审查评论到终端", details, false);
                                 });
}

void copyReviewComments(TovakModel& model) {
    const std::vector<ReviewComment> comments = activeReviewComments(model);
    if (comments.empty()) return;
    model.peers().setClipboardText(reviewCommentsBatchText(comments));
    model.project.preferencesStatus = "已复制 " + std::to_string(comments.size()) + " 条审查评论";
}

} // namespace tovak::changes
