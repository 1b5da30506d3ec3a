#pragma once
#include "TovakCore/agent/AgentProcess.h"
#include "TovakCore/base/Error.h"
#include "TovakCore/base/Json.h"

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovak {

// An error of the Agent Client Protocol: an error reply from the agent, or the agent's exit.
// what() is `message` unchanged.
class ACPError : public LocalizedError {
public:
    ACPError(std::int64_t code, std::string message);
    std::int64_t code;
    std::string message;
    friend bool operator==(const ACPError& a, const ACPError& b) { return a.code == b.code && a.message == b.message; }
};

// The client end of the Agent Client Protocol: JSON-RPC 2.0 with an agent adapter over its
// standard input and output, one compact message per line. It knows no method: it numbers and
// matches requests, hands every message from the agent to one of two handlers, answers the
// agent's requests with what the request handler returns, keeps the tail of the agent's standard
// error for error texts, and fails every waiting request when the agent goes away.
//
// Threads: one reader thread "acp-read" per connection delivers notifications in order and
// completes waiting requests; a second thread keeps the standard error tail; each request from
// the agent is answered on a thread of its own. Handlers are called from those threads.
class ACPConnection : public std::enable_shared_from_this<ACPConnection> {
public:
    // What the request handler answers: a result, or an error reply.
    using Reply = std::variant<Json, ACPError>;
    using RequestHandler = std::function<Reply(const std::string& method, const Json& params)>;
    using NotificationHandler = std::function<void(const std::string& method, const Json& params)>;
    using CloseHandler = std::function<void(const std::string& text)>;

    static constexpr std::int64_t exitErrorCode = -32000;
    // A longer line from the agent closes the connection: an agent that never ends its line must
    // not grow our memory without end.
    static constexpr size_t maxLineBytes = size_t(64) << 20;
    static constexpr size_t errorTailCapacity = 4000;
    static constexpr size_t shownErrorTailBytes = 600;

    // Starts the adapter with exactly `environment` and returns a running connection. Throws
    // FileError when the process cannot be started.
    static std::shared_ptr<ACPConnection> launch(const std::string& executable, const std::vector<std::string>& arguments,
                                                 const std::string& directory,
                                                 const std::map<std::string, std::string>& environment,
                                                 RequestHandler requests, NotificationHandler notifications);

    // A connection over descriptors that already exist; it owns and closes them. start() must follow.
    static std::shared_ptr<ACPConnection> create(int reading, int writing, std::shared_ptr<AgentProcess> process,
                                                 RequestHandler requests, NotificationHandler notifications);

    ~ACPConnection();
    ACPConnection(const ACPConnection&) = delete;
    ACPConnection& operator=(const ACPConnection&) = delete;

    // Starts the reader thread; only the first call does anything.
    void start();

    // Sends a request and waits for its result (null when the reply has none). Throws ACPError
    // for an error reply or when the connection is or becomes closed. No time-out.
    Json request(const std::string& method, Json params);
    // The same, without waiting: the future holds the result or the ACPError.
    std::future<Json> requestAsync(const std::string& method, Json params);

    // Sends a notification; never fails; dropped on a closed connection.
    void notify(const std::string& method, Json params);

    // Stops the agent (its whole process group: SIGTERM, then SIGKILL after a grace, and reaps
    // it in the background) and finishes the connection. Safe to call more than once.
    void close();

    bool isRunning() const;
    // The readable tail of the agent's standard error: its last 600 bytes, cut sequences
    // replaced, trimmed.
    std::string stderrTail() const;

    // Told once, with the standard error tail (or the reason the connection was cut), when the
    // connection finishes. Set right after launch; a finish before that tells nobody.
    void setOnClose(CloseHandler handler);

    // The agent's process id; nothing for a connection over bare descriptors.
    std::optional<pid_t> processIdentifier() const;
    // The agent process, for waiting on its end.
    std::shared_ptr<AgentProcess> process() const { return process_; }

private:
    ACPConnection(int reading, int writing, std::shared_ptr<AgentProcess> process, RequestHandler requests,
                  NotificationHandler notifications);

    void readLoop();
    void handleLine(std::string_view line);
    void handleMessage(const Json& message);
    void answer(const Json& id, const std::string& method, const Json& params);
    bool send(const Json& message);
    bool writeLine(std::string_view line);
    void finish(const std::optional<std::string>& failure);
    void signalWake();
    void appendErrors(const char* data, size_t size);
    void markErrorsEnded();
    static void readErrors(std::weak_ptr<ACPConnection> connection, int fd);

    int input_;                                  // read end of the agent's standard output
    int output_;                                 // write end of the agent's standard input
    int wake_ = -1;                              // eventfd: tells a blocked writer the connection closes
    const std::shared_ptr<AgentProcess> process_;
    const RequestHandler handleRequest_;
    const NotificationHandler handleNotification_;

    // Guards nextID_, waiting_, closed_, finished_, errorTail_, onClose_. Never held while a
    // handler runs, a caller resumes or bytes go to the agent.
    mutable std::mutex lock_;
    std::int64_t nextID_ = 1;
    std::map<std::int64_t, std::promise<Json>> waiting_;
    bool closed_ = false;
    bool finished_ = false;
    std::string errorTail_;
    bool errorsEnded_ = true;
    std::condition_variable errorsEndedChanged_;
    CloseHandler onClose_;
    bool started_ = false;

    // Serialises writes so that messages from several threads stay whole. Separate from lock_:
    // a writer blocked on a full pipe must never stop the reader from completing requests.
    std::mutex writeMutex_;
};

} // namespace tovak
