#pragma once
// Ties a project's coding agent to the app: writes the app's hook entries into the agent's
// per-project configuration (Claude Code: .claude/settings.local.json, Codex: .codex/hooks.json),
// keeps the one copy of tovak-hook that those entries run, reports how far a project is set up
// and removes the entries again. Only handlers recognised as the app's own are ever replaced or
// removed; every other key, event, group and handler is carried through. No state.
#include "Tovak/agents/AgentFailure.h"
#include "TovakCore/base/Json.h"

#include <optional>
#include <string>

namespace tovak {

enum class AgentKind { claude, codex };

class HooksInstaller {
public:
    HooksInstaller() = delete;

    struct Status {
        bool installed = false;
        bool guarded = false;
        bool checked = false;
        bool needsUpdate = false;
        friend bool operator==(const Status&, const Status&) = default;
    };

    struct OwnCommand {
        std::string subcommand;
        bool check = false;
        friend bool operator==(const OwnCommand&, const OwnCommand&) = default;
    };

    static constexpr const char* missingExecutable =
        "找不到随 Tovak 提供的 tovak-hook。请用打包后的 App（scripts/build-app.sh）安装。";

    // The configuration file relative to the project root.
    static std::string configRelativePath(AgentKind agent);
    // "tovak-hook" beside the running program, when it is an executable file.
    static std::optional<std::string> appHook();

    // Copies the executable to `hookPath`, then merges the entries that run it into the file.
    static void install(const std::string& root, AgentKind agent, bool guard, bool check, const std::string& hookPath,
                        std::optional<std::string> source = std::nullopt);
    static Status status(const std::string& root, AgentKind agent) noexcept;
    static void uninstall(const std::string& root, AgentKind agent);

    // Copies unconditionally, by a temporary file beside the destination renamed over it, so a
    // hook starting meanwhile runs the old program or the new one, never half of one.
    static void installHook(const std::string& to, std::optional<std::string> from = std::nullopt);
    // Refreshes an existing copy whose content differs; never creates one. True when replaced.
    static bool updateInstalledHook(const std::string& at, std::optional<std::string> from = std::nullopt);

    static std::optional<OwnCommand> parseOwnCommand(std::string_view command);
    // The command line of one own handler.
    static std::string hookCommand(std::string_view subcommand, const std::string& hookPath, AgentKind agent);
    static Json removingOwnHooks(const Json& hooks);
};

// Writes a configuration file of another program atomically, keeping the permission bits of the
// file it replaces (a private 0600 file stays private); a new file gets `newMode`.
void writeConfigurationFile(const std::string& path, std::string_view data, mode_t newMode);

} // namespace tovak
