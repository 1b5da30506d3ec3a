/*
 * Validates, decodes, encodes and cuts UTF-8 without any library. `validUtf8SequenceLength`
 * decides what is well-formed, and the validating and decoding functions build on it. When it
 * returns 0, `illFormedLength` says how many bytes one U+FFFD stands for, so the decoding loops
 * always move forward. The two cutting functions look only at continuation bits and return views
 * into the caller's text, which must outlive them.
 */
#include "TovakCore/base/Utf8.h"

namespace tovak {

namespace {

inline unsigned char at(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Length of the maximal ill-formed subpart at the start of `s` (at least 1), per Unicode 3.9.
size_t illFormedLength(std::string_view s) {
    unsigned char c = at(s, 0);
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) { need = 2; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) need = 2;
    else if (c == 0xED) { need = 2; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) need = 2;
    else if (c == 0xF0) { need = 3; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) { need = 3; hi = 0x8F; }
    else return 1;
    // Counts the lead byte plus the continuation bytes that still fit. E2 82 41 gives 2, so one
    // U+FFFD replaces E2 82 and the "A" survives; ED A0 80 gives 1, because A0 is above the limit
    // of 9F. The lead-byte table must agree with the one in `validUtf8SequenceLength`.
    size_t i = 1;
    for (; i <= need && i < s.size(); ++i) {
        unsigned char d = at(s, i);
        if (i == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) break;
    }
    return i;
}

} // namespace

size_t validUtf8SequenceLength(std::string_view s) {
    if (s.empty()) return 0;
    unsigned char c = at(s, 0);
    if (c < 0x80) return 1;
    size_t need;
    // Only the second byte has narrower limits: E0 and F0 raise the lower one to shut out overlong
    // forms, ED lowers the upper one to shut out surrogates, and F4 lowers it to stop at U+10FFFF.
    // Lead bytes C0, C1 and F5 upward fit no branch.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) { need = 2; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) need = 2;
    else if (c == 0xED) { need = 2; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) need = 2;
    else if (c == 0xF0) { need = 3; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) { need = 3; hi = 0x8F; }
    else return 0;
    if (s.size() < need + 1) return 0;
    unsigned char d = at(s, 1);
    if (d < lo || d > hi) return 0;
    for (size_t i = 2; i <= need; ++i) {
        d = at(s, i);
        if (d < 0x80 || d > 0xBF) return 0;
    }
    return need + 1;
}

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        // ASCII fast path, eight bytes at a time.
        while (i + 8 <= s.size()) {
            unsigned long long w;
            // `memcpy` allows a load from an unaligned address. The mask tests the top bit of each
            // byte, so byte order does not matter.
            __builtin_memcpy(&w, s.data() + i, 8);
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The block loop can end exactly at the end of the text, where `at` would read past it.
        if (i >= s.size()) break;
        if (at(s, i) < 0x80) { ++i; continue; }
        size_t n = validUtf8SequenceLength(s.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string decodeUtf8Lossy(std::string_view s) {
    if (isValidUtf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    size_t i = 0;
    while (i < s.size()) {
        if (at(s, i) < 0x80) { out.push_back(s[i]); ++i; continue; }
        size_t n = validUtf8SequenceLength(s.substr(i));
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += illFormedLength(s.substr(i));
        }
    }
    return out;
}

std::optional<std::string> decodeUtf8Strict(std::string_view s) {
    if (!isValidUtf8(s)) return std::nullopt;
    return std::string(s);
}

void appendUtf8(std::string& out, char32_t c) {
    // Surrogates and values beyond Unicode turn into U+FFFD, so what is appended is always
    // well-formed.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

char32_t nextCodePoint(std::string_view s, size_t& pos) {
    unsigned char c = at(s, pos);
    if (c < 0x80) { ++pos; return c; }
    size_t n = validUtf8SequenceLength(s.substr(pos));
    if (n == 0) {
        pos += illFormedLength(s.substr(pos));
        return 0xFFFD;
    }
    char32_t cp;
    if (n == 2) cp = c & 0x1F;
    else if (n == 3) cp = c & 0x0F;
    else cp = c & 0x07;
    // Each continuation byte adds six bits. For E2 82 AC the value goes from 2 to 0x82 to 0x20AC,
    // the euro sign.
    for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (at(s, pos + i) & 0x3F);
    pos += n;
    return cp;
}

size_t utf16Length(std::string_view s) {
    size_t units = 0;
    size_t i = 0;
    while (i < s.size()) {
        char32_t c = nextCodePoint(s, i);
        units += c >= 0x10000 ? 2 : 1;
    }
    return units;
}

size_t byteOffsetOfUtf16(std::string_view s, size_t units) {
    size_t i = 0, u = 0;
    while (i < s.size() && u < units) {
        size_t before = i;
        char32_t c = nextCodePoint(s, i);
        u += c >= 0x10000 ? 2 : 1;
        // The offset falls inside a surrogate pair, so the start of that character is returned. In
        // "a😀b", 2 units give byte 1 and 3 units give byte 5.
        if (u > units) return before;
    }
    return i;
}

std::string_view truncateUtf8(std::string_view s, size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    // `end` is the first byte cut off; while it is a continuation byte, the cut moves back to its
    // lead byte. "a€" cut to 3 bytes leaves "a".
    size_t end = maxBytes;
    while (end > 0 && (at(s, end) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

std::string_view tailUtf8(std::string_view s, size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    // Moves forward past continuation bytes, so the result may be shorter than `maxBytes`: the
    // last 3 bytes of "€a" give only "a".
    size_t start = s.size() - maxBytes;
    while (start < s.size() && (at(s, start) & 0xC0) == 0x80) ++start;
    return s.substr(start);
}

std::string removingControlCharacters(std::string_view text) {
    std::string valid = isValidUtf8(text) ? std::string(text) : decodeUtf8Lossy(text);
    std::string out;
    out.reserve(valid.size());
    size_t pos = 0;
    while (pos < valid.size()) {
        size_t start = pos;
        // Works on code points, not bytes, since bytes 80 to 9F also occur inside ordinary
        // characters such as "€" (E2 82 AC). Only the control itself goes: ESC followed by "[31m"
        // leaves "[31m".
        char32_t c = nextCodePoint(valid, pos);
        bool control = (c < 0x20 && c != U'\t' && c != U'\n') || c == 0x7F || (c >= 0x80 && c <= 0x9F);
        if (!control) out.append(valid, start, pos - start);
    }
    return out;
}

} // namespace tovak
