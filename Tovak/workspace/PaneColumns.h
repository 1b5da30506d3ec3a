#pragma once
// Columns of tabs in the editor or terminal pane with their width fractions. Stored per project;
// reading repairs only what would break the pane (too many columns, several diff columns, no tab
// column, unusable fractions, an unknown active column) and keeps everything else as written.
#include "TovakCore/base/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct PaneColumn {
    std::string id;  // upper-case UUID
    std::vector<std::string> tabs;
    std::optional<std::string> selected;
    bool isDiff = false;
    friend bool operator==(const PaneColumn&, const PaneColumn&) = default;
};

struct PaneColumns {
    std::vector<PaneColumn> columns;
    std::vector<double> fractions;
    std::string activeID;

    // One fresh column holding everything.
    static PaneColumns empty();
    // The column whose id is activeID, else the first one.
    const PaneColumn& activeColumn() const;

    Json toJson() const;
    // Throws PreferencesDecodeError only for a value that is not an object.
    static PaneColumns fromJson(const Json& value);

    friend bool operator==(const PaneColumns&, const PaneColumns&) = default;
};

} // namespace tovak
