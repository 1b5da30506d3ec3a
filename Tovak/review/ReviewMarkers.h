#pragma once
// The ticks beside the all-changes list: each marker leads to a file (a hunk of it, or a review
// comment on it) or to one hit of the page's search, at a height given as a fraction of the
// page. The rail groups the markers into cells of at least 14 points so that near markers share
// one tick and repeated clicks step through them.
#include "Tovak/theme/ThemeColors.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovak {

struct ReviewMarker {
    struct File {
        std::string key;
        std::optional<std::string> hunkID;
        std::optional<std::string> comment;
        friend bool operator==(const File&, const File&) = default;
    };
    struct Match {
        std::int64_t index = 0;
        friend bool operator==(const Match&, const Match&) = default;
    };
    using Destination = std::variant<File, Match>;

    Destination id;
    double position = 0;  // 0 at the top, 1 at the bottom
    ThemeToken token = ThemeToken::accent;
    std::string title;
    friend bool operator==(const ReviewMarker&, const ReviewMarker&) = default;
};

namespace review {

// Slot number → the markers of that slot in list order; n = max(1, ⌊height / 14⌋) slots.
std::map<std::int64_t, std::vector<ReviewMarker>> slotGroups(const std::vector<ReviewMarker>& markers, std::int64_t slotCount);
inline std::int64_t slotCount(double height) { return std::max<std::int64_t>(1, static_cast<std::int64_t>(height / 14)); }
// The marker a click on the slot chooses: the one after `last` in the slot, else the first.
const ReviewMarker& nextMarker(const std::vector<ReviewMarker>& slot, const std::optional<ReviewMarker::Destination>& last);

} // namespace review
} // namespace tovak
