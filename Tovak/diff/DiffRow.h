#pragma once
// One drawn row of a diff as the diff views hold it: the side-by-side pair of cells of an
// aligned row, but pointing at the lines the file diff already holds instead of copying their
// text. A plan of 100,000 rows thus costs a few dozen bytes a row on top of the diff, and a
// canvas can take any visible row in constant time. The lines stay alive as long as the plan
// that owns the rows (it keeps the diff).
#include "TovakCore/git/DiffTypes.h"

#include <cstdint>
#include <optional>

namespace tovak {

struct DiffRowCell {
    const DiffLine* line = nullptr;
    std::optional<std::int64_t> lineNumber;  // 1-based, in the old file for an old cell, the new file for a new cell

    const DiffLine& diffLine() const { return *line; }
    bool isChange() const { return line->kind == DiffLineKind::addition || line->kind == DiffLineKind::deletion; }
    AlignedDiffCell aligned() const { return AlignedDiffCell{*line, lineNumber}; }
    friend bool operator==(const DiffRowCell& a, const DiffRowCell& b) {
        return a.line == b.line && a.lineNumber == b.lineNumber;
    }
};

struct DiffRow {
    std::int64_t id = 0;
    std::optional<DiffRowCell> old;
    std::optional<DiffRowCell> new_;

    // Both cells present, both context lines and both numbered.
    bool isUnchanged() const {
        return old && new_ && old->line->kind == DiffLineKind::context && new_->line->kind == DiffLineKind::context &&
               old->lineNumber && new_->lineNumber;
    }
    // The cell that carries the line id, old side first.
    const DiffRowCell* cellWithLine(std::int64_t lineID) const {
        if (old && old->line->id == lineID) return &*old;
        if (new_ && new_->line->id == lineID) return &*new_;
        return nullptr;
    }
    // A self-contained copy, for values that must outlive the plan (context gaps, edit points).
    AlignedDiffRow aligned() const {
        AlignedDiffRow row;
        row.id = id;
        if (old) row.old = old->aligned();
        if (new_) row.new_ = new_->aligned();
        return row;
    }
};

} // namespace tovak
