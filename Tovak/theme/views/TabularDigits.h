#pragma once
// Numbers whose digits all take the same width, so a count that changes in place (11 → 10, 8 → 9)
// leaves the text around it where it was. Qt 6.4 cannot ask a font for its tabular figures, so
// the digits are set by hand: each one centred in a cell as wide as the font's widest digit,
// every other character at its own advance. Counts are short, so nothing here elides.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace tovak {

class MotionContent;

namespace TabularDigits {

// The widest advance of "0" to "9" in `font`: the cell every digit takes.
double cellWidth(const QFont& font);
// The width `text` takes with tabular digits.
double width(const QString& text, const QFont& font);
// One line of `text` in `rect`, aligned as asked (leading and vertically centred by default).
void draw(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// The text content of `content` with tabular digits: a number that keeps its length rolls only
// the cells that changed; any other change plays the content's transition on the whole text.
void paint(QPainter& p, const MotionContent& content, const QRectF& rect, const QFont& font, const QColor& color,
           Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

} // namespace TabularDigits
} // namespace tovak
