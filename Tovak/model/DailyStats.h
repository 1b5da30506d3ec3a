#pragma once
// How much review work the user did per calendar day: changes accepted and rejected, agent
// turns undone. The review panels show today's line and the streak of working days from it.
// Kept in "daily-stats.json" beside the personal configuration, the newest 60 days only.
#include "TovakCore/base/Json.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tovak {

struct DailyStats {
    struct Day {
        std::int64_t accepted = 0;
        std::int64_t rejected = 0;
        std::int64_t aiUndone = 0;
        friend bool operator==(const Day&, const Day&) = default;
    };
    enum class Counter { accepted, rejected, aiUndone };
    static constexpr size_t dayLimit = 60;

    std::map<std::string, Day> days;  // day key → counts; the keys sort as the days do

    // "2026-03-07": the date's day in the local calendar.
    static std::string dayKey(std::chrono::system_clock::time_point date);
    // Adds to one counter of the date's day (the day is kept even for 0), then drops the oldest
    // days beyond the limit.
    void add(Counter counter, std::int64_t count, std::chrono::system_clock::time_point date);
    // The counts of the date's day; zeros when it has none.
    Day day(std::chrono::system_clock::time_point date) const;

    // {"days": {key: {"accepted", "rejected", "aiUndone"}}}; every key is required, so a
    // partial file reads as nothing at all.
    Json toJson() const;
    static std::optional<DailyStats> fromJson(const Json& value);

    friend bool operator==(const DailyStats&, const DailyStats&) = default;
};

} // namespace tovak
