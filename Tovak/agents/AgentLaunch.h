#pragma once
// The values with which the app starts and talks to the agents' adapters: the command line of each
// agent kind, how it is split and checked (`AgentAvailability`), the params of "initialize", the
// MCP server handed to "session/new", the sign-in rewording of failures and the prompt content
// of "session/prompt". Free functions without state; the ones that touch the file system or may
// start a login shell say so and run off the main thread.
#include "Tovak/agents/AgentAIServices.h"
#include "Tovak/agents/HooksInstaller.h"
#include "Tovak/model/AISettings.h"
#include "Tovak/model/ModelPeers.h"

#include "TovakCore/base/Json.h"

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

using AgentContextItem = ModelPeers::AgentContext;

// Kinds in the order every per-kind walk uses.
inline constexpr AgentKind allAgentKinds[] = {AgentKind::claude, AgentKind::codex};
// "claude" / "codex": stored form, settings key, saved-file prefix.
std::string agentRawValue(AgentKind kind);
std::optional<AgentKind> agentKindFromRawValue(std::string_view raw);
// "Claude" / "Codex" in every user-facing text.
std::string agentDisplayName(AgentKind kind);
// The kind new sessions take: the settings' default, anything but "codex" counting as Claude.
AgentKind defaultAgentKind(const AISettings& settings);

// Whether an adapter command can start: exactly one of the two is set.
struct AgentAvailability {
    std::optional<std::string> executable;
    std::optional<std::string> issue;
    friend bool operator==(const AgentAvailability&, const AgentAvailability&) = default;
};

// The command line of a kind: the user's own (trimmed of spaces and tabs) when set, else the
// app's installed adapter program, quoted. `builtIn` tells which.
struct AgentCommand {
    std::string text;
    bool builtIn = false;
    friend bool operator==(const AgentCommand&, const AgentCommand&) = default;
};
AgentCommand agentAdapterCommand(AgentKind kind, const AISettings& settings, const std::string& settingsFolder);

// Words of a command line: spaces separate, single or double quotes group, no escapes.
std::vector<std::string> splitCommandLine(std::string_view text);

// Resolves a command line against the project folder (relative program paths) with the lookup
// for bare names; checks that the program is an executable file and that npx has node beside it.
// Runs file-system checks and possibly a login shell: off the main thread.
AgentAvailability resolveAgentAdapter(const std::string& command, const std::string& directory,
                                      AgentAIServices& services);

// Both kinds at once, as the pane asks: each kind's command chosen as above (blank settings,
// line breaks included, fall back to the installed adapter), resolved, and for the installed
// adapter its presence and version checked. Off the main thread.
std::map<AgentKind, AgentAvailability> detectAgentAvailability(const AISettings& settings, const std::string& root,
                                                               const std::string& settingsFolder,
                                                               AgentAIServices& services);

Json acpInitializeParams();
// The app's MCP server (bin/tovak-hook in the settings folder, run with "mcp") when it is in
// place; an empty list otherwise.
Json agentMCPServers(const std::string& settingsFolder);
// The user's text of a failure; a sign-in hint for the kind when it mentions auth or login.
std::string agentFailureMessage(const std::string& message, AgentKind agent);
std::string agentFailureMessage(const std::exception& error, AgentKind agent);
// The "prompt" list of session/prompt: contexts with a uri go as resources when the adapter takes
// embedded context, the others are inlined as fenced blocks before the typed text.
Json agentPromptBlocks(const std::string& text, const std::vector<AgentContextItem>& contexts, bool embeddedContext);
Json agentResourceBlock(const AgentContextItem& context);

} // namespace tovak
