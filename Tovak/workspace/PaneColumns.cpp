/*
 * Edits and stores a row of tab columns that share one width. Three pieces of state change
 * together: `columns`, the parallel `fractions` whose shares add up to 1, and `activeID`, which
 * names a column by id and so survives index shifts. close and prune first change the tab lists,
 * then drop emptied columns through removeColumn, which hands the width to a neighbour and
 * replaces a lost active column. New columns enter through insert, which halves an existing share.
 * fromJson rebuilds the same state from stored data.
 */
#include "Tovak/workspace/PaneColumns.h"

#include "TovakCore/base/Uuid.h"
#include "TovakCore/base/Text.h"

#include <algorithm>
#include <cmath>

namespace tovak {

namespace {

bool holds(const PaneColumn& column, const std::string& key) {
    return std::find(column.tabs.begin(), column.tabs.end(), key) != column.tabs.end();
}

void appendIfMissing(PaneColumn& column, const std::string& key) {
    if (!holds(column, key)) column.tabs.push_back(key);
}

// Reading accepts either case of hexadecimal digits and keeps the written, upper-case form.
std::optional<std::string> readUuid(const Json* value) {
    if (!value || !value->isString()) return std::nullopt;
    const std::string& text = *value->stringPtr();
    if (!isUuidText(text)) return std::nullopt;
    std::string upper = text;
    // toupper accepts only unsigned char values and EOF, so a possibly negative char is cast
    // first. The single case matters because ids are compared as plain text.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// All or nothing: a missing id, tabs or isDiff, or one tab that is not text, rejects the column,
// and fromJson then discards the entire list. Only `selected` may be absent or null.
std::optional<PaneColumn> readColumn(const Json& json) {
    if (!json.isObject()) return std::nullopt;
    auto id = readUuid(json.find("id"));
    const Json* tabs = json.find("tabs");
    auto isDiff = json.boolAt("isDiff");
    if (!id || !tabs || !tabs->isArray() || !isDiff) return std::nullopt;
    PaneColumn column;
    column.id = *id;
    column.isDiff = *isDiff;
    for (const Json& tab : *tabs->arrayPtr()) {
        if (!tab.isString()) return std::nullopt;
        column.tabs.push_back(*tab.stringPtr());
    }
    if (const Json* selected = json.find("selected"); selected && !selected->isNull()) {
        if (!selected->isString()) return std::nullopt;
        column.selected = *selected->stringPtr();
    }
    return column;
}

} // namespace

PaneColumn PaneColumn::fresh(bool isDiff) {
    PaneColumn column;
    column.id = makeUuid();
    column.isDiff = isDiff;
    return column;
}

PaneColumns::PaneColumns() { resetToFreshColumn(); }

// With tabs a, b and selected c, the column shows a; an empty list shows nothing.
PaneColumns::PaneColumns(std::vector<std::string> tabs, std::optional<std::string> selected) {
    PaneColumn column = PaneColumn::fresh();
    column.tabs = std::move(tabs);
    if (selected && holds(column, *selected)) {
        column.selected = selected;
    } else if (!column.tabs.empty()) {
        column.selected = column.tabs.front();
    }
    activeID = column.id;
    columns = {std::move(column)};
    fractions = {1.0};
}

void PaneColumns::resetToFreshColumn() {
    PaneColumn column = PaneColumn::fresh();
    activeID = column.id;
    columns = {std::move(column)};
    fractions = {1.0};
}

std::optional<std::size_t> PaneColumns::indexOf(const std::string& columnID) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].id == columnID) return i;
    }
    return std::nullopt;
}

// Falls back to the first column when `activeID` names none, so the row must hold at least one.
// The constructors, removeColumn and fromJson see to that.
std::size_t PaneColumns::activeIndex() const { return indexOf(activeID).value_or(0); }

const PaneColumn& PaneColumns::activeColumn() const { return columns[activeIndex()]; }

std::optional<std::size_t> PaneColumns::columnIndex(const std::string& key) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (holds(columns[i], key)) return i;
    }
    return std::nullopt;
}

// Starts beside `from`, not at it, and steps over a diff column: with tab, diff, tab, going back
// from 2 gives 0.
std::optional<std::size_t> PaneColumns::nearestNonDiffColumn(std::size_t from, bool forward) const {
    if (forward) {
        for (std::size_t i = from + 1; i < columns.size(); ++i) {
            if (!columns[i].isDiff) return i;
        }
        return std::nullopt;
    }
    std::size_t i = std::min(from, columns.size());
    // The index is unsigned, so zero is tested before the decrement; a check for i >= 0 would
    // never end the loop.
    while (i > 0) {
        --i;
        if (!columns[i].isDiff) return i;
    }
    return std::nullopt;
}

std::size_t PaneColumns::nonDiffColumnCount() const {
    return static_cast<std::size_t>(std::count_if(columns.begin(), columns.end(), [](const PaneColumn& c) { return !c.isDiff; }));
}

// Shares the width of the column at `splitting` equally with the new one: 0.5, 0.5 split at 1
// becomes 0.5, 0.25, 0.25. `splitting` must be a valid index, and references into `columns` do not
// survive the call.
void PaneColumns::insert(PaneColumn column, std::size_t splitting, bool after) {
    double half = fractions[splitting] / 2;
    fractions[splitting] = half;
    std::size_t at = after ? splitting + 1 : splitting;
    columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(column));
    fractions.insert(fractions.begin() + static_cast<std::ptrdiff_t>(at), half);
}

// The width goes to the left neighbour, or to the new first column when index 0 is removed: taking
// 1 out of 0.5, 0.3, 0.2 leaves 0.8, 0.2. `index` must be valid.
void PaneColumns::removeColumn(std::size_t index) {
    double width = fractions[index];
    columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(index));
    fractions.erase(fractions.begin() + static_cast<std::ptrdiff_t>(index));
    if (columns.empty()) {
        resetToFreshColumn();
        return;
    }
    fractions[index == 0 ? 0 : index - 1] += width;
    // A surviving active tab column stays active; otherwise the leftmost tab column takes over.
    // closeColumn overrides this choice afterwards, while moveTab sets its target active
    // beforehand.
    auto active = indexOf(activeID);
    if (active && !columns[*active].isDiff) return;
    for (const PaneColumn& column : columns) {
        if (!column.isDiff) {
            activeID = column.id;
            return;
        }
    }
}

void PaneColumns::replaceLoneDiffColumn() {
    if (columns.size() == 1 && columns.front().isDiff) resetToFreshColumn();
}

// Prefers the active column, then the leftmost other column holding the key, and adds the key to
// the active column if none has it. No key clears the selection but leaves the tabs alone.
void PaneColumns::select(const std::optional<std::string>& key) {
    if (!key) {
        columns[activeIndex()].selected.reset();
        return;
    }
    if (!holds(columns[activeIndex()], *key)) {
        if (auto found = columnIndex(*key)) activeID = columns[*found].id;
    }
    PaneColumn& active = columns[activeIndex()];
    appendIfMissing(active, *key);
    active.selected = *key;
}

// Unlike select, this puts the key in the named column even when another column already holds it.
void PaneColumns::open(const std::string& key, const std::string& columnID) {
    auto index = indexOf(columnID);
    if (!index || columns[*index].isDiff) return;
    PaneColumn& column = columns[*index];
    appendIfMissing(column, key);
    column.selected = key;
    activeID = column.id;
}

void PaneColumns::activate(const std::string& columnID) {
    auto index = indexOf(columnID);
    if (index && !columns[*index].isDiff) activeID = columnID;
}

// Without `columnID` the key leaves every column that holds it. Walking from the right lets
// removeColumn drop column i without shifting those still to visit.
void PaneColumns::close(const std::string& key, const std::optional<std::string>& columnID) {
    for (std::size_t i = columns.size(); i-- > 0;) {
        PaneColumn& column = columns[i];
        if (columnID && column.id != *columnID) continue;
        auto it = std::find(column.tabs.begin(), column.tabs.end(), key);
        if (it == column.tabs.end()) continue;
        auto position = static_cast<std::size_t>(it - column.tabs.begin());
        column.tabs.erase(it);
        if (column.selected == key) {
            // The tab that slid into the gap is shown next, or else the last one: with a, b, c,
            // closing b shows c and closing c shows b.
            if (position < column.tabs.size()) {
                column.selected = column.tabs[position];
            } else if (!column.tabs.empty()) {
                column.selected = column.tabs.back();
            } else {
                column.selected.reset();
            }
        }
        // The last tab column is kept even when empty, so a diff column is not left alone.
        // `column` must not be used after this removal.
        if (column.tabs.empty() && nonDiffColumnCount() > 1) removeColumn(i);
    }
    replaceLoneDiffColumn();
}

// Unlisted keys go, then emptied columns, then listed keys that no column holds join the active
// one. Tabs already present keep their order and column.
void PaneColumns::prune(const std::vector<std::string>& keeping) {
    auto listed = [&](const std::string& key) { return std::find(keeping.begin(), keeping.end(), key) != keeping.end(); };
    for (PaneColumn& column : columns) {
        std::erase_if(column.tabs, [&](const std::string& key) { return !listed(key); });
        if (!column.selected || !listed(*column.selected)) {
            column.selected = column.tabs.empty() ? std::nullopt : std::optional<std::string>(column.tabs.front());
        }
    }
    for (std::size_t i = columns.size(); i-- > 0;) {
        if (!columns[i].isDiff && columns[i].tabs.empty() && nonDiffColumnCount() > 1) removeColumn(i);
    }
    // Taken only after the removals, which may move columns and change which one is active.
    PaneColumn& active = columns[activeIndex()];
    for (const std::string& key : keeping) {
        // Each key is looked up afresh, so one listed twice in `keeping` is added once.
        if (!columnIndex(key)) active.tabs.push_back(key);
    }
    if (!active.selected && !active.tabs.empty()) active.selected = active.tabs.front();
    replaceLoneDiffColumn();
}

void PaneColumns::replaceTab(const std::string& oldKey, const std::string& newKey) {
    for (PaneColumn& column : columns) {
        std::replace(column.tabs.begin(), column.tabs.end(), oldKey, newKey);
        if (column.selected == oldKey) column.selected = newKey;
    }
}

bool PaneColumns::moveTab(const std::string& key, const std::string& fromColumnID, bool forward) {
    auto source = indexOf(fromColumnID);
    if (!source) return false;
    auto target = nearestNonDiffColumn(*source, forward);
    if (!target) return false;
    PaneColumn& column = columns[*target];
    appendIfMissing(column, key);
    column.selected = key;
    activeID = column.id;
    // Comes last because it may remove the emptied source column, which invalidates `column` and
    // shifts indexes. The target is already active, so the removal leaves it so.
    close(key, fromColumnID);
    return true;
}

// Gives the new column's id, or nothing when the row is full or the id is unknown. A diff column
// counts towards the limit.
std::optional<std::string> PaneColumns::splitColumn(const std::string& columnID, const std::optional<std::string>& tab,
                                                    bool after, bool moving) {
    if (columns.size() >= maximumColumns) return std::nullopt;
    auto source = indexOf(columnID);
    if (!source) return std::nullopt;
    PaneColumn fresh = PaneColumn::fresh();
    if (tab) {
        fresh.tabs = {*tab};
        fresh.selected = *tab;
    }
    PaneColumn& from = columns[*source];
    // The tab leaves the source only if others remain there; moving a lone tab puts it in both
    // columns, so the source is not emptied.
    if (tab && moving && holds(from, *tab) && from.tabs.size() > 1) {
        std::erase(from.tabs, *tab);
        if (from.selected == *tab) {
            from.selected = from.tabs.empty() ? std::nullopt : std::optional<std::string>(from.tabs.front());
        }
    }
    std::string id = fresh.id;
    insert(std::move(fresh), *source, after);
    activeID = id;
    return id;
}

// Allows one diff column per row and takes its width from the last column if `trailing`, else from
// the first. `activeID` is untouched, so the active tab column stays active.
void PaneColumns::addDiffColumn(bool trailing) {
    if (columns.size() >= maximumColumns) return;
    if (std::any_of(columns.begin(), columns.end(), [](const PaneColumn& c) { return c.isDiff; })) return;
    if (trailing) {
        insert(PaneColumn::fresh(true), columns.size() - 1, true);
    } else {
        insert(PaneColumn::fresh(true), 0, false);
    }
}

// The closed column's tabs join the nearest tab column, left before right, skipping keys already
// there. A lone column cannot be closed.
void PaneColumns::closeColumn(const std::string& columnID) {
    if (columns.size() < 2) return;
    auto index = indexOf(columnID);
    if (!index) return;
    if (columns[*index].isDiff) {
        removeColumn(*index);
        return;
    }
    auto target = nearestNonDiffColumn(*index, false);
    if (!target) target = nearestNonDiffColumn(*index, true);
    // This is the only tab column, so the diff column beside it is removed instead and its width
    // passes to the tab column.
    if (!target) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].isDiff) {
                removeColumn(i);
                return;
            }
        }
        return;
    }
    PaneColumn closed = columns[*index];
    PaneColumn& into = columns[*target];
    for (const std::string& key : closed.tabs) appendIfMissing(into, key);
    if (closed.selected) into.selected = closed.selected;
    // Saved because removeColumn invalidates `into`, and assigned after it because removeColumn
    // may pick the leftmost tab column instead.
    std::string targetID = into.id;
    removeColumn(*index);
    activeID = targetID;
}

// Only the two columns beside the divider change. With shares 0.5, 0.3, 0.2, index 0, fraction
// 0.75 and minimum 0.15, the pair is 0.8, so the left stops at 0.65 and the right gets 0.15.
void PaneColumns::moveDivider(int index, double fraction, double minimum) {
    if (index < 0 || static_cast<std::size_t>(index) + 1 >= fractions.size()) return;
    auto i = static_cast<std::size_t>(index);
    double pair = fractions[i] + fractions[i + 1];
    // A pair narrower than twice the minimum cannot satisfy it on both sides; each then gets half.
    double floor = std::min(minimum, pair / 2);
    double left = std::max(floor, std::min(fraction, pair - floor));
    fractions[i] = left;
    fractions[i + 1] = pair - left;
}

std::optional<PaneColumns> PaneColumns::fromJson(const Json& json) {
    if (!json.isObject()) return std::nullopt;
    std::vector<PaneColumn> read;
    if (const Json* list = json.find("columns"); list && list->isArray()) {
        for (const Json& element : *list->arrayPtr()) {
            auto column = readColumn(element);
            if (!column) {
                read.clear();
                break;
            }
            read.push_back(std::move(*column));
        }
    }
    // Cut before surplus diff columns are dropped, so a fourth column does not move up to fill a
    // gap.
    if (read.size() > maximumColumns) read.resize(maximumColumns);
    bool seenDiff = false;
    std::erase_if(read, [&](const PaneColumn& c) {
        if (!c.isDiff) return false;
        if (seenDiff) return true;
        seenDiff = true;
        return false;
    });
    // Also true for an empty list, so an unreadable list and a lone diff column both end as one
    // fresh tab column.
    if (std::none_of(read.begin(), read.end(), [](const PaneColumn& c) { return !c.isDiff; })) {
        read = {PaneColumn::fresh()};
    }

    PaneColumns value;
    value.columns = std::move(read);
    const std::size_t n = value.columns.size();
    std::vector<double> stored;
    if (const Json* list = json.find("fractions"); list && list->isArray()) {
        for (const Json& element : *list->arrayPtr()) {
            auto number = element.number();
            if (!number) {
                stored.clear();
                break;
            }
            stored.push_back(*number);
        }
    }
    // Compared with the repaired count: once a column has been dropped, the stored shares no
    // longer match and all columns get equal widths.
    bool usable = stored.size() == n &&
                  std::all_of(stored.begin(), stored.end(), [](double f) { return std::isfinite(f) && f > 0; });
    double sum = 0;
    for (double f : stored) sum += f;
    // A sum that overflows makes every share zero or NaN: treat it like any other unusable list.
    if (usable && !(std::isfinite(sum) && sum > 0)) usable = false;
    value.fractions.clear();
    // Scales the total to 1: 2, 1, 1 becomes 0.5, 0.25, 0.25, while an unusable list with three
    // columns gives each a third.
    for (std::size_t i = 0; i < n; ++i) value.fractions.push_back(usable ? stored[i] / sum : 1.0 / static_cast<double>(n));

    auto active = readUuid(json.find("activeID"));
    value.activeID.clear();
    if (active) {
        for (const PaneColumn& c : value.columns) {
            if (!c.isDiff && c.id == *active) value.activeID = c.id;
        }
    }
    if (value.activeID.empty()) {
        for (const PaneColumn& c : value.columns) {
            if (!c.isDiff) {
                value.activeID = c.id;
                break;
            }
        }
    }
    return value;
}

// Shares are written in column order, because fromJson pairs them by position.
Json PaneColumns::toJson() const {
    Json list = Json::array();
    for (const PaneColumn& c : columns) {
        Json tabs = Json::array();
        for (const std::string& t : c.tabs) tabs.push(t);
        Json object = Json::object({{"id", c.id}, {"tabs", tabs}, {"isDiff", c.isDiff}});
        if (c.selected) object.set("selected", *c.selected);
        list.push(std::move(object));
    }
    Json shares = Json::array();
    for (double f : fractions) shares.push(f);
    return Json::object({{"columns", list}, {"fractions", shares}, {"activeID", activeID}});
}

} // namespace tovak
