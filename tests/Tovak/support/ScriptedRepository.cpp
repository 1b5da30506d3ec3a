/*
 * Counts a status read, takes one scripted duration for it, then throws or hands over to the real
 * read; the duration getter prefers the scripted value.
 */
#include "tests/Tovak/support/ScriptedRepository.h"

namespace tovak::test {

RepositorySnapshot ScriptedRepository::load(const std::optional<RepositorySnapshot>& reusing, bool refreshMonitorIndex,
                                            std::stop_token stop) {
    ++loads_;
    if (reusing) ++reusingLoads_;
    {
        std::lock_guard lock(mutex_);
        if (!durations_.empty()) {
            lastScripted_ = durations_.front();
            durations_.pop_front();
        } else {
            // Cleared so that a read after the script runs out reports the real duration again.
            lastScripted_.reset();
        }
    }
    // A failing read has been counted and has used up its duration by now.
    if (failures_ > 0) {
        --failures_;
        throw TovakError::git(1, "scripted failure");
    }
    return GitRepository::load(reusing, refreshMonitorIndex, stop);
}

double ScriptedRepository::lastStatusDuration() const {
    std::lock_guard lock(mutex_);
    return lastScripted_ ? *lastScripted_ : GitRepository::lastStatusDuration();
}

void ScriptedRepository::scriptDurations(std::deque<double> seconds) {
    std::lock_guard lock(mutex_);
    durations_ = std::move(seconds);
}

} // namespace tovak::test
