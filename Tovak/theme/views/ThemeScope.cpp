#include "Tovak/theme/views/ThemeScope.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QVariant>
#include <QWidget>

namespace tovak {

namespace {
// Bound roots and their environments. Painting looks this up for every themed control, so it is
// a small map probed along the parent chain rather than a property read on each ancestor.
QHash<const QWidget*, QPointer<ThemeEnvironment>>& scopes() {
    static QHash<const QWidget*, QPointer<ThemeEnvironment>> map;
    return map;
}
} // namespace

ThemeEnvironment& themeEnvironment(const QWidget* widget) {
    const auto& map = scopes();
    if (!map.isEmpty())
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            auto it = map.constFind(w);
            if (it != map.constEnd() && *it) return **it;
        }
    return ThemeEnvironment::shared();
}

QPalette themePalette(const ThemeEnvironment& env) {
    const ThemeColors& c = env.colors();
    QPalette p;
    auto both = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
        p.setColor(QPalette::Disabled, role, color);
    };
    both(QPalette::Window, c.canvas.color());
    both(QPalette::WindowText, c.foreground.color());
    both(QPalette::Base, c.card.color());
    both(QPalette::AlternateBase, c.header.color());
    both(QPalette::Text, c.foreground.color());
    both(QPalette::Button, c.card.color());
    both(QPalette::ButtonText, c.foreground.color());
    both(QPalette::BrightText, c.onAccent.color());
    both(QPalette::Highlight, c.selection.color());
    both(QPalette::HighlightedText, c.foreground.color());
    both(QPalette::Link, c.link.color());
    both(QPalette::LinkVisited, c.link.color());
    both(QPalette::ToolTipBase, c.card.color());
    both(QPalette::ToolTipText, c.foreground.color());
    both(QPalette::PlaceholderText, c.tertiaryText.color());
    // Fusion shades its bevels from these; derive them from the border role over the card.
    const QColor border = c.border.color();
    QColor solidBorder = c.card.color();
    const double a = border.alphaF();
    solidBorder.setRgbF(float(solidBorder.redF() * (1 - a) + border.redF() * a),
                        float(solidBorder.greenF() * (1 - a) + border.greenF() * a),
                        float(solidBorder.blueF() * (1 - a) + border.blueF() * a));
    both(QPalette::Light, c.card.color());
    both(QPalette::Midlight, c.header.color());
    both(QPalette::Mid, solidBorder);
    both(QPalette::Dark, solidBorder.darker(115));
    both(QPalette::Shadow, QColor(0, 0, 0, env.dark() ? 120 : 40));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.tertiaryText.color());
    return p;
}

ThemeScope::ThemeScope(QWidget* root, ThemeEnvironment& env) : QObject(root), root_(root), rootKey_(root), env_(&env) {
    scopes().insert(root, &env);
    connect(&env, &ThemeEnvironment::changed, this, &ThemeScope::refresh);
    refresh();
}

ThemeScope::~ThemeScope() {
    for (auto it = scopes().begin(); it != scopes().end();) {
        if (it.key() == rootKey_) it = scopes().erase(it);
        else ++it;
    }
}

void ThemeScope::refresh() {
    if (!root_ || !env_) return;
    root_->setPalette(themePalette(*env_));
    // A style change makes every control drop cached size hints and repaint; send it to the whole
    // subtree, since a glass or radius change leaves the palette as it was.
    QEvent styleChange(QEvent::StyleChange);
    QApplication::sendEvent(root_, &styleChange);
    for (QWidget* w : root_->findChildren<QWidget*>()) QApplication::sendEvent(w, &styleChange);
    root_->update();
}

} // namespace tovak
