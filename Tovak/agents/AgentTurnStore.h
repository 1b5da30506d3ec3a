#pragma once
// The turns of every repository read in this run, with the byte offset up to which each
// repository's event log has been applied. Keyed by the repository's path so that switching
// projects keeps each one's turns and read position. Main thread only; the model publishes the
// open repository's list from here and reacts to the stops an apply reports.
#include "Tovak/model/AIBatch.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tovak {

class AgentTurnStore {
public:
    struct Stop {
        std::string batch;
        double time = 0;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    struct Applied {
        bool hadEvents = false;   // false: the published list, capsule and captures stay as they are
        std::vector<Stop> stops;  // newly stopped turns, log order
    };

    // Applies one read to the repository `key` whose git directory is `gitDir`.
    Applied apply(const AIEventRead& read, const std::string& key, const std::string& gitDir);

    const std::vector<AIBatch>& batches(const std::string& key) const;
    std::uint64_t offset(const std::string& key) const;

    // End-of-turn state found for a turn; false when the turn is no longer listed.
    bool setTurnEnd(const std::string& key, const std::string& batch, std::optional<UndoStep> expected, bool resultUnknown);
    bool markUndone(const std::string& key, const std::string& batch);

    // Recomputes what the turn's pre-turn snapshot holds (restorable, uncaptured, legacy flag) and
    // adds paths the snapshot names that no edit event did.
    static void refreshSnapshotState(AIBatch& batch, const std::string& gitDir);

private:
    std::map<std::string, std::vector<AIBatch>> store_;
    std::map<std::string, std::uint64_t> offsets_;
};

// The repository-relative paths marked "not captured in this turn" by the hook.
std::set<std::string> uncapturedPaths(const std::string& batch, const std::string& gitDir);

} // namespace tovak
