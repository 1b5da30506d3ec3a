/*
 * Reads the system clocks and converts between Unix seconds and ISO 8601 text. unixNow gives
 * calendar time that iso8601 can print, while the two nanosecond counters are meant for
 * differences between readings of the same clock. iso8601 writes UTC with a "Z"; parseIso8601
 * reads that form and numeric offsets too.
 */
#include "TovakCore/base/Time.h"

#include <time.h>

#include <cmath>
#include <cstdio>

namespace tovak {

double unixNow() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::uint64_t monotonicNanoseconds() {
    timespec ts;
    // Not moved when the wall clock is set; on Linux it stands still while the system is
    // suspended.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t boottimeNanoseconds() {
    timespec ts;
    // Like the monotonic clock, but time spent suspended is counted.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::string iso8601(double unixSeconds, bool fractional) {
    // Rounding down keeps the fraction from being negative before 1970: -0.25 gives whole -1 and
    // 750 ms, printed as 1969-12-31T23:59:59.750Z.
    double whole = std::floor(unixSeconds);
    time_t t = static_cast<time_t>(whole);
    tm parts;
    gmtime_r(&t, &parts);
    char buffer[64];
    if (fractional) {
        int ms = static_cast<int>(std::lround((unixSeconds - whole) * 1000.0));
        // A fraction such as 0.9996 rounds to 1000, which would need four digits; it is held at
        // 999 instead of carrying into the seconds.
        if (ms >= 1000) ms = 999;
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                      parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, ms);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                      parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    }
    return buffer;
}

bool parseIso8601(const std::string& text, double& out) {
    int y, mo, d, h, mi, s;
    int consumed = 0;
    // %n stores how many characters were read and does not add to the six, so parsing goes on from
    // there.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &consumed) != 6) return false;
    size_t i = static_cast<size_t>(consumed);
    double fraction = 0;
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        ++i;
        size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Each digit weighs a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01.
            fraction += (text[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == digits) return false;
    }
    long offset = 0;
    if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
        ++i;
    } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        int oh = 0, om = 0;
        int sign = text[i] == '-' ? -1 : 1;
        // The step is the full width of "+02:00" or "+0200", so a shorter form such as "+2:00"
        // misses the end and is refused by the length test below.
        if (std::sscanf(text.c_str() + i + 1, "%2d:%2d", &oh, &om) == 2) i += 6;
        else if (std::sscanf(text.c_str() + i + 1, "%2d%2d", &oh, &om) == 2) i += 5;
        else return false;
        offset = sign * (oh * 3600L + om * 60L);
    } else {
        return false;
    }
    if (i != text.size()) return false;
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
    tm parts{};
    parts.tm_year = y - 1900;
    parts.tm_mon = mo - 1;
    parts.tm_mday = d;
    parts.tm_hour = h;
    parts.tm_min = mi;
    parts.tm_sec = s;
    // timegm reads the fields as UTC whatever the local time zone, unlike mktime.
    time_t t = timegm(&parts);
    // The offset is subtracted to reach UTC: 12:00+02:00 is 10:00Z. out is set only here, once the
    // whole text has been accepted.
    out = static_cast<double>(t) - static_cast<double>(offset) + fraction;
    return true;
}

} // namespace tovak
