#pragma once
// Publishes what the user is reviewing to the files the MCP server inside tovak-hook reads:
// app.json, comments.json and review-status.json. Triggers are coalesced: a publish waits 0.3 s
// of quiet on the app's clock, then takes the values at that moment (not at trigger time) and
// hands the writing to one process-wide serial queue, so that writes never overlap or reorder.
// What to publish comes from a capture callback, which the model provides.
#include "Tovak/model/AIBatch.h"
#include "Tovak/model/Clock.h"
#include "TovakCore/agent/SharedRecords.h"
#include "TovakCore/base/Executor.h"
#include "TovakCore/git/RepositoryTypes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

// The values of one publish, captured on the main thread.
struct ReviewStateCapture {
    SharedAppState app;
    std::string appFile; // "app.json" in the settings folder
    std::optional<RepositorySnapshot> snapshot;
    std::optional<std::string> gitDir;
    std::optional<std::int64_t> remaining;
    std::optional<SharedReviewStatus::Batch> latestBatch;
    std::vector<SharedComment> comments;
};

// The newest turn that touched files, as the status names it.
std::optional<SharedReviewStatus::Batch> latestSharedBatch(const std::vector<AIBatch>& batches);
// The status record of a snapshot.
SharedReviewStatus sharedReviewStatus(const RepositorySnapshot& snapshot, std::optional<std::int64_t> remaining,
                                      std::optional<SharedReviewStatus::Batch> latestBatch);
// The write step: app.json, then (with a snapshot and a git directory) comments.json (only when
// there are comments or the file exists) and review-status.json. Failures are logged, never thrown.
void writeSharedReviewState(const ReviewStateCapture& capture);

class ReviewStatePublisher {
public:
    static constexpr Clock::Duration quiet{300};
    using Capture = std::function<std::optional<ReviewStateCapture>()>;

    // With autoRefresh false nothing is ever published.
    ReviewStatePublisher(Clock& clock, Capture capture, bool autoRefresh = true);

    // Schedules a publish, replacing one still waiting.
    void publish();
    bool pending() const { return scheduled_.pending(); }

    // The one queue every publish of the process writes on.
    static SerialExecutor& queue();

private:
    Clock& clock_;
    Capture capture_;
    bool autoRefresh_;
    ScheduledCall scheduled_;
};

} // namespace tovak
