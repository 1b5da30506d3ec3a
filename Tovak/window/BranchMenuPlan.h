#pragma once
// The branch menu of the toolbar, worked out from the model: whether it shows at all (only with a
// snapshot), its label (the branch, the commits still to push, the commits waiting in review),
// its help text and its items, with the actions they call. The menu keeps no state: the view
// makes a new plan whenever a value it reads changes.
#include "Tovak/window/MenuEntry.h"
#include "Tovak/window/WindowPeers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tovak {

struct BranchMenuPlan {
    bool shown = false;
    bool enabled = true;  // false while the model is busy
    std::string help;
    std::string branch;        // the current branch, or "尚无分支"
    std::string unpushedRun;   // "  ↑3", empty when nothing is to push
    std::string inReviewRun;   // "  评审中 2", empty when nothing is in review
    std::vector<MenuEntry> entries;

    static BranchMenuPlan make(WindowPeers& peers);
    std::string label() const { return branch + unpushedRun + inReviewRun; }
};

} // namespace tovak
