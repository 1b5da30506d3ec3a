#pragma once
// The review's content keys of diffs already keyed, by the file key and the fingerprints they
// were computed from. Keying a diff hashes every changed line, and the review page asks for the
// keys of every file it shows each time the seen ledger changes, so the cache has to hold a whole
// page: it keeps the most recently used entries up to a capacity the caller gives with each
// insertion (the page's file count, with a floor), and drops the least recently used first.
// Entries are only ever replaced as a whole, so a reference handed out stays valid until the
// next insertion.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>

namespace tovak {

class LineKeyCache {
public:
    using Keys = std::map<std::int64_t, std::string>;

    // The entry under `key`, now the most recently used; none when absent.
    const Keys* find(const std::string& key);
    // Stores `keys` under `key` as the most recently used entry, then drops the least recently
    // used ones beyond `capacity` (never the new one).
    const Keys& insert(std::string key, Keys keys, std::size_t capacity);

    std::size_t size() const { return entries_.size(); }
    bool contains(const std::string& key) const { return entries_.count(key) > 0; }
    void clear();

private:
    struct Entry {
        Keys keys;
        std::list<std::string>::iterator use;
    };
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> uses_;  // most recent first
};

} // namespace tovak
