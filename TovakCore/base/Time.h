#pragma once
#include <cstdint>
#include <string>

namespace tovak {

// Seconds between 1970-01-01 and 2001-01-01 UTC: dates the platform's encoder wrote by default
// count from 2001.
inline constexpr double referenceDateOffset = 978307200.0;

inline double toReferenceDate(double unixSeconds) { return unixSeconds - referenceDateOffset; }
inline double fromReferenceDate(double referenceSeconds) { return referenceSeconds + referenceDateOffset; }

// Wall-clock seconds since 1970 with fraction.
double unixNow();
// CLOCK_MONOTONIC in nanoseconds: for deadlines and intervals, unaffected by clock changes.
std::uint64_t monotonicNanoseconds();
// CLOCK_BOOTTIME in nanoseconds: continues through sleep.
std::uint64_t boottimeNanoseconds();

// "2024-05-01T12:30:45Z" (whole seconds, UTC), and with ".123" milliseconds when asked.
std::string iso8601(double unixSeconds, bool fractional = false);
// Reads ISO 8601 / RFC 3339 times with "Z" or an offset and optional fraction; nothing otherwise.
bool parseIso8601(const std::string& text, double& unixSecondsOut);

} // namespace tovak
