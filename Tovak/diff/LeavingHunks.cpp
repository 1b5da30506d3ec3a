/*
 * Marks a pressed hunk as leaving and passes its action on after applyDelay, while one shared
 * timer clears the marks. The two are independent: new diff content clears marks but cancels no
 * waiting action. Each entry holds a hunk copy and shares the diff, but only points to its
 * DiffActions, which must outlive the wait.
 */
#include "Tovak/diff/LeavingHunks.h"

#include <algorithm>

namespace tovak {

LeavingHunks::LeavingHunks(Clock& clock, std::string fingerprint) : clock_(clock), fingerprint_(std::move(fingerprint)) {}

LeavingHunks::~LeavingHunks() {
    for (const auto& p : pending_) {
        if (!p->call.pending()) continue;
        p->call.cancel();
        p->actions->applyHunk(p->hunk, *p->diff);
    }
}

void LeavingHunks::stageHunk(const DiffHunk& hunk, std::shared_ptr<const FileDiff> diff, DiffActions& actions, bool animated) {
    if (!animated) {
        actions.applyHunk(hunk, *diff);
        return;
    }
    leaving_.insert(hunk.id);
    restartClear();
    if (onChange) onChange();
    auto pending = std::make_shared<Pending>(Pending{hunk, std::move(diff), &actions, {}});
    std::weak_ptr<Pending> weak = pending;
    // The weak capture keeps the callback from owning the entry that holds its own call.
    pending->call = clock_.schedule(applyDelay, [this, weak] {
        auto p = weak.lock();
        if (!p) return;
        pending_.erase(std::remove(pending_.begin(), pending_.end(), p), pending_.end());
        p->actions->applyHunk(p->hunk, *p->diff);
    });
    pending_.push_back(std::move(pending));
}

void LeavingHunks::diffChanged(const std::string& fingerprint) {
    if (fingerprint == fingerprint_) return;
    fingerprint_ = fingerprint;
    clear_.cancel();
    if (leaving_.empty()) return;
    leaving_.clear();
    if (onChange) onChange();
}

void LeavingHunks::restartClear() {
    clear_ = clock_.schedule(clearDelay, [this] {
        leaving_.clear();
        if (onChange) onChange();
    });
}

} // namespace tovak
