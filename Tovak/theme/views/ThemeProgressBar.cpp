/*
 * Keeps two values apart: the fraction as given, which is announced at once, and the drawn one,
 * which the animation moves towards it. Each animation step stores the drawn value and asks for a
 * repaint, and paintEvent lays the colours over the full bar and clips them to that share. Height
 * and colours are read from the environment on each use, so a theme change needs only a new layout
 * and a repaint.
 */
#include "Tovak/theme/views/ThemeProgressBar.h"

#include "Tovak/theme/Motion.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include "Tovak/theme/views/MotionAnimation.h"

#include <cmath>

namespace tovak {

ThemeProgressBar::ThemeProgressBar(double barWidth, QWidget* parent)
    : QWidget(parent), width_(barWidth), anim_(MotionAnimation::noFade(this, Motion::content(), [this](const QVariant& v) {
          drawn_ = v.toDouble();
          update();
      })) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    anim_->jumpTo(drawn_);
    setAccessibleName(accessibleValue());
}

double ThemeProgressBar::shownFraction(double f) {
    // Tested first because std::clamp would pass NaN through. Infinity also becomes 0, not 1.
    if (!std::isfinite(f)) return 0;
    return std::clamp(f, 0.0, 1.0);
}

QString ThemeProgressBar::accessibleValue() const {
    // The cast cuts decimals off, so 0.426 reads 42% and 0.996 reads 99%; 100% appears only when
    // the work is done.
    return QString::number(int(shownFraction(fraction_) * 100)) + QLatin1Char('%');
}

double ThemeProgressBar::barHeight() const { return themeEnvironment(this).style().cardRadius == 0 ? 6 : 4; }

QSize ThemeProgressBar::sizeHint() const { return QSize(int(std::ceil(width_)), int(barHeight())); }

void ThemeProgressBar::setFraction(double fraction) {
    fraction_ = fraction;
    // Reads fraction_, so it must follow the assignment above.
    setAccessibleName(accessibleValue());
    anim_->animateTo(shownFraction(fraction));
}

void ThemeProgressBar::changeEvent(QEvent* e) {
    // The size hint depends on the theme's bar height, so the layout has to ask for it again.
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange) updateGeometry();
    QWidget::changeEvent(e);
}

void ThemeProgressBar::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    const ThemeStyle& s = env.style();
    const ThemeColors& c = env.colors();
    const bool square = s.cardRadius == 0;
    const double h = barHeight();
    const double radius = square ? 0 : 2;
    const QRectF bar(0, (height() - h) / 2, width_, h);
    // The fallback to the accent guarantees at least one colour, which the branches below rely on.
    std::vector<ThemeRGB> fills = c.progress && !c.progress->empty() ? *c.progress : std::vector<ThemeRGB>{c.accent};

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = ThemePainter::roundedRect(bar, radius);
    p.setClipPath(shape);
    p.fillPath(shape, c.selectedFill.color());
    const QRectF revealed(bar.left(), bar.top(), bar.width() * drawn_, bar.height());
    // Intersecting keeps the rounded ends and holds a drawn value above 1 inside the bar. The
    // colours stay put while more is revealed: four steps on a bar of 200 are 50 each, and 0.6
    // shows two whole steps and 20 of the third.
    p.setClipRect(revealed, Qt::IntersectClip);
    if (s.steppedProgress && fills.size() >= 2) {
        const double step = bar.width() / double(fills.size());
        for (std::size_t i = 0; i < fills.size(); ++i)
            p.fillRect(QRectF(bar.left() + step * double(i), bar.top(), step, bar.height()), fills[i].color());
    } else {
        QLinearGradient g(bar.topLeft(), bar.topRight());
        if (fills.size() == 1) {
            g.setColorAt(0, fills[0].color());
            g.setColorAt(1, fills[0].color());
        } else {
            // At least two colours reach this line, so the divisor is never 0; three colours land
            // at 0, 0.5 and 1.
            for (std::size_t i = 0; i < fills.size(); ++i) g.setColorAt(double(i) / double(fills.size() - 1), fills[i].color());
        }
        p.fillRect(bar, g);
    }
    // The outline goes around the whole bar, not just the revealed part, so the clip comes off
    // first.
    p.setClipping(false);
    if (square) ThemePainter::strokeInside(p, bar, 0, c.border.color(), 1);
}

} // namespace tovak
