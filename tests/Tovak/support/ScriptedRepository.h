#pragma once
// A real GitRepository whose status reads the test can count, fail on demand and give a chosen
// duration (for the slow-read offer), while everything else reads the real repository.
#include "TovakCore/git/GitRepository.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

namespace tovak::test {

class ScriptedRepository final : public GitRepository {
public:
    using GitRepository::GitRepository;

    RepositorySnapshot load(const std::optional<RepositorySnapshot>& reusing, bool refreshMonitorIndex,
                            std::stop_token stop) override;
    double lastStatusDuration() const override;

    // The next `count` reads fail with a git error.
    void failNext(int count = 1) { failures_ = count; }
    // Durations the next reads report, in order; afterwards the real one.
    void scriptDurations(std::deque<double> seconds);

    int loads() const { return loads_; }
    int reusingLoads() const { return reusingLoads_; }

private:
    std::atomic<int> loads_{0};
    std::atomic<int> reusingLoads_{0};
    std::atomic<int> failures_{0};
    mutable std::mutex mutex_;
    std::deque<double> durations_;
    std::optional<double> lastScripted_;
};

} // namespace tovak::test
