/*
 * Matches on case-folded code points instead of bytes, then converts each match back to a UTF-16
 * range of the shown text. search plans one diff at a time and passes its row lists to
 * collectHits, which appends to one shared vector, so the hit limit spans the whole search.
 * Separately, tokens cuts a line into words with their ranges, and changedRanges compares two
 * lines by those tokens: with a full diff when both are short, otherwise by their common start and
 * end.
 */
#include "Tovak/diff/DiffSearch.h"

#include "Tovak/diff/DiffKeys.h"
#include "Tovak/diff/SideBySideDisplayBudget.h"
#include "Tovak/diff/UnifiedRows.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Regex.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/git/LineDiff.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace tovak {

namespace {

size_t unitsOf(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// Folded code points and the UTF-16 offset each starts at (one more entry for the end).
struct Folded {
    std::vector<char32_t> points;
    std::vector<std::int64_t> offsets;
};

// Simple folding maps one code point to one, so an index into points is also an index into
// offsets. "a😀B" gives offsets 0, 1, 3, 4, and a match of "b" at index 2 becomes location 3,
// length 1.
Folded fold(std::string_view text) {
    Folded f;
    f.points.reserve(text.size());
    f.offsets.reserve(text.size() + 1);
    std::int64_t units = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = nextCodePoint(text, pos);
        f.offsets.push_back(units);
        f.points.push_back(static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
        units += static_cast<std::int64_t>(unitsOf(c));
    }
    f.offsets.push_back(units);
    return f;
}

// A Han character is a token of its own, and the last alternative takes a whole grapheme cluster
// of anything else. "foo_1+中文" gives foo_1, +, 中 and 文.
const Regex& tokenizer() {
    static const Regex pattern(R"(\p{Han}|(?:(?!\p{Han})[\p{L}\p{M}\p{N}_])+|\s+|\X)");
    return pattern;
}

} // namespace

bool DiffSearch::collectHits(const std::vector<DiffRow>& rows, const std::optional<std::string>& hunkID,
                             std::string_view query, std::vector<DiffSearchHit>& hits, const std::string& key,
                             std::stop_token stop) {
    if (rows.empty()) return true;
    const Folded needle = fold(query);
    if (needle.points.empty()) return true;
    for (const UnifiedRow& row : unifiedRows(rows)) {
        throwIfStopped(stop);
        const DiffLine& line = row.cell.diffLine();
        if (line.kind == DiffLineKind::meta) continue;
        const Folded hay = fold(SideBySideDisplayBudget::shownText(line.text));
        auto from = hay.points.begin();
        for (;;) {
            auto found = std::search(from, hay.points.end(), needle.points.begin(), needle.points.end());
            if (found == hay.points.end()) break;
            // Tested before the push, so exactly hitLimit hits still count as complete; it takes
            // one more occurrence to return false.
            if (hits.size() >= hitLimit) return false;
            const auto start = static_cast<size_t>(found - hay.points.begin());
            const size_t end = start + needle.points.size();
            hits.push_back(DiffSearchHit{key, hunkID, line.id,
                                         Utf16Range{hay.offsets[start], hay.offsets[end] - hay.offsets[start]}});
            // Going on behind the match keeps hits from overlapping: "aa" in "aaaa" is found at 0
            // and 2, not at 1.
            from = hay.points.begin() + static_cast<std::ptrdiff_t>(end);
        }
    }
    return true;
}

DiffSearch::Result DiffSearch::search(std::string_view query, const std::vector<std::shared_ptr<const FileDiff>>& diffs,
                                      std::stop_token stop) {
    Result result;
    if (query.empty()) return result;
    for (const auto& diff : diffs) {
        throwIfStopped(stop);
        const SideBySideDisplayBudget::Plan plan = SideBySideDisplayBudget::plan(diff);
        const std::string key = fileKey(*diff);
        bool within = true;
        for (const auto& section : plan.sections) {
            within = collectHits(section.rows, section.id(), query, result.hits, key, stop);
            if (!within) break;
        }
        if (within) within = collectHits(plan.untrackedRows, std::nullopt, query, result.hits, key, stop);
        if (!within) {
            result.limited = true;
            return result;
        }
    }
    return result;
}

// The token texts are views into `text` and must not outlive its buffer.
std::vector<DiffSearch::Token> DiffSearch::tokens(std::string_view text) {
    std::vector<Token> out;
    std::int64_t units = 0;
    size_t counted = 0;  // bytes of `text` already counted into `units`
    // Byte positions must not decrease between calls; the running count then decodes the line only
    // once.
    auto unitsTo = [&](size_t byte) {
        while (counted < byte) units += static_cast<std::int64_t>(unitsOf(nextCodePoint(text, counted)));
        return units;
    };
    for (const Regex::Match& match : tokenizer().findAll(text)) {
        const std::int64_t start = unitsTo(match.start());
        const std::int64_t end = unitsTo(match.end());
        out.push_back(Token{text.substr(match.start(), match.end() - match.start()), Utf16Range{start, end - start}});
    }
    return out;
}

std::vector<Utf16Range> DiffSearch::changedRanges(std::string_view text, std::string_view partner) {
    if (text == partner || text.empty()) return {};
    const std::vector<Token> a = tokens(text);
    const std::vector<Token> b = tokens(partner);
    std::vector<Utf16Range> out;
    if (a.empty()) return out;
    if (a.size() <= tokenLimit && b.size() <= tokenLimit) {
        std::vector<std::string_view> at, bt;
        for (const Token& t : a) at.push_back(t.text);
        for (const Token& t : b) bt.push_back(t.text);
        // A bound of every token on both sides can never be exceeded, so the script is shortest.
        const auto bound = static_cast<std::int64_t>(at.size() + bt.size());
        for (const LineDiff::Change& change : LineDiff::changes(at, bt, bound)) {
            // Only the old side is read, because its indices refer to the tokens of `text`.
            // Neighbouring changed tokens stay separate ranges.
            for (std::int64_t i = change.old.lowerBound; i < change.old.upperBound; ++i) out.push_back(a[static_cast<size_t>(i)].range);
        }
        return out;
    }
    // Long lines get one range from the first to the last difference. With 200 tokens a side
    // differing at 50 and 120, prefix is 50, suffix is 79, and tokens 50 to 120 are marked.
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix].text == b[prefix].text) ++prefix;
    size_t suffix = 0;
    // Leaving out the prefix keeps a token from being counted at both ends, as when "x x" meets
    // "x".
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix].text == b[b.size() - 1 - suffix].text) {
        ++suffix;
    }
    // Every token of `text` is matched, so the partner only has extra ones; a[prefix] might not
    // exist here.
    if (prefix + suffix >= a.size()) return out;
    const Utf16Range first = a[prefix].range;
    const Utf16Range last = a[a.size() - 1 - suffix].range;
    out.push_back(Utf16Range{first.location, last.end() - first.location});
    return out;
}

} // namespace tovak
