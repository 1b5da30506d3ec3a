/*
 * Lays a dimming layer over a window and centres a content widget on a painted card. present sizes
 * the overlay to the window, places the content and shows it; from then on the event filter
 * repeats the sizing whenever the window resizes. The card has no widget of its own: its rectangle
 * is derived from the content's geometry, and both painting and the outside-press test use it.
 */
#include "Tovak/theme/views/SheetOverlay.h"

#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tovak {

namespace {
constexpr int kCardPadding = 20;
}

SheetOverlay::SheetOverlay(QWidget* window, Kind kind) : QWidget(window), kind_(kind) {
    setObjectName(kind == Kind::sheet ? QStringLiteral("sheet-overlay") : QStringLiteral("alert-overlay"));
    window->installEventFilter(this);
    setGeometry(window->rect());
    hide();
}

void SheetOverlay::setContent(QWidget* content) {
    // Deferred deletion lets content be replaced from within one of its own handlers.
    if (content_) content_->deleteLater();
    content_ = content;
    if (content) {
        content->setParent(this);
        content->show();
    }
    layoutCard();
}

void SheetOverlay::present() {
    // The geometry must be set first, because layoutCard measures against the overlay's own size.
    setGeometry(parentWidget()->rect());
    layoutCard();
    show();
    raise();
    if (content_) content_->setFocus();
}

void SheetOverlay::dismissNow() { hide(); }

QRect SheetOverlay::cardRect() const {
    if (!content_) return {};
    return content_->geometry().adjusted(-kCardPadding, -kCardPadding, kCardPadding, kCardPadding);
}

void SheetOverlay::layoutCard() {
    if (!content_) return;
    // In a 600 by 400 window the content may take up to 520 by 320. Content of 500 by 200 lands at
    // x = 50, with top 60 for a sheet and 100 for an alert.
    const QSize s = content_->sizeHint().boundedTo(size() - QSize(2 * kCardPadding + 40, 2 * kCardPadding + 40));
    // Sheets hang from the top of the window like the platform's; alerts sit in the middle.
    const int top = kind_ == Kind::sheet ? 40 + kCardPadding : (height() - s.height()) / 2;
    content_->setGeometry(QRect(QPoint((width() - s.width()) / 2, top), s));
    update();
}

bool SheetOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutCard();
    }
    // Returning false lets the window handle its own resize as well.
    return false;
}

void SheetOverlay::mousePressEvent(QMouseEvent* e) {
    // Presses that reach the overlay itself are outside the content; the card's padding counts as
    // inside (it is part of the sheet).
    e->accept();
    // Without content the card is empty, so any press counts as outside.
    if (cardRect().contains(e->position().toPoint())) return;
    if (kind_ != Kind::sheet) return;
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
    if (dismiss_) dismiss_();
}

void SheetOverlay::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }

void SheetOverlay::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, env.dark() ? 110 : 60));
    const QRectF card(cardRect());
    if (card.isEmpty()) return;
    const double r = env.style().cardRadius;
    ThemePainter::paintShadow(p, card, r, QColor(0, 0, 0, env.dark() ? 110 : 45), 12, QPointF(0, 4));
    p.fillPath(ThemePainter::roundedRect(card, r), env.color(ThemeToken::card));
    ThemePainter::strokeInside(p, card, r, env.color(ThemeToken::border), std::min(env.style().borderWidth, 1.0));
}

} // namespace tovak
