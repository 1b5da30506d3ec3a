/*
 * Picks the language family of a file from its extension alone, never from its contents.
 */
#include "TovakCore/code/SourceLanguage.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

namespace tovak {

// "App.TSX" gives "tsx"; a name with no dot, only a leading dot or a final dot gives an empty
// string.
std::string lowercasedPathExtension(std::string_view path) {
    const std::string name = lastPathComponent(path);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return asciiLower(name.substr(dot + 1));
}

// Vue and Svelte files count as JavaScript. An unlisted extension gives nothing.
std::optional<SourceLanguage> sourceLanguageOf(std::string_view path) {
    std::string ext = lowercasedPathExtension(path);
    if (ext == "js" || ext == "jsx" || ext == "mjs" || ext == "cjs" || ext == "ts" || ext == "tsx" || ext == "mts" ||
        ext == "cts" || ext == "vue" || ext == "svelte")
        return SourceLanguage::javaScript;
    if (ext == "py" || ext == "pyi") return SourceLanguage::python;
    return std::nullopt;
}

} // namespace tovak
