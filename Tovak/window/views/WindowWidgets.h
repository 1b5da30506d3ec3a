#pragma once
// Small helpers the main window's views share: the window's own icons (registered beside the
// theme's under the same resource prefix, so ThemeIcons finds both), icons tinted with a theme
// colour, the menus built from MenuEntry trees, and fonts in the theme's treatment.
#include "Tovak/theme/ThemeColors.h"
#include "Tovak/window/MenuEntry.h"

#include <QFont>
#include <QIcon>

#include <vector>

class QAbstractButton;
class QMenu;
class QWidget;

namespace tovak {

// Registers the window's icons; call before the first icon is looked up.
void ensureWindowIcons();
QIcon themedIcon(const QWidget* w, const QString& symbol, ThemeToken token = ThemeToken::foreground, double size = 16);
// Sets `symbol` as the button's icon (and its default action's) in the theme colour `token`, and
// tints it again whenever the theme or appearance of the button changes.
void setThemedIcon(QAbstractButton* button, const QString& symbol, ThemeToken token = ThemeToken::foreground,
                   double size = 16);
// A one-point line in the theme's border colour.
QWidget* themedDivider(Qt::Orientation orientation = Qt::Horizontal);
// Replaces the menu's items with the tree's (submenus, sections, help texts as tool tips).
void fillMenu(QMenu* menu, const std::vector<MenuEntry>& entries);
// The theme's font for `w` at a design size and weight.
QFont windowFont(const QWidget* w, double points, QFont::Weight weight = QFont::Normal);

} // namespace tovak
