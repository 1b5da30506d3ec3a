#pragma once
// The pane host's cards in the program: the editor card with its diff page, and the terminal
// card over the terminal model's sessions (each shown in a `TerminalPane`) with the agent pane
// as its AI tab, and the agent turns' activity capsule. The side card stays the frame's placeholder until the changes card is joined.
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

    PaneCard* makeEditorCard(TovakModel& model, PaneFocusTracker& tracker) override;
    PaneCard* makeTerminalCard(TovakModel& model, PaneFocusTracker& tracker) override;
    QWidget* makeActivityCapsule(TovakModel& model) override;

private:
    WindowPeers& peers_;
    AgentConversations* conversations_;
    AgentTurnsModel* turns_;
};

} // namespace tovak
