#pragma once
// What the model holds of agent turns: each turn of an agent in the open repository, and the
// activity capsule at the top of the window. The turn-tracking area reads the event logs and
// fills them; the model keeps them, per repository across project switches.
#include <chrono>
#include <optional>
#include <string>

namespace tovak {

struct AIBatch {
    std::string id;
    std::chrono::system_clock::time_point started;
    std::optional<std::chrono::system_clock::time_point> stopped;  // none while the turn runs
    friend bool operator==(const AIBatch&, const AIBatch&) = default;
};

// An agent is working, a turn has finished (its id), or something outside changed files (a key).
struct AIActivityCapsule {
    enum class Kind { working, finished, external };
    Kind kind = Kind::working;
    std::string turnID;  // finished
    std::string key;     // external
    friend bool operator==(const AIActivityCapsule&, const AIActivityCapsule&) = default;
};

} // namespace tovak
