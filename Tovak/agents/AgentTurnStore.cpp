/*
 * Folds each stretch of a repository's event log into a list of turns, then checks on disk what
 * each listed turn can restore. apply moves the read offset and the list together, because the
 * next read starts at offset(key) and its events are added to what is already there. Lookups for
 * an unknown repository give an empty list or 0 and create no entry.
 */
#include "Tovak/agents/AgentTurnStore.h"

#include "TovakCore/base/FileIO.h"

#include <algorithm>
#include <filesystem>

namespace tovak {
namespace {

void addPath(AIBatch& batch, const std::string& path) {
    if (std::find(batch.paths.begin(), batch.paths.end(), path) == batch.paths.end()) batch.paths.push_back(path);
}

// An id the event store rejects becomes an empty string, which the callers take as nothing to look
// up, so one bad id in the log does not stop the other turns from being refreshed.
std::string turnFolder(const std::string& batch, const std::string& gitDir) {
    try {
        return AIEventStore::batch(batch, gitDir);
    } catch (const InvalidBatchIdError&) {
        return {};
    }
}

} // namespace

std::set<std::string> uncapturedPaths(const std::string& batch, const std::string& gitDir) {
    std::set<std::string> out;
    std::string folder = turnFolder(batch, gitDir);
    if (folder.empty()) return out;
    folder = joinPath(folder, "pre-uncaptured");
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        // is_directory follows links, so a link to a plain file is kept out by the separate
        // symlink test.
        if (it->is_symlink(error) || it->is_directory(error)) continue;
        out.insert(std::filesystem::relative(it->path(), folder, error).generic_string());
    }
    return out;
}

void AgentTurnStore::refreshSnapshotState(AIBatch& batch, const std::string& gitDir) {
    std::string folder = turnFolder(batch.id, gitDir);
    if (folder.empty()) return;
    std::string pre = joinPath(folder, "pre");
    batch.ambiguousLegacySnapshot = AIEventStore::hasAmbiguousLegacySnapshot(pre);
    batch.restorable = AIEventStore::keptPaths(pre);
    batch.uncaptured = uncapturedPaths(batch.id, gitDir);
    // A copy beside a "not captured" mark is not the file's state before the turn.
    for (const std::string& path : batch.uncaptured) batch.restorable.erase(path);
    // With kept copies of a and b and a mark on b, restorable ends as {a} while paths gains both.
    for (const std::string& path : batch.restorable) addPath(batch, path);
    for (const std::string& path : batch.uncaptured) addPath(batch, path);
}

AgentTurnStore::Applied AgentTurnStore::apply(const AIEventRead& read, const std::string& key, const std::string& gitDir) {
    Applied applied;
    if (read.reset) store_[key].clear();
    // Stored even when the read holds no events, so the next read starts after it.
    offsets_[key] = read.end;
    if (read.events.empty()) return applied;
    applied.hadEvents = true;
    std::vector<AIBatch>& list = store_[key];
    for (const AIEvent& event : read.events) {
        AIBatch* turn = findBatch(list, event.batch);
        // Any kind of event can open a turn: if an edit comes first, its time becomes the start
        // time.
        if (!turn) {
            AIBatch fresh;
            fresh.id = event.batch;
            fresh.session = event.session;
            fresh.prompt = event.prompt;
            fresh.started = event.t;
            list.push_back(std::move(fresh));
            turn = &list.back();
        }
        if (event.agent) turn->agent = *event.agent;
        switch (event.kind) {
        case AIEvent::Kind::start:
            if (event.prompt) turn->prompt = event.prompt;
            break;
        case AIEvent::Kind::edit:
            if (event.tool == "Bash") turn->usedShell = true;
            if (event.path) {
                addPath(*turn, *event.path);
                turn->steps.push_back({event.t, *event.path, event.tool});
            }
            break;
        case AIEvent::Kind::stop:
            // The first stop wins; a repeated one neither moves the time nor reports the turn
            // again, so its capture and notice are not run twice.
            if (!turn->stopped) {
                turn->stopped = event.t;
                applied.stops.push_back({turn->id, event.t});
            }
            break;
        case AIEvent::Kind::waiting:
            break;
        }
    }
    // Dropping first spares the snapshot checks of turns that would be dropped anyway.
    if (list.size() > maxTurnsPerRepository) list.erase(list.begin(), list.end() - maxTurnsPerRepository);
    // Kept turns that this read did not mention are checked too, because their snapshots live on
    // disk and may have changed.
    for (AIBatch& turn : list) refreshSnapshotState(turn, gitDir);
    return applied;
}

const std::vector<AIBatch>& AgentTurnStore::batches(const std::string& key) const {
    static const std::vector<AIBatch> none;
    auto it = store_.find(key);
    return it == store_.end() ? none : it->second;
}

std::uint64_t AgentTurnStore::offset(const std::string& key) const {
    auto it = offsets_.find(key);
    return it == offsets_.end() ? 0 : it->second;
}

bool AgentTurnStore::setTurnEnd(const std::string& key, const std::string& batch, std::optional<UndoStep> expected,
                                bool resultUnknown) {
    auto it = store_.find(key);
    if (it == store_.end()) return false;
    AIBatch* turn = findBatch(it->second, batch);
    if (!turn) return false;
    turn->expected = std::move(expected);
    turn->resultUnknown = resultUnknown;
    return true;
}

bool AgentTurnStore::markUndone(const std::string& key, const std::string& batch) {
    auto it = store_.find(key);
    if (it == store_.end()) return false;
    AIBatch* turn = findBatch(it->second, batch);
    if (!turn) return false;
    // refreshSnapshotState leaves this flag alone, so it lasts through later reads until the turn
    // is dropped or the list is cleared.
    turn->undone = true;
    return true;
}

} // namespace tovak
