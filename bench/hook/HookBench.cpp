// Whole-process latency of tovak-hook as an agent pays it on every tool call, side by side with
// /bin/true (the cost of starting any process at all), in a repository of 10,000 files; then the
// MCP server's `callers` over standard input and output on a 5,000-file project, first call and
// second call. Prints a table; run it on an idle machine.
//
//   hook_bench [path of tovak-hook [hook|mcp]]
#include "TovakCore/base/Json.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. Both spawns below pass it on, so the children
// inherit the benchmark's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before anything else reads it.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

int shell(const std::string& command) { return std::system(command.c_str()); }

// Starts the program with `input` on standard input and standard output discarded; the time from
// the start to the reaped exit.
double runOnce(const std::string& program, const std::vector<std::string>& arguments, const std::string& input,
               const std::string& folder) {
    // Close-on-exec keeps the write end out of the child. A child holding a copy of it would never
    // see the end of its own standard input.
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made on descriptor 0 does not carry the close-on-exec flag, so it survives
    // into the program while the original pipe ends are closed.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The directory changes in the child alone; the benchmark stays where it was.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The pointers refer to the caller's strings, which outlive the spawn, and the list must end
    // with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The clock starts after the pipe and the argument list are ready, so their cost is not
    // counted.
    auto start = Clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // Released whether or not the spawn worked. With the parent's read end closed as well, a child
    // that exits early makes the write below fail instead of block.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    // posix_spawn returns the error number itself, so zero is the success case and errno is not
    // consulted.
    if (rc != 0) {
        ::close(in[1]);
        return -1;
    }
    size_t at = 0;
    // A pipe may accept only part of the input, so the loop continues from where the last write
    // stopped. An error ends it quietly: /bin/true exits without reading, and with SIGPIPE ignored
    // in main the write then returns -1. Closing the pipe afterwards gives the program its end of
    // input.
    while (at < input.size()) {
        ssize_t n = ::write(in[1], input.data() + at, input.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Both values are in the unit of the samples, milliseconds here.
struct Stats {
    double median = 0;
    double p90 = 0;
};

// Sorts its own copy and needs at least one sample. The indexes are n / 2 and n * 9 / 10: 300
// samples give positions 150 and 270, while 10 samples give 5 and 9, so there the p90 is the
// largest value.
Stats stats(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10]};
}

// Builds the JSON a hook run receives on standard input. The folder, tool, tool input and event
// vary; the session and tool-use ids are the same in each call.
std::string payload(const std::string& root, const std::string& tool, const tovak::Json& input, const char* event) {
    return tovak::Json::object({{"session_id", "321c148f-4ada-4a2b-b599-0744646829b5"},
                                {"transcript_path", "/home/user/.claude/projects/x/321c148f.jsonl"},
                                {"cwd", root},
                                {"permission_mode", "acceptEdits"},
                                {"hook_event_name", event},
                                {"tool_name", tool},
                                {"tool_input", input},
                                {"tool_use_id", "toolu_01"}})
               .data() +
           "\n";
}

// Commits the generated files first, then times five kinds of run per round and prints each
// against the median of /bin/true.
void latencyTable(const std::string& hook, const fs::path& work) {
    fs::path root = work / "repo10k";
    std::printf("preparing a repository of 10,000 files ...\n");
    // A hundred files per folder: file 1234 becomes src/d12/f1234.ts. The path built in editOf has
    // to follow the same formula.
    for (int i = 0; i < 10000; ++i) {
        writeText(root / ("src/d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".ts"),
                  "export function f" + std::to_string(i) + "() {\n  return " + std::to_string(i) + ";\n}\n");
    }
    shell("cd '" + root.string() + "' && git init -q . && git add -A && git -c user.name=b -c user.email=b@b commit -qm files");

    const std::string guard = payload(root, "Bash", tovak::Json::object({{"command", "npm test -- --watch=false && git status --short"},
                                                                         {"description", "Run the tests"}}), "PreToolUse");
    // Names the generated file of that index, so i must stay below 10,000; the 300 rounds use
    // files 0 to 299.
    auto editOf = [&](int i) {
        std::string file = (root / ("src/d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".ts")).string();
        return tovak::Json::object({{"file_path", file}, {"old_string", "return"}, {"new_string", "return 1 +"},
                                    {"replace_all", false}});
    };
    const int rounds = 300;
    std::vector<double> trueTimes, guardTimes, preTimes, preAgainTimes, postTimes;
    // Interleaved, so a change of machine load touches every column alike. Each round's pre copies
    // a file not copied before in the turn; a second pre of the same file finds its copy.
    for (int i = 0; i < rounds; ++i) {
        // The baseline is given the same input through the same pipe, so the subtraction below
        // also removes the cost of the harness.
        trueTimes.push_back(runOnce("/bin/true", {}, guard, root));
        guardTimes.push_back(runOnce(hook, {"guard"}, guard, root));
        // One payload serves both pre runs, which is what makes the second one meet the same file
        // again. The edit is described but not carried out, so the file on disk still has its
        // committed text when post runs, unless the hook itself changes it.
        std::string edit = payload(root, "Edit", editOf(i), "PreToolUse");
        preTimes.push_back(runOnce(hook, {"pre"}, edit, root));
        preAgainTimes.push_back(runOnce(hook, {"pre"}, edit, root));
        postTimes.push_back(runOnce(hook, {"post"}, payload(root, "Edit", editOf(i), "PostToolUse"), root));
    }
    Stats base = stats(trueTimes);
    std::printf("\n%-34s %10s %10s %12s %8s\n", "run (10,000-file repository)", "median ms", "p90 ms", "median-true", "target");
    // The third column is what the hook costs beyond starting a process: a median of 3.10 ms over
    // a base of 0.80 ms prints 2.30. The target is printed as text and not checked.
    auto row = [&](const char* name, const std::vector<double>& samples, const char* target) {
        Stats s = stats(samples);
        std::printf("%-34s %10.2f %10.2f %12.2f %8s\n", name, s.median, s.p90, s.median - base.median, target);
    };
    row("/bin/true", trueTimes, "");
    row("tovak-hook guard", guardTimes, "<= 3");
    row("tovak-hook pre (first copy)", preTimes, "<= 5");
    row("tovak-hook pre (already copied)", preAgainTimes, "<= 5");
    row("tovak-hook post", postTimes, "<= 5");
}

// One MCP session over pipes: the time of each reply.
void mcpTable(const std::string& hook, const fs::path& work) {
    fs::path root = work / "project5k";
    std::printf("\npreparing a project of 5,000 source files ...\n");
    for (int i = 0; i < 5000; ++i) {
        // The files form a ring, each function calling the next and the last calling f0. So each
        // one has exactly one caller: f2500, asked about below, is called from f2499 in
        // d24/f2499.js.
        int next = (i + 1) % 5000;
        std::string text = "import { f" + std::to_string(next) + " } from '../d" + std::to_string(next / 100) + "/f" +
                           std::to_string(next) + ".js';\n\nexport function f" + std::to_string(i) + "(a, b) {\n  return f" +
                           std::to_string(next) + "(a, b) + " + std::to_string(i) + ";\n}\n\nexport class C" +
                           std::to_string(i) + " {\n  load(id) {\n    return this.save(id);\n  }\n  save(id) {\n    return id;\n  }\n}\n";
        writeText(root / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".js"), text);
    }
    shell("cd '" + root.string() + "' && git init -q . && git add -A && git -c user.name=b -c user.email=b@b commit -qm files");

    // One pipe carries requests to the server and the other its replies. Standard error is not
    // redirected, so the server's messages appear with the benchmark's.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
    char* argv[] = {const_cast<char*>(hook.c_str()), const_cast<char*>("mcp"), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, hook.c_str(), &actions, nullptr, argv, environ) != 0) return;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Holds bytes read beyond the current line. Both reply and ask take from it, so a read that
    // returns one and a half lines loses nothing: the first line is removed and the half waits for
    // the rest.
    std::string pending;
    // The protocol's stdio transport puts one JSON message on each line, so the newline completes
    // the request. The result is true when the whole line went out in a single write.
    auto send = [&](const tovak::Json& message) {
        std::string line = message.data() + "\n";
        return ::write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    };
    // Drops one line without looking at its content or id, so the caller must expect exactly one
    // line per request, in order. It returns false once the server closes its output or the read
    // fails.
    auto reply = [&] {
        char buffer[65536];
        for (;;) {
            size_t feed = pending.find('\n');
            if (feed != std::string::npos) {
                pending.erase(0, feed + 1);
                return true;
            }
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) return false;
            pending.append(buffer, static_cast<size_t>(n));
        }
    };
    // As a real client opens the session: initialize, its reply, the initialized notification,
    // and the tool list the agent reads before its first call.
    auto opening = Clock::now();
    send(tovak::Json::object(
        {{"jsonrpc", "2.0"},
         {"id", 0},
         {"method", "initialize"},
         {"params", tovak::Json::object({{"protocolVersion", "2025-06-18"},
                                         {"capabilities", tovak::Json::object()},
                                         {"clientInfo", tovak::Json::object({{"name", "bench"}, {"version", "1"}})}})}}));
    if (!reply()) return;
    // A notification has no id and gets no answer, so no reply is awaited here; the next line read
    // belongs to the tools/list request.
    send(tovak::Json::object({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
    send(tovak::Json::object({{"jsonrpc", "2.0"}, {"id", 100}, {"method", "tools/list"}}));
    if (!reply()) return;
    double opened = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();
    // Times one request from its write to the newline that ends its reply, with the JSON built
    // before the clock starts. The function asked for is the same each time, and a closed pipe
    // gives -1 instead of a time.
    auto ask = [&](int id) {
        std::string request = tovak::Json::object({{"jsonrpc", "2.0"},
                                                    {"id", id},
                                                    {"method", "tools/call"},
                                                    {"params", tovak::Json::object({{"name", "callers"},
                                                                                    {"arguments", tovak::Json::object({{"function", "f2500"}})}})}})
                                  .data() +
                              "\n";
        auto start = Clock::now();
        if (::write(in[1], request.data(), request.size()) < 0) return -1.0;
        char buffer[65536];
        for (;;) {
            size_t feed = pending.find('\n');
            if (feed != std::string::npos) {
                pending.erase(0, feed + 1);
                break;
            }
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) return -1.0;
            pending.append(buffer, static_cast<size_t>(n));
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // The calls must run in this order on a fresh session, since the first and second are reported
    // as separate rows. The ten later ones use ids 3 to 12.
    double first = ask(1);
    double second = ask(2);
    std::vector<double> later;
    for (int i = 0; i < 10; ++i) later.push_back(ask(3 + i));
    ::close(in[1]);
    // The server's input has to be closed before this wait: a server still waiting for a request
    // would not exit, and waitpid would block.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    std::printf("\n%-34s %10s %8s\n", "tools/call callers (5,000 files)", "ms", "target");
    std::printf("%-34s %10.1f %8s\n", "initialize and tools/list", opened, "");
    std::printf("%-34s %10.1f %8s\n", "first call", first, "<= 5000");
    std::printf("%-34s %10.1f %8s\n", "second call", second, "<= 50");
    std::printf("%-34s %10.1f %8s\n", "later calls (median of 10)", stats(later).median, "<= 50");
}

} // namespace

int main(int argc, char** argv) {
    // Needed by the writes to the children's pipes: a program that exits without reading would
    // otherwise end the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    // Made absolute because the children change to the generated folder before the program is
    // started; a path such as build/tovak-hook would be looked up there.
    std::string hook = argc > 1 ? fs::absolute(argv[1]).string() : TOVAK_HOOK_PROGRAM;
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tovak-hook-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    fs::path work(pattern);
    // Empty runs both tables; a word other than hook or mcp runs neither.
    std::string only = argc > 2 ? argv[2] : "";
    if (only.empty() || only == "hook") latencyTable(hook, work);
    if (only.empty() || only == "mcp") mcpTable(hook, work);
    // With an error code the removal reports failure without throwing, so a leftover folder cannot
    // end the program abnormally after the tables are printed.
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
