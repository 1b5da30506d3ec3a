#pragma once
// The project's sessions as the current agent's adapter knows them ("session/list", cursor pages up
// to 200 items), with the loading state and the last error, for the session list view; and the
// grouping that merges the open tabs in and splits by where a session was opened. One object
// belongs to the agent pane. Every refresh takes a fresh revision, so a slower earlier refresh can
// never publish over a later one. Main thread only.
#include "Tovak/agents/ACPAgentSession.h"

#include <QObject>

#include <optional>
#include <string>
#include <vector>

namespace tovak {

class AgentSessionListing final : public QObject {
    Q_OBJECT

public:
    struct Item {
        std::string id;
        std::string title;
        std::string cwd;
        std::optional<double> updatedAt; // seconds since 1970
        friend bool operator==(const Item&, const Item&) = default;
    };
    struct Group {
        std::string title;
        std::vector<Item> sessions;
        friend bool operator==(const Group&, const Group&) = default;
    };
    static constexpr size_t limit = 200;

    explicit AgentSessionListing(QObject* parent = nullptr);

    const std::vector<Item>& sessions() const { return sessions_; }
    std::optional<bool> supportsList() const { return supportsList_; }
    std::optional<bool> supportsLoad() const { return supportsLoad_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::string& revision() const { return revision_; }

    // Starts a new load through the session's host, launching the adapter with `command` when it
    // does not run. The returned value settles when this load has ended (or was superseded).
    Deferred<Done> refresh(const ACPAgentSession& session, const std::string& command);
    // Every page of one folder's sessions, newest first.
    static Deferred<std::vector<Item>> fetchAll(AgentHost& host, const ACPConnectionPointer& connection,
                                                const std::string& cwd);
    std::vector<Group> groups(const ACPAgentSession* current, const std::vector<AgentSessionPointer>& open,
                              const std::string& search) const;

signals:
    void changed();

private:
    void setLoading(bool loading);
    void setError(std::optional<std::string> error);
    void setSessions(std::vector<Item> sessions);
    void setSupport(std::optional<bool> list, std::optional<bool> load);

    std::vector<Item> sessions_;
    std::optional<bool> supportsList_;
    std::optional<bool> supportsLoad_;
    bool isLoading_ = false;
    std::optional<std::string> error_;
    std::string revision_;
};

} // namespace tovak
