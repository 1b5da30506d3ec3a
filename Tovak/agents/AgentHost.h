#pragma once
// One adapter process of one agent kind for one project folder, shared by the sessions that talk
// through it. The host starts the adapter on demand (one launch at a time; callers meanwhile share
// it), sends "initialize" once per process and keeps what the adapter can do, routes the adapter's
// updates and requests to the session registered under their session id, and restarts the
// adapter on the next use after it died. Every launch raises `generation`; traffic of an older
// process never reaches a session registered with a newer one. Main thread only; the connection's
// threads reach the host through the runner's queued calls (so the runner's toMain must accept
// calls from any thread, as the app's PoolTaskRunner does), and the host holds its sessions weakly.
#include "Tovak/agents/AgentAIServices.h"
#include "Tovak/agents/HooksInstaller.h"
#include "Tovak/model/Deferred.h"
#include "Tovak/model/TaskRunner.h"

#include "TovakCore/agent/ACPConnection.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tovak {

class ACPAgentSession;
using ACPConnectionPointer = std::shared_ptr<ACPConnection>;

class AgentHost final : public QObject {
    Q_OBJECT

public:
    // `settingsFolder` holds the app's installed adapters: launching the built-in command of a
    // missing or outdated one fails with the reason and the install action, not "not found".
    AgentHost(AgentKind agent, std::string root, AgentAIServices& services, TaskRunner& runner,
              std::string settingsFolder = {}, QObject* parent = nullptr);
    ~AgentHost() override;

    const AgentKind agent;
    const std::string root;

    // The current adapter connection; stays after the process ended until the next launch.
    const ACPConnectionPointer& connection() const { return connection_; }
    bool isRunning() const { return connection_ && connection_->isRunning(); }
    std::int64_t generation() const { return generation_; }
    bool embeddedContext() const { return embeddedContext_; }
    std::optional<bool> supportsList() const { return supportsList_; }
    std::optional<bool> supportsLoad() const { return supportsLoad_; }
    bool supportsClose() const { return supportsClose_; }
    bool isLaunching() const { return launching_.has_value(); }

    // The running connection, launching the adapter with `command` when there is none.
    Deferred<ACPConnectionPointer> connect(const std::string& command);

    // Registration of a session that has its id from "session/new".
    void registerSession(const std::string& id, ACPAgentSession* session);
    ACPAgentSession* session(const std::string& id, std::int64_t generation) const;
    void closeSession(const std::string& id);
    // Cancels a launch, forgets every session and ends the adapter.
    void shutdown();

    // A request whose answer settles on the main thread; the waiting happens off it.
    Deferred<Json> request(const ACPConnectionPointer& connection, const std::string& method, Json params);

    TaskRunner& runner() const { return runner_; }

signals:
    // supportsList or supportsLoad took another value.
    void capabilitiesChanged();

private:
    Deferred<ACPConnectionPointer> launch(const std::string& command);
    void readCapabilities(const Json& result);
    void connectionClosed(const ACPConnectionPointer& closed, const std::string& message);

    AgentAIServices& services_;
    TaskRunner& runner_;
    std::string settingsFolder_;
    ACPConnectionPointer connection_;
    std::int64_t generation_ = 0;
    bool embeddedContext_ = false;
    std::optional<bool> supportsList_;
    std::optional<bool> supportsLoad_;
    bool supportsClose_ = false;
    std::optional<Deferred<ACPConnectionPointer>> launching_;
    std::uint64_t launchToken_ = 0; // raised by shutdown(): a launch of an older token is dropped
    std::map<std::string, QPointer<ACPAgentSession>> sessions_;
};

using AgentHostPointer = std::shared_ptr<AgentHost>;

} // namespace tovak
