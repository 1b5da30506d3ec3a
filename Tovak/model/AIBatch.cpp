/*
 * Looks up turn records by time and by id, and combines both lookups to name the agent in the
 * capsule. The pointers returned refer into the caller's vector.
 */
#include "Tovak/model/AIBatch.h"

namespace tovak {

std::string agentDisplayName(const std::string& agent) { return agent == "codex" ? "Codex" : "Claude"; }

const AIBatch* runningTurn(const std::vector<AIBatch>& batches, double now) {
    for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
        // With the limit at 1800, a turn 1799 s old still counts and one of exactly 1800 s does
        // not.
        if (!it->stopped && now - it->started < runningTurnSeconds) return &*it;
    }
    return nullptr;
}

const AIBatch* findBatch(const std::vector<AIBatch>& batches, const std::string& id) {
    for (const AIBatch& batch : batches) {
        if (batch.id == id) return &batch;
    }
    return nullptr;
}

AIBatch* findBatch(std::vector<AIBatch>& batches, const std::string& id) {
    // as_const selects the const overload; without it this function would call itself forever.
    return const_cast<AIBatch*>(findBatch(std::as_const(batches), id));
}

std::string capsuleAgentName(const std::vector<AIBatch>& batches, const std::optional<AIActivityCapsule>& capsule,
                             double now) {
    const AIBatch* turn = runningTurn(batches, now);
    if (!turn && capsule) {
        if (auto finished = std::get_if<AIActivityCapsule::Finished>(&capsule->value)) turn = findBatch(batches, finished->batch);
    }
    return turn ? agentDisplayName(turn->agent) : "AI";
}

} // namespace tovak
