/*
 * Moves the selection of the changes pane and keeps the shown diffs in step with it. Choosing
 * files first tries the diff cache; if a diff is missing there, requestDiffReload takes over.
 * Picking a file on the all-changes page uses the diff already at hand. Most entry points do
 * nothing while the project is busy, and line picks are dropped when cached or given diffs are put
 * in place.
 */
#include "Tovak/changes/ChangeSelection.h"

#include "Tovak/changes/DiffLoading.h"
#include "Tovak/model/DiffSwitchMarks.h"
#include "Tovak/review/SeenMarking.h"

#include "TovakCore/base/Uuid.h"

namespace tovak::changes {

namespace {

// erase returns how many ids it removed, so a present id goes and an absent one is added: with
// {3}, toggling 3 gives {} and toggling 5 gives {3, 5}.
void toggle(LineSelection& selection, const std::string& key, std::int64_t id) {
    std::set<std::int64_t>& ids = selection[key];
    if (!ids.erase(id)) ids.insert(id);
}

} // namespace

void selectFiles(TovakModel& model, const std::set<std::string>& paths) {
    if (model.project.busy) return;
    ChangesGroup& c = model.changes;
    if (c.prefetchTaskValue) c.prefetchTaskValue->cancel();
    c.reviewCommentReveal = std::nullopt;
    c.diffSwitchStart = model.clock().now();
    model.peers().perfClearTallies();
    std::vector<FileChange> chosen;
    for (const FileChange& f : model.files(c.area))
        if (paths.count(f.path)) chosen.push_back(f);
    // Keeps all the requested paths, even those with no change in this area, while selectedFileID
    // below is the first match in the model's order.
    c.selectedFileIDs = TextSet(paths.begin(), paths.end());
    c.selectedFileID = chosen.empty() ? OptionalText() : OptionalText(chosen.front().path);
    if (c.content.get() != TovakContent::diff) c.content = TovakContent::diff;
    model.scheduleSave();
    if (chosen.empty()) return requestDiffReload(model);
    FileDiffList cached;
    // All or nothing: one diff missing from the cache sends the whole selection through a reload,
    // so no partial list is shown.
    for (const FileChange& f : chosen) {
        auto diff = cachedDiff(model, f, c.area);
        if (!diff) return requestDiffReload(model);
        cached.push_back(std::move(*diff));
    }
    // No load is started on this path, so the request id is renewed and the loading flag cleared
    // here. Line picks belonged to the previous diffs.
    c.diffRequest = makeUuid();
    c.diffLoading = false;
    c.selectedLines = LineSelection{};
    c.fileDiff = cached.front();
    c.fileDiffs = std::move(cached);
    recordDiffSwitch(model, chosen.front().path + " cached");
    schedulePrefetch(model, c.selectedFileID.get());
}

void selectFiles(TovakModel& model, const std::set<std::string>& paths, ChangeArea area) {
    if (model.project.busy) return;
    if (model.changes.area.get() != area) {
        // The area must be set first, because the call below uses it to choose both the files and
        // the cached diffs.
        model.changes.area = area;
        model.scheduleSave();
    }
    selectFiles(model, paths);
}

void switchArea(TovakModel& model, ChangeArea area) {
    if (model.project.busy) return;
    ChangesGroup& c = model.changes;
    c.reviewCommentReveal = std::nullopt;
    c.area = area;
    c.selectedFileID = std::nullopt;
    c.selectedFileIDs = TextSet{};
    requestDiffReload(model);
    model.scheduleSave();
}

void selectReviewFile(TovakModel& model, const FileDiff& diff) {
    ChangesGroup& c = model.changes;
    if (c.content.get() != TovakContent::allChanges) return;
    const std::string& path = diff.file().path;
    // Returning early when this file is already selected keeps its picked lines, which the code
    // below would clear.
    if (c.area.get() == diff.area() && c.selectedFileIDs.get() == TextSet{path} && c.selectedFileID.get() == path) return;
    if (c.area.get() != diff.area()) {
        c.area = diff.area();
        model.scheduleSave();
    }
    c.selectedFileIDs = TextSet{path};
    c.selectedFileID = path;
    c.diffRequest = makeUuid();
    c.diffLoading = false;
    c.selectedLines = LineSelection{};
    c.fileDiffs = FileDiffList{diff};
    c.fileDiff = diff;
}

void toggleLine(TovakModel& model, std::int64_t id, const FileDiff& diff) {
    if (model.project.busy || !diff.isPartialSupported()) return;
    LineSelection selection = model.changes.selectedLines;
    toggle(selection, diff.file().path, id);
    model.changes.selectedLines = std::move(selection);
}

// Works on the all-changes page's own selection, apart from the one toggleLine edits. The key
// comes from review::fileKey and not the bare path, as that page can list one path for both areas.
void toggleReviewLine(TovakModel& model, std::int64_t id, const FileDiff& diff) {
    if (model.project.busy || !diff.isPartialSupported()) return;
    LineSelection selection = model.review.allChangesSelection;
    toggle(selection, review::fileKey(diff), id);
    model.review.allChangesSelection = std::move(selection);
}

} // namespace tovak::changes
