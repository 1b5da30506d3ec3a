#pragma once
// The order of rows in the unified layout, fixed once for the canvas and the search so that a
// hit and a drawn row always agree: within every stretch of changes all removed lines come
// before all added lines; an unchanged line stands once with both its numbers.
#include "Tovak/diff/DiffRow.h"
#include "Tovak/diff/DiffSearchHit.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tovak {

struct UnifiedRow {
    DiffRowCell cell;
    std::optional<std::int64_t> oldNumber;
    std::optional<std::int64_t> newNumber;
    std::optional<DiffRowCell> paired;  // the other side of the same aligned row
};

std::vector<UnifiedRow> unifiedRows(const std::vector<DiffRow>& rows);
// The number of rows drawn for `rows` in a layout, without building the unified rows.
std::int64_t rowCount(const std::vector<DiffRow>& rows, bool unified);
// The index of the row that holds the hit's line in that layout, or nothing.
std::optional<std::int64_t> rowIndex(const DiffSearchHit& hit, const std::vector<DiffRow>& rows, bool unified);
// The index of the row holding the line id: unified, the first unified row whose cell has it;
// side by side, the first aligned row whose old cell, or else new cell, has it.
std::optional<std::int64_t> rowIndexOfLine(std::int64_t lineID, const std::vector<DiffRow>& rows, bool unified);

} // namespace tovak
