#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// RFC 3986 percent-encoding of UTF-8 text: bytes outside the unreserved set and `keep` are encoded.
std::string percentEncode(std::string_view text, std::string_view keep = "");
// Decodes %XX escapes; nothing when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);

// "file:///a%20b/c" for "/a b/c"; a folder gets a trailing "/" as the platform's folder URLs do.
std::string fileURLString(std::string_view absolutePath, bool isDirectory);
// The path of a "file://" URL (host empty or "localhost"), trailing "/" removed except for the
// root; nothing for other schemes or malformed escapes.
std::optional<std::string> pathFromFileURL(std::string_view url);

} // namespace tovak
