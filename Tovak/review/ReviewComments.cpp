/*
 * Makes review comments from diff lines or document lines and finds their place again after the
 * file has changed. Both makeComment forms store an excerpt, whose lines carry a leading '+', '-'
 * or blank, and an anchor of unmarked new-side lines with the number it starts at. commentHunkID
 * reads the excerpt to find the hunk, while recheckComments looks for the anchor through
 * anchorLine and shifts the stored numbers by the distance it moved. Line numbers are 1-based, so
 * access to a vector of lines subtracts one.
 */
#include "Tovak/review/ReviewComments.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/TextDocument.h"
#include "TovakCore/base/Uuid.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tovak::review {

namespace {

constexpr size_t excerptLimit = 60;
constexpr size_t anchorLimit = 200;

std::optional<std::int64_t> digits(std::string_view text, size_t& pos) {
    const size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    // Eighteen digits fit in 64 bits, so strtoll cannot overflow; a longer run is refused. pos has
    // moved past the digits even then, which does not matter because newStart gives up at once.
    if (pos == start || pos - start > 18) return std::nullopt;
    return std::strtoll(std::string(text.substr(start, pos - start)).c_str(), nullptr, 10);
}

// "@@ -a[,b] +c[,d] @@": the new side's start c.
std::optional<std::int64_t> newStart(std::string_view header) {
    size_t pos = 0;
    // Moves pos only on a match, so the optional counts can be tried without losing the place. "@@
    // -10,3 +12,4 @@ f" gives 12, and so does "@@ -10 +12 @@"; text after the closing mark is not
    // read.
    auto expect = [&](std::string_view s) {
        if (header.substr(pos, s.size()) != s) return false;
        pos += s.size();
        return true;
    };
    if (!expect("@@ -") || !digits(header, pos)) return std::nullopt;
    if (expect(",") && !digits(header, pos)) return std::nullopt;
    if (!expect(" +")) return std::nullopt;
    auto start = digits(header, pos);
    if (!start) return std::nullopt;
    if (expect(",") && !digits(header, pos)) return std::nullopt;
    if (!expect(" @@")) return std::nullopt;
    return start;
}

char marker(DiffLineKind kind) {
    return kind == DiffLineKind::addition ? '+' : kind == DiffLineKind::deletion ? '-' : ' ';
}

std::string withoutCarriageReturn(std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// count must be above excerptLimit, or the unsigned subtraction wraps; 75 lines give 15.
std::string overflowLine(size_t count) { return "…（另有 " + std::to_string(count - excerptLimit) + " 行）"; }

std::string trimmed(const std::string& text) { return std::string(trimWhitespaceAndNewlines(text)); }

std::string commentFileKey(const ReviewComment& c) { return std::string(rawText(c.area)) + ":" + c.path; }

} // namespace

std::optional<std::map<std::int64_t, std::int64_t>> newLineNumbers(const std::string& header, const std::vector<DiffLine>& lines) {
    auto start = newStart(header);
    if (!start) return std::nullopt;
    std::map<std::int64_t, std::int64_t> out;
    std::int64_t n = *start;
    for (const DiffLine& line : lines) {
        switch (line.kind) {
        case DiffLineKind::context:
        case DiffLineKind::addition: out[line.id] = n++; break;
        // A removed line takes the number of the next new-side line and does not advance n: from
        // start 12, context, deletion, addition, context become 12, 13, 13, 14. A deleted file's
        // header starts at 0, hence the floor of 1.
        case DiffLineKind::deletion: out[line.id] = std::max<std::int64_t>(n, 1); break;
        default: break;
        }
    }
    return out;
}

std::optional<ReviewComment> makeComment(const std::string& body, const DiffHunk& hunk, const FileDiff& diff,
                                         const std::set<std::int64_t>& selected, const std::string& projectPath, double created) {
    const std::string text = trimmed(body);
    if (text.empty()) return std::nullopt;
    auto numbers = newLineNumbers(hunk.header, hunk.lines);
    if (!numbers) return std::nullopt;
    auto isMeta = [](const DiffLine& l) {
        return l.kind != DiffLineKind::context && l.kind != DiffLineKind::addition && l.kind != DiffLineKind::deletion;
    };
    std::vector<DiffLine> commented;
    for (const DiffLine& l : hunk.lines)
        if (!isMeta(l) && selected.count(l.id)) commented.push_back(l);
    // Selected ids that are not in this hunk, or that belong to meta lines, count as no selection.
    const bool fromSelection = !commented.empty();
    if (!fromSelection)
        for (const DiffLine& l : hunk.lines)
            if (!isMeta(l)) commented.push_back(l);
    if (commented.empty()) return std::nullopt;

    std::optional<std::int64_t> first, last;
    for (const DiffLine& l : commented) {
        auto it = numbers->find(l.id);
        if (it == numbers->end()) continue;
        first = first ? std::min(*first, it->second) : it->second;
        last = last ? std::max(*last, it->second) : it->second;
    }
    ReviewComment c;
    c.id = makeUuid();
    c.projectPath = projectPath;
    c.path = diff.file().path;
    c.area = diff.area();
    c.firstLine = first.value_or(1);
    c.lastLine = last.value_or(c.firstLine);
    // The text keeps a trailing carriage return, unlike the anchor, because commentHunkID compares
    // the excerpt exactly with the diff's own lines.
    for (size_t i = 0; i < commented.size() && i < excerptLimit; ++i)
        c.excerpt.push_back(std::string(1, marker(commented[i].kind)) + commented[i].text);
    if (commented.size() > excerptLimit) c.excerpt.push_back(overflowLine(commented.size()));
    const bool allRemoved = fromSelection && std::all_of(commented.begin(), commented.end(),
                                                         [](const DiffLine& l) { return l.kind == DiffLineKind::deletion; });
    // The anchor reaches one line before and one after the comment. A removed line's number
    // already belongs to the line that follows it, so there the window ends at that number: a lone
    // deletion at 13 anchors to 12 and 13, an addition at 13 to 12 through 14.
    const std::int64_t upper = allRemoved ? c.firstLine : c.lastLine + 1;
    std::optional<std::int64_t> anchorStart;
    for (const DiffLine& l : hunk.lines) {
        if (l.kind != DiffLineKind::context && l.kind != DiffLineKind::addition) continue;
        const std::int64_t n = numbers->at(l.id);
        if (n < c.firstLine - 1 || n > upper || c.anchor.size() >= anchorLimit) continue;
        if (!anchorStart) anchorStart = n;
        c.anchor.push_back(withoutCarriageReturn(l.text));
    }
    c.anchorStart = anchorStart.value_or(c.firstLine);
    c.body = text;
    c.created = created;
    return c;
}

std::optional<ReviewComment> makeComment(const ReaderCommentDraft& draft, const std::string& body, const std::string& projectPath,
                                         const std::optional<std::vector<std::string>>& lines, double created) {
    const std::string text = trimmed(body);
    if (text.empty()) return std::nullopt;
    const std::int64_t first = std::max<std::int64_t>(draft.firstLine, 1);
    const std::int64_t last = std::max(first, draft.lastLine);
    ReviewComment c;
    c.id = makeUuid();
    c.projectPath = projectPath;
    c.path = draft.path;
    c.area = ChangeArea::working;
    c.firstLine = first;
    c.lastLine = last;
    if (lines && std::int64_t(lines->size()) >= last) {
        const size_t count = size_t(last - first + 1);
        for (size_t i = 0; i < count && i < excerptLimit; ++i) c.excerpt.push_back(" " + (*lines)[size_t(first - 1) + i]);
        if (count > excerptLimit) c.excerpt.push_back(overflowLine(count));
        c.anchorStart = draft.firstLine > 1 ? first - 1 : 1;
        const std::int64_t end = std::min<std::int64_t>(last + 1, std::int64_t(lines->size()));
        for (std::int64_t n = c.anchorStart; n <= end && c.anchor.size() < anchorLimit; ++n) c.anchor.push_back((*lines)[size_t(n - 1)]);
    } else {
        for (const std::string& piece : split(draft.quote, '\n')) {
            if (c.excerpt.size() == excerptLimit) break;
            c.excerpt.push_back(" " + piece);
        }
        c.anchorStart = first;
    }
    c.body = text;
    c.created = created;
    return c;
}

std::optional<std::string> commentHunkID(const ReviewComment& comment, const FileDiff& diff) {
    if (diff.file().path != comment.path || diff.area() != comment.area) return std::nullopt;
    std::vector<std::string> changed;
    // Context lines and the overflow line start with neither sign and are skipped, so of a long
    // comment only the changes among the first 60 excerpt lines have to match.
    for (const std::string& line : comment.excerpt)
        if (!line.empty() && (line[0] == '+' || line[0] == '-')) changed.push_back(line);
    if (changed.empty()) return std::nullopt;
    for (const DiffHunk& hunk : diff.hunks()) {
        auto numbers = newLineNumbers(hunk.header, hunk.lines);
        if (!numbers) continue;
        size_t wanted = 0;
        for (const DiffLine& line : hunk.lines) {
            auto it = numbers->find(line.id);
            if (it == numbers->end() || it->second < comment.firstLine || it->second > comment.lastLine) continue;
            // Matches the changed lines as a subsequence: other lines may lie between them, but
            // their order must hold. The size check guards the index once all are found.
            if (wanted < changed.size() && std::string(1, marker(line.kind)) + line.text == changed[wanted]) ++wanted;
        }
        if (wanted == changed.size()) return hunk.id;
    }
    return std::nullopt;
}

std::string lineLabel(const ReviewComment& c) {
    if (c.firstLine == c.lastLine) return std::to_string(c.firstLine);
    return std::to_string(c.firstLine) + "-" + std::to_string(c.lastLine);
}

bool isReaderComment(const ReviewComment& c) {
    if (c.area != ChangeArea::working || c.excerpt.empty() || c.excerpt.front().rfind(' ', 0) != 0) return false;
    if (!isMarkdownPath(c.path)) return false;
    return std::none_of(c.excerpt.begin(), c.excerpt.end(), [](const std::string& l) { return !l.empty() && (l[0] == '+' || l[0] == '-'); });
}

std::optional<std::int64_t> anchorLine(const std::vector<std::string>& anchor, std::int64_t near, const std::vector<std::string>& lines) {
    const std::int64_t a = std::int64_t(anchor.size()), n = std::int64_t(lines.size());
    if (a == 0 || a > n) return std::nullopt;
    auto matchesAt = [&](std::int64_t s) { return std::equal(anchor.begin(), anchor.end(), lines.begin() + (s - 1)); };
    if (near >= 1 && near + a - 1 <= n && matchesAt(near)) return near;
    std::optional<std::int64_t> best;
    for (std::int64_t s = 1; s <= n - a + 1; ++s) {
        if (!matchesAt(s)) continue;
        if (!best || std::llabs(s - near) < std::llabs(*best - near)) best = s;
    }
    return best;
}

std::vector<ReviewComment> recheckComments(const std::vector<ReviewComment>& comments,
                                           const std::function<std::optional<std::vector<std::string>>(const ReviewComment&)>& read) {
    std::map<std::string, std::optional<std::vector<std::string>>> files;
    std::vector<ReviewComment> out;
    for (ReviewComment c : comments) {
        if (c.anchor.empty()) continue;
        const std::string key = commentFileKey(c);
        auto it = files.find(key);
        // A failed read is cached too, so the file's other comments become outdated without
        // another attempt.
        if (it == files.end()) it = files.emplace(key, read(c)).first;
        std::optional<std::int64_t> at = it->second ? anchorLine(c.anchor, c.anchorStart, *it->second) : std::nullopt;
        if (at) {
            const std::int64_t d = *at - c.anchorStart;
            c.anchorStart = *at;
            c.firstLine += d;
            c.lastLine += d;
            c.outdated = false;
        } else {
            // The numbers stay as they were, so a later call searches from the last known place
            // and can clear the flag again.
            c.outdated = true;
        }
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace tovak::review
