#include "Tovak/shell/views/WindowCards.h"

#include "Tovak/agents/views/ActivityCapsuleView.h"
#include "Tovak/agents/views/AgentPane.h"
#include "Tovak/changes/ReviewCommentOps.h"
#include "Tovak/diff/views/SideBySideDiff.h"
#include "Tovak/terminal/ProjectTerminal.h"
#include "Tovak/terminal/views/TerminalPane.h"
#include "Tovak/window/views/EditorCard.h"
#include "Tovak/window/views/TerminalCard.h"

namespace tovak {

PaneCard* WindowCards::makeEditorCard(TovakModel& model, PaneFocusTracker& tracker) {
    EditorCardParts parts;
    parts.tracker = &tracker;
    WindowPeers* peers = &peers_;
    parts.diff.diffList = [&model, peers](QWidget* parent) -> QWidget* {
        DiffListSeams seams;
        seams.comment = [&model](const std::string& text, const DiffHunk& hunk, const FileDiff& diff) {
            changes::addDiffComment(model, text, hunk, diff);
        };
        seams.deleteComment = [peers](const std::string& id) { peers->deleteReviewComment(id); };
        seams.discardBlocker = [peers](const FileDiff& diff) { return peers->discardBlocker({diff.file()}); };
        return new SideBySideDiff(model, std::move(seams), parent);
    };
    return new EditorCard(peers_, std::move(parts));
}

PaneCard* WindowCards::makeTerminalCard(TovakModel&, PaneFocusTracker& tracker) {
    TerminalCardParts parts;
    parts.tracker = &tracker;
    // A pane per card shown: a bare emulator view would outlive a card closed under it.
    parts.terminalView = [](const TerminalSessionPointer& tab, QWidget* parent) -> QWidget* {
        auto card = ProjectTerminal::of(tab);
        if (!card) return nullptr;
        auto* pane = new TerminalPane(parent);
        pane->setSession(&card->session());
        return pane;
    };
    parts.displayTitle = [](const TerminalSessionBase& tab) -> std::string {
        if (auto* card = dynamic_cast<const ProjectTerminal*>(&tab)) return card->session().displayTitle();
        return tab.name.empty() ? "终端" : tab.name;
    };
    if (AgentConversations* conversations = conversations_)
        parts.agentPane = [conversations](QWidget* parent) -> QWidget* { return new AgentPane(*conversations, parent); };
    return new TerminalCard(peers_, std::move(parts));
}

QWidget* WindowCards::makeActivityCapsule(TovakModel& model) {
    return turns_ ? new ActivityCapsuleView(model, *turns_) : nullptr;
}

} // namespace tovak
