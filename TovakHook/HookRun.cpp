#include "TovakHook/Guard.h"
#include "TovakHook/Hook.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Time.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tovak::hook {

namespace {

std::string readStandardInput() {
    std::string input;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        input.append(buffer, static_cast<size_t>(n));
    }
    return input;
}

// An exclusive lock on hook.lock, held until the process exits: hook runs of one repository take
// turns. False when the lock cannot be had.
bool lockRepository(const Context& context) {
    std::string path = joinPath(context.eventsFolder, "hook.lock");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return false;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return false;
        }
    }
    return true; // the descriptor stays open: the lock ends with the process
}

int refuse(std::string_view label) {
    writeAll(STDERR_FILENO, refusalText(label));
    return 2;
}

int runGuardUnread(std::string_view payload) {
    auto label = possibleLabel(payload);
    return label ? refuse(*label) : 0;
}

int runHook(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    if (arguments.size() > 1 && arguments[1] == "mcp") return runMCP(argc > 0 ? argv[0] : nullptr);

    std::string input = readStandardInput();
    if (arguments.size() > 1 && arguments[1] == "guard") {
        // The guard reads nothing but the command: no session key, no repository, no file. The
        // command is taken out of the parsed payload and everything else let go before it is
        // judged, so a large one is held once.
        std::string command;
        std::optional<Json> parsed;
        try {
            parsed = Json::parse(input);
        } catch (...) {
            // Out of memory for a gigantic payload: what cannot be read is not let through.
            return runGuardUnread(input);
        }
        if (parsed && parsed->isObject()) {
            std::string().swap(input);
            Json::Object& payload = *parsed->objectPtr();
            if (auto toolInput = payload.find("tool_input"); toolInput != payload.end() && toolInput->second.isObject()) {
                Json::Object& fields = *toolInput->second.objectPtr();
                if (auto found = fields.find("command"); found != fields.end() && found->second.isString()) {
                    command = std::move(*found->second.stringPtr());
                }
            }
        }
        std::string().swap(input);
        return runGuard(command);
    }
    Context context = makeContext(arguments, input);
    std::string().swap(input);

    auto repository = AIEventStore::locate(context.workingFolder);
    if (!repository || !isDirectory(repository->gitDir)) return 0;
    context.root = repository->root;
    context.gitDir = repository->gitDir;
    context.touched = touchedPaths(context);

    context.eventsFolder = AIEventStore::directory(context.gitDir);
    try {
        AIEventStore::makeRecordFolder(context.eventsFolder, context.gitDir);
    } catch (...) {
        return 0;
    }
    if (!lockRepository(context)) return 0;
    context.marker = joinPath(context.eventsFolder, "current-" + context.sessionKey);
    context.now = unixNow();
    // Made safe as a whole, so the id the events carry is the name of the turn's folder.
    if (context.turnId) context.turnBatch = AIEventStore::safe(context.sessionKey + "-" + *context.turnId);

    const std::string& sub = context.subcommand;
    if (sub == "notify") runNotify(context);
    else if (sub == "prompt") runPrompt(context);
    else if (sub == "pre") runPre(context);
    else if (sub == "post") runPost(context);
    else if (sub == "stop") runStop(context);
    return 0;
}

} // namespace

int runGuard(std::string_view command) {
    std::optional<std::string_view> label;
    try {
        label = guardLabel(command);
    } catch (...) {
        // Out of memory for a gigantic command: what cannot be examined is not let through.
        label = possibleLabel(command);
    }
    return label ? refuse(*label) : 0;
}

std::optional<std::string> settingsDirectoryFor(const std::string& programPath) {
    if (!programPath.empty()) {
        std::string folder = parentPath(programPath);
        if (lastPathComponent(folder) == "bin") return parentPath(folder);
    }
    return userConfigDirectory();
}

int run(int argc, char** argv) {
    // A reader that went away or a full disk is an error value of the call, never a signal that
    // kills the hook half-way through a write.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return runHook(argc, argv);
    } catch (...) {
        return 0; // the agent is never held up by the hook's own failure
    }
}

} // namespace tovak::hook
