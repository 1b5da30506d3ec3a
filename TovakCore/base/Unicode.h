#pragma once
#include <string>
#include <string_view>

namespace tovak {

// Unicode services over ICU. Counting words in this tree:
//  - graphemeCount: user-perceived characters (the platform's String.count);
//  - utf16Length (Utf8.h): UTF-16 units (the platform's NSString.length);
//  - bytes: std::string::size.
size_t graphemeCount(std::string_view utf8);

// The first `count` grapheme clusters of `utf8` (the platform's String.prefix).
std::string graphemePrefix(std::string_view utf8, size_t count);
// The last `count` grapheme clusters of `utf8` (the platform's String.suffix).
std::string graphemeSuffix(std::string_view utf8, size_t count);

std::string toNFC(std::string_view utf8);
std::string toNFD(std::string_view utf8);
// Equality of the platform's String: canonically equivalent texts are equal.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

std::string foldCase(std::string_view utf8);
std::string lowercased(std::string_view utf8);
std::string uppercased(std::string_view utf8);

// Case-insensitive containment (the platform's localizedCaseInsensitiveContains, root locale).
bool caseInsensitiveContains(std::string_view haystack, std::string_view needle);

// The platform's "localized standard" order, as file browsers sort names: digits compare by
// value, case and width differences are ignored. Returns <0, 0 or >0.
int localizedStandardCompare(std::string_view a, std::string_view b);

// Character classes of the platform's CharacterSet.
bool isWhitespace(char32_t c);            // Zs and tab
bool isWhitespaceOrNewline(char32_t c);   // Z*, U+0009-U+000D, U+0085
bool isNewline(char32_t c);               // U+000A-U+000D, U+0085, U+2028, U+2029
bool isLetter(char32_t c);
bool isDigit(char32_t c);                 // decimal digits, any script
bool isAlphanumeric(char32_t c);

} // namespace tovak
