#pragma once
// The app's own copies of the agents' ACP adapters. Running whatever a package registry serves at
// the moment with the user's rights is not safe, so each adapter is installed on the user's
// request at the exact version this build pins, from a lockfile with integrity hashes, with
// `npm ci --ignore-scripts` into "adapters/<kind>" of the settings folder (0700), and its program
// is started directly. The pinned package.json and package-lock.json live once, in
// Tovak/agents/adapters/<kind>/, and are compiled in; the test setup installs the same files.
#include "Tovak/agents/AgentAIServices.h"
#include "Tovak/agents/AgentFailure.h"
#include "Tovak/agents/HooksInstaller.h"

#include <optional>
#include <string>

namespace tovak {

class AgentAdapterInstall {
public:
    AgentAdapterInstall() = delete;

    struct Pin {
        std::string package;     // "@agentclientprotocol/claude-agent-acp"
        std::string version;     // exact, as in the lockfile
        std::string program;     // the package's program name in node_modules/.bin
        std::string packageJSON; // the pinned files, byte for byte
        std::string lockJSON;
    };
    static const Pin& pin(AgentKind kind);

    // "<settings>/adapters" and "<settings>/adapters/<kind>".
    static std::string folder(const std::string& settingsFolder);
    static std::string folder(const std::string& settingsFolder, AgentKind kind);
    // The program started for the kind: node_modules/.bin/<program> of its folder.
    static std::string programPath(const std::string& settingsFolder, AgentKind kind);
    // The version of the installed package, read from its package.json; nothing when absent.
    static std::optional<std::string> installedVersion(const std::string& settingsFolder, AgentKind kind);

    // Why the installed adapter cannot start (not installed, another version); nothing when it is
    // the pinned one.
    static std::optional<std::string> issue(const std::string& settingsFolder, AgentKind kind);

    // Installs the pinned adapter: the two files into a fresh staging folder, `npm ci` there
    // (found with the services' lookup, run with its environment, no install scripts), the
    // installed version checked, then the staging folder put in place of the old one. Blocks for
    // as long as npm runs: off the main thread. Throws AgentFailure with the user's sentence; a
    // failed install leaves the previous one as it was.
    static void install(const std::string& settingsFolder, AgentKind kind, AgentAIServices& services);

    // Texts of the pane's install action.
    static std::string actionTitle(AgentKind kind);        // "安装 Claude 适配器"
    static std::string runningTitle(AgentKind kind);       // "正在安装 Claude 适配器…"
    static std::string doneText(AgentKind kind);           // "Claude 适配器 0.101.0 已安装"
};

} // namespace tovak
