/*
 * Adds, removes and re-places review comments in the one list the model holds, which can also
 * contain comments of other projects. Each change copies the list, edits the copy and assigns it
 * back whole, so observers get one write per operation. Both selection-based adders go through the
 * same append step and trim their own selection only if it succeeded. Re-placing runs in the
 * background and merges its result by comment id into the list as it stands at that moment.
 */
#include "Tovak/changes/ReviewCommentOps.h"

#include "Tovak/review/ProjectComments.h"
#include "Tovak/review/ReviewComments.h"
#include "Tovak/review/ReviewKeys.h"
#include "Tovak/review/SeenMarking.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Time.h"

#include <QPointer>

namespace tovak::changes {

namespace {

// 8,388,608 bytes, applied to reads from disk and from the index alike.
constexpr std::int64_t fileLimit = std::int64_t(8) << 20;

double now(const TovakModel& model) {
    return toReferenceDate(std::chrono::duration<double>(model.clock().wallNow().time_since_epoch()).count());
}

// No value means the read failed, which callers must keep apart from a file that was read and is
// empty.
std::optional<std::vector<std::string>> workTreeLines(const std::string& root, const std::string& path) {
    BoundedRead read = readFileBounded(joinPath(root, path), size_t(fileLimit));
    if (!read.ok()) return std::nullopt;
    return textLines(read.data);
}

// Erases only this hunk's line ids, so lines selected in other hunks of the same file stay. The
// key remains even when its set ends up empty, so a found key does not mean that something is
// selected.
void dropHunkFromSelection(LineSelection& selection, const std::string& key, const DiffHunk& hunk) {
    auto it = selection.find(key);
    if (it == selection.end() || it->second.empty()) return;
    for (const DiffLine& l : hunk.lines) it->second.erase(l.id);
}

} // namespace

std::vector<ReviewComment> activeReviewComments(const TovakModel& model) {
    std::vector<ReviewComment> out = review::projectReviewComments(model);
    std::erase_if(out, [](const ReviewComment& c) { return c.outdated; });
    return out;
}

std::map<std::string, std::vector<ReviewComment>> commentsByFile(const TovakModel& model) {
    std::map<std::string, std::vector<ReviewComment>> groups;
    for (const ReviewComment& c : review::projectReviewComments(model))
        groups[std::string(rawText(c.area)) + ":" + c.path].push_back(c);
    return groups;
}

bool appendReviewComment(TovakModel& model, const std::string& body, const DiffHunk& hunk, const FileDiff& diff,
                         const std::set<std::int64_t>& selectedLines) {
    const OptionalText& url = model.project.repositoryURL;
    // Both the URL and the repository must be present; otherwise nothing is written and the caller
    // keeps its selection.
    if (!url || !model.project.repository) return false;
    auto comment = review::makeComment(body, hunk, diff, selectedLines, *url, now(model));
    // A comment can be declined here, and that has to happen before the list is copied, stored or
    // logged.
    if (!comment) return false;
    ReviewCommentList list = model.review.reviewComments;
    list.push_back(*comment);
    model.review.reviewComments = std::move(list);
    model.peers().logReviewComment(model, *comment);
    return true;
}

void addReviewComment(TovakModel& model, const std::string& body, const DiffHunk& hunk, const FileDiff& diff) {
    const std::string key = review::fileKey(diff);
    const LineSelection& selection = model.review.allChangesSelection;
    auto it = selection.find(key);
    // Passes every selected line of the file, including those in other hunks, together with the
    // hunk the comment belongs to. An absent key becomes an empty set.
    if (!appendReviewComment(model, body, hunk, diff, it == selection.end() ? std::set<std::int64_t>{} : it->second)) return;
    // Copied only after the append succeeded; a declined comment leaves the user's selection as it
    // was.
    LineSelection next = model.review.allChangesSelection;
    dropHunkFromSelection(next, key, hunk);
    model.review.allChangesSelection = std::move(next);
}

void addDiffComment(TovakModel& model, const std::string& body, const DiffHunk& hunk, const FileDiff& diff) {
    // This selection is keyed by the bare path, unlike the review page's, which uses the
    // area-aware file key. Mixing the two would miss the entry and treat the lines as unselected.
    const std::string key = diff.file().path;
    const LineSelection& selection = model.changes.selectedLines;
    auto it = selection.find(key);
    if (!appendReviewComment(model, body, hunk, diff, it == selection.end() ? std::set<std::int64_t>{} : it->second)) return;
    LineSelection next = model.changes.selectedLines;
    dropHunkFromSelection(next, key, hunk);
    model.changes.selectedLines = std::move(next);
}

void addReaderComment(TovakModel& model, const ReaderCommentDraft& draft, const std::string& body) {
    model.settings.readerCommentDraft = std::nullopt;
    const OptionalText& url = model.project.repositoryURL;
    if (!url || !model.project.repository) return;
    // The file is read on the calling thread, and a failed read is passed on as no lines rather
    // than as an empty file.
    auto comment = review::makeComment(draft, body, *url, workTreeLines(*url, draft.path), now(model));
    if (!comment) return;
    ReviewCommentList list = model.review.reviewComments;
    list.push_back(*comment);
    model.review.reviewComments = std::move(list);
    model.peers().logReviewComment(model, *comment);
}

void deleteReviewComment(TovakModel& model, const std::string& id) {
    ReviewCommentList list = model.review.reviewComments;
    // Matches by id alone, without asking for the project; an unknown id leaves the contents as
    // they were.
    std::erase_if(list, [&](const ReviewComment& c) { return c.id == id; });
    model.review.reviewComments = std::move(list);
}

void clearOutdatedReviewComments(TovakModel& model) {
    ReviewCommentList list = model.review.reviewComments;
    // The project test matters because the list is shared: without it, outdated comments of other
    // repositories would go too.
    std::erase_if(list, [&](const ReviewComment& c) { return c.outdated && review::ofOpenProject(model, c); });
    model.review.reviewComments = std::move(list);
}

void clearReviewComments(TovakModel& model) {
    ReviewCommentList list = model.review.reviewComments;
    std::erase_if(list, [&](const ReviewComment& c) { return review::ofOpenProject(model, c); });
    model.review.reviewComments = std::move(list);
}

std::vector<SharedComment> sharedComments(const TovakModel& model) {
    std::vector<SharedComment> out;
    for (const ReviewComment& c : review::projectReviewComments(model))
        out.push_back(SharedComment{c.id, c.path, c.firstLine, c.lastLine, c.excerpt, c.body, c.outdated});
    return out;
}

void applyCommentReplies(TovakModel& model, const std::map<std::string, std::string>& notes) {
    ReviewCommentList list = model.review.reviewComments;
    for (ReviewComment& c : list) {
        auto it = notes.find(c.id);
        // A comment that no note names keeps the reply it already has.
        if (it != notes.end() && review::ofOpenProject(model, c)) c.addressed = it->second;
    }
    if (!(list == model.review.reviewComments.get())) model.review.reviewComments = std::move(list);
}

Deferred<Done> refreshReviewComments(TovakModel& model) {
    const OptionalText url = model.project.repositoryURL;
    if (!url) return Deferred<Done>::resolved({});
    // The worker gets copies of the comments, the root and the repository pointer, so it never
    // reads the model from the background.
    std::vector<ReviewComment> anchored = review::projectReviewComments(model);
    std::erase_if(anchored, [](const ReviewComment& c) { return c.anchor.empty(); });
    if (anchored.empty()) return Deferred<Done>::resolved({});
    auto repository = model.project.repository;
    Deferred<Done> done;
    QPointer<TovakModel> self(&model);
    model.runner()
        .run(&model, TaskHandle(),
             [anchored, root = *url, repository](std::stop_token stop) {
                 // Supplies the current text for one comment. Working comments are compared with
                 // the file on disk, others with the index: path "src/a.cpp" is read as object
                 // ":src/a.cpp". Having no value tells the recheck that the text could not be
                 // read.
                 return review::recheckComments(anchored, [&](const ReviewComment& c) -> std::optional<std::vector<std::string>> {
                     if (c.area == ChangeArea::working) return workTreeLines(root, c.path);
                     if (!repository) return std::nullopt;
                     try {
                         auto data = repository->bytes(FileVersion::object(":" + c.path), fileLimit, stop);
                         if (!data) return std::nullopt;
                         return textLines(*data);
                     } catch (const std::exception&) {
                         // Turning the exception into a missing text keeps one unreadable object
                         // from ending the recheck of the other comments.
                         return std::nullopt;
                     }
                 });
             })
        .then([self, url, done](const Outcome<std::vector<ReviewComment>>& outcome) mutable {
            // The model may be gone or show another project by now. The deferred is resolved on
            // this path as well, or whoever waits for it would never continue.
            if (!self || !outcome.ok() || self->project.repositoryURL.get() != url) return done.resolve({});
            std::map<std::string, ReviewComment> byID;
            for (const ReviewComment& c : outcome.get()) byID.insert_or_assign(c.id, c);
            // Starts from the current list, not the one sent to the worker. Only the four
            // placement fields are taken over, so a body or reply changed meanwhile survives, a
            // deleted comment does not return and a new one is passed by.
            ReviewCommentList list = self->review.reviewComments;
            for (ReviewComment& c : list) {
                auto it = byID.find(c.id);
                if (it == byID.end()) continue;
                c.firstLine = it->second.firstLine;
                c.lastLine = it->second.lastLine;
                c.anchorStart = it->second.anchorStart;
                c.outdated = it->second.outdated;
            }
            // Writes only when a comment really moved or changed state, so a refresh without
            // effect does not set off the list's hook.
            if (!(list == self->review.reviewComments.get())) self->review.reviewComments = std::move(list);
            done.resolve({});
        });
    return done;
}

} // namespace tovak::changes
