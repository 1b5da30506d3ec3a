#pragma once
// The app's client of the background terminal service (tovak-pty). Every exchange is a short,
// blocking request-and-reply conversation over a fresh connection, bounded by fixed time-outs, and
// all of them run one at a time on the client's serial queue: the client caches nothing and keeps
// no connection open, so a service that is not running simply has no sessions. Only opening a
// session starts the service; listing, ending and shutting down never do.
//
// The one long-lived connection, that of an attached card, is handed out in `Opened` and becomes a
// TerminalConnection in the card.
#include "TovakCore/base/Executor.h"
#include "TovakCore/pty/PTYEndpoint.h"
#include "TovakCore/pty/PTYProtocol.h"
#include "TovakCore/pty/PTYStream.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovak {

class TerminalService {
public:
    // Bound of every frame sent or awaited in a conversation.
    static constexpr std::chrono::milliseconds frameTimeout{500};
    // Bound of the wait for the service to go away after a shutdown request.
    static constexpr std::chrono::milliseconds shutdownTimeout{4000};
    // Longest command summary, in user-perceived characters.
    static constexpr size_t commandSummaryLimit = 60;

    struct Opened {
        std::shared_ptr<PTYStream> stream; // connected and past the hello
        PTYProtocol::Session info;
    };

    struct ListedSession {
        PTYProtocol::Session info;
        std::optional<std::string> directory;   // only for sessions that still run
        std::optional<std::string> commandLine; // one-line summary of the foreground program
    };

    struct Listing {
        std::vector<PTYProtocol::Session> sessions;
        bool sharesCoalition = false;
    };

    // Why an open did not give a session. The card decides what to show from the wrapped error.
    struct OpenFailure {
        enum class Kind {
            unavailable, // neither reachable nor startable (or the hello of a new session failed): nothing created
            rejected,    // the service refused: another protocol version, or a failure frame
            uncertain,   // the conversation broke after the service may have acted
        };
        Kind kind = Kind::unavailable;
        std::exception_ptr error;
        // The wrapped error's user-facing sentence.
        std::string description;
        // The wrapped error when it is the protocol's own.
        std::optional<PTYProtocol::Failure> protocolFailure;

        static OpenFailure wrap(Kind kind, std::exception_ptr error);
        bool isIncompatible() const {
            return protocolFailure && protocolFailure->kind() == PTYProtocol::Failure::Case::incompatible;
        }
    };

    using OpenResult = std::variant<Opened, OpenFailure>;

    // `helper` is the tovak-pty program to start when nothing listens (nothing: opening fails with
    // "找不到 tovak-pty").
    TerminalService(const std::string& settingsDirectory, std::optional<std::string> helper);

    // tovak-pty beside the running program, when it is there and executable.
    static std::optional<std::string> helperURL();

    const PTYEndpoint& endpoint() const { return endpoint_; }
    const std::optional<std::string>& helper() const { return helper_; }
    SerialExecutor& queue() const { return *queue_; }

    // Creates the session (or, with reattach, finds the one with the request's id) on the queue
    // and calls `completion` on `context`'s thread later; nothing is called once `context` is gone.
    void open(const PTYProtocol::Create& request, bool reattach, QObject* context,
              std::function<void(OpenResult)> completion) const;

    // The blocking conversations below are meant to run on `queue()` (queue().run(...)).
    // Throws PTYProtocol::Failure and POSIXError.
    Listing listSessions() const;
    // listSessions with each session's folder and command line.
    std::vector<ListedSession> listedSessions(bool* sharesCoalition = nullptr) const;
    std::optional<Opened> openExisting(const Uuid& id) const;
    void kill(const std::vector<Uuid>& ids) const;
    // With force the service must speak our version; without, it must speak `ifVersion`.
    void shutdown(std::int64_t ifVersion, bool force) const;

    // The foreground program's argument vector in one line of at most 60 characters.
    static std::optional<std::string> commandSummary(std::optional<std::int32_t> pid);
    // The same from an argument vector (what commandSummary reads from the process table).
    static std::optional<std::string> commandSummary(const std::vector<std::string>& arguments);

    // The conversation of an open, without the queue hop (exposed for the queue and for tests).
    OpenResult openNow(const PTYProtocol::Create& request, bool reattach) const;

private:
    // Connects and says hello; nothing when nothing listens. Throws incompatible for another version.
    std::optional<PTYPeer> greeted() const;
    static std::vector<PTYProtocol::Session> listExchange(PTYPeer& peer);

    PTYEndpoint endpoint_;
    std::optional<std::string> helper_;
    std::unique_ptr<SerialExecutor> queue_;
};

} // namespace tovak
