/*
 * Starts the service as a child process and drives it over its Unix socket, so tests see it as a
 * real client would. Service owns the process: its constructor returns after a probe connection
 * succeeds or the wait runs out, and its destructor ends the child. Connection then opens its own
 * stream, and create, attach and list each send a frame and block in waitFor for the reply. Frames
 * read by waitFor, waitForOutput and closedByService pass through note, which fills the shared log
 * and the per-terminal output.
 */
#include "tests/TovakPTY/ServiceHarness.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/pty/PTYEndpoint.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <thread>

extern char** environ;

namespace tovak::test {

using Kind = PTYProtocol::Kind;
using Frame = PTYProtocol::Frame;

// An exception from `condition` ends the wait and reaches the caller. The limit is checked only
// between calls, so a slow condition can overrun it.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last check after the deadline: a zero limit still tests once, and a condition that came
    // true during the final sleep counts.
    return condition();
}

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments, mode_t mask) {
    std::vector<std::string> strings = {program};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer into `strings`, which must stay unchanged and alive until posix_spawn
    // has returned.
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this reset a test process that
    // ignores SIGPIPE would pass that on to the child.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // The child inherits the umask at spawn. It is process-wide, so it is put back right
    // afterwards; files that another thread creates in between get `mask` too.
    mode_t old = ::umask(mask);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    ::umask(old);
    posix_spawnattr_destroy(&attributes);
    EXPECT_EQ(rc, 0) << program;
    return rc == 0 ? pid : -1;
}

std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        // This reaps the child, so its status can be collected only once. Death by SIGKILL (9)
        // gives 128 + 9 = 137, the same value as a plain exit with 137.
        if (r == pid) return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        if (r < 0 && errno != EINTR) return std::nullopt;
        // Checked after waitpid, so a limit of 0 ms polls exactly once without sleeping.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

int runToEnd(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    pid_t pid = spawnProgram(servicePath, arguments);
    std::optional<int> status = waitExit(pid, limit);
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "tovak-pty did not end";
        return -1;
    }
    return *status;
}

Service::Service(std::vector<std::string> extra, mode_t mask, std::string runDirectory) : dir_("svc-") {
    run_ = runDirectory.empty() ? dir_ / "run" : runDirectory;
    socket_ = run_ + "/pty.sock";
    createDirectories(run_, 0700);
    std::vector<std::string> args = {"serve", "--socket", socket_, "--run-directory", run_};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = spawnProgram(servicePath, args, mask);
    // A successful connect proves that the service is listening, which the socket file's existence
    // would not. The probe connection is dropped at once, and exceptions count as "not yet".
    bool up = waitUntil([&] {
        try {
            return PTYEndpoint::connectSocket(socket_) != nullptr;
        } catch (const std::exception&) {
            return false;
        }
    });
    EXPECT_TRUE(up) << "tovak-pty does not listen";
}

Service::~Service() {
    // running() also reaps a child that has already ended, so no signal goes to its old pid.
    // Otherwise destruction can take up to about 10 s: 5 s after SIGTERM and 5 s after SIGKILL.
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (!waitExit(5s)) {
            ::kill(pid_, SIGKILL);
            waitExit(5s);
        }
    }
}

bool Service::running() {
    if (status_ || pid_ <= 0) return false;
    // A poll that finds the child ended stores its status here, and a later waitExit() returns
    // that stored value.
    status_ = test::waitExit(pid_, 0ms);
    return !status_;
}

std::optional<int> Service::waitExit(std::chrono::milliseconds limit) {
    // The status is cached because a second waitpid on a reaped child would fail. `test::` is
    // needed since the member hides the free function of the same name.
    if (!status_ && pid_ > 0) status_ = test::waitExit(pid_, limit);
    return status_;
}

void Service::signal(int number) { ::kill(pid_, number); }

// MARK: Connection

std::unique_ptr<Connection> Connection::open(const std::string& socketPath) {
    auto connection = std::make_unique<Connection>();
    std::shared_ptr<PTYStream> stream;
    waitUntil([&] {
        try {
            stream = PTYEndpoint::connectSocket(socketPath);
        } catch (const POSIXError& error) {
            // Other socket errors leave waitUntil immediately instead of using up the 5 s.
            if (error.code() != EAGAIN) throw;
        }
        return stream != nullptr;
    }, 5s);
    if (!stream) throw std::runtime_error("nothing listens at " + socketPath);
    connection->peer_ = std::make_unique<PTYPeer>(stream);
    return connection;
}

std::unique_ptr<Connection> Connection::greeted(const std::string& socketPath, std::int64_t version) {
    auto connection = open(socketPath);
    connection->hello(version);
    return connection;
}

PTYProtocol::Hello Connection::hello(std::int64_t version) {
    // The version is sent as given and the reply is not compared with it, so a test can greet with
    // a foreign version. The reply also stays in frames().
    send(Frame::json(Kind::hello, PTYProtocol::Hello{version, 0}));
    return waitFor(Kind::hello).decode<PTYProtocol::Hello>();
}

void Connection::send(const Frame& frame) { peer_->send(frame, 10s); }

// Writes straight to the stream, so tests can send malformed frames or several encoded frames back
// to back. One 10 s deadline covers all the bytes, however many partial writes they take.
void Connection::sendRaw(std::string_view bytes) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!bytes.empty()) {
        pty_detail::waitUntilReady(peer_->stream()->descriptor(), POLLOUT, deadline);
        bytes.remove_prefix(peer_->stream()->writeAvailable(bytes));
    }
}

void Connection::note(const Frame& frame) {
    if (frame.kind == Kind::output || frame.kind == Kind::replay) {
        auto [id, data] = frame.bytes();
        // Replays are appended like live output, so attaching again can put the same bytes in
        // twice. Callers that need only new output remember the size first.
        outputs_[id] += data;
        if (frame.kind == Kind::replay) lastReplay_[id] = data;
        // Keep the frame's kind and id for the record, not its bytes a second time.
        frames_.push_back(Frame::bytes(frame.kind, id, ""));
        return;
    }
    frames_.push_back(frame);
}

Frame Connection::waitFor(Kind kind, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // `consumed_` only moves forward. With output, created, exited in the log, waiting for
        // created returns index 1 and leaves the cursor at 2; a later wait for output no longer
        // sees index 0.
        for (; consumed_ < frames_.size(); ++consumed_) {
            if (frames_[consumed_].kind == kind) return frames_[consumed_++];
        }
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= 0s) throw PTYProtocol::Failure::timeout();
        try {
            note(peer_->next(left));
        } catch (const PTYProtocol::Failure& failure) {
            if (failure.kind() == PTYProtocol::Failure::Case::service) {
                // next() throws a service failure rather than returning it, so it is logged as a
                // frame here. Moving the cursor past it keeps a later waitFor from reporting it
                // again.
                note(Frame::json(Kind::failure, std::string_view(failure.description())));
                consumed_ = frames_.size();
                if (kind == Kind::failure) return frames_.back();
            }
            throw;
        }
    }
}

bool Connection::waitForOutput(const Uuid& id, std::string_view text, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Searches all output gathered so far, so text split across frames is found and text that came
    // earlier matches at once. The cursor stays put, so an exited frame read here is still there
    // for waitFor.
    while (output(id).find(text) == std::string::npos) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= 0s) return false;
        try {
            note(peer_->next(left));
        } catch (const PTYProtocol::Failure& failure) {
            if (failure.kind() == PTYProtocol::Failure::Case::timeout) return false;
            throw;
        }
    }
    return true;
}

bool Connection::closedByService(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= 0s) return false;
        try {
            note(peer_->next(left));
        } catch (const PTYProtocol::Failure& failure) {
            if (failure.kind() == PTYProtocol::Failure::Case::disconnected) return true;
            if (failure.kind() == PTYProtocol::Failure::Case::timeout) return false;
            throw;
        } catch (const POSIXError& error) {
            // A connection closed with requests still unread arrives as a reset.
            return error.code() == ECONNRESET;
        }
    }
}

// An unknown id gets an empty entry. The reference stays valid as the map grows, and its text
// grows with later reads.
const std::string& Connection::output(const Uuid& id) { return outputs_[id]; }

PTYProtocol::Session Connection::create(const PTYProtocol::Create& request) {
    send(Frame::json(Kind::create, request));
    return waitFor(Kind::created).decode<PTYProtocol::Session>();
}

std::string Connection::attach(const Uuid& id) {
    send(Frame::json(Kind::attach, id));
    for (;;) {
        Frame replay = waitFor(Kind::replay);
        // note() keeps only the kind and id in the logged frame, so the data has to come from
        // `lastReplay_`. Replays for other terminals are passed over.
        if (replay.bytes().first == id) return lastReplay_[id];
    }
}

void Connection::input(const Uuid& id, std::string_view data) { send(Frame::bytes(Kind::input, id, data)); }

std::vector<PTYProtocol::Session> Connection::list() {
    send(Frame(Kind::list));
    return waitFor(Kind::sessions).decode<std::vector<PTYProtocol::Session>>();
}

PTYProtocol::Create shellRequest(std::vector<std::string> argv, std::uint16_t rows, std::uint16_t cols) {
    PTYProtocol::Create request;
    // Each call draws a new id, so a test that wants the same session again must reuse the
    // request.
    request.id = Uuid::random();
    request.projectRoot = sandboxRoot();
    request.cwd = sandboxRoot();
    request.env = {{"PATH", "/usr/bin:/bin"}, {"TERM", "dumb"}, {"HOME", sandboxRoot() + "/home"}, {"PS1", "$ "}};
    request.argv = std::move(argv);
    request.rows = rows;
    request.cols = cols;
    return request;
}

std::optional<char> processState(pid_t pid) {
    // A process reaped between the open and the read fails the read with ESRCH; that is "gone"
    // too (an ifstream would throw it out of its buffer instead).
    int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0) return std::nullopt;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    // The program name stands in parentheses and may itself contain spaces or ')', so the last ')'
    // marks its end. In "12 (a) b) S 1" that is index 8, and the state is at index 10.
    size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
    return text[close + 2];
}

} // namespace tovak::test
