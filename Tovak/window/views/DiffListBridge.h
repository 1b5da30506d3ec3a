#pragma once
// The diff page's own list when its owner gives none (`DiffPaneParts::diffList`): a model-free
// seam to the diff area's list, the calls its actions make and the diffs it shows.
#include "Tovak/workspace/PreferenceValues.h"

#include "TovakCore/git/DiffTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class QAbstractScrollArea;
class QWidget;

namespace tovak {

class DiffActions;

struct DiffListCalls {
    std::function<void(std::int64_t lineID, const FileDiff& diff)> toggleLine;
    std::function<void(const FileChange& file)> stageFile;
    std::function<void(const FileChange& file)> unstageFile;
    std::function<void(const std::string& path)> editFile;
    std::function<void(const std::string& commentID)> deleteComment;
};

// A diff list whose actions go to `actions` when given, else to `calls` (the list owns them).
QAbstractScrollArea* makeDiffList(DiffActions* actions, DiffListCalls calls, QWidget* parent);
// Shows the diffs in the layout (the list starts again at their top).
void showDiffs(QAbstractScrollArea* list, const std::vector<FileDiff>& diffs, DiffLayout layout);
// Marks the selected line ids (by path) of the diffs shown.
void showSelection(QAbstractScrollArea* list, const std::vector<FileDiff>& diffs,
                   const std::map<std::string, std::set<std::int64_t>>& selectedLines);

} // namespace tovak
