/*
 * Turns a hook's command line and JSON input into a Context, then derives batch ids, events and
 * touched paths from it. Input that is absent or malformed falls back to defaults instead of
 * failing the run. makeContext leaves root and now unset, so they must be filled before
 * touchedPaths, newBatchId or makeEvent is called.
 */
#include "TovakHook/Hook.h"

#include "TovakCore/base/Text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace tovak::hook {

namespace {

std::string currentFolder() {
    std::string buffer(4096, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return std::string(buffer.c_str());
        // ERANGE means the path did not fit, so the buffer doubles from 4096 bytes up to a last
        // try at 2 MiB; any other error gives "/" at once.
        if (errno != ERANGE || buffer.size() > (size_t(1) << 20)) return "/";
        buffer.resize(buffer.size() * 2);
    }
}

bool isWordByte(char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::string Context::newBatchId() const {
    // Truncated first because "%.0f" alone would round: a now of 12.3456 gives 12345, not 12346. A
    // negative time counts as 0.
    double ms = std::trunc(now * 1000.0);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", ms < 0 ? 0.0 : ms);
    return AIEventStore::safe(sessionKey + "-" + buffer);
}

AIEvent Context::makeEvent(AIEvent::Kind kind, const std::string& batch, const std::optional<std::string>& path,
                           const std::optional<std::string>& prompt) const {
    return AIEvent(now, kind, sessionKey, batch, path, tool, prompt, agent, std::nullopt);
}

Context makeContext(const std::vector<std::string>& arguments, std::string_view input) {
    Context context;
    context.subcommand = arguments.size() > 1 ? arguments[1] : "";
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "codex") context.codex = true;
        if (arguments[i] == "--check") context.check = true;
    }
    // Input that does not parse, or is not an object, leaves the empty object in place, so the
    // lookups below find nothing.
    if (auto parsed = Json::parse(input); parsed && parsed->isObject()) context.input = std::move(*parsed);
    context.agent = context.codex ? "codex" : "claude";

    // An empty session id counts as none: it would leave Claude Code's key empty, and no folder or
    // file can be named by the empty text.
    std::string session = context.input.stringAt("session_id").value_or("");
    if (session.empty()) session = "session";
    // The prefix keeps the two agents apart when their session ids are equal: id 7 becomes codex-7
    // for one and stays 7 for the other.
    context.sessionKey = AIEventStore::safe((context.codex ? "codex-" : "") + session);
    if (auto turn = context.input.stringAt("turn_id"); turn && !turn->empty()) context.turnId = AIEventStore::safe(*turn);

    context.workingFolder = context.input.stringAt("cwd").value_or(currentFolder());
    if (const Json* toolInput = context.input.find("tool_input"); toolInput && toolInput->isObject()) {
        context.toolInput = *toolInput;
    }
    context.tool = context.input.stringAt("tool_name");
    return context;
}

bool isShellPatch(std::string_view command) {
    constexpr std::string_view word = "apply_patch";
    for (size_t at = command.find(word); at != std::string_view::npos; at = command.find(word, at + 1)) {
        // Rejects a longer name that merely ends in the word, such as my_apply_patch; the search
        // then goes on to later occurrences.
        if (at > 0 && isWordByte(command[at - 1])) continue;
        size_t k = at + word.size();
        while (k < command.size() && (command[k] == ' ' || command[k] == '\t')) ++k;
        // Only blanks may stand between the word and "<<", so "apply_patch <<EOF" matches but
        // "apply_patch file <<EOF" does not.
        if (command.substr(k, 2) == "<<") return true;
    }
    return false;
}

std::vector<std::string> touchedPaths(const Context& context) {
    std::vector<std::string> candidates;
    std::string command = context.toolInput.stringAt("command").value_or("");
    // A patch can name several files, so its paths come from the command text; the other tools
    // give one path in a field.
    if (context.tool == "apply_patch" || (context.tool == "Bash" && isShellPatch(command))) {
        candidates = AIEventStore::patchPaths(command);
    } else if (auto file = context.toolInput.stringAt("file_path")) {
        candidates.push_back(*file);
    } else if (auto notebook = context.toolInput.stringAt("notebook_path")) {
        candidates.push_back(*notebook);
    }
    std::vector<std::string> paths;
    for (const auto& candidate : candidates) {
        // A candidate for which no safe relative path comes back is dropped without an error.
        if (auto relative = AIEventStore::safeRelativePath(candidate, context.workingFolder, context.root)) {
            paths.push_back(std::move(*relative));
        }
    }
    // unique removes only neighbouring repeats, so the sort must come first.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

} // namespace tovak::hook
