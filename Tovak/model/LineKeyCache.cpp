/*
 * Pairs a hash map of entries with a list of their keys in use order; each entry holds its list
 * position, so moving a key to the front needs no search.
 */
#include "Tovak/model/LineKeyCache.h"

namespace tovak {

const LineKeyCache::Keys* LineKeyCache::find(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return &it->second.keys;
}

const LineKeyCache::Keys& LineKeyCache::insert(std::string key, Keys keys, std::size_t capacity) {
    if (auto it = entries_.find(key); it != entries_.end()) {
        it->second.keys = std::move(keys);
        uses_.splice(uses_.begin(), uses_, it->second.use);
        return it->second.keys;
    }
    uses_.push_front(key);
    auto [it, inserted] = entries_.emplace(std::move(key), Entry{std::move(keys), uses_.begin()});
    // The new key sits at the front, so with capacity 0 trimming from the back stops at size 1 and
    // keeps it.
    while (entries_.size() > capacity && entries_.size() > 1) {
        entries_.erase(uses_.back());
        uses_.pop_back();
    }
    return it->second.keys;
}

void LineKeyCache::clear() {
    entries_.clear();
    uses_.clear();
}

} // namespace tovak
