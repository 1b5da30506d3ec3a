#pragma once
// What a project's agent needs from the user, for the project board and the project icons: a
// kind and one line that begins with the agent's name. Derived from the newest hook event of the
// project's log, or reported by an agent session inside the app.
#include "TovakCore/agent/AIEventStore.h"

#include <optional>
#include <string>

namespace tovak {

struct AgentAttention {
    enum class Kind { running = 0, review = 1, failed = 2, waiting = 3 };
    Kind kind = Kind::running;
    std::string text;

    static std::optional<Kind> kindFromRaw(int raw);
    // From a hook event (seconds since 1970 for `now`); never `failed`.
    static std::optional<AgentAttention> fromEvent(const AIEvent& event, int unaccepted, double now);
    static AgentAttention waiting(const std::string& agent, const std::optional<std::string>& message);
    // Merging the sessions of one project: the later session wins only with a higher kind.
    static void merge(std::optional<AgentAttention>& into, const std::optional<AgentAttention>& session);

    friend bool operator==(const AgentAttention&, const AgentAttention&) = default;
};

} // namespace tovak
