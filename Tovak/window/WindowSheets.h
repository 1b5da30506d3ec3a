#pragma once
// The window-level sheets: which model flag (or value) shows each, its object name, and how one
// closes. Closing a sheet in any way resets its flag (only when set, so observers hear nothing
// needlessly) and runs what that sheet does once dismissed: the all-terminals sheet carries out
// a pending terminal jump, the project search sheet cancels the running search. A click beside
// an open sheet closes every sheet of the window at once.
#include "Tovak/window/WindowPeers.h"

#include <string>
#include <vector>

namespace tovak {

enum class WindowSheet {
    delivery, pull, stashes, activity, aiSettings, settings, palette, hooksSetup, memory, worktrees, remotes,
    overview, allTerminals, docHistory, commentComposer, quickOpen, projectSearch,
};

struct WindowSheetInfo {
    WindowSheet sheet;
    const char* name;  // object name of the sheet's overlay
    const char* title; // the placeholder's heading while the sheet's area has no content yet
    PropertyId property;
};

// Every sheet in the order the window stacks them.
const std::vector<WindowSheetInfo>& windowSheets();
bool sheetShown(const TovakModel& model, WindowSheet sheet);
void openSheet(TovakModel& model, WindowSheet sheet);  // not for the comment composer (it needs a draft)
void closeSheet(WindowPeers& peers, WindowSheet sheet);
// Every sheet flag false and the comment draft gone; prompts stay.
void dismissSheets(TovakModel& model);
// Closes every open sheet as its own close would (outside click).
void closeAllSheets(WindowPeers& peers);

// The comment composer's title: location, " · 「", the quote's first 40 characters ("…" after
// them only when there are more), "」".
std::string commentComposerTitle(const ReaderCommentDraft& draft);
// "path:12" for one line, "path:12-14" for a range.
std::string locationLabel(const ReaderCommentDraft& draft);

} // namespace tovak
