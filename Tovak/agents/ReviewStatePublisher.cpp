/*
 * Builds the shared review records from a repository snapshot and the turn list, and writes them
 * once the triggers go quiet. When the timer fires, the capture callback supplies the values and
 * the job posted to the queue owns them, so writing does not go back to the publisher.
 */
#include "Tovak/agents/ReviewStatePublisher.h"

#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Log.h"

namespace tovak {
namespace {

// Each file on its own: one that fails is logged and the next is still written.
template <class T>
void writeOrLog(const T& value, const std::string& path, std::string_view what) {
    try {
        TovakShared::write(value, path);
    } catch (const std::exception& error) {
        logFailure(what, error.what());
    }
}

} // namespace

// Walks from the back, so the list must run oldest to newest. With paths [a], [b] and [] the
// second turn is returned. The last field tells whether that turn has stopped.
std::optional<SharedReviewStatus::Batch> latestSharedBatch(const std::vector<AIBatch>& batches) {
    for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
        if (!it->paths.empty()) return SharedReviewStatus::Batch{it->id, it->prompt, it->paths, it->stopped.has_value()};
    }
    return std::nullopt;
}

SharedReviewStatus sharedReviewStatus(const RepositorySnapshot& snapshot, std::optional<std::int64_t> remaining,
                                      std::optional<SharedReviewStatus::Batch> latestBatch) {
    SharedReviewStatus status;
    status.branch = snapshot.branch;
    for (const FileChange& file : snapshot.files) {
        // An untracked file is reported only as untracked: its working flag is forced to false
        // even when hasWorking() is true.
        bool untracked = file.indexCode == "?";
        status.files.push_back({file.path, file.hasStaged(), file.hasWorking() && !untracked, untracked});
    }
    status.remaining = remaining;
    status.latestBatch = std::move(latestBatch);
    return status;
}

void writeSharedReviewState(const ReviewStateCapture& capture) {
    writeOrLog(capture.app, capture.appFile, "写 app.json");
    if (!capture.snapshot || !capture.gitDir) return;
    std::string comments = TovakShared::comments(*capture.gitDir);
    // An empty list still overwrites an existing file, since otherwise comments already removed
    // would stay visible to its readers.
    if (!capture.comments.empty() || pathExists(comments)) {
        writeOrLog(capture.comments, comments, "写 comments.json");
    }
    writeOrLog(sharedReviewStatus(*capture.snapshot, capture.remaining, capture.latestBatch),
               TovakShared::status(*capture.gitDir), "写 review-status.json");
}

ReviewStatePublisher::ReviewStatePublisher(Clock& clock, Capture capture, bool autoRefresh)
    : clock_(clock), capture_(std::move(capture)), autoRefresh_(autoRefresh) {}

void ReviewStatePublisher::publish() {
    if (!autoRefresh_) return;
    scheduled_ = clock_.schedule(quiet, [this] {
        std::optional<ReviewStateCapture> captured = capture_();
        // A capture without a value ends this publish with no file written, app.json included.
        if (!captured) return;
        queue().post([captured = std::move(*captured)] { writeSharedReviewState(captured); });
    });
}

SerialExecutor& ReviewStatePublisher::queue() {
    // Created on the first call and shared by all publishers, which keeps their writes in one
    // order.
    static SerialExecutor shared;
    return shared;
}

} // namespace tovak
