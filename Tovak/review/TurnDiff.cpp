/*
 * Compares one path as it stood before a turn with how the turn left it. Refusals resolve at once
 * with a note and no diff. Otherwise both sides are read into strings first and copied into the
 * background job, so that job uses the repository but not the model or the turn's record.
 * Refusals, failures and real diffs all come back through the same Deferred.
 */
#include "Tovak/review/TurnDiff.h"

#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/base/FileIO.h"

#include <QPointer>

#include <algorithm>

namespace tovak::review {

namespace {

// A copy that cannot be read counts as no file: the diff then shows the other side whole.
std::optional<std::string> readIfAny(const std::string& file) {
    try {
        return readFile(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

Deferred<TurnDiff> turnDiff(TovakModel& model, const std::string& path, const std::string& batch) {
    const auto answer = [](std::optional<std::string> note) { return Deferred<TurnDiff>::resolved({std::nullopt, std::move(note)}); };
    const auto repository = model.project.repository;
    const OptionalText& root = model.project.repositoryURL;
    const auto location = root ? AIEventStore::locate(*root) : std::nullopt;
    if (!repository || !location) return answer(turnGoneNote);
    const auto& batches = model.review.aiBatches.get();
    const auto turn = std::find_if(batches.begin(), batches.end(), [&](const AIBatch& b) { return b.id == batch; });
    if (turn == batches.end()) return answer(turnGoneNote);
    if (!turn->restorable.count(path)) return answer(shellEditNote);

    std::optional<std::string> before;
    // A path marked absent leaves `before` empty without a read, the same value that an unreadable
    // copy gives.
    if (!AIEventStore::isAbsent(path, AIEventStore::batch(batch, location->gitDir) + "/pre"))
        before = readIfAny(AIEventStore::preImage(path, batch, location->gitDir));

    std::optional<std::string> after, note;
    const WorktreeFile* end = nullptr;
    if (turn->expected) {
        if (const auto* worktree = turn->expected->get<UndoStep::Worktree>()) {
            auto it = std::find_if(worktree->files.begin(), worktree->files.end(), [&](const WorktreeFile& f) { return f.path == path; });
            // `end` points into the turn's own record; it is last used below, before the
            // background run starts.
            if (it != worktree->files.end()) end = &*it;
        }
    }
    if (end) {
        // The end state holds small files inline and larger ones as a backup copy; neither
        // means the turn left the file deleted.
        if (end->data) after = end->data;
        else if (end->backup) after = readIfAny(end->backup->contentsPath());
    } else {
        // With no recorded end state the right side comes from the work tree, and the note tells a
        // stopped turn from one still running.
        after = readIfAny(*root + "/" + path);
        note = turn->stopped ? noEndStateNote : runningTurnNote;
    }

    Deferred<TurnDiff> out;
    model.runner()
        .run(&model, TaskHandle(),
             [repository, path, before, after](std::stop_token stop) { return repository->contentDiff(path, before, after, stop); })
        .then([out, note](const Outcome<FileDiff>& diff) mutable {
            // A failed run surfaces as an exception from `get()`; its text then replaces the note
            // chosen above, and the diff stays empty.
            try {
                out.resolve({diff.get(), note});
            } catch (const std::exception& e) {
                out.resolve({std::nullopt, std::string(e.what())});
            }
        });
    return out;
}

} // namespace tovak::review
