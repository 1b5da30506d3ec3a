/*
 * Takes the user from a place in a diff to the same line in the editor, and back. Going out,
 * editFromDiff records a request, reads the diffed version on a worker and lets finishEdit open
 * the file, but only if that text still fits the diff. Success leaves a return record in the
 * review model; returnToDiff consumes it, turns it into a reveal and brings the diff up again.
 * Both directions continue after asynchronous work, so each continuation first checks that the
 * model still exists and that its request or reveal is still the current one.
 */
#include "Tovak/diff/DiffEditing.h"

#include "Tovak/diff/DiffKeys.h"
#include "Tovak/diff/PaneColumnOperations.h"

#include "TovakCore/base/TextDocument.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/base/Uuid.h"
#include "TovakCore/git/TovakError.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace tovak {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// What an edit request started from; it acts only while all of it is still current.
struct EditRequest {
    std::string id;
    std::string repositoryURL;
    TovakContent content = TovakContent::diff;

    // A newer edit, another repository or a switch to other content each make the request
    // outdated.
    bool current(const TovakModel& model) const {
        return model.review.diffEditRequest == id && model.project.repositoryURL.get() == repositoryURL &&
               model.changes.content.get() == content;
    }
    void fail(TovakModel& model, const std::exception_ptr& error) const {
        // An outdated request fails silently, so an old read cannot put a message over what the
        // user is doing now.
        if (current(model)) model.reportFailure("无法编辑这一处", describe(error));
    }
};

std::exception_ptr stale() { return std::make_exception_ptr(TovakError::staleSnapshot()); }

// A file past the read limit cannot be checked against the diff: it reads as changed.
std::exception_ptr readFailure(const std::exception_ptr& error) {
    // An exception_ptr can only be inspected by rethrowing it; whatever is not an output limit
    // falls out of the handlers and is returned as it came.
    try {
        std::rethrow_exception(error);
    } catch (const TovakError& e) {
        if (e.kind() == TovakError::Kind::outputLimit) return stale();
    } catch (...) {
    }
    return error;
}

bool hasDiffColumn(const PaneColumns& columns) {
    return std::any_of(columns.columns.begin(), columns.columns.end(), [](const PaneColumn& c) { return c.isDiff; });
}

void finishEdit(TovakModel& model, const EditRequest& request, const DiffEditPoint& point, const FileDiff& diff,
                const std::optional<std::string>& expectedText, const std::string& text) {
    const std::string& path = diff.file().path;
    // An expected text demands full equality. Without one only the hunk's new lines have to match,
    // and a point without a hunk passes.
    const bool textFits = expectedText ? *expectedText == text : hunkMatchesText(point.hunk, text);
    // For an untracked file the whole text must also equal the raw patch, so a change outside the
    // hunk is noticed too.
    const bool untrackedFits = !diff.file().isUntracked() || normalizedNewlines(diff.rawPatch()) == text;
    if (!textFits || !untrackedFits) return request.fail(model, stale());
    const auto workspace = model.settings.editorWorkspace.get();
    if (!workspace) return;

    // With a diff column open the file goes into the column next to it, so the diff stays visible;
    // otherwise, or if there is no such column, the active one is used.
    const auto beside = hasDiffColumn(workspace->columns()) ? editorColumnBesideDiff(workspace->columns()) : std::nullopt;
    const std::string target = beside.value_or(workspace->columns().activeID);
    try {
        workspace->openFileInColumn(path, true, target);
    } catch (...) {
        return request.fail(model, std::current_exception());
    }
    if (diff.area() == ChangeArea::working) {
        const auto shown = workspace->selectedDocument();
        // Reloads only a document without unsaved edits, so the user's typing is not thrown away.
        // For a staged diff a difference from the editor's text is expected, since the index and
        // the work tree may differ.
        if (shown && !workspace->unsavedDocumentPaths().count(shown->path) && shown->text != text)
            workspace->reloadExternalChanges();
    }
    // Fetched again because the reload may have changed the selected document.
    const auto document = workspace->selectedDocument();
    if (!document || document->preview)
        return request.fail(model, std::make_exception_ptr(TovakError::unsupported("这个文件不能作为文本编辑。")));
    const std::int64_t line = mapLine(point.line, text, document->text);

    if (request.content == TovakContent::allChanges) model.peers().selectReviewFile(model, diff);
    const PaneColumns& columns = workspace->columns();
    const SplitRoomMap& rooms = model.settings.splitRoom;
    const auto room = rooms.find(TovakPane::editor);
    // A pane with no entry in the room map counts as having room.
    if (!hasDiffColumn(columns) && columns.columns.size() <= 2 && (room == rooms.end() || room->second)) {
        PaneColumns changed = columns;
        changed.addDiffColumn(false);
        ModelEditorColumns(model).store(std::move(changed));
    }
    if (isMarkdownPath(path) && workspace->isReading(target)) {
        workspace->setReading(false, target);
        // The scroll request takes the line minus one, while the caret request below takes the
        // 1-based line.
        workspace->requestEditorScroll(target, path, line - 1);
    }
    try {
        EditorOpenRequest caret;
        caret.path = path;
        caret.line = line;
        workspace->open(caret);
    } catch (...) {
        return request.fail(model, std::current_exception());
    }

    // The continuation in returnToDiff compares this reveal with its own record, so clearing it
    // also cancels a jump still waiting for its diffs.
    model.review.diffEditReveal = std::nullopt;
    DiffEditReturn back;
    back.path = path;
    back.area = diff.area();
    back.content = request.content == TovakContent::allChanges ? TovakContent::allChanges : TovakContent::diff;
    back.fingerprint = diff.fingerprint();
    if (point.hunk) {
        back.hunkID = point.hunk->id;
        back.hunkHeader = point.hunk->header;
    }
    // The diff's own line, not the mapped editor line, because revealedHunk measures it against
    // edit points of hunks.
    back.line = point.line;
    back.lineID = point.lineID;
    back.id = makeUuid();
    model.review.diffEditReturn = back;
    // Switched only after the last step that can fail: fail stays silent once the content differs
    // from the request's.
    if (model.changes.content != TovakContent::editor) model.changes.content = TovakContent::editor;
    model.focusPane(TovakPane::editor);
}

} // namespace

// An empty file is valid text and gives an empty string; no value means the bytes are not text.
std::optional<std::string> decodeEditableText(std::string_view bytes) {
    if (bytes.substr(0, byteOrderMark.size()) == byteOrderMark) bytes.remove_prefix(byteOrderMark.size());
    if (bytes.find('\0') != std::string_view::npos || !isValidUtf8(bytes)) return std::nullopt;
    return unixNewlines(bytes);
}

void editFromDiff(TovakModel& model, const DiffEditPoint& point, const FileDiff& diff,
                  const std::optional<std::string>& expectedText) {
    const FileChange& file = diff.file();
    const OptionalText& url = model.project.repositoryURL;
    // Refused calls return before the request id is replaced, so an edit already being read
    // carries on.
    if (diff.isBinary() || file.isConflict() || file.indexCode == "D" || file.worktreeCode == "D" || model.project.busy ||
        !model.settings.editorWorkspace.get() || !model.project.repository || !url)
        return;
    EditRequest request{makeUuid(), *url, model.changes.content};
    model.review.diffEditRequest = request.id;

    const FileVersion version =
        diff.area() == ChangeArea::working ? FileVersion::worktree(file.path) : FileVersion::object(":" + file.path);
    // The worker holds its own share, so the repository outlives a project switch during the read.
    std::shared_ptr<GitRepository> repository = model.project.repository;
    auto read = model.runner().run(&model, TaskHandle(), [repository, version](std::stop_token stop) {
        return repository->bytes(version, diffEditReadLimit, stop);
    });
    QPointer<TovakModel> alive(&model);
    // The point, diff and expected text are captured by value, because the caller's references may
    // be gone when the read ends.
    read.then([alive, request, point, diff, expectedText](const Outcome<std::optional<std::string>>& outcome) {
        if (!alive) return;
        TovakModel& m = *alive;
        if (!outcome.ok()) return request.fail(m, readFailure(outcome.error()));
        const auto text = outcome.get() ? decodeEditableText(*outcome.get()) : std::nullopt;
        if (!text) return request.fail(m, stale());
        // Tested again because the project may have become busy during the read; the edit is then
        // dropped without a message.
        if (!request.current(m) || m.project.busy) return;
        finishEdit(m, request, point, diff, expectedText, *text);
    });
}

void returnToDiff(TovakModel& model) {
    const OptionalText url = model.project.repositoryURL.get();
    if (model.project.busy || !model.review.diffEditReturn.get() || !url) return;
    // Copied before the record is cleared, so a second call finds nothing to return to.
    const DiffEditReturn back = *model.review.diffEditReturn.get();
    model.review.diffEditReturn = std::nullopt;
    model.review.diffEditReveal = back;
    const std::string key = fileKey(back.area, back.path);

    if (back.content == TovakContent::allChanges) {
        if (model.changes.content != TovakContent::allChanges) model.changes.content = TovakContent::allChanges;
        QPointer<TovakModel> alive(&model);
        model.peers().loadAllChanges(model).then([alive, url, back, key](const Outcome<Done>&) {
            if (!alive) return;
            TovakModel& m = *alive;
            // While the diffs loaded, the user may have changed repository, left this view or
            // started another trip; the jump is then dropped.
            if (m.project.repositoryURL.get() != url || m.changes.content != TovakContent::allChanges ||
                m.review.diffEditReveal.get() != back)
                return;
            const FileDiffList& all = m.review.allChanges;
            auto it = std::find_if(all.begin(), all.end(), [&](const FileDiff& d) { return fileKey(d) == key; });
            if (it == all.end()) return;
            const DiffHunk* hunk = revealedHunk(back, *it);
            // Line ids are passed on only under an unchanged fingerprint; otherwise the jump goes
            // to the hunk, or to the file alone if it has no hunks.
            m.review.reviewFileJump =
                ReviewFileJump{key, hunk ? std::optional<std::string>(hunk->id) : std::nullopt,
                               it->fingerprint() == back.fingerprint ? back.lineID : std::nullopt, makeUuid()};
        });
    } else {
        const FileDiffList& loaded = model.changes.fileDiffs;
        const bool shown = std::any_of(loaded.begin(), loaded.end(), [&](const FileDiff& d) { return fileKey(d) == key; });
        const OptionalSnapshot& snapshot = model.project.snapshot;
        // Listed means the file still has changes in the area it was edited from. If its working
        // changes were all staged meanwhile and its diff is no longer loaded, the last branch
        // shows it by path instead.
        const bool listed = snapshot && std::any_of(snapshot->files.begin(), snapshot->files.end(), [&](const FileChange& f) {
                                return f.path == back.path && (back.area == ChangeArea::working ? f.hasWorking() : f.hasStaged());
                            });
        if (shown) {
            if (model.changes.content != TovakContent::diff) model.changes.content = TovakContent::diff;
        } else if (listed) {
            model.peers().selectFiles(model, {back.path}, back.area);
        } else {
            model.showFileDiff(back.path);
        }
    }
    model.focusPane(TovakPane::editor);
}

} // namespace tovak
