#pragma once
// The open repository's agent turns as the model keeps them: each refresh shows new hook errors,
// reads the agents' comment replies, reads what the hook appended to the event log off the main
// thread and applies it, then recomputes the capsule, asks for a review-state publish and, for
// every turn that stopped, records its end state and announces it. Everything the model owns
// (its observable properties, the activity log, the repository's executor, the notifier) is
// reached through AgentTurnsHost. Main thread only, except the log and snapshot reads.
#include "Tovak/model/AIBatch.h"
#include "Tovak/agents/ActivityCapsule.h"
#include "Tovak/agents/AgentTurnStore.h"
#include "Tovak/model/Clock.h"

#include <QObject>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class AgentTurnsHost {
public:
    virtual ~AgentTurnsHost() = default;
    virtual std::optional<std::string> repositoryPath() const = 0;
    virtual void appendActivity(const std::string& title, const std::string& details, bool isError) = 0;
    virtual void readCommentReplies() = 0;
    // The observable properties; the model notifies only when the value changed.
    virtual void setBatches(const std::vector<AIBatch>& batches) = 0;
    virtual void setCapsule(const std::optional<AIActivityCapsule>& capsule) = 0;
    virtual void publishReviewState() = 0;
    virtual void notifyTurnFinished(const std::string& batch) = 0;
    // The work tree of the paths, on the repository's serial executor; called off the main
    // thread, throws on failure.
    virtual UndoStep captureWorktree(const std::vector<std::string>& paths) = 0;
    virtual void logFailure(const std::string& what, const std::string& error) = 0;
};

class AgentTurns : public QObject {
    Q_OBJECT
public:
    AgentTurns(AgentTurnsHost& host, Clock& clock, QObject* parent = nullptr);

    void refreshAgentEvents();
    void checkHookErrors();
    void updateActivityCapsule();
    void dismissCapsule();
    // Files changed between two snapshots of the open repository while the app was in the back.
    void noteExternalChanges(const RepositorySnapshot& previous, const RepositorySnapshot& next, bool appActive);
    void captureTurnEnd(const std::string& batch, const std::string& gitDir, double stoppedAt);

    // The turns of a repository read in this run (the open one's is what the model shows).
    const std::vector<AIBatch>& batches(const std::string& key) const { return store_.batches(key); }
    AgentTurnStore& store() { return store_; }
    const ActivityCapsule& capsule() const { return capsule_; }

signals:
    // A refresh was applied, or found nothing to apply (tests and benches wait for it).
    void refreshed();
    void turnEndRecorded(const QString& batch);

private:
    double now() const;
    void apply(const AIEventRead& read, const std::string& key, const std::string& gitDir);

    AgentTurnsHost& host_;
    Clock& clock_;
    AgentTurnStore store_;
    ActivityCapsule capsule_;
    std::map<std::string, std::uint64_t> hookErrorOffsets_;
};

} // namespace tovak
