#pragma once
// Paints the rows of one row canvas (a hunk, an untracked file's rows or an expanded context
// gap) into the diff list's viewport, from the ready-to-draw cells DiffRowsModel describes. Only
// the rows that meet the dirty stretch are drawn; each cell's text is turned into a QString and
// laid out once (QTextLayout with its token and search backgrounds) and kept by row, so
// scrolling back over a row or a horizontal scroll redraws without laying text out again.
#include "Tovak/diff/DiffRowsModel.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextLayout>

#include <list>
#include <memory>
#include <unordered_map>

class QPainter;

namespace tovak {

// The colours and factors one paint pass uses, read from the current theme once per pass.
struct DiffRowColors {
    QColor accent, onAccent, foreground, secondaryText, added, removed;
    double diffWash = 1;
};

class DiffRowPainter {
public:
    static constexpr size_t cacheLimit = 4096;

    DiffRowPainter();

    const QFont& textFont() const { return textFont_; }
    const QFont& numberFont() const { return numberFont_; }
    double characterWidth() const { return characterWidth_; }

    // Draws rows [first, last] of `model` with the canvas's top-left at `origin` (viewport
    // coordinates); `clipTop`/`clipBottom` bound the dirty stretch.
    void paintRows(QPainter& p, const DiffRowsModel& model, QPointF origin, std::int64_t first, std::int64_t last,
                   const DiffRowColors& colors);

    // The width of the first `units` UTF-16 units of a shown text in the text font.
    double measure(const std::string& text, std::int64_t units) const;

    // Laid-out texts are kept by canvas key, row and column; a canvas whose marks changed drops
    // its own (the layouts carry the search and token backgrounds).
    void forget(const std::string& canvasKey);
    void clear();
    size_t cachedLayouts() const { return cache_.size(); }

private:
    void paintCell(QPainter& p, const DiffRowsModel& model, std::int64_t row, int column, double x, double y,
                   double width, const DiffRowColors& colors);
    const QTextLayout& layoutFor(const std::string& key, const DiffRowsModel::CellPaint& cell, bool meta,
                                 const DiffRowColors& colors);

    struct Entry {
        std::unique_ptr<QTextLayout> layout;
        std::list<std::string>::iterator age;
    };
    QFont textFont_, numberFont_, metaFont_;
    double characterWidth_ = 7;
    std::unordered_map<std::string, Entry> cache_;
    std::list<std::string> ages_;  // most recently used first
};

} // namespace tovak
