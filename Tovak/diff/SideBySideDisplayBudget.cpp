/*
 * Turns a file diff into the bounded rows the views draw. Building a plan walks the hunks in
 * order, aligns each within the rows still left and tests its texts against the unit limit without
 * building them; a diff with no hunks falls back to its raw patch text. Rows hold pointers into
 * the diff or into the plan's own untracked lines, so they are valid only while the plan lives.
 * The cache at the end finds finished plans by the diff's version key and drops the least recently
 * used ones to make room.
 */
#include "Tovak/diff/SideBySideDisplayBudget.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <algorithm>

namespace tovak {

namespace {

// Code points from U+10000 up take a surrogate pair in UTF-16, so U+1F600 counts as two units.
size_t unitsOf(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// UTF-16 units of the text, counting every ill-formed UTF-8 part as the one replacement
// character a lossy decoder puts there; stops counting once past `cap`.
size_t unitsUpTo(std::string_view text, size_t cap) {
    // The result is exact only up to `cap`. Past it the count stops at cap + 1 or cap + 2, so it
    // may be compared with the cap but not used as a length.
    size_t units = 0;
    size_t pos = 0;
    while (pos < text.size() && units <= cap) units += unitsOf(nextCodePoint(text, pos));
    return units;
}

size_t tabCount(std::string_view text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\t')); }

} // namespace

std::pair<std::string, bool> SideBySideDisplayBudget::displayLine(std::string_view text) {
    // A UTF-16 unit never takes less than one byte, so short texts need no counting.
    if (text.size() <= maximumLineUnits || unitsUpTo(text, maximumLineUnits) <= maximumLineUnits) {
        return {std::string(text), false};
    }
    std::string out;
    // UTF-8 spends at most three bytes on one UTF-16 unit, so four times the limit covers even the
    // longest cut line with its ellipsis.
    out.reserve(std::min(text.size(), 4 * maximumLineUnits));
    size_t units = 0;
    size_t pos = 0;
    // One unit is kept free for the ellipsis: 4095 units of text plus "…" make 4096. With 4094
    // units taken, a following pair would reach 4096 and is left out, so that line ends at 4095
    // units with its ellipsis.
    while (pos < text.size()) {
        const char32_t c = nextCodePoint(text, pos);
        // A pair whose first half is the last unit kept is dropped whole.
        if (units + unitsOf(c) > maximumLineUnits - 1) break;
        appendUtf8(out, c);
        units += unitsOf(c);
    }
    out += "\u2026";
    return {std::move(out), true};
}

// The second cut is needed because tabs grow: 4000 letters and 40 tabs are 4040 units and pass the
// first cut, but become 4160 units once each tab is four spaces.
std::pair<std::string, bool> SideBySideDisplayBudget::displayText(std::string_view text) {
    auto first = displayLine(text);
    if (first.first.find('\t') == std::string::npos) return first;
    auto second = displayLine(replaceAll(first.first, "\t", "    "));
    second.second = second.second || first.second;
    return second;
}

bool SideBySideDisplayBudget::displayLimited(std::string_view text) {
    // Each tab adds three units when expanded, and the byte count is never below the unit count,
    // so the first test settles short texts without decoding. 4090 letters and one tab give 4091 +
    // 3 = 4094 and fit; with two tabs, 4092 + 6 = 4098 is over the limit.
    const size_t tabs = tabCount(text);
    if (text.size() + 3 * tabs <= maximumLineUnits) return false;
    const size_t units = unitsUpTo(text, maximumLineUnits);
    if (units > maximumLineUnits) return true;
    return units + 3 * tabs > maximumLineUnits;
}

// Takes lines under a separate count for each side, aligns them, then trims the rows. With a limit
// of 2, three removals followed by one addition keep two removals and the addition: the third
// removal is skipped and sets `limited`, but the walk goes on because the new side still has room.
// The rows point into `hunk`, which must outlive them.
SideBySideDisplayBudget::HunkRows SideBySideDisplayBudget::hunkRows(const DiffHunk& hunk, std::int64_t limit) {
    enum class Side { both, old, new_ };
    HunkRows result;
    std::int64_t oldTaken = 0, newTaken = 0;
    // The side of the latest change line, so that a meta line counts on the side of the line it
    // follows; after context it counts on both.
    Side side = Side::both;
    // Only kinds and order matter to the alignment: the taken lines go in without their text,
    // each carrying its index in the hunk as its id, so every aligned cell finds its line at once.
    std::vector<DiffLine> taken;
    taken.reserve(hunk.lines.size());
    std::int64_t index = -1;
    auto take = [&](const DiffLine& line) { taken.emplace_back(index, std::string(), line.kind); };
    for (const DiffLine& line : hunk.lines) {
        ++index;
        const bool asContext = line.kind == DiffLineKind::context || (line.kind == DiffLineKind::meta && side == Side::both);
        if (asContext) {
            // Context needs room on both sides, so the walk ends here instead of skipping. A
            // change line is skipped only when its side is full, so no context line is ever taken
            // after such a gap.
            if (oldTaken >= limit || newTaken >= limit) {
                result.limited = true;
                break;
            }
            take(line);
            ++oldTaken;
            ++newTaken;
            if (line.kind == DiffLineKind::context) side = Side::both;
            continue;
        }
        const bool newSide = line.kind == DiffLineKind::addition || (line.kind == DiffLineKind::meta && side == Side::new_);
        std::int64_t& counter = newSide ? newTaken : oldTaken;
        if (counter >= limit) {
            result.limited = true;
        } else {
            take(line);
            ++counter;
        }
        // Set even when the line was skipped, so a meta line after it meets the same full side and
        // is skipped too.
        if (line.kind != DiffLineKind::meta) side = newSide ? Side::new_ : Side::old;
    }
    std::vector<AlignedDiffRow> aligned = alignedRows(hunk.header, taken);
    // Both sides can keep to the limit while the rows exceed it: with a limit of 2, a removal, a
    // context line and an addition count two on each side but can align to three rows.
    if (static_cast<std::int64_t>(aligned.size()) > limit) {
        result.limited = true;
        aligned.resize(static_cast<size_t>(std::max<std::int64_t>(limit, 0)));
    }
    auto cell = [&](const std::optional<AlignedDiffCell>& c) -> std::optional<DiffRowCell> {
        if (!c) return std::nullopt;
        // The id is the index stored by `take`, so the cell points at the hunk's own line with its
        // text, not at the textless copy that ends with this function.
        return DiffRowCell{&hunk.lines[static_cast<size_t>(c->line.id)], c->lineNumber};
    };
    result.rows.reserve(aligned.size());
    for (const AlignedDiffRow& row : aligned) result.rows.push_back(DiffRow{row.id, cell(row.old), cell(row.new_)});
    return result;
}

SideBySideDisplayBudget::RawLines SideBySideDisplayBudget::rawLines(std::string_view text, std::int64_t limit) {
    RawLines result;
    if (text.empty()) return result;
    size_t begin = 0;
    // A final newline adds no empty line: "a\nb\n" gives a and b, then `begin` equals the size.
    // The limit is tested only while text remains, so a text of exactly `limit` lines is not
    // marked as cut.
    while (begin < text.size()) {
        if (static_cast<std::int64_t>(result.lines.size()) >= limit) {
            result.rowsLimited = true;
            break;
        }
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        auto shown = displayText(text.substr(begin, end - begin));
        result.textLimited = result.textLimited || shown.second;
        result.lines.push_back(std::move(shown.first));
        begin = end + 1;
    }
    return result;
}

SideBySideDisplayBudget::Plan SideBySideDisplayBudget::plan(std::shared_ptr<const FileDiff> diff, std::int64_t maximum) {
    Plan plan;
    // The plan takes its share of the diff first, since the section rows built below point into
    // it. `diff` must not be null.
    plan.diff = std::move(diff);
    plan.maximumRows = maximum;
    const FileDiff& d = *plan.diff;
    if (!d.hunks().empty()) {
        std::int64_t remaining = maximum;
        for (const DiffHunk& hunk : d.hunks()) {
            // A hunk that yields no rows uses up none of `remaining`, so the number of sections is
            // bounded as well.
            if (remaining < 1 || static_cast<std::int64_t>(plan.sections.size()) >= maximum) {
                plan.rowsLimited = true;
                break;
            }
            HunkRows rows = hunkRows(hunk, remaining);
            // One cut text sets the flag for the whole plan, so hunks after it need no scan.
            if (!plan.textLimited) {
                bool limited = displayLimited(hunk.header);
                for (size_t i = 0; !limited && i < rows.rows.size(); ++i) {
                    const DiffRow& row = rows.rows[i];
                    limited = (row.old && displayLimited(row.old->line->text)) ||
                              (row.new_ && displayLimited(row.new_->line->text));
                }
                plan.textLimited = limited;
            }
            HunkSection section;
            section.hunk = &hunk;
            std::optional<AlignedDiffRow> previous;
            // The gap lies between the last row of the section before and the first row of this
            // one. The first section, or a neighbour without rows, leaves that end empty.
            if (!plan.sections.empty() && !plan.sections.back().rows.empty()) previous = plan.sections.back().rows.back().aligned();
            std::optional<AlignedDiffRow> next;
            if (!rows.rows.empty()) next = rows.rows.front().aligned();
            section.leadingGap = DiffContextGap::make(std::move(previous), std::move(next));
            // Counted before the move below takes the rows away.
            const auto count = static_cast<std::int64_t>(rows.rows.size());
            section.rows = std::move(rows.rows);
            plan.sections.push_back(std::move(section));
            // A cut hunk ends the plan, so no later hunk is shown after the missing rows.
            if (rows.limited) {
                plan.rowsLimited = true;
                break;
            }
            remaining -= count;
        }
    } else {
        RawLines lines = rawLines(d.rawPatch(), maximum);
        plan.rowsLimited = lines.rowsLimited;
        plan.textLimited = lines.textLimited;
        const bool binaryNotice = d.notice() && contains(*d.notice(), "二进制");
        // Only a file with index code "?" and no binary notice has its text shown as added lines;
        // other diffs without hunks stay one block of text. The binary case is recognised by a
        // word in the notice, so the two wordings must agree.
        if (d.file().indexCode != "?" || binaryNotice) {
            plan.fallbackText = join(lines.lines, "\n");
        } else {
            plan.untrackedLines_.reserve(lines.lines.size());
            for (size_t i = 0; i < lines.lines.size(); ++i) {
                plan.untrackedLines_.emplace_back(static_cast<std::int64_t>(i), std::move(lines.lines[i]), DiffLineKind::addition);
            }
            // Rows store the addresses of these lines, so the vector is complete before the first
            // address is taken. Moving the plan keeps them valid, because a moved vector hands
            // over its buffer.
            plan.untrackedRows.reserve(plan.untrackedLines_.size());
            for (const DiffLine& line : plan.untrackedLines_) {
                plan.untrackedRows.push_back(DiffRow{line.id, std::nullopt, DiffRowCell{&line, line.id + 1}});
            }
        }
    }
    // Selecting lines or hunks is offered only when the whole diff is on show; a single cut turns
    // it off, as notice() tells the user.
    plan.partialAllowed = d.isPartialSupported() && !plan.textLimited && !plan.rowsLimited;
    return plan;
}

std::optional<std::string> SideBySideDisplayBudget::Plan::notice() const {
    if (!rowsLimited && !textLimited) return std::nullopt;
    // The row limit comes from the plan but 4096 is written out in the text, so a change of
    // maximumLineUnits must be made here too.
    return "预览上限：每文件最多 " + std::to_string(maximumRows) +
           " 行、每行最多 4096 个 UTF-16 单元。部分内容已省略；此文件的选行和整块操作已停用，请使用整文件操作或编辑器查看。";
}

std::int64_t SideBySideDisplayBudget::Plan::rowCount() const {
    size_t count = untrackedRows.size();
    for (const HunkSection& section : sections) count += section.rows.size();
    return static_cast<std::int64_t>(count);
}

size_t SideBySideDisplayBudget::Plan::ownBytes() const {
    size_t bytes = sizeof(Plan) + fallbackText.capacity();
    bytes += sections.capacity() * sizeof(HunkSection);
    auto gapBytes = [](const std::optional<AlignedDiffRow>& row) {
        if (!row) return size_t{0};
        size_t b = sizeof(AlignedDiffRow);
        if (row->old) b += row->old->line.text.capacity();
        if (row->new_) b += row->new_->line.text.capacity();
        return b;
    };
    for (const HunkSection& section : sections) {
        bytes += section.rows.capacity() * sizeof(DiffRow);
        if (section.leadingGap) bytes += gapBytes(section.leadingGap->previous) + gapBytes(section.leadingGap->next);
    }
    bytes += untrackedRows.capacity() * sizeof(DiffRow) + untrackedLines_.capacity() * sizeof(DiffLine);
    for (const DiffLine& line : untrackedLines_) {
        // Assumes a string that holds up to 15 characters in place, as in libstdc++; those bytes
        // are already in sizeof(DiffLine), while longer texts own a buffer with a terminator.
        if (line.text.capacity() > 15) bytes += line.text.capacity() + 1;
    }
    return bytes;
}

const SideBySideDisplayBudget::HunkSection* SideBySideDisplayBudget::Plan::section(std::string_view hunkID) const {
    // A hunk dropped by the row limit has no section, so its id gives null although the diff still
    // holds it.
    for (const HunkSection& s : sections) {
        if (s.id() == hunkID) return &s;
    }
    return nullptr;
}

std::shared_ptr<const SideBySideDisplayBudget::Plan> SideBySideDisplayBudget::cachedPlan(const std::shared_ptr<const FileDiff>& diff) {
    return DisplayPlanCache::shared().plan(diff);
}

// Weighs rows, lines and sections and adds the text sizes: 1,000 rows over 1,200 lines in 2
// sections cost 104,000 + 38,400 + 512 = 142,912 before the texts. Unlike ownBytes() it counts the
// patch, and the lines of cut hunks in full, because a cached plan keeps its diff alive.
std::int64_t DisplayPlanCache::estimate(const SideBySideDisplayBudget::Plan& plan) {
    std::int64_t rows = static_cast<std::int64_t>(plan.untrackedRows.size());
    std::int64_t lines = 0;
    for (const auto& section : plan.sections) {
        rows += static_cast<std::int64_t>(section.rows.size());
        lines += static_cast<std::int64_t>(section.hunk->lines.size());
    }
    return 104 * rows + 32 * lines + 256 * static_cast<std::int64_t>(plan.sections.size()) +
           static_cast<std::int64_t>(plan.diff->rawPatch().size()) + static_cast<std::int64_t>(plan.fallbackText.size());
}

std::shared_ptr<const SideBySideDisplayBudget::Plan> DisplayPlanCache::plan(const std::shared_ptr<const FileDiff>& diff) {
    // Advances on each lookup and marks at most one entry, so no two entries share a `lastUse` and
    // the oldest is unambiguous.
    ++useClock_;
    std::string key = diffVersionKey(*diff);
    if (auto it = entries_.find(key); it != entries_.end()) {
        it->second.lastUse = useClock_;
        return it->second.plan;
    }
    auto built = std::make_shared<const SideBySideDisplayBudget::Plan>(SideBySideDisplayBudget::plan(diff));
    const std::int64_t cost = estimate(*built);
    // A plan above the whole budget is handed out uncached; otherwise the loop below would empty
    // the cache and still not make it fit.
    if (cost > byteBudget_) return built;
    while (!entries_.empty() && (entries_.size() >= entryLimit_ || bytes_ + cost > byteBudget_)) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        }
        // Evicting drops only the cache's share; a view still holding the plan keeps it alive.
        bytes_ -= oldest->second.bytes;
        entries_.erase(oldest);
    }
    entries_.emplace(std::move(key), CachedPlan{built, cost, useClock_});
    bytes_ += cost;
    return built;
}

DisplayPlanCache& DisplayPlanCache::shared() {
    static DisplayPlanCache cache;
    return cache;
}

} // namespace tovak
