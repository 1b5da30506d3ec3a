/*
 * Carries out the diff list's actions against the model. Line toggles edit the model's selection
 * map directly, staging goes through run() as a background operation, and the other actions are
 * forwarded to optional seams. The model's busy flag ties them together: run() sets it, and
 * toggles, edit points and discards are refused while it is set. The lambdas hold a QPointer to
 * the model and not this object, so they stay valid if the actions object goes first.
 */
#include "Tovak/diff/ModelDiffActions.h"

#include "Tovak/diff/ReviewStaging.h"

#include <QPointer>

namespace tovak {

ModelDiffActions::ModelDiffActions(TovakModel& model, DiffListSeams seams) : model_(model), seams_(std::move(seams)) {}

void ModelDiffActions::toggleLine(std::int64_t lineID, const FileDiff& diff) {
    if (model_.project.busy) return;
    LineSelection selection = model_.changes.selectedLines;
    std::set<std::int64_t>& lines = selection[diff.file().path];
    // erase() returns 0 for a line that was not selected, and then the line is added.
    if (!lines.erase(lineID)) lines.insert(lineID);
    // A file without selected lines has no entry in the map.
    if (lines.empty()) selection.erase(diff.file().path);
    model_.changes.selectedLines = std::move(selection);
}

void ModelDiffActions::applyHunk(const DiffHunk& hunk, const FileDiff& diff) {
    run(hunkStagingStep(diff, hunk, std::nullopt), std::nullopt);
}

void ModelDiffActions::applySelection(const DiffHunk& hunk, const FileDiff& diff) {
    const LineSelection& selection = model_.changes.selectedLines;
    auto it = selection.find(diff.file().path);
    std::set<std::int64_t> lines;
    if (it != selection.end())
        for (const DiffLine& line : hunk.lines)
            if ((line.kind == DiffLineKind::addition || line.kind == DiffLineKind::deletion) && it->second.count(line.id))
                lines.insert(line.id);
    // Without a selected change in this hunk nothing runs, so an empty selection never turns into
    // a whole-hunk step.
    if (lines.empty()) return;
    run(hunkStagingStep(diff, hunk, lines), diff.file().path);
}

void ModelDiffActions::stageFile(const FileChange& file) {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    if (!snapshot) return;
    // The step is built with the fingerprint of the snapshot on display; without a snapshot there
    // is nothing to build it from.
    run(fileStagingStep(file, true, snapshot->fingerprint), file.path);
}

void ModelDiffActions::unstageFile(const FileChange& file) {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    if (!snapshot) return;
    run(fileStagingStep(file, false, snapshot->fingerprint), file.path);
}

void ModelDiffActions::editFile(const std::string& path) { model_.editPath(path); }

void ModelDiffActions::comment(const std::string& text, const DiffHunk& hunk, const FileDiff& diff) {
    if (seams_.comment) seams_.comment(text, hunk, diff);
}

void ModelDiffActions::deleteComment(const std::string& commentID) {
    if (seams_.deleteComment) seams_.deleteComment(commentID);
}

void ModelDiffActions::explain(const DiffHunk& hunk, const FileDiff& diff) {
    if (seams_.explain) seams_.explain(hunk, diff);
}

void ModelDiffActions::handToAgent(const DiffHunk& hunk, const FileDiff& diff) {
    if (seams_.handToAgent) seams_.handToAgent(hunk, diff);
}

void ModelDiffActions::editPoint(const DiffEditPoint& point, const FileDiff& diff) {
    if (seams_.editPoint && !model_.project.busy) seams_.editPoint(point, diff);
}

void ModelDiffActions::discardHunk(const DiffHunk& hunk, const FileDiff& diff,
                                   const std::optional<std::set<std::int64_t>>& lines) {
    if (seams_.discardHunk && !model_.project.busy) seams_.discardHunk(hunk, diff, lines);
}

void ModelDiffActions::run(StagingStep plan, std::optional<std::string> path) {
    auto repository = model_.project.repository;
    if (model_.project.busy || !repository || !plan.work) return;
    // Set before the operation is handed over, so a second press stops at the check above.
    model_.project.busy = true;
    QPointer<TovakModel> self(&model_);
    const std::string title = plan.title;
    auto work = plan.work;
    TovakModel::Operation operation = [self, repository, work, title]() {
        Deferred<std::string> result;
        // The model may be gone by the time the operation starts; the result is then rejected as
        // cancelled.
        if (!self) {
            result.reject(std::make_exception_ptr(CancelledError()));
            return result;
        }
        self->runner().run(self.data(), TaskHandle(), [repository, work](std::stop_token) { return work(*repository); })
            .then([self, result, title](const Outcome<StagingOutcome>& outcome) mutable {
                if (!outcome.ok()) return result.reject(outcome.error());
                const StagingOutcome& step = outcome.get();
                // The undo entry is pushed before the result resolves, and only if the outcome
                // carries a step to undo.
                if (self && step.step) self->pushUndo(title, *step.step, step.expected);
                result.resolve(step.message);
            });
        return result;
    };
    model_.runOperation(title, false, std::move(operation), [self, path] {
        if (!self || !path) return;
        // Works on a copy and writes it back only if the file had a selection.
        LineSelection selection = self->changes.selectedLines;
        if (selection.erase(*path)) self->changes.selectedLines = std::move(selection);
    });
}

} // namespace tovak
