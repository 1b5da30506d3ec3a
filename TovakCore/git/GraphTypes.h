#pragma once
// The lane layout of the commit graph drawn beside the history list.
#include "TovakCore/git/HistoryTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovak {

// The drawing of one commit's row: the dot's lane and colour and the line segments around it.
struct CommitGraphRow {
    enum class Half {
        upper,  // from the top edge at lane `from` down to the dot's height at lane `to`
        lower,  // from the dot's height at lane `from` to the bottom edge at lane `to`
        full,   // top to bottom in one lane: a line passing the row
    };
    struct Line {
        int from = 0;
        int to = 0;
        int color = 0;
        Half half = Half::full;
        friend bool operator==(const Line&, const Line&) = default;
    };

    int lane = 0;
    int color = 0;  // colour numbers only grow; mapping them onto a palette is the drawing's concern
    std::vector<Line> lines;
    int width = 0;  // lane columns the row needs, at least lane + 1

    friend bool operator==(const CommitGraphRow&, const CommitGraphRow&) = default;
};

class CommitGraph {
public:
    // The lane state carried from one commit (and one page) to the next. Appending pages one by
    // one gives exactly the rows of appending their concatenation at once.
    class Layout {
    public:
        Layout() = default;
        // A layout in the given state; trailing free lanes are dropped, as after any commit.
        Layout(const std::vector<std::optional<std::string>>& lanes, const std::vector<int>& colors, int nextColor);
        Layout(const Layout& other);
        Layout& operator=(const Layout& other);
        Layout(Layout&&) noexcept = default;
        Layout& operator=(Layout&&) noexcept = default;

        // One row per node, in order. An empty page changes nothing.
        std::vector<CommitGraphRow> append(const std::vector<CommitNode>& page);
        // The same for a part of a longer list.
        std::vector<CommitGraphRow> appendRange(std::span<const CommitNode> page);

        // The id each lane waits for (absent: free), the lanes' colours and the next colour.
        std::vector<std::optional<std::string>> lanes() const;
        const std::vector<int>& colors() const { return colors_; }
        int nextColor() const { return nextColor_; }

    private:
        struct Hash {
            using is_transparent = void;
            size_t operator()(std::string_view id) const noexcept;
        };
        struct Equal {
            using is_transparent = void;
            bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
        };
        // The lanes waiting for one id: how many, and the lowest of them.
        struct Waiters {
            int count = 0;
            int lowest = 0;
        };
        using WaitMap = std::unordered_map<std::string, Waiters, Hash, Equal>;
        using Slot = WaitMap::value_type;

        CommitGraphRow place(const CommitNode& node);
        void wait(int lane, std::string_view id);
        // Picks a lane by the claim rule and gives it the next colour; the caller sets what it waits for.
        int claim(int preferred);
        int lowestWaiter(Slot* slot, int except) const;
        void restore(const std::vector<std::optional<std::string>>& lanes);

        // Node addresses of an unordered_map are stable, so a lane can point at its entry.
        WaitMap waiting_;
        std::vector<Slot*> lanes_;  // nullptr: free
        std::vector<int> colors_;
        int nextColor_ = 0;
        int freeLanes_ = 0;
        // Scratch marks for the pass-through test: mark_[k] == generation_ excludes lane k.
        std::vector<std::uint32_t> mark_;
        std::uint32_t generation_ = 0;
        std::vector<int> scratch_;
    };

    // The rows of a one-off list, laid out from an empty layout.
    static std::vector<CommitGraphRow> layout(const std::vector<CommitNode>& nodes);
};

// What a history read hands over while git is still writing: each batch of commits in order and,
// when `layout` is given, their graph rows laid out on it (continuing what it holds). Called on
// the reading thread; `commits` is valid only during the call. Together the batches are the
// read's whole list.
struct HistoryFeed {
    CommitGraph::Layout* layout = nullptr;
    std::function<void(std::span<const CommitNode> commits, std::vector<CommitGraphRow> rows)> deliver;
};

} // namespace tovak
