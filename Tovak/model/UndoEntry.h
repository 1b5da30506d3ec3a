#pragma once
// One undoable step of the review as the undo and redo stacks hold it. It lives in memory only:
// the captured contents can be large and are only meaningful for the repository as it is now.
#include "TovakCore/git/UndoTypes.h"

#include <optional>
#include <set>
#include <string>

namespace tovak {

struct UndoEntry {
    // Fresh for every push and every move between the stacks; a finished undo finds its entry
    // again by it, so pushes that happened meanwhile are not disturbed.
    std::string id;
    // The user's name of the step, shown in the menu and, with a prefix, in the activity log.
    std::string title;
    // What applying the undo puts back, captured before the operation.
    UndoStep step;
    // The same paths read again right after the operation; absent when that read failed, and
    // then the next undo cannot tell whether the files were changed since.
    std::optional<UndoStep> expected;
    // Content keys this step marked seen; an undo makes them unseen again, a redo seen again.
    std::set<std::string> seenKeys;
};

} // namespace tovak
