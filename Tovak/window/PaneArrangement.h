#pragma once
// What the pane host shows and how large it may make it, worked out from the model's stored
// layout and the window's size: which of the three panes show, the drag ranges of the two
// dividers, the widest side card, and the layout written back when a drag or reset ends.
// Every size is clamped; a window too small for a range raises its upper bound to its lower one.
#include "Tovak/workspace/PaneLayout.h"

#include <optional>
#include <utility>

namespace tovak {

class PaneSizes;
class TovakModel;

struct PaneVisibility {
    bool side = false;
    bool editor = false;
    bool terminal = false;
    bool mainColumn() const { return editor || terminal; }
    bool welcome() const { return !side && !mainColumn(); }
    friend bool operator==(const PaneVisibility&, const PaneVisibility&) = default;

    static PaneVisibility of(const PaneLayoutState& layout, bool hasTerminalSession);
};

namespace PaneLimits {
inline constexpr double defaultSidebarWidth = 320;
inline constexpr double defaultTerminalHeight = 240;
inline constexpr std::pair<double, double> storedSidebar{240, 560};
inline constexpr std::pair<double, double> storedTerminal{120, 720};
inline constexpr double editorMinimumHeight = 170;

double clamp(double value, std::pair<double, double> range);
// max(min(hostWidth − 24 − 420, 560), 240)
double widestSide(double hostWidth);
// 240 … max(min(windowWidth − railWidth − 24 − 420, 560), 240)
std::pair<double, double> sideDragRange(double windowWidth, double projectRailWidth);
// 120 … max(min(windowHeight − 44 − 16 − 8 − 200, 720), 120)
std::pair<double, double> terminalDragRange(double windowHeight);
} // namespace PaneLimits

// Ends a drag or a reset: the live-resize mark comes down and both live sizes, clamped to their
// stored ranges, go into the model's layout when that changes it.
void commitPaneSizes(TovakModel& model, PaneSizes& sizes);

enum class PaneDivider { side, terminal };
// The divider's default size into the live sizes, then the commit (the caller animates).
void resetPaneSize(TovakModel& model, PaneSizes& sizes, PaneDivider divider);

} // namespace tovak
