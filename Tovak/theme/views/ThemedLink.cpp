/*
 * Paints two controls from small pieces of state, with each change asking for a repaint rather
 * than drawing at once. The link combines its hover flag, its enabled state and the press amount
 * of the ControlMotion attached to it. The chevron keeps its logical state apart from the drawn
 * angle, which follows through the turn animation's callback.
 */
#include "Tovak/theme/views/ThemedLink.h"

#include "Tovak/theme/Motion.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tovak {

ThemedLinkButton::ThemedLinkButton(QString title, QWidget* parent) : QAbstractButton(parent) {
    setText(std::move(title));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The press dims the link with the press spring (the short fade under reduce motion).
    ControlMotion::attach(this);
}

void ThemedLinkButton::setHovering(bool on) {
    hovering_ = on;
    update();
}
void ThemedLinkButton::enterEvent(QEnterEvent*) { setHovering(true); }
void ThemedLinkButton::leaveEvent(QEvent*) { setHovering(false); }

void ThemedLinkButton::changeEvent(QEvent* e) {
    // A disabled link never shows the pointing hand.
    if (e->type() == QEvent::EnabledChange) {
        if (isEnabled()) setCursor(Qt::PointingHandCursor);
        else unsetCursor();
    }
    QAbstractButton::changeEvent(e);
}

QSize ThemedLinkButton::sizeHint() const {
    const QFontMetricsF fm(font());
    // Rounding up leaves room for a fractional advance: a title 40.2 wide gets 41 + 1 = 42 pixels.
    return QSize(int(std::ceil(fm.horizontalAdvance(text()))) + 1, int(std::ceil(fm.height())));
}

void ThemedLinkButton::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    QFont f = font();
    f.setUnderline(hovering_ && isEnabled());
    p.setFont(f);
    // A full press leaves the opacity at 0.86; with no motion attached it stays at 1.
    if (const ControlMotion* m = ControlMotion::of(this)) p.setOpacity(1 - 0.14 * m->press());
    p.setPen(isEnabled() ? env.color(ThemeToken::link) : env.color(ThemeToken::tertiaryText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

DisclosureChevron::DisclosureChevron(double size, QWidget* parent)
    : QWidget(parent), size_(size), turn_(MotionAnimation::noFade(this, Motion::disclose(), [this](const QVariant& v) {
          angle_ = v.toDouble();
          update();
      })) {
    turn_->jumpTo(0.0);
}

void DisclosureChevron::setExpanded(bool expanded) {
    // Repeating the current state must not restart the turn.
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    turn_->animateTo(expanded ? 90.0 : 0.0);
}

QSize DisclosureChevron::sizeHint() const { return QSize(int(std::ceil(size_)), int(std::ceil(size_))); }

void DisclosureChevron::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the centre so that the icon turns in place; y grows downwards, so 90
    // degrees points the arrow down.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(angle_);
    const double s = size_;
    ThemeIcons::paint(p, QStringLiteral("chevron.right"), QRectF(-s / 2, -s / 2, s, s), palette().color(QPalette::WindowText));
}

} // namespace tovak
