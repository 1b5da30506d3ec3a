#include "Tovak/window/views/WindowWidgets.h"

#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QAction>
#include <QMenu>

static void initWindowIcons() { Q_INIT_RESOURCE(window_icons); }

namespace tovak {

void ensureWindowIcons() {
    static const bool done = (initWindowIcons(), true);
    (void)done;
}

QIcon themedIcon(const QWidget* w, const QString& symbol, ThemeToken token, double size) {
    ensureWindowIcons();
    return ThemeIcons::icon(symbol, themeEnvironment(w).color(token), size);
}

QFont windowFont(const QWidget* w, double points, QFont::Weight weight) {
    return ThemeFonts::font(themeEnvironment(w).style(), points, weight);
}

namespace {

void appendEntries(QMenu* menu, const std::vector<MenuEntry>& entries) {
    menu->setToolTipsVisible(true);
    for (const MenuEntry& e : entries) {
        const QString title = QString::fromStdString(e.title);
        switch (e.kind) {
        case MenuEntry::Kind::divider:
            menu->addSeparator();
            break;
        case MenuEntry::Kind::section:
            menu->addSection(title);
            appendEntries(menu, e.children);
            break;
        case MenuEntry::Kind::submenu: {
            QMenu* sub = menu->addMenu(title);
            sub->menuAction()->setToolTip(QString::fromStdString(e.help));
            sub->menuAction()->setEnabled(e.enabled);
            appendEntries(sub, e.children);
            break;
        }
        case MenuEntry::Kind::text:
        case MenuEntry::Kind::button: {
            QAction* a = menu->addAction(title);
            if (!e.symbol.empty()) a->setIcon(themedIcon(menu, QString::fromStdString(e.symbol)));
            a->setToolTip(QString::fromStdString(e.help));
            a->setEnabled(e.enabled && e.kind == MenuEntry::Kind::button);
            if (e.action) QObject::connect(a, &QAction::triggered, menu, e.action);
            break;
        }
        }
    }
}

} // namespace

void fillMenu(QMenu* menu, const std::vector<MenuEntry>& entries) {
    menu->clear();
    for (QMenu* sub : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) sub->deleteLater();
    appendEntries(menu, entries);
}

} // namespace tovak
