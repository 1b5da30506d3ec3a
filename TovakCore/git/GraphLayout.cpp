/*
 * Turns a list of commits into drawn rows, one per commit, by tracking which commit id each lane
 * waits for. For each commit, place ends the lanes waiting for it, hands its lane on to the first
 * parent and finds or claims lanes for the other parents. lanes_ and waiting_ hold the same state
 * seen from two sides, with each busy lane pointing at its map entry, so they have to change
 * together. The input needs children before parents: a child placed after its parent leaves a lane
 * waiting for an id that has already gone by.
 */
#include "TovakCore/git/GraphTypes.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace tovak {

size_t CommitGraph::Layout::Hash::operator()(std::string_view id) const noexcept {
    // Commit ids are hexadecimal digests: their first sixteen characters are already well mixed.
    if (id.size() >= 16) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        // Ids that share these sixteen characters hash alike; Equal still compares them whole, so
        // a collision costs time but does not mix up commits.
        std::memcpy(&a, id.data(), 8);
        std::memcpy(&b, id.data() + 8, 8);
        std::uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b + 0x632BE59BD9B4E019ULL + (a >> 29));
        h ^= h >> 32;
        return static_cast<size_t>(h * 0xD6E8FEB86659FD93ULL);
    }
    return std::hash<std::string_view>()(id);
}

CommitGraph::Layout::Layout(const std::vector<std::optional<std::string>>& lanes, const std::vector<int>& colors,
                            int nextColor)
    : nextColor_(nextColor) {
    restore(lanes);
    colors_ = colors;
    // Missing colours become 0 and surplus ones are dropped, because colors_ is indexed by lane
    // everywhere else.
    colors_.resize(lanes_.size(), 0);
    while (!lanes_.empty() && !lanes_.back()) {
        lanes_.pop_back();
        colors_.pop_back();
        --freeLanes_;
    }
    mark_.assign(lanes_.size(), 0);
}

// A memberwise copy would leave lanes_ pointing into the other layout's map, so the entries are
// rebuilt from the ids. Marks and generation start again at 0, and place raises the generation
// before it tests a mark.
CommitGraph::Layout::Layout(const Layout& other) : nextColor_(other.nextColor_) {
    restore(other.lanes());
    colors_ = other.colors_;
    mark_.assign(lanes_.size(), 0);
}

CommitGraph::Layout& CommitGraph::Layout::operator=(const Layout& other) {
    if (this != &other) {
        // The copy is built first, so a failure leaves this layout as it was. Moving the map keeps
        // its entries where they are, and the moved lane pointers stay valid.
        Layout copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void CommitGraph::Layout::restore(const std::vector<std::optional<std::string>>& lanes) {
    waiting_.clear();
    lanes_.assign(lanes.size(), nullptr);
    freeLanes_ = 0;
    for (size_t k = 0; k < lanes.size(); ++k) {
        if (lanes[k]) wait(static_cast<int>(k), *lanes[k]);
        else ++freeLanes_;
    }
}

std::vector<std::optional<std::string>> CommitGraph::Layout::lanes() const {
    std::vector<std::optional<std::string>> out;
    out.reserve(lanes_.size());
    for (const Slot* slot : lanes_) {
        if (slot) out.emplace_back(slot->first);
        else out.emplace_back(std::nullopt);
    }
    return out;
}

// Expects a lane that waits for nothing, since the count of an earlier entry is not lowered here.
// freeLanes_ is left to the callers. If lanes 3 and then 1 wait for one id, its entry ends with
// count 2 and lowest 1.
void CommitGraph::Layout::wait(int lane, std::string_view id) {
    auto it = waiting_.find(id);
    if (it == waiting_.end()) it = waiting_.emplace(std::string(id), Waiters{}).first;
    Waiters& w = it->second;
    if (w.count == 0 || lane < w.lowest) w.lowest = lane;
    ++w.count;
    lanes_[static_cast<size_t>(lane)] = &*it;
}

// Takes the first free lane right of `preferred`, else the first from the left, else adds one.
// With lanes 0 and 2 free, claim(1) gives 2 and claim(2) wraps round to 0. The lane stays nullptr
// until wait is called, so a second claim before that could hand it out again.
int CommitGraph::Layout::claim(int preferred) {
    int chosen = -1;
    if (freeLanes_ > 0) {
        const int size = static_cast<int>(lanes_.size());
        for (int k = preferred + 1; k < size; ++k) {
            if (!lanes_[static_cast<size_t>(k)]) {
                chosen = k;
                break;
            }
        }
        if (chosen < 0) {
            for (int k = 0; k < size; ++k) {
                if (!lanes_[static_cast<size_t>(k)]) {
                    chosen = k;
                    break;
                }
            }
        }
    }
    if (chosen >= 0) {
        --freeLanes_;
        colors_[static_cast<size_t>(chosen)] = nextColor_++;
    } else {
        chosen = static_cast<int>(lanes_.size());
        lanes_.push_back(nullptr);
        colors_.push_back(nextColor_++);
        mark_.push_back(0);
    }
    return chosen;
}

int CommitGraph::Layout::lowestWaiter(Slot* slot, int except) const {
    const Waiters& w = slot->second;
    if (w.count == 0) return -1;
    if (w.lowest != except) return w.lowest;
    if (w.count == 1) return -1;
    // Since `except` is the lowest waiter, the others lie to its right: with lanes 1 and 3 waiting
    // and 1 excepted, the scan starts at 2 and returns 3.
    for (size_t k = static_cast<size_t>(except) + 1; k < lanes_.size(); ++k) {
        if (lanes_[k] == slot) return static_cast<int>(k);
    }
    return -1;
}

CommitGraphRow CommitGraph::Layout::place(const CommitNode& node) {
    using Half = CommitGraphRow::Half;
    using Line = CommitGraphRow::Line;

    // Trailing free lanes are trimmed after every commit, so the last lane is the last busy one.
    const int widthBefore = static_cast<int>(lanes_.size());
    // Raising the generation voids all marks without clearing them. At wrap-around they are zeroed
    // and counting restarts at 1, because 0 is the mark of a newly added lane.
    if (++generation_ == 0) {
        std::fill(mark_.begin(), mark_.end(), 0);
        generation_ = 1;
    }
    auto excluded = [&](int k) { mark_[static_cast<size_t>(k)] = generation_; };

    static thread_local std::vector<Line> lines;
    lines.clear();

    // 1. The lanes that wait for this commit, lowest first.
    scratch_.clear();
    auto own = waiting_.find(std::string_view(node.id));
    Slot* ownSlot = own == waiting_.end() ? nullptr : &*own;
    if (ownSlot) {
        if (ownSlot->second.count == 1) {
            scratch_.push_back(ownSlot->second.lowest);
        } else {
            for (size_t k = static_cast<size_t>(ownSlot->second.lowest); k < lanes_.size(); ++k) {
                if (lanes_[k] == ownSlot) scratch_.push_back(static_cast<int>(k));
            }
        }
    }

    // 2. The commit's lane: the lowest waiting one, or a lane claimed for a new tip.
    int lane;
    if (scratch_.empty()) {
        lane = claim(-1);  // held until the parents decide what it waits for
    } else {
        lane = scratch_.front();
    }
    const int color = colors_[static_cast<size_t>(lane)];

    // 3. and 4. Lines into the dot; the other waiting lanes become free.
    for (int w : scratch_) {
        lines.push_back(Line{w, lane, colors_[static_cast<size_t>(w)], Half::upper});
        excluded(w);
        lanes_[static_cast<size_t>(w)] = nullptr;
        // The commit's own lane is not counted as free here: it either goes on to the first parent
        // or is released below when there are no parents.
        if (w != lane) ++freeLanes_;
    }
    excluded(lane);
    // Has to follow the loop that clears the lane pointers to this entry, and precede the next
    // wait, whose insertion may rehash the map and invalidate `own`.
    if (ownSlot) waiting_.erase(own);

    // 5. Parents.
    if (node.parents.empty()) {
        lanes_[static_cast<size_t>(lane)] = nullptr;
        ++freeLanes_;
    } else {
        // The first parent keeps this lane even if another lane already waits for it; the two
        // lines then meet at the parent's dot.
        wait(lane, node.parents.front());
        lines.push_back(Line{lane, lane, color, Half::lower});
        for (size_t p = 1; p < node.parents.size(); ++p) {
            const std::string& parent = node.parents[p];
            auto found = waiting_.find(std::string_view(parent));
            int k = found == waiting_.end() ? -1 : lowestWaiter(&*found, lane);
            if (k < 0) {
                k = claim(lane);
                wait(k, parent);
                excluded(k);
            }
            lines.push_back(Line{lane, k, colors_[static_cast<size_t>(k)], Half::lower});
        }
    }

    // 6. Lanes that waited for something else before and still do pass the row.
    for (size_t k = 0; k < lanes_.size(); ++k) {
        // A lane that was already waiting for a further parent is unmarked, so it gets its full
        // line here besides the lower line joining it.
        if (lanes_[k] && mark_[k] != generation_) {
            lines.push_back(Line{static_cast<int>(k), static_cast<int>(k), colors_[k], Half::full});
        }
    }

    // 7. Width.
    int widthAfter = static_cast<int>(lanes_.size());
    while (widthAfter > 0 && !lanes_[static_cast<size_t>(widthAfter - 1)]) --widthAfter;

    CommitGraphRow row;
    row.lane = lane;
    row.color = color;
    row.lines.assign(lines.begin(), lines.end());
    // The last term matters for a parentless tip in an empty layout: no lanes are busy before or
    // after, yet its dot in lane 0 needs width 1.
    row.width = std::max({widthBefore, widthAfter, lane + 1});

    // 9. Trim.
    while (!lanes_.empty() && !lanes_.back()) {
        lanes_.pop_back();
        colors_.pop_back();
        mark_.pop_back();
        --freeLanes_;
    }
    return row;
}

std::vector<CommitGraphRow> CommitGraph::Layout::append(const std::vector<CommitNode>& page) {
    return appendRange(std::span<const CommitNode>(page));
}

std::vector<CommitGraphRow> CommitGraph::Layout::appendRange(std::span<const CommitNode> page) {
    std::vector<CommitGraphRow> rows;
    rows.reserve(page.size());
    for (const CommitNode& node : page) rows.push_back(place(node));
    return rows;
}

std::vector<CommitGraphRow> CommitGraph::layout(const std::vector<CommitNode>& nodes) {
    Layout layout;
    return layout.append(nodes);
}

} // namespace tovak
