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
    update();
}

void TokenLabel::applyFont() { setFont(ThemeFonts::font(themeEnvironment(this).style(), points_, weight_)); }

void TokenLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange) applyFont();
}

void TokenLabel::paintEvent(QPaintEvent* event) {
    const QColor color = themeEnvironment(this).color(token_);
    if (palette().color(QPalette::WindowText) != color) {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, color);
        setPalette(pal);
    }
    QLabel::paintEvent(event);
}

} // namespace tovak
