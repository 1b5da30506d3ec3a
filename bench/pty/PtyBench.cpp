// Throughput of terminal output from a shell to its reader, three ways over the same file:
// a bare forkpty loop (the limit), tovak-pty to an attached client, and tmux with pipe-pane.
// Then the latency of an attach that replays a full 1 MiB buffer, and the service's memory with
// 32 sessions whose buffers are full.
#include "TovakCore/base/FileIO.h"
#include "TovakCore/pty/PTYEndpoint.h"
#include "TovakCore/pty/PTYPeer.h"
#include "TovakCore/pty/PTYProtocol.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace tovak;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = PTYProtocol::Kind;
using Frame = PTYProtocol::Frame;

namespace {

// The shells print this after `cat`, so finding it means that the whole file has arrived.
const std::string marker = "@@END@@";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// `std::exit` does not unwind the stack, so destructors of local objects do not run.
void die(const std::string& what) {
    std::fprintf(stderr, "pty_bench: %s\n", what.c_str());
    std::exit(1);
}

// Lines of 79 printable characters, as a build log or a listing would print.
void writeData(const std::string& path, size_t bytes, bool lines) {
    std::string block;
    block.reserve(1 << 20);
    // The fixed seed gives the same bytes on every run; unsigned overflow wraps by definition.
    unsigned seed = 12345;
    while (block.size() < (1u << 20)) {
        for (int i = 0; i < 79; ++i) {
            seed = seed * 1103515245u + 12345u;
            block.push_back(static_cast<char>('0' + (seed >> 16) % 75)); // '0'..'z', never '@'
        }
        block.push_back(lines ? '\n' : '.');
    }
    // The loop adds 80 bytes at a time and overshoots to 1,048,640, so the block is cut to exactly
    // 1 MiB. The last 16 characters therefore have no line break and join the first line of the
    // next block.
    block.resize(1 << 20);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The final write is shortened by `min`, so the file has exactly `bytes` bytes even when that
    // is no multiple of the block.
    for (size_t written = 0; written < bytes; written += block.size()) {
        if (!writeAll(fd, block.data(), std::min(block.size(), bytes - written))) die("write data");
    }
    ::close(fd);
}

// Whether `tail` (the end of everything read so far) holds the marker.
struct MarkerScan {
    std::string tail;
    // Only the end of each chunk is searched, which is enough because the shells print nothing
    // after the marker. The kept tail also finds a marker split over two reads, such as "@@EN" and
    // then "D@@".
    bool feed(std::string_view data) {
        tail.append(data.substr(data.size() > 64 ? data.size() - 64 : 0));
        if (tail.size() > 128) tail.erase(0, tail.size() - 128);
        return tail.find(marker) != std::string::npos;
    }
};

// MARK: bare forkpty

double bareForkpty(const std::string& file, size_t& received) {
    int master = -1;
    winsize size{50, 200, 0, 0};
    // The clock starts before the fork, so the start of the shell and of `cat` counts here; the
    // other two ways start it with their shell already waiting.
    auto start = Clock::now();
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        std::string command = "cat '" + file + "'; printf '" + marker + "'";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        ::_exit(127);
    }
    std::vector<char> buffer(32768);
    MarkerScan scan;
    received = 0;
    for (;;) {
        ssize_t n = ::read(master, buffer.data(), buffer.size());
        // On Linux a read from the master fails once the other side is closed, so this also ends
        // the loop if the shell exits early.
        if (n <= 0) break;
        received += static_cast<size_t>(n);
        if (scan.feed(std::string_view(buffer.data(), static_cast<size_t>(n)))) break;
    }
    double elapsed = seconds(Clock::now() - start);
    ::close(master);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return elapsed;
}

// MARK: tovak-pty

struct ServiceProcess {
    // Members are initialized in this order, and `run` and `socket` are built from the ones before
    // them. On destruction the service is stopped and reaped first, and only then is `dir`
    // destroyed.
    TemporaryDirectory dir{"tovak-bench-"};
    std::string run = dir.path() + "/run";
    std::string socket = run + "/pty.sock";
    pid_t pid = -1;

    ServiceProcess() {
        createDirectories(run, 0700);
        std::vector<std::string> args = {TOVAK_PTY_PROGRAM, "serve", "--socket", socket, "--run-directory", run};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) die("start tovak-pty");
        // Tries to connect until the service listens, for about 5 s at most; the probing
        // connection is not kept.
        for (int i = 0; i < 500; ++i) {
            if (PTYEndpoint::connectSocket(socket)) return;
            std::this_thread::sleep_for(10ms);
        }
        die("tovak-pty does not listen");
    }
    ~ServiceProcess() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    // Finds the line that begins with `field` and parses the number after it: "VmRSS:   5120 kB"
    // gives 5120. Returns -1 if there is no such line, for example when the process is gone.
    long rssKiB(const char* field = "VmRSS:") const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
        }
        return -1;
    }
};

// A raw client: its own decoder over the stream, as the app's connection reader works.
struct Client {
    std::shared_ptr<PTYStream> stream;
    PTYPeer peer;
    explicit Client(const std::string& socket) : stream(PTYEndpoint::connectSocket(socket)), peer(stream) {
        if (!stream) die("connect");
        peer.hello(PTYProtocol::version);
    }
    // Frames of other kinds are dropped for good, so callers must ask in the order in which frames
    // arrive. The 30 s apply to each frame, not to the whole wait.
    Frame expect(Kind kind) {
        for (;;) {
            Frame f = peer.next(30s);
            if (f.kind == kind) return f;
        }
    }
};

PTYProtocol::Create request(std::vector<std::string> argv) {
    PTYProtocol::Create r;
    r.id = Uuid::random();
    r.projectRoot = "/";
    r.cwd = "/";
    r.env = {{"PATH", "/usr/bin:/bin"}, {"TERM", "xterm-256color"}};
    r.argv = std::move(argv);
    r.cols = 200;
    r.rows = 50;
    return r;
}

double throughService(const std::string& file, size_t& received) {
    ServiceProcess service;
    Client client(service.socket);
    // `read go` holds the output back until the client is attached and the clock runs. `exec
    // sleep` keeps the session alive after the marker.
    PTYProtocol::Create r = request({"/bin/sh", "-c", "read go; cat '" + file + "'; printf '" + marker + "'; exec sleep 100"});
    client.peer.send(Frame::json(Kind::create, r), 5s);
    client.expect(Kind::created);
    client.peer.send(Frame::json(Kind::attach, r.id), 5s);
    client.expect(Kind::replay);
    // Let the redraw nudge and the echo settle, then start.
    std::this_thread::sleep_for(100ms);
    auto start = Clock::now();
    client.peer.send(Frame::bytes(Kind::input, r.id, "go\n"), 5s);
    // From here the stream is read directly, past `client.peer`. This decoder starts empty, so the
    // stream must stand at the beginning of a frame.
    PTYProtocol::Decoder decoder;
    MarkerScan scan;
    received = 0;
    for (;;) {
        std::optional<std::string> bytes = client.stream->readAvailable();
        // No value means nothing to read yet, so wait and retry; an empty string means the
        // connection was closed.
        if (!bytes) {
            pollfd entry{client.stream->descriptor(), POLLIN, 0};
            ::poll(&entry, 1, 1000);
            continue;
        }
        if (bytes->empty()) die("service closed the connection");
        bool done = false;
        for (const Frame& f : decoder.receive(*bytes)) {
            if (f.kind != Kind::output) continue;
            std::string_view data = std::string_view(f.payload).substr(16);
            received += data.size();
            // Once the marker is found `feed` is no longer called, but the remaining frames of
            // this batch still count towards `received`.
            done = done || scan.feed(data);
        }
        if (done) break;
    }
    return seconds(Clock::now() - start);
}

// MARK: tmux

bool run(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program killed by a signal counts as failed, like one with a nonzero exit status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double throughTmux(const std::string& file, const std::string& folder, size_t& received) {
    std::string socket = folder + "/tmux.sock";
    std::string fifo = folder + "/pane.fifo";
    ::unlink(fifo.c_str());
    // `mkfifo` refuses an existing name, and every round uses the same folder, hence the unlink
    // before it.
    if (::mkfifo(fifo.c_str(), 0600) != 0) die("mkfifo");
    std::string command = "sh -c \"read go; cat '" + file + "'; printf '" + marker + "'; exec sleep 100\"";
    if (!run({"tmux", "-S", socket, "-f", "/dev/null", "new-session", "-d", "-s", "bench", "-x", "200", "-y", "50", command})) {
        die("tmux new-session");
    }
    // With O_NONBLOCK the read end opens at once. A blocking open would wait for a writer, which
    // `pipe-pane` starts only afterwards.
    int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!run({"tmux", "-S", socket, "pipe-pane", "-t", "bench", "cat > '" + fifo + "'"})) die("tmux pipe-pane");
    std::this_thread::sleep_for(200ms);
    auto start = Clock::now();
    // The time of this short-lived tmux client is part of the measurement.
    if (!run({"tmux", "-S", socket, "send-keys", "-t", "bench", "go", "Enter"})) die("tmux send-keys");
    std::vector<char> buffer(65536);
    MarkerScan scan;
    received = 0;
    for (;;) {
        // Both 0 (no writer) and -1 (nothing to read yet) lead to the poll below and another try.
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            received += static_cast<size_t>(n);
            if (scan.feed(std::string_view(buffer.data(), static_cast<size_t>(n)))) break;
            continue;
        }
        pollfd entry{fd, POLLIN, 0};
        ::poll(&entry, 1, 1000);
    }
    double elapsed = seconds(Clock::now() - start);
    ::close(fd);
    run({"tmux", "-S", socket, "kill-server"});
    return elapsed;
}

// MARK: replay and memory

void replayLatency(const std::string& flat) {
    ServiceProcess service;
    Client client(service.socket);
    PTYProtocol::Create r = request({"/bin/sh", "-c", "cat '" + flat + "'; exec sleep 100"});
    client.peer.send(Frame::json(Kind::create, r), 5s);
    client.expect(Kind::created);
    // 2 MiB without line breaks: the terminal passes it unchanged; wait until all of it is in.
    client.peer.send(Frame::json(Kind::attach, r.id), 5s);
    // The replay holds what was buffered before the attach and the rest follows as output: after a
    // replay of 300,000 bytes, 1,797,152 are still awaited.
    size_t seen = client.expect(Kind::replay).payload.size() - 16;
    while (seen < (2u << 20)) seen += client.expect(Kind::output).payload.size() - 16;
    client.peer.send(Frame::json(Kind::detach, r.id), 5s);

    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        auto start = Clock::now();
        client.peer.send(Frame::json(Kind::attach, r.id), 5s);
        Frame replay = client.expect(Kind::replay);
        ms.push_back(seconds(Clock::now() - start) * 1000);
        // 2 MiB have passed through the buffer, so it must be full: 1,048,576 bytes plus the 16 in
        // front.
        if (replay.payload.size() != 16 + (1u << 20)) die("replay is not 1 MiB");
        client.peer.send(Frame::json(Kind::detach, r.id), 5s);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("\nattach with a full 1 MiB replay (200 attaches, to the last replay byte)\n");
    std::printf("  median %.2f ms   p90 %.2f ms   min %.2f ms   max %.2f ms\n", ms[100], ms[180], ms.front(), ms.back());
}

void memoryWithFullBuffers(const std::string& flat) {
    ServiceProcess service;
    Client client(service.socket);
    long baseline = service.rssKiB();
    std::vector<pid_t> shells;
    for (int i = 0; i < 32; ++i) {
        // 1.5 MiB of output is more than the 1 MiB buffer holds, so each one fills up.
        PTYProtocol::Create r = request({"/bin/sh", "-c", "head -c 1572864 '" + flat + "'; exec sleep 100"});
        client.peer.send(Frame::json(Kind::create, r), 5s);
        // `exec` keeps the process id, so this pid's name changes from the shell's to "sleep" when
        // `head` is done.
        shells.push_back(client.expect(Kind::created).decode<PTYProtocol::Session>().shellPid);
    }
    // Every shell has become sleep once its output is written; the service reads it at once.
    for (int round = 0; round < 1000; ++round) {
        // A process whose name cannot be read counts as not ready. After about 10 s the
        // measurement goes on regardless.
        bool all = true;
        for (pid_t pid : shells) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            std::getline(comm, name);
            all = all && name == "sleep";
        }
        if (all) break;
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(500ms);
    long full = service.rssKiB();
    std::printf("\nservice memory, 32 sessions with full 1 MiB buffers and no client attached\n");
    // From 5,120 KiB empty to 40,960 KiB full is 35 MiB, or 1.09 MiB per session.
    std::printf("  RSS %.1f MiB (empty service %.1f MiB; %.2f MiB per session); peak %.1f MiB\n", full / 1024.0,
                baseline / 1024.0, (full - baseline) / 1024.0 / 32, service.rssKiB("VmHWM:") / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    size_t mib = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 256;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    TemporaryDirectory dir("tovak-bench-data-");
    std::string file = dir.path() + "/lines";
    std::string flat = dir.path() + "/flat";
    writeData(file, mib << 20, true);
    writeData(flat, 2u << 20, false);

    struct Row {
        const char* name;
        std::vector<double> times;
        // Each round overwrites this, so the table shows the last round's count.
        size_t bytes = 0;
    };
    std::vector<Row> rows = {{"bare forkpty loop", {}}, {"tovak-pty client", {}}, {"tmux pipe-pane", {}}};
    for (int round = 0; round < rounds; ++round) {
        rows[0].times.push_back(bareForkpty(file, rows[0].bytes));
        rows[1].times.push_back(throughService(file, rows[1].bytes));
        rows[2].times.push_back(throughTmux(file, dir.path(), rows[2].bytes));
    }
    std::printf("output of `cat` of a %zu MiB file (80-byte lines), to the reader's last byte; median of %d rounds\n",
                mib, rounds);
    std::printf("  %-20s %9s %10s %12s %10s\n", "path", "seconds", "MiB/s", "bytes read", "vs bare");
    // Sorts its own copy, which must not be empty; of an even number of values it takes the upper
    // middle one.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double bare = median(rows[0].times);
    for (const Row& row : rows) {
        double t = median(row.times);
        // The rate uses the size of the file, not the bytes read, which may differ through the
        // terminal's newline conversion. 256 MiB in 2 s is 128 MiB/s, and against 1.6 s for the
        // bare loop it shows 1.25x.
        std::printf("  %-20s %9.3f %10.1f %12zu %9.2fx\n", row.name, t, static_cast<double>(mib) / t, row.bytes, t / bare);
    }
    replayLatency(flat);
    memoryWithFullBuffers(flat);
    return 0;
}
