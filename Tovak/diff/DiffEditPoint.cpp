/*
 * Moves positions between a diff and the text in the editor. Going out, a hunk yields an edit
 * point, its new lines are compared with the text just read, and the line is carried over to the
 * document as the editor holds it. Coming back, the remembered place is matched against a diff
 * that may have changed since. Everything is computed from the arguments; line numbers are 1-based
 * outside and turned into 0-based indexes inside.
 */
#include "Tovak/diff/DiffEditPoint.h"

#include "Tovak/diff/DiffKeys.h"

#include "TovakCore/git/LineDiff.h"

#include <cstdlib>
#include <vector>

namespace tovak {

namespace {

bool isChangeCell(const std::optional<AlignedDiffCell>& cell, DiffLineKind kind) {
    return cell && cell->line.kind == kind;
}

// Lines as the editor's gutter splits them: after every line feed, each keeping its line feed.
std::vector<std::string_view> gutterLines(std::string_view text) {
    // A trailing line feed opens no further line here, so "a\n" is one line and an empty text has
    // none.
    std::vector<std::string_view> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return lines;
}

} // namespace

std::optional<DiffEditPoint> DiffEditPoint::make(const DiffHunk& hunk, const std::set<std::int64_t>& selected,
                                                 std::optional<std::int64_t> lineID) {
    const std::vector<AlignedDiffRow> rows = DiffAlignment::rows(hunk);
    std::optional<size_t> chosen;
    auto first = [&](auto&& test) -> std::optional<size_t> {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (test(rows[i])) return i;
        }
        return std::nullopt;
    };
    // A given line id has no fallback: if no row carries it, the result is empty rather than some
    // other line.
    if (lineID) {
        chosen = first([&](const AlignedDiffRow& r) {
            return (r.old && r.old->line.id == *lineID) || (r.new_ && r.new_->line.id == *lineID);
        });
    } else {
        // Two passes, so a selected addition wins even when a selected deletion stands above it.
        if (!selected.empty()) {
            chosen = first([&](const AlignedDiffRow& r) {
                return isChangeCell(r.new_, DiffLineKind::addition) && selected.count(r.new_->line.id);
            });
            if (!chosen) {
                chosen = first([&](const AlignedDiffRow& r) {
                    return isChangeCell(r.old, DiffLineKind::deletion) && selected.count(r.old->line.id);
                });
            }
        }
        // Also reached when the selected ids match no changed row of this hunk.
        if (!chosen) {
            chosen = first([&](const AlignedDiffRow& r) {
                return isChangeCell(r.new_, DiffLineKind::addition) || isChangeCell(r.old, DiffLineKind::deletion);
            });
        }
    }
    if (!chosen) return std::nullopt;
    const AlignedDiffRow& row = rows[*chosen];
    DiffEditPoint point;
    point.hunk = hunk;
    if (row.new_ && row.new_->lineNumber) {
        point.line = *row.new_->lineNumber;
    } else {
        std::optional<std::int64_t> found;
        for (size_t i = *chosen + 1; i < rows.size() && !found; ++i) {
            if (rows[i].new_ && rows[i].new_->lineNumber) found = *rows[i].new_->lineNumber;
        }
        for (size_t i = *chosen; i-- > 0 && !found;) {
            if (rows[i].new_ && rows[i].new_->lineNumber) found = *rows[i].new_->lineNumber + 1;
        }
        point.line = found.value_or(1);
    }
    // The new cell's id comes before the old one's, so a selected deletion paired with an addition
    // in its row yields the addition's id.
    if (lineID) point.lineID = lineID;
    else if (row.new_) point.lineID = row.new_->line.id;
    else if (row.old) point.lineID = row.old->line.id;
    return point;
}

bool hunkMatchesText(const std::optional<DiffHunk>& hunk, std::string_view text) {
    if (!hunk) return true;
    std::vector<std::string_view> lines;
    size_t begin = 0;
    // Unlike gutterLines, this split keeps the empty piece after a final break, and an empty text
    // still has one line.
    for (;;) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    for (const AlignedDiffRow& row : DiffAlignment::rows(*hunk)) {
        if (!row.new_ || !row.new_->lineNumber) continue;
        const std::int64_t n = *row.new_->lineNumber;
        std::string_view expected = row.new_->line.text;
        // The caller's text has had its line endings unified and its byte order mark dropped,
        // while the diff's lines may still carry both, so they are taken off before comparing.
        if (!expected.empty() && expected.back() == '\r') expected.remove_suffix(1);
        if (n == 1 && expected.substr(0, 3) == "\xEF\xBB\xBF") expected.remove_prefix(3);
        if (n < 1 || n > static_cast<std::int64_t>(lines.size())) return false;
        if (lines[static_cast<size_t>(n - 1)] != expected) return false;
    }
    return true;
}

std::int64_t mapLine(std::int64_t line, std::string_view oldText, std::string_view newText) {
    if (oldText == newText) return line;
    const std::vector<std::string_view> oldLines = gutterLines(oldText);
    const std::vector<std::string_view> newLines = gutterLines(newText);
    const std::int64_t d = line - 1;
    std::int64_t shift = 0;
    for (const LineDiff::Change& change : LineDiff::changes(oldLines, newLines, 1000)) {
        // Changes are walked from top to bottom; once one starts below the line, the shift
        // gathered so far is final.
        if (d < change.old.lowerBound) break;
        if (d < change.old.upperBound) {
            return change.new_.lowerBound + std::min(d - change.old.lowerBound, std::max<std::int64_t>(change.new_.count() - 1, 0)) + 1;
        }
        shift = change.new_.upperBound - change.old.upperBound;
    }
    return std::max<std::int64_t>(line + shift, 1);
}

const DiffHunk* revealedHunk(const DiffEditReturn& reveal, const FileDiff& diff) {
    // A hunk id counts only under the fingerprint it was recorded with. The result points into the
    // diff, which must outlive it.
    if (reveal.fingerprint == diff.fingerprint() && reveal.hunkID) {
        for (const DiffHunk& h : diff.hunks()) {
            if (h.id == *reveal.hunkID) return &h;
        }
    }
    if (reveal.hunkHeader) {
        for (const DiffHunk& h : diff.hunks()) {
            if (h.header == *reveal.hunkHeader) return &h;
        }
    }
    if (diff.hunks().empty()) return nullptr;
    const DiffHunk* best = nullptr;
    std::int64_t bestDistance = 0;
    for (const DiffHunk& h : diff.hunks()) {
        const auto point = DiffEditPoint::make(h, {}, std::nullopt);
        const std::int64_t distance = std::llabs((point ? point->line : reveal.line) - reveal.line);
        if (!best || distance < bestDistance) {
            best = &h;
            bestDistance = distance;
        }
    }
    return best;
}

std::string editAnchorID(const DiffEditReturn& reveal) {
    return fileKey(reveal.area, reveal.path) + "#edit-" + std::to_string(reveal.lineID.value_or(-1));
}

} // namespace tovak
