#pragma once
// Cleaning text that leaves one place for another (a selection into a terminal or an agent's
// context; any text pasted into a terminal): control characters copied from terminal output or an
// editor must not act on the receiving program, and trailing blank lines must not press Return.
// Free functions without state, callable from any thread.
#include "TovakCore/base/Utf8.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovak {

// removingControlCharacters, then trailing line breaks and spaces removed; nothing when only white
// space remains. Leading white space stays.
std::optional<std::string> cleanedSelectionText(std::string_view text);

// 1 + the line feeds among the first `offset` UTF-16 code units of the text.
int lineNumber(std::size_t utf16Offset, std::string_view text);

// The whole lines a selection (location and length in UTF-16 code units) covers, labelled
// "path:first" or "path:first-last", cleaned; a part of one line is sent as selected. Nothing
// for an empty text or lines of only white space.
std::optional<std::pair<std::string, std::string>> selectedLinesText(std::string_view path, std::string_view text,
                                                                     std::size_t location, std::size_t length);

} // namespace tovak
