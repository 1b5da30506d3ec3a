#pragma once
// A small, bounded difference of two sequences, used wherever the app compares two texts it
// already holds (carrying a line number across versions, change marks, conflict sides).
#include <algorithm>
#include <cstdint>
#include <vector>

namespace tovak {

struct LineDiff {
    // A half-open range of indices into one sequence.
    struct Range {
        std::int64_t lowerBound = 0;
        std::int64_t upperBound = 0;
        bool isEmpty() const { return lowerBound == upperBound; }
        std::int64_t count() const { return upperBound - lowerBound; }
        friend bool operator==(const Range&, const Range&) = default;
    };

    struct Change {
        Range old;
        Range new_;
        bool isInsertion() const { return old.isEmpty(); }
        bool isDeletion() const { return new_.isEmpty(); }
        friend bool operator==(const Change&, const Change&) = default;
    };

    // The changed regions, in increasing order and non-overlapping. The search spends at most
    // `maxEdits` single insertions plus deletions (0 or more); when the texts differ by more, the
    // whole differing middle comes back as one change. Sequences need size() and operator[].
    template <class OldSequence, class NewSequence>
    static std::vector<Change> changes(const OldSequence& old, const NewSequence& new_, std::int64_t maxEdits);
};

template <class OldSequence, class NewSequence>
std::vector<LineDiff::Change> LineDiff::changes(const OldSequence& old, const NewSequence& new_, std::int64_t maxEdits) {
    using I = std::int64_t;
    const I oldCount = static_cast<I>(old.size());
    const I newCount = static_cast<I>(new_.size());

    I p = 0;
    while (p < oldCount && p < newCount && old[static_cast<size_t>(p)] == new_[static_cast<size_t>(p)]) ++p;
    I s = 0;
    if (p < oldCount) {
        while (s < oldCount - p && s < newCount - p &&
               old[static_cast<size_t>(oldCount - 1 - s)] == new_[static_cast<size_t>(newCount - 1 - s)]) {
            ++s;
        }
    }
    const I n = oldCount - p - s;
    const I m = newCount - p - s;
    if (n == 0 && m == 0) return {};
    const Change coarse{{p, oldCount - s}, {p, newCount - s}};
    if (n == 0 || m == 0) return {coarse};

    const I bound = std::min(std::max<I>(maxEdits, 0), n + m);
    const I offset = bound + 1;
    std::vector<I> v(static_cast<size_t>(2 * bound + 3), 0);
    // Only the diagonals an iteration can read are kept for the walk back: before iteration d
    // those are -d-1 … d+1, so the trace grows with the edits actually spent, not with the bound.
    std::vector<std::vector<I>> trace;
    auto at = [&](std::vector<I>& vec, I k) -> I& { return vec[static_cast<size_t>(k + offset)]; };

    I reached = -1;
    for (I d = 0; d <= bound && reached < 0; ++d) {
        trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        for (I k = -d; k <= d; k += 2) {
            I x;
            if (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) x = at(v, k + 1);
            else x = at(v, k - 1) + 1;
            I y = x - k;
            while (x < n && y < m && old[static_cast<size_t>(p + x)] == new_[static_cast<size_t>(p + y)]) {
                ++x;
                ++y;
            }
            at(v, k) = x;
            if (x >= n && y >= m) {
                reached = d;
                break;
            }
        }
    }
    if (reached < 0) return {coarse};

    std::vector<char> deleted(static_cast<size_t>(n), 0);
    std::vector<char> inserted(static_cast<size_t>(m), 0);
    I x = n, y = m;
    for (I d = reached; d >= 0; --d) {
        const std::vector<I>& saved = trace[static_cast<size_t>(d)];
        auto before = [&](I k) -> I { return saved[static_cast<size_t>(k + d + 1)]; };
        const I k = x - y;
        I previousK;
        if (k == -d || (k != d && before(k - 1) < before(k + 1))) previousK = k + 1;
        else previousK = k - 1;
        const I previousX = before(previousK);
        const I previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            --x;
            --y;
        }
        if (d > 0) {
            if (x == previousX) {
                --y;
                inserted[static_cast<size_t>(y)] = 1;
            } else {
                --x;
                deleted[static_cast<size_t>(x)] = 1;
            }
        }
    }

    std::vector<Change> result;
    I a = 0, b = 0;
    for (;;) {
        while (a < n && b < m && !deleted[static_cast<size_t>(a)] && !inserted[static_cast<size_t>(b)]) {
            ++a;
            ++b;
        }
        I a2 = a, b2 = b;
        while (a2 < n && deleted[static_cast<size_t>(a2)]) ++a2;
        while (b2 < m && inserted[static_cast<size_t>(b2)]) ++b2;
        if (a2 == a && b2 == b) break;
        result.push_back(Change{{p + a, p + a2}, {p + b, p + b2}});
        a = a2;
        b = b2;
        if (a >= n && b >= m) break;
    }
    return result;
}

} // namespace tovak
