#pragma once
// How one pane area (the editor's or a project's terminals) is divided into up to three
// side-by-side columns of tabs. A plain value: the owner copies it, changes it with one operation,
// compares it with the old value to skip a store that changes nothing, and saves it as JSON.
// Operations never fail; an id that names no column makes them do nothing. Reading from JSON
// repairs what a hand-edited or older file got wrong instead of refusing it, because losing a
// project's layout over one bad number would be worse than a layout that is merely reset.
#include "TovakCore/base/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct PaneColumn {
    std::string id;                       // upper-case UUID text, fixed at creation
    std::vector<std::string> tabs;        // tab keys, left to right
    std::optional<std::string> selected;  // the tab the column shows
    bool isDiff = false;                  // the editor's diff page beside its tab columns

    static PaneColumn fresh(bool isDiff = false);
    friend bool operator==(const PaneColumn&, const PaneColumn&) = default;
};

class PaneColumns {
public:
    static constexpr std::size_t maximumColumns = 3;

    // The empty layout: one fresh column at full width, active.
    PaneColumns();
    // One tab column holding `tabs`; shows `selected` when the list holds it, else the first key.
    PaneColumns(std::vector<std::string> tabs, std::optional<std::string> selected);

    std::vector<PaneColumn> columns;
    std::vector<double> fractions;
    std::string activeID;

    friend bool operator==(const PaneColumns&, const PaneColumns&) = default;

    // Queries.
    const PaneColumn& activeColumn() const;
    std::optional<std::size_t> columnIndex(const std::string& key) const;
    std::optional<std::size_t> nearestNonDiffColumn(std::size_t from, bool forward) const;
    std::size_t nonDiffColumnCount() const;

    // Tab operations.
    void select(const std::optional<std::string>& key);
    void open(const std::string& key, const std::string& columnID);
    void close(const std::string& key, const std::optional<std::string>& columnID = std::nullopt);
    void prune(const std::vector<std::string>& keeping);
    void replaceTab(const std::string& oldKey, const std::string& newKey);
    bool moveTab(const std::string& key, const std::string& fromColumnID, bool forward);

    // Column operations.
    void activate(const std::string& columnID);
    std::optional<std::string> splitColumn(const std::string& columnID, const std::optional<std::string>& tab,
                                           bool after, bool moving);
    void addDiffColumn(bool trailing);
    void closeColumn(const std::string& columnID);
    void moveDivider(int index, double fraction, double minimum);

    // Stored form. Only a value that is not an object fails to read (nothing); the rest is repaired.
    static std::optional<PaneColumns> fromJson(const Json& json);
    Json toJson() const;

private:
    std::optional<std::size_t> indexOf(const std::string& columnID) const;
    std::size_t activeIndex() const;
    void insert(PaneColumn column, std::size_t splitting, bool after);
    void removeColumn(std::size_t index);
    void replaceLoneDiffColumn();
    void resetToFreshColumn();
};

} // namespace tovak
