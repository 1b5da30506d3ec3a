// Test helper with two jobs:
//   agent-test-tool fake-agent SCRIPT LOG   plays an agent adapter as SCRIPT says, one command per
//                                           line, logging what it reads from standard input to LOG;
//   agent-test-tool append-events GITDIR COUNT TAG PADDING   appends COUNT events to the event log;
//   agent-test-tool append-limited FILE LIMIT SIZE   appends one record of SIZE bytes with the
//                                           file size limited to LIMIT bytes (exit 3 on a refusal).
#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/agent/JsonLines.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Json.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. probe() walks the array up to its null terminator.
extern char** environ;

namespace {

using namespace tovak;

// Set by main before the script runs; logLine reopens this path on each call.
std::string logPath;
// Kept between calls because one read() may bring several lines, or half of one.
std::string pending; // bytes read from standard input but not yet taken as a line

// Loops because a pipe may accept only part of the bytes. A failed write ends the process with
// status 9, so a script does not go on after its output is lost.
void writeOut(int fd, std::string_view bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::_Exit(9);
        off += static_cast<size_t>(n);
    }
}

// Opens and closes the log on each call, so that probe() does not find it among the agent's
// descriptors.
void logLine(std::string_view line) {
    int fd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) std::_Exit(8);
    // Line and line feed go out together. A reader that counts only finished lines, as fileLines
    // does, then skips a record still being written.
    std::string text(line);
    text.push_back('\n');
    writeOut(fd, text);
    ::close(fd);
}

// Yields the next line without its line feed. Data is read only when `pending` holds no complete
// line, so two lines arriving in one read() satisfy two calls.
bool readLine(std::string& line) {
    for (;;) {
        size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return true;
        }
        char buffer[65536];
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of input and read errors look the same to the caller. An unfinished last line stays
        // in `pending` and is neither returned nor logged.
        if (n <= 0) return false;
        pending.append(buffer, static_cast<size_t>(n));
    }
}

// A script holds one command per line, so a line feed inside an output has to be spelled \n.
// Unknown escapes keep their backslash.
std::string unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        char c = text[++i];
        switch (c) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case '\\': out.push_back('\\'); break;
        case 'x':
            // Takes the two hexadecimal digits after the x: \x41 gives the byte 65, 'A'. std::stoi
            // throws if no digit follows.
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
            break;
        default: out.push_back('\\'); out.push_back(c);
        }
    }
    return out;
}

// Returns nothing, so after a timeout the script simply goes on with its next command.
template <class Predicate>
void waitUntil(Predicate done, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// What a spawned agent sees of its start: environment, descriptors, directory, signals.
void probe() {
    Json env = Json::array();
    for (char** e = environ; *e; ++e) env.push(std::string(*e));
    Json fds = Json::array();
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        // opendir itself opens a descriptor, which shows up in the listing and must be left out.
        int own = ::dirfd(dir);
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            int fd = std::atoi(entry->d_name);
            if (fd != own) fds.push(fd);
        }
        ::closedir(dir);
    }
    char cwd[4096];
    struct sigaction action;
    ::sigaction(SIGPIPE, nullptr, &action);
    sigset_t mask;
    // With a null new set this only reads the current mask; the first argument has no effect.
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    bool maskEmpty = true;
    // Checks the standard signals 1 to 31; real-time signals are not looked at.
    for (int s = 1; s < 32; ++s) {
        if (sigismember(&mask, s)) maskEmpty = false;
    }
    Json params = Json::object({{"env", env},
                                {"fds", fds},
                                {"cwd", std::string(::getcwd(cwd, sizeof cwd) ? cwd : "")},
                                {"sigpipeDefault", action.sa_handler == SIG_DFL},
                                {"maskEmpty", maskEmpty},
                                {"ownGroup", ::getpgrp() == ::getpid()}});
    Json message = Json::object({{"jsonrpc", "2.0"}, {"method", "probe"}, {"params", params}});
    writeOut(1, message.data() + "\n");
}

// Answers every request with its own method and params; logs every line.
void echo() {
    std::string line;
    while (readLine(line)) {
        logLine(line);
        auto message = Json::parse(line);
        // Notifications, responses and unparsable lines get no reply, but they are already in the
        // log by now.
        if (!message || !message->find("method") || !message->find("id")) continue;
        Json result = Json::object({{"method", *message->find("method")}});
        // Copied only when present, so the reply tells missing params from empty ones.
        if (const Json* params = message->find("params")) result.set("params", *params);
        Json reply = Json::object({{"jsonrpc", "2.0"}, {"id", *message->find("id")}, {"result", result}});
        writeOut(1, reply.data() + "\n");
    }
}

// Runs the commands in order and returns the exit status: 0 after the last one, 5 when `read`
// meets the end of input, 7 for an unknown command. Blank lines and lines starting with # are
// skipped.
int fakeAgent(const std::string& script) {
    std::vector<std::string> lines;
    {
        // Read whole first: the script's descriptor must not show among the agent's own.
        std::ifstream in(script);
        std::string read;
        while (std::getline(in, read)) lines.push_back(read);
    }
    for (const std::string& line : lines) {
        // Splits at the first space only: "out a b" gives "out" and "a b". Without a space the
        // whole line is the command and the argument is empty.
        std::string command = line.substr(0, line.find(' '));
        std::string argument = line.size() > command.size() ? line.substr(command.size() + 1) : "";
        if (command == "out") writeOut(1, unescape(argument));
        else if (command == "err") writeOut(2, unescape(argument));
        else if (command == "read") {
            std::string got;
            if (!readLine(got)) return 5;
            logLine(got);
        } else if (command == "eof") {
            std::string got;
            while (readLine(got)) logLine(got);
        } else if (command == "echo") echo();
        else if (command == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argument)));
        else if (command == "waitfile") waitUntil([&] { return ::access(argument.c_str(), F_OK) == 0; }, 30);
        else if (command == "stdinfull") {
            // FIONREAD counts the bytes waiting on standard input without consuming them. Bytes
            // already moved into `pending` are not counted.
            size_t want = std::stoul(argument);
            waitUntil([&] {
                int available = 0;
                return ::ioctl(0, FIONREAD, &available) == 0 && static_cast<size_t>(available) >= want;
            }, 10);
        } else if (command == "closestdin") ::close(0);
        else if (command == "ignoreterm") ::signal(SIGTERM, SIG_IGN);
        else if (command == "sleeper") {
            // The child inherits the agent's process group and standard streams, and nobody here
            // waits for it. Its pid goes to the log so that a test can look for the process later.
            pid_t child = ::fork();
            if (child == 0) {
                ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
                // Reached only if execl fails; _Exit keeps the child from continuing with the
                // script.
                std::_Exit(127);
            }
            logLine("sleeper " + std::to_string(child));
        } else if (command == "big") {
            // Writes in blocks of at most 1 MiB and adds no line feed: 2500000 becomes two blocks
            // of 1048576 bytes and one of 402848.
            size_t total = std::stoul(argument);
            std::string block(size_t(1) << 20, 'x');
            while (total > 0) {
                size_t n = std::min(total, block.size());
                writeOut(1, std::string_view(block).substr(0, n));
                total -= n;
            }
        } else if (command == "probe") probe();
        else if (command == "hang") {
            // pause() returns after a handled signal, hence the loop.
            for (;;) ::pause();
        } else if (command == "exit") std::_Exit(std::stoi(argument));
        else if (!command.empty() && command[0] != '#') return 7;
    }
    return 0;
}

int appendEvents(const std::string& gitDir, int count, const std::string& tag, size_t padding) {
    for (int i = 0; i < count; ++i) {
        // Events of one run share the tag and differ in time, one second apart, and in file name:
        // a count of 3 gives file-0 to file-2.
        AIEvent event(1700000000.5 + i, AIEvent::Kind::edit, tag, "turn", "file-" + std::to_string(i), "Edit",
                      std::string(padding, 'p'), "claude", std::nullopt);
        AIEventStore::append(event, gitDir);
    }
    return 0;
}

// SIGXFSZ would kill the process by default. Ignoring it makes the oversized write fail with an
// error that can be reported.
int appendLimited(const std::string& file, rlim_t limit, size_t size) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit applies to the size the file reaches, so what it already holds counts too.
    rlimit r{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return 4;
    try {
        // The record is a JSON string, so the quotes add two bytes to `size`.
        appendJsonLine(file, "\"" + std::string(size, 'r') + "\"");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "fake-agent") == 0) {
        logPath = argv[3];
        return fakeAgent(argv[2]);
    }
    if (argc >= 6 && std::strcmp(argv[1], "append-events") == 0) {
        return appendEvents(argv[2], std::atoi(argv[3]), argv[4], std::strtoul(argv[5], nullptr, 10));
    }
    if (argc >= 5 && std::strcmp(argv[1], "append-limited") == 0) {
        return appendLimited(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10));
    }
    std::fprintf(stderr, "usage: agent-test-tool fake-agent SCRIPT LOG | append-events ... | append-limited ...\n");
    return 64;
}
