/*
 * Maps each palette kind to its stored name, score bonus, icon and label through one table, and
 * builds items with their search text already folded. The constructor runs the title with its
 * extra text, then the subtitle, through foldForPaletteSearch, which the query goes through too,
 * so scoring can compare plain bytes.
 */
#include "Tovak/layout/PaletteItem.h"

#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <unicode/uchar.h>

#include <array>

namespace tovak {

namespace {

struct KindRow {
    PaletteKind kind;
    std::string_view raw;
    int bonus;
    std::string_view icon;
    std::string_view label;
};

// Indexed by the enum's numeric value in row(), so the rows must keep the order of the enumerators
// in PaletteKind; a swapped row would hand one kind the bonus and icon of another.
constexpr std::array<KindRow, 6> kindTable{{
    {PaletteKind::command, "command", 60, "command", "命令"},
    {PaletteKind::change, "change", 50, "plusminus", "改动"},
    {PaletteKind::file, "file", 30, "doc.text", "文件"},
    {PaletteKind::heading, "heading", 30, "number", "标题"},
    {PaletteKind::task, "task", 20, "checklist.unchecked", "待办"},
    {PaletteKind::commit, "commit", 0, "clock.arrow.circlepath", "提交"},
}};

const KindRow& row(PaletteKind kind) { return kindTable[static_cast<std::size_t>(kind)]; }

} // namespace

std::string_view paletteKindRawValue(PaletteKind kind) { return row(kind).raw; }
int paletteKindBonus(PaletteKind kind) { return row(kind).bonus; }
std::string_view paletteKindLabel(PaletteKind kind) { return row(kind).label; }
std::string_view paletteKindIcon(PaletteKind kind) { return row(kind).icon; }

std::optional<PaletteKind> paletteKindFromRawValue(std::string_view raw) {
    for (const KindRow& r : kindTable) {
        if (r.raw == raw) return r.kind;
    }
    return std::nullopt;
}

std::string foldForPaletteSearch(std::string_view text) {
    // Case folding, then canonical decomposition with the combining marks dropped: "É" and "e"
    // meet, while CJK text (no marks, no case) passes through unchanged.
    std::string decomposed = toNFD(foldCase(text));
    std::string out;
    out.reserve(decomposed.size());
    std::size_t pos = 0;
    while (pos < decomposed.size()) {
        char32_t c = nextCodePoint(decomposed, pos);
        if (u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) continue;
        appendUtf8(out, c);
    }
    // Composes again what NFD split but the loop kept, such as Hangul syllables.
    return toNFC(out);
}

PaletteItem::PaletteItem(std::string id, PaletteKind kind, std::string title, std::string subtitle,
                         PaletteAction action, std::string_view extra)
    : id_(std::move(id)), kind_(kind), title_(std::move(title)), subtitle_(std::move(subtitle)),
      action_(std::move(action)) {
    std::string searched = title_;
    if (!extra.empty()) {
        searched += ' ';
        searched += extra;
    }
    titleBytes_ = foldForPaletteSearch(searched);
    // The space keeps a query token, which holds none, from matching across the end of the title
    // text and the start of the subtitle.
    allBytes_ = titleBytes_ + ' ' + foldForPaletteSearch(subtitle_);
    titleLength_ = graphemeCount(title_);
}

} // namespace tovak
