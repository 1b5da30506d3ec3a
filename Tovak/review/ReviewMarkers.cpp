#include "Tovak/review/ReviewMarkers.h"

#include <algorithm>

namespace tovak::review {

std::map<std::int64_t, std::vector<ReviewMarker>> slotGroups(const std::vector<ReviewMarker>& markers, std::int64_t slotCount) {
    const std::int64_t n = std::max<std::int64_t>(1, slotCount);
    std::map<std::int64_t, std::vector<ReviewMarker>> out;
    for (const ReviewMarker& m : markers) {
        const double at = std::max(0.0, m.position) * static_cast<double>(n);
        const std::int64_t slot = std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(at));
        out[slot].push_back(m);
    }
    return out;
}

const ReviewMarker& nextMarker(const std::vector<ReviewMarker>& slot, const std::optional<ReviewMarker::Destination>& last) {
    if (last) {
        for (size_t i = 0; i < slot.size(); ++i)
            if (slot[i].id == *last) return slot[(i + 1) % slot.size()];
    }
    return slot.front();
}

} // namespace tovak::review
