/*
 * Puts aligned rows into a single column and finds lines in it. Rows that do not stand once have
 * their cells held in two lists, one for each side, until a row that does, or the end of the
 * input, releases them with the old side first. Counting applies the same test without building
 * the rows, so the number matches the column.
 */
#include "Tovak/diff/UnifiedRows.h"

namespace tovak {

namespace {

// An unchanged or meta line standing on both sides stands once.
bool standsOnce(const DiffRow& row) {
    return row.old && row.new_ && row.old->line->id == row.new_->line->id && !row.old->isChange();
}

} // namespace

std::vector<UnifiedRow> unifiedRows(const std::vector<DiffRow>& rows) {
    std::vector<UnifiedRow> out;
    out.reserve(rows.size() + rows.size() / 2);
    std::vector<UnifiedRow> removed, added;
    auto flush = [&] {
        out.insert(out.end(), removed.begin(), removed.end());
        out.insert(out.end(), added.begin(), added.end());
        removed.clear();
        added.clear();
    };
    for (const DiffRow& row : rows) {
        if (standsOnce(row)) {
            flush();
            out.push_back(UnifiedRow{*row.new_, row.old->lineNumber, row.new_->lineNumber, std::nullopt});
            continue;
        }
        // The aligned rows a|A and b|B come out as a, b, A, B, and each entry keeps its opposite
        // cell in `paired`, since the new order no longer puts the two next to each other.
        if (row.old) removed.push_back(UnifiedRow{*row.old, row.old->lineNumber, std::nullopt, row.new_});
        if (row.new_) added.push_back(UnifiedRow{*row.new_, std::nullopt, row.new_->lineNumber, row.old});
    }
    // Changes at the end have no unchanged row after them to release them.
    flush();
    return out;
}

std::int64_t rowCount(const std::vector<DiffRow>& rows, bool unified) {
    if (!unified) return static_cast<std::int64_t>(rows.size());
    std::int64_t count = 0;
    for (const DiffRow& row : rows) count += standsOnce(row) ? 1 : (row.old ? 1 : 0) + (row.new_ ? 1 : 0);
    return count;
}

std::optional<std::int64_t> rowIndexOfLine(std::int64_t lineID, const std::vector<DiffRow>& rows, bool unified) {
    if (unified) {
        const std::vector<UnifiedRow> order = unifiedRows(rows);
        for (size_t i = 0; i < order.size(); ++i) {
            if (order[i].cell.line->id == lineID) return static_cast<std::int64_t>(i);
        }
        return std::nullopt;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].cellWithLine(lineID)) return static_cast<std::int64_t>(i);
    }
    return std::nullopt;
}

std::optional<std::int64_t> rowIndex(const DiffSearchHit& hit, const std::vector<DiffRow>& rows, bool unified) {
    return rowIndexOfLine(hit.lineID, rows, unified);
}

} // namespace tovak
