#pragma once
// How a text file's bytes become the text the app compares, shows and edits, and which files are
// read as Markdown documents. The editor, the diff views, the terminal's link preview and the
// task scan all answer these questions the same way, so they ask here.
#include <string>
#include <string_view>

namespace tovak {

// CR LF and lone CR turned into LF.
std::string unixNewlines(std::string_view text);
// Leading U+FEFF (any number of them) removed, then newlines made LF.
std::string normalizedNewlines(std::string_view text);
// "md", "markdown" or "mdown" (ASCII, in any case) after the last dot of the last path component;
// a name that is only an extension (".md") is not one.
bool isMarkdownPath(std::string_view path);

} // namespace tovak
