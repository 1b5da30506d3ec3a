#pragma once
// The model's side of the project-wide text search, quick open and the editor's back and forward
// steps. Typing restarts the search after a pause; the search itself runs on a background task
// over values captured at its start, and its outcome is applied only while its revision is still
// the current one and the searched project is still open, so a late result never overwrites a
// newer search or another project's state. A chosen hit or match opens in the editor.
#include "Tovak/model/TovakModel.h"

#include <chrono>
#include <string>
#include <vector>

namespace tovak {

// Typing never searches on each keystroke.
inline constexpr std::chrono::milliseconds projectSearchPause{250};

void openProjectSearch(TovakModel& model);
void openQuickOpen(TovakModel& model);
// The query or the case flag changed: the search starts again after the pause.
void projectSearchInputChanged(TovakModel& model);
// Starts a search of the query now, replacing any waiting or running one.
void runProjectSearch(TovakModel& model);
// Stops the search; the query and the last result stay.
void cancelProjectSearch(TovakModel& model);
void openSearchHit(TovakModel& model, const ProjectSearchHit& hit);
void openQuickOpenMatch(TovakModel& model, const QuickOpenMatch& match);
// The open documents, most recent first, then the project's files, each path once.
std::vector<std::string> recentPaths(const TovakModel& model);
// One step back or forward through the editor's locations.
void navigateEditor(TovakModel& model, bool back);

} // namespace tovak
