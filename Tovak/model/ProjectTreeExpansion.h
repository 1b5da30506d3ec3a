#pragma once
// Which folders of the project file tree are open: the ones the user opened, the ones a filter
// would open but the user closed while it was on, and whether the first level was opened once
// for this project. The main window owns it so it outlives the file tab; the side card empties
// it when another project opens, the tree view decides the rest.
#include <set>
#include <string>

namespace tovak {

struct ProjectTreeExpansion {
    std::set<std::string> expandedPaths;
    std::set<std::string> searchCollapsedPaths;
    bool seededExpansion = false;

    void reset() {
        expandedPaths.clear();
        searchCollapsedPaths.clear();
        seededExpansion = false;
    }
};

} // namespace tovak
