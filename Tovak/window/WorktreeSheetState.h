#pragma once
// What the worktrees sheet lists and says, from the model's other worktrees: the ones with work
// to look at, the clean ones and those of them that can be removed, each newest first; a row's
// summary line; and the clean-up confirmation's texts for one or several worktrees.
#include "TovakCore/git/SafetyTypes.h"

#include <chrono>
#include <string>
#include <vector>

namespace tovak {

struct WorktreeSheetLists {
    std::vector<WorktreeStatus> pending;
    std::vector<WorktreeStatus> clean;
    std::vector<WorktreeStatus> cleanable;

    static WorktreeSheetLists of(const std::vector<WorktreeStatus>& others);
};

namespace WorktreeSheetText {
// Parts joined by " · ": unreadable, uncommitted files, own commits, "没有改动", the head of a
// detached worktree, and how long ago it changed (`now` in seconds since 1970).
std::string summary(const WorktreeStatus& w, double now);
// "3 分钟前" and the like.
std::string relativeDate(double then, double now);
// The row's path with every occurrence of the home folder shown as "~".
std::string shownPath(const std::string& path, const std::string& home);
struct Confirmation {
    std::string title;
    std::string destructive;
    std::string message;
};
Confirmation confirmation(const std::vector<WorktreeStatus>& confirming);
} // namespace WorktreeSheetText

} // namespace tovak
