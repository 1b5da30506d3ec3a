/*
 * Holds the palette's query, results and selection. Each query change resets the selection and
 * reruns the search, reusing the previous candidates when the text only grew; picking closes the
 * palette before the action runs.
 */
#include "Tovak/layout/CommandPaletteState.h"

#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

namespace tovak {

namespace {

// First character of UTF-8 text as its bytes (empty for empty text).
std::string_view firstCharacter(std::string_view text) {
    if (text.empty()) return {};
    // An invalid sequence counts as a one-byte character, so the result is never empty for
    // non-empty text.
    std::size_t length = validUtf8SequenceLength(text);
    return text.substr(0, length ? length : 1);
}

} // namespace

CommandPaletteState::CommandPaletteState(const std::vector<PaletteItem>& items, PaletteUsage usage,
                                         std::function<void(const PaletteItem&)> onPick, std::function<void()> dismiss,
                                         std::chrono::system_clock::time_point now)
    : items_(items), usage_(std::move(usage)), onPick_(std::move(onPick)), dismiss_(std::move(dismiss)), now_(now) {
    all_.reserve(items_.size());
    // These pointers aim into items_, so that container must not change afterwards.
    for (const PaletteItem& item : items_) all_.push_back(&item);
    refresh();
}

std::string CommandPaletteState::emptyText() const {
    if (!results_.empty()) return {};
    return query_.empty() ? "输入几个字开始找" : "没有找到";
}

void CommandPaletteState::setQuery(std::string query) {
    query_ = std::move(query);
    selected_ = 0;
    refresh();
}

void CommandPaletteState::moveDown() { selected_ = std::min(selected_ + 1, static_cast<int>(results_.size()) - 1); }

void CommandPaletteState::moveUp() { selected_ = std::max(selected_ - 1, 0); }

void CommandPaletteState::pick(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= results_.size()) return;
    // Copied first, so the item stays valid even if dismissing changes the results.
    PaletteItem item = results_[static_cast<std::size_t>(index)];
    dismiss_();
    onPick_(item);
}

void CommandPaletteState::refresh() {
    const std::vector<const PaletteItem*>* base = &all_;
    // Going from "a" to "ab" searches only the candidates of "a"; going back to "a" searches
    // everything again.
    if (narrowed_ && !narrowed_->first.empty() && query_.starts_with(narrowed_->first) &&
        firstCharacter(query_) == firstCharacter(narrowed_->first)) {
        base = &narrowed_->second;
    }
    lastSearched_ = base->size();
    PaletteSearchResult found = paletteSearch(std::span<const PaletteItem* const>(*base), query_, usage_.records, limit, now_);
    results_.clear();
    for (const PaletteItem* item : found.results) results_.push_back(*item);
    narrowed_.emplace(query_, std::move(found.candidates));

    const std::string trimmed(trimPaletteQuery(query_));
    const std::string_view first = firstCharacter(trimmed);
    // Appended after the search, so it comes last. "a" is too short and "#ab" starts with an
    // excluded sign, but "ab" gets the row.
    if (graphemeCount(trimmed) >= 2 && first != ">" && first != "#" && first != "[" && first != "@") {
        results_.emplace_back("ask-agent", PaletteKind::command, "问 agent：" + trimmed, "在 AI 标签里交给 Claude / Codex",
                              palette_action::AskAgent{trimmed});
    }
}

} // namespace tovak
