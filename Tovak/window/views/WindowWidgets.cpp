/*
 * Supplies icons, dividers, fonts and menus that follow the theme environment of the widget they
 * are made for. Button icons go through a small helper object, a child of the button, which
 * watches the button's events and draws the icon again when the palette or style changes. Icons
 * from themedIcon alone, including those in menus, keep the colour they were made with. Menus are
 * built by walking a tree of entries recursively after the old content has been cleared.
 */
#include "Tovak/window/views/WindowWidgets.h"

#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

// This stays outside the namespace because Q_INIT_RESOURCE declares an external function, which
// would otherwise be looked up inside tovak and fail to link.
static void initWindowIcons() { Q_INIT_RESOURCE(window_icons); }

namespace tovak {

void ensureWindowIcons() {
    // The static's initializer runs once, on the first call; the comma expression is there to give
    // it a value.
    static const bool done = (initWindowIcons(), true);
    (void)done;
}

QIcon themedIcon(const QWidget* w, const QString& symbol, ThemeToken token, double size) {
    ensureWindowIcons();
    return ThemeIcons::icon(symbol, themeEnvironment(w).color(token), size);
}

namespace {

// Re-tints a button's icon when the theme reaching it changes (a new palette comes down the tree).
class IconTint final : public QObject {
public:
    // The button is the parent, so the tint is deleted with it and button_ does not outlive its
    // target. The object name is what setThemedIcon searches for, so it must be set here and not
    // be given to other children of a button.
    IconTint(QAbstractButton* button, QString symbol, ThemeToken token, double size)
        : QObject(button), button_(button), symbol_(std::move(symbol)), token_(token), size_(size) {
        setObjectName(name());
        apply();
        button->installEventFilter(this);
    }
    static QString name() { return QStringLiteral("tovak-icon-tint"); }
    void set(QString symbol, ThemeToken token, double size) {
        symbol_ = std::move(symbol);
        token_ = token;
        size_ = size;
        apply();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // The event is only observed: returning false lets the button handle the change as well.
        if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) apply();
        return false;
    }

private:
    void apply() {
        const QIcon icon = themedIcon(button_, symbol_, token_, size_);
        // A tool button takes its icon from its default action and copies it again when the action
        // changes, so setting only the button's icon would not last.
        if (auto* tool = qobject_cast<QToolButton*>(button_); tool && tool->defaultAction())
            tool->defaultAction()->setIcon(icon);
        button_->setIcon(icon);
    }
    QAbstractButton* button_;
    QString symbol_;
    ThemeToken token_;
    double size_;
};

class Divider final : public QWidget {
public:
    explicit Divider(Qt::Orientation o) : orientation_(o) {
        // Only the thickness is fixed; the layout stretches the other direction.
        if (o == Qt::Horizontal) setFixedHeight(1);
        else setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), themeEnvironment(this).color(ThemeToken::border));
    }

private:
    Qt::Orientation orientation_;
};

} // namespace

// An existing tint is updated and not joined by a second one, since two filters would each set
// their own icon on every theme change.
void setThemedIcon(QAbstractButton* button, const QString& symbol, ThemeToken token, double size) {
    // The tint has no meta-object of its own: find it by name.
    if (QObject* tint = button->findChild<QObject*>(IconTint::name(), Qt::FindDirectChildrenOnly))
        static_cast<IconTint*>(tint)->set(symbol, token, size);
    else new IconTint(button, symbol, token, size);
}

QWidget* themedDivider(Qt::Orientation orientation) { return new Divider(orientation); }

QFont windowFont(const QWidget* w, double points, QFont::Weight weight) {
    return ThemeFonts::font(themeEnvironment(w).style(), points, weight);
}

namespace {

// A section's children go into the same menu below its heading, while a submenu's go into a new
// QMenu. QMenu hides its actions' tool tips by default, so they are switched on for each menu the
// recursion reaches.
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
            // A text entry stays disabled whatever its enabled flag says, so it reads as a label.
            a->setEnabled(e.enabled && e.kind == MenuEntry::Kind::button);
            // The function is copied into the connection, so the entries may be gone by the time
            // the item is chosen.
            if (e.action) QObject::connect(a, &QAction::triggered, menu, e.action);
            break;
        }
        }
    }
}

} // namespace

void fillMenu(QMenu* menu, const std::vector<MenuEntry>& entries) {
    menu->clear();
    // clear() removes the actions, but submenus are child widgets of the menu and would pile up
    // with each refill. They must go before appendEntries adds new ones, which this loop would
    // otherwise delete too; deleting later spares a submenu that is still handling an event.
    for (QMenu* sub : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) sub->deleteLater();
    appendEntries(menu, entries);
}

} // namespace tovak
