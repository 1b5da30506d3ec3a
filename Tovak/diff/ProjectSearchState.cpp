/*
 * Runs project search and quick open on the model's settings and opens their hits in the editor.
 * Typing restarts a pause timer; when it fires, runProjectSearch copies the query, paths and open
 * documents into a request and runs it through the model's runner. Each input change, start or
 * cancel writes a fresh searchRevision, and an outcome carrying an older one is dropped.
 */
#include "Tovak/diff/ProjectSearchState.h"

#include "TovakCore/base/Cancellation.h"
#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Uuid.h"

#include <QPointer>

#include <set>

namespace tovak {

namespace {

// Stops both the pending pause and the running task. An outcome may still arrive after cancelling,
// which is why the callers also replace searchRevision.
void stopSearchWork(TovakModel& model) {
    model.settings.searchDelay.cancel();
    if (model.settings.searchTask) model.settings.searchTask->cancel();
    model.settings.searchTask.reset();
}

void showEditor(TovakModel& model) {
    if (model.changes.content != TovakContent::editor) model.changes.content = TovakContent::editor;
}

// The caret goes to the request; on success the file is the selected change and the editor shows.
bool openInEditor(TovakModel& model, const EditorOpenRequest& request, const char* failureTitle) {
    // Not tested for null here: both callers return early without a workspace.
    const auto workspace = model.settings.editorWorkspace.get();
    try {
        workspace->open(request);
    } catch (...) {
        model.reportFailure(failureTitle, describe(std::current_exception()));
        return false;
    }
    model.selectFile(request.path);
    showEditor(model);
    return true;
}

} // namespace

void openProjectSearch(TovakModel& model) {
    // Search and quick open exclude each other, so each one's guard tests the other's flag.
    if (model.project.busy || !model.project.repository || model.commit.showDelivery || model.project.showActivity ||
        model.settings.showQuickOpen)
        return;
    model.settings.showProjectSearch = true;
    // A query kept from an earlier use is searched at once, without the typing pause.
    if (!model.settings.projectSearchQuery->empty()) runProjectSearch(model);
}

void openQuickOpen(TovakModel& model) {
    if (model.project.busy || !model.project.repository || model.commit.showDelivery || model.project.showActivity ||
        model.settings.showProjectSearch)
        return;
    model.settings.showQuickOpen = true;
}

void projectSearchInputChanged(TovakModel& model) {
    // Changes made while the model is being restored, or with the panel closed, start no search.
    if (model.restoring || !model.settings.showProjectSearch) return;
    stopSearchWork(model);
    model.settings.searchRevision = makeUuid();
    model.settings.projectSearchResult = std::nullopt;
    // The old work is stopped and its result cleared by now, so an empty query only has to end the
    // searching state.
    if (model.settings.projectSearchQuery->empty()) {
        model.settings.projectSearching = false;
        return;
    }
    model.settings.projectSearching = true;
    // The pointer turns null when the model is destroyed, so a late timer does nothing.
    QPointer<TovakModel> alive(&model);
    model.settings.searchDelay = model.clock().schedule(projectSearchPause, [alive] {
        if (alive) runProjectSearch(*alive);
    });
}

void runProjectSearch(TovakModel& model) {
    const OptionalText root = model.project.repositoryURL.get();
    if (!model.project.repository || !root || model.settings.projectSearchQuery->empty()) return;
    stopSearchWork(model);
    const std::string revision = makeUuid();
    model.settings.searchRevision = revision;

    ProjectSearchRequest request;
    request.root = *root;
    request.paths = model.settings.browserPaths;
    request.query = model.settings.projectSearchQuery;
    request.caseSensitive = model.settings.searchCaseSensitive;
    // Sends the editor's text of each open document along, since it may differ from the file on
    // disk.
    if (const auto& workspace = model.settings.editorWorkspace.get())
        for (auto& [path, text] : workspace->documentTexts()) request.openDocuments.emplace(path, text);

    model.settings.projectSearching = true;
    model.settings.projectSearchResult = std::nullopt;
    TaskHandle handle;
    // Stored before the task starts, so stopSearchWork can cancel it from the first moment.
    model.settings.searchTask = handle;
    ModelPeers* engine = &model.peers();
    // The worker gets its own copy of the request and so reads no model settings while the user
    // goes on typing.
    auto search = model.runner().run(&model, handle, [engine, request](std::stop_token stop) {
        return engine->searchProject(request, stop);
    });
    QPointer<TovakModel> alive(&model);
    search.then([alive, revision, root](const Outcome<ProjectSearchResult>& outcome) {
        // This test must come before any write: with a newer search running, searchTask and the
        // searching flag belong to that one.
        if (!alive || alive->settings.searchRevision != revision) return;
        TovakModel& m = *alive;
        m.settings.searchTask.reset();
        if (outcome.ok()) {
            if (m.project.repositoryURL.get() != root) return;
            m.settings.projectSearchResult = outcome.get();
            m.settings.projectSearching = false;
            return;
        }
        m.settings.projectSearching = false;
        // A cancelled search ends quietly; other errors are reported to the user.
        if (isCancellation(outcome.error())) return;
        m.reportFailure("项目搜索失败", describe(outcome.error()));
    });
}

void cancelProjectSearch(TovakModel& model) {
    model.settings.searchRevision = makeUuid();
    stopSearchWork(model);
    model.settings.projectSearching = false;
}

void openSearchHit(TovakModel& model, const ProjectSearchHit& hit) {
    if (model.project.busy || !model.settings.editorWorkspace.get()) return;
    EditorOpenRequest request;
    request.path = hit.path;
    request.line = hit.line;
    request.column = hit.column;
    request.length = hit.range.length;
    // On failure the panel stays open with its results, so another hit can be chosen.
    if (!openInEditor(model, request, "打开搜索命中失败")) return;
    model.settings.showProjectSearch = false;
    // Ends a search that may still be running for the closed panel. The stored result stays until
    // the next run or input change clears it.
    cancelProjectSearch(model);
    model.scheduleSave();
}

void openQuickOpenMatch(TovakModel& model, const QuickOpenMatch& match) {
    if (model.project.busy || !model.settings.editorWorkspace.get()) return;
    EditorOpenRequest request;
    request.path = match.path;
    request.line = match.line;
    request.column = match.column;
    if (!openInEditor(model, request, "打开文件失败")) return;
    model.settings.showQuickOpen = false;
    model.scheduleSave();
}

std::vector<std::string> recentPaths(const TovakModel& model) {
    std::vector<std::string> paths;
    std::set<std::string> seen;
    auto add = [&](const std::string& path) {
        // The first occurrence decides a path's place; later duplicates are skipped.
        if (seen.insert(path).second) paths.push_back(path);
    };
    if (const auto& workspace = model.settings.editorWorkspace.get()) {
        const auto documents = workspace->documentTexts();
        // Open documents come first, last one leading: documents a, b and browser paths a, b, c
        // give b, a, c.
        for (auto it = documents.rbegin(); it != documents.rend(); ++it) add(it->first);
    }
    for (const std::string& path : model.settings.browserPaths.get()) add(path);
    return paths;
}

void navigateEditor(TovakModel& model, bool back) {
    const auto workspace = model.settings.editorWorkspace.get();
    if (model.project.busy || !workspace) return;
    // The comment revealed on the diff page is the place left; elsewhere the editor records its own.
    std::optional<std::string> current;
    if (model.changes.content == TovakContent::diff)
        if (const auto& reveal = model.changes.reviewCommentReveal.get()) current = reveal->comment.id;
    bool openedComment = false;
    // The callback may capture locals by reference because openedComment is read right after
    // navigate returns. It records whether the step led to a review comment.
    const bool moved = workspace->navigate(back, current, [&model, &openedComment](const std::string& id) {
        openedComment = model.peers().openReviewComment(model, id, false);
        return openedComment;
    });
    // A comment opened by the callback has chosen its own page, so switching to the editor here
    // would cover it.
    if (!moved || openedComment) return;
    showEditor(model);
    model.focusPane(TovakPane::editor);
}

} // namespace tovak
