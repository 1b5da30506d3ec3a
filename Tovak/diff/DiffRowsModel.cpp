/*
 * Holds the state behind one canvas of diff rows and answers what to draw, what a point hits and
 * how far each column scrolls sideways. Rows, layout and geometry feed the column measurements,
 * which bound the horizontal offsets, so each of those setters ends by clamping. Side by side, a
 * row index points into the shared rows and column 0 or 1 picks the side; unified, it points into
 * a derived order and there is one cell a row. Several setters return whether anything changed.
 */
#include "Tovak/diff/DiffRowsModel.h"

#include "Tovak/diff/DiffSearch.h"
#include "Tovak/diff/SideBySideDisplayBudget.h"

#include "TovakCore/base/Utf8.h"

#include <algorithm>
#include <cmath>

namespace tovak {

void DiffRowsModel::setRows(std::shared_ptr<const std::vector<DiffRow>> rows, std::string key) {
    // The key alone decides whether rows are new: other rows under the same key are ignored, so
    // the key must change with the content.
    if (key == rowsKey_) return;
    rowsKey_ = std::move(key);
    // Null becomes an empty list, so the later dereferences of rows_ hold.
    rows_ = rows ? std::move(rows) : std::make_shared<const std::vector<DiffRow>>();
    rebuildOrder();
    measureColumns();
    // Clamping comes last because maxOffset() reads the columns just measured.
    clampOffsets();
}

bool DiffRowsModel::setUnified(bool unified) {
    if (unified == unified_) return false;
    unified_ = unified;
    rebuildOrder();
    measureColumns();
    clampOffsets();
    return true;
}

bool DiffRowsModel::setSelected(std::set<std::int64_t> selected) {
    if (selected == selected_) return false;
    selected_ = std::move(selected);
    return true;
}

bool DiffRowsModel::setPreviewLines(std::optional<std::set<std::int64_t>> lines) {
    if (lines == previewLines_) return false;
    previewLines_ = std::move(lines);
    return true;
}

bool DiffRowsModel::setCanSelect(bool canSelect) {
    if (canSelect == canSelect_) return false;
    canSelect_ = canSelect;
    return true;
}

bool DiffRowsModel::setSearchHit(std::optional<DiffSearchHit> hit) {
    if (hit == searchHit_) return false;
    searchHit_ = std::move(hit);
    // A new hit waits for revealSearchHit(); clearing the hit also drops the pending reveal.
    pendingSearchReveal_ = searchHit_.has_value();
    return true;
}

void DiffRowsModel::setGeometry(double viewWidth, double characterWidth) {
    viewWidth_ = viewWidth;
    characterWidth_ = characterWidth;
    clampOffsets();
}

void DiffRowsModel::rebuildOrder() {
    if (unified_) unifiedRows_ = unifiedRows(*rows_);
    else unifiedRows_.clear();
}

std::int64_t DiffRowsModel::rowCount() const {
    return unified_ ? static_cast<std::int64_t>(unifiedRows_.size()) : static_cast<std::int64_t>(rows_->size());
}

// One point is left between the two columns, so a view 801 wide gives 400 each.
double DiffRowsModel::columnWidth() const { return std::max((viewWidth_ - 1) / 2, 0.0); }

double DiffRowsModel::visibleWidth(int) const { return unified_ ? viewWidth_ : columnWidth(); }

// A tab counts as four cells wherever it stands, so "a\tb" is 6. The first non-ASCII byte ends the
// quick pass and the text is counted again by code point, with two cells from U+1100 up: "é" is 1
// and "中" is 2. Both passes stop at the line limit, the first in bytes and the second in code
// points.
std::int64_t DiffRowsModel::displayColumns(std::string_view text) {
    // Nearly every line of code is ASCII: one cell a byte, four for a tab.
    const size_t head = std::min(text.size(), SideBySideDisplayBudget::maximumLineUnits);
    std::int64_t width = 0;
    bool ascii = true;
    for (size_t i = 0; i < head && ascii; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        ascii = b < 0x80;
        width += b == '\t' ? 4 : 1;
    }
    if (ascii) return width;
    width = 0;
    size_t pos = 0;
    for (size_t scalars = 0; pos < text.size() && scalars < SideBySideDisplayBudget::maximumLineUnits; ++scalars) {
        const char32_t c = nextCodePoint(text, pos);
        width += c == '\t' ? 4 : c >= 0x1100 ? 2 : 1;
    }
    return width;
}

void DiffRowsModel::measureColumns() {
    std::int64_t oldMax = 0, newMax = 0;
    for (const DiffRow& row : *rows_) {
        if (row.old) oldMax = std::max(oldMax, displayColumns(row.old->line->text));
        if (row.new_) newMax = std::max(newMax, displayColumns(row.new_->line->text));
    }
    // Unified rows from either side share one column, so both slots take the wider side.
    if (unified_) columns_ = {std::max(oldMax, newMax), std::max(oldMax, newMax)};
    else columns_ = {oldMax, newMax};
}

double DiffRowsModel::maxOffset(int column) const {
    // The far end of the longest line plus the trailing space may be scrolled just into view; a
    // line that fits gives a negative extent, which becomes 0.
    const double extent = characterWidth_ * static_cast<double>(columns_[static_cast<size_t>(column)]) + textStart(unified_) +
                          trailingSpace - visibleWidth(column);
    return std::max(extent, 0.0);
}

void DiffRowsModel::clampOffsets() {
    for (int c = 0; c < 2; ++c) offsets_[static_cast<size_t>(c)] = std::clamp(offsets_[static_cast<size_t>(c)], 0.0, maxOffset(c));
}

bool DiffRowsModel::scrollHorizontally(int column, double delta) {
    // A positive delta moves back towards the line start: offset 10 with delta 30 stops at 0. At
    // either limit nothing changes and the result is false.
    const double next = std::clamp(offsets_[static_cast<size_t>(column)] - delta, 0.0, maxOffset(column));
    if (next == offsets_[static_cast<size_t>(column)]) return false;
    offsets_[static_cast<size_t>(column)] = next;
    return true;
}

std::optional<DiffRowsModel::Hit> DiffRowsModel::rowHit(double x, double y) const {
    // floor matters for a y just above the canvas: it gives row -1, where plain truncation would
    // give row 0.
    const auto row = static_cast<std::int64_t>(std::floor(y / rowHeight));
    if (row < 0 || row >= rowCount()) return std::nullopt;
    Hit hit{row, 0, x, false};
    // The gap between the columns is split at its middle. In a view 801 wide, x = 400.5 already
    // belongs to the new side with hit.x = -0.5, which is why the gutter test also checks for 0.
    if (!unified_ && x >= columnWidth() + 0.5) {
        hit.column = 1;
        hit.x = x - (columnWidth() + 1);
    }
    hit.inGutter = hit.x >= 0 && hit.x < gutterWidth;
    return hit;
}

std::optional<DiffRowCell> DiffRowsModel::cell(std::int64_t row, int column) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    // The column is ignored here, as a unified row has a single cell.
    if (unified_) return unifiedRows_[static_cast<size_t>(row)].cell;
    const DiffRow& r = (*rows_)[static_cast<size_t>(row)];
    return column == 0 ? r.old : r.new_;
}

// Only a click in the gutter of an added or deleted line names a line; context lines and absent
// cells give nothing.
std::optional<std::int64_t> DiffRowsModel::lineToToggle(double x, double y) const {
    if (!canSelect_) return std::nullopt;
    const auto hit = rowHit(x, y);
    if (!hit || !hit->inGutter) return std::nullopt;
    const auto c = cell(hit->row, hit->column);
    if (!c || !c->isChange()) return std::nullopt;
    return c->line->id;
}

std::vector<DiffRowsModel::MenuItem> DiffRowsModel::menu(double x, double y, bool canEdit) const {
    std::vector<MenuItem> items;
    const auto hit = rowHit(x, y);
    if (!hit) return items;
    const auto c = cell(hit->row, hit->column);
    if (!c) return items;
    // Copies the line as the diff holds it, not the text shownText() gives for drawing.
    items.push_back(MenuItem{MenuItem::Kind::copy, "复制这一行", c->line->text, 0});
    if (c->lineNumber) {
        const std::string number = std::to_string(*c->lineNumber);
        items.push_back(MenuItem{MenuItem::Kind::copy, "复制行号 " + number, number, 0});
    }
    if (canEdit && c->isChange()) {
        items.push_back(MenuItem{MenuItem::Kind::separator, "", "", 0});
        items.push_back(MenuItem{MenuItem::Kind::editPoint, "编辑这一处", "", c->line->id});
    }
    return items;
}

// False means only that there is no width to scroll in yet; the pending flag is raised again so
// the call can be repeated after setGeometry(). True ends the matter, even when the hit has no row
// here or lies outside the shown text.
bool DiffRowsModel::revealSearchHit(const std::function<double(const std::string&, std::int64_t)>& measure) {
    pendingSearchReveal_ = false;
    if (!searchHit_) return true;
    const double textWidth = unified_ ? viewWidth_ - textStart(true) : columnWidth() - textStart(false);
    if (textWidth <= 0) {
        pendingSearchReveal_ = true;
        return false;
    }
    const auto index = rowIndex(*searchHit_, *rows_, unified_);
    if (!index) return true;
    int column = 0;
    if (!unified_) {
        const DiffRow& r = (*rows_)[static_cast<size_t>(*index)];
        // The old side is preferred when it carries the line id, otherwise the hit must be on the
        // new side.
        column = r.old && r.old->line->id == searchHit_->lineID ? 0 : 1;
    }
    const auto c = cell(*index, column);
    if (!c) return true;
    const std::string text = SideBySideDisplayBudget::shownText(c->line->text);
    // The range counts UTF-16 units, so the length is compared in the same unit; a hit past the
    // end of the shown text has no position to measure.
    if (static_cast<std::int64_t>(utf16Length(text)) < searchHit_->range.end()) return true;
    const double start = measure(text, searchHit_->range.location);
    const double end = measure(text, searchHit_->range.end());
    double& offset = offsets_[static_cast<size_t>(column)];
    // A hit already in full view does not move the column. Otherwise its start lands a quarter of
    // the width in: start 1000 with width 400 gives offset 900, unless maxOffset() is smaller.
    if (start < offset || end > offset + textWidth) offset = std::min(std::max(0.0, start - textWidth * 0.25), maxOffset(column));
    return true;
}

// Adds one tile of margin on each side: a stretch from 2.5 to 3.5 tile heights gives tiles 1 to 4,
// cut to the tiles that exist.
DiffRowsModel::TileSpan DiffRowsModel::tiles(double visibleTop, double visibleBottom) const {
    const double height = contentHeight();
    const double top = std::max(visibleTop, 0.0);
    const double bottom = std::min(visibleBottom, height);
    if (rowCount() == 0 || height <= 0 || bottom <= top) return {};
    const auto count = static_cast<std::int64_t>(std::ceil(height / tileHeight));
    const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((top - tileHeight) / tileHeight)));
    const auto last = std::min(count - 1, static_cast<std::int64_t>(std::floor((bottom + tileHeight) / tileHeight)));
    return {first, last};
}

// Both ends are inclusive, so a bottom exactly on a row boundary takes in the next row. Without
// rows the result is {0, -1}, and a loop from first to last does nothing.
std::pair<std::int64_t, std::int64_t> DiffRowsModel::rowsIn(double top, double bottom) const {
    const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(top / rowHeight)));
    const auto last = std::min(rowCount() - 1, static_cast<std::int64_t>(std::floor(bottom / rowHeight)));
    return {first, last};
}

// Unlike cell(), this does not check the row, so callers must pass one below rowCount().
DiffRowsModel::CellPaint DiffRowsModel::paint(std::int64_t row, int column) const {
    CellPaint p;
    std::optional<DiffRowCell> c, partner;
    if (unified_) {
        const UnifiedRow& u = unifiedRows_[static_cast<size_t>(row)];
        c = u.cell;
        partner = u.paired;
        p.oldNumber = u.oldNumber;
        p.newNumber = u.newNumber;
    } else {
        const DiffRow& r = (*rows_)[static_cast<size_t>(row)];
        c = column == 0 ? r.old : r.new_;
        partner = column == 0 ? r.new_ : r.old;
        // Side by side, the cell's number goes into oldNumber for either column; newNumber is
        // filled for unified rows.
        if (c) p.oldNumber = c->lineNumber;
    }
    if (!c) {
        p.absent = true;
        // An empty cell is hatched when the other side holds an addition or deletion.
        p.hatched = partner && partner->isChange();
        return p;
    }
    const DiffLine& line = c->diffLine();
    p.kind = line.kind;
    p.text = SideBySideDisplayBudget::shownText(line.text);
    // A carriage return that ended the line in the file is part of the line, not something to draw.
    if (!p.text.empty() && p.text.back() == '\r') p.text.pop_back();
    if (c->isChange()) {
        p.selected = selected_.count(line.id) > 0;
        // An empty set previews every changed line, while no set at all previews none.
        p.preview = previewLines_ && (previewLines_->empty() || previewLines_->count(line.id));
        p.box = true;
        p.sign = line.kind == DiffLineKind::addition ? "+" : "\u2212";
        if (partner && partner->isChange()) {
            std::string other = SideBySideDisplayBudget::shownText(partner->line->text);
            if (!other.empty() && other.back() == '\r') other.pop_back();
            // Both texts lose their final carriage return first, so a difference in line endings
            // alone is not marked, and the ranges fit the text as drawn.
            p.changedRanges = DiffSearch::changedRanges(p.text, other);
        }
    }
    // A range that reaches past the drawn text is dropped whole rather than cut short.
    if (searchHit_ && searchHit_->lineID == line.id &&
        static_cast<std::int64_t>(utf16Length(p.text)) >= searchHit_->range.end()) {
        p.searchRange = searchHit_->range;
    }
    return p;
}

std::string DiffRowsModel::accessibilityText() const {
    return std::string(unified_ ? "统一差异，" : "左右差异，") + std::to_string(rowCount()) + " 行";
}

} // namespace tovak
