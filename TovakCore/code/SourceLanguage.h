#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// The language a source file is read as. TypeScript, Vue and Svelte files are read as JavaScript.
enum class SourceLanguage { javaScript, python };

// The language of a path by its lower-cased extension, or nothing for any other file.
std::optional<SourceLanguage> sourceLanguageOf(std::string_view path);

// The extension of the last path component, lower-cased (ASCII): the text after its last ".".
// Trailing slashes are ignored; a name that only starts with "." (".eslintrc") or ends with "."
// has none, as the platform's path-extension rule gives.
std::string lowercasedPathExtension(std::string_view path);

} // namespace tovak
