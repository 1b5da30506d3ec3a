#pragma once
// Everything the tiled row canvas of one hunk computes without painting: rows in the current
// layout, the hit test of the selection gutter, what a click toggles, the row menu, each column's
// horizontal extent and offset, which tiles exist for a visible rect, and for every visible row
// the ready-to-draw description of its cell (display text, marks, token and search ranges). The
// widget converts a cell's text to a QString once, lays it out once and caches it by row; it
// never measures text to lay out the list (rows are 22 points, so row y = index × 22).
#include "Tovak/diff/DiffRow.h"
#include "Tovak/diff/DiffSearchHit.h"
#include "Tovak/diff/UnifiedRows.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak {

class DiffRowsModel {
public:
    static constexpr double rowHeight = 22;
    static constexpr double tileHeight = 264;
    static constexpr double gutterWidth = 24;
    static constexpr double trailingSpace = 24;
    static double textStart(bool unified) { return unified ? 136 : 89; }

    struct Hit {
        std::int64_t row = 0;
        int column = 0;   // 0 old (or unified), 1 new
        double x = 0;     // within the column
        bool inGutter = false;
    };

    struct MenuItem {
        enum class Kind { copy, separator, editPoint };
        Kind kind = Kind::copy;
        std::string title;
        std::string copyText;      // for copy
        std::int64_t lineID = 0;   // for editPoint
    };

    // What one cell of one row shows, in the order it is drawn.
    struct CellPaint {
        bool absent = false;            // no line on this side: faint fill
        bool hatched = false;           // absent, and the other side is a change
        std::optional<DiffLineKind> kind;
        bool selected = false;
        bool preview = false;
        bool box = false;               // the selection box of a changed line
        std::optional<std::int64_t> oldNumber;  // side by side: the cell's number
        std::optional<std::int64_t> newNumber;  // unified only
        std::string sign;               // "+" or "−"
        std::string text;               // display form
        std::vector<Utf16Range> changedRanges;
        std::optional<Utf16Range> searchRange;
    };

    // Rows replace the old ones only for a new key; the shared pointer keeps the plan alive.
    void setRows(std::shared_ptr<const std::vector<DiffRow>> rows, std::string key);
    bool setUnified(bool unified);
    bool setSelected(std::set<std::int64_t> selected);
    bool setPreviewLines(std::optional<std::set<std::int64_t>> lines);
    bool setCanSelect(bool canSelect);
    bool setSearchHit(std::optional<DiffSearchHit> hit);
    // The view's width and the width of "M" in the text font; widths change the column widths.
    void setGeometry(double viewWidth, double characterWidth);

    const std::string& rowsKey() const { return rowsKey_; }
    bool unified() const { return unified_; }
    bool canSelect() const { return canSelect_; }
    const std::set<std::int64_t>& selected() const { return selected_; }
    std::int64_t rowCount() const;
    double contentHeight() const { return static_cast<double>(rowCount()) * rowHeight + 12; }
    double columnWidth() const;       // side by side: half of (view width − 1)
    double visibleWidth(int column) const;

    std::optional<Hit> rowHit(double x, double y) const;
    std::optional<DiffRowCell> cell(std::int64_t row, int column) const;
    // The line a mouse-down toggles: a press in the gutter of a changed line while selection is
    // allowed. Modifiers and drags select nothing more; the owner toggles and sends the new set.
    std::optional<std::int64_t> lineToToggle(double x, double y) const;
    std::vector<MenuItem> menu(double x, double y, bool canEdit) const;

    // Horizontal extent, in character cells of the widest stored line of each column.
    static std::int64_t displayColumns(std::string_view text);
    std::array<std::int64_t, 2> columns() const { return columns_; }
    double maxOffset(int column) const;
    double offset(int column) const { return offsets_[static_cast<size_t>(column)]; }
    void clampOffsets();
    // True when the offset changed (the tiles must be redrawn).
    bool scrollHorizontally(int column, double delta);
    // Brings the search hit's range into horizontal view; `measure` gives the width of the first
    // n UTF-16 units of a shown text in the text font. False while no width is known yet (the
    // reveal is then pending and retried by the next layout).
    bool revealSearchHit(const std::function<double(const std::string&, std::int64_t)>& measure);
    bool pendingSearchReveal() const { return pendingSearchReveal_; }

    struct TileSpan {
        std::int64_t first = 0;
        std::int64_t last = -1;  // empty when last < first
    };
    // Tiles for a visible vertical stretch in canvas coordinates: one tile of margin each way.
    TileSpan tiles(double visibleTop, double visibleBottom) const;
    // Rows a dirty stretch of canvas y meets.
    std::pair<std::int64_t, std::int64_t> rowsIn(double top, double bottom) const;

    CellPaint paint(std::int64_t row, int column) const;
    std::string accessibilityText() const;

private:
    void rebuildOrder();
    void measureColumns();

    std::shared_ptr<const std::vector<DiffRow>> rows_ = std::make_shared<const std::vector<DiffRow>>();
    std::vector<UnifiedRow> unifiedRows_;
    std::string rowsKey_;
    bool unified_ = false;
    std::set<std::int64_t> selected_;
    std::optional<std::set<std::int64_t>> previewLines_;
    bool canSelect_ = false;
    std::optional<DiffSearchHit> searchHit_;
    bool pendingSearchReveal_ = false;
    std::array<double, 2> offsets_{0, 0};
    std::array<std::int64_t, 2> columns_{0, 0};
    double viewWidth_ = 0;
    double characterWidth_ = 7;
};

} // namespace tovak
