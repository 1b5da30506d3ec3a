/*
 * Holds undo and redo entries in two maps of per-repository vectors, newest at the back. A push
 * adds to the undo side; once an undo or redo has run, completeMove swaps its entry for a
 * reversing one on the other side. Seen keys travel with the entry, so applySeenKeys can adjust
 * the ledger in either direction.
 */
#include "Tovak/model/UndoStacks.h"

#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Uuid.h"

#include <algorithm>

namespace tovak {

namespace {
UndoDirection opposite(UndoDirection d) { return d == UndoDirection::undo ? UndoDirection::redo : UndoDirection::undo; }
} // namespace

std::optional<std::string> UndoStacks::push(const std::string& key, std::string title, UndoStep step,
                                            std::optional<UndoStep> expected) {
    if (key.empty()) return std::nullopt;
    std::vector<UndoEntry>& stack = undo_[key];
    stack.push_back(UndoEntry{makeUuid(), std::move(title), std::move(step), std::move(expected), {}});
    std::string id = stack.back().id;
    // The front is the oldest: with 50 entries held, a push makes 51 and the first goes.
    if (stack.size() > limit) stack.erase(stack.begin());
    redo_[key].clear();
    return id;
}

const std::vector<UndoEntry>& UndoStacks::entries(const std::string& key, UndoDirection direction) const {
    // Static, because the caller gets a reference that must outlive this call.
    static const std::vector<UndoEntry> none;
    const auto& all = stacks(direction);
    auto it = all.find(key);
    return it == all.end() ? none : it->second;
}

std::optional<UndoEntry> UndoStacks::newest(const std::string& key, UndoDirection direction) const {
    const std::vector<UndoEntry>& stack = entries(key, direction);
    if (stack.empty()) return std::nullopt;
    return stack.back();
}

UndoLabels UndoStacks::labels(const std::string& key) const {
    UndoLabels out;
    if (auto e = newest(key, UndoDirection::undo)) out.undo = e->title;
    if (auto e = newest(key, UndoDirection::redo)) out.redo = e->title;
    return out;
}

void UndoStacks::completeMove(const std::string& key, UndoDirection direction, const UndoEntry& taken, UndoStep reversing,
                              std::optional<UndoStep> expected) {
    std::vector<UndoEntry>& source = stacks(direction)[key];
    // Matched by id, not popped, since a push during the git work may have put a newer entry on
    // top. `taken` must not refer into this stack, as the erase would invalidate it before its
    // title is read below; newest returns a copy.
    std::erase_if(source, [&](const UndoEntry& e) { return e.id == taken.id; });
    stacks(opposite(direction))[key].push_back(
        UndoEntry{makeUuid(), taken.title, std::move(reversing), std::move(expected), taken.seenKeys});
}

void UndoStacks::attachSeenKeys(const std::string& key, const std::set<std::string>& keys) {
    if (keys.empty()) return;
    auto it = undo_.find(key);
    if (it == undo_.end() || it->second.empty()) return;
    // Goes to whichever entry is on top now, so call this before another push.
    it->second.back().seenKeys.insert(keys.begin(), keys.end());
}

void UndoStacks::removeRepository(const std::string& key) {
    undo_.erase(key);
    redo_.erase(key);
}

std::string UndoStacks::menuTitle(UndoDirection direction, const std::optional<std::string>& label) {
    const bool undo = direction == UndoDirection::undo;
    if (!label) return undo ? "撤销 Git 操作" : "重做 Git 操作";
    // Cutting by grapheme keeps a multi-byte character whole.
    return std::string(undo ? "撤销 Git：" : "重做 Git：") + graphemePrefix(*label, 40);
}

std::string UndoStacks::activityTitle(UndoDirection direction, const std::string& title) {
    return std::string(direction == UndoDirection::undo ? "撤销：" : "重做：") + title;
}

bool applySeenKeys(ReviewLedger& ledger, const std::set<std::string>& keys, UndoDirection direction) {
    if (keys.empty()) return false;
    // Comparing with a copy reports a real change, not merely that keys were passed.
    const ReviewLedger before = ledger;
    if (direction == UndoDirection::undo) {
        ledger.remove(std::vector<std::string>(keys.begin(), keys.end()));
    } else {
        for (const std::string& key : keys) ledger.insert(key);
    }
    return !(ledger == before);
}

} // namespace tovak
