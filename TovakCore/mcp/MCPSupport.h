#pragma once
// Small helpers the MCP tools share: strict reads of tool arguments and path expansion.
#include "TovakCore/base/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak::mcp {

// The member when it is text; a member of any other type counts as missing.
std::optional<std::string> stringArgument(const Json::Object& arguments, std::string_view key);
std::optional<bool> boolArgument(const Json::Object& arguments, std::string_view key);
// The member when it is a number with an integral value inside the 64-bit range.
std::optional<std::int64_t> integerArgument(const Json::Object& arguments, std::string_view key);

// "~" and "~/…" name the home folder, "~name/…" that user's home folder; anything else is
// returned unchanged.
std::string expandTilde(const std::string& path);

// A strict decimal integer: an optional "+" or "-", then digits only, inside the 64-bit range.
std::optional<std::int64_t> parseDecimal(std::string_view text);

// Trims Unicode white space (space separators and the tab, not line breaks) at both ends.
std::string trimSpaces(std::string_view text);

} // namespace tovak::mcp
