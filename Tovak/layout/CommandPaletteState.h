#pragma once
// The state of one open command palette, apart from its widgets: the query, the ranked rows, the
// highlighted row, the narrowing of a longer query to the previous candidates, and the
// hand-to-agent row. The sheet's view shows `results()` and forwards its field edits, arrow keys,
// Return, clicks and Escape here; a pick dismisses first and then hands the item on.
#include "Tovak/layout/PaletteSearch.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class CommandPaletteState {
public:
    static constexpr std::size_t limit = 60;

    // `items` must outlive the state (the model's cache stays unchanged while the sheet is open).
    CommandPaletteState(const std::vector<PaletteItem>& items, PaletteUsage usage,
                        std::function<void(const PaletteItem&)> onPick, std::function<void()> dismiss,
                        std::chrono::system_clock::time_point now);

    const std::string& query() const { return query_; }
    int selected() const { return selected_; }
    const std::vector<PaletteItem>& results() const { return results_; }
    // "输入几个字开始找" / "没有找到" when there are no rows, else empty.
    std::string emptyText() const;

    void setQuery(std::string query);  // resets the highlight to the first row and searches
    void moveDown();
    void moveUp();
    void submit() { pick(selected_); }
    void pick(int index);
    void escape() { dismiss_(); }

    // How many items the last search looked at (all items, or the previous candidates).
    std::size_t lastSearchedCount() const { return lastSearched_; }

private:
    void refresh();

    const std::vector<PaletteItem>& items_;
    std::vector<const PaletteItem*> all_;
    PaletteUsage usage_;
    std::function<void(const PaletteItem&)> onPick_;
    std::function<void()> dismiss_;
    std::chrono::system_clock::time_point now_;
    std::string query_;
    int selected_ = 0;
    std::vector<PaletteItem> results_;
    std::optional<std::pair<std::string, std::vector<const PaletteItem*>>> narrowed_;
    std::size_t lastSearched_ = 0;
};

} // namespace tovak
