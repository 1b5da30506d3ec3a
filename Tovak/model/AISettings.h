#pragma once
// The app-wide AI configuration the model holds: the providers the user set up, which one serves
// which use, the projects whose code stays on the machine and the commands that start the agents.
// The AI area reads and writes "ai-settings.json" (keys never go into it); the model keeps the
// value as a property and asks that area to write it back when it changes.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct AIProvider {
    enum class Kind { openai, anthropic, claudeCLI, codexCLI };
    std::string id;
    std::string name;
    Kind kind = Kind::openai;
    std::string baseURL;
    std::string model;
    bool localOnly = false;
    friend bool operator==(const AIProvider&, const AIProvider&) = default;
};

struct AISettings {
    std::vector<AIProvider> providers;                // in the user's order
    std::map<std::string, std::string> routes;        // use ("commitMessage", "rewrite"…) → provider id
    bool autoCommitMessage = true;
    bool useCLIFallback = true;
    std::vector<std::string> localOnlyProjects;       // project paths
    std::map<std::string, std::string> agentCommands; // "claude" / "codex" → command line
    std::string defaultAgent = "claude";
    // Set while loading turned the old single-provider keys into a provider; never stored,
    // and no part of equality, so clearing it writes nothing.
    std::optional<std::string> migratedLegacyProvider;

    friend bool operator==(const AISettings& a, const AISettings& b) {
        return a.providers == b.providers && a.routes == b.routes && a.autoCommitMessage == b.autoCommitMessage &&
               a.useCLIFallback == b.useCLIFallback && a.localOnlyProjects == b.localOnlyProjects &&
               a.agentCommands == b.agentCommands && a.defaultAgent == b.defaultAgent;
    }
};

} // namespace tovak
