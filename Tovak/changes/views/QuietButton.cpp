/*
 * Draws a small text button whose colours follow an eased hover value, and supplies the colour
 * mixing that the entry rows also use. Pointer events start the animation, its steps store the
 * value and request a repaint, and painting derives both highlight and text colour from it.
 */
#include "Tovak/changes/views/QuietButton.h"

#include "Tovak/theme/Motion.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tovak {

// Mixes each channel linearly, so a red of 0.2 moved towards 0.6 by 0.25 becomes 0.3. Channels are
// not weighted by alpha, so a transparent colour's red, green and blue still count.
QColor mixColor(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QuietButton::QuietButton(QString title, QWidget* parent)
    : QAbstractButton(parent), anim_(MotionAnimation::noFade(this, Motion::hover(), [this](const QVariant& v) {
          hover_ = v.toDouble();
          update();
      })) {
    setText(std::move(title));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPressable(this, PressKind::control);
    anim_->jumpTo(0.0);
}

void QuietButton::setHovering(bool on) {
    hovering_ = on;
    anim_->animateTo(on ? 1.0 : 0.0);
}

void QuietButton::enterEvent(QEnterEvent*) { setHovering(true); }
void QuietButton::leaveEvent(QEvent*) { setHovering(false); }

QSize QuietButton::sizeHint() const {
    const QFontMetricsF fm(ThemeFonts::font(themeEnvironment(this).style(), 10));
    // The extra 12 and 4 are the 6 and 2 pixel insets paintEvent takes from each side. Rounding up
    // keeps the label from being cut: 40.3 wide gives 53.
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 12)), int(std::ceil(fm.height() + 4)));
}

void QuietButton::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    applyPressable(p, this, r);
    // At rest no background is drawn, leaving only the label.
    if (hover_ > 0) ThemePainter::paintThemedBackground(p, r, env, env.color(ThemeToken::hover, hover_), ThemeCorner::control);
    const QColor ink = mixColor(env.color(ThemeToken::secondaryText), env.color(ThemeToken::foreground), hover_);
    ThemePainter::drawLabel(p, r.adjusted(6, 2, -6, -2), text(), ThemeFonts::font(env.style(), 10), ink);
}

} // namespace tovak
