#pragma once
// What the shell needs of the project board: a refresh from the project list (the start-up
// loop and every change of the list ask for one) and the number of rows that need the user, which
// the tray label shows. The board itself (its rows, the hook and session readers that tell an
// agent waiting or finished) is its own area; the shell only drives it and reads the count.
#include "Tovak/workspace/ProjectPreferences.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tovak {

class ShellProjectBoard {
public:
    virtual ~ShellProjectBoard() = default;
    // Re-reads every project's row in the background; while a refresh runs only the latest list
    // is kept, and it is read once that one ends.
    virtual void refresh(const std::vector<ProjectPreferences>& projects) = 0;
    // Rows that need the user now (an agent waiting or finished).
    virtual std::int64_t attentionCount() const = 0;

    // Called on the main thread after `attentionCount` changed; set by whoever shows the count.
    std::function<void()> attentionChanged;
};

} // namespace tovak
