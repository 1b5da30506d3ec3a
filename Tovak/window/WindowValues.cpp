/*
 * Derives window text and counts from the model on each call and stores nothing, so a caller has
 * to ask again after the model changes.
 */
#include "Tovak/window/WindowValues.h"

#include <algorithm>

namespace tovak {

std::int64_t stagedFileCount(const TovakModel& model) {
    const OptionalSnapshot& snapshot = model.project.snapshot;
    if (!snapshot) return 0;
    return std::count_if(snapshot->files.begin(), snapshot->files.end(), [](const FileChange& f) { return f.hasStaged(); });
}

std::optional<std::string> editorCardTitle(const TovakModel& model) {
    switch (model.changes.content.get()) {
    case TovakContent::diff:
        // While diffLoading is set the count is withheld, even if the list still holds files; an
        // empty list also gives no title.
        if (model.changes.diffLoading || model.changes.fileDiffs->empty()) return std::nullopt;
        return std::to_string(model.changes.fileDiffs->size()) + " 个文件";
    case TovakContent::allChanges:
        // Unlike the diff title, a snapshot without files still gets a title, counting 0.
        if (!model.project.snapshot->has_value()) return std::nullopt;
        return std::to_string(model.project.snapshot->value().files.size()) + " 个文件";
    case TovakContent::tasks: {
        const OptionalProjectTasks& tasks = model.settings.ideaTasks;
        if (!tasks) return std::nullopt;
        // Tasks in progress count as unfinished too; when none is left, the title stays and shows
        // 0.
        const auto open = std::count_if(tasks->begin(), tasks->end(), [](const ProjectTask& t) {
            return t.entry.status == MarkdownIndex::TaskStatus::open || t.entry.status == MarkdownIndex::TaskStatus::inProgress;
        });
        return "随手记 " + std::to_string(open) + " 项没做完";
    }
    default:
        return std::nullopt;
    }
}

} // namespace tovak
