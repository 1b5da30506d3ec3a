#pragma once
// The pane host's cards in the program: the side card with the changes card, the editor card
// with its diff page (conflicts settled on the conflict page) and the all-changes review page,
// and the terminal card over the terminal model's sessions (each shown in a `TerminalPane`) with
// the agent pane as its AI tab, and the agent turns' activity capsule.
#include "Tovak/window/views/PaneCardFactory.h"

namespace tovak {

class AgentConversations;
class AgentTurnsModel;
class WindowPeers;

class WindowCards final : public PlaceholderCards {
public:
    // `conversations`, `turns`: none leaves the AI tab's placeholder and no activity capsule.
    WindowCards(WindowPeers& peers, AgentConversations* conversations, AgentTurnsModel* turns)
        : peers_(peers), conversations_(conversations), turns_(turns) {}

    PaneCard* makeSideCard(TovakModel& model, PaneFocusTracker& tracker, SideCardState& state) override;
    PaneCard* makeEditorCard(TovakModel& model, PaneFocusTracker& tracker) override;
    PaneCard* makeTerminalCard(TovakModel& model, PaneFocusTracker& tracker) override;
    QWidget* makeActivityCapsule(TovakModel& model) override;

private:
    WindowPeers& peers_;
    AgentConversations* conversations_;
    AgentTurnsModel* turns_;
};

} // namespace tovak
