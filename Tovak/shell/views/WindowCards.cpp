#include "Tovak/shell/views/WindowCards.h"

#include "Tovak/agents/views/ActivityCapsuleView.h"
#include "Tovak/agents/AgentTurnsModel.h"
#include "Tovak/agents/views/AgentPane.h"
#include "Tovak/changes/ChangeFileActions.h"
#include "Tovak/changes/ReviewCommentOps.h"
#include "Tovak/changes/views/ChangesCard.h"
#include "Tovak/diff/views/ConflictView.h"
#include "Tovak/diff/views/SideBySideDiff.h"
#include "Tovak/review/views/AllChangesView.h"
#include "Tovak/terminal/ProjectTerminal.h"
#include "Tovak/terminal/views/TerminalPane.h"
#include "Tovak/window/views/EditorCard.h"
#include "Tovak/window/views/TerminalCard.h"

#include <memory>

namespace tovak {

PaneCard* WindowCards::makeSideCard(TovakModel& model, PaneFocusTracker& tracker, SideCardState&) {
    return makeModelPaneCard(model, tracker, int(TovakPane::changes), new ChangesCard(model));
}

PaneCard* WindowCards::makeEditorCard(TovakModel& model, PaneFocusTracker& tracker) {
    EditorCardParts parts;
    parts.tracker = &tracker;
    WindowPeers* peers = &peers_;
    // The card builds its pages anew (a new repository, a new page), so the page's builder owns
    // nothing the card does not; one set of operations serves every conflict page of the card.
    AgentTurnsModel* turns = turns_;
    parts.page = [&model, turns](TovakContent mode, QWidget* parent) -> QWidget* {
        if (mode != TovakContent::allChanges) return nullptr;
        auto* page = new AllChangesView(model, parent);
        if (turns) page->undoTurn = [turns](const std::string& id) { turns->undoBatch(id); };
        return page;
    };
    auto operations = std::make_shared<ModelChangeOperations>(model);
    parts.diff.conflictView = [&model, operations](const FileDiff& diff, QWidget* parent) -> QWidget* {
        if (!model.project.repository) return nullptr;
        auto* view = new ConflictView(*operations, model.project.repository, parent);
        const OptionalSnapshot& snapshot = model.project.snapshot;
        view->setDiff(diff.file().path, diff.fingerprint(), snapshot ? snapshot->operation : std::nullopt);
        view->setBusy(model.project.busy);
        return view;
    };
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
