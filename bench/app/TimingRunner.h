#pragma once
// The app's pool runner for the app benches, adding up the time its main-thread calls take, so a
// bench can report the main thread's share of an operation beside its total.
#include "Tovak/model/TaskRunner.h"
#include "bench/BenchSupport.h"

namespace tovak::bench {

class TimingRunner final : public TaskRunner {
public:
    void background(std::function<void()> work) override { pool_.background(std::move(work)); }
    void serial(std::function<void()> work) override { pool_.serial(std::move(work)); }
    void serialAndWait(std::function<void()> work) override { pool_.serialAndWait(std::move(work)); }
    void toMain(std::function<void()> call) override {
        pool_.toMain([this, call = std::move(call)] { mainMilliseconds += timeIt(call); });
    }
    double mainMilliseconds = 0;

private:
    PoolTaskRunner pool_;
};

} // namespace tovak::bench
