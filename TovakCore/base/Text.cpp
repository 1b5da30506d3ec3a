/*
 * Trims, splits, joins, replaces and parses text held as UTF-8 bytes. The trims share trimBy,
 * which decodes whole code points for its predicate, while the other functions compare bytes. The
 * trims and splitView return views into the caller's text, which must outlive them; split,
 * splitNonEmpty, join and replaceAll return copies.
 */
#include "TovakCore/base/Text.h"

#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <charconv>

namespace tovak {

namespace {

// Advances start past leading characters that satisfy pred, then pulls end back over trailing
// ones. The second loop stops at start, so text made only of such characters gives an empty view.
template <class Pred>
std::string_view trimBy(std::string_view s, Pred pred) {
    size_t start = 0;
    while (start < s.size()) {
        size_t p = start;
        char32_t c = nextCodePoint(s, p);
        if (!pred(c)) break;
        start = p;
    }
    size_t end = s.size();
    while (end > start) {
        // Starts at the last byte and walks back over continuation bytes to the first byte of the
        // character: for a final C2 A0 it moves from A0 to C2 before decoding.
        size_t back = end - 1;
        while (back > start && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80) --back;
        size_t p = back;
        char32_t c = nextCodePoint(s, p);
        if (!pred(c)) break;
        end = back;
    }
    return s.substr(start, end - start);
}

} // namespace

std::string_view trimWhitespaceAndNewlines(std::string_view s) { return trimBy(s, isWhitespaceOrNewline); }
std::string_view trimWhitespace(std::string_view s) { return trimBy(s, isWhitespace); }
std::string_view trimNewlines(std::string_view s) { return trimBy(s, isNewline); }

std::vector<std::string_view> splitView(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> out;
    // An empty separator would be found at the same place forever, so the text comes back as one
    // piece.
    if (sep.empty()) { out.push_back(s); return out; }
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        // The rest is always added, even when empty: "a," gives "a" and "", and empty text gives
        // one empty piece.
        if (at == std::string_view::npos) { out.push_back(s.substr(start)); break; }
        out.push_back(s.substr(start, at - start));
        start = at + sep.size();
    }
    return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
    std::vector<std::string> out;
    for (auto v : splitView(s, sep)) out.emplace_back(v);
    return out;
}

// The view of the local sep is enough, since the pieces are copied and none refers to it.
std::vector<std::string> split(std::string_view s, char sep) { return split(s, std::string_view(&sep, 1)); }

std::vector<std::string> splitNonEmpty(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    // Runs one step past the last character so that the end closes the final piece like a
    // separator; the size is tested before s[i] is read.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            // i equals start between adjacent separators and at either edge, so ",a,,b" gives just
            // "a" and "b".
            if (i > start) out.emplace_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(from, start);
        if (at == std::string_view::npos) { out.append(s.substr(start)); break; }
        out.append(s.substr(start, at - start));
        out.append(to);
        // The search resumes behind the replaced part of the input, so inserted text is not
        // searched again: "a" to "aa" turns "aba" into "aabaa".
        start = at + from.size();
    }
    return out;
}

bool isAscii(std::string_view s) {
    // Unsigned, since a signed char would hold bytes from 0x80 up as negative numbers and pass the
    // test.
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isAsciiHex(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::optional<long long> parseInt(std::string_view s) {
    if (s.empty()) return std::nullopt;
    // std::from_chars accepts a minus but no plus, so the plus is taken off first.
    if (s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() == '-') return std::nullopt; // one sign at most
    }
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Stopping short of the end refuses "12x"; a leading blank is refused as well because
    // from_chars skips none.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> parseDouble(std::string_view s) {
    if (s.empty()) return std::nullopt;
    if (s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() == '-') return std::nullopt;
    }
    double v = 0;
    // The decimal separator is a point whatever the locale. Exponents such as "1e3" are read, and
    // so are "inf" and "nan", so the result need not be finite.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace tovak
