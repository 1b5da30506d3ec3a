// Peak memory of tovak-hook on large payloads, as the kernel counts it for the child process
// (its maximum resident set): the guard judging commands of growing size, and the MCP server
// reading one line of growing size in the shapes that cost a parser the most per byte. Each row
// gives the peak above the program's peak on a tiny input, per byte of input; the target is a
// small constant.
//
//   hook_memory_bench [path of tovak-hook [largest input in MiB, 48 unless given]]
#include "TovakCore/base/Json.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A process started by posix_spawn (or fork) takes the peak of its starting process as its own
// up to the exec, and this bench grows large. So every measured run goes through a fresh copy of
// this program, small, that starts the program with its own standard input and prints the peak.
int measureMode(int argc, char** argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    std::printf("%lld\n", static_cast<long long>(usage.ru_maxrss) * 1024);
    return argc > 0 ? 0 : 1;
}

// Runs the program with `input` on standard input and returns its peak resident set in bytes.
long long peakOf(const std::string& program, const std::vector<std::string>& arguments, const std::string& input) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>("--measure"),
                               const_cast<char*>(program.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return -1;
    }
    size_t at = 0;
    while (at < input.size()) {
        ssize_t n = ::write(in[1], input.data() + at, input.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(in[1]);
    std::string answer;
    char buffer[64];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return answer.empty() ? -1 : std::stoll(answer);
}

std::string repeat(const std::string& part, size_t bytes) {
    std::string out;
    out.reserve(bytes + part.size());
    while (out.size() < bytes) out += part;
    return out;
}

std::string guardPayload(const std::string& command) {
    return tovak::Json::object({{"session_id", "s"},
                                {"hook_event_name", "PreToolUse"},
                                {"tool_name", "Bash"},
                                {"tool_input", tovak::Json::object({{"command", command}, {"description", "run it"}})}})
               .data();
}

// A tools/call request whose arguments hold `value` (raw JSON text), as one line.
std::string mcpLine(const std::string& value) {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"callers","arguments":{"function":"f","x":)" +
           value + "}}}\n";
}

void row(const char* name, size_t bytes, long long peak, long long base) {
    double mib = static_cast<double>(bytes) / (1 << 20);
    double perByte = static_cast<double>(peak - base) / static_cast<double>(bytes);
    std::printf("%-44s %9.1f %11.1f %10.1f\n", name, mib, static_cast<double>(peak) / (1 << 20), perByte);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--measure") return measureMode(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    std::string hook = argc > 1 ? fs::absolute(argv[1]).string() : TOVAK_HOOK_PROGRAM;
    const size_t mib = size_t(1) << 20;
    const size_t largest = (argc > 2 ? std::stoul(argv[2]) : 48) * mib;

    std::printf("%-44s %9s %11s %10s\n", "input", "input MiB", "peak MiB", "bytes/byte");
    auto measure = [&](const std::string& name, const char* mode, const std::function<std::string()>& make,
                       long long base) {
        std::string input = make();
        long long peak = peakOf(hook, {mode}, input);
        row(name.c_str(), input.size(), peak, base < 0 ? peak : base);
        return peak;
    };
    long long guardBase = measure("guard: tiny command (base)", "guard", [] { return guardPayload("git status"); }, -1);
    struct Shape {
        const char* name;
        std::string part;
    };
    for (size_t size : {largest / 4, largest}) {
        for (const Shape& shape : {Shape{"guard: git reset … (no refusal)", "git reset "},
                                   Shape{"guard: plain words", "echo hello world; "},
                                   Shape{"guard: Chinese text with a git", "提交说明 git "}}) {
            std::string name = std::string(shape.name) + " " + std::to_string(size / mib) + " MiB";
            measure(name, "guard", [&] { return guardPayload(repeat(shape.part, size)); }, guardBase);
        }
    }

    long long mcpBase = measure("mcp: tiny line (base)", "mcp", [] { return mcpLine("0"); }, -1);
    const size_t lineSize = std::min(largest, 60 * mib); // under the server's 64 MiB line cap
    for (const Shape& shape : {Shape{"mcp: array of 0", "0,"}, Shape{"mcp: array of \"\"", "\"\","},
                               Shape{"mcp: array of []", "[],"}, Shape{"mcp: array of {}", "{},"},
                               Shape{"mcp: array of \"a\"", "\"a\","}}) {
        measure(shape.name, "mcp", [&] { return mcpLine("[" + repeat(shape.part, lineSize) + "0]"); }, mcpBase);
    }
    measure("mcp: one long string", "mcp", [&] { return mcpLine("\"" + repeat("a", lineSize) + "\""); }, mcpBase);
    // Keys are unique, so every member is kept.
    measure("mcp: object of numbered keys", "mcp", [&] {
        std::string members;
        for (size_t i = 0; members.size() < lineSize; ++i) members += "\"" + std::to_string(i) + "\":0,";
        return mcpLine("{" + members + "\"end\":0}");
    }, mcpBase);
    return 0;
}
