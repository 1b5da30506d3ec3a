/*
 * Keeps the text in QLabel and lets MotionContent paint it while a change is being animated.
 */
#include "Tovak/window/views/ContentLabel.h"

#include "Tovak/theme/views/ThemeScope.h"

#include <QPainter>

namespace tovak {

ContentLabel::ContentLabel(ContentTransition transition, ThemeToken token, double points, QFont::Weight weight,
                           QWidget* parent)
    : TokenLabel({}, token, points, weight, parent), content_(new MotionContent(this, transition)) {}

void ContentLabel::setText(const QString& text) {
    // Setting the same text again must not start a transition.
    if (text == QLabel::text()) return;
    // QLabel gets the new text at once, so text() and the size hint never wait for the animation.
    QLabel::setText(text);
    content_->setContent(text);
}

void ContentLabel::paintEvent(QPaintEvent* event) {
    if (!content_->transitioning()) return TokenLabel::paintEvent(event);
    QPainter p(this);
    content_->paintText(p, QRectF(contentsRect()), font(), themeEnvironment(this).color(token()), alignment());
}

} // namespace tovak
