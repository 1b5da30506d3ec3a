/*
 * Runs a real child process over two pipes, one feeding its standard input and one carrying its
 * standard output. The constructor builds the pipes, file actions and environment, spawns the
 * program, then blocks until the report says "ready", filling the public port and child fields on
 * the way. Pipe, spawn and report failures become test failures, so a constructed object may hold
 * pid -1 or a partial report.
 */
#pragma once
// Starts the test helper program with a chosen argument vector, working folder and socket set,
// waits for its report and stops it again (closing its input) when the object goes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace tovak::test {

class HelperProcess {
public:
    struct Options {
        std::vector<std::string> argv = {"svchelper"};
        std::string directory = ".";
        std::string spec;                         // TOVAK_HELPER
        std::string childSpec;                    // TOVAK_HELPER_CHILD
        std::vector<std::string> childArgv;       // TOVAK_HELPER_CHILD_ARGV
    };

    explicit HelperProcess(const Options& options) {
        int in[2], out[2];
        // Close-on-exec keeps these ends out of other programs the test starts. A stray copy of
        // the write end would keep the helper from seeing end of input when stop() closes ours.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicates on 0 and 1 do not inherit close-on-exec, so they survive the exec.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
        // Runs after the two dup2 actions, which still need the pipe ends. It keeps descriptors
        // the test has open, such as listening sockets, out of the helper.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);

        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            // The 12 characters are a prefix test, so inherited _CHILD and _CHILD_ARGV settings
            // are dropped as well.
            if (std::strncmp(*e, "TOVAK_HELPER", 12) != 0) env.emplace_back(*e);
        }
        env.push_back("TOVAK_HELPER=" + options.spec);
        if (!options.childSpec.empty()) env.push_back("TOVAK_HELPER_CHILD=" + options.childSpec);
        if (!options.childArgv.empty()) {
            std::string joined;
            for (const auto& word : options.childArgv) joined += (joined.empty() ? "" : "\x1f") + word;
            env.push_back("TOVAK_HELPER_CHILD_ARGV=" + joined);
        }
        // These arrays point into the strings of env and words, which must not change or grow
        // before the spawn.
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> words = options.argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);

        startedAfter = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        int rc = ::posix_spawn(&pid, SERVICE_HELPER_PATH, &actions, nullptr, argv.data(), envp.data());
        // Our copies of the helper's ends are closed next; while we held the write end, read could
        // not report end of file after the helper exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (rc != 0) {
            pid = -1;
            ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
            return;
        }
        readReport();
        readyBefore = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

    ~HelperProcess() { stop(); }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Closes the helper's input (it and its child exit on that) and reaps it; kills it when it
    // does not go within the deadline.
    void stop() {
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
        // Makes a second call harmless: the numbers may belong to other files by then.
        input_ = output_ = -1;
        // With -1, waitpid would wait for any child and kill would signal every process it may.
        if (pid <= 0) return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            ::usleep(2000);
        }
        pid = -1;
    }

    pid_t pid = -1;
    pid_t child = -1;
    std::vector<int> ports;
    std::vector<int> childPorts;
    double startedAfter = 0;   // wall clock just before the spawn
    double readyBefore = 0;    // wall clock once the helper reported

private:
    void readReport() {
        std::string buffer;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            size_t newline;
            // One read may bring several lines or part of one; the unfinished rest stays in buffer
            // for the next chunk.
            while ((newline = buffer.find('\n')) != std::string::npos) {
                std::string line = buffer.substr(0, newline);
                buffer.erase(0, newline + 1);
                if (line == "ready") return;
                if (line.rfind("port ", 0) == 0) ports.push_back(std::stoi(line.substr(5)));
                else if (line.rfind("child-port ", 0) == 0) childPorts.push_back(std::stoi(line.substr(11)));
                else if (line.rfind("child ", 0) == 0) child = std::stoi(line.substr(6));
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ADD_FAILURE() << "helper did not report in time";
                return;
            }
            pollfd p{output_, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            // A timeout goes back to the top, where the deadline check records the failure and
            // ends the loop.
            if (r <= 0) continue;
            char chunk[512];
            ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ADD_FAILURE() << "helper exited before it was ready";
                return;
            }
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    int input_ = -1;
    int output_ = -1;
};

} // namespace tovak::test
