#pragma once
// Keeps the project board in step with the project list between the start-up loop's refreshes:
// a change of the ordered list of the projects' root paths refreshes the board, but only while git
// is usable (a board read without git would fill every row with failures). Other edits of a
// project (its icon, its draft) are no change of the list; the first list seen is no change.
#include "Tovak/shell/ShellProjectBoard.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class BoardUpkeep {
public:
    BoardUpkeep(ShellProjectBoard& board, std::function<bool()> gitUsable)
        : board_(board), gitUsable_(std::move(gitUsable)) {}

    // The project list as it is now; refreshes the board when its root paths changed.
    void projectsChanged(const std::vector<ProjectPreferences>& projects);
    // The start-up loop's refresh (the loop itself skips it while git is not usable).
    void refresh(const std::vector<ProjectPreferences>& projects) { board_.refresh(projects); }

    ShellProjectBoard& board() { return board_; }

private:
    ShellProjectBoard& board_;
    std::function<bool()> gitUsable_;
    std::optional<std::vector<std::string>> paths_;
};

} // namespace tovak
