/*
 * Turns a file diff or its risk into the words and numbers of the file header, each function
 * computing its result from its arguments alone.
 */
#include "Tovak/review/ReviewFileHeader.h"

#include <cmath>

namespace tovak::review {

std::string fileStateLabel(const FileDiff& diff) {
    if (diff.area() == ChangeArea::staged) return "已暂存";
    return diff.file().isUntracked() ? "新文件" : "未暂存";
}

ChangeBarCells changeBarCells(std::int64_t added, std::int64_t removed) {
    // At least 1, so that a file with no changed lines does not divide by zero.
    const double total = static_cast<double>(std::max<std::int64_t>(1, added + removed));
    ChangeBarCells cells;
    // One added line stays visible: 1 added and 999 removed rounds to 0 cells, is lifted to 1, and
    // leaves 4 red.
    if (added > 0)
        cells.added = std::max(1, static_cast<int>(std::round(static_cast<double>(added) / total * changeBarCellCount)));
    cells.added = std::min(cells.added, changeBarCellCount);
    // Red takes the remainder instead of being rounded itself, so the two cannot exceed five: 9
    // added and 1 removed gives 4.5, rounded to 5, and no red.
    if (removed > 0) cells.removed = changeBarCellCount - cells.added;
    return cells;
}

std::optional<RiskBadgeWords> riskBadgeWords(const ReviewRisk& risk) {
    if (risk.level == ReviewRisk::Level::none) return std::nullopt;
    const bool high = risk.level == ReviewRisk::Level::high;
    RiskBadgeWords words;
    words.symbol = high ? "⚠" : "👁";
    words.accessibleName = high ? "高风险：" : "留意：";
    for (size_t i = 0; i < risk.reasons.size(); ++i) {
        words.text += (i ? " · " : "") + risk.reasons[i];
        words.accessibleName += (i ? "，" : "") + risk.reasons[i];
    }
    words.tooltip = high ? "排在前面：建议先看这一处" : "排在前面：值得多看一眼";
    return words;
}

bool foldsByDefault(const FileDiff& diff) {
    const LineCount counts = changeCounts(diff);
    return counts.added + counts.removed > defaultFoldLines;
}

FileActionTitles fileActionTitles(const FileDiff& diff) {
    FileActionTitles titles{"编辑（e）", diff.area() == ChangeArea::staged ? "整个文件取消暂存" : "暂存整个文件", std::nullopt};
    if (diff.area() == ChangeArea::working) titles.discard = diff.file().isNewInWorktree() ? "删除新文件…" : "丢弃改动…";
    return titles;
}

} // namespace tovak::review
