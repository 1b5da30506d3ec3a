/*
 * Turns the stored or picked diff layout into what the views use: a label, a unified-or-not answer
 * for a width, and two sizes with lower bounds.
 */
#include "Tovak/diff/DiffLayout.h"

#include <algorithm>

namespace tovak {

std::string_view title(DiffLayout layout) {
    switch (layout) {
    case DiffLayout::automatic: return "自动";
    case DiffLayout::sideBySide: return "并排";
    case DiffLayout::unified: return "统一";
    }
    return "并排";
}

bool showsUnified(DiffLayout layout, double width) {
    switch (layout) {
    case DiffLayout::unified: return true;
    case DiffLayout::automatic: return width < 820;
    case DiffLayout::sideBySide: return false;
    }
    return false;
}

DiffLayout restoredDiffLayout(const std::optional<std::string>& diffLayout, std::optional<bool> unifiedDiff) {
    if (diffLayout) {
        if (auto layout = diffLayoutFromRaw(*diffLayout)) return *layout;
    }
    return unifiedDiff.value_or(false) ? DiffLayout::unified : DiffLayout::sideBySide;
}

// One point comes off before halving, so a list 1001 wide gives 500 a side; below 361 the floor of
// 180 wins.
double diffColumnWidth(double listWidth) { return std::max((listWidth - 1) * 0.5, 180.0); }

// A lone file takes the list's height less 170, so 800 gives 630.
double diffPreviewHeight(double listHeight, size_t fileCount) {
    return fileCount == 1 ? std::max(listHeight - 170, 480.0) : 480.0;
}

} // namespace tovak
