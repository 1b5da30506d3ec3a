#pragma once
// How often and how lately each command-palette entry was picked, so the palette ranks the
// user's habits first. One value for the whole app, kept in "palette-usage.json" beside the
// personal configuration; it forgets the least recent picks beyond 500.
#include "TovakCore/base/Json.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tovak {

struct PaletteUsage {
    struct Record {
        std::int64_t count = 0;
        std::chrono::system_clock::time_point last;
        friend bool operator==(const Record&, const Record&) = default;
    };
    // Past `trimAbove` records the oldest go, leaving `keep`: trimming is rare, not every pick.
    static constexpr size_t trimAbove = 600;
    static constexpr size_t keep = 500;

    std::map<std::string, Record> records;  // item id → record

    void record(const std::string& id, std::chrono::system_clock::time_point now);

    // {"records": {id: {"count": n, "last": seconds since 2001-01-01 UTC}}}; a record without
    // either key makes the whole file unreadable.
    Json toJson() const;
    static std::optional<PaletteUsage> fromJson(const Json& value);

    friend bool operator==(const PaletteUsage&, const PaletteUsage&) = default;
};

} // namespace tovak
