#include "Tovak/terminal/SelectedText.h"

#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

namespace tovak {

namespace {

bool isBreakOrSpace(char32_t c) { return isNewline(c) || c == U' '; }

// The code point that ends at `end`, and where it starts.
char32_t lastCodePoint(std::string_view text, size_t end, size_t& start) {
    start = end;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) --start;
    size_t pos = start;
    return nextCodePoint(text, pos);
}

std::string_view withoutTrailingBreaks(std::string_view text) {
    size_t start;
    while (!text.empty() && isNewline(lastCodePoint(text, text.size(), start))) text = text.substr(0, start);
    return text;
}

bool onlyWhiteSpace(std::string_view text, bool breaksToo) {
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = nextCodePoint(text, pos);
        if (!(breaksToo ? isWhitespaceOrNewline(c) : isWhitespace(c))) return false;
    }
    return true;
}

size_t lineStart(std::string_view text, size_t at) {
    while (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') --at;
    return at;
}

// The end of the line holding `at`, its line break (LF, CR or CR LF) included.
size_t lineEnd(std::string_view text, size_t at) {
    while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
    if (at < text.size() && text[at] == '\r') {
        ++at;
        if (at < text.size() && text[at] == '\n') ++at;
    } else if (at < text.size()) {
        ++at;
    }
    return at;
}

} // namespace

std::optional<std::string> cleanedSelectionText(std::string_view text) {
    std::string s = removingControlCharacters(text);
    size_t start;
    while (!s.empty() && isBreakOrSpace(lastCodePoint(s, s.size(), start))) s.resize(start);
    if (onlyWhiteSpace(s, true)) return std::nullopt;
    return s;
}

int lineNumber(std::size_t utf16Offset, std::string_view text) {
    size_t end = byteOffsetOfUtf16(text, utf16Offset);
    int line = 1;
    for (size_t i = 0; i < end && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    return line;
}

std::optional<std::pair<std::string, std::string>> selectedLinesText(std::string_view path, std::string_view text,
                                                                     std::size_t location, std::size_t length) {
    size_t units = utf16Length(text);
    if (units == 0) return std::nullopt;
    location = std::min(location, units);
    length = std::min(length, units - location);
    size_t from = byteOffsetOfUtf16(text, location), to = byteOffsetOfUtf16(text, location + length);
    // A selection that ends just after a line break does not reach into the next line; one that
    // ends on a character keeps that character's line (a one-character last line included).
    std::string_view selectedPart = withoutTrailingBreaks(text.substr(from, to - from));
    size_t lastCovered = from;
    if (!selectedPart.empty()) lastCodePoint(text, from + selectedPart.size(), lastCovered);
    size_t start = lineStart(text, from), end = lineEnd(text, std::max(lastCovered, from));
    std::string_view chosen = withoutTrailingBreaks(text.substr(start, end - start));
    if (length >= 1 && lineEnd(text, from) == end) {
        std::string_view selected = withoutTrailingBreaks(text.substr(from, to - from));
        if (!onlyWhiteSpace(selected, false) && graphemeCount(selected) < graphemeCount(chosen)) chosen = selected;
    }
    if (onlyWhiteSpace(chosen, true)) return std::nullopt;
    int first = lineNumber(utf16Length(text.substr(0, start)), text);
    int breaks = 0;
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i] == '\n' && !(i > 0 && chosen[i - 1] == '\r')) ++breaks;
        else if (chosen[i] == '\r') ++breaks;
    }
    std::string label = std::string(path) + ":" + std::to_string(first);
    if (breaks > 0) label += "-" + std::to_string(first + breaks);
    std::optional<std::string> cleaned = cleanedSelectionText(chosen);
    if (!cleaned) return std::nullopt;
    return std::make_pair(label, *cleaned);
}

} // namespace tovak
