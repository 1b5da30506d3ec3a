#pragma once
// The pane host's cards in the program: the editor card with its diff page, and the terminal
// card over the terminal model's sessions (each shown in a `TerminalPane`) with the agent pane
// as its AI tab. The side card stays the frame's placeholder until the changes card is joined.
#include "Tovak/window/views/PaneCardFactory.h"

namespace tovak {

class AgentConversations;
class WindowPeers;

class WindowCards final : public PlaceholderCards {
public:
    // `conversations`: none leaves the AI tab's placeholder.
    WindowCards(WindowPeers& peers, AgentConversations* conversations) : peers_(peers), conversations_(conversations) {}

    PaneCard* makeEditorCard(TovakModel& model, PaneFocusTracker& tracker) override;
    PaneCard* makeTerminalCard(TovakModel& model, PaneFocusTracker& tracker) override;

private:
    WindowPeers& peers_;
    AgentConversations* conversations_;
};

} // namespace tovak
