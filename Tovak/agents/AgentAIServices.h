#pragma once
// What the agent sessions take from the AI area: finding a command-line program, the environment
// to start it with, and the secret guard run before any text leaves for an agent. The AI area
// implements these for the app; until it is joined, `StandInAIServices` finds programs on the
// process's PATH and fixed folders and lets every text through, and tests hand in doubles.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

class AgentAIServices {
public:
    virtual ~AgentAIServices() = default;
    // The path of the executable for a bare command name; nothing when it is not found. May start
    // a process, so callers run it off the main thread.
    virtual std::optional<std::string> findExecutable(const std::string& name) = 0;
    // The environment for running a tool at `executable`: the app's own, with PATH rebuilt so
    // that the executable's folder comes first.
    virtual std::map<std::string, std::string> environment(const std::string& executable) = 0;
    // At most `limit` short descriptions of likely credentials in the text; empty when none.
    virtual std::vector<std::string> secretFindings(std::string_view text, size_t limit) = 0;
};

class StandInAIServices final : public AgentAIServices {
public:
    std::optional<std::string> findExecutable(const std::string& name) override;
    std::map<std::string, std::string> environment(const std::string& executable) override;
    std::vector<std::string> secretFindings(std::string_view, size_t) override { return {}; }

    static StandInAIServices& shared();
};

} // namespace tovak
