/*
 * Runs one adapter process for an agent kind and project root and shares its connection among the
 * registered sessions. connect() starts a launch or joins the one under way; launch() resolves the
 * command in the background, then starts the process on the main thread and resolves once
 * "initialize" is answered. Incoming messages are passed to the main thread and find their session
 * by id and generation. launchToken_ cancels launches that a shutdown overtook, and generation_
 * shuts out messages of earlier connections.
 */
#include "Tovak/agents/AgentHost.h"

#include "Tovak/agents/ACPAgentSession.h"
#include "Tovak/agents/AgentAdapterInstall.h"
#include "Tovak/agents/AgentLaunch.h"

#include "TovakCore/base/Executor.h"

#include <chrono>
#include <future>
#include <thread>

namespace tovak {

namespace {

// A request of the agent waits on its own thread for the session's answer on the main thread;
// this often it looks whether the adapter went away meanwhile, so no thread waits for ever.
constexpr auto answerPoll = std::chrono::milliseconds(250);

ACPError closedSession() { return ACPError(-32603, "会话已关闭"); }

} // namespace

AgentHost::AgentHost(AgentKind a, std::string r, AgentAIServices& services, TaskRunner& runner,
                     std::string settingsFolder, QObject* parent)
    : QObject(parent), agent(a), root(std::move(r)), services_(services), runner_(runner),
      settingsFolder_(std::move(settingsFolder)) {}

AgentHost::~AgentHost() = default;

// Callers that arrive during a launch get the same Deferred, so one process serves them all; their
// command is then not looked at.
Deferred<ACPConnectionPointer> AgentHost::connect(const std::string& command) {
    if (isRunning()) return Deferred<ACPConnectionPointer>::resolved(connection_);
    if (launching_) return *launching_;
    Deferred<ACPConnectionPointer> shared;
    launching_ = shared;
    std::uint64_t token = launchToken_;
    QPointer<AgentHost> self(this);
    launch(command).then([self, token, shared](const Outcome<ACPConnectionPointer>& outcome) mutable {
        // After a shutdown, launching_ may already belong to a newer launch, which this older one
        // must not clear.
        if (self && self->launchToken_ == token) self->launching_.reset();
        if (outcome.ok()) shared.resolve(outcome.get());
        else shared.reject(outcome.error());
    });
    return shared;
}

Deferred<ACPConnectionPointer> AgentHost::launch(const std::string& command) {
    Deferred<ACPConnectionPointer> result;
    if (connection_) connection_->close();
    std::vector<std::string> words = splitCommandLine(command);
    QPointer<AgentHost> self(this);
    std::uint64_t token = launchToken_;
    // The background task may outlive this host, so it works on copies and on plain pointers to
    // the services and the runner, both of which must outlive the task.
    AgentAIServices* services = &services_;
    std::string directory = root;
    TaskRunner* runner = &runner_;
    std::string settingsFolder = settingsFolder_;
    AgentKind kind = agent;
    runner_.background([=]() mutable {
        AgentAvailability resolved;
        std::optional<std::string> installIssue;
        // The installation is checked only when the command is exactly the default one for this
        // settings folder; a custom command goes straight to resolution.
        if (!settingsFolder.empty() && command == agentAdapterCommand(kind, {}, settingsFolder).text)
            installIssue = AgentAdapterInstall::issue(settingsFolder, kind);
        if (installIssue) resolved.issue = installIssue;
        else resolved = resolveAgentAdapter(command, directory, *services);
        std::map<std::string, std::string> environment;
        if (resolved.executable) environment = services->environment(*resolved.executable);
        runner->toMain([=]() mutable {
            // A launch that took token 3 is cancelled here if shutdown() raised it to 4 while the
            // command was being resolved.
            if (!self || self->launchToken_ != token) return result.reject(std::make_exception_ptr(CancelledError()));
            if (resolved.issue) return result.reject(std::make_exception_ptr(ACPError(-1, *resolved.issue)));
            if (!resolved.executable)
                return result.reject(std::make_exception_ptr(ACPError(-1, "agent 无法启动：请检查 AI 设置。")));
            // The handlers below keep this number. Once a later launch raises it, session() finds
            // nothing for them, so a late message cannot reach a session that has the same id on
            // the new connection.
            std::int64_t generation = ++self->generation_;
            // The connection is made after its handlers, which learn of it through this holder.
            auto holder = std::make_shared<std::weak_ptr<ACPConnection>>();
            auto requests = [self, generation, runner, holder](const std::string& method, const Json& params) -> ACPConnection::Reply {
                auto id = params.stringAt("sessionId");
                if (!id) return closedSession();
                // The handler has to return its reply, but sessions live on the main thread. The
                // promise carries the answer back, so the handler must not run on the main thread,
                // where this wait would block the very task it waits for.
                auto answered = std::make_shared<std::promise<ACPConnection::Reply>>();
                auto future = answered->get_future();
                runner->toMain([self, generation, id = *id, method, params, answered] {
                    ACPAgentSession* session = self ? self->session(id, generation) : nullptr;
                    if (!session) return answered->set_value(closedSession());
                    // A promise takes one value and throws on a second, so repeated replies from
                    // the session are ignored.
                    auto once = std::make_shared<std::once_flag>();
                    session->answer(method, params, [answered, once](ACPConnection::Reply reply) {
                        std::call_once(*once, [&] { answered->set_value(std::move(reply)); });
                    });
                });
                while (future.wait_for(answerPoll) != std::future_status::ready) {
                    // The holder is weak so that the handlers do not keep their own connection
                    // alive. An adapter that goes away ends the wait at the next poll, within
                    // about 250 ms.
                    auto connection = holder->lock();
                    if (!connection || !connection->isRunning()) return closedSession();
                }
                return future.get();
            };
            auto notifications = [self, generation, runner](const std::string& method, const Json& params) {
                // Other notifications, and updates without a session id or content, are dropped.
                // The update is copied because the posted task runs after params may be gone.
                if (method != "session/update") return;
                auto id = params.stringAt("sessionId");
                const Json* update = params.find("update");
                if (!id || !update) return;
                runner->toMain([self, generation, id = *id, update = *update] {
                    if (!self) return;
                    if (ACPAgentSession* session = self->session(id, generation)) session->receive(update);
                });
            };
            ACPConnectionPointer connection;
            try {
                // The first word is the program, replaced by the resolved executable: "node a.js
                // --x" passes "a.js" and "--x". With no words the range is empty.
                std::vector<std::string> arguments(words.begin() + (words.empty() ? 0 : 1), words.end());
                connection = ACPConnection::launch(*resolved.executable, arguments, self->root, environment, requests,
                                                   notifications);
            } catch (...) {
                return result.reject(std::current_exception());
            }
            *holder = connection;
            // The connection stores this callback, so a strong pointer in it would keep the
            // connection alive through itself.
            std::weak_ptr<ACPConnection> weak = connection;
            connection->setOnClose([self, runner, weak](const std::string& message) {
                runner->toMain([self, weak, message] {
                    auto closed = weak.lock();
                    if (self && closed) self->connectionClosed(closed, message);
                });
            });
            // Stored before the handshake ends, so that shutdown() can close an adapter that is
            // still answering "initialize".
            self->connection_ = connection;
            self->request(connection, "initialize", acpInitializeParams()).then([self, connection, result](const Outcome<Json>& answer) mutable {
                if (!answer.ok()) {
                    connection->close();
                    // Cleared only if it is still this connection; a newer launch may have put its
                    // own here.
                    if (self && self->connection_ == connection) self->connection_.reset();
                    return result.reject(answer.error());
                }
                if (!self) {
                    connection->close();
                    return result.reject(std::make_exception_ptr(CancelledError()));
                }
                // Read before resolving, so whoever waits for the connection already sees what the
                // adapter supports.
                self->readCapabilities(answer.get());
                result.resolve(connection);
            });
        });
    });
    return result;
}

// Anything missing counts as unsupported. For "list" and "close" the key alone is enough, so
// {"list": {}} means list yes and close no, while loadSession and embeddedContext must be true.
// The signal covers list and load only; as these are optional, going from unset to false counts as
// a change too.
void AgentHost::readCapabilities(const Json& result) {
    const Json* caps = result.find("agentCapabilities");
    const Json* prompt = caps ? caps->find("promptCapabilities") : nullptr;
    const Json* sessionCaps = caps ? caps->find("sessionCapabilities") : nullptr;
    embeddedContext_ = prompt && prompt->boolAt("embeddedContext").value_or(false);
    std::optional<bool> list = sessionCaps && sessionCaps->isObject() && sessionCaps->find("list") != nullptr;
    std::optional<bool> load = caps ? caps->boolAt("loadSession").value_or(false) : false;
    supportsClose_ = sessionCaps && sessionCaps->isObject() && sessionCaps->find("close") != nullptr;
    bool changed = list != supportsList_ || load != supportsLoad_;
    supportsList_ = list;
    supportsLoad_ = load;
    if (changed) emit capabilitiesChanged();
}

void AgentHost::connectionClosed(const ACPConnectionPointer& closed, const std::string& message) {
    // A late close of a replaced connection, or of one shutdown() already took out, must not end
    // the present sessions.
    if (connection_ != closed) return;
    std::vector<QPointer<ACPAgentSession>> alive;
    for (auto& [id, session] : sessions_)
        if (session) alive.push_back(session);
    // Emptied before the sessions are told, so hostClosed() may register a session again without
    // disturbing a loop over the map. The QPointers skip sessions destroyed by an earlier call.
    sessions_.clear();
    for (auto& session : alive)
        if (session) session->hostClosed(message);
}

void AgentHost::registerSession(const std::string& id, ACPAgentSession* session) { sessions_[id] = session; }

ACPAgentSession* AgentHost::session(const std::string& id, std::int64_t generation) const {
    if (generation != generation_) return nullptr;
    auto found = sessions_.find(id);
    // A session that was destroyed without being closed leaves a null QPointer, so the result is
    // null for it as well.
    return found == sessions_.end() ? nullptr : found->second.data();
}

void AgentHost::closeSession(const std::string& id) {
    // An id that is not registered ends here, so closing twice sends one request at most. The
    // session is forgotten even if the adapter cannot be told, and the adapter's answer is
    // ignored.
    if (sessions_.erase(id) == 0) return;
    if (!supportsClose_ || !isRunning()) return;
    request(connection_, "session/close", Json::object({{"sessionId", id}})).then([](const Outcome<Json>&) {});
}

void AgentHost::shutdown() {
    // Raised first, so a launch still resolving its command finds itself cancelled when it returns
    // to the main thread.
    ++launchToken_;
    if (launching_) {
        auto cancelled = *launching_;
        // Emptied before rejecting, so a callback that calls connect() again starts a new launch
        // instead of joining the cancelled one.
        launching_.reset();
        cancelled.reject(std::make_exception_ptr(CancelledError()));
    }
    sessions_.clear();
    if (connection_) {
        // Taken out of the member before closing, so connectionClosed() no longer matches it and
        // the sessions get no hostClosed() from a deliberate shutdown.
        auto connection = std::move(connection_);
        connection_.reset();
        connection->close();
    }
}

Deferred<Json> AgentHost::request(const ACPConnectionPointer& connection, const std::string& method, Json params) {
    Deferred<Json> result;
    // The request is issued on the calling thread; only the wait for its answer moves to the new
    // one.
    auto future = std::make_shared<std::future<Json>>(connection->requestAsync(method, std::move(params)));
    TaskRunner* runner = &runner_;
    // A prompt can run for many minutes: its wait holds a thread of its own, not one of the pool's.
    std::thread([future, runner, result]() mutable {
        // Success and failure both become a task for the main thread, so callbacks on the result
        // run there. The detached thread does not use this host and may outlive it, but the runner
        // must still exist when the answer comes.
        std::function<void()> deliver;
        try {
            Json value = future->get();
            deliver = [result, value = std::move(value)]() mutable { result.resolve(std::move(value)); };
        } catch (...) {
            deliver = [result, error = std::current_exception()]() mutable { result.reject(error); };
        }
        runner->toMain(std::move(deliver));
    }).detach();
    return result;
}

} // namespace tovak
