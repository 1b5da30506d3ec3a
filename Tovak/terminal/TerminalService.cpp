/*
 * Talks to the background terminal service over a local connection, to open, list, end and shut
 * down. Each conversation connects, exchanges hellos and then sends its request; the querying ones
 * and kill share greeted for the first two steps, while openNow and shutdown do their own because
 * they treat failures or versions differently. open wraps openNow for the serial queue and passes
 * the result back to the caller's thread. Errors leave openNow as an OpenFailure value, but leave
 * the other conversations as exceptions.
 */
#include "Tovak/terminal/TerminalService.h"

#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/services/ServiceScanner.h"

#include <QMetaObject>

namespace tovak {

using Kind = PTYProtocol::Kind;
using Failure = PTYProtocol::Failure;

// Rethrows the stored exception to find out its type. The error must not be null, because
// std::rethrow_exception requires a real exception. Anything that is neither a Failure nor a
// std::exception gets the sentence for a lost connection.
TerminalService::OpenFailure TerminalService::OpenFailure::wrap(Kind kind, std::exception_ptr error) {
    OpenFailure failure;
    failure.kind = kind;
    failure.error = error;
    try {
        std::rethrow_exception(error);
    } catch (const Failure& f) {
        failure.protocolFailure = f;
        failure.description = f.description();
    } catch (const std::exception& e) {
        failure.description = e.what();
    } catch (...) {
        failure.description = Failure::disconnected().description();
    }
    return failure;
}

TerminalService::TerminalService(const std::string& settingsDirectory, std::optional<std::string> helper)
    : endpoint_(settingsDirectory), helper_(std::move(helper)), queue_(std::make_unique<SerialExecutor>()) {}

std::optional<std::string> TerminalService::helperURL() { return PTYEndpoint::bundledHelper(); }

void TerminalService::open(const PTYProtocol::Create& request, bool reattach, QObject* context,
                           std::function<void(OpenResult)> completion) const {
    QPointer<QObject> target(context);
    queue_->post([this, request, reattach, target, completion = std::move(completion)]() mutable {
        // Kept behind a shared pointer so that the lambda below can be copied while the result
        // itself is moved out, once, into the completion.
        auto result = std::make_shared<OpenResult>(openNow(request, reattach));
        if (!target) return;
        QMetaObject::invokeMethod(
            target.data(),
            [target, result, completion = std::move(completion)] {
                // Tested again because the context may have gone between the posting of this call
                // and its turn in the event loop.
                if (target) completion(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

// The kind of failure depends on how far the conversation got. Up to the hello nothing has been
// requested, so a new session cannot exist yet; once create may have gone out, only a refusal by
// the service rules one out.
TerminalService::OpenResult TerminalService::openNow(const PTYProtocol::Create& request, bool reattach) const {
    std::shared_ptr<PTYStream> stream;
    try {
        stream = endpoint_.connectOrLaunch(helper_);
    } catch (...) {
        return OpenFailure::wrap(OpenFailure::Kind::unavailable, std::current_exception());
    }
    PTYPeer peer(stream);
    try {
        peer.hello(PTYProtocol::version).requireCompatibility();
    } catch (const Failure& f) {
        // A version mismatch is a clear answer, hence rejected. Any other failed hello leaves a
        // new session uncreated, but with reattach the old session may well still be running, so
        // that case is uncertain.
        auto kind = f.kind() == Failure::Case::incompatible
                        ? OpenFailure::Kind::rejected
                        : (reattach ? OpenFailure::Kind::uncertain : OpenFailure::Kind::unavailable);
        return OpenFailure::wrap(kind, std::current_exception());
    } catch (...) {
        return OpenFailure::wrap(reattach ? OpenFailure::Kind::uncertain : OpenFailure::Kind::unavailable,
                                 std::current_exception());
    }
    try {
        // When the id is not in the list, control falls through to create with the same request,
        // so reattach can end in a new session.
        if (reattach) {
            for (const PTYProtocol::Session& session : listExchange(peer))
                if (session.id == request.id) return Opened{stream, session};
        }
        peer.send(PTYProtocol::Frame::json(Kind::create, request), frameTimeout);
        PTYProtocol::Frame answer = peer.next(frameTimeout);
        if (answer.kind != Kind::created) throw Failure::malformedFrame();
        return Opened{stream, answer.decode<PTYProtocol::Session>()};
    } catch (const Failure& f) {
        // A time-out or a broken connection here does not tell whether the session was made, so
        // everything but a service failure is uncertain.
        auto kind = f.kind() == Failure::Case::service ? OpenFailure::Kind::rejected : OpenFailure::Kind::uncertain;
        return OpenFailure::wrap(kind, std::current_exception());
    } catch (...) {
        return OpenFailure::wrap(OpenFailure::Kind::uncertain, std::current_exception());
    }
}

std::optional<PTYPeer> TerminalService::greeted() const {
    std::shared_ptr<PTYStream> stream = endpoint_.connect();
    if (!stream) return std::nullopt;
    PTYPeer peer(stream);
    peer.hello(PTYProtocol::version).requireCompatibility();
    return peer;
}

// Expects the sessions frame to be the very next one, so it suits a connection on which nothing
// else is due. The peer stays usable afterwards: openNow sends create on it, and openExisting
// hands its stream out.
std::vector<PTYProtocol::Session> TerminalService::listExchange(PTYPeer& peer) {
    peer.send(PTYProtocol::Frame(Kind::list), frameTimeout);
    PTYProtocol::Frame answer = peer.next(frameTimeout);
    if (answer.kind != Kind::sessions) throw Failure::malformedFrame();
    return answer.decode<std::vector<PTYProtocol::Session>>();
}

TerminalService::Listing TerminalService::listSessions() const {
    std::optional<PTYPeer> peer = greeted();
    // No listener is not an error: the caller gets an empty listing, just as from a service
    // without sessions.
    if (!peer) return {};
    Listing listing;
    listing.sessions = listExchange(*peer);
    listing.sharesCoalition = peer->stream()->peerSharesResourceCoalition();
    return listing;
}

std::vector<TerminalService::ListedSession> TerminalService::listedSessions(bool* sharesCoalition) const {
    Listing listing = listSessions();
    if (sharesCoalition) *sharesCoalition = listing.sharesCoalition;
    std::vector<ListedSession> result;
    result.reserve(listing.sessions.size());
    for (PTYProtocol::Session& session : listing.sessions) {
        ListedSession listed;
        if (!session.exitCode) listed.directory = ServiceScanner::workingDirectory(session.shellPid);
        listed.commandLine = commandSummary(session.foregroundPid);
        // The move comes last, because the lines above still read the exit code and the process
        // ids from session.
        listed.info = std::move(session);
        result.push_back(std::move(listed));
    }
    return result;
}

std::optional<TerminalService::Opened> TerminalService::openExisting(const Uuid& id) const {
    std::optional<PTYPeer> peer = greeted();
    if (!peer) return std::nullopt;
    for (const PTYProtocol::Session& session : listExchange(*peer))
        if (session.id == id) return Opened{peer->stream(), session};
    return std::nullopt;
}

void TerminalService::kill(const std::vector<Uuid>& ids) const {
    std::optional<PTYPeer> peer = greeted();
    if (!peer) return;
    // The requests go out back to back without waiting for replies; the list sent after them
    // serves as the marker for the end.
    for (const Uuid& id : ids) peer->send(PTYProtocol::Frame::json(Kind::kill, id), frameTimeout);
    // The answer to this list tells that every kill before it has been handled.
    peer->send(PTYProtocol::Frame(Kind::list), frameTimeout);
    for (;;) {
        PTYProtocol::Frame frame = peer->next(frameTimeout);
        // Sessions that end meanwhile can put exited frames ahead of the list answer, so these are
        // skipped. The time-out bounds each wait, not the whole loop.
        if (frame.kind == Kind::exited) continue;
        if (frame.kind == Kind::sessions) return;
        throw Failure::malformedFrame();
    }
}

// Does not use greeted, which insists on the current protocol version: without force, a service
// that speaks ifVersion must be reachable even if that differs from ours.
void TerminalService::shutdown(std::int64_t ifVersion, bool force) const {
    std::shared_ptr<PTYStream> stream = endpoint_.connect();
    if (!stream) return;
    PTYPeer peer(stream);
    PTYProtocol::Hello hello = peer.hello(PTYProtocol::version);
    std::int64_t required = force ? PTYProtocol::version : ifVersion;
    if (hello.protocolVersion != required) throw Failure::incompatible(hello);
    peer.send(PTYProtocol::Frame(Kind::shutdown), frameTimeout);
    try {
        // Success shows up as an exception: the service closing the connection raises
        // disconnected. Other failures are passed on, and a frame that does arrive counts as
        // malformed.
        peer.next(shutdownTimeout);
    } catch (const Failure& f) {
        if (f.kind() == Failure::Case::disconnected) return; // the service went away: done
        throw;
    }
    throw Failure::malformedFrame();
}

std::optional<std::string> TerminalService::commandSummary(std::optional<std::int32_t> pid) {
    if (!pid) return std::nullopt;
    return commandSummary(ServiceScanner::arguments(*pid));
}

// Gives nothing for a program without arguments, so {"zsh"} has no summary, while {"/usr/bin/vim",
// "a.txt"} becomes "vim a.txt". Only the first entry loses its directory part.
std::optional<std::string> TerminalService::commandSummary(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments.front().empty()) return std::nullopt;
    std::string joined;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string piece = arguments[i];
        if (i == 0) {
            size_t slash = piece.rfind('/');
            if (slash != std::string::npos) piece = piece.substr(slash + 1);
        }
        if (i) joined += ' ';
        joined += piece;
    }
    // Runs of white space (inside arguments too) become one space.
    std::string summary;
    size_t pos = 0;
    bool pendingSpace = false;
    while (pos < joined.size()) {
        size_t start = pos;
        char32_t c = nextCodePoint(joined, pos);
        if (isWhitespaceOrNewline(c)) {
            // Set only once something has been written, which drops leading space; the space
            // itself is written just before the next visible character, which drops trailing
            // space. "  a \n b " becomes "a b".
            pendingSpace = !summary.empty();
            continue;
        }
        if (pendingSpace) summary += ' ';
        pendingSpace = false;
        summary.append(joined, start, pos - start);
    }
    // Counts graphemes, not bytes, so no visible character is cut in half. A summary of 61 keeps
    // its first 59 and gains the ellipsis, 60 in all.
    if (graphemeCount(summary) > commandSummaryLimit)
        summary = graphemePrefix(summary, commandSummaryLimit - 1) + "\u2026";
    return summary;
}

} // namespace tovak
