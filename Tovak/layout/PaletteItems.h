#pragma once
// The model side of the palette: which entries a new palette offers, the prepared (background)
// part of them, recording a pick, and carrying out the picked entry's action. Written against
// PaletteModel so that it stands apart from the workspace model.
#include "Tovak/layout/PaletteItem.h"
#include "Tovak/model/PaletteUsage.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class PaletteModel;

// One entry of the project's Markdown index as the palette sees it: a heading or a task line.
struct PaletteIndexEntry {
    enum class Kind { heading, task };
    Kind kind = Kind::heading;
    std::string path;
    int line = 0;  // 0-based
    std::string text;
    int level = 0;  // headings
    bool done = false;  // tasks
    std::optional<std::string> due;        // tasks: a due date as written
    std::optional<std::string> scheduled;  // tasks: a scheduled date as written
};

// At most this many project files become items, so a huge project cannot make the list unbounded.
inline constexpr std::size_t paletteFileItemLimit = 30000;

// Whether the palette may open now: never over quick open, project search, delivery or pull.
bool paletteMayOpen(bool showQuickOpen, bool showProjectSearch, bool showDelivery, bool showPull);

// The enabled commands, then (with a snapshot) its changes, the prepared items and the commits of
// the snapshot and of the loaded history, each commit once.
std::vector<PaletteItem> buildPaletteItems(PaletteModel& model);

// File, heading and open-task items. Pure; runs on a background thread.
std::vector<PaletteItem> staticPaletteItems(const std::vector<std::string>& files,
                                            const std::vector<PaletteIndexEntry>& entries);

PaletteItem paletteCommitItem(const std::string& id, const std::string& shortID, const std::string& subject);

// Records the pick, saves the records, and carries the action out in a later main-loop turn
// (after the sheet asked to be dismissed).
void recordPaletteUse(PaletteModel& model, PaletteUsage& usage, const PaletteItem& item,
                      std::chrono::system_clock::time_point now);

// Carries out the item's action now; a line the editor cannot open is reported to the user, the
// activity log and the performance log.
void performPaletteItem(PaletteModel& model, const PaletteItem& item);

} // namespace tovak
