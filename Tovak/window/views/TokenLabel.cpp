#include "Tovak/window/views/TokenLabel.h"

#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>

namespace tovak {

TokenLabel::TokenLabel(QString text, ThemeToken token, double points, QFont::Weight weight, QWidget* parent)
    : QLabel(std::move(text), parent), token_(token), points_(points), weight_(weight) {
    applyFont();
}

void TokenLabel::setToken(ThemeToken token) {
    if (token_ == token) return;
    token_ = token;
    applyColor();
}

void TokenLabel::applyFont() { setFont(ThemeFonts::font(themeEnvironment(this).style(), points_, weight_)); }

void TokenLabel::applyColor() {
    const QColor color = themeEnvironment(this).color(token_);
    if (palette().color(QPalette::WindowText) == color) return;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

void TokenLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange) {
        applyFont();
        applyColor();
    }
}

bool TokenLabel::event(QEvent* event) {
    // Polished once shown: the label now knows the theme scope it sits in.
    if (event->type() == QEvent::Polish) {
        applyFont();
        applyColor();
    }
    return QLabel::event(event);
}

void TokenLabel::paintEvent(QPaintEvent* event) {
    // A theme change re-polishes the window; a colour set by the palette around is checked here
    // without repainting twice.
    const QColor color = themeEnvironment(this).color(token_);
    if (palette().color(QPalette::WindowText) != color) {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, color);
        setPalette(pal);
    }
    QLabel::paintEvent(event);
}

} // namespace tovak
