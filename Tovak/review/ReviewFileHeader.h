#pragma once
// What the review page's file header says about one file entry, as plain values: the state
// word, the five cells of the change bar, the risk badge's words, and whether the file starts
// folded. The page paints them; keeping the rules here lets the page and its tests share them.
#include "Tovak/review/ReviewRisk.h"

#include "TovakCore/git/DiffTypes.h"

#include <string>

namespace tovak::review {

// "已暂存" for the staged area, "新文件" for an untracked file, else "未暂存".
std::string fileStateLabel(const FileDiff& diff);

// The change bar: of its five cells, how many are green (added) and how many red (removed);
// the rest are grey. A share of one tenth or less rounds to no red cell.
struct ChangeBarCells {
    int added = 0;
    int removed = 0;
    friend bool operator==(const ChangeBarCells&, const ChangeBarCells&) = default;
};
ChangeBarCells changeBarCells(std::int64_t added, std::int64_t removed);
inline constexpr int changeBarCellCount = 5;

// The risk badge: nothing to draw for a file without risk.
struct RiskBadgeWords {
    std::string symbol;  // "⚠" for high, "👁" for caution
    std::string text;    // the reasons joined with " · "
    std::string tooltip;
    std::string accessibleName;  // "高风险：" or "留意：" and the reasons joined with "，"
};
std::optional<RiskBadgeWords> riskBadgeWords(const ReviewRisk& risk);

// Files of more than 2000 changed lines start folded, so opening the page lays out no huge diff.
inline constexpr std::int64_t defaultFoldLines = 2000;
bool foldsByDefault(const FileDiff& diff);

// The whole-file action titles of an entry: edit, then stage or unstage, then (working entries
// only) discard, whose title names a new file's deletion.
struct FileActionTitles {
    std::string edit;
    std::string stage;
    std::optional<std::string> discard;
    friend bool operator==(const FileActionTitles&, const FileActionTitles&) = default;
};
FileActionTitles fileActionTitles(const FileDiff& diff);

} // namespace tovak::review
