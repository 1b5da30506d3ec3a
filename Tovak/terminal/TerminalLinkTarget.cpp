#include "Tovak/terminal/TerminalLinkTarget.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace tovak {

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The standard decimal parse: an optional sign, then digits only, within 64 bits.
std::optional<long long> readInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    size_t start = text[0] == '+' || text[0] == '-' ? 1 : 0;
    // A lone sign has no digits and is refused here, so strtoll below sees only a complete number.
    if (start == text.size() || !std::all_of(text.begin() + start, text.end(), isAsciiDigit)) return std::nullopt;
    std::string copy(text);
    // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise reject a good number.
    errno = 0;
    long long value = std::strtoll(copy.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return value;
}

// The upper bound is the largest 32-bit int, which keeps the cast from changing the value; 0 and
// negative numbers give nothing because positions count from 1.
std::optional<int> positive(std::string_view text) {
    std::optional<long long> value = readInteger(text);
    if (!value || *value < 1 || *value > 2'147'483'647) return std::nullopt;
    return static_cast<int>(*value);
}

// Length of a match of "\(\d+(,\d+)?\)$" at the end of the text, or 0.
size_t parenthesisedSuffix(std::string_view t) {
    // Scans backwards from the closing parenthesis. For "a(12,5)" it passes 5, the comma and 12,
    // finds the opening parenthesis at index 1 and returns 7 - 1 = 6.
    if (t.size() < 3 || t.back() != ')') return 0;
    size_t i = t.size() - 1;
    size_t digits = 0;
    while (i > 0 && isAsciiDigit(t[i - 1])) --i, ++digits;
    if (digits == 0 || i == 0) return 0;
    if (t[i - 1] == ',') {
        --i;
        size_t more = 0;
        while (i > 0 && isAsciiDigit(t[i - 1])) --i, ++more;
        if (more == 0 || i == 0) return 0;
    }
    return t[i - 1] == '(' ? t.size() - (i - 1) : 0;
}

// Length of a match of "#L\d+(C\d+)?$", or 0.
size_t lineAnchorSuffix(std::string_view t) {
    size_t i = t.size();
    size_t digits = 0;
    while (i > 0 && isAsciiDigit(t[i - 1])) --i, ++digits;
    if (digits == 0) return 0;
    // With "#L7C2" the digits just passed are the column, so the scan goes on over the C to the
    // line number. Should that fail, the check further down fails too, because it wants an L where
    // the C stands.
    if (i > 0 && t[i - 1] == 'C') {
        size_t c = i - 1;
        size_t more = 0;
        while (c > 0 && isAsciiDigit(t[c - 1])) --c, ++more;
        if (more > 0 && c >= 2 && t[c - 1] == 'L' && t[c - 2] == '#') return t.size() - (c - 2);
    }
    if (i >= 2 && t[i - 1] == 'L' && t[i - 2] == '#') return t.size() - (i - 2);
    return 0;
}

// The pieces are views into the text, so the caller must keep it alive and unchanged while using
// them. With keepEmpty an empty text gives one empty piece, without it none.
std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

std::string trimmed(std::string_view text) {
    size_t start = 0, end = text.size();
    while (start < end) {
        size_t pos = start;
        if (!isWhitespaceOrNewline(nextCodePoint(text, pos))) break;
        start = pos;
    }
    while (end > start) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so that a
        // multi-byte space is decoded and removed as a whole.
        size_t back = end - 1;
        while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
        size_t pos = back;
        if (!isWhitespaceOrNewline(nextCodePoint(text, pos))) break;
        end = back;
    }
    return std::string(text.substr(start, end - start));
}

std::string lowercaseAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// An http or https address with a host, as a URL parser would accept it.
bool isWebAddress(const std::string& text) {
    size_t colon = text.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = lowercaseAscii(text.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
            c == '`' || c == '{' || c == '|' || c == '}')
            return false;
    size_t hostStart = colon + 3;
    size_t hostEnd = text.find_first_of("/?#", hostStart);
    std::string_view authority = std::string_view(text).substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    // Whatever stands before the last @ is user information, not the host: "user:pw@host:80"
    // leaves "host:80".
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host = authority.substr(0, authority.front() == '[' ? authority.find(']') + 1 : authority.find(':'));
    return !host.empty();
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A % without two hex digits after it fails the whole decoding, which also keeps stoi from
        // throwing. "%2F" becomes one byte, and the loop then skips the two digits.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

// Used for the bases and the root, so that the prefix test in resolve compares paths in the same
// form as the resolved candidates.
std::string canonical(const std::string& path) {
    if (std::optional<std::string> real = resolvedPath(path)) return *real;
    return normalizePath(path);
}

std::string withoutDotSlash(const std::string& e) { return e.rfind("./", 0) == 0 ? e.substr(2) : e; }

} // namespace

TerminalLinkTarget::Position TerminalLinkTarget::splitPosition(std::string_view text) {
    std::string t(text);
    static constexpr std::string_view cut = ".,;:'\"`)]>";
    // Closing punctuation goes one character at a time, but a text ending in ".." is left alone
    // because that can be a parent folder. In "a.cpp(12,5)." the full stop goes, then the
    // parenthesis stays since it closes a position.
    while (!t.empty() && cut.find(t.back()) != std::string_view::npos && !(t.size() >= 2 && t.ends_with(".."))) {
        if (t.back() == ')' && parenthesisedSuffix(t)) break;
        t.pop_back();
    }
    Position result;
    // The suffix is cut even if its numbers are out of range: "a.cpp(0)" gives the path "a.cpp"
    // without a line. For "(12,5)" n is 6, and the 4 characters inside are split at the comma.
    if (size_t n = parenthesisedSuffix(t)) {
        result.path = t.substr(0, t.size() - n);
        std::vector<std::string_view> pieces = split(std::string_view(t).substr(t.size() - n + 1, n - 2), ',', false);
        if (!pieces.empty()) result.line = positive(pieces[0]);
        if (pieces.size() > 1) result.column = positive(pieces[1]);
        return result;
    }
    if (size_t n = lineAnchorSuffix(t)) {
        result.path = t.substr(0, t.size() - n);
        std::vector<std::string_view> pieces = split(std::string_view(t).substr(t.size() - n + 2), 'C', false);
        if (!pieces.empty()) result.line = positive(pieces[0]);
        if (pieces.size() > 1) result.column = positive(pieces[1]);
        return result;
    }
    // Empty pieces are kept so that joining the rest with colons restores the path exactly.
    std::vector<std::string_view> pieces = split(t, ':', true);
    std::vector<int> numbers;
    while (pieces.size() >= 2 && numbers.size() < 2 && !pieces.back().empty()) {
        std::optional<long long> value = readInteger(pieces.back());
        if (!value || *value < 1 || *value > 2'147'483'647) break;
        // Numbers are met from right to left, so inserting at the front puts the line before the
        // column.
        numbers.insert(numbers.begin(), static_cast<int>(*value));
        pieces.pop_back();
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) result.path += ':';
        result.path += pieces[i];
    }
    if (!numbers.empty()) result.line = numbers[0];
    if (numbers.size() > 1) result.column = numbers[1];
    return result;
}

TerminalLinkTarget TerminalLinkTarget::resolve(std::string_view text, const std::string& root,
                                               const std::optional<std::string>& directory,
                                               const std::vector<std::string>& files) {
    std::string t = trimmed(text);
    if (isWebAddress(t)) return web(t);
    std::string path = t;
    if (lowercaseAscii(t).rfind("file://", 0) == 0) {
        std::string rest = t.substr(7);
        size_t slash = rest.find('/');
        std::optional<std::string> decoded =
            slash == std::string::npos ? std::nullopt : percentDecoded(std::string_view(rest).substr(slash));
        path = decoded ? *decoded : rest;
    }
    Position position = splitPosition(path);
    const std::string& p = position.path;
    if (p.empty()) return missing(t);
    std::string e = p;
    // Only the user's own home is expanded; a form such as "~name/x" goes on as a relative name.
    if (e == "~" || e.rfind("~/", 0) == 0) e = homeDirectory() + e.substr(1);

    std::vector<std::string> candidates;
    if (e.front() == '/') {
        candidates.push_back(e);
    } else {
        std::vector<std::string> names{withoutDotSlash(e)};
        // Diff output puts a/ or b/ before paths. The name as written comes first, so a real
        // folder called a or b wins over the stripped form.
        if (e.rfind("a/", 0) == 0 || e.rfind("b/", 0) == 0) names.push_back(e.substr(2));
        std::vector<std::string> bases;
        if (directory) bases.push_back(canonical(*directory));
        bases.push_back(canonical(root));
        // The base is the outer loop: for "a/x" the order is folder/a/x, folder/x, root/a/x,
        // root/x, and the first that exists decides.
        for (const std::string& base : bases)
            for (const std::string& name : names) candidates.push_back(normalizePath(joinPath(base, name)));
    }
    const std::string r = canonical(root);
    for (const std::string& candidate : candidates) {
        // Exists as the file manager sees it: a dangling symbolic link does not.
        std::optional<std::string> real = resolvedPath(candidate);
        if (!real) continue;
        const std::string& f = *real;
        // The slash after the root keeps "/proj2/x" from counting as inside "/proj". The test uses
        // the resolved path, so a link in the project that leads elsewhere is outside, and so is
        // any folder, even one within the project.
        if (isDirectory(f) || f.rfind(r + "/", 0) != 0) return outside(f);
        return file(f.substr(r.size() + 1), position.line, position.column);
    }
    if (e.front() == '/') return missing(p);
    std::string name = withoutDotSlash(e);
    const std::string* best = nullptr;
    size_t bestLength = 0;
    for (const std::string& entry : files) {
        // An entry matches as a whole or after a slash, so "bar.cpp" finds "src/bar.cpp" but not
        // "src/foobar.cpp".
        if (entry != name && !(entry.size() > name.size() && entry.ends_with("/" + name))) continue;
        size_t length = graphemeCount(entry);
        // The shortest entry wins and equal lengths fall back to string order, so the answer does
        // not depend on the order of the list.
        if (!best || length < bestLength || (length == bestLength && entry < *best)) {
            best = &entry;
            bestLength = length;
        }
    }
    if (best) return file(*best, position.line, position.column);
    return missing(p);
}

} // namespace tovak
