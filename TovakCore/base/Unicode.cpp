/*
 * Cuts, normalizes, folds and compares UTF-8 text through ICU, and sorts characters into classes.
 * Where ICU works on UTF-16, the text is converted, processed and turned back into UTF-8, with
 * ASCII shortcuts in some functions. The cluster functions share one boundary walk, whose break
 * iterator is kept per thread, as is the collator. Failed normalization gives back the input and a
 * failed collation falls back to byte order, so callers see no error.
 */
#include "TovakCore/base/Unicode.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <memory>
#include <mutex>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tovak {

namespace {

icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    return icu::Normalizer2::getNFCInstance(status);
}

const icu::Normalizer2* nfd() {
    UErrorCode status = U_ZERO_ERROR;
    return icu::Normalizer2::getNFDInstance(status);
}

// Calls `f` with each boundary as a UTF-16 offset, from 0 up to the text's length, until `f`
// returns false. Empty text gives the single boundary 0, so callers must not count that one as a
// cluster.
template <class F>
void forEachGraphemeBoundary(const icu::UnicodeString& u, F&& f) {
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!it) return;
    it->setText(u);
    int32_t p = it->first();
    while (p != icu::BreakIterator::DONE) {
        if (!f(p)) break;
        p = it->next();
    }
}

} // namespace

size_t graphemeCount(std::string_view s) {
    bool ascii = true;
    // In ASCII only CR LF joins two characters into one cluster, so a carriage return forces the
    // slow path: a, CR, LF is 3 bytes but 2 clusters.
    for (char c : s) if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') { ascii = false; break; }
    if (ascii) return s.size();
    icu::UnicodeString u = fromUtf8(s);
    size_t count = 0;
    forEachGraphemeBoundary(u, [&](int32_t p) { if (p > 0) ++count; return true; });
    return count;
}

std::string graphemePrefix(std::string_view s, size_t count) {
    icu::UnicodeString u = fromUtf8(s);
    int32_t end = 0;
    size_t seen = 0;
    forEachGraphemeBoundary(u, [&](int32_t p) {
        if (p == 0) return true;
        // Tested before `end` moves, so a `count` of 0 gives an empty string; a count beyond the
        // text leaves `end` at the last boundary.
        if (seen == count) return false;
        ++seen;
        end = p;
        return true;
    });
    return toUtf8(u.tempSubString(0, end));
}

std::string graphemeSuffix(std::string_view s, size_t count) {
    icu::UnicodeString u = fromUtf8(s);
    std::vector<int32_t> bounds;
    forEachGraphemeBoundary(u, [&](int32_t p) { bounds.push_back(p); return true; });
    if (bounds.size() <= 1) return {};
    size_t clusters = bounds.size() - 1;
    if (count >= clusters) return toUtf8(u);
    // 5 clusters have 6 boundaries, so a count of 2 starts at `bounds[3]`, where the fourth
    // cluster begins. A count of 0 starts at the end and gives an empty string.
    return toUtf8(u.tempSubString(bounds[clusters - count]));
}

std::string toNFC(std::string_view s) {
    if (isAscii(s)) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = fromUtf8(s);
    if (nfc()->isNormalized(u, status) && U_SUCCESS(status)) return std::string(s);
    // ICU functions do nothing when handed a status that already holds a failure, so it is cleared
    // first.
    status = U_ZERO_ERROR;
    icu::UnicodeString out = nfc()->normalize(u, status);
    return U_SUCCESS(status) ? toUtf8(out) : std::string(s);
}

std::string toNFD(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = nfd()->normalize(fromUtf8(s), status);
    return U_SUCCESS(status) ? toUtf8(out) : std::string(s);
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return toNFD(a) == toNFD(b);
}

std::string foldCase(std::string_view s) {
    icu::UnicodeString u = fromUtf8(s);
    u.foldCase();
    return toUtf8(u);
}

std::string lowercased(std::string_view s) {
    if (isAscii(s)) return asciiLower(s);
    icu::UnicodeString u = fromUtf8(s);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string uppercased(std::string_view s) {
    icu::UnicodeString u = fromUtf8(s);
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

bool caseInsensitiveContains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return false;
    // Normalizing comes after folding because folding can decompose: U+01F0 folds to "j" plus
    // U+030C, which NFC joins again. Folding also lets "STRASSE" match "straße".
    std::string h = toNFC(foldCase(haystack));
    std::string n = toNFC(foldCase(needle));
    return h.find(n) != std::string::npos;
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (c) {
            // Secondary strength keeps accents distinct but drops case, so "File" and "file"
            // compare as 0 though their bytes differ. Numeric collation puts "file2" before
            // "file10".
            c->setStrength(icu::Collator::SECONDARY);
            c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        }
        return c;
    }();
    if (!collator) return a < b ? -1 : (a == b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                               icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a < b ? -1 : (a == b ? 0 : 1);
    return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

bool isWhitespace(char32_t c) {
    return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t c) {
    // These controls are not in a separator category, so they are matched by value before the
    // category lookup.
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c == 0x20 || c == 0x85) return true;
    if (c < 0x80) return false;
    int8_t t = u_charType(static_cast<UChar32>(c));
    return t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}

bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
bool isDigit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)); }
bool isAlphanumeric(char32_t c) {
    // The platform's alphanumerics: letters, marks and numbers.
    int32_t mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    // The mask has one bit set, that of the character's category. All number categories count, so
    // "½" passes here but not in `isDigit`.
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

} // namespace tovak
