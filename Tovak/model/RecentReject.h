#pragma once
// The last rejection of the review page, for which the user may still write a reason; cleared
// once the reason is written or dropped, or when its row's time runs out.
#include <chrono>
#include <optional>
#include <string>

namespace tovak {

struct RecentReject {
    std::string id;  // fresh for every rejection
    std::string path;
    std::chrono::system_clock::time_point date;
    friend bool operator==(const RecentReject&, const RecentReject&) = default;
};
using OptionalRecentReject = std::optional<RecentReject>;

} // namespace tovak
