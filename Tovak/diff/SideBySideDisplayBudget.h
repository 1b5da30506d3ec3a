#pragma once
// The display plan of one file diff: what the diff views draw, search and offer for selection,
// bounded so that a huge diff never lays out more than 100,000 rows or a line longer than 4096
// UTF-16 units. Rows point into the file diff (kept alive by the plan) rather than copying its
// lines, so a plan costs little beyond the diff itself and building it allocates no line text.
// Plans are immutable once built and shared; the process-wide cache of the views hands out the
// same plan for the same diff content until it is evicted.
#include "Tovak/diff/DiffContextGap.h"
#include "Tovak/diff/DiffRow.h"
#include "Tovak/model/DiffVersionKey.h"

#include "TovakCore/git/DiffTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovak {

struct SideBySideDisplayBudget {
    static constexpr std::int64_t maximumRows = 100000;
    static constexpr size_t maximumLineUnits = 4096;

    struct HunkSection {
        const DiffHunk* hunk = nullptr;  // the whole hunk as the diff holds it, even when its rows were cut
        std::vector<DiffRow> rows;
        std::optional<DiffContextGap> leadingGap;
        const std::string& id() const { return hunk->id; }
    };

    class Plan {
    public:
        Plan() = default;
        Plan(Plan&&) = default;
        Plan& operator=(Plan&&) = default;
        // Rows point into the plan's own storage: a copy would dangle.
        Plan(const Plan&) = delete;
        Plan& operator=(const Plan&) = delete;

        std::shared_ptr<const FileDiff> diff;
        std::vector<HunkSection> sections;
        std::vector<DiffRow> untrackedRows;
        std::string fallbackText;
        bool rowsLimited = false;
        bool textLimited = false;
        bool partialAllowed = false;
        std::int64_t maximumRows = 0;

        // The budget notice, present when anything was left out.
        std::optional<std::string> notice() const;
        // Aligned rows over all sections plus untracked rows.
        std::int64_t rowCount() const;
        // Bytes the plan keeps alive of its own (the diff not counted).
        size_t ownBytes() const;
        const HunkSection* section(std::string_view hunkID) const;

    private:
        friend struct SideBySideDisplayBudget;
        std::vector<DiffLine> untrackedLines_;  // the untracked rows' lines, in display form
    };

    // The text to show for a line and whether it was cut: at most 4096 UTF-16 units, "…" after a
    // cut, never inside a surrogate pair.
    static std::pair<std::string, bool> displayLine(std::string_view text);
    // The display form of a line or hunk header: cut, tabs as four spaces, cut again.
    static std::pair<std::string, bool> displayText(std::string_view text);
    static std::string shownText(std::string_view text) { return displayText(text).first; }
    // Whether displayText would cut the text, without building it.
    static bool displayLimited(std::string_view text);

    // A new plan; touches no shared state, so it may run on any thread.
    static Plan plan(std::shared_ptr<const FileDiff> diff, std::int64_t maximumRows = SideBySideDisplayBudget::maximumRows);
    // The plan from the process-wide cache of the main thread (built and stored on a miss).
    static std::shared_ptr<const Plan> cachedPlan(const std::shared_ptr<const FileDiff>& diff);

    struct HunkRows {
        std::vector<DiffRow> rows;
        bool limited = false;
    };
    static HunkRows hunkRows(const DiffHunk& hunk, std::int64_t limit);

    struct RawLines {
        std::vector<std::string> lines;
        bool rowsLimited = false;
        bool textLimited = false;
    };
    static RawLines rawLines(std::string_view text, std::int64_t limit);
};

// The plan cache: bounded by an estimate of the bytes its plans keep alive and by an entry
// count, least recently used evicted first. Main thread only.
class DisplayPlanCache {
public:
    static constexpr std::int64_t defaultByteBudget = 50331648;  // 48 MiB
    static constexpr size_t defaultEntryLimit = 320;

    explicit DisplayPlanCache(std::int64_t byteBudget = defaultByteBudget, size_t entryLimit = defaultEntryLimit)
        : byteBudget_(byteBudget), entryLimit_(entryLimit) {}

    std::shared_ptr<const SideBySideDisplayBudget::Plan> plan(const std::shared_ptr<const FileDiff>& diff);

    static std::int64_t estimate(const SideBySideDisplayBudget::Plan& plan);
    size_t size() const { return entries_.size(); }
    std::int64_t bytes() const { return bytes_; }
    bool contains(const FileDiff& diff) const { return entries_.count(diffVersionKey(diff)) > 0; }

    static DisplayPlanCache& shared();

private:
    struct CachedPlan {
        std::shared_ptr<const SideBySideDisplayBudget::Plan> plan;
        std::int64_t bytes = 0;
        std::uint64_t lastUse = 0;
    };
    std::map<std::string, CachedPlan> entries_;
    std::int64_t bytes_ = 0;
    std::uint64_t useClock_ = 0;
    std::int64_t byteBudget_;
    size_t entryLimit_;
};

} // namespace tovak
