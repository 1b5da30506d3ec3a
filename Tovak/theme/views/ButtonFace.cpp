/*
 * Decides how a button looks, measures it and paints it. A look selects one builder, which fills a
 * ButtonFace with colours, font, paddings, offsets and rim for a given press and hover. For
 * animation, the faces of the four press and hover extremes are blended into one. buttonSize adds
 * the same room and bottom padding that paintButton takes off again, so the two must change
 * together.
 */
#include "Tovak/theme/views/ButtonFace.h"

#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/TovakTheme.h"
#include "Tovak/theme/views/ThemePainter.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tovak {

ButtonLook defaultButtonLook(const TovakTheme& theme) {
    const ThemeStyle& s = theme.resolvedDefinition().style;
    // The order decides when several conditions hold: a zero card radius gives the pixel key even
    // if the theme also asks for glass controls.
    if (s.cardRadius == 0) return ButtonLook::pixelKey;
    if (theme.rawValue() == "terrazzo") return ButtonLook::terrazzo;
    if (s.glassControls) return ButtonLook::glassPill;
    return ButtonLook::system;
}

ButtonLook prominentButtonLook(const TovakTheme& theme) {
    return theme.rawValue() == "terrazzo" ? ButtonLook::terrazzoProminent : ButtonLook::prominent;
}

namespace {

QColor black(double a) { return QColor::fromRgbF(0, 0, 0, float(a)); }
QColor white(double a) { return QColor::fromRgbF(1, 1, 1, float(a)); }

// Standard prominent key: clay, sharp, flat (with or without a hard shadow) and pill.
ButtonFace prominentFace(const ThemeDefinition& def, bool dark, bool pressed, bool hovered, const ButtonState& st) {
    const ThemeStyle& s = def.style;
    const ThemeColors& c = def.colors(dark);
    const bool clay = s.prominent == ThemeStyle::Prominent::clay;
    const bool pill = s.prominent == ThemeStyle::Prominent::pill;
    const double hard = s.shadow.kind == ThemeStyle::Shadow::Kind::hard ? s.shadow.offset : 0;
    // Thickness of the clay key. It is zero when disabled, and the press travel, the base below
    // and the bottom padding all follow from it.
    const double depth = clay && st.enabled ? (st.compact ? 2 : 3) : 0;
    double pressOffset = 0;
    if (!st.reduceMotion) {
        // The face sinks to one point above the bottom: a depth of 3 moves it by 2, and a hard
        // shadow of 3 also moves it by 2.
        if (depth > 0) pressOffset = pressed ? depth - 1 : 0;
        else if (hard > 0 && pressed) pressOffset = hard - 1;
    }
    ButtonFace f;
    switch (s.prominent) {
    case ThemeStyle::Prominent::flat: f.radius = s.controlRadius; break;
    // Sharp corners are capped, so a control radius of 8 becomes 4 while 2 stays 2.
    case ThemeStyle::Prominent::sharp: f.radius = std::min(s.controlRadius, 4.0); break;
    case ThemeStyle::Prominent::clay:
    case ThemeStyle::Prominent::pill: f.capsule = true; break;
    }
    if (st.enabled) {
        // A pressed clay key keeps its full accent because its sinking shows the press; the other
        // kinds let 15% of the background through.
        f.fill = c.accent.color(pressed && !clay ? 0.85 : 1.0);
        f.text = c.primaryMaterial ? c.primaryMaterial->text.color() : c.onAccent.color();
    } else {
        f.fill = c.selectedFill.color();
        f.text = c.tertiaryText.color();
    }
    const double points = st.compact ? 11.5 : 12.5;
    f.font = ThemeFonts::font(s, points, QFont::DemiBold);
    const double h = st.compact ? (pill ? 11 : 9) : (clay || pill ? 14 : 12);
    const double v = st.compact ? 3 : 5;
    f.padding = QMarginsF(h, v, h, v);
    if (pill && st.enabled) {
        f.shadow = black(pressed ? 0.12 : hovered ? 0.26 : 0.20);
    }
    f.shadowBlur = pressed ? 0.5 : hovered ? 2.5 : 1.5;
    f.shadowOffset = QPointF(0, pressed ? 0.5 : hovered ? 1.5 : 1.0);
    // A hard shadow is tested first, so its square border also replaces the gradient rim of a
    // pill.
    if (hard > 0) {
        f.rim = ButtonFace::Rim::squareBorder;
        f.rimColor = c.border.color();
        f.rimWidth = s.borderWidth;
    } else if (pill && st.enabled) {
        f.rim = ButtonFace::Rim::gradient;
        f.rimColor = white(hovered ? 0.28 : 0.14);
        f.rimBottom = Qt::transparent;
        f.rimWidth = 1;
    }
    if (depth > 0) {
        f.base = c.accent.color();
        f.baseOverlay = black(0.2);
        // paintButton shifts the base along with the face, so this offset shrinks to compensate.
        // At depth 3 the base sits at 0 + 3 when at rest and 2 + 1 when pressed, and so appears to
        // stand still.
        f.baseOffset = QPointF(0, pressed && !st.reduceMotion ? 1 : depth);
    } else if (hard > 0 && st.enabled && (!pressed || st.reduceMotion)) {
        // With reduced motion the face does not move onto its shadow, so the shadow stays visible
        // during a press.
        f.base = (c.shadow ? *c.shadow : c.border).color();
        f.baseOffset = QPointF(hard - 1, hard - 1);
    } else if (hard > 0) {
        // A fully transparent base is skipped when painting. Keeping the same offset lets a blend
        // between the two states fade the shadow without changing its distance from the face.
        f.base = QColor(0, 0, 0, 0);
        f.baseOffset = QPointF(hard - 1, hard - 1);
    }
    f.offset = QPointF(hard > 0 ? pressOffset : 0, pressOffset);
    // Shrinking is the press effect for faces with neither depth nor a hard shadow, which already
    // move.
    f.scale = pressed && hard == 0 && depth == 0 && !st.reduceMotion ? 0.98 : 1.0;
    // Reserves the strip the base shows in. It does not depend on the press, so the button keeps
    // its height.
    f.bottomPadding = depth;
    return f;
}

// Builds both terrazzo looks. The prominent one takes its colours from the primary material, or
// from the accent pair when there is none; the destructive ink applies to the plain one alone.
ButtonFace terrazzoFace(const ThemeDefinition& def, bool dark, bool prominent, bool pressed, bool hovered,
                        const ButtonState& st) {
    const ThemeColors& c = def.colors(dark);
    ButtonFace f;
    f.radius = def.style.controlRadius;
    QColor face, ink;
    if (prominent) {
        face = c.primaryMaterial ? c.primaryMaterial->top.color() : c.accent.color();
        ink = c.primaryMaterial ? c.primaryMaterial->text.color() : c.onAccent.color();
    } else {
        face = c.card.color();
        ink = (st.destructive ? c.removed : c.foreground).color();
    }
    const double points = st.compact ? 11.5 : 12.5;
    f.font = ThemeFonts::font(def.style, points, prominent ? QFont::DemiBold : QFont::Normal);
    f.text = st.enabled ? ink : c.tertiaryText.color();
    const double h = st.compact ? 9 : 12;
    const double v = st.compact ? 3 : 5;
    f.padding = QMarginsF(h, v, h, v);
    f.fill = st.enabled ? face : c.selectedFill.color();
    if (st.enabled) {
        QColor tint = ink;
        // The wash is the ink itself at 8% when pressed and 3.5% when hovered. At rest its alpha
        // is 0, and paintButton skips it.
        tint.setAlphaF(float(ink.alphaF() * (pressed ? 0.08 : hovered ? 0.035 : 0)));
        f.tint = tint;
    }
    f.shadow = st.enabled ? black(dark ? 0.22 : 0.10) : black(0);
    f.shadowBlur = pressed ? 0.5 : 2;
    f.shadowOffset = QPointF(0, pressed ? 0 : 1.5);
    f.rim = ButtonFace::Rim::border;
    f.rimColor = c.border.color();
    f.rimWidth = 1;
    f.offset = QPointF(0, pressed && st.enabled && !st.reduceMotion ? 1 : 0);
    return f;
}

// The glass fill is translucent white whatever the theme's colours are, so what lies behind the
// button shows through; the theme still supplies the text colour and font.
ButtonFace glassFace(const ThemeDefinition& def, bool dark, bool pressed, bool hovered, const ButtonState& st) {
    const ThemeColors& c = def.colors(dark);
    ButtonFace f;
    f.capsule = true;
    f.text = (st.enabled ? (st.destructive ? c.removed : c.foreground) : c.tertiaryText).color();
    f.font = ThemeFonts::font(def.style, st.compact ? 11.5 : 12.5, QFont::Medium);
    const double h = st.compact ? 9 : 12;
    f.padding = QMarginsF(h, 0, h, 0);
    // There is no vertical padding, so this minimum sets the height unless the font is taller.
    f.minHeight = st.compact ? 20 : 24;
    const bool lit = hovered && st.enabled;
    f.fill = white(dark ? (lit ? 0.12 : 0.07) : (lit ? 0.8 : 0.55));
    f.shadow = st.enabled ? black(dark ? 0.3 : 0.06) : black(0);
    f.shadowBlur = pressed ? 0.5 : 1.5;
    f.shadowOffset = QPointF(0, pressed ? 0 : 1);
    f.rim = ButtonFace::Rim::gradient;
    f.rimColor = white(dark ? 0.14 : 0.95);
    f.rimBottom = black(dark ? 0.3 : 0.08);
    f.rimWidth = 1;
    f.scale = pressed && st.enabled && !st.reduceMotion ? 0.98 : 1.0;
    return f;
}

// Hover is not a parameter, since this look does not react to it. A press swaps the fill, and
// without reduced motion it also moves the key.
ButtonFace pixelFace(const ThemeDefinition& def, bool dark, bool pressed, const ButtonState& st) {
    const ThemeColors& c = def.colors(dark);
    ButtonFace f;
    const double pressOffset = pressed && !st.reduceMotion ? 2 : 0;
    f.text = (st.enabled ? (st.destructive ? c.removed : c.foreground) : c.tertiaryText).color();
    f.font = ThemeFonts::font(def.style, st.compact ? 11 : 12, QFont::Normal);
    const double h = st.compact ? 7 : 10;
    f.padding = QMarginsF(h, 0, h, 0);
    f.minHeight = st.compact ? 20 : 24;
    f.fill = (pressed ? c.hover : c.card).color();
    f.rim = ButtonFace::Rim::squareBorder;
    f.rimColor = c.border.color(st.enabled ? 1.0 : 0.4);
    f.rimWidth = 1.5;
    f.base = st.enabled ? (c.shadow ? *c.shadow : c.border).color() : QColor(0, 0, 0, 0);
    f.baseSquare = true;
    // The two offsets add up to 2 in both states: 0 + 2 at rest, 2 + 0 when pressed. The square
    // shadow therefore stays in place and the key slides over it.
    f.baseOffset = QPointF(2 - pressOffset, 2 - pressOffset);
    f.offset = QPointF(pressOffset, pressOffset);
    // Space at the right and bottom for the shadow and the pressed key, which both reach 2 points
    // past the resting face.
    f.room = QMarginsF(0, 0, 2, 2);
    return f;
}

// Builds the face of one extreme state. The two flags are used in place of the fractional amounts
// in st, so animatedFace can ask for states the button is not in.
ButtonFace faceAt(ButtonLook look, const ThemeDefinition& def, bool dark, bool pressed, bool hovered,
                  const ButtonState& st) {
    // The press and hover of a disabled button show nothing.
    if (!st.enabled) pressed = hovered = false;
    switch (look) {
    case ButtonLook::prominent: return prominentFace(def, dark, pressed, hovered, st);
    case ButtonLook::terrazzo: return terrazzoFace(def, dark, false, pressed, hovered, st);
    case ButtonLook::terrazzoProminent: return terrazzoFace(def, dark, true, pressed, hovered, st);
    case ButtonLook::glassPill: return glassFace(def, dark, pressed, hovered, st);
    case ButtonLook::pixelKey: return pixelFace(def, dark, pressed, st);
    case ButtonLook::system: break;
    }
    // The system look has no builder of its own and gets the prominent face here.
    return prominentFace(def, dark, pressed, hovered, st);
}

QColor mix(const QColor& a, const QColor& b, double t) {
    // The end colours are returned as they are, without a round trip through floating-point
    // channels.
    if (t <= 0) return a;
    if (t >= 1) return b;
    auto l = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(l(a.redF(), b.redF()), l(a.greenF(), b.greenF()), l(a.blueF(), b.blueF()),
                            l(a.alphaF(), b.alphaF()));
}
double mixd(double a, double b, double t) { return a + (b - a) * t; }
QPointF mixp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }

} // namespace

// The still version: amounts of one half or more count as fully pressed or hovered.
ButtonFace buttonFace(ButtonLook look, const ThemeDefinition& def, bool dark, const ButtonState& st) {
    return faceAt(look, def, dark, st.pressed >= 0.5, st.hovered >= 0.5, st);
}

ButtonFace blend(const ButtonFace& a, const ButtonFace& b, double t) {
    // Fields not interpolated below, such as font, padding, capsule, room and rim kind, switch
    // from a to b at the halfway point.
    ButtonFace f = t < 0.5 ? a : b;
    f.radius = mixd(a.radius, b.radius, t);
    f.fill = mix(a.fill, b.fill, t);
    f.tint = mix(a.tint, b.tint, t);
    f.text = mix(a.text, b.text, t);
    f.shadow = mix(a.shadow, b.shadow, t);
    f.shadowBlur = mixd(a.shadowBlur, b.shadowBlur, t);
    f.shadowOffset = mixp(a.shadowOffset, b.shadowOffset, t);
    f.rimColor = mix(a.rimColor, b.rimColor, t);
    f.rimBottom = mix(a.rimBottom, b.rimBottom, t);
    f.base = mix(a.base, b.base, t);
    f.baseOverlay = mix(a.baseOverlay, b.baseOverlay, t);
    f.baseOffset = mixp(a.baseOffset, b.baseOffset, t);
    f.offset = mixp(a.offset, b.offset, t);
    f.scale = mixd(a.scale, b.scale, t);
    return f;
}

ButtonFace animatedFace(ButtonLook look, const ThemeDefinition& def, bool dark, const ButtonState& st) {
    // Amounts beyond the range, such as 1.05, are cut to the end value, so they cannot push the
    // blended offsets and scales past their extremes.
    const double h = std::clamp(st.hovered, 0.0, 1.0);
    const double p = std::clamp(st.pressed, 0.0, 1.0);
    // At an exact extreme one face is enough, which saves building four and blending them.
    if ((h == 0 || h == 1) && (p == 0 || p == 1)) return faceAt(look, def, dark, p == 1, h == 1, st);
    // Hover is blended first within each press state, then the two results by press. An enabled
    // pixel key at half press gets an offset of 1 and a base offset of 1, so its shadow still sits
    // at 2.
    const ButtonFace rest = blend(faceAt(look, def, dark, false, false, st), faceAt(look, def, dark, false, true, st), h);
    const ButtonFace down = blend(faceAt(look, def, dark, true, false, st), faceAt(look, def, dark, true, true, st), h);
    return blend(rest, down, p);
}

QSizeF buttonSize(const ButtonFace& face, const QString& text) {
    const QFontMetricsF fm(face.font);
    const double w = ThemePainter::labelWidth(text, face.font) + face.padding.left() + face.padding.right();
    // The minimum competes with font height plus padding: a glass face with a 16-point-high font
    // needs 16 but gets 24.
    const double h = std::max(face.minHeight, fm.height() + face.padding.top() + face.padding.bottom());
    return QSizeF(std::ceil(w + face.room.left() + face.room.right()),
                  std::ceil(h + face.bottomPadding + face.room.top() + face.room.bottom()));
}

void paintButton(QPainter& p, const QRectF& bounds, const ButtonFace& f, const QString& text) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRectF faceRect = bounds.marginsRemoved(f.room);
    faceRect.setBottom(faceRect.bottom() - f.bottomPadding);
    // Half the height of the reduced face, so a capsule's ends stay round whatever its size.
    const double radius = f.capsule ? faceRect.height() / 2 : f.radius;

    // Moves the origin to the shifted centre, scales, and moves it back, so shrinking happens
    // around the middle. Everything below is drawn under this transform, including base and
    // shadow.
    p.translate(faceRect.center() + f.offset);
    p.scale(f.scale, f.scale);
    p.translate(-faceRect.center());

    // The base goes first, so the face covers it and just the part that sticks out remains
    // visible.
    if (f.base.alpha() > 0) {
        const QRectF b = faceRect.translated(f.baseOffset);
        const double r = f.baseSquare ? 0 : radius;
        p.fillPath(ThemePainter::roundedRect(b, r), f.base);
        if (f.baseOverlay.alpha() > 0) p.fillPath(ThemePainter::roundedRect(b, r), f.baseOverlay);
    }
    if (f.shadow.alpha() > 0) ThemePainter::paintShadow(p, faceRect, radius, f.shadow, f.shadowBlur, f.shadowOffset);
    const QPainterPath shape = ThemePainter::roundedRect(faceRect, radius);
    p.fillPath(shape, f.fill);
    if (f.tint.alpha() > 0) p.fillPath(shape, f.tint);
    switch (f.rim) {
    case ButtonFace::Rim::none: break;
    case ButtonFace::Rim::border: ThemePainter::strokeInside(p, faceRect, radius, f.rimColor, f.rimWidth); break;
    // The radius is 0 here even when the fill is rounded.
    case ButtonFace::Rim::squareBorder: ThemePainter::strokeInside(p, faceRect, 0, f.rimColor, f.rimWidth); break;
    case ButtonFace::Rim::gradient: {
        // Runs down the height of the face, from rimColor at the top edge to rimBottom at the
        // bottom.
        QLinearGradient g(faceRect.topLeft(), faceRect.bottomLeft());
        g.setColorAt(0, f.rimColor);
        g.setColorAt(1, f.rimBottom);
        ThemePainter::strokeInside(p, faceRect, radius, QBrush(g), f.rimWidth);
        break;
    }
    }
    ThemePainter::drawLabel(p, faceRect.marginsRemoved(f.padding), text, f.font, f.text);
    p.restore();
}

} // namespace tovak
