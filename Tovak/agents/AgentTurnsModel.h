#pragma once
// The agent turns of the open repository, joined to the model: the model's properties are what
// AgentTurns shows (turns, capsule), the model's activity log and failure log take its reports,
// the open GitRepository captures end-of-turn states and carries out whole-turn undo on its
// executor, whose undo entry goes onto the model's undo stack (TovakModel::pushUndo, which the
// review model keeps as its entry point), the review-state publisher captures what the model
// holds, and the notifier announces finished turns. The model reaches it through its peers seam
// (refreshAgentEvents, noteExternalChanges, publishReviewState). Main thread only.
#include "Tovak/agents/AgentTurns.h"
#include "Tovak/agents/CommentReplies.h"
#include "Tovak/agents/ReviewStatePublisher.h"
#include "Tovak/agents/WholeTurnUndo.h"
#include "Tovak/model/Deferred.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovak {

class AINotifier;
class TovakModel;

class AgentTurnsModel final : public QObject, private AgentTurnsHost, private TurnUndoStack {
    Q_OBJECT
public:
    struct Options {
        AINotifier* notifier = nullptr;
        std::function<void()> beep;       // the system's alert sound of a refused undo
        std::function<bool()> appActive;  // whether the app is in front; none: it is
        // The hunks of all changes still unseen, once the all-changes list is loaded (the review
        // model's tally); none: a finished turn's notice counts the turn's files.
        std::function<Deferred<std::int64_t>()> unseenHunks;
    };

    AgentTurnsModel(TovakModel& model, Options options);
    ~AgentTurnsModel() override;

    AgentTurns& turns() { return *turns_; }

    // The model's seams.
    void refreshAgentEvents() { turns_->refreshAgentEvents(); }
    void noteExternalChanges(const std::optional<RepositorySnapshot>& previous, const RepositorySnapshot& now);
    void publishReviewState() override;
    bool publishPending() const { return publisher_.pending(); }

    // The capsule's close button.
    void dismissCapsule();
    // Whole-turn undo of the turn with this id: a beep, a refusal in errorMessage and the activity
    // log, or the undo as a model operation.
    void undoBatch(const std::string& id);
    void undoLatestTurn();
    bool laterBatchEdited(const std::string& path, const std::string& after) const;

    // What a publish writes now (the publisher takes it after 0.3 s of quiet).
    std::optional<ReviewStateCapture> captureReviewState() const;

private:
    // AgentTurnsHost.
    std::optional<std::string> repositoryPath() const override;
    void appendActivity(const std::string& title, const std::string& details, bool isError) override;
    void readCommentReplies() override;
    void setBatches(const std::vector<AIBatch>& batches) override;
    void setCapsule(const std::optional<AIActivityCapsule>& capsule) override;
    void notifyTurnFinished(const std::string& batch) override;
    UndoStep captureWorktree(const std::vector<std::string>& paths) override;
    void logFailure(const std::string& what, const std::string& error) override;
    // TurnUndoStack.
    void pushUndo(const std::string& title, const UndoStep& step, const std::optional<UndoStep>& expected) override;

    void refuse(const std::string& message);
    void countUndone();

    TovakModel& model_;
    Options options_;
    std::unique_ptr<AgentTurns> turns_;
    CommentReplies replies_;
    ReviewStatePublisher publisher_;
};

} // namespace tovak
