#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// Trims with the platform's whitespacesAndNewlines set (Unicode-aware).
std::string_view trimWhitespaceAndNewlines(std::string_view text);
// Trims with the platform's whitespaces set (spaces and tabs, no line breaks).
std::string_view trimWhitespace(std::string_view text);
// Trims only line breaks (the platform's newlines set).
std::string_view trimNewlines(std::string_view text);

// Splits at every occurrence of `separator`; keeps empty pieces (the platform's components(separatedBy:)).
std::vector<std::string_view> splitView(std::string_view text, std::string_view separator);
std::vector<std::string> split(std::string_view text, std::string_view separator);
std::vector<std::string> split(std::string_view text, char separator);
// Splits at `separator` and drops empty pieces (the platform's split(separator:)).
std::vector<std::string> splitNonEmpty(std::string_view text, char separator);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

inline bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
inline bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
inline bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// ASCII-only helpers, for protocol words and hex digits.
bool isAscii(std::string_view s);
std::string asciiLower(std::string_view s);
bool isAsciiHex(std::string_view s);

// A decimal integer with an optional sign and nothing else; nothing on overflow.
std::optional<long long> parseInt(std::string_view s);
std::optional<double> parseDouble(std::string_view s);

} // namespace tovak
