#pragma once
// The app's in-memory records of agent turns, rebuilt from the hook's event log: a turn
// (AIBatch), one edit inside it (AIStep), the capsule at the top of the window and the result of
// one incremental read of the log. Plain values so that the model can compare before notifying.
#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/git/UndoTypes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tovak {

struct AIStep {
    double time = 0; // seconds since 1970
    std::string path;
    std::optional<std::string> tool;
    friend bool operator==(const AIStep&, const AIStep&) = default;
};

struct AIBatch {
    std::string id;
    std::string session;
    std::optional<std::string> prompt;
    double started = 0; // seconds since 1970
    std::string agent = "claude";
    std::optional<double> stopped;
    std::vector<std::string> paths; // first-seen order, no duplicates
    std::set<std::string> restorable;
    // Paths the hook could not copy before their first edit in this turn: their pre-turn state is
    // lost, so no undo may pretend to restore them (and they are not shell edits either).
    std::set<std::string> uncaptured;
    bool usedShell = false;
    std::optional<UndoStep> expected;
    bool resultUnknown = false;
    bool ambiguousLegacySnapshot = false;
    bool undone = false;
    std::vector<AIStep> steps;

    bool canUndo() const { return stopped && !undone && !restorable.empty(); }
    friend bool operator==(const AIBatch&, const AIBatch&) = default;
};

// "Codex" for exactly "codex", "Claude" for anything else.
std::string agentDisplayName(const std::string& agent);

struct AIActivityCapsule {
    struct Working {
        int files = 0;
        std::optional<std::string> prompt;
        friend bool operator==(const Working&, const Working&) = default;
    };
    struct Finished {
        int files = 0;
        std::optional<std::string> prompt;
        std::string batch;
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    struct External {
        int files = 0;
        std::string key;
        friend bool operator==(const External&, const External&) = default;
    };
    std::variant<Working, Finished, External> value;
    friend bool operator==(const AIActivityCapsule&, const AIActivityCapsule&) = default;
};

struct AIEventRead {
    bool reset = false;
    std::uint64_t end = 0;
    std::vector<AIEvent> events; // log order, no waiting events
};

// Limits of the records.
inline constexpr size_t maxTurnsPerRepository = 30;
inline constexpr double runningTurnSeconds = 1800;
inline constexpr double finishedTurnSeconds = 600;

// The newest turn without a stop that started less than 1800 s before `now`.
const AIBatch* runningTurn(const std::vector<AIBatch>& batches, double now);
// The capsule's agent name: the running turn's, else the finished capsule's turn's, else "AI".
std::string capsuleAgentName(const std::vector<AIBatch>& batches, const std::optional<AIActivityCapsule>& capsule,
                             double now);
const AIBatch* findBatch(const std::vector<AIBatch>& batches, const std::string& id);
AIBatch* findBatch(std::vector<AIBatch>& batches, const std::string& id);

} // namespace tovak
