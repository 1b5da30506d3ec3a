#pragma once
// The palette's ranking: a typed query against every entry on each keystroke. A kind prefix
// (">", "›", "#", "[", "@") limits the kinds; tokens are scored as title prefix, word start,
// inside the title, in the subtitle, or as a subsequence of the title; usage records lift what
// was picked before. The best list is a bounded insertion list, never a sort of all matches, and
// `candidates` lets the sheet narrow a longer query to the previous matches.
#include "Tovak/layout/PaletteItem.h"
#include "Tovak/model/PaletteUsage.h"

#include <chrono>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tovak {

struct PaletteSearchResult {
    std::vector<const PaletteItem*> results;     // at most `limit`, best first
    std::vector<const PaletteItem*> candidates;  // what a longer query may be narrowed to
};

// `now` is read once by the caller (the clock of the model); items must outlive the result.
PaletteSearchResult paletteSearch(std::span<const PaletteItem* const> items, std::string_view query,
                                  const std::unordered_map<std::string, PaletteUsage::Record>& usage, std::size_t limit,
                                  std::chrono::system_clock::time_point now);

// Convenience over a list of items held by value.
PaletteSearchResult paletteSearch(const std::vector<PaletteItem>& items, std::string_view query,
                                  const std::unordered_map<std::string, PaletteUsage::Record>& usage, std::size_t limit,
                                  std::chrono::system_clock::time_point now);

// The query without leading and trailing space separators and tabs.
std::string_view trimPaletteQuery(std::string_view text);

// The score of one item for folded query tokens, or nothing when some token does not match.
std::optional<std::int64_t> paletteScore(const std::vector<std::string>& tokens, const PaletteItem& item);

} // namespace tovak
