#pragma once
// Runs the built tovak-pty in a private run folder and talks to it over its real socket.
#include "TovakCore/pty/PTYPeer.h"
#include "TovakCore/pty/PTYProtocol.h"
#include "tests/support/TestSupport.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovak::test {

using namespace std::chrono_literals;

inline const std::string servicePath = TOVAK_BIN_DIR "/tovak-pty";

// Polls `condition` every 10 ms until it holds or `limit` passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s);

// Starts a program with the given arguments (and umask), standard streams inherited.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments, mode_t mask = 022);
// The exit status (or 128 + signal) of a child, waiting at most `limit`; nothing when still running.
std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit);
// Runs the service program to its end and returns its exit status.
int runToEnd(const std::vector<std::string>& arguments, std::chrono::milliseconds limit = 10s);

// One tovak-pty serving `run/pty.sock` in a fresh folder.
class Service {
public:
    explicit Service(std::vector<std::string> extra = {}, mode_t mask = 022, std::string runDirectory = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    const std::string& runDirectory() const { return run_; }
    const std::string& socketPath() const { return socket_; }
    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the end; the exit status or nothing when it still runs after `limit`.
    std::optional<int> waitExit(std::chrono::milliseconds limit = 10s);
    void signal(int number);

private:
    TempDir dir_;
    std::string run_, socket_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// One connection, read through a dispatcher over PTYPeer::next() that keeps what it skips.
class Connection {
public:
    // Connects (retrying while the listener's backlog is full) without saying hello.
    static std::unique_ptr<Connection> open(const std::string& socketPath);
    // Connects and exchanges hello with the given version.
    static std::unique_ptr<Connection> greeted(const std::string& socketPath, std::int64_t version = 1);

    PTYProtocol::Hello hello(std::int64_t version = 1);
    void send(const PTYProtocol::Frame& frame);
    void sendRaw(std::string_view bytes);
    // The next frame of `kind`; frames of other kinds on the way are kept in `skipped`, output
    // is also added to output(id). A failure frame comes back as PTYProtocol::Failure.
    PTYProtocol::Frame waitFor(PTYProtocol::Kind kind, std::chrono::milliseconds limit = 10s);
    // Reads frames until the output of `id` holds `text`; false at the time limit.
    bool waitForOutput(const Uuid& id, std::string_view text, std::chrono::milliseconds limit = 10s);
    // Whether the service closes this connection within `limit` (reading and keeping frames).
    bool closedByService(std::chrono::milliseconds limit = 5s);
    // Everything decoded so far, in order.
    const std::vector<PTYProtocol::Frame>& frames() const { return frames_; }
    const std::string& output(const Uuid& id);

    PTYProtocol::Session create(const PTYProtocol::Create& request);
    std::string attach(const Uuid& id); // the replayed data
    void input(const Uuid& id, std::string_view data);
    std::vector<PTYProtocol::Session> list();

    PTYPeer& peer() { return *peer_; }

private:
    void note(const PTYProtocol::Frame& frame);
    std::unique_ptr<PTYPeer> peer_;
    std::vector<PTYProtocol::Frame> frames_;
    size_t consumed_ = 0;
    std::map<Uuid, std::string> outputs_;
    std::map<Uuid, std::string> lastReplay_;
};

// A create request for `argv` with a small fixed environment in the sandbox.
PTYProtocol::Create shellRequest(std::vector<std::string> argv, std::uint16_t rows = 24, std::uint16_t cols = 80);

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or nothing once it is gone.
std::optional<char> processState(pid_t pid);
inline bool processAlive(pid_t pid) {
    std::optional<char> s = processState(pid);
    return s && *s != 'Z' && *s != 'X';
}

} // namespace tovak::test
