/*
 * Turns CR and CR LF into LF, optionally after dropping leading byte order marks, and recognises
 * Markdown paths by extension.
 */
#include "TovakCore/base/TextDocument.h"

#include "TovakCore/base/Text.h"

namespace tovak {

std::string unixNewlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // Skips the LF of a pair so that it counts as one break: "a\r\n\rb" becomes "a\n\nb".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string normalizedNewlines(std::string_view text) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    while (startsWith(text, byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    return unixNewlines(text);
}

bool isMarkdownPath(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // A dot in a directory name does not count, as only the last component is looked at. "a.b.MD"
    // qualifies through its last dot.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string extension = asciiLower(name.substr(dot + 1));
    return extension == "md" || extension == "markdown" || extension == "mdown";
}

} // namespace tovak
