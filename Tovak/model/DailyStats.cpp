/*
 * Keeps review counters under a text key for the local calendar day. add() and day() both derive
 * that key with dayKey(), so a time near midnight belongs to the same day in either, and the JSON
 * form uses the same keys.
 */
#include "Tovak/model/DailyStats.h"

#include <cstdio>
#include <ctime>

namespace tovak {

std::string DailyStats::dayKey(std::chrono::system_clock::time_point date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0. Zero padding keeps text order equal to date
    // order: without it, "2026-10-01" would sort before "2026-9-30".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

void DailyStats::add(Counter counter, std::int64_t count, std::chrono::system_clock::time_point date) {
    // A date older than all 60 kept days is added here and erased again by the trimming below.
    Day& d = days[dayKey(date)];
    switch (counter) {
    case Counter::accepted: d.accepted += count; break;
    case Counter::rejected: d.rejected += count; break;
    case Counter::aiUndone: d.aiUndone += count; break;
    }
    while (days.size() > dayLimit) days.erase(days.begin());
}

DailyStats::Day DailyStats::day(std::chrono::system_clock::time_point date) const {
    auto it = days.find(dayKey(date));
    return it == days.end() ? Day{} : it->second;
}

Json DailyStats::toJson() const {
    Json list = Json::object();
    for (const auto& [key, d] : days)
        list.set(key, Json::object({{"accepted", Json(static_cast<long long>(d.accepted))},
                                    {"rejected", Json(static_cast<long long>(d.rejected))},
                                    {"aiUndone", Json(static_cast<long long>(d.aiUndone))}}));
    return Json::object({{"days", std::move(list)}});
}

std::optional<DailyStats> DailyStats::fromJson(const Json& value) {
    const Json* list = value.find("days");
    if (!list || !list->isObject()) return std::nullopt;
    DailyStats stats;
    for (const auto& [key, item] : *list->objectPtr()) {
        auto accepted = item.integerAt("accepted");
        auto rejected = item.integerAt("rejected");
        auto undone = item.integerAt("aiUndone");
        if (!accepted || !rejected || !undone) return std::nullopt;
        // The day limit isn't applied while reading; the next add() trims any surplus.
        stats.days[key] = Day{*accepted, *rejected, *undone};
    }
    return stats;
}

} // namespace tovak
