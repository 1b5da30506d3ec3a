/*
 * Turns a typed query into a ranked list of items. The query is trimmed, a leading kind prefix is
 * taken off, and the rest is folded and split at spaces into tokens; paletteScore rates an item
 * against all tokens, the usage bonus is added, and BestList keeps the top entries. A query with
 * no tokens skips the scoring and ranks by past use and kind instead. Results point into the
 * caller's items.
 */
#include "Tovak/layout/PaletteSearch.h"

#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <algorithm>

namespace tovak {

std::string_view trimPaletteQuery(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t pos = begin;
        char32_t c = nextCodePoint(text, pos);
        if (!isWhitespace(c)) break;
        begin = pos;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Walks back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last
        // character, so a multi-byte space is tested and cut as a whole.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        char32_t c = nextCodePoint(text, pos);
        if (!isWhitespace(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

namespace {

bool isWordBoundary(char c) { return c == ' ' || c == '-' || c == '.' || c == '/' || c == '_'; }

struct Entry {
    std::int64_t score;
    std::size_t index;
    std::size_t length;
    const PaletteItem* item;
};

// Bounded insertion list: an entry goes before the first one it beats; a full list drops the last.
class BestList {
public:
    // One slot more than the limit, since offer() inserts before it drops the last entry.
    explicit BestList(std::size_t limit) : limit_(limit) { entries_.reserve(limit + 1); }
    void offer(const Entry& e) {
        if (limit_ == 0) return;
        auto beats = [&](const Entry& other) {
            // Strict on both score and length, so on a full tie the entry offered first stays
            // ahead and the input order decides.
            return e.score > other.score || (e.score == other.score && e.length < other.length);
        };
        if (entries_.size() == limit_ && !beats(entries_.back())) return;
        auto at = std::find_if(entries_.begin(), entries_.end(), beats);
        entries_.insert(at, e);
        if (entries_.size() > limit_) entries_.pop_back();
    }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::size_t limit_;
    std::vector<Entry> entries_;
};

} // namespace

// Every token must match somewhere, or the item is out. Take a file titled main.cpp in src, with
// bonus 30 and 8 title bytes: cpp follows a dot and gives 700 + 30 - 8 = 722, src is found in the
// subtitle alone and gives 250 + 30 - 8 = 272, and mcp matches as a subsequence with a longest run
// of 2 (cp), giving 120 + 30 - 8 = 142.
std::optional<std::int64_t> paletteScore(const std::vector<std::string>& tokens, const PaletteItem& item) {
    const std::string_view title = item.titleBytes();
    const std::string_view all = item.allBytes();
    std::int64_t score = 0;
    for (const std::string& token : tokens) {
        if (token.size() <= title.size()) {
            if (std::size_t k = title.find(token); k != std::string_view::npos) {
                score += k == 0 ? 900 : isWordBoundary(title[k - 1]) ? 700 : 500;
                continue;
            }
        }
        if (token.size() <= all.size() && all.find(token) != std::string_view::npos) {
            score += 250;
            continue;
        }
        std::size_t position = 0;
        std::size_t run = 0;
        std::size_t best = 0;
        std::optional<std::size_t> previous;
        for (char byte : token) {
            // Takes the earliest matching byte after the previous hit; a missing byte rejects the
            // whole item, not just this token.
            std::size_t found = title.find(byte, position);
            if (found == std::string_view::npos) return std::nullopt;
            run = previous && found == *previous + 1 ? run + 1 : 1;
            best = std::max(best, run);
            previous = found;
            position = found + 1;
        }
        // At most 199, so a scattered match never reaches the 250 of a subtitle match.
        score += 100 + std::min<std::int64_t>(10 * static_cast<std::int64_t>(best), 99);
    }
    score += paletteKindBonus(item.kind());
    // Shorter titles win between equal matches; the cap keeps a long title from losing more than
    // 80.
    score -= std::min<std::int64_t>(static_cast<std::int64_t>(title.size()), 80);
    return score;
}

PaletteSearchResult paletteSearch(std::span<const PaletteItem* const> items, std::string_view query,
                                  const std::unordered_map<std::string, PaletteUsage::Record>& usage, std::size_t limit,
                                  std::chrono::system_clock::time_point now) {
    std::string_view trimmed = trimPaletteQuery(query);
    std::optional<PaletteKind> only;
    struct Prefix {
        std::string_view text;
        PaletteKind kind;
    };
    for (const Prefix& p : {Prefix{">", PaletteKind::command}, Prefix{"\u203A", PaletteKind::command},
                            Prefix{"#", PaletteKind::heading}, Prefix{"[", PaletteKind::task},
                            Prefix{"@", PaletteKind::commit}}) {
        if (trimmed.substr(0, p.text.size()) == p.text) {
            only = p.kind;
            trimmed = trimPaletteQuery(trimmed.substr(p.text.size()));
            break;
        }
    }
    std::vector<std::string> tokens;
    const std::string folded = foldForPaletteSearch(trimmed);
    // Runs of spaces yield no empty tokens, and an empty query ends after one pass with none.
    for (std::size_t start = 0; start <= folded.size();) {
        std::size_t end = folded.find(' ', start);
        if (end == std::string::npos) end = folded.size();
        if (end > start) tokens.emplace_back(folded.substr(start, end - start));
        start = end + 1;
    }

    PaletteSearchResult out;
    BestList best(limit);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PaletteItem& item = *items[i];
        if (only && item.kind() != *only) continue;
        // The record is looked up only for items that matched: hashing every id would cost more
        // than scoring the items that do not match.
        auto recordOf = [&]() -> const PaletteUsage::Record* {
            if (usage.empty()) return nullptr;
            auto found = usage.find(item.id());
            return found == usage.end() ? nullptr : &found->second;
        };
        std::int64_t score;
        if (!tokens.empty()) {
            auto matched = paletteScore(tokens, item);
            if (!matched) continue;
            // Collected before the limit applies, so a match cut from the results can still
            // surface when the query grows.
            out.candidates.push_back(&item);
            const PaletteUsage::Record* record = recordOf();
            score = *matched + (record ? PaletteUsage::bonus(*record, now) : 0);
        } else {
            // With nothing typed, items with a usage bonus lead from above 1000, then commands at
            // 300 and changes at 250. Files, headings, tasks and commits without a bonus are
            // listed only under a prefix for their kind.
            const PaletteUsage::Record* record = recordOf();
            std::int64_t bonus = record ? PaletteUsage::bonus(*record, now) : 0;
            if (bonus > 0) {
                score = 1000 + bonus;
            } else if (item.kind() == PaletteKind::command) {
                score = 300;
            } else if (item.kind() == PaletteKind::change) {
                score = 250;
            } else if (only) {
                score = 0;
            } else {
                continue;
            }
        }
        best.offer({score, i, item.titleLength(), &item});
    }
    for (const Entry& e : best.entries()) out.results.push_back(e.item);
    // Without tokens nothing was ruled out by text, so all items stay candidates, even those a
    // prefix hid.
    if (tokens.empty()) out.candidates.assign(items.begin(), items.end());
    return out;
}

PaletteSearchResult paletteSearch(const std::vector<PaletteItem>& items, std::string_view query,
                                  const std::unordered_map<std::string, PaletteUsage::Record>& usage, std::size_t limit,
                                  std::chrono::system_clock::time_point now) {
    std::vector<const PaletteItem*> pointers;
    pointers.reserve(items.size());
    for (const PaletteItem& item : items) pointers.push_back(&item);
    return paletteSearch(std::span<const PaletteItem* const>(pointers), query, usage, limit, now);
}

} // namespace tovak
