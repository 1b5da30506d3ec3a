#pragma once
// The hunk header bar's logic: which actions it shows, their labels, whether they are enabled,
// their help texts and the lines each one previews, and what pressing one does. A view lays the
// list out left to right and calls activate() for a pressed button.
#include "Tovak/diff/DiffActions.h"
#include "Tovak/diff/DiffActionPreview.h"

#include "TovakCore/git/DiffTypes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak {

struct HunkBarInput {
    const DiffHunk* hunk = nullptr;
    const FileDiff* diff = nullptr;
    std::set<std::int64_t> selected;  // the section's whole selection
    bool partialAllowed = false;
    bool busy = false;
    bool readOnly = false;
    bool quietHunkActions = false;
    bool current = false;
    bool hovered = false;
    bool commented = false;  // this hunk's comment composer is open
    bool seen = false;
    bool anySeen = false;    // the section has seen hunks at all
    std::string agentTitle = "agent";
    std::optional<std::string> discardBlocker;
};

enum class HunkAction { explain, handToAgent, edit, comment, stageSelection, stageHunk, discard };

struct HunkBarButton {
    HunkAction action;
    std::string label;
    bool enabled = true;
    bool prominent = false;
    bool destructive = false;
    std::optional<std::string> help;
    std::optional<DiffActionPreview> preview;  // shown while the pointer rests on the button
};

struct HunkBar {
    enum class SeenMark { none, slotOnly, seen, fresh };

    SeenMark seenMark = SeenMark::none;
    bool whitespaceBadge = false;
    std::string headerText;  // display form
    std::set<std::int64_t> selectedInHunk;  // selected added and removed lines of this hunk
    std::vector<HunkBarButton> buttons;

    static HunkBar make(const HunkBarInput& input, const DiffActions& actions);
    // Runs a pressed button. The whole-hunk stage is delayed by the view when it animates.
    static void activate(HunkAction action, const HunkBarInput& input, DiffActions& actions);
};

} // namespace tovak
