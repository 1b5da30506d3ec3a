/*
 * Reads typed values out of a tool call's JSON arguments, expands home-folder paths and parses
 * decimal text. The argument readers and parseDecimal signal bad input with an empty optional
 * instead of throwing, so a caller cannot tell a missing argument from one of the wrong type. No
 * state is kept between calls.
 */
#include "TovakCore/mcp/MCPSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <pwd.h>

#include <charconv>
#include <cmath>

namespace tovak::mcp {

std::optional<std::string> stringArgument(const Json::Object& arguments, std::string_view key) {
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->second.isString()) return std::nullopt;
    return *it->second.stringPtr();
}

std::optional<bool> boolArgument(const Json::Object& arguments, std::string_view key) {
    auto it = arguments.find(key);
    if (it == arguments.end()) return std::nullopt;
    return it->second.boolean();
}

// A fractional or non-finite number counts as missing and is not rounded: 12.0 passes the check
// below, 12.5 does not.
std::optional<std::int64_t> integerArgument(const Json::Object& arguments, std::string_view key) {
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->second.isNumber()) return std::nullopt;
    double value = *it->second.number();
    if (!std::isfinite(value) || value != std::floor(value)) return std::nullopt;
    return it->second.integer();
}

// Splits the path at its first slash. With "~ann/src", user is "ann" and rest is "/src"; with
// "~/src", user is empty and the current home folder is used.
std::string expandTilde(const std::string& path) {
    if (path.empty() || path.front() != '~') return path;
    size_t slash = path.find('/');
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : path.substr(slash);
    std::string home;
    if (user.empty()) {
        home = homeDirectory();
    } else {
        struct passwd pw, *result = nullptr;
        char buffer[4096];
        if (::getpwnam_r(user.c_str(), &pw, buffer, sizeof buffer, &result) != 0 || !result || !result->pw_dir) {
            // An unknown user name leaves the path as typed, tilde included.
            return path;
        }
        home = result->pw_dir;
    }
    if (rest.empty() || rest == "/") return home;
    return joinPath(home, rest.substr(1));
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // The sign goes back on before conversion so that the smallest 64-bit value, whose magnitude
    // does not fit as a positive number, still parses. A "+" is dropped because from_chars does
    // not accept one.
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::string trimSpaces(std::string_view text) { return std::string(trimWhitespace(text)); }

} // namespace tovak::mcp
