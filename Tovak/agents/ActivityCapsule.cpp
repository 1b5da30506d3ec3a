/*
 * Picks one capsule out of three sources in falling order: a running turn, the newest turn that
 * touched files, and changes found outside a turn. Both update and noteExternalChanges write
 * capsule_ and return whether they did. Dismissing stores the batch id or snapshot key of the
 * cleared capsule, and update compares against it, so the same one does not come back on the next
 * recompute.
 */
#include "Tovak/agents/ActivityCapsule.h"

#include <map>

namespace tovak {

bool ActivityCapsule::update(const std::vector<AIBatch>& batches, double now) {
    std::optional<AIActivityCapsule> next;
    if (const AIBatch* running = runningTurn(batches, now)) {
        next = AIActivityCapsule{AIActivityCapsule::Working{int(running->paths.size()), running->prompt}};
    } else {
        const AIBatch* newest = nullptr;
        // Only the newest batch with paths is a candidate; when it was undone, dismissed or is too
        // old, older batches are not tried.
        for (auto it = batches.rbegin(); it != batches.rend() && !newest; ++it) {
            if (!it->paths.empty()) newest = &*it;
        }
        if (newest && newest->stopped && !newest->undone && now - *newest->stopped < finishedTurnSeconds &&
            newest->id != dismissed_) {
            next = AIActivityCapsule{AIActivityCapsule::Finished{int(newest->paths.size()), newest->prompt, newest->id}};
        } else if (capsule_) {
            // Batches carry no trace of an external change, so its capsule has to be carried over
            // here or the next recompute would drop it.
            if (auto external = std::get_if<AIActivityCapsule::External>(&capsule_->value);
                external && external->key != dismissed_) {
                next = capsule_;
            }
        }
    }
    if (next == capsule_) return false;
    capsule_ = std::move(next);
    return true;
}

void ActivityCapsule::dismiss() {
    if (capsule_) {
        if (auto finished = std::get_if<AIActivityCapsule::Finished>(&capsule_->value)) dismissed_ = finished->batch;
        if (auto external = std::get_if<AIActivityCapsule::External>(&capsule_->value)) dismissed_ = external->key;
    }
    capsule_.reset();
}

bool ActivityCapsule::noteExternalChanges(const RepositorySnapshot& previous, const RepositorySnapshot& next,
                                          bool appActive, const std::vector<AIBatch>& batches, double now) {
    if (appActive || runningTurn(batches, now)) return false;
    if (!batches.empty() && capsule_) return false;
    std::map<std::string, std::string> codes;
    for (const FileChange& file : previous.files) codes.emplace(file.path, file.indexCode + file.worktreeCode);
    int count = 0;
    for (const FileChange& file : next.files) {
        auto it = codes.find(file.path);
        // New paths and changed codes count; a path that left the list does not.
        if (it == codes.end() || it->second != file.indexCode + file.worktreeCode) ++count;
    }
    if (count == 0) return false;
    if (capsule_) {
        // Rounds add up: 2 files shown and 3 more found give 5.
        if (auto external = std::get_if<AIActivityCapsule::External>(&capsule_->value)) count += external->files;
    }
    capsule_ = AIActivityCapsule{AIActivityCapsule::External{count, next.fingerprint}};
    return true;
}

} // namespace tovak
