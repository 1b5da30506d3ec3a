/*
 * Measures and draws one line of text whose digits share a cell width. The text is cut into units,
 * unitWidth() gives each its advance, and both width() and draw() step by that same advance, so
 * alignment computed from the sum matches what is drawn. paint() works on top of draw(): it either
 * hands the whole text to the content's transition or treats the line cell by cell. The one piece
 * of shared state is the width cache in cellWidth(), which has no lock, so calls belong on one
 * thread.
 */
#include "Tovak/theme/views/TabularDigits.h"

#include "Tovak/theme/views/MotionContent.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace tovak::TabularDigits {

namespace {

// ASCII digits only: a full-width or other script's digit keeps its own advance.
bool isDigit(const QString& unit) { return unit.size() == 1 && unit[0] >= u'0' && unit[0] <= u'9'; }

// The text cut into what is placed on its own: single characters, a surrogate pair kept whole.
std::vector<QString> units(const QString& text) {
    std::vector<QString> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate at the very end of the text has no partner and stays a unit of one, so
        // mid() never reaches past the end.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        out.push_back(text.mid(i, n));
        i += n - 1;
    }
    return out;
}

double unitWidth(const QString& unit, const QFontMetricsF& fm, double cell) {
    return isDigit(unit) ? cell : fm.horizontalAdvance(unit);
}

double leftFor(const QRectF& rect, double width, Qt::Alignment align) {
    // Right is tested before centre, and anything else counts as leading. Text wider than the
    // rectangle sticks out on the left here, as nothing clips or elides it.
    if (align & Qt::AlignRight) return rect.right() - width;
    if (align & Qt::AlignHCenter) return rect.center().x() - width / 2;
    return rect.left();
}

double baselineFor(const QRectF& rect, const QFontMetricsF& fm, Qt::Alignment align) {
    if (align & Qt::AlignTop) return rect.top() + fm.ascent();
    if (align & Qt::AlignBottom) return rect.bottom() - fm.descent();
    // With a height of 20, an ascent of 11 and a descent of 3, the line starts at 3 and the
    // baseline falls at 14.
    return rect.top() + (rect.height() - fm.height()) / 2 + fm.ascent();
}

// One unit in its cell: a digit centred in it, anything else from its leading edge.
void drawUnit(QPainter& p, const QString& unit, double left, double baseline, const QFontMetricsF& fm, double cell) {
    const double x = isDigit(unit) ? left + (cell - fm.horizontalAdvance(unit)) / 2 : left;
    p.drawText(QPointF(x, baseline), unit);
}

} // namespace

double cellWidth(const QFont& font) {
    // Painting asks for the same few fonts every frame.
    static QHash<QString, double> cache;
    const QString key = font.key();
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    const QFontMetricsF fm(font);
    double widest = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d) widest = std::max(widest, fm.horizontalAdvance(QChar(d)));
    cache.insert(key, widest);
    return widest;
}

double width(const QString& text, const QFont& font) {
    const QFontMetricsF fm(font);
    const double cell = cellWidth(font);
    double w = 0;
    for (const QString& unit : units(text)) w += unitWidth(unit, fm, cell);
    return w;
}

void draw(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color, Qt::Alignment align) {
    if (text.isEmpty()) return;
    const QFontMetricsF fm(font);
    const double cell = cellWidth(font);
    p.save();
    p.setFont(font);
    p.setPen(color);
    double x = leftFor(rect, width(text, font), align);
    const double baseline = baselineFor(rect, fm, align);
    for (const QString& unit : units(text)) {
        drawUnit(p, unit, x, baseline, fm, cell);
        x += unitWidth(unit, fm, cell);
    }
    p.restore();
}

void paint(QPainter& p, const MotionContent& content, const QRectF& rect, const QFont& font, const QColor& color,
           Qt::Alignment align) {
    const QString now = content.content().toString();
    const QString before = content.previous().toString();
    const std::vector<QString> nowUnits = units(now), beforeUnits = units(before);
    // 9 → 10 changes the unit count, so the whole text plays the transition; 11 → 10 keeps it, and
    // only the second cell rolls.
    if (!content.transitioning() || content.effective().kind != ContentTransition::Kind::numericText ||
        nowUnits.size() != beforeUnits.size()) {
        content.paint(p, rect, [&](QPainter& q, const QRectF& r, const QVariant& v) { draw(q, r, v.toString(), font, color, align); });
        return;
    }
    // Same length: the cells stay put, the ones that changed roll in place.
    const QFontMetricsF fm(font);
    const double cell = cellWidth(font);
    double x = leftFor(rect, width(now, font), align);
    for (size_t i = 0; i < nowUnits.size(); ++i) {
        const double w = unitWidth(nowUnits[i], fm, cell);
        const QRectF box(x, rect.top(), w, rect.height());
        if (nowUnits[i] == beforeUnits[i]) {
            draw(p, box, nowUnits[i], font, color, Qt::AlignLeft | (align & Qt::AlignVertical_Mask));
        } else {
            content.paint(p, box, [&](QPainter& q, const QRectF& r, const QVariant& v) {
                // The callback receives a whole text, so it is cut again to find unit i; the
                // bounds check covers a value shorter than the current one.
                const std::vector<QString> u = units(v.toString());
                if (i < u.size()) draw(q, r, u[i], font, color, Qt::AlignHCenter | (align & Qt::AlignVertical_Mask));
            });
        }
        x += w;
    }
}

} // namespace tovak::TabularDigits
