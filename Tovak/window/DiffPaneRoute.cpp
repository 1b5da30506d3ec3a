/*
 * Rules that read the model and keep no state of their own; only setRenderedMarkdown writes to it.
 * diffPaneShows settles what the page holds, and once there are diffs, diffViewKind picks their
 * view, which is the plain list unless exactly one file is shown.
 */
#include "Tovak/window/DiffPaneRoute.h"

namespace tovak {

DiffPaneShows diffPaneShows(const TovakModel& model) {
    // Tested before loading, so diffs already present stay on screen during a reload.
    if (!model.changes.fileDiffs->empty()) return DiffPaneShows::diffs;
    if (model.changes.diffLoading) return DiffPaneShows::loading;
    const OptionalSnapshot& snapshot = model.project.snapshot;
    // A missing snapshot says nothing about the working tree, so it leads to the placeholder and
    // not to `done`.
    if (snapshot && snapshot->files.empty()) return DiffPaneShows::done;
    return DiffPaneShows::placeholder;
}

const FileDiff* singleDiff(const TovakModel& model) {
    const FileDiffList& diffs = model.changes.fileDiffs;
    // The pointer refers into the model's own list and must not be kept across a change of it.
    return diffs.size() == 1 ? &diffs.front() : nullptr;
}

bool isDeletedFile(const FileChange& file) { return file.indexCode == "D" || file.worktreeCode == "D"; }

bool showsRenderedMarkdownDiff(const TovakModel& model, const FileDiff& diff) {
    if (!model.settings.markdownDiffRendered) return false;
    const OptionalCommentReveal& reveal = model.changes.reviewCommentReveal;
    if (!reveal || reveal->comment.path != diff.file().path) return true;
    return reveal->comment.area != diff.area();
}

DiffViewKind diffViewKind(const TovakModel& model) {
    const FileDiff* diff = singleDiff(model);
    if (!diff) return DiffViewKind::list;
    if (diff->file().isConflict()) return DiffViewKind::conflict;
    if (isMarkdownPath(diff->file().path) && diff->rawPatch().find("Binary files ") == std::string::npos &&
        showsRenderedMarkdownDiff(model, *diff))
        return DiffViewKind::renderedMarkdown;
    return DiffViewKind::list;
}

std::set<std::int64_t> selectedLinesOf(const TovakModel& model, const FileDiff& diff) {
    const LineSelection& selection = model.changes.selectedLines;
    const auto it = selection.find(diff.file().path);
    return it == selection.end() ? std::set<std::int64_t>{} : it->second;
}

std::optional<std::string> editBesideHunk(const TovakModel& model, const FileDiff& diff) {
    if (diff.isBinary() || diff.file().isConflict() || isDeletedFile(diff.file())) return std::nullopt;
    const std::set<std::int64_t> selected = selectedLinesOf(model, diff);
    // Hunks are walked in diff order, so with lines selected in the first and third hunk, the
    // first one is returned.
    for (const DiffHunk& hunk : diff.hunks())
        for (const DiffLine& line : hunk.lines)
            if (selected.count(line.id)) return hunk.id;
    return std::nullopt;
}

void setRenderedMarkdown(TovakModel& model, bool rendered) {
    // A reveal left pending would keep its file in the source view even with the preference on.
    model.changes.reviewCommentReveal = std::nullopt;
    model.settings.markdownDiffRendered = rendered;
    model.scheduleSave();
}

} // namespace tovak
