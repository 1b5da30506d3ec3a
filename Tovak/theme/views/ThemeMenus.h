#pragma once
// The two menu contents that choose how the app looks. Every choice is a checkable item checked
// when the current value equals it; choosing an unchecked item writes the value through the
// settings adapter, choosing the checked one changes nothing. The contents are rebuilt each time
// the menu opens, so a value changed elsewhere always shows.
// - Theme items: sections "明暗", "主题", "陪伴" (only for companion themes) and "材质".
// - Markdown reading: a submenu "Markdown 正文" with font family, size and reading width.
#include "Tovak/theme/ThemeSettings.h"

class QMenu;

namespace tovak {

namespace ThemeMenuItems {
// Fills `menu` now; `dark` is the appearance in effect (it names the terrazzo material).
void populate(QMenu* menu, ThemeSettings& settings, bool dark);
// Fills `menu` every time it is about to show (the adapter must outlive the menu).
void attach(QMenu* menu, ThemeSettings& settings);
} // namespace ThemeMenuItems

namespace MarkdownReadingMenu {
// Adds the "Markdown 正文" submenu to `parent` and returns it; it refills itself when opened.
QMenu* add(QMenu* parent, MarkdownReadingSettings& settings);
void populate(QMenu* menu, MarkdownReadingSettings& settings);
} // namespace MarkdownReadingMenu

} // namespace tovak
