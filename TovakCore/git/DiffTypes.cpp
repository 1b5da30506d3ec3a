/*
 * Turns the text of a unified diff into hunks and typed lines, judges whether a hunk changes only
 * white space, and lays hunk lines out in two columns. The parser walks the patch twice with one
 * segment splitter, and line positions in the patch become the ids of hunks and lines. The
 * side-by-side layout takes those parsed lines, holds changed lines back until a context line or
 * the end of the hunk, and then pairs them by position. The functions share no changing state, so
 * results depend only on their arguments.
 */
#include "TovakCore/git/DiffTypes.h"

#include "TovakCore/base/Regex.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <cstring>
#include <functional>
#include <limits>

namespace tovak {

namespace {

// The result depends on the order of the calls, so the same lines in another order normally hash
// differently.
void mixHash(size_t& h, size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

// Walks the non-white-space characters (the Unicode White_Space property, which is exactly the
// separators plus the control-range line breaks and tab) of one kind of line of a hunk, one
// UTF-8 encoded character at a time, so two kinds compare without building their texts and a
// difference ends the comparison where it stands.
class NonWhitespaceCursor {
public:
    // Seeking here makes seenAny() meaningful before the first call of next().
    NonWhitespaceCursor(const std::vector<DiffLine>& lines, DiffLineKind kind) : lines_(lines), kind_(kind) { seekLine(); }

    // Becomes true for a matching line even if that line is empty or blank.
    bool seenAny() const { return seenAny_; }
    // The next character's bytes; empty at the end.
    std::string_view next() {
        while (line_ < lines_.size()) {
            const std::string_view text = lines_[line_].text;
            while (pos_ < text.size()) {
                const unsigned char c = static_cast<unsigned char>(text[pos_]);
                const size_t start = pos_;
                if (c < 0x80) {
                    ++pos_;
                    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) continue;
                    return text.substr(start, 1);
                }
                // nextCodePoint moves pos_ past the character, which both ends the loop and gives
                // the length of the returned view.
                const char32_t cp = nextCodePoint(text, pos_);
                if (isWhitespaceOrNewline(cp)) continue;
                return text.substr(start, pos_ - start);
            }
            ++line_;
            pos_ = 0;
            seekLine();
        }
        // Unambiguous as an end mark, since a real character has at least one byte.
        return {};
    }

private:
    void seekLine() {
        while (line_ < lines_.size() && lines_[line_].kind != kind_) ++line_;
        if (line_ < lines_.size()) seenAny_ = true;
    }

    // Held by reference: the list must outlive the cursor and every view that next() returned.
    const std::vector<DiffLine>& lines_;
    DiffLineKind kind_;
    size_t line_ = 0;
    size_t pos_ = 0;
    bool seenAny_ = false;
};

} // namespace

std::string_view rawText(DiffLineKind kind) {
    switch (kind) {
    case DiffLineKind::context: return "context";
    case DiffLineKind::addition: return "addition";
    case DiffLineKind::deletion: return "deletion";
    case DiffLineKind::meta: return "meta";
    }
    return "meta";
}

std::optional<DiffLineKind> diffLineKindFromRaw(std::string_view raw) {
    if (raw == "context") return DiffLineKind::context;
    if (raw == "addition") return DiffLineKind::addition;
    if (raw == "deletion") return DiffLineKind::deletion;
    if (raw == "meta") return DiffLineKind::meta;
    return std::nullopt;
}

size_t DiffLine::hash() const {
    size_t h = std::hash<std::int64_t>()(id);
    mixHash(h, std::hash<std::string>()(text));
    // Hashes the name of the kind, so reordering the enumerators leaves this part of the hash
    // alone.
    mixHash(h, std::hash<std::string_view>()(rawText(kind)));
    return h;
}

size_t DiffHunk::hash() const {
    size_t h = std::hash<std::string>()(id);
    mixHash(h, std::hash<std::string>()(header));
    for (const DiffLine& line : lines) mixHash(h, line.hash());
    return h;
}

bool DiffHunk::isWhitespaceOnly() const {
    NonWhitespaceCursor added(lines, DiffLineKind::addition);
    NonWhitespaceCursor removed(lines, DiffLineKind::deletion);
    // Without this test a hunk of context lines alone would compare nothing with nothing and count
    // as white space only.
    if (!added.seenAny() && !removed.seenAny()) return false;
    for (;;) {
        const std::string_view a = added.next();
        const std::string_view r = removed.next();
        // If one side runs out first, its empty view differs from the other's character, so
        // unequal lengths end here too. Removing "a b" and adding the lines "a" and "b" yields a,
        // b on both sides and then two empty views, hence true.
        if (a != r) return false;
        if (a.empty()) return true;
    }
}

FileDiff::FileDiff(FileChange file, ChangeArea area, std::string rawPatch, std::vector<DiffHunk> hunks, std::string fingerprint,
                   bool isPartialSupported, std::optional<std::string> notice, std::optional<FileVersions> versions)
    : file_(std::move(file)), area_(area), rawPatch_(std::move(rawPatch)), hunks_(std::move(hunks)),
      fingerprint_(std::move(fingerprint)), isPartialSupported_(isPartialSupported), notice_(std::move(notice)),
      versions_(std::move(versions)) {}

FileDiff FileDiff::bound(std::string snapshotFingerprint) const& {
    FileDiff copy = *this;
    copy.snapshotFingerprint_ = std::move(snapshotFingerprint);
    return copy;
}

// Chosen for temporaries: the patch and hunks are moved on instead of copied.
FileDiff FileDiff::bound(std::string snapshotFingerprint) && {
    snapshotFingerprint_ = std::move(snapshotFingerprint);
    return std::move(*this);
}

bool FileDiff::isBinary() const {
    if (contains(rawPatch_, "Binary files ") || contains(rawPatch_, "GIT binary patch")) return true;
    return notice_ && contains(*notice_, "二进制");
}

namespace {

// Content lines start with a marker character, so text that itself begins with "@@ " is not
// mistaken for a header.
bool isHunkHeader(std::string_view segment) {
    return segment.size() >= 3 && segment[0] == '@' && segment[1] == '@' && segment[2] == ' ';
}

// Calls f(index, segment) for every segment of the text split at "\n", without the empty segment
// after a final line break.
template <class F>
void forEachSegment(std::string_view text, F&& f) {
    const char* const base = text.data();
    const size_t size = text.size();
    size_t pos = 0;
    std::int64_t index = 0;
    while (pos < size) {
        const void* found = std::memchr(base + pos, '\n', size - pos);
        size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - base) : size;
        f(index++, std::string_view(base + pos, end - pos));
        // Without a final line break, end equals size, so pos passes the end and the loop stops.
        // "a\n\nb" gives "a", an empty segment and "b" with indexes 0, 1 and 2.
        pos = end + 1;
    }
}

} // namespace

std::vector<DiffHunk> parseHunks(std::string_view patch) {
    // A first pass sizes every hunk, so large patches fill their line lists without regrowing them.
    std::vector<size_t> sizes;
    forEachSegment(patch, [&](std::int64_t, std::string_view segment) {
        if (isHunkHeader(segment)) sizes.push_back(0);
        else if (!sizes.empty()) ++sizes.back();
    });
    std::vector<DiffHunk> hunks;
    hunks.reserve(sizes.size());
    DiffHunk* current = nullptr;
    forEachSegment(patch, [&](std::int64_t index, std::string_view segment) {
        if (isHunkHeader(segment)) {
            // The index counts from the top of the patch, file header included: after four leading
            // lines the hunk is "hunk-4" and its first line has id 5.
            hunks.emplace_back("hunk-" + std::to_string(index), std::string(segment), std::vector<DiffLine>());
            current = &hunks.back();
            // Both passes use the same header test, so the newest hunk's position is also its
            // place in sizes.
            current->lines.reserve(sizes[hunks.size() - 1]);
            return;
        }
        // Keeps the "---" and "+++" file header lines from being read as a deletion and an
        // addition.
        if (!current) return;
        DiffLineKind kind = DiffLineKind::meta;
        if (!segment.empty()) {
            switch (segment[0]) {
            case '+': kind = DiffLineKind::addition; break;
            case '-': kind = DiffLineKind::deletion; break;
            case ' ': kind = DiffLineKind::context; break;
            default: break;
            }
        }
        // A kind other than meta implies a first character, so substr(1) cannot go out of range.
        std::string_view text = kind == DiffLineKind::meta ? segment : segment.substr(1);
        current->lines.emplace_back(index, std::string(text), kind);
    });
    return hunks;
}

// ---------------------------------------------------------------------------------------------
// Side-by-side alignment

std::vector<AlignedDiffRow> DiffAlignment::rows(const DiffHunk& hunk) { return alignedRows(hunk.header, hunk.lines); }

std::vector<AlignedDiffRow> alignedRows(std::string_view header, const std::vector<DiffLine>& lines) {
    static const Regex pattern(R"(^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@)");
    std::optional<std::int64_t> oldStart, newStart;
    try {
        if (auto match = pattern.search(header)) {
            auto a = parseInt(match->group(1, header));
            auto b = parseInt(match->group(2, header));
            // Counters advance once per line; a start too close to the top of the range would
            // overflow, so such a header counts as unreadable.
            const auto room = std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(lines.size());
            // Both starts are set together or not at all, which is why testing oldStart alone is
            // enough below.
            if (a && b && *a <= room && *b <= room) {
                oldStart = *a;
                newStart = *b;
            }
        }
    } catch (const RegexError&) {
    }
    const bool numbered = oldStart.has_value();
    std::int64_t oldLine = oldStart.value_or(0);
    std::int64_t newLine = newStart.value_or(0);

    std::vector<AlignedDiffRow> rows;
    rows.reserve(lines.size());
    std::vector<DiffAlignment::PendingLine> deletions, additions;
    bool lastWasDeletion = false;
    auto append = [&](std::optional<AlignedDiffCell> o, std::optional<AlignedDiffCell> n) {
        rows.push_back(AlignedDiffRow{static_cast<std::int64_t>(rows.size()), std::move(o), std::move(n)});
    };
    auto number = [&](std::int64_t value) -> std::optional<std::int64_t> {
        if (!numbered) return std::nullopt;
        return value;
    };
    auto flush = [&] {
        size_t count = std::max(deletions.size(), additions.size());
        for (size_t i = 0; i < count; ++i) {
            const DiffAlignment::PendingLine* d = i < deletions.size() ? &deletions[i] : nullptr;
            const DiffAlignment::PendingLine* a = i < additions.size() ? &additions[i] : nullptr;
            append(d ? std::optional<AlignedDiffCell>(d->cell) : std::nullopt,
                   a ? std::optional<AlignedDiffCell>(a->cell) : std::nullopt);
            // Annotations get rows directly below the pair they belong to. When both sides carry
            // one, they share a row.
            size_t notes = std::max(d ? d->annotations.size() : 0, a ? a->annotations.size() : 0);
            for (size_t j = 0; j < notes; ++j) {
                std::optional<AlignedDiffCell> o, n;
                if (d && j < d->annotations.size()) o = AlignedDiffCell{d->annotations[j], std::nullopt};
                if (a && j < a->annotations.size()) n = AlignedDiffCell{a->annotations[j], std::nullopt};
                append(std::move(o), std::move(n));
            }
        }
        deletions.clear();
        additions.clear();
    };

    for (const DiffLine& line : lines) {
        switch (line.kind) {
        case DiffLineKind::deletion:
            // Only a context line or the end flushes, so deletions and additions may alternate
            // within a block: -a, +b, -c gives the rows a|b and c|nothing. From "@@ -10,2 +20 @@"
            // these are numbered 10|20 and 11|nothing.
            deletions.push_back({AlignedDiffCell{line, number(oldLine)}, {}});
            ++oldLine;
            lastWasDeletion = true;
            break;
        case DiffLineKind::addition:
            additions.push_back({AlignedDiffCell{line, number(newLine)}, {}});
            ++newLine;
            lastWasDeletion = false;
            break;
        case DiffLineKind::meta:
            // lastWasDeletion survives a flush, so the list is checked as well. A meta line with
            // no pending change before it fills both columns, without numbers.
            if (lastWasDeletion && !deletions.empty()) deletions.back().annotations.push_back(line);
            else if (!additions.empty()) additions.back().annotations.push_back(line);
            else append(AlignedDiffCell{line, std::nullopt}, AlignedDiffCell{line, std::nullopt});
            break;
        case DiffLineKind::context:
            // Pending changes must be emitted first, or they would appear below the context line
            // that follows them.
            flush();
            append(AlignedDiffCell{line, number(oldLine)}, AlignedDiffCell{line, number(newLine)});
            ++oldLine;
            ++newLine;
            break;
        }
    }
    // Emits the changes of a hunk that does not end in a context line.
    flush();
    return rows;
}

} // namespace tovak
