#pragma once
// One conversation with an agent inside the app, as the model sees it: where it works, whether
// it is live, and what it needs from the user. The agents area owns the real session (adapter,
// transcript, permission requests) and derives from this; the model holds sessions by shared
// pointer, so they compare by identity. A session whose needs change calls the model's
// `agentSessionChanged()`, which works out every project's attention again.
#include "Tovak/model/AgentAttention.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class AgentSession {
public:
    virtual ~AgentSession() = default;

    std::string root;       // the project's root path
    bool restored = false;  // reloaded from its saved file: history, not a live agent
    bool isReadOnly = false;
    // Output the user has not looked at yet; the session calls agentSessionChanged() on a change.
    bool unseen = false;

    // Waiting for a permission (with the request's text), or failed and not yet seen; nothing
    // otherwise. Reads the transcript and state, which belong to the agents area.
    virtual std::optional<AgentAttention> attention() const = 0;
};

using AgentSessionPointer = std::shared_ptr<AgentSession>;
using AgentSessionList = std::vector<AgentSessionPointer>;

} // namespace tovak
