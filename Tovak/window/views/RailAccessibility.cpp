/*
 * Presents the rail's painted rows, which are not widgets, to assistive technology as buttons in a
 * list. `installRailAccessibility` registers a factory, through which Qt obtains a
 * `RailListAccessible` for the list; that object creates row interfaces on demand. A row's actions
 * are emitted as the list's own signals, so they run the handlers connected there.
 */
#include "Tovak/window/views/RailAccessibility.h"

#include "Tovak/window/views/RailRows.h"
#include "Tovak/window/views/TokenLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <map>

namespace tovak {

namespace {

class RailRowAccessible;

// The list: its rows are its children, found by index and by position.
class RailListAccessible final : public QAccessibleWidget {
public:
    explicit RailListAccessible(RailEntryList* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~RailListAccessible() override;

    RailEntryList* list() const { return static_cast<RailEntryList*>(widget()); }
    int childCount() const override { return int(list()->rows().size()); }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    // Ids of the row interfaces made so far, by row index. Qt's registry owns the objects, so only
    // ids are kept; `mutable` lets the const `child` fill the map.
    mutable std::map<int, QAccessible::Id> rows_;
};

// One painted row; it reads the list's row at its index each time it is asked, so a rebuilt
// list answers with what it now shows.
class RailRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RailRowAccessible(RailEntryList* list, int index) : list_(list), index_(index) {}

    // Row interfaces outlive changes to the list. When 5 rows shrink to 3, those at 3 and 4 turn
    // invalid, and they become valid again if the list grows back.
    bool isValid() const override { return list_ && index_ < int(list_->rows().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ && list_->window() ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const RailRow& row = list_->rows()[size_t(index_)];
        switch (t) {
        case QAccessible::Name: return row.notice() ? row.noticeText() : qs(row.text.spokenLabel);
        case QAccessible::Description: return row.notice() ? QString(worktreeNoticeHelp) : qs(row.text.tooltip);
        default: return {};
        }
    }

    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = list_->rowRect(size_t(index_));
        // Only the corner needs mapping to the screen; the size stays the same.
        return QRect(list_->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.disabled = !list_->isEnabled();
        s.invisible = !list_->isVisible();
        s.hasPopup = !list_->rows()[size_t(index_)].notice();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action interface is a second base, so its address can differ from
        // `this`, and a `void*` loses the type that would correct it.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid() || !list_->isEnabled()) return {};
        if (list_->rows()[size_t(index_)].notice()) return {pressAction()};
        return {pressAction(), showMenuAction()};
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        // `actionNames` is empty for an invalid row or a disabled list and omits the menu for
        // notices, so this one check refuses all those cases.
        if (!actionNames().contains(name)) return;
        if (name == pressAction()) emit list_->activated(index_);
        else emit list_->contextRequested(index_, rect().center());
    }

private:
    QPointer<RailEntryList> list_;
    int index_;
};

RailListAccessible::~RailListAccessible() {
    // Registered rows stay in Qt's registry until deleted by id, so the list removes them as it
    // goes.
    for (const auto& [index, id] : rows_) QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* RailListAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    // Returning the same interface for an index each time is what lets `indexOfChild` compare
    // pointers.
    auto it = rows_.find(index);
    if (it == rows_.end())
        it = rows_.emplace(index, QAccessible::registerAccessibleInterface(new RailRowAccessible(list(), index))).first;
    return QAccessible::accessibleInterface(it->second);
}

int RailListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    for (const auto& [index, id] : rows_)
        if (QAccessible::accessibleInterface(id) == child) return index < childCount() ? index : -1;
    return -1;
}

QAccessibleInterface* RailListAccessible::childAt(int x, int y) const {
    // The point arrives in screen coordinates, while the list finds rows in its own. A point on no
    // row yields null.
    const std::optional<size_t> index = list()->rowAt(list()->mapFromGlobal(QPoint(x, y)));
    return index ? child(int(*index)) : nullptr;
}

QAccessibleInterface* railFactory(const QString& className, QObject* object) {
    // The class name check is what makes the cast below valid; null leaves other objects to Qt's
    // remaining factories.
    if (className != QLatin1String("tovak::RailEntryList") || !object || !object->isWidgetType()) return nullptr;
    return new RailListAccessible(static_cast<RailEntryList*>(object));
}

} // namespace

void installRailAccessibility() {
    // A static local is initialized once, so repeated calls install a single factory.
    static const bool installed = [] {
        QAccessible::installFactory(railFactory);
        return true;
    }();
    (void)installed;
}

} // namespace tovak
