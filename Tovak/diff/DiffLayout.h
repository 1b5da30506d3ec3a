#pragma once
// The app-wide choice between side-by-side and unified diffs, how it is remembered in the
// personal configuration, and the sizes the diff list derives from its own width and height.
#include "Tovak/workspace/PreferenceValues.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// DiffLayout and its stored texts are a preference (PreferenceValues.h).
// The picker label: "自动", "并排", "统一".
std::string_view title(DiffLayout layout);

// Unified below 820 points for the automatic layout.
bool showsUnified(DiffLayout layout, double width);

// The layout a configuration gives: its `diffLayout`, else unified when `unifiedDiff` is true,
// else side by side. Unreadable values count as absent.
DiffLayout restoredDiffLayout(const std::optional<std::string>& diffLayout, std::optional<bool> unifiedDiff);

// Sizes of the diff list: each side's caption width and the height of a non-text preview.
double diffColumnWidth(double listWidth);
double diffPreviewHeight(double listHeight, size_t fileCount);

} // namespace tovak
