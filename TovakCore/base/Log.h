#pragma once
#include <string>
#include <string_view>

namespace tovak {

// The system log: standard error, one line per message, credentials in URLs masked.
enum class LogLevel { debug, info, error };

void logMessage(LogLevel level, std::string_view message);
// What failed and the error, in the form "<what>: <error>", at error level.
void logFailure(std::string_view what, std::string_view error);

// Replaces the user-info part of URLs ("https://user:token@host/…" → "https://***@host/…").
std::string maskCredentials(std::string_view text);

} // namespace tovak
