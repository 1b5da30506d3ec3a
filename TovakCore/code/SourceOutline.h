#pragma once
#include <optional>
#include <string_view>

#include "TovakCore/code/Outline.h"

namespace tovak {

// The one entry to source outlines: picks the language from the path, tokenizes the bytes, runs the
// Python or the JavaScript/TypeScript outliner and the endpoint scanners. Nothing for a path of no
// known language. Pure: reads no file, safe to call from many threads at once.
std::optional<FileOutline> outline(std::string_view path, std::string_view data);

} // namespace tovak
