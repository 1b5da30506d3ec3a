#pragma once
// Registers the app's MCP server (tovak-hook started with "mcp") once per user with the three
// agent clients: Claude Code through its own command, the Claude desktop app's JSON file and
// Codex's config.toml, edited line by line so the rest of the user's file stays as written. A
// server entry named "tovak" that the app did not write is never overwritten. No state.
#include "Tovak/agents/AgentFailure.h"
#include "TovakCore/base/Json.h"
#include "TovakCore/git/ProcessExecutor.h"

#include <optional>
#include <string>
#include <vector>

namespace tovak {

class MCPInstaller {
public:
    MCPInstaller() = delete;

    enum class Client { claudeCode, claudeApp, codex };
    static const std::vector<Client>& allClients();
    static std::string rawValue(Client client);
    static std::optional<Client> clientFromRawValue(std::string_view raw);
    static std::string title(Client client);

    // The client's configuration file: ~/.claude.json, ~/.config/Claude/claude_desktop_config.json
    // (under $XDG_CONFIG_HOME when set), and config.toml in $CODEX_HOME or else ~/.codex.
    static std::string configPath(Client client);

    // Where Claude Code's program is and the environment it runs in (from the AI providers' CLI
    // discovery); no executable means it was not found.
    struct ClaudeProgram {
        std::optional<std::string> executable;
        Environment environment;
    };

    // Copies the hook executable to `command`, then registers it. Returns the success text.
    static std::string install(Client client, const std::optional<std::string>& configPath, const std::string& command,
                               const std::optional<std::string>& hookSource, const ClaudeProgram& claude);
    static bool isInstalled(Client client, const std::optional<std::string>& configPath = std::nullopt) noexcept;
    static std::string manualEntry(Client client, const std::string& command);

    static std::string codexConfig(const std::string& text, const std::string& command);
    static Json mergingServer(const Json& root, const std::string& command);
    static bool isOwnJSONEntry(const Json& entry);
    static std::string codexEntry(const std::string& command);
};

} // namespace tovak
