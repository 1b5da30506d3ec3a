#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// Length of the well-formed UTF-8 sequence at the start of `bytes` (1-4), or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are not well-formed).
size_t validUtf8SequenceLength(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

// The bytes as UTF-8 with every ill-formed part replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (the substitution rule of Unicode and of the platform's lossy decoder).
std::string decodeUtf8Lossy(std::string_view bytes);

// The bytes when they are well-formed UTF-8, otherwise nothing.
std::optional<std::string> decodeUtf8Strict(std::string_view bytes);

void appendUtf8(std::string& out, char32_t codePoint);

// Decodes one code point at `pos` of well-formed UTF-8, advancing `pos`; ill-formed bytes give
// U+FFFD and advance by the maximal subpart.
char32_t nextCodePoint(std::string_view text, size_t& pos);

// Number of UTF-16 code units of well-formed UTF-8 text (the length unit of the platform's
// NSString and of most editor positions).
size_t utf16Length(std::string_view text);

// The byte offset in `text` of UTF-16 offset `units` (clamped to the end).
size_t byteOffsetOfUtf16(std::string_view text, size_t units);

// Cuts `text` to at most `maxBytes` bytes without splitting a UTF-8 sequence.
std::string_view truncateUtf8(std::string_view text, size_t maxBytes);

// The last at most `maxBytes` bytes of `text`, starting at a sequence boundary.
std::string_view tailUtf8(std::string_view text, size_t maxBytes);

// Drops the C0 controls except tab and line feed (so carriage return and ESC go), DEL, and the C1
// controls U+0080–U+009F: text that leaves for a terminal or an agent cannot carry a sequence that
// acts on the receiving program. Invalid UTF-8 is replaced first.
std::string removingControlCharacters(std::string_view text);

} // namespace tovak
