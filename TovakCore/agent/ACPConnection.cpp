/*
 * Carries a two-way JSON-RPC conversation over a pair of descriptors. readLoop cuts the incoming
 * bytes into lines, and handleMessage completes a waiting promise, calls the notification handler
 * or starts a thread that runs answer; requests, notifications and answers all go out through
 * send. lock_ covers the bookkeeping and writeMutex_ the output descriptor, and neither is taken
 * while the other is held. End of input, an oversized line and close all lead to finish, which may
 * run more than once. A connection from create reads nothing until start, while launch does both.
 */
#include "TovakCore/agent/ACPConnection.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace tovak {

namespace {

const char* const exitText = "agent 已经退出";
const char* const exitTextWithTail = "agent 已经退出：";
const char* const errorReplyText = "agent 返回错误";

// maxLineBytes is 64 << 20, so shifting it back by 20 prints 64 and the text follows the constant.
std::string oversizedLineText() {
    return "agent 发来的一行消息超过 " + std::to_string(ACPConnection::maxLineBytes >> 20) + " MiB，连接已断开";
}

// Blocks SIGPIPE on this thread while it writes, and takes back a SIGPIPE that its own write to
// a dead agent raised, so the process never dies of it whatever its signal disposition.
class SigpipeShield {
public:
    SigpipeShield() {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // A SIGPIPE that was already pending belongs to someone else. Standard signals do not
        // queue, so a second one would merge with it, and swallow must then leave it alone.
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
    // Restoring the mask delivers a SIGPIPE that is still pending if the thread had it unblocked
    // before, so swallow has to run ahead of this.
    ~SigpipeShield() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    void swallow() {
        if (pendingBefore_) return;
        timespec zero{0, 0};
        // With a zero timeout this only polls: it takes the pending signal or fails at once, and
        // repeats only when another signal interrupted it.
        while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {}
    }

private:
    sigset_t pipeSet_;
    sigset_t previous_;
    bool pendingBefore_ = false;
};

// Where the number has no integer form only its sign counts: 1e300 becomes the largest int64 and
// -1e300 the smallest. The caller has already checked that the value is a number.
std::int64_t clampedCode(const Json& code) {
    if (auto v = code.integer()) return *v;
    double d = code.number().value_or(0);
    if (std::isnan(d)) return ACPConnection::exitErrorCode;
    return d < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

} // namespace

// The base is initialised first and from the lvalue, so m still holds its text when it is moved
// into the member.
ACPError::ACPError(std::int64_t c, std::string m) : LocalizedError(m), code(c), message(std::move(m)) {}

ACPConnection::ACPConnection(int reading, int writing, std::shared_ptr<AgentProcess> process, RequestHandler requests,
                             NotificationHandler notifications)
    : input_(reading), output_(writing), process_(std::move(process)), handleRequest_(std::move(requests)),
      handleNotification_(std::move(notifications)) {
    // If this fails wake_ stays negative; signalWake then does nothing and writeLine polls the
    // output alone.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (output_ >= 0) {
        // Writes wait in poll() beside the wake descriptor instead of blocking in write().
        int flags = ::fcntl(output_, F_GETFL);
        if (flags >= 0) ::fcntl(output_, F_SETFL, flags | O_NONBLOCK);
    }
}

// The reader and answer threads each hold a shared_ptr, so none of them is still using a
// descriptor here. Those closed earlier were set to -1 and are not closed twice.
ACPConnection::~ACPConnection() {
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    if (wake_ >= 0) ::close(wake_);
}

std::shared_ptr<ACPConnection> ACPConnection::create(int reading, int writing, std::shared_ptr<AgentProcess> process,
                                                     RequestHandler requests, NotificationHandler notifications) {
    // The constructor is private, which rules out make_shared. Shared ownership is required
    // because start and handleMessage call shared_from_this.
    return std::shared_ptr<ACPConnection>(
        new ACPConnection(reading, writing, std::move(process), std::move(requests), std::move(notifications)));
}

std::shared_ptr<ACPConnection> ACPConnection::launch(const std::string& executable,
                                                     const std::vector<std::string>& arguments,
                                                     const std::string& directory,
                                                     const std::map<std::string, std::string>& environment,
                                                     RequestHandler requests, NotificationHandler notifications) {
    AgentProcess::Pipes pipes;
    auto process = AgentProcess::spawn(executable, arguments, directory, environment, pipes);
    // The pipes are named from the agent's side: its output is what the connection reads, its
    // input what the connection writes.
    auto connection = create(pipes.output, pipes.input, process, std::move(requests), std::move(notifications));
    try {
        {
            std::lock_guard lock(connection->lock_);
            // The flag starts out true so that a connection without a stderr reader does not wait
            // for one at its end. It has to be cleared before the thread starts, or it could
            // overwrite that thread's end mark.
            connection->errorsEnded_ = false;
        }
        // A weak pointer, so that a quiet stderr pipe does not keep the connection alive.
        std::weak_ptr<ACPConnection> weak = connection;
        int errorFd = pipes.error;
        std::thread([weak, errorFd] { readErrors(weak, errorFd); }).detach();
        // From here the thread owns the descriptor. Cleared only after the thread exists: if
        // creating it throws, the handler below still closes the pipe, and if start throws, it is
        // not closed twice.
        pipes.error = -1;
        connection->start();
    } catch (...) {
        if (pipes.error >= 0) ::close(pipes.error);
        connection->markErrorsEnded();
        connection->close();
        throw;
    }
    return connection;
}

void ACPConnection::start() {
    {
        std::lock_guard lock(lock_);
        if (started_) return;
        started_ = true;
    }
    auto self = shared_from_this();
    // The thread holds the connection until the agent's output ends.
    std::thread([self] {
        pthread_setname_np(pthread_self(), "acp-read");
        self->readLoop();
    }).detach();
}

void ACPConnection::readErrors(std::weak_ptr<ACPConnection> weak, int fd) {
    pthread_setname_np(pthread_self(), "acp-stderr");
    std::vector<char> buffer(16384);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The strong reference lasts for one chunk only, so none is held while read blocks.
        auto connection = weak.lock();
        if (!connection) break;
        connection->appendErrors(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    // Wakes readLoop, which may be waiting for the last stderr bytes before it fails the open
    // requests.
    if (auto connection = weak.lock()) connection->markErrorsEnded();
}

void ACPConnection::appendErrors(const char* data, size_t size) {
    std::lock_guard lock(lock_);
    errorTail_.append(data, size);
    // Keeps the newest bytes: 3900 held plus 300 new make 4200, so the first 200 go. The cut may
    // fall inside a character, which stderrTail's lossy decoding copes with.
    if (errorTail_.size() > errorTailCapacity) errorTail_.erase(0, errorTail_.size() - errorTailCapacity);
}

void ACPConnection::markErrorsEnded() {
    std::lock_guard lock(lock_);
    errorsEnded_ = true;
    errorsEndedChanged_.notify_all();
}

void ACPConnection::readLoop() {
    std::string buffer;
    // Spares a long line from being searched again from its start with every chunk.
    size_t scanned = 0; // bytes of `buffer` known to hold no line feed
    std::vector<char> chunk(65536);
    std::optional<std::string> failure;
    for (;;) {
        ssize_t n = ::read(input_, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk.data(), static_cast<size_t>(n));
        size_t start = 0;
        // With "ab\ncd" in the buffer the line feed is found at 2, bytes 0 to 2 are handled, and
        // start and scanned become 3. The next search finds nothing and sets scanned to 5; erasing
        // 3 bytes below leaves "cd" and scanned at 2.
        for (;;) {
            const void* found = std::memchr(buffer.data() + scanned, '\n', buffer.size() - scanned);
            if (!found) {
                scanned = buffer.size();
                break;
            }
            size_t end = static_cast<size_t>(static_cast<const char*>(found) - buffer.data());
            if (end - start > maxLineBytes) {
                failure = oversizedLineText();
                break;
            }
            // Empty lines are skipped. The view points into buffer, which must not change until
            // handleLine returns.
            if (end > start) handleLine(std::string_view(buffer.data() + start, end - start));
            start = end + 1;
            scanned = start;
        }
        if (failure) break;
        // Erased once per chunk and not once per line, so that many short lines do not each move
        // the rest of the buffer.
        if (start > 0) {
            buffer.erase(0, start);
            scanned -= start;
        }
        // What remains is an unfinished line. Checking it here too keeps the buffer from passing
        // the limit by more than one chunk.
        if (buffer.size() > maxLineBytes) {
            failure = oversizedLineText();
            break;
        }
    }
    // A last line without its line feed is dropped with the rest.
    std::string().swap(buffer);
    ::close(input_);
    input_ = -1;
    if (!failure) {
        // The agent is gone; its last words on standard error explain why, so give them a moment
        // to arrive before the waiting requests are failed with them.
        std::unique_lock lock(lock_);
        // Returns at once if stderr has already ended or was never read. The limit matters because
        // a child of the agent can hold the pipe open after the agent itself is gone.
        errorsEndedChanged_.wait_for(lock, std::chrono::milliseconds(250), [&] { return errorsEnded_; });
    }
    finish(failure);
    // After an oversized line the agent may still be running, so it is stopped as in close; after
    // the end of its output it gets the same gentler stop as after a failed write.
    if (process_) process_->stop(failure.has_value());
}

void ACPConnection::handleLine(std::string_view line) {
    // The JSON reader's depth cap keeps a hostile nesting from exhausting this thread's stack.
    auto message = Json::parse(line);
    // A line that does not parse is dropped and reading goes on.
    if (!message) return;
    handleMessage(*message);
}

// A string method decides first: with an id the message is a request, without one a notification.
// Otherwise it can only be a reply, so {"id":7,"result":{}} completes request 7.
void ACPConnection::handleMessage(const Json& message) {
    const Json::Object* object = message.objectPtr();
    if (!object || object->empty()) return;
    const Json* params = message.find("params");
    Json paramsValue = params ? *params : Json();
    const Json* method = message.find("method");
    if (method && method->isString()) {
        if (const Json* id = message.find("id")) {
            // The handler runs on its own thread because it may block or call request itself, and
            // the reply to that can only be delivered by the reader thread. The values are copied
            // since message is gone once the reader moves on.
            auto self = shared_from_this();
            Json idValue = *id;
            std::string name = *method->stringPtr();
            try {
                std::thread([self, idValue, name, paramsValue] {
                    pthread_setname_np(pthread_self(), "acp-request");
                    self->answer(idValue, name, paramsValue);
                }).detach();
            } catch (const std::system_error&) {
                // No thread could be started, so the agent gets an error reply instead of waiting
                // for an answer that would not come.
                Json reply = Json::object({{"jsonrpc", "2.0"}, {"id", idValue}});
                reply.set("error", Json::object({{"code", -32603}, {"message", "Internal error"}}));
                send(reply);
            }
            return;
        }
        if (handleNotification_) {
            try {
                // Runs on the reader thread, which keeps notifications in order. A handler that
                // waits here for request would block forever, as this thread is the one that
                // completes it.
                handleNotification_(*method->stringPtr(), paramsValue);
            } catch (...) {
                // A handler's failure is its own; the connection reads on.
            }
        }
        return;
    }

    const Json* id = message.find("id");
    // Our own ids are integers, so a reply with any other id matches no request.
    if (!id || !id->isNumber()) return;
    auto key = id->integer();
    if (!key) return;
    std::promise<Json> waiter;
    {
        std::lock_guard lock(lock_);
        auto it = waiting_.find(*key);
        if (it == waiting_.end()) return;
        // Taken out under the lock and completed outside it. Since finish removes waiters under
        // the same lock, each promise is completed once, and a second reply with the same id finds
        // nothing.
        waiter = std::move(it->second);
        waiting_.erase(it);
    }
    if (const Json* error = message.find("error")) {
        // These defaults stand when the error carries no numeric code or no message.
        std::int64_t code = exitErrorCode;
        std::string text = errorReplyText;
        if (const Json* c = error->find("code"); c && c->isNumber()) code = clampedCode(*c);
        if (auto m = error->stringAt("message")) text = *m;
        waiter.set_exception(std::make_exception_ptr(ACPError(code, text)));
        return;
    }
    const Json* result = message.find("result");
    waiter.set_value(result ? *result : Json());
}

// Turns whatever the handler does into one reply. An exception that left this detached thread
// would end the process, so handler failures become error replies; ACPError is caught first to
// keep its own code.
void ACPConnection::answer(const Json& id, const std::string& method, const Json& params) {
    Reply reply = Json();
    if (!handleRequest_) {
        reply = ACPError(-32601, "Method not found");
    } else {
        try {
            reply = handleRequest_(method, params);
        } catch (const ACPError& e) {
            reply = e;
        } catch (const std::exception& e) {
            reply = ACPError(-32603, e.what());
        } catch (...) {
            reply = ACPError(-32603, "Internal error");
        }
    }
    Json message = Json::object({{"jsonrpc", "2.0"}, {"id", id}});
    if (auto* error = std::get_if<ACPError>(&reply)) {
        message.set("error", Json::object({{"code", static_cast<long long>(error->code)}, {"message", error->message}}));
    } else {
        message.set("result", std::get<Json>(std::move(reply)));
    }
    send(message);
}

std::future<Json> ACPConnection::requestAsync(const std::string& method, Json params) {
    std::promise<Json> promise;
    std::future<Json> future = promise.get_future();
    std::int64_t id;
    bool closed;
    {
        std::lock_guard lock(lock_);
        id = nextID_++;
        closed = closed_;
        // Registered before the request is written, so no reply can come before its waiter.
        if (!closed) waiting_.emplace(id, std::move(promise));
    }
    if (closed) {
        promise.set_exception(std::make_exception_ptr(ACPError(exitErrorCode, exitTextWithTail + stderrTail())));
        return future;
    }
    Json message = Json::object({{"jsonrpc", "2.0"}, {"id", static_cast<long long>(id)}, {"method", method}});
    message.set("params", std::move(params));
    // A failed write is not reported here: the waiter is registered, and finish fails it.
    send(message);
    return future;
}

Json ACPConnection::request(const std::string& method, Json params) {
    return requestAsync(method, std::move(params)).get();
}

void ACPConnection::notify(const std::string& method, Json params) {
    Json message = Json::object({{"jsonrpc", "2.0"}, {"method", method}});
    message.set("params", std::move(params));
    send(message);
}

bool ACPConnection::send(const Json& message) {
    std::string line = message.data();
    // The line feed is the only frame between messages; JSON escapes line feeds inside strings, so
    // the text holds none.
    line.push_back('\n');
    {
        std::lock_guard lock(lock_);
        if (closed_) return false;
    }
    bool written;
    {
        std::lock_guard writing(writeMutex_);
        // close may have run since the check above, so the descriptor is checked again under the
        // mutex that guards it.
        if (output_ < 0) return false;
        written = writeLine(line);
    }
    if (written) return true;
    {
        std::lock_guard lock(lock_);
        // Part of the line may already be out, and another message after it would be read as its
        // continuation, so nothing more may be sent.
        closed_ = true;
    }
    // An agent that cannot be written to is of no more use; it gets its grace to go by itself,
    // and its end finishes the connection, so no waiting request hangs on it.
    if (process_) process_->stop(false);
    return false;
}

bool ACPConnection::writeLine(std::string_view line) {
    SigpipeShield shield;
    size_t offset = 0;
    while (offset < line.size()) {
        ssize_t n = ::write(output_, line.data() + offset, line.size() - offset);
        if (n > 0) {
            // A pipe may take only part of the line: if 65536 of 100000 bytes go out, the next
            // write starts there with the remaining 34464.
            offset += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd fds[2] = {{output_, POLLOUT, 0}, {wake_, POLLIN, 0}};
            int r = ::poll(fds, wake_ >= 0 ? 2 : 1, -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return false;
            // Nothing reads the eventfd, so once signalled it stays readable and later waits end
            // at once too.
            if (wake_ >= 0 && (fds[1].revents & POLLIN)) return false; // closing
            continue;
        }
        if (n < 0 && errno == EPIPE) shield.swallow();
        return false;
    }
    return true;
}

void ACPConnection::signalWake() {
    if (wake_ < 0) return;
    std::uint64_t one = 1;
    // The result can be ignored: a full counter makes the write fail, but then the descriptor is
    // already readable.
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

void ACPConnection::close() {
    if (process_) process_->stop(true);
    {
        std::lock_guard lock(lock_);
        closed_ = true;
    }
    // Must come before taking writeMutex_: a writer waiting on a full pipe holds that mutex and
    // lets go only when woken. input_ is left alone because the reader thread may be using it.
    signalWake();
    {
        std::lock_guard writing(writeMutex_);
        if (output_ >= 0) ::close(output_);
        output_ = -1;
    }
    finish(std::nullopt);
}

void ACPConnection::finish(const std::optional<std::string>& failure) {
    std::map<std::int64_t, std::promise<Json>> taken;
    bool alreadyFinished;
    {
        std::lock_guard lock(lock_);
        taken.swap(waiting_);
        alreadyFinished = finished_;
        finished_ = true;
        closed_ = true;
    }
    signalWake();
    std::string tail = stderrTail();
    std::string text = failure ? *failure : tail.empty() ? std::string(exitText) : exitTextWithTail + tail;
    // Done without lock_, since a resumed caller may go straight back into a method that takes it.
    for (auto& [id, waiter] : taken) waiter.set_exception(std::make_exception_ptr(ACPError(exitErrorCode, text)));
    // Told on the first finish only, whatever closed the connection before it.
    if (alreadyFinished) return;
    CloseHandler handler;
    {
        std::lock_guard lock(lock_);
        // Copied so that the handler runs unlocked and may itself call stderrTail or isRunning.
        handler = onClose_;
    }
    if (!handler) return;
    try {
        handler(failure ? (tail.empty() ? *failure : *failure + "\n" + tail) : tail);
    } catch (...) {
    }
}

bool ACPConnection::isRunning() const {
    std::lock_guard lock(lock_);
    // Tells about the connection, not the process: after a failed write it is false while the
    // agent may still be shutting down.
    return !closed_;
}

std::string ACPConnection::stderrTail() const {
    std::string bytes;
    {
        std::lock_guard lock(lock_);
        size_t take = std::min(errorTail_.size(), shownErrorTailBytes);
        bytes = errorTail_.substr(errorTail_.size() - take);
    }
    return std::string(trimWhitespaceAndNewlines(decodeUtf8Lossy(bytes)));
}

void ACPConnection::setOnClose(CloseHandler handler) {
    std::lock_guard lock(lock_);
    onClose_ = std::move(handler);
}

std::optional<pid_t> ACPConnection::processIdentifier() const {
    if (!process_) return std::nullopt;
    return process_->pid();
}

} // namespace tovak
