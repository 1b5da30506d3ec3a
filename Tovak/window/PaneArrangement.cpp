/*
 * Works out which panes show and how far their dividers may move, then stores the sizes the user
 * settled on. The limit functions are pure arithmetic on window sizes. commitPaneSizes carries the
 * live sizes into the model, and resetPaneSize changes one live size before going through the same
 * commit.
 */
#include "Tovak/window/PaneArrangement.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/window/PaneSizes.h"

#include <algorithm>

namespace tovak {

PaneVisibility PaneVisibility::of(const PaneLayoutState& layout, bool hasTerminalSession) {
    auto shows = [&](TovakPane pane) {
        // A closed pane stays hidden even when it is the maximized one.
        return !layout.closed.count(pane) && (!layout.maximized || *layout.maximized == pane);
    };
    PaneVisibility v;
    v.side = shows(TovakPane::changes);
    v.editor = shows(TovakPane::editor);
    v.terminal = shows(TovakPane::terminal) && hasTerminalSession;
    return v;
}

namespace PaneLimits {

double clamp(double value, std::pair<double, double> range) {
    return std::min(std::max(value, range.first), range.second);
}

// A host 900 wide allows 456, one 1200 wide is capped at 560, and one 600 wide gets 240 instead of
// 156.
double widestSide(double hostWidth) { return std::max(std::min(hostWidth - 24 - 420, 560.0), 240.0); }

std::pair<double, double> sideDragRange(double windowWidth, double projectRailWidth) {
    return {240, std::max(std::min(windowWidth - projectRailWidth - 24 - 420, 560.0), 240.0)};
}

std::pair<double, double> terminalDragRange(double windowHeight) {
    // The fixed parts add up to 268, so a window 800 high allows up to 532.
    return {120, std::max(std::min(windowHeight - 44 - 16 - 8 - 200, 720.0), 120.0)};
}

} // namespace PaneLimits

void commitPaneSizes(TovakModel& model, PaneSizes& sizes) {
    sizes.dragging = false;
    PaneSizes::endLiveResize();
    PaneLayoutState layout = model.settings.paneLayout;
    layout.sidebarWidth = PaneLimits::clamp(sizes.sidebarWidth(), PaneLimits::storedSidebar);
    layout.terminalHeight = PaneLimits::clamp(sizes.terminalHeight(), PaneLimits::storedTerminal);
    // Skips the assignment when clamping and copying changed nothing, so the setting is not
    // written needlessly.
    if (layout == model.settings.paneLayout.get()) return;
    model.settings.paneLayout = layout;
}

void resetPaneSize(TovakModel& model, PaneSizes& sizes, PaneDivider divider) {
    if (divider == PaneDivider::side) sizes.setSidebarWidth(PaneLimits::defaultSidebarWidth);
    else sizes.setTerminalHeight(PaneLimits::defaultTerminalHeight);
    commitPaneSizes(model, sizes);
}

} // namespace tovak
