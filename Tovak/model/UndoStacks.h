#pragma once
// The undo and redo stacks of every repository opened since launch, keyed by the repository's
// path. Pure bookkeeping on the main thread: the git work of an undo runs elsewhere
// (UndoWork.h) and comes back here to move its entry. Stacks are never saved.
#include "Tovak/model/ReviewLedger.h"
#include "Tovak/model/UndoEntry.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak {

enum class UndoDirection { undo, redo };

struct UndoLabels {
    std::optional<std::string> undo;
    std::optional<std::string> redo;
    friend bool operator==(const UndoLabels&, const UndoLabels&) = default;
};

class UndoStacks {
public:
    // A push keeps at most this many entries on the undo stack.
    static constexpr size_t limit = 50;

    // Appends a new entry to the key's undo stack (dropping the oldest beyond the limit) and
    // empties the key's redo stack; an empty key (no repository) does nothing. Returns the entry's id.
    std::optional<std::string> push(const std::string& key, std::string title, UndoStep step, std::optional<UndoStep> expected);

    // Oldest first; empty when the key has none.
    const std::vector<UndoEntry>& entries(const std::string& key, UndoDirection direction) const;
    // A copy of the newest entry of that stack; it stays on the stack.
    std::optional<UndoEntry> newest(const std::string& key, UndoDirection direction) const;
    UndoLabels labels(const std::string& key) const;

    // Finishes an undo (or redo) of `taken`: removes every entry with its id from the stack it was
    // taken from and appends a fresh entry with the reversing step to the other stack, carrying
    // the title and seen keys. No cap applies to a move.
    void completeMove(const std::string& key, UndoDirection direction, const UndoEntry& taken, UndoStep reversing,
                      std::optional<UndoStep> expected);

    // Adds keys to the seen keys of the newest undo entry of the key, when there is one.
    void attachSeenKeys(const std::string& key, const std::set<std::string>& keys);

    // Forgets both stacks of a repository (the project was removed from the list).
    void removeRepository(const std::string& key);

    // The menu item: "撤销 Git：" or "重做 Git：" and the first 40 characters of the label, or
    // "撤销 Git 操作" / "重做 Git 操作" without one.
    static std::string menuTitle(UndoDirection direction, const std::optional<std::string>& label);
    // The activity entry of an undo: "撤销：" or "重做：" and the entry's title.
    static std::string activityTitle(UndoDirection direction, const std::string& title);

private:
    std::map<std::string, std::vector<UndoEntry>, std::less<>> undo_;
    std::map<std::string, std::vector<UndoEntry>, std::less<>> redo_;
    std::map<std::string, std::vector<UndoEntry>, std::less<>>& stacks(UndoDirection direction) {
        return direction == UndoDirection::undo ? undo_ : redo_;
    }
    const std::map<std::string, std::vector<UndoEntry>, std::less<>>& stacks(UndoDirection direction) const {
        return direction == UndoDirection::undo ? undo_ : redo_;
    }
};

// What a finished undo or redo does to the seen ledger: an undo makes the entry's seen keys
// unseen again, a redo seen again (with the ledger's cap). True when the ledger changed, which is
// when the model stores it and schedules the save.
bool applySeenKeys(ReviewLedger& ledger, const std::set<std::string>& keys, UndoDirection direction);

} // namespace tovak
