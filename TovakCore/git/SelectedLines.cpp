/*
 * Rebuilds a file's text with the chosen lines of one diff hunk applied, forwards or backwards,
 * working on strings alone. The text is cut into lines, the part before the hunk is copied, the
 * hunk is walked against the source, and the remainder is appended. Each line the hunk expects to
 * find is compared with the source, so a text that has moved on raises a stale-snapshot error
 * rather than giving a misplaced edit.
 */
#include "TovakCore/git/Staging.h"

#include "TovakCore/base/Regex.h"
#include "TovakCore/base/Text.h"

namespace tovak {

namespace {

struct TextLine {
    std::string_view text;
    bool lineBreak = true;
};

// Just the last line can lack a break: "a\nb" gives a with one and b without, while an empty text
// gives no lines.
std::vector<TextLine> splitLines(std::string_view text) {
    std::vector<TextLine> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            lines.push_back({text.substr(pos), false});
            break;
        }
        lines.push_back({text.substr(pos, end - pos), true});
        pos = end + 1;
    }
    return lines;
}

} // namespace

std::string applySelectedLines(std::string_view text, std::string_view header, const std::vector<DiffLine>& lines,
                               const std::optional<std::set<std::int64_t>>& selection, bool reverse) {
    static const Regex pattern(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@)");
    const char* const unreadable = "无法解析此差异块。";
    std::optional<Regex::Match> match;
    try {
        match = pattern.search(header);
    } catch (const RegexError&) {
        throw TovakError::unsupported(unreadable);
    }
    if (!match || !match->has(1) || !match->has(3)) throw TovakError::unsupported(unreadable);
    // Forwards the text is the old side, placed by groups 1 and 2; in reverse it is the new side,
    // placed by groups 3 and 4.
    const size_t startGroup = reverse ? 3 : 1;
    const size_t countGroup = reverse ? 4 : 2;
    std::optional<long long> start = parseInt(match->group(startGroup, header));
    if (!start) throw TovakError::unsupported(unreadable);
    for (size_t g : {size_t(2), size_t(4)}) {
        if (match->has(g) && !parseInt(match->group(g, header))) throw TovakError::unsupported(unreadable);
    }
    const bool zeroCount = match->has(countGroup) && match->group(countGroup, header) == "0";
    // Lines of the present kind already stand in the text and are dropped when selected; those of
    // the absent kind are inserted when selected.
    const DiffLineKind present = reverse ? DiffLineKind::addition : DiffLineKind::deletion;
    const DiffLineKind absent = reverse ? DiffLineKind::deletion : DiffLineKind::addition;

    std::vector<TextLine> source = splitLines(text);
    const long long count = static_cast<long long>(source.size());
    // git names the line before an insertion point when the side's count is zero.
    long long position = zeroCount ? *start : *start - 1;
    if (position < 0 || position > count) throw TovakError::staleSnapshot();
    size_t i = static_cast<size_t>(position);

    std::vector<TextLine> output(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(i));
    output.reserve(source.size() + lines.size());
    bool changed = false;
    bool insertion = false;
    auto takeMatching = [&](const DiffLine& line) -> const TextLine& {
        if (i >= source.size() || source[i].text != line.text) throw TovakError::staleSnapshot();
        return source[i++];
    };
    for (const DiffLine& line : lines) {
        const bool selected = !selection || selection->count(line.id) > 0;
        if (line.kind == DiffLineKind::meta) {
            if (!startsWith(line.text, "\\")) throw TovakError::unsupported("此差异包含暂不支持的元数据。");
            // The no-newline marker counts only straight after an inserted line; lines taken from
            // the source carry their own lineBreak.
            if (insertion && !output.empty()) output.back().lineBreak = false;
            continue;
        }
        if (line.kind == DiffLineKind::context || (line.kind == present && !selected)) {
            output.push_back(takeMatching(line));
            insertion = false;
        } else if (line.kind == present) {
            takeMatching(line);
            changed = true;
            insertion = false;
        } else if (line.kind == absent && selected) {
            output.push_back({line.text, true});
            changed = true;
            insertion = true;
        } else {
            insertion = false;
        }
    }
    // An empty selection, or one naming only context lines, ends here.
    if (!changed) throw TovakError::invalidSelection();
    output.insert(output.end(), source.begin() + static_cast<std::ptrdiff_t>(i), source.end());

    std::string result;
    size_t total = 0;
    for (const TextLine& l : output) total += l.text.size() + 1;
    result.reserve(total);
    for (size_t k = 0; k < output.size(); ++k) {
        if (k > 0) result.push_back('\n');
        result.append(output[k].text);
    }
    // Inner lines are joined with a newline whatever their flag says, so only the final line's
    // flag decides how the text ends.
    if (!output.empty() && output.back().lineBreak) result.push_back('\n');
    return result;
}

} // namespace tovak
