/*
 * Keeps terminal sessions running behind a Unix socket while clients come and go. run() is a
 * single poll loop that drives the rest: frames from a client are decoded and go through handle()
 * to a session, whose queued input is written to its terminal; terminal output is added to the
 * session's replay buffer and queued for the attached client. The end of a pass reaps children,
 * fires timers and erases closed clients and finished sessions. Until then entries are just
 * flagged, so they stay valid throughout the pass. Sessions refer to clients weakly, so a lost
 * connection leaves the shell running.
 */
#include "TovakPTY/PTYServer.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Time.h"
#include "TovakCore/pty/PTYProcess.h"
#include "TovakPTY/PTYShim.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace tovak {

using Kind = PTYProtocol::Kind;
using Failure = PTYProtocol::Failure;
using Frame = PTYProtocol::Frame;
using namespace std::chrono_literals;

// MARK: ByteQueue

void ByteQueue::append(std::string_view bytes) {
    compact();
    data_.append(bytes);
}

bool ByteQueue::appendFrame(Kind kind, std::string_view head, std::string_view tail) {
    compact();
    return Frame::appendEncoded(data_, kind, head, tail);
}

void ByteQueue::consume(size_t count) {
    head_ += std::min(count, size());
    if (head_ == data_.size()) clear();
}

void ByteQueue::clear() {
    data_.clear();
    head_ = 0;
}

void ByteQueue::compact() {
    // Drop the consumed front only once it is the larger part, so each byte moves at most once.
    if (head_ > 0 && head_ >= data_.size() / 2) {
        // With 60 of 100 bytes consumed the other 40 move to the front; with 40 consumed nothing
        // moves yet.
        data_.erase(0, head_);
        head_ = 0;
    }
}

// MARK: Client

void PTYServer::Client::send(Kind kind, std::string_view payload) {
    // An oversized payload is dropped and the connection kept, but a full queue closes the client,
    // which bounds the memory a slow reader can hold. Setting closed is enough: run() erases the
    // client at the end of the pass.
    if (closed) return;
    if (payload.size() + 1 > static_cast<size_t>(Frame::maxLength)) return;
    if (outgoing.size() + payload.size() + 5 > queueLimit) {
        closed = true;
        return;
    }
    outgoing.appendFrame(kind, payload);
}

void PTYServer::Client::sendBytes(Kind kind, const Uuid& id, std::string_view data) {
    if (closed) return;
    size_t payload = 16 + data.size();
    if (payload + 1 > static_cast<size_t>(Frame::maxLength)) return;
    if (outgoing.size() + payload + 5 > queueLimit) {
        closed = true;
        return;
    }
    outgoing.appendFrame(kind, id.rawView(), data);
}

// MARK: Sessions

PTYServer::Instant PTYServer::now() { return Instant(boottimeNanoseconds()); }

namespace {

bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

void setWindowSize(const std::shared_ptr<PTYStream>& master, const winsize& size) {
    if (master) ::ioctl(master->descriptor(), TIOCSWINSZ, &size);
}

} // namespace

std::shared_ptr<PTYServer::Session> PTYServer::Session::start(const PTYProtocol::Create& request) {
    bool valid = !request.argv.empty() && request.argv.front().starts_with("/") && request.projectRoot.starts_with("/") &&
                 request.cwd.starts_with("/") && !hasNul(request.projectRoot) && !hasNul(request.cwd) &&
                 request.cols != 0 && request.rows != 0;
    for (const auto& a : request.argv) valid = valid && !hasNul(a);
    for (const auto& [name, value] : request.env) {
        // A name holding '=' would split in the wrong place: name A=B with value c becomes A=B=c,
        // read as A.
        valid = valid && !name.empty() && name.find('=') == std::string::npos && !hasNul(name) && !hasNul(value);
    }
    if (!valid) throw Failure::service("终端启动参数不正确");

    auto session = std::make_shared<Session>();
    session->id = request.id;
    session->projectRoot = request.projectRoot;
    session->size = winsize{request.rows, request.cols, 0, 0};

    std::vector<std::string> envStrings;
    std::vector<char*> argv, envp;
    try {
        envStrings.reserve(request.env.size());
        for (const auto& [name, value] : request.env) envStrings.push_back(name + "=" + value);
        for (const auto& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Pointers are taken once envStrings has its final size, because growing it could move the
        // strings. The strings must outlive the fork call below.
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        throw PTYStream::systemError(ENOMEM);
    }

    int masterFd = -1;
    pid_t pid = tovak_fork_pty(&masterFd, request.cwd.c_str(), argv.data(), envp.data(), &session->size);
    if (pid < 1) throw PTYStream::systemError(errno);
    auto master = std::make_shared<PTYStream>(masterFd);
    try {
        // The child is already running here and no session owns it yet, so on failure it has to be
        // killed and reaped on the spot.
        PTYStream::configure(masterFd, false);
    } catch (...) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw;
    }
    session->master = std::move(master);
    session->pid = pid;
    session->createdAt = toReferenceDate(unixNow());
    return session;
}

// A client flagged closed but not yet erased counts as gone, so its full queue no longer holds the
// terminal back.
std::shared_ptr<PTYServer::Client> PTYServer::Session::attachedClient() const {
    std::shared_ptr<Client> client = attached.lock();
    return client && !client->closed ? client : nullptr;
}

PTYProtocol::Session PTYServer::Session::record() const {
    PTYProtocol::Session r;
    r.id = id;
    r.projectRoot = projectRoot;
    r.shellPid = pid;
    r.exitCode = exitCode;
    r.createdAt = createdAt;
    if (master) {
        // While the foreground group is not the shell's own, a program is running there and is
        // reported alone. Otherwise a background job is looked up, as long as the shell has not
        // exited.
        pid_t foreground = ::tcgetpgrp(master->descriptor());
        if (foreground > 0 && foreground != pid) {
            r.foregroundPid = foreground;
            r.foregroundName = PTYProcess::name(foreground);
            return r;
        }
    }
    if (!exitCode) r.backgroundJobName = PTYProcess::backgroundJob(pid);
    return r;
}

// Reads at most 16 chunks so that one busy terminal cannot hold up the loop. An empty chunk or an
// error drops the master; no chunk means nothing is waiting. Output goes to the replay buffer even
// with no client attached, so a later attach can show it.
void PTYServer::Session::drainOutput(const std::shared_ptr<PTYStream>& from) {
    for (int i = 0; i < 16; ++i) {
        std::optional<std::string> bytes;
        try {
            bytes = from->readAvailable();
        } catch (const std::exception&) {
            master.reset();
            return;
        }
        if (!bytes) return;
        if (bytes->empty()) {
            master.reset();
            return;
        }
        output.append(*bytes);
        if (std::shared_ptr<Client> client = attachedClient()) client->sendBytes(Kind::output, id, *bytes);
    }
}

// Setting an unchanged size sends no signal, so the terminal is made one row shorter and tick()
// restores it 40 ms later: 24 rows become 23, then 24 again. size keeps the true value throughout.
// A single row is left alone, since it would shrink to none.
void PTYServer::Session::nudgeRedraw() {
    if (size.ws_row < 2) return;
    if (master) {
        winsize smaller = size;
        smaller.ws_row = static_cast<unsigned short>(size.ws_row - 1);
        setWindowSize(master, smaller);
    }
    restoreSize = Restore{now() + 40ms, size};
}

// Jobs have process groups of their own but share the shell's session id, which is its pid. A
// process that started its own session is not found.
std::set<pid_t> PTYServer::Session::processGroups() const {
    std::set<pid_t> groups;
    for (pid_t p : PTYProcess::userProcessIds()) {
        if (p <= 0 || ::getsid(p) != pid) continue;
        pid_t group = ::getpgid(p);
        if (group > 0) groups.insert(group);
    }
    return groups;
}

// Asks the session to end; tick() finishes the job. The hangup goes to the groups found now, and
// they are remembered so that tick() can tell when they are gone. What is left after 2 s is
// killed. Calling it again while closing, or after the shell exited, just keeps the removal flag
// set.
void PTYServer::Session::close() {
    removeAfterExit = true;
    if (exitCode || killAt) return;
    groupsAtClose = processGroups();
    if (master) {
        pid_t foreground = ::tcgetpgrp(master->descriptor());
        if (foreground > 0 && foreground != pid) groupsAtClose.insert(foreground);
    }
    for (pid_t group : groupsAtClose) ::kill(-group, SIGHUP);
    if (!groupsAtClose.count(pid)) ::kill(pid, SIGHUP);
    input.clear();
    killAt = now() + 2s;
}

void PTYServer::Session::tick(Instant now) {
    if (restoreSize && now >= restoreSize->when) {
        winsize restored = restoreSize->size;
        restoreSize.reset();
        setWindowSize(master, restored);
    }
    if (!killAt) return;
    // Before the deadline the terminal stays open until the shell has been reaped and neither the
    // remembered groups nor other processes of the session remain; then closing ends early.
    if (now < *killAt) {
        if (!exitCode) return;
        for (pid_t group : groupsAtClose) {
            if (::kill(-group, 0) == 0) return;
        }
        if (!processGroups().empty()) return;
        master.reset();
        killAt.reset();
        return;
    }
    // Listed afresh to include groups started since close(). For a shell killed here, the exit
    // code is filled in later by reapChildren().
    std::set<pid_t> groups = processGroups();
    for (pid_t group : groups) ::kill(-group, SIGKILL);
    if (!exitCode && !groups.count(pid)) ::kill(pid, SIGKILL);
    master.reset();
    killAt.reset();
}

// MARK: Listener

PTYServer::PTYServer(const std::string& socketPath, const std::string& runDirectory, int idleMilliseconds,
                     int stallMilliseconds)
    : socketPath_(socketPath), idleTime_(std::chrono::milliseconds(idleMilliseconds)),
      stallTime_(std::chrono::milliseconds(stallMilliseconds)), emptySince_(now()) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw PTYStream::systemError(errno);
    listener_ = std::make_shared<PTYStream>(fd);
    PTYStream::configure(fd, true);

    struct stat st;
    if (::lstat(socketPath.c_str(), &st) == 0) {
        // Only a socket of our own (one a crashed service left) may be replaced.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) throw Failure::service("后台终端接入路径已被占用");
        if (::unlink(socketPath.c_str()) != 0) throw PTYStream::systemError(errno);
    }
    int rc = PTYStream::withAddress(socketPath, [&](const sockaddr* address, socklen_t length) {
        return ::bind(fd, address, length);
    });
    if (rc != 0) throw PTYStream::systemError(errno);
    // The destructor does not run when the constructor throws, so from bind onward a failure has
    // to remove the socket file itself.
    auto failAfterBind = [&](int error) {
        ::unlink(socketPath.c_str());
        throw PTYStream::systemError(error);
    };
    if (::chmod(socketPath.c_str(), 0600) != 0) failAfterBind(errno);
    std::string defaultPath = joinPath(runDirectory, "pty.sock");
    if (socketPath != defaultPath) {
        std::string locator = joinPath(runDirectory, "pty.path");
        try {
            writeFileAtomically(locator, socketPath, 0600);
        } catch (...) {
            ::unlink(socketPath.c_str());
            throw;
        }
        locator_ = locator;
    }
    // Listening starts last: until then connections are refused, so no client gets in before the
    // file mode and the locator are set.
    if (::listen(fd, 32) != 0) {
        int e = errno;
        if (locator_) ::unlink(locator_->c_str());
        failAfterBind(e);
    }
}

PTYServer::~PTYServer() { closeListener(); }

void PTYServer::closeListener() {
    // The paths are removed once. A second unlink, from the destructor, could delete the socket of
    // a service started there meanwhile.
    if (!socketRemoved_) {
        socketRemoved_ = true;
        ::unlink(socketPath_.c_str());
        if (locator_) ::unlink(locator_->c_str());
    }
    listener_.reset();
}

void PTYServer::beginShutdown() {
    if (shutdownDeadline_) return;
    // One second more than the 2 s close() grants, leaving time to reap the shells and send their
    // exit frames.
    shutdownDeadline_ = now() + 3s;
    closeListener();
    for (auto& [id, session] : sessions_) session->close();
}

int PTYServer::pollTimeout(Instant now) const {
    // The wait is capped at 250 ms so that a child's exit is noticed even when no descriptor
    // reports it.
    Instant target = now + 250ms;
    if (sessions_.empty() && clients_.empty()) target = std::min(target, emptySince_ + idleTime_);
    for (const auto& [id, session] : sessions_) {
        if (session->restoreSize) target = std::min(target, session->restoreSize->when);
        if (session->killAt) target = std::min(target, *session->killAt);
    }
    for (const auto& [fd, client] : clients_) {
        if (client->waitingSince) target = std::min(target, *client->waitingSince + stallTime_);
    }
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(target - now).count();
    // Raised to at least 1: a target 0.4 ms away truncates to 0, and poll would spin until it is
    // reached.
    return milliseconds < 1 ? 1 : static_cast<int>(milliseconds);
}

void PTYServer::acceptClient() {
    if (!listener_) return;
    int fd = ::accept4(listener_->descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (clients_.size() >= clientLimit || !PTYStream::isSameUser(fd)) {
        ::close(fd);
        return;
    }
    try {
        PTYStream::configure(fd, true);
    } catch (const std::exception&) {
        ::close(fd);
        return;
    }
    clients_[fd] = std::make_shared<Client>(std::make_shared<PTYStream>(fd));
}

// MARK: Loop

void PTYServer::run() {
    struct SessionEntry {
        std::shared_ptr<Session> session;
        std::shared_ptr<PTYStream> master;
        bool reading;
    };
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Client>> clientSnapshot;
    std::vector<SessionEntry> sessionSnapshot;

    for (;;) {
        Instant passStart = now();
        if (tovak_pty_shutdown_requested()) beginShutdown();

        if (!sessions_.empty() || !clients_.empty()) {
            emptySince_ = passStart;
        } else if (passStart >= emptySince_ + idleTime_) {
            closeListener();
            return;
        }
        // A session still open keeps the loop going even past the deadline. Without sessions, the
        // loop ends when the clients' queues are sent or the deadline has passed, so a client that
        // stops reading cannot block the exit.
        if (shutdownDeadline_ && sessions_.empty()) {
            if (passStart >= *shutdownDeadline_) return;
            bool drained = std::all_of(clients_.begin(), clients_.end(),
                                       [](const auto& entry) { return entry.second->outgoing.empty(); });
            if (drained) return;
        }

        // fds holds the listener at 0, then the clients, then the sessions, in the order of the
        // two snapshots. Results are matched by index, so the three must be filled together.
        fds.clear();
        clientSnapshot.clear();
        sessionSnapshot.clear();
        bool listening = listener_ && !isShuttingDown();
        // poll skips a descriptor of -1, which keeps the listener's slot and the indexes after it
        // in place.
        fds.push_back(pollfd{listening ? listener_->descriptor() : -1, POLLIN, 0});
        for (const auto& [fd, client] : clients_) {
            clientSnapshot.push_back(client);
            fds.push_back(pollfd{fd, static_cast<short>(POLLIN | (client->outgoing.empty() ? 0 : POLLOUT)), 0});
        }
        for (const auto& [id, session] : sessions_) {
            if (!session->master) continue;
            std::shared_ptr<Client> client = session->attachedClient();
            // When the client's queue is long, its terminal is not read: the kernel buffer fills
            // and the program waits, instead of the queue growing until the client is closed.
            bool reading = !client || client->outgoing.size() < outputBackpressure;
            short events = static_cast<short>((reading ? POLLIN : 0) | (session->input.empty() ? 0 : POLLOUT));
            // A terminal held back for its client is left out entirely: a hung-up terminal would
            // otherwise report POLLHUP on every pass.
            if (events == 0) continue;
            sessionSnapshot.push_back(SessionEntry{session, session->master, reading});
            fds.push_back(pollfd{session->master->descriptor(), events, 0});
        }

        if (::poll(fds.data(), fds.size(), pollTimeout(passStart)) < 0) {
            if (errno == EINTR) continue;
            throw PTYStream::systemError(errno);
        }

        if (listening && (fds[0].revents & POLLIN)) acceptClient();

        for (size_t i = 0; i < clientSnapshot.size(); ++i) {
            const std::shared_ptr<Client>& client = clientSnapshot[i];
            short revents = fds[1 + i].revents;
            // An earlier client in this pass may have closed this one, as when a displaced notice
            // overflowed its queue.
            if (revents == 0 || client->closed) continue;
            if (revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) {
                try {
                    std::optional<std::string> bytes = client->stream->readAvailable();
                    if (bytes) {
                        if (bytes->empty()) {
                            client->closed = true;
                            continue;
                        }
                        for (const Frame& frame : client->decoder.receive(*bytes)) {
                            if (client->closed) break;
                            handle(frame.kind, frame.payload, client);
                        }
                    }
                } catch (const std::exception&) {
                    // Handlers reject a bad frame by throwing; here that closes the connection and
                    // leaves the sessions running.
                    client->closed = true;
                    continue;
                }
            }
            // Tried even without POLLOUT, so replies queued by the frames above can leave in the
            // same pass.
            if (!client->closed && !client->outgoing.empty()) {
                try {
                    size_t written = client->stream->writeAvailable(client->outgoing.view());
                    client->outgoing.consume(written);
                    if (written > 0) client->waitingSince.reset();
                } catch (const std::exception&) {
                    client->closed = true;
                }
            }
        }

        size_t base = 1 + clientSnapshot.size();
        for (size_t i = 0; i < sessionSnapshot.size(); ++i) {
            SessionEntry& entry = sessionSnapshot[i];
            short revents = fds[base + i].revents;
            if (revents == 0) continue;
            if (entry.reading && (revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) {
                entry.session->drainOutput(entry.master);
            }
            if ((revents & POLLOUT) && !entry.session->input.empty()) {
                try {
                    entry.session->input.consume(entry.master->writeAvailable(entry.session->input.view()));
                } catch (const std::exception&) {
                    entry.session->input.clear();
                }
            }
        }
        // A master dropped above stays open while the snapshot refers to it; clearing the snapshot
        // closes it now.
        sessionSnapshot.clear();

        // Reaping comes first so that tick() sees fresh exit codes, and the stall check comes
        // before the erase so that a dropped client leaves in this pass.
        reapChildren();
        for (auto& [id, session] : sessions_) session->tick(now());
        dropStalledClients(now());

        size_t removed = std::erase_if(sessions_, [](const auto& entry) { return entry.second->finished(); });
        removed += std::erase_if(clients_, [](const auto& entry) { return entry.second->closed; });
        // The idle time runs from the moment the last client or session went, not from the
        // pass before it.
        if (removed > 0) emptySince_ = now();
        clientSnapshot.clear();
    }
}

// The clock starts when a pass ends with output unsent, and run() resets it whenever some bytes go
// out. A slow but moving client is kept; stallTime_ without progress closes it.
void PTYServer::dropStalledClients(Instant now) {
    for (auto& [fd, client] : clients_) {
        if (client->closed || client->outgoing.empty()) {
            client->waitingSince.reset();
        } else if (!client->waitingSince) {
            client->waitingSince = now;
        } else if (now - *client->waitingSince >= stallTime_) {
            // Its sessions' terminals are read again from the next pass on, once it has left.
            client->closed = true;
        }
    }
}

void PTYServer::reapChildren() {
    for (;;) {
        int status = 0;
        pid_t child = ::waitpid(-1, &status, WNOHANG);
        if (child <= 0) return;
        std::shared_ptr<Session> session;
        for (const auto& [id, candidate] : sessions_) {
            // An exited session keeps its old pid, which the system may give to a new shell;
            // skipping sessions that have an exit code finds the right one.
            if (candidate->pid == child && !candidate->exitCode) {
                session = candidate;
                break;
            }
        }
        if (!session) continue;
        if (session->master) {
            std::shared_ptr<PTYStream> master = session->master;
            // The last output is queued ahead of the exit frame. During a close the master stays
            // open for tick(), which waits for the remaining jobs.
            session->drainOutput(master);
            if (!session->killAt) session->master.reset();
        }
        // Follows the shell convention: exit(3) gives 3, while death by SIGKILL, signal 9, gives
        // 137.
        session->exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        std::string payload = PTYProtocol::Exit{session->id, *session->exitCode}.toJson().data();
        std::shared_ptr<Client> attached = session->attached.lock();
        if (attached) attached->send(Kind::exited, payload);
        std::shared_ptr<Client> requester = session->killRequester.lock();
        if (requester && requester != attached) requester->send(Kind::exited, payload);
    }
}

// MARK: Requests

std::int64_t PTYServer::runningCount() const {
    return std::count_if(sessions_.begin(), sessions_.end(), [](const auto& e) { return !e.second->exitCode; });
}

void PTYServer::handle(Kind kind, std::string_view payload, const std::shared_ptr<Client>& client) {
    // compatible is unset until the first frame, which must be hello. A different version is still
    // answered, so the client can see it, but from then on its requests other than shutdown are
    // ignored.
    if (!client->compatible) {
        if (kind != Kind::hello) throw Failure::malformedFrame();
        PTYProtocol::Hello hello = PTYProtocol::Hello::fromJson(PTYProtocol::parseJson(payload));
        client->compatible = hello.protocolVersion == PTYProtocol::version;
        client->send(Kind::hello, PTYProtocol::Hello{PTYProtocol::version, runningCount()}.toJson().data());
        return;
    }
    if (kind == Kind::shutdown) {
        beginShutdown();
        return;
    }
    if (!*client->compatible || isShuttingDown()) return;

    switch (kind) {
    case Kind::list: {
        std::vector<std::shared_ptr<Session>> listed;
        for (const auto& [id, session] : sessions_) {
            if (!session->removeAfterExit) listed.push_back(session);
        }
        std::stable_sort(listed.begin(), listed.end(),
                         [](const auto& a, const auto& b) { return a->createdAt < b->createdAt; });
        std::vector<PTYProtocol::Session> records;
        for (const auto& session : listed) records.push_back(session->record());
        client->send(Kind::sessions, Frame::json(Kind::sessions, records).payload);
        return;
    }
    case Kind::create: return handleCreate(payload, client);
    case Kind::attach: return handleAttach(payload, client);
    case Kind::detach: {
        Uuid id = PTYProtocol::sessionIdFromJson(PTYProtocol::parseJson(payload));
        auto it = sessions_.find(id);
        // A client that was displaced must not detach the one that took its place.
        if (it != sessions_.end() && it->second->attached.lock() == client) it->second->attached.reset();
        return;
    }
    case Kind::input: return handleInput(payload, client);
    case Kind::resize: return handleResize(payload, client);
    case Kind::kill: return handleKill(payload, client);
    default:
        // A second hello, or a kind only the service sends.
        throw Failure::malformedFrame();
    }
}

void PTYServer::handleCreate(std::string_view payload, const std::shared_ptr<Client>& client) {
    PTYProtocol::Create request = PTYProtocol::Create::fromJson(PTYProtocol::parseJson(payload));
    if (auto it = sessions_.find(request.id); it != sessions_.end()) {
        const Session& existing = *it->second;
        // A repeated create with the same id and project gets the existing record, not a second
        // shell, even if the shell has exited. The other fields of the request are not compared.
        if (existing.projectRoot == request.projectRoot && !existing.removeAfterExit) {
            client->send(Kind::created, existing.record().toJson().data());
        } else {
            client->send(Kind::failure, Json("终端编号已被使用").data());
        }
        return;
    }
    if (sessions_.size() >= static_cast<size_t>(PTYProtocol::sessionLimit)) {
        client->send(Kind::failure, Json("后台终端已满，请先关掉一些终端").data());
        return;
    }
    std::shared_ptr<Session> session;
    try {
        session = Session::start(request);
    } catch (const LocalizedError& error) {
        client->send(Kind::failure, Json(error.description()).data());
        return;
    } catch (const std::bad_alloc&) {
        client->send(Kind::failure, Json(PTYStream::systemError(ENOMEM).description()).data());
        return;
    }
    sessions_[request.id] = session;
    client->send(Kind::created, session->record().toJson().data());
}

void PTYServer::handleAttach(std::string_view payload, const std::shared_ptr<Client>& client) {
    Uuid id = PTYProtocol::sessionIdFromJson(PTYProtocol::parseJson(payload));
    auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second->removeAfterExit) {
        client->send(Kind::failure, Json("这个后台终端已关闭").data());
        return;
    }
    Session& session = *it->second;
    std::shared_ptr<Client> previous = session.attached.lock();
    if (previous && previous != client) previous->send(Kind::displaced, PTYProtocol::sessionIdJson(id).data());
    session.attached = client;
    // Replay is queued before later output, so the client sees the terminal's bytes in order. An
    // exited session can still be attached: it replays and then reports its exit code instead of
    // being redrawn.
    client->sendBytes(Kind::replay, id, session.output.data());
    if (!session.exitCode) {
        session.nudgeRedraw();
    } else {
        client->send(Kind::exited, PTYProtocol::Exit{id, *session.exitCode}.toJson().data());
    }
}

void PTYServer::handleInput(std::string_view payload, const std::shared_ptr<Client>& client) {
    if (payload.size() < 16) throw Failure::malformedFrame();
    Uuid id = *Uuid::fromBytes(payload.substr(0, 16));
    std::string_view data = payload.substr(16);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    Session& session = *it->second;
    if (session.attached.lock() != client || session.removeAfterExit || !session.master) return;
    // A frame is taken whole or refused whole, so its input is not cut in the middle; the client
    // stays connected.
    if (session.input.size() + data.size() > queueLimit) {
        client->send(Kind::failure, Json("终端输入太多，请稍后再试").data());
        return;
    }
    session.input.append(data);
}

void PTYServer::handleResize(std::string_view payload, const std::shared_ptr<Client>& client) {
    PTYProtocol::Resize request = PTYProtocol::Resize::fromJson(PTYProtocol::parseJson(payload));
    auto it = sessions_.find(request.id);
    if (it == sessions_.end()) return;
    Session& session = *it->second;
    if (session.attached.lock() != client || request.cols == 0 || request.rows == 0) return;
    session.size.ws_row = request.rows;
    session.size.ws_col = request.cols;
    // During a redraw nudge the new size goes into the pending restore. Set directly, it would be
    // overwritten by the old size when tick() restores.
    if (session.restoreSize) {
        session.restoreSize->size = session.size;
    } else {
        setWindowSize(session.master, session.size);
    }
}

void PTYServer::handleKill(std::string_view payload, const std::shared_ptr<Client>& client) {
    Uuid id = PTYProtocol::sessionIdFromJson(PTYProtocol::parseJson(payload));
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    Session& session = *it->second;
    // The request need not come from the attached client. A running shell is answered later, when
    // reapChildren() sees it exit; an exited one is answered at once, and close() then just marks
    // it for removal.
    if (!session.exitCode) {
        session.killRequester = client;
        session.close();
        return;
    }
    client->send(Kind::exited, PTYProtocol::Exit{id, *session.exitCode}.toJson().data());
    session.close();
}

} // namespace tovak
