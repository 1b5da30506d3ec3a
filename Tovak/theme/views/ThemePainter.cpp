/*
 * Draws the shared pieces from a rectangle plus the style numbers and colours of the environment
 * passed in. Shape helpers build paths, paintShadow and strokeInside fill them, and the theme
 * parts combine these by switching on the style's tabs or selection, with a card radius of 0
 * standing for the square look. applyPress leaves its changes on the painter, so its caller saves
 * before it and restores after the content. Text layouts and shadow images live in static caches
 * without a lock, so drawing through them belongs on one thread.
 */
#include "Tovak/theme/views/ThemePainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>
#include <QRadialGradient>
#include <QHash>
#include <QHashFunctions>

#include <unordered_map>

#include <algorithm>
#include <cmath>

namespace tovak::ThemePainter {

// The radius is capped at half the shorter side, so 20 on a 100 by 24 rectangle becomes 12 and the
// ends turn into half circles. A radius of 0 or less gives plain corners.
QPainterPath roundedRect(const QRectF& r, double radius) {
    QPainterPath path;
    const double rr = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (rr <= 0) path.addRect(r);
    else path.addRoundedRect(r, rr, rr);
    return path;
}

QPainterPath capsule(const QRectF& r) { return roundedRect(r, std::min(r.width(), r.height()) / 2); }

QRectF inset(const QRectF& r, double d) { return r.adjusted(d, d, -d, -d); }

namespace {
// Returns a reference into the cache, good only until the next call: a miss may clear or rehash
// the table. Use the result before asking for another label.
QStaticText& staticText(const QString& text, const QFont& font) {
    static QHash<QString, QStaticText> cache;
    // The separator keeps the font key and the text apart, so two different pairs cannot run
    // together into one key.
    const QString key = font.key() + QLatin1Char('\x1f') + text;
    auto it = cache.find(key);
    if (it == cache.end()) {
        // There is no ageing: the miss that finds more than 1024 entries drops them all, and
        // labels still in use are laid out again on their next paint.
        if (cache.size() > 1024) cache.clear();
        QStaticText st(text);
        st.setTextFormat(Qt::PlainText);
        st.setPerformanceHint(QStaticText::AggressiveCaching);
        // Laying out with the font here is what makes size() right for both labelWidth and
        // drawLabel before anything has been drawn.
        st.prepare(QTransform(), font);
        it = cache.insert(key, st);
    }
    return *it;
}
} // namespace

double labelWidth(const QString& text, const QFont& font) { return staticText(text, font).size().width(); }

void drawLabel(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
               Qt::Alignment align) {
    if (text.isEmpty()) return;
    QStaticText& st = staticText(text, font);
    const QSizeF size = st.size();
    p.save();
    p.setFont(font);
    p.setPen(color);
    // One unit of slack keeps a label from being elided over rounding: a width of 50.8 in a
    // rectangle of 50 is still drawn whole, 51.2 is elided. Only the elided text is laid out
    // afresh on each paint.
    if (size.width() > rect.width() + 1) {
        const QFontMetricsF fm(font);
        p.drawText(rect, int(align) | Qt::TextSingleLine, fm.elidedText(text, Qt::ElideRight, rect.width()));
    } else {
        const double x = (align & Qt::AlignHCenter) ? rect.left() + (rect.width() - size.width()) / 2
                         : (align & Qt::AlignRight) ? rect.right() - size.width()
                                                    : rect.left();
        const double y = rect.top() + (rect.height() - size.height()) / 2;
        p.drawStaticText(QPointF(x, y), st);
    }
    p.restore();
}

namespace {
// Fills the same shape several times, each a step smaller, so coverage builds up towards the
// middle. It uses the painter's own antialiasing setting, so callers turn that on first.
void paintShadowLayers(QPainter& p, const QRectF& base, double radius, const QColor& color, double blur) {
    // Layers from the widest to the shape itself; their alphas add up to the colour's at the
    // centre and thin out over about `blur` points around the edge.
    const int layers = std::clamp(int(std::ceil(blur / 2)), 2, 5);
    QColor layer = color;
    // Solves 1 - (1 - a)^n = alpha for one layer, because stacked translucent fills multiply what
    // they let through. For alpha 0.08 and two layers each gets about 0.041, and both together
    // give 0.08 again.
    layer.setAlphaF(float(1 - std::pow(1 - color.alphaF(), 1.0 / layers)));
    for (int i = layers; i >= 1; --i) {
        // The steps straddle the edge: blur 10 gives five layers grown by 5, 3, 1, -1 and -3. The
        // corner radius moves by the same amount so the outlines stay parallel, and stops at 0.
        const double grow = blur * (double(i) / layers - 0.5);
        p.fillPath(roundedRect(base.adjusted(-grow, -grow, grow, grow), std::max(0.0, radius + grow)), layer);
    }
}
} // namespace

void paintShadow(QPainter& p, const QRectF& rect, double radius, const QColor& color, double blur, QPointF offset) {
    if (color.alpha() == 0) return;
    const QRectF base = rect.translated(offset);
    // A blur this small is drawn as one hard-edged shape, which needs neither layers nor a cached
    // image.
    if (blur <= 0.75) {
        p.fillPath(roundedRect(base, radius), color);
        return;
    }
    // The same few shadows are painted on every frame: keep each as an image, keyed by everything
    // that shapes it, and draw that.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The widest layer grows by half the blur, so this margin holds it with room for antialiased
    // edges. Blur 1 gives a margin of 2 for a growth of 0.5.
    const double margin = std::ceil(blur) + 1;
    const QSizeF size = rect.size() + QSizeF(2 * margin, 2 * margin);
    // Images above 1.5 million device pixels would make the cache heavy, and a rotated or sheared
    // painter would resample the image, so both cases paint the layers directly.
    if (size.width() * size.height() * dpr * dpr > 1.5e6 || p.transform().type() > QTransform::TxScale) {
        paintShadowLayers(p, base, radius, color, blur);
        return;
    }
    struct Key {
        int w, h, r, blur, dpr;
        QRgb c;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return qHashMulti(0, k.w, k.h, k.r, k.blur, k.dpr, k.c);
        }
    };
    static std::unordered_map<Key, QImage, KeyHash> cache;
    // Lengths are keyed in quarter units, so widths 100 and 100.1 both become 400 and share one
    // image. The offset is left out because it only moves the image. Anything new that changes the
    // pixels must join the key, or a stale shadow is drawn.
    const Key key{int(std::lround(rect.width() * 4)), int(std::lround(rect.height() * 4)), int(std::lround(radius * 4)),
                  int(std::lround(blur * 4)), int(std::lround(dpr * 4)), color.rgba()};
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() > 256) cache.clear();
        QImage img((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        // A new QImage holds undefined pixels, so it must be cleared before translucent layers are
        // blended onto it. The pixel ratio is set before the painter opens, letting the drawing
        // below use logical units.
        img.fill(Qt::transparent);
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        paintShadowLayers(ip, QRectF(QPointF(margin, margin), rect.size()), radius, color, blur);
        // The painter must let go of the image before it is moved into the cache.
        ip.end();
        it = cache.emplace(key, std::move(img)).first;
    }
    p.drawImage(base.topLeft() - QPointF(margin, margin), it->second);
}

void strokeInside(QPainter& p, const QRectF& rect, double radius, const QBrush& brush, double width) {
    if (width <= 0) return;
    // The band between the outline and the outline inset by the width, filled: the same pixels
    // as a pen along the inset centre line, at a fraction of the raster cost of a stroke.
    QPainterPath band = roundedRect(rect, radius);
    // Where both outlines overlap, the odd-even rule cancels the fill and leaves only the ring.
    // Taking the width off the radius keeps the corners concentric: radius 8 with width 1 has an
    // inner radius of 7.
    band.addPath(roundedRect(inset(rect, width), std::max(0.0, radius - width)));
    band.setFillRule(Qt::OddEvenFill);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(band, brush);
    p.restore();
}

void strokeInside(QPainter& p, const QRectF& rect, double radius, const QColor& color, double width) {
    if (color.alpha() == 0) return;
    strokeInside(p, rect, radius, QBrush(color), width);
}

namespace {
using Tabs = ThemeStyle::Tabs;

QColor black(double a) { return QColor::fromRgbF(0, 0, 0, float(a)); }

void fillShape(QPainter& p, const QPainterPath& path, const QColor& c) {
    if (c.alpha() > 0) p.fillPath(path, c);
}
} // namespace

void paintThemedBackground(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, const QColor& fill,
                           ThemeCorner corner) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    fillShape(p, roundedRect(rect, radius(env.style(), corner)), fill);
    p.restore();
}

void applyPress(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, PressKind kind, double amount) {
    // Multiplies the opacity already set, so a press inside a faded parent stays faded.
    p.setOpacity(p.opacity() * (1 - 0.14 * amount));
    if (env.reduceMotion()) return;
    if (env.style().cardRadius == 0) {
        p.translate(amount, amount);
        return;
    }
    const double s = 1 - (kind == PressKind::control ? 0.02 : 0.01) * amount;
    // Moving the centre to the origin and back makes the scale act around the middle: at full
    // press a control 100 wide becomes 98, losing 1 on each side.
    p.translate(rect.center());
    p.scale(s, s);
    p.translate(-rect.center());
}

void paintSegmentThumb(QPainter& p, const QRectF& rect, const ThemeEnvironment& env) {
    const ThemeStyle& s = env.style();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (s.tabs) {
    case Tabs::capsule: {
        const double r = std::min(rect.width(), rect.height()) / 2;
        paintShadow(p, rect, r, black(0.08), 1, QPointF(0, 0.5));
        fillShape(p, capsule(rect), env.color(ThemeToken::card));
        break;
    }
    case Tabs::underline:
        p.fillRect(QRectF(rect.left(), rect.bottom() - 2, rect.width(), 2), env.color(ThemeToken::accent));
        break;
    case Tabs::fill:
    case Tabs::segmented: {
        // Square themes get alpha 0, on which paintShadow returns at once; they show the border
        // below instead.
        const double shadow = s.cardRadius == 0 ? 0 : s.tabs == Tabs::segmented ? 0.14 : 0.08;
        paintShadow(p, rect, s.controlRadius, black(shadow), 1, QPointF(0, 0.5));
        fillShape(p, roundedRect(rect, s.controlRadius), env.color(ThemeToken::card));
        if (s.cardRadius == 0) strokeInside(p, rect, 0, env.color(ThemeToken::border), s.borderWidth);
        break;
    }
    }
    p.restore();
}

double segmentTrackInset(const ThemeEnvironment& env) { return env.style().tabs == Tabs::underline ? 0 : 2; }

void paintSegmentTrack(QPainter& p, const QRectF& rect, const ThemeEnvironment& env) {
    const ThemeStyle& s = env.style();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (s.tabs == Tabs::capsule) fillShape(p, capsule(rect), env.color(ThemeToken::hover));
    else if (s.tabs != Tabs::underline) fillShape(p, roundedRect(rect, s.controlRadius), env.color(ThemeToken::hover));
    p.restore();
}

void paintTabBackground(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, bool selected, bool hovering) {
    const ThemeStyle& s = env.style();
    const ThemeToken token = selected ? ThemeToken::selectedFill : ThemeToken::hover;
    // An idle tab asks for opacity 0, and fillShape skips a colour whose alpha is 0. The underline
    // look does not react to hovering at all.
    const double opacity = selected || hovering ? 1 : 0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (s.tabs) {
    case Tabs::fill: fillShape(p, roundedRect(rect, s.controlRadius), env.color(token, opacity)); break;
    case Tabs::capsule: fillShape(p, capsule(rect), env.color(token, opacity)); break;
    case Tabs::underline:
        if (selected) p.fillRect(QRectF(rect.left(), rect.bottom() - 2, rect.width(), 2), env.color(ThemeToken::accent));
        break;
    case Tabs::segmented:
        // A selected segment is the same thumb the pickers use, so the two looks change together.
        if (selected) paintSegmentThumb(p, rect, env);
        else fillShape(p, roundedRect(rect, s.controlRadius), env.color(ThemeToken::hover, hovering ? 1 : 0));
        break;
    }
    p.restore();
}

void paintSelectedRowBackground(QPainter& p, const QRectF& row, const ThemeEnvironment& env, bool selected,
                                bool focused, bool inset) {
    if (!selected) return;
    const ThemeStyle& s = env.style();
    QRectF r = row;
    // The padding follows the style's own selection field, while the look drawn below comes from
    // selectionStyle for the current appearance. A row of 200 by 24 is filled as 188 by 22.
    if (s.selection != ThemeStyle::Selection::bar && inset) r = row.adjusted(6, 1, -6, -1);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (env.theme().selectionStyle(env.dark())) {
    case ThemeStyle::Selection::tint: fillShape(p, roundedRect(r, s.rowRadius), env.color(ThemeToken::selectedFill)); break;
    case ThemeStyle::Selection::bar:
        p.fillRect(r, env.color(ThemeToken::selectedFill));
        p.fillRect(QRectF(r.left(), r.top(), 2, r.height()), env.color(ThemeToken::accent));
        break;
    case ThemeStyle::Selection::solid:
        // Only the solid look tells a focused list from an unfocused one; the other two ignore the
        // flag.
        fillShape(p, roundedRect(r, s.rowRadius), env.color(focused ? ThemeToken::accent : ThemeToken::selectedFill));
        break;
    }
    p.restore();
}

void paintThemedCapsule(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, const QColor& fill, bool stroke) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (env.style().cardRadius == 0) {
        fillShape(p, roundedRect(rect, 0), fill);
        // Square themes draw the border whatever `stroke` says.
        strokeInside(p, rect, 0, env.color(ThemeToken::border), 1);
    } else {
        fillShape(p, capsule(rect), fill);
        if (stroke) strokeInside(p, rect, std::min(rect.width(), rect.height()) / 2, env.color(ThemeToken::border), 1);
    }
    p.restore();
}

void paintEditorFrame(QPainter& p, const QRectF& rect, const ThemeEnvironment& env) {
    const ThemeStyle& s = env.style();
    strokeInside(p, rect, s.controlRadius, env.color(ThemeToken::border), s.cardRadius == 0 ? 1.5 : 1);
}

void paintFloorTexture(QPainter& p, const QRectF& rect, const ThemeEnvironment& env) {
    const ThemeColors& c = env.colors();
    p.save();
    if (c.backdropGlow) {
        // The centre lies a tenth of the height above the top edge, so the glow falls from above
        // and is strongest at the top middle.
        const QPointF centre(rect.left() + rect.width() * 0.5, rect.top() - rect.height() * 0.1);
        QRadialGradient g(centre, 900);
        g.setColorAt(0, c.backdropGlow->color());
        // Fading to the same colour at opacity 0, not to plain transparent, keeps the hue steady
        // along the way.
        g.setColorAt(1, c.backdropGlow->color(0));
        p.fillRect(rect, g);
    }
    if (env.style().dither) {
        const QColor ink = c.foreground.color(env.dark() ? 0.035 : 0.04);
        // Each 4 by 4 cell gets two 2 by 2 squares on its diagonal, a checkerboard covering half
        // the area. An 8 by 8 rectangle takes four cells and eight fills, so the cost grows with
        // the area.
        for (double y = rect.top(); y < rect.bottom(); y += 4)
            for (double x = rect.left(); x < rect.right(); x += 4) {
                p.fillRect(QRectF(x, y, 2, 2), ink);
                p.fillRect(QRectF(x + 2, y + 2, 2, 2), ink);
            }
    }
    p.restore();
}

} // namespace tovak::ThemePainter
