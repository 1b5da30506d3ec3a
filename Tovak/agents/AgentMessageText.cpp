/*
 * Turns an agent's text into styled spans and its reported diffs into marked lines.
 * parseInlineMarkdown walks the message once, collecting plain text until a marker closes the
 * current span, and passes each link destination to agentLinkTarget, which decides whether and how
 * it may open. File targets must pass insideRoot, which also makes them relative to the project.
 */
#include "Tovak/agents/AgentMessageText.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/FileURL.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/git/LineDiff.h"

namespace tovak {

namespace {

// The slash after the base keeps a sibling out: with root /proj, /proj/src/a.cpp gives src/a.cpp,
// while /proj2/a.cpp gives nullopt. The root folder itself gives nullopt too.
std::optional<std::string> insideRoot(const std::string& path, const std::string& root) {
    std::string normal = normalizePath(path);
    std::string base = normalizePath(root);
    if (!startsWith(normal, base + "/")) return std::nullopt;
    return normal.substr(base.size() + 1);
}

} // namespace

std::optional<AgentLink> agentLinkTarget(std::string_view destination, const std::string& root) {
    std::string text(trimWhitespaceAndNewlines(destination));
    if (text.empty()) return std::nullopt;
    size_t colon = text.find(':');
    size_t slash = text.find('/');
    // A colon marks a scheme only when it comes before the first slash, so mailto:x is refused as
    // an unknown scheme while src/a:b is read as a path.
    bool hasScheme = colon != std::string::npos && colon > 0 && (slash == std::string::npos || colon < slash);
    if (hasScheme) {
        std::string scheme = asciiLower(text.substr(0, colon));
        if (scheme == "http" || scheme == "https") return AgentLink{AgentLink::Kind::web, text};
        if (scheme == "tovak") return AgentLink{AgentLink::Kind::app, text};
        if (scheme == "file") {
            auto path = pathFromFileURL(text.substr(0, text.find('#')));
            if (!path) return std::nullopt;
            if (auto relative = insideRoot(*path, root)) return AgentLink{AgentLink::Kind::projectFile, *relative};
        }
        return std::nullopt;
    }
    // The fragment is not part of the file name: docs/a.md#intro becomes docs/a.md. A bare #intro
    // leaves an empty path and gives no link.
    std::string path = text.substr(0, text.find('#'));
    if (root.empty() || path.empty()) return std::nullopt;
    auto relative = insideRoot(startsWith(path, "/") ? path : joinPath(root, path), root);
    if (!relative) return std::nullopt;
    return AgentLink{AgentLink::Kind::projectFile, *relative};
}

AgentDiffLines agentDiffLines(const AgentToolDiff& diff, size_t maxLines) {
    // Without an old text the old side has no lines, so the lines of a new file come out as added.
    std::vector<std::string> old = diff.oldText ? split(*diff.oldText, '\n') : std::vector<std::string>{};
    std::vector<std::string> now = split(diff.newText, '\n');
    // A text that ends with a line break has no last line after it.
    if (!old.empty() && old.back().empty()) old.pop_back();
    if (!now.empty() && now.back().empty()) now.pop_back();
    AgentDiffLines out;
    auto add = [&](char marker, const std::string& line) {
        // Truncation is noted only when a line is really turned away: with maxLines 2, two changed
        // lines leave it false and a third sets it.
        if (out.lines.size() >= maxLines) {
            out.truncated = true;
            return;
        }
        out.lines.emplace_back(marker, line);
    };
    for (const auto& change : LineDiff::changes(old, now, 2000)) {
        // Removed lines of a change come before its added ones, so a replaced line reads as old,
        // then new.
        for (auto i = change.old.lowerBound; i < change.old.upperBound; ++i) add('-', old[size_t(i)]);
        for (auto i = change.new_.lowerBound; i < change.new_.upperBound; ++i) add('+', now[size_t(i)]);
    }
    return out;
}

std::vector<AgentTextSpan> parseInlineMarkdown(std::string_view text, const std::string& root) {
    std::vector<AgentTextSpan> spans;
    AgentTextSpan plain;
    bool strong = false, emphasis = false;
    // Gives the collected text the flags in force, so it must run before a flag is toggled or a
    // code or link span is pushed. In "a **b**", flushing first keeps "a " out of the strong text.
    auto flush = [&] {
        if (plain.text.empty()) return;
        plain.strong = strong;
        plain.emphasis = emphasis;
        spans.push_back(std::move(plain));
        plain = {};
    };
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '`') {
            size_t end = text.find('`', i + 1);
            // An empty pair of backticks is no code. Text between backticks is copied as it
            // stands, so markers inside it have no effect.
            if (end != std::string_view::npos && end > i + 1) {
                flush();
                spans.push_back({std::string(text.substr(i + 1, end - i - 1)), strong, emphasis, true, std::nullopt});
                i = end + 1;
                continue;
            }
        } else if ((c == '*' || c == '_') && i + 1 < text.size() && text[i + 1] == c) {
            std::string marker(2, c);
            // An opening pair counts only if the same pair occurs later; otherwise the characters
            // go on as typed text.
            if (strong || text.find(marker, i + 2) != std::string_view::npos) {
                flush();
                strong = !strong;
                i += 2;
                continue;
            }
        } else if (c == '*' || c == '_') {
            bool closes = emphasis;
            // A marker followed by a space doesn't open emphasis, so 2 * 3 * 4 keeps its stars.
            bool opens = !emphasis && i + 1 < text.size() && text[i + 1] != ' ' &&
                         text.find(c, i + 1) != std::string_view::npos;
            if (closes || opens) {
                flush();
                emphasis = !emphasis;
                ++i;
                continue;
            }
        } else if (c == '[') {
            size_t close = text.find(']', i + 1);
            if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == '(') {
                size_t end = text.find(')', close + 2);
                if (end != std::string_view::npos) {
                    // In [x](y) the indexes are i 0, close 2 and end 5: the label is the 1
                    // character at 1, the target the 1 character at 4, and the walk resumes at 6.
                    // Markers inside the label stay literal.
                    flush();
                    std::string label(text.substr(i + 1, close - i - 1));
                    auto link = agentLinkTarget(text.substr(close + 2, end - close - 2), root);
                    spans.push_back({label, strong, emphasis, false, link});
                    i = end + 1;
                    continue;
                }
            }
        }
        plain.text += c;
        ++i;
    }
    flush();
    return spans;
}

} // namespace tovak
