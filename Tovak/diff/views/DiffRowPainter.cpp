/*
 * Draws a run of diff rows either as one unified column or as two side-by-side columns with a
 * one-pixel divider. paintRows() cuts the range to rows that exist and calls paintCell() for each
 * cell, which paints backgrounds, check box, numbers and sign directly and takes the text from
 * layoutFor(). Laid-out texts sit in a map, and a list of the same keys records how recently each
 * was used; both must change together, since each map entry holds its position in the list.
 */
#include "Tovak/diff/views/DiffRowPainter.h"

#include "Tovak/theme/ThemeFonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovak {

namespace {

// Clamps first because some callers multiply by diffWash, which can push the product past 1: a
// wash of 4 times 0.32 gives 1.28, used as 1.
QColor alpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(std::clamp(a, 0.0, 1.0)));
    return c;
}

// A shown text without the carriage return the stored line may keep.
QString shown(const std::string& text) {
    // The size is passed along, so a NUL inside the text does not cut it short. Only one trailing
    // carriage return goes: "abc\r" becomes the three units "abc", while one inside the text
    // stays.
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (s.endsWith(QLatin1Char('\r'))) s.chop(1);
    return s;
}

} // namespace

DiffRowPainter::DiffRowPainter()
    : textFont_(ThemeFonts::systemFont(12, QFont::Normal, ThemeStyle::Typeface::monospaced)),
      numberFont_(ThemeFonts::systemFont(10, QFont::Normal, ThemeStyle::Typeface::monospaced)),
      metaFont_(ThemeFonts::systemFont(10, QFont::Normal, ThemeStyle::Typeface::monospaced)) {
    // One advance can stand for a column because the text font is monospaced.
    characterWidth_ = QFontMetricsF(textFont_).horizontalAdvance(QStringLiteral("M"));
}

// Goes through shown(), so offsets count in the same string that layoutFor() lays out. Units are
// UTF-16: a character outside the basic plane counts as two. A count beyond the end gives the full
// width.
double DiffRowPainter::measure(const std::string& text, std::int64_t units) const {
    const QString s = shown(text);
    return QFontMetricsF(textFont_).horizontalAdvance(s.left(static_cast<qsizetype>(units)));
}

void DiffRowPainter::forget(const std::string& canvasKey) {
    // The added bar keeps one key from matching another that merely starts with it: forgetting "a"
    // drops "a|u0|0" but leaves "ab|u0|0".
    const std::string prefix = canvasKey + "|";
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->first.compare(0, prefix.size(), prefix) == 0) {
            // The list node goes first, because its iterator is stored in the map entry that the
            // next line destroys.
            ages_.erase(it->second.age);
            it = cache_.erase(it);
        } else {
            ++it;
        }
    }
}

void DiffRowPainter::clear() {
    cache_.clear();
    ages_.clear();
}

// Returns the kept layout or builds one, and marks it as most recently used either way. The
// reference lasts until that entry is evicted or forgotten, so use it before the next call. The
// key carries no colours: a kept layout shows the tints it was built with until it is dropped.
const QTextLayout& DiffRowPainter::layoutFor(const std::string& key, const DiffRowsModel::CellPaint& cell, bool meta,
                                             const DiffRowColors& colors) {
    if (auto it = cache_.find(key); it != cache_.end()) {
        // splice moves the node without copying it, so the iterator stored in the entry stays
        // valid.
        ages_.splice(ages_.begin(), ages_, it->second.age);
        return *it->second.layout;
    }
    auto layout = std::make_unique<QTextLayout>(shown(cell.text), meta ? metaFont_ : textFont_);
    QList<QTextLayout::FormatRange> formats;
    const bool addition = cell.kind == DiffLineKind::addition;
    const QColor tokenTint = alpha(addition ? colors.added : colors.removed, colors.diffWash * 0.32);
    // Ranges count UTF-16 units, which is also how QTextLayout counts, so they need no conversion.
    for (const Utf16Range& r : cell.changedRanges) {
        QTextLayout::FormatRange f;
        f.start = static_cast<int>(r.location);
        f.length = static_cast<int>(r.length);
        f.format.setBackground(tokenTint);
        formats.append(f);
    }
    if (cell.searchRange) {
        QTextLayout::FormatRange f;
        f.start = static_cast<int>(cell.searchRange->location);
        f.length = static_cast<int>(cell.searchRange->length);
        f.format.setBackground(alpha(colors.accent, 0.6));
        formats.append(f);
    }
    layout->setFormats(formats);
    // Keeps the shaped text after endLayout(), so that later draws can reuse it.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    // Only one line is ever created, so its width must exceed any real text; a narrower line would
    // wrap and the rest would never be drawn.
    if (line.isValid()) line.setLineWidth(1e7);
    layout->endLayout();
    ages_.push_front(key);
    auto& entry = cache_[key];
    entry.layout = std::move(layout);
    entry.age = ages_.begin();
    // The new key is at the front and eviction takes from the back, so the entry returned below
    // survives. The map entry is erased before pop_back() because the key is read from the list
    // node.
    while (cache_.size() > cacheLimit) {
        cache_.erase(ages_.back());
        ages_.pop_back();
    }
    return *entry.layout;
}

void DiffRowPainter::paintRows(QPainter& p, const DiffRowsModel& model, QPointF origin, std::int64_t first,
                               std::int64_t last, const DiffRowColors& colors) {
    // Callers may pass a range that overshoots: with 40 rows, -2 to 500 becomes 0 to 39. An empty
    // model gives last = -1 and returns just below.
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, model.rowCount() - 1);
    if (last < first) return;
    const double rowHeight = DiffRowsModel::rowHeight;
    const double top = origin.y() + static_cast<double>(first) * rowHeight;
    const double height = static_cast<double>(last - first + 1) * rowHeight;
    if (model.unified()) {
        for (auto row = first; row <= last; ++row)
            paintCell(p, model, row, 0, origin.x(), origin.y() + static_cast<double>(row) * rowHeight,
                      model.visibleWidth(0), colors);
        return;
    }
    const double columnWidth = model.columnWidth();
    for (int column = 0; column < 2; ++column) {
        // The extra pixel leaves room for the divider: with a column width of 300, the columns
        // start at 0 and 301 and the divider fills 300 to 301.
        const double x = origin.x() + (column == 0 ? 0 : columnWidth + 1);
        p.save();
        // Intersecting keeps whatever clip the caller has set, and confines each cell's fills and
        // numbers to its own column.
        p.setClipRect(QRectF(x, top, columnWidth, height), Qt::IntersectClip);
        for (auto row = first; row <= last; ++row)
            paintCell(p, model, row, column, x, origin.y() + static_cast<double>(row) * rowHeight, columnWidth, colors);
        p.restore();
    }
    p.fillRect(QRectF(origin.x() + columnWidth, top, 1, height), alpha(colors.foreground, 0.18));
}

// Paints from back to front: background, check box, numbers, sign, then text. An absent cell gets
// only its fill and optional hatching and returns early.
void DiffRowPainter::paintCell(QPainter& p, const DiffRowsModel& model, std::int64_t row, int column, double x, double y,
                               double width, const DiffRowColors& colors) {
    const double rowHeight = DiffRowsModel::rowHeight;
    const QRectF rect(x, y, width, rowHeight);
    const DiffRowsModel::CellPaint cell = model.paint(row, column);
    if (cell.absent) {
        p.fillRect(rect, alpha(colors.foreground, 0.035));
        if (cell.hatched) {
            p.save();
            p.setClipRect(rect, Qt::IntersectClip);
            p.setPen(QPen(alpha(colors.foreground, 0.075), 1));
            // Each stroke rises 22 pixels to the right, so the first starts 22 to the left of the
            // cell; otherwise the upper left corner would stay bare. The clip cuts off what sticks
            // out.
            for (double s = rect.left() - 22; s < rect.right(); s += 9)
                p.drawLine(QPointF(s, rect.bottom()), QPointF(s + 22, rect.top()));
            p.restore();
        }
        return;
    }
    const bool change = cell.kind == DiffLineKind::addition || cell.kind == DiffLineKind::deletion;
    const bool meta = cell.kind == DiffLineKind::meta;
    if (change) {
        // Selection replaces the added or removed wash, while a preview is laid over either one,
        // so a selected preview row looks stronger than a merely selected one.
        if (cell.selected) p.fillRect(rect, alpha(colors.accent, 0.2));
        else if (cell.kind == DiffLineKind::addition) p.fillRect(rect, alpha(colors.added, colors.diffWash * 0.11));
        else p.fillRect(rect, alpha(colors.removed, colors.diffWash * 0.10));
        if (cell.preview) {
            p.fillRect(rect, alpha(colors.accent, 0.2));
            p.fillRect(QRectF(x, y, 2, rowHeight), alpha(colors.accent, 0.85));
        }
        // Dims the box when the model allows no selection: the empty outline drops from 0.55 to
        // 0.22 opacity.
        const double factor = model.canSelect() ? 1 : 0.4;
        const QRectF box(x + 6.5, y + 5.5, 11, 11);
        // Antialiasing, pen and brush are limited to the box, so the drawing after it starts from
        // the earlier state.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        if (cell.selected) {
            QPainterPath path;
            path.addRoundedRect(box, 2.5, 2.5);
            p.fillPath(path, alpha(colors.accent, factor));
            QPainterPath check;
            check.moveTo(box.left() + 2.5, box.center().y());
            check.lineTo(box.left() + 4.7, box.bottom() - 2.5);
            check.lineTo(box.right() - 2.2, box.top() + 2.8);
            p.strokePath(check, QPen(colors.onAccent, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        } else {
            p.setPen(QPen(alpha(colors.secondaryText, 0.55 * factor), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 2.5, 2.5);
        }
        p.restore();
    }
    p.setFont(numberFont_);
    p.setPen(colors.secondaryText);
    // Right-aligns a number against a fixed edge, so that digits line up between rows and longer
    // numbers grow to the left.
    const auto number = [&](std::int64_t n, double end) {
        p.drawText(QRectF(x, y, end - x, rowHeight), Qt::AlignRight | Qt::AlignVCenter, QString::number(n));
    };
    if (cell.oldNumber) number(*cell.oldNumber, x + 64);
    if (cell.newNumber) number(*cell.newNumber, x + 111);
    const bool unified = model.unified();
    const QFontMetricsF textMetrics(textFont_);
    if (change) {
        p.setFont(textFont_);
        p.setPen(cell.kind == DiffLineKind::addition ? colors.added : colors.removed);
        // The sign starts 9 pixels after a number edge: 111 + 9 in unified mode, 64 + 9 side by
        // side.
        p.drawText(QPointF(x + (unified ? 120 : 73), y + 3 + textMetrics.ascent()), QString::fromUtf8(cell.sign.c_str()));
    }
    const double textStart = x + DiffRowsModel::textStart(unified);
    p.save();
    // Text scrolled sideways moves left by the column's offset, and this clip keeps it off the
    // numbers and sign. The lower bound of zero covers a cell narrower than its gutter.
    p.setClipRect(QRectF(textStart, y, std::max(0.0, x + width - textStart), rowHeight), Qt::IntersectClip);
    // Row 12 of rows key "k" in unified mode gives "k|u12|0", and a search hit at 4 of length 3
    // appends "|4+3". The mode is included because one row number can mean different cells in the
    // two modes. Selection and preview are left out, since they are painted outside the layout.
    std::string key = model.rowsKey();
    key += unified ? "|u" : "|s";
    key += std::to_string(row) + "|" + std::to_string(column);
    if (cell.searchRange) key += "|" + std::to_string(cell.searchRange->location) + "+" + std::to_string(cell.searchRange->length);
    const QTextLayout& layout = layoutFor(key, cell, meta, colors);
    const QFontMetricsF metrics(meta ? metaFont_ : textFont_);
    p.setPen(meta ? colors.secondaryText : colors.foreground);
    // The scroll offset is applied only here, so it needs no place in the key. The layout's
    // formats set backgrounds alone, so the glyphs take the pen chosen above.
    layout.draw(&p, QPointF(textStart - model.offset(column), y + (rowHeight - metrics.height()) / 2 + 1));
    p.restore();
}

} // namespace tovak
