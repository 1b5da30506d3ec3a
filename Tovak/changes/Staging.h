#pragma once
// Staging and unstaging as undoable operations of the model: whole files, lists of files, every
// change, a hunk or chosen lines. Each captures the index entries it will change, makes the
// change bound to the snapshot (or, for hunks, the diff) the user's view was built from, pushes
// an undo entry and reloads. Content that moves into the index is marked seen, tied to the
// step's own undo entry. A request while another git action runs is dropped, not queued.
#include "Tovak/model/TovakModel.h"

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace tovak::changes {

void stageFile(TovakModel& model, const FileChange& file, std::function<void()> onSuccess = {},
               std::function<void()> completion = {});
void unstageFile(TovakModel& model, const FileChange& file, std::function<void()> onSuccess = {});
// Keep the files with working-tree (staged) changes; one kept file goes to stageFile (unstageFile).
void stageFiles(TovakModel& model, const std::vector<FileChange>& files);
void unstageFiles(TovakModel& model, const std::vector<FileChange>& files);
void stageAll(TovakModel& model);
void unstageAll(TovakModel& model);
// Stages (working diff) or unstages (staged diff) the hunk, or the given lines of it.
void applyHunk(TovakModel& model, const DiffHunk& hunk, const FileDiff& diff,
               const std::optional<std::set<std::int64_t>>& lines, std::function<void()> onSuccess = {});
// The diff view's selected lines of the hunk; nothing when none of them is selected.
void applyLineSelection(TovakModel& model, const DiffHunk& hunk, const FileDiff& diff);
// The selected files of the shown area.
void stageOrUnstageSelection(TovakModel& model);

} // namespace tovak::changes
