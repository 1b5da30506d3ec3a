/*
 * Moves whole files, hunks or selected lines into or out of the index. Whole-file steps need an
 * open repository and a snapshot, whose fingerprint is bound into the plan; hunk steps are built
 * from the diff itself. Every path ends in the same staging runner, which receives the plan, the
 * affected paths and the direction, true for staging. The selection and "all" commands only choose
 * files and leave the filtering to the multi-file functions.
 */
#include "Tovak/changes/Staging.h"

#include "Tovak/review/ReviewFlow.h"
#include "Tovak/review/ReviewRunners.h"

#include "TovakCore/base/Text.h"

namespace tovak::changes {

namespace {

// A renamed file touches two index entries, so both are listed: "b" renamed from "a" gives "b",
// "a". An original path equal to the current one is not added twice.
std::vector<std::string> indexPaths(const std::vector<FileChange>& files) {
    std::vector<std::string> paths;
    for (const FileChange& f : files) {
        paths.push_back(f.path);
        if (f.originalPath && *f.originalPath != f.path) paths.push_back(*f.originalPath);
    }
    return paths;
}

// Having no value makes the callers return before a plan is built.
std::optional<std::string> snapshotFingerprint(const TovakModel& model) {
    if (!model.project.repository || !model.project.snapshot.get()) return std::nullopt;
    return model.project.snapshot.get()->fingerprint;
}

// Several files in one step: titled by their number, bound to the snapshot, logging every path.
ReviewPlan manyFilesPlan(const std::vector<FileChange>& files, const std::string& fingerprint, bool stage) {
    ReviewPlan plan;
    plan.kind = ReviewPlan::Kind::gitStep;
    plan.title = std::string(stage ? "暂存 " : "取消暂存 ") + std::to_string(files.size()) + " 个文件";
    // Needs a non-empty list; the callers only come here with two or more files.
    plan.path = files.front().path;
    std::vector<std::string> paths;
    for (const FileChange& f : files) paths.push_back(f.path);
    // Everything is captured by value because the plan outlives this call. The captured index
    // paths include the old names of renames, while the logged message lists current paths only.
    plan.work = [files, fingerprint, stage, captured = indexPaths(files), message = join(paths, "\n")](GitRepository& r) {
        return performGitAction(r, [&] {
            UndoStep before = stage ? r.stageCapturing(files, fingerprint, captured) : r.unstageCapturing(files, fingerprint, captured);
            return std::make_pair(std::move(before), message);
        });
    };
    return plan;
}

} // namespace

void stageFile(TovakModel& model, const FileChange& file, std::function<void()> onSuccess, std::function<void()> completion) {
    auto fingerprint = snapshotFingerprint(model);
    // On this early return neither callback is run.
    if (!fingerprint) return;
    review::runStaging(model, review::stageFile(file, *fingerprint), indexPaths({file}), true, std::move(onSuccess),
                       std::move(completion));
}

void unstageFile(TovakModel& model, const FileChange& file, std::function<void()> onSuccess) {
    auto fingerprint = snapshotFingerprint(model);
    if (!fingerprint) return;
    review::runStaging(model, review::unstageFile(file, *fingerprint), indexPaths({file}), false, std::move(onSuccess));
}

void stageFiles(TovakModel& model, const std::vector<FileChange>& files) {
    std::vector<FileChange> kept;
    for (const FileChange& f : files)
        if (f.hasWorking()) kept.push_back(f);
    if (kept.empty()) return;
    // The count is taken after filtering: three chosen files of which one has working changes go
    // through the single-file plan, not the one titled by number.
    if (kept.size() == 1) return stageFile(model, kept.front());
    auto fingerprint = snapshotFingerprint(model);
    if (!fingerprint) return;
    review::runStaging(model, manyFilesPlan(kept, *fingerprint, true), indexPaths(kept), true, {});
}

void unstageFiles(TovakModel& model, const std::vector<FileChange>& files) {
    std::vector<FileChange> kept;
    // The mirror of staging: files without staged changes are dropped first, so a mixed list is
    // fine.
    for (const FileChange& f : files)
        if (f.hasStaged()) kept.push_back(f);
    if (kept.empty()) return;
    if (kept.size() == 1) return unstageFile(model, kept.front());
    auto fingerprint = snapshotFingerprint(model);
    if (!fingerprint) return;
    review::runStaging(model, manyFilesPlan(kept, *fingerprint, false), indexPaths(kept), false, {});
}

void stageAll(TovakModel& model) {
    const OptionalSnapshot& s = model.project.snapshot;
    // Without a snapshot this passes an empty list, which ends in the callee without a step.
    stageFiles(model, s ? s->files : std::vector<FileChange>{});
}

void unstageAll(TovakModel& model) {
    const OptionalSnapshot& s = model.project.snapshot;
    unstageFiles(model, s ? s->files : std::vector<FileChange>{});
}

void applyHunk(TovakModel& model, const DiffHunk& hunk, const FileDiff& diff,
               const std::optional<std::set<std::int64_t>>& lines, std::function<void()> onSuccess) {
    // The fingerprint serves only as a test that a repository and a snapshot exist; its value is
    // not used here. Diffs that do not support partial steps are turned away.
    if (!snapshotFingerprint(model) || !diff.isPartialSupported()) return;
    // The diff's area sets the direction: a working diff stages, any other unstages.
    review::runStaging(model, review::applyHunk(diff, hunk, lines), {diff.file().path}, diff.area() == ChangeArea::working,
                       std::move(onSuccess));
}

void applyLineSelection(TovakModel& model, const DiffHunk& hunk, const FileDiff& diff) {
    const LineSelection& selection = model.changes.selectedLines;
    auto it = selection.find(diff.file().path);
    if (it == selection.end()) return;
    std::set<std::int64_t> ids;
    for (const DiffLine& line : hunk.lines) {
        const bool changed = line.kind == DiffLineKind::addition || line.kind == DiffLineKind::deletion;
        if (changed && it->second.count(line.id)) ids.insert(line.id);
    }
    // With no changed line selected nothing runs; an empty set is never handed on as a request.
    if (!ids.empty()) applyHunk(model, hunk, diff, ids);
}

void stageOrUnstageSelection(TovakModel& model) {
    const ChangeArea area = model.changes.area;
    std::vector<FileChange> chosen;
    // Walking the area's current files keeps their order and drops selected paths that are no
    // longer listed there.
    for (const FileChange& f : model.files(area))
        if (model.changes.selectedFileIDs->count(f.path)) chosen.push_back(f);
    if (area == ChangeArea::working) stageFiles(model, chosen);
    else unstageFiles(model, chosen);
}

} // namespace tovak::changes
