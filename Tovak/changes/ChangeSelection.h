#pragma once
// Which changed files, area and lines are selected. A selection change never waits for git: it
// installs the diffs at once from the diff cache when all of them are valid there, and otherwise
// asks for a load that supersedes any older one. Refused while a git action runs.
#include "Tovak/model/TovakModel.h"

#include <cstdint>
#include <set>
#include <string>

namespace tovak::changes {

void selectFiles(TovakModel& model, const std::set<std::string>& paths);
void selectFiles(TovakModel& model, const std::set<std::string>& paths, ChangeArea area);
void switchArea(TovakModel& model, ChangeArea area);
// The change list follows the file the review page shows, without reading anything.
void selectReviewFile(TovakModel& model, const FileDiff& diff);
// A changed line clicked in the diff view (keyed by path) or on the review page (by file key).
void toggleLine(TovakModel& model, std::int64_t id, const FileDiff& diff);
void toggleReviewLine(TovakModel& model, std::int64_t id, const FileDiff& diff);

} // namespace tovak::changes
