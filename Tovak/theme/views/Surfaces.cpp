/*
 * Paints the backgrounds, edges and shadows of panels, cards and the window according to the
 * theme. The free functions do the drawing from a theme environment and plain values; the widgets
 * look up that environment at paint time, pass their rectangle and call them. Fills go down before
 * edges, and shadows before fills, so each layer covers the part of the one below that should not
 * show. CardFrame adds state: three animations hold the ring, line and line opacity that
 * paintCardFront turns into the focus look. The window functions decide separately whether the
 * background lets the desktop through.
 */
#include "Tovak/theme/views/Surfaces.h"

#include "Tovak/layout/PerfLog.h"

#include "Tovak/theme/Motion.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include "Tovak/theme/views/MotionAnimation.h"
#include <QWidget>

namespace tovak {

namespace {
using Kind = ThemeStyle::Shadow::Kind;
QColor black(double a) { return QColor::fromRgbF(0, 0, 0, float(a)); }
QColor white(double a) { return QColor::fromRgbF(1, 1, 1, float(a)); }
// The platform's primary label colour: the theme's foreground stands in for it.
QColor label(const ThemeEnvironment& env, double a) { return env.color(ThemeToken::foreground, a); }
// The dark value comes first: pick(env, 0.24, 0.10) gives 0.24 in a dark theme and 0.10 in a light
// one.
double pick(const ThemeEnvironment& env, double dark, double light) { return env.dark() ? dark : light; }
bool isTerrazzo(const ThemeEnvironment& env) { return env.theme().rawValue() == "terrazzo"; }
} // namespace

// A square request or a square theme stays square, which is why that test precedes the lifted
// bonus. Under a lifted shadow a request of 8 becomes 12, while 0 remains 0.
double surfaceCornerRadius(const ThemeEnvironment& env, double requested) {
    if (requested <= 0 || env.style().cardRadius == 0) return 0;
    if (env.style().shadow.kind == Kind::lifted) return requested + 4;
    return requested;
}

void paintSurfaceFill(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, TovakSurfaceRole role, double radius) {
    const bool glass = env.usesGlass();
    const bool canvasBase = role == TovakSurfaceRole::rail || role == TovakSurfaceRole::status;
    const QColor base = env.color(canvasBase ? ThemeToken::canvas : ThemeToken::header);
    const QPainterPath shape = ThemePainter::roundedRect(rect, radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Tested before the glass branches, so this theme's popover gets a solid fill whatever
    // usesGlass says.
    if (role == TovakSurfaceRole::popover && isTerrazzo(env)) {
        ThemePainter::paintShadow(p, rect, radius, black(pick(env, 0.24, 0.10)), 4, QPointF(0, 2));
        p.fillPath(shape, base);
    } else if (glass && role == TovakSurfaceRole::popover) {
        // The popover material: the header colour a little translucent over what lies beneath.
        ThemePainter::paintShadow(p, rect, radius, black(pick(env, 0.35, 0.14)), 12, QPointF(0, 4));
        QColor c = base;
        // Scales the colour's own alpha, so a base that is already translucent stays
        // proportionally so.
        c.setAlphaF(0.92f * c.alphaF());
        p.fillPath(shape, c);
    } else if (glass && canvasBase) {
        // A thin wash of canvas at 0.22 or 0.18 leaves what was painted beneath largely visible.
        p.fillPath(shape, env.color(ThemeToken::canvas, pick(env, 0.22, 0.18)));
    } else if (glass) {
        p.fillPath(shape, base);
        // A white sheen over the solid base, strongest at the top edge and gone at the bottom.
        QLinearGradient g(rect.topLeft(), rect.bottomLeft());
        g.setColorAt(0, white(pick(env, 0.035, 0.40)));
        g.setColorAt(1, white(0));
        p.fillPath(shape, g);
    } else {
        p.fillPath(shape, base);
    }
    p.restore();
}

void paintSurfaceEdge(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, TovakSurfaceRole role, double radius) {
    const bool square = env.style().cardRadius == 0;
    const bool glass = env.usesGlass();
    // Without glass, only a popover in a square theme or in terrazzo gets an edge; other roles are
    // left unpainted.
    if (!glass && !(role == TovakSurfaceRole::popover && (square || isTerrazzo(env)))) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (role) {
    case TovakSurfaceRole::rail:
        // QRectF's right is left plus width, so subtracting 1 keeps the line inside: a rail from 0
        // to 200 gets it at x = 199.
        p.fillRect(QRectF(rect.right() - 1, rect.top(), 1, rect.height()), label(env, pick(env, 0.12, 0.08)));
        break;
    case TovakSurfaceRole::status:
        p.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), label(env, pick(env, 0.10, 0.07)));
        break;
    case TovakSurfaceRole::navigation:
    case TovakSurfaceRole::header:
        p.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), white(pick(env, 0.09, 0.65)));
        break;
    case TovakSurfaceRole::popover:
        // A rounded glass popover gets a light-to-dark gradient stroke; the others reaching this
        // point get the theme's plain border.
        if (!square && !isTerrazzo(env)) {
            QLinearGradient g(rect.topLeft(), rect.bottomLeft());
            g.setColorAt(0, white(pick(env, 0.09, 0.65)));
            g.setColorAt(1, label(env, 0.12));
            ThemePainter::strokeInside(p, rect, radius, QBrush(g), 1);
        } else {
            ThemePainter::strokeInside(p, rect, radius, env.color(ThemeToken::border), env.style().borderWidth);
        }
        break;
    }
    p.restore();
}

SurfaceFrame::SurfaceFrame(TovakSurfaceRole role, double cornerRadius, QWidget* parent)
    : QFrame(parent), role_(role), radius_(cornerRadius) {}

void SurfaceFrame::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    // Fill and edge share this one adjusted radius, so their corners coincide.
    const double r = surfaceCornerRadius(env, radius_);
    QRectF rect(this->rect());
    if (role_ == TovakSurfaceRole::popover) rect = ThemePainter::inset(rect, 6); // room for its shadow
    paintSurfaceFill(p, rect, env, role_, r);
    paintSurfaceEdge(p, rect, env, role_, r);
}

// The shadow kind decides what lies under the card, and the card fill comes last to cover the
// shadow's middle. The shadows reach outside rect, so the caller must leave room around it.
void paintCardBack(QPainter& p, const QRectF& rect, const ThemeEnvironment& env) {
    const ThemeStyle& s = env.style();
    const ThemeColors& c = env.colors();
    const double r = s.cardRadius;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (s.shadow.kind) {
    case Kind::none: break;
    // A soft theme that is neither terrazzo nor glass gets no shadow here, just the fill.
    case Kind::soft:
        if (isTerrazzo(env)) ThemePainter::paintShadow(p, rect, r, black(pick(env, 0.22, 0.055)), pick(env, 3, 4), QPointF(0, pick(env, 1, 2)));
        else if (env.usesGlass()) ThemePainter::paintShadow(p, rect, r, black(pick(env, 0.30, 0.08)), 6, QPointF(0, 2));
        break;
    case Kind::warm:
        if (env.dark()) ThemePainter::paintShadow(p, rect, r, black(0.35), 6, QPointF(0, 2));
        else ThemePainter::paintShadow(p, rect, r, QColor::fromRgbF(0.47f, 0.31f, 0.08f, 0.10f), 14, QPointF(0, 5));
        break;
    case Kind::lifted:
        // Ring themes stack a tight shadow for the contact edge and a wide one for depth; other
        // lifted themes use a single larger shadow.
        if (s.focusRing) {
            ThemePainter::paintShadow(p, rect, r, black(pick(env, 0.30, 0.04)), 1, QPointF(0, 1));
            ThemePainter::paintShadow(p, rect, r, black(pick(env, 0.35, 0.07)), 12, QPointF(0, 6));
        } else {
            ThemePainter::paintShadow(p, rect, r, black(pick(env, 0.55, 0.12)), 16, QPointF(0, 8));
        }
        break;
    case Kind::hard:
        // A hard shadow is the card's own shape, shifted by the offset and filled without blur.
        // The border colour steps in when the theme has no shadow colour.
        p.fillPath(ThemePainter::roundedRect(rect.translated(s.shadow.offset, s.shadow.offset), r),
                   (c.shadow ? *c.shadow : c.border).color());
        break;
    }
    p.fillPath(ThemePainter::roundedRect(rect, r), env.color(ThemeToken::card));
    p.restore();
}

// Draws the border, then either the focus ring or the focus line, then a top highlight. ring, line
// and lineOpacity are animated values and may still be above 0 after the focus is lost; focused
// itself controls only the highlight.
void paintCardFront(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, bool focused, double ring, double line,
                    double lineOpacity) {
    const ThemeStyle& s = env.style();
    const ThemeColors& c = env.colors();
    const double r = s.cardRadius;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    ThemePainter::strokeInside(p, rect, r, env.color(ThemeToken::border), std::min(s.borderWidth, 1.0));
    // A theme that asks for a ring but has no signal colour falls through to the focus line.
    if (s.focusRing && c.signal) {
        if (ring > 0) {
            // The ring grows slightly as it appears: ring 0.5 gives a scale of 0.997 and ring 1
            // gives 1. Reduce motion holds it at full size.
            const double scale = env.reduceMotion() ? 1 : 0.994 + 0.006 * ring;
            p.save();
            // Moving the centre to the origin before scaling, and back after, keeps the ring
            // centred on the card.
            p.translate(rect.center());
            p.scale(scale, scale);
            p.translate(-rect.center());
            const QRectF rr = ThemePainter::inset(rect, -2.5);
            const double rr_r = r + 2.5;
            // The glow reaches further as the ring appears, from 3 up to 8 at ring 1.
            const double glow = 3 + 5 * ring;
            // The glow: three widening bands centred on the ring, fading outwards.
            QColor glowColour = c.signal->color(pick(env, 0.45, 0.60) * ring * 0.3);
            // The widest band is drawn first. At ring 1 the reach goes 8, 5.33, 2.67 and the
            // stroke width 18, 12.67, 7.33. The bands overlap near the ring, so their alphas add
            // up there and the outer part stays faint.
            for (int i = 3; i >= 1; --i) {
                const double grow = glow * i / 3.0;
                ThemePainter::strokeInside(p, ThemePainter::inset(rr, -1 - grow), rr_r + 1 + grow, glowColour, 2 + 2 * grow);
                glowColour.setAlphaF(glowColour.alphaF() * 0.6f);
            }
            // The stroke is 2 wide and starts 1 beyond rr, so it covers the space from 1.5 to 3.5
            // outside the card's edge.
            ThemePainter::strokeInside(p, ThemePainter::inset(rr, -1), rr_r + 1, c.signal->color(ring), 2);
            p.restore();
        }
    } else if (line > 0 && lineOpacity > 0) {
        p.save();
        // Clipping makes the ends of the straight line follow the card's rounded corners.
        p.setClipPath(ThemePainter::roundedRect(rect, r));
        // line is a fraction of the width: 0.25 on a card 400 wide paints 100 from the left.
        p.fillRect(QRectF(rect.left(), rect.top(), rect.width() * line, s.focusLineWidth),
                   env.color(ThemeToken::accent, s.focusLineOpacity * lineOpacity));
        p.restore();
    }
    if (!focused && s.cardRadius != 0 && (env.usesGlass() || s.shadow.kind == Kind::lifted)) {
        // The gradient ends at mid-height, so the highlight shows along the top and fades down the
        // upper sides.
        QLinearGradient g(rect.topLeft(), QPointF(rect.left(), rect.center().y()));
        g.setColorAt(0, white(env.dark() ? (s.shadow.kind == Kind::lifted ? 0.07 : 0.06) : 0.5));
        g.setColorAt(1, white(0));
        // Inset by 1 to sit inside the border, with the radius reduced to match and kept from
        // going below 0.
        ThemePainter::strokeInside(p, ThemePainter::inset(rect, 1), std::max(0.0, r - 1), QBrush(g), 1);
    }
    p.restore();
}

namespace {
constexpr int kCardMargin = 6;
}

CardFrame::CardFrame(QWidget* parent)
    : QFrame(parent),
      // The ring follows with its own spring (0.24 s, damping 0.86); each new focus line sweeps in
      // from the leading edge (disclose spring) when the theme sweeps; the line fades with the
      // content spring. None of them fades under reduce motion: the changes jump.
      ringAnim_(MotionAnimation::noFade(this, Motion::spring(0.24, 0.86), [this](const QVariant& v) {
          ring_ = v.toDouble();
          update();
      })),
      lineAnim_(MotionAnimation::noFade(this, Motion::disclose(), [this](const QVariant& v) {
          line_ = v.toDouble();
          update();
      })),
      fadeAnim_(MotionAnimation::noFade(this, Motion::content(), [this](const QVariant& v) {
          lineOpacity_ = v.toDouble();
          update();
      })) {
    // Right and bottom get 3 more, so a 200 by 100 frame holds a card of 185 by 85. The margins
    // are where shadow and ring are painted.
    setContentsMargins(kCardMargin, kCardMargin, kCardMargin + 3, kCardMargin + 3);
    ringAnim_->jumpTo(ring_);
    lineAnim_->jumpTo(line_);
    fadeAnim_->jumpTo(lineOpacity_);
}

QRectF CardFrame::cardRect() const { return QRectF(contentsRect()); }

void CardFrame::setFocused(bool focused) {
    // Repeating the same state must not restart the sweep.
    if (focused_ == focused) return;
    focused_ = focused;
    const ThemeEnvironment& env = themeEnvironment(this);
    // A hidden card skips the sweep and takes the line at full width at once.
    const bool sweep = focused && env.style().focusSweep && !env.reduceMotion() && isVisible();
    // A new line each time the card gains the focus (else shown at full width); losing the focus
    // fades the line out where it is.
    lineAnim_->jumpTo(focused ? (sweep ? 0.0 : 1.0) : line_);
    if (sweep) lineAnim_->animateTo(1.0);
    fadeAnim_->animateTo(focused ? 1.0 : 0.0);
    // Ring and line values are both animated whatever the theme; paintCardFront chooses which one
    // is seen.
    ringAnim_->animateTo(focused ? 1.0 : 0.0);
    update();
}

void CardFrame::changeEvent(QEvent* e) {
    if (e->type() == QEvent::StyleChange) update();
    QFrame::changeEvent(e);
}

void CardFrame::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    paintCardBack(p, cardRect(), env);
    paintCardFront(p, cardRect(), env, focused_, ring_, line_, lineOpacity_);
}

// Glass is granted only if it is requested, the theme is not terrazzo, and neither reduced
// transparency nor increased contrast is on. Otherwise the window is opaque in the given colour.
WindowChromeSettings windowChrome(const ThemeEnvironment& env, bool glass, const QColor& color) {
    const bool effective = glass && env.theme().rawValue() != "terrazzo";
    if (!effective || env.reduceTransparency() || env.increaseContrast()) return {true, color};
    return {false, Qt::transparent};
}

void applyWindowChrome(QWidget* window, const WindowChromeSettings& s) {
    PerfLog::shared().countBody("WindowChrome.update");
    // The two attributes are set as opposites: a translucent window must not fill its background,
    // and an opaque one has to.
    window->setAttribute(Qt::WA_TranslucentBackground, !s.opaque);
    window->setAutoFillBackground(s.opaque);
    // Works on a copy of the palette, so roles other than Window keep their colours.
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, s.background);
    window->setPalette(pal);
}

WindowBackdrop::WindowBackdrop(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WindowBackdrop::paint(QPainter& p, const QRectF& rect, const ThemeEnvironment& env) {
    // The same exceptions as in windowChrome make the canvas solid; otherwise it is laid at 0.88
    // in dark or 0.84 in light.
    const bool opaque = env.theme().rawValue() == "terrazzo" || !env.glass() || env.reduceTransparency() ||
                        env.increaseContrast();
    p.fillRect(rect, env.color(ThemeToken::canvas, opaque ? 1.0 : pick(env, 0.88, 0.84)));
    ThemePainter::paintFloorTexture(p, rect, env);
}

void WindowBackdrop::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), themeEnvironment(this));
}

} // namespace tovak
