#pragma once
// Watches one project's hook event log and reports its newest event whenever that changes, for
// projects that are not open. The log and its folder may not exist yet: the watch then sits on
// the deepest level that does (the git directory, then the "tovak" folder) and moves down as
// they appear. inotify on a socket notifier of the main thread; one descriptor per project.
#include "TovakCore/agent/AIEventStore.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace tovak {

class AgentEventWatch : public QObject {
    Q_OBJECT
public:
    using OnChange = std::function<void(const std::optional<AIEvent>&)>;
    AgentEventWatch(std::string gitDir, OnChange onChange, QObject* parent = nullptr);
    ~AgentEventWatch() override;

    // Re-opens the watch from the top of the candidates when `reset`, then reports the newest
    // event when it differs from the last one reported.
    void refresh(bool reset);
    bool hasSource() const { return fd_ >= 0; }
    // What is watched now: the log, its folder or the git directory; empty without a source.
    const std::string& watched() const { return watched_; }

    // The last complete event in the final 4096 bytes of the log.
    static std::optional<AIEvent> newestEvent(const std::string& events);

private:
    void arm();
    void disarm();
    void fired();
    bool nextLevelExists() const;

    std::string gitDir_;
    std::string events_;
    OnChange onChange_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::string watched_;
    std::optional<AIEvent> last_;
};

} // namespace tovak
