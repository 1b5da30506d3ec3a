/*
 * Builds the review comment button and its menu from the project's current comments. make splits
 * the comments into active and outdated, words the label from the two counts, then fills the menu:
 * the sending actions, one submenu per active comment, a section for outdated ones and the
 * clearing action. The plan is a snapshot, so it must be made again when comments, session or busy
 * state change.
 */
#include "Tovak/window/ReviewCommentsPlan.h"

#include "Tovak/review/ProjectComments.h"
#include "Tovak/review/ReviewComments.h"

#include "TovakCore/base/Unicode.h"

namespace tovak {

std::string reviewCommentRowTitle(const ReviewComment& comment) {
    // Cuts the body by grapheme clusters, so the 24 kept characters are never split inside an
    // emoji or accented letter.
    return comment.path + ":" + review::lineLabel(comment) + " · " + graphemePrefix(comment.body, 24);
}

ReviewCommentsPlan ReviewCommentsPlan::make(WindowPeers& peers) {
    TovakModel& model = peers.model();
    ReviewCommentsPlan plan;
    const std::vector<ReviewComment> comments = review::projectReviewComments(model);
    if (comments.empty()) return plan;
    plan.shown = true;
    std::vector<ReviewComment> active, outdated;
    // Both lists keep the order the comments came in.
    for (const ReviewComment& c : comments) (c.outdated ? outdated : active).push_back(c);
    const std::string a = std::to_string(active.size()), s = std::to_string(outdated.size());
    // With 3 active and 2 outdated the label is "发送 3 条评论（2 条已过时）"; with none active it is "2
    // 条评论已过时".
    if (active.empty()) plan.label = s + " 条评论已过时";
    else plan.label = "发送 " + a + " 条评论" + (outdated.empty() ? "" : "（" + s + " 条已过时）");

    // The actions capture this plain pointer, so peers must outlive the plan and every copy of its
    // entries.
    WindowPeers* p = &peers;
    plan.primary = [p] { p->sendReviewCommentsToTerminal(); };
    const AgentSessionPointer& session = model.settings.agentSession;
    // Having no session does not count as read-only, so the draft entry then depends on the active
    // comments alone.
    const bool readOnly = session && session->isReadOnly;
    MenuEntry draft = MenuEntry::button("加到 " + peers.agentTitle() + " 输入框", [p] { p->addReviewCommentsToAgentDraft(); },
                                        readOnly ? "请先切到可发送消息的会话" : "评论和选中内容会一起加到草稿");
    draft.enabled = !readOnly && !active.empty();
    MenuEntry send = MenuEntry::button("发送到终端（不回车）", [p] { p->sendReviewCommentsToTerminal(); });
    send.enabled = !active.empty();
    MenuEntry copy = MenuEntry::button("复制到剪贴板", [p] { p->copyReviewComments(); });
    copy.enabled = !active.empty();
    plan.entries = {draft, send, copy, MenuEntry::divider()};

    for (const ReviewComment& c : active) {
        // The id is copied into the action because c belongs to a local list that is gone when the
        // menu is used.
        MenuEntry jump = MenuEntry::button("跳到原处", [p, id = c.id] { p->openReviewComment(id, true); });
        // Jumping is disabled while the project is busy; deleting stays possible.
        jump.enabled = !model.project.busy;
        MenuEntry remove = MenuEntry::button("删除评论", [p, id = c.id] { p->deleteReviewComment(id); });
        remove.destructive = true;
        plan.entries.push_back(MenuEntry::submenu(reviewCommentRowTitle(c), {jump, remove}));
    }
    if (!outdated.empty()) {
        std::vector<MenuEntry> stale;
        for (const ReviewComment& c : outdated)
            stale.push_back(MenuEntry::button("删除 " + reviewCommentRowTitle(c), [p, id = c.id] { p->deleteReviewComment(id); }));
        // Comes after the single deletions and removes the outdated comments together, leaving
        // active ones to the entry below.
        stale.push_back(MenuEntry::button("清除 " + s + " 条已过时评论", [p] { p->clearOutdatedReviewComments(); }));
        plan.entries.push_back(MenuEntry::section("已过时（不会发送）", std::move(stale)));
    }
    plan.entries.push_back(MenuEntry::divider());
    MenuEntry clear = MenuEntry::button("清空全部评论", [p] { p->clearReviewComments(); });
    clear.destructive = true;
    plan.entries.push_back(clear);
    return plan;
}

} // namespace tovak
