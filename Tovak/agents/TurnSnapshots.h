#pragma once
// The app's side of the per-turn snapshot folders the hook writes: reading a snapshot into a
// work-tree state, deciding a stopped turn's end state, and pruning old turn folders. File work
// only, no model state, so all of it may run off the main thread.
#include "Tovak/model/AIBatch.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

// The files of `paths` as a snapshot folder holds them (sorted, de-duplicated); absent markers
// count only in a folder of the current format. Nothing when any file cannot be read.
std::optional<UndoStep> readTurnSnapshot(const std::string& folder, const std::vector<std::string>& paths);

// A stop counts as fresh this long: the app may still capture the files itself.
inline constexpr double freshStopSeconds = 5;

struct TurnEnd {
    std::optional<UndoStep> expected;
    bool resultUnknown = false;
    std::optional<std::string> failure; // the app's own capture failed (to be logged)
};

// The end state of a stopped turn: the hook's "post" snapshot when it exists, else, for a fresh
// stop, the work tree as it is now (through `capture`), else unknown.
TurnEnd decideTurnEnd(const std::string& postFolder, const std::vector<std::string>& paths, double stoppedAt, double now,
                      const std::function<UndoStep(const std::vector<std::string>&)>& capture);

// Keeps at most the 20 most recently modified turn folders under the repository's "batches" and
// none modified more than 7 days before `now` (seconds since 1970). Swallows every error.
void pruneTurnSnapshots(const std::string& gitDir, double now);

inline constexpr size_t keptTurnFolders = 20;
inline constexpr double keptTurnFolderSeconds = 604800;

} // namespace tovak
