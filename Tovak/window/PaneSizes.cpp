/*
 * Holds the live pane sizes and announces real changes to them, with one process-wide flag for a
 * running resize.
 */
#include "Tovak/window/PaneSizes.h"

namespace tovak {

namespace {
bool liveResizing = false;
}

void PaneSizes::setSidebarWidth(double width) {
    // Setting the same value emits nothing, so a listener that writes the size back does not loop.
    if (width == sidebarWidth_) return;
    sidebarWidth_ = width;
    emit sidebarWidthChanged(width);
}

void PaneSizes::setTerminalHeight(double height) {
    if (height == terminalHeight_) return;
    terminalHeight_ = height;
    emit terminalHeightChanged(height);
}

void PaneSizes::sync(double sidebarWidth, double terminalHeight) {
    if (dragging) return;
    setSidebarWidth(sidebarWidth);
    setTerminalHeight(terminalHeight);
}

void PaneSizes::beginLiveResize() { liveResizing = true; }

void PaneSizes::endLiveResize() {
    if (!liveResizing) return;
    // Cleared before the signal, so directly called listeners already see isLiveResizing() as
    // false.
    liveResizing = false;
    emit PaneLiveResize::shared().didEnd();
}

bool PaneSizes::isLiveResizing() { return liveResizing; }

PaneLiveResize& PaneLiveResize::shared() {
    // Allocated once and not deleted, so it stays valid during static destruction.
    static PaneLiveResize* instance = new PaneLiveResize;
    return *instance;
}

} // namespace tovak
