#pragma once
// The content keys one project's user has seen, oldest first, capped at 8000 so the ledger that
// is saved with the project's preferences after every change stays small. Stored as its `order`
// and rebuilt with the constructor, so age survives saving and the cap applies to a stored list.
#include <set>
#include <string>
#include <vector>

namespace tovak {

class ReviewLedger {
public:
    static constexpr size_t capacity = 8000;

    ReviewLedger() = default;
    // Inserts the stored keys in order: later duplicates dropped, only the newest 8000 kept.
    explicit ReviewLedger(const std::vector<std::string>& keys);
    static ReviewLedger fromKeys(const std::vector<std::string>& keys) { return ReviewLedger(keys); }

    // A known key keeps its place; a new one is appended, dropping the oldest beyond the cap.
    void insert(const std::string& key);
    // Inserts in order and returns the keys that are seen now and were not before: what an
    // accept attaches to its undo entry, so that undoing it makes exactly those unseen again.
    std::set<std::string> insertAll(const std::vector<std::string>& keys);
    // Forgets the keys it holds; the others keep their order.
    void remove(const std::vector<std::string>& keys);

    bool contains(const std::string& key) const { return keys_.count(key) != 0; }
    const std::vector<std::string>& order() const { return order_; }
    const std::set<std::string>& keys() const { return keys_; }
    size_t size() const { return order_.size(); }

    friend bool operator==(const ReviewLedger& a, const ReviewLedger& b) { return a.order_ == b.order_ && a.keys_ == b.keys_; }

private:
    std::vector<std::string> order_;
    std::set<std::string> keys_;
};

} // namespace tovak
