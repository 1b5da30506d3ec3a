/*
 * Keeps each key twice, in a set for lookup and in a vector for age, so a change must reach both
 * containers. The constructor and insertAll go through insert, the one place that applies the cap.
 */
#include "Tovak/model/ReviewLedger.h"

#include <algorithm>

namespace tovak {

ReviewLedger::ReviewLedger(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) insert(key);
}

void ReviewLedger::insert(const std::string& key) {
    if (!keys_.insert(key).second) return;
    order_.push_back(key);
    if (order_.size() <= capacity) return;
    // With 8000 keys held, a new one makes 8001, so drop is 1 and order_[0] leaves both
    // containers.
    const size_t drop = order_.size() - capacity;
    for (size_t i = 0; i < drop; ++i) keys_.erase(order_[i]);
    order_.erase(order_.begin(), order_.begin() + std::ptrdiff_t(drop));
}

std::set<std::string> ReviewLedger::insertAll(const std::vector<std::string>& keys) {
    std::set<std::string> added;
    for (const std::string& key : keys) {
        if (!contains(key)) added.insert(key);
        insert(key);
    }
    // A key inserted here may have been pushed out again by the cap.
    std::erase_if(added, [&](const std::string& k) { return !contains(k); });
    return added;
}

void ReviewLedger::remove(const std::vector<std::string>& keys) {
    std::set<std::string> gone;
    for (const std::string& key : keys) {
        // Keys that were not held are skipped, so an unknown key costs no pass over the vector.
        if (keys_.erase(key)) gone.insert(key);
    }
    if (gone.empty()) return;
    std::erase_if(order_, [&](const std::string& k) { return gone.count(k) != 0; });
}

} // namespace tovak
