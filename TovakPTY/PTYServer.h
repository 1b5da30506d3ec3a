#pragma once
// The heart of tovak-pty: the listening socket, the connected clients, the sessions (shells on
// pseudo-terminals) and the one poll loop that moves every byte between them.
#include "TovakCore/pty/PTYProtocol.h"
#include "TovakCore/pty/PTYRingBuffer.h"
#include "TovakCore/pty/PTYStream.h"

#include <sys/ioctl.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tovak {

// Bytes consumed from the front; the front is dropped lazily so a partial write costs no shift
// of the whole queue.
class ByteQueue {
public:
    size_t size() const { return data_.size() - head_; }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return std::string_view(data_).substr(head_); }
    void append(std::string_view bytes);
    // Appends one encoded frame; false when it cannot be encoded (too large).
    bool appendFrame(PTYProtocol::Kind kind, std::string_view head, std::string_view tail = {});
    void consume(size_t count);
    void clear();

private:
    void compact();
    std::string data_;
    size_t head_ = 0;
};

class PTYServer {
public:
    // A point on the clock that keeps running while the computer sleeps.
    using Instant = std::chrono::nanoseconds;
    static Instant now();

    static constexpr size_t clientLimit = 80;
    static constexpr size_t queueLimit = 4'198'400; // four frames of the largest size
    // While an attached client still has this much output to take, its session's terminal is
    // not read: the program then waits on its terminal instead of the client being dropped for
    // a full queue. A client that takes nothing of its queue for the stall time is dropped, so a
    // hung or stopped client cannot hold its programs back for good.
    static constexpr size_t outputBackpressure = 1'049'600;
    static constexpr int defaultStallMilliseconds = 5'000;

    struct Client {
        explicit Client(std::shared_ptr<PTYStream> s) : stream(std::move(s)) {}
        std::shared_ptr<PTYStream> stream;
        PTYProtocol::Decoder decoder;
        ByteQueue outgoing;
        std::optional<bool> compatible;
        bool closed = false;
        // Since when queued frames have waited without any of them being taken; absent while the
        // queue is empty or the client is taking it.
        std::optional<Instant> waitingSince;

        // Queues one frame; a frame that cannot be encoded is dropped, and a queue that would
        // pass the limit closes the client instead.
        void send(PTYProtocol::Kind kind, std::string_view payload);
        void sendBytes(PTYProtocol::Kind kind, const Uuid& id, std::string_view data);
    };

    struct Session {
        struct Restore {
            Instant when;
            winsize size;
        };

        Uuid id;
        std::string projectRoot;
        pid_t pid = 0;
        double createdAt = 0; // seconds since 2001
        std::shared_ptr<PTYStream> master;
        PTYRingBuffer output{PTYProtocol::replayLimit};
        ByteQueue input;
        std::weak_ptr<Client> attached;
        std::weak_ptr<Client> killRequester;
        std::optional<int> exitCode;
        bool removeAfterExit = false;
        std::optional<Instant> killAt;
        std::set<pid_t> groupsAtClose;
        std::optional<Restore> restoreSize;
        winsize size{};

        // Checks the request and starts its program; throws PTYProtocol::Failure::service
        // ("终端启动参数不正确") or POSIXError.
        static std::shared_ptr<Session> start(const PTYProtocol::Create& request);

        PTYProtocol::Session record() const;
        void drainOutput(const std::shared_ptr<PTYStream>& from);
        void nudgeRedraw();
        void close();
        std::set<pid_t> processGroups() const;
        void tick(Instant now);
        // The removal rule: killed or shut down, reaped, and its kill sequence over.
        bool finished() const { return removeAfterExit && exitCode && !killAt; }
        // The attached client while it is connected and open.
        std::shared_ptr<Client> attachedClient() const;
    };

    // Opens the listener. Throws POSIXError, FileError or PTYProtocol::Failure::service
    // ("后台终端接入路径已被占用").
    PTYServer(const std::string& socketPath, const std::string& runDirectory, int idleMilliseconds,
              int stallMilliseconds = defaultStallMilliseconds);
    // Removes the socket file and the locator.
    ~PTYServer();
    PTYServer(const PTYServer&) = delete;
    PTYServer& operator=(const PTYServer&) = delete;

    // Runs passes until the service ends; throws POSIXError when poll fails.
    void run();
    void beginShutdown();
    bool isShuttingDown() const { return shutdownDeadline_.has_value(); }
    int pollTimeout(Instant now) const;
    void acceptClient();
    // One request of a client; a throw makes the loop drop that client.
    void handle(PTYProtocol::Kind kind, std::string_view payload, const std::shared_ptr<Client>& client);
    void reapChildren();

private:
    // Unlinks the socket (and locator) and closes the listener, so no connection can wait
    // unanswered while the service ends.
    void closeListener();
    // Drops every client whose queue has waited untaken for the stall time.
    void dropStalledClients(Instant now);
    std::int64_t runningCount() const;
    void handleCreate(std::string_view payload, const std::shared_ptr<Client>& client);
    void handleAttach(std::string_view payload, const std::shared_ptr<Client>& client);
    void handleInput(std::string_view payload, const std::shared_ptr<Client>& client);
    void handleResize(std::string_view payload, const std::shared_ptr<Client>& client);
    void handleKill(std::string_view payload, const std::shared_ptr<Client>& client);

    std::shared_ptr<PTYStream> listener_;
    std::string socketPath_;
    std::optional<std::string> locator_;
    Instant idleTime_;
    Instant stallTime_;
    std::map<int, std::shared_ptr<Client>> clients_;
    std::map<Uuid, std::shared_ptr<Session>> sessions_;
    Instant emptySince_;
    std::optional<Instant> shutdownDeadline_;
    bool socketRemoved_ = false;
};

} // namespace tovak
