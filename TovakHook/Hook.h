#pragma once
// tovak-hook: the command that the hooks of Claude Code and Codex run once per hook event, and
// that the agents start as their MCP server. Apart from a guardrail refusal (exit status 2, the
// refusal on standard error) and a blocked stop (a JSON object on standard output), every run
// prints nothing and exits 0, whatever failed; failures worth keeping go to hook-errors.log.
#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/base/Json.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak::hook {

// What a run knows once its input is read; the repository part is filled after it is found.
struct Context {
    std::string subcommand;
    bool codex = false;
    bool check = false;
    Json input = Json::object();
    std::string agent;      // "claude" or "codex"
    std::string sessionKey; // safe("codex-"? + session id)
    std::optional<std::string> turnId;
    std::string workingFolder;
    Json toolInput = Json::object();
    std::optional<std::string> tool;

    std::string root;
    std::string gitDir;
    std::vector<std::string> touched; // repository-relative, sorted, without repeats
    std::string eventsFolder;
    std::string marker;
    double now = 0;
    std::optional<std::string> turnBatch; // safe(session key + "-" + turn id)

    // The batch id of a turn that starts now without a turn id: safe(session key + "-" + ms).
    std::string newBatchId() const;
    AIEvent makeEvent(AIEvent::Kind kind, const std::string& batch, const std::optional<std::string>& path,
                      const std::optional<std::string>& prompt) const;
};

// The whole run: the exit status of the process.
int run(int argc, char** argv);

// Reads the command line and the hook JSON into a context (nothing of the repository yet).
Context makeContext(const std::vector<std::string>& arguments, std::string_view input);

// The paths the tool call names, made repository-relative, safe, sorted and without repeats.
std::vector<std::string> touchedPaths(const Context& context);

// Whether a shell command hands a patch to apply_patch through a here-document, as Codex runs
// patches with its shell tool; such a call gets no after-call hook.
bool isShellPatch(std::string_view command);

// ---- the event log and the error log ----
// Appends one event; a failed or short write is cut back off the log and noted in the error log.
void appendEvent(const AIEvent& event, const std::string& gitDir);
// "<UTC time> <message>：<error>\n" appended to hook-errors.log (created 0600); never throws.
void logHookError(std::string_view message, std::string_view error, const std::string& gitDir);
void logHookError(std::string_view message, const std::exception& error, const std::string& gitDir);
std::string errorLine(double unixSeconds, std::string_view message, std::string_view error);

// ---- subcommands ----
// Judges the command of a shell tool call: 2 with the refusal on standard error, else 0.
int runGuard(std::string_view command);
void runPrompt(Context& context);
void runPre(Context& context);
void runPost(Context& context);
// Returns true when the stop was blocked (the decision is already on standard output).
bool runStop(Context& context);
void runNotify(const Context& context);
int runMCP(const char* argv0);

// The first non-empty line, cut to 60 user-perceived characters.
std::string promptTitle(std::string_view prompt);
// At most 200 user-perceived characters whose JSON string form fits in 3,300 bytes.
std::string cutMessage(std::string_view message);
// The batch id of the session's current turn, starting a turn when there is none.
std::string currentBatch(Context& context);

// The app's settings folder for `mcp` mode, from the running program's path.
std::optional<std::string> settingsDirectoryFor(const std::string& programPath);

// The end-of-turn call check: the block decision's reason, or nothing.
std::optional<std::string> stopCheck(const Context& context, const std::string& batch);
// {"decision":"block","reason":…}
std::string blockDecision(const std::string& reason);

// Removes what hook runs that died left in a turn folder or the events folder: temporary files of
// the atomic writes of markers and format files, and copies and staging snapshots named by a
// process that no longer runs. Called while holding the repository lock, which every writer of
// those holds, on a folder known to be reached through no link.
void removeLeftovers(const std::string& folder);

// The folder of the failure markers of one turn: paths whose state before the turn could not be
// saved, and that the turn therefore never saves later.
std::string uncapturedMarker(const std::string& path, const std::string& batch, const std::string& gitDir);

} // namespace tovak::hook
