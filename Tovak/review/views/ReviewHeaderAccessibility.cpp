/*
 * Makes the painted file headers readable through Qt's accessibility tree, although no widget
 * stands behind them. Qt asks the factory about the header layer and gets a list element, which
 * registers one button element per file key the first time that header is asked for and returns
 * the same one afterwards. A button stores no position or fold state: it searches the layer's
 * `placed()` again for each answer, so it follows scrolling and folding. The list element owns the
 * registrations and removes them when it is destroyed.
 */
#include "Tovak/review/views/ReviewHeaderAccessibility.h"

#include "Tovak/review/views/ReviewFileHeaders.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <map>

namespace tovak {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// One painted header, found again by its file key each time it is asked.
class HeaderAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    HeaderAccessible(ReviewFileHeaders* layer, std::string fileKey) : layer_(layer), key_(std::move(fileKey)) {}

    // Gives nothing once the layer is destroyed or the key is no longer placed; the other answers
    // build on this test.
    std::optional<ReviewFileHeaders::Placed> header() const {
        if (!layer_) return std::nullopt;
        for (const auto& h : layer_->placed())
            if (h.fileKey == key_) return h;
        return std::nullopt;
    }
    bool isValid() const override { return header().has_value(); }
    QObject* object() const override { return nullptr; }
    // The window handle can itself be null while the top-level window has no native window yet.
    QWindow* window() const override { return layer_ && layer_->window() ? layer_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(layer_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        const auto h = header();
        if (!h || t != QAccessible::Name) return {};
        return q(h->diff->file().path);
    }
    QRect rect() const override {
        const auto h = header();
        if (!h) return {};
        // Rounds outwards to whole pixels: a header at (0.5, 10.2) sized 100 by 20 becomes (0, 10)
        // sized 101 by 21.
        const QRect r = h->rect.toAlignedRect();
        return QRect(layer_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const auto h = header();
        if (!h) {
            s.invalid = true;
            return s;
        }
        s.invisible = !layer_->isVisible();
        s.expandable = true;
        const bool folded = layer_->isFolded(key_);
        s.collapsed = folded;
        s.expanded = !folded;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters because the action base lies at another address than the first base;
        // the caller turns the `void*` straight back into an action interface.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid()) return {};
        return {QString::fromUtf8(layer_->isFolded(key_) ? unfoldActionName : foldActionName)};
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        // Accepts only the name offered at this moment, so asking to fold a file that is already
        // folded does nothing instead of opening it. The list is empty without a header, which
        // also keeps a null layer from being used.
        if (actionNames().contains(name)) layer_->toggleFold(key_);
    }

private:
    QPointer<ReviewFileHeaders> layer_;
    std::string key_;
};

// The layer: its children are the headers drawn now, in drawing order.
class HeadersAccessible final : public QAccessibleWidget {
public:
    explicit HeadersAccessible(ReviewFileHeaders* layer) : QAccessibleWidget(layer, QAccessible::List) {}
    ~HeadersAccessible() override {
        // Deleting by id also deletes the interface, so the map keeps ids and not owned pointers.
        for (const auto& [key, id] : headers_) QAccessible::deleteAccessibleInterface(id);
    }

    ReviewFileHeaders* layer() const { return static_cast<ReviewFileHeaders*>(widget()); }
    int childCount() const override { return int(layer()->placed().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto headers = layer()->placed();
        if (index < 0 || index >= int(headers.size())) return nullptr;
        return of(headers[size_t(index)].fileKey);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto headers = layer()->placed();
        // Uses `find` and not `of`, so a search registers nothing; a header that was never handed
        // out cannot match and gives -1.
        for (size_t i = 0; i < headers.size(); ++i)
            if (auto it = headers_.find(headers[i].fileKey);
                it != headers_.end() && QAccessible::accessibleInterface(it->second) == child)
                return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPointF at = layer()->mapFromGlobal(QPoint(x, y));
        for (const auto& h : layer()->placed())
            if (h.rect.contains(at)) return of(h.fileKey);
        return nullptr;
    }

private:
    // Entries stay after a header leaves the page, so one that scrolls back is the same element as
    // before.
    QAccessibleInterface* of(const std::string& key) const {
        auto it = headers_.find(key);
        if (it == headers_.end())
            it = headers_.emplace(key, QAccessible::registerAccessibleInterface(new HeaderAccessible(layer(), key))).first;
        return QAccessible::accessibleInterface(it->second);
    }
    mutable std::map<std::string, QAccessible::Id> headers_;
};

QAccessibleInterface* headersFactory(const QString& className, QObject* object) {
    // Returning null lets Qt go on to its other factories. The name must include the namespace, as
    // the meta-object reports it, and it is what justifies the static cast below.
    if (className != QLatin1String("tovak::ReviewFileHeaders") || !object || !object->isWidgetType()) return nullptr;
    return new HeadersAccessible(static_cast<ReviewFileHeaders*>(object));
}

} // namespace

void installReviewHeaderAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(headersFactory);
        return true;
    }();
    (void)installed;
}

} // namespace tovak
