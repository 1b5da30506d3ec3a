#include "Tovak/theme/views/ThemeScope.h"

#include <QApplication>
#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace tovak {

namespace {
constexpr const char* kEnvProperty = "tovakThemeEnvironment";
}

ThemeEnvironment& themeEnvironment(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kEnvProperty);
        if (v.isValid())
            if (auto* env = qobject_cast<ThemeEnvironment*>(v.value<QObject*>())) return *env;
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

ThemeScope::ThemeScope(QWidget* root, ThemeEnvironment& env) : QObject(root), root_(root), env_(&env) {
    root->setProperty(kEnvProperty, QVariant::fromValue(static_cast<QObject*>(&env)));
    connect(&env, &ThemeEnvironment::changed, this, &ThemeScope::refresh);
    refresh();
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
