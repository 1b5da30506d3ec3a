/*
 * Finds command-line programs by bare name and builds the environment they are started with. Both
 * draw on the same folder list, so a started tool can reach the programs the lookup would find.
 */
#include "Tovak/agents/AgentAIServices.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/git/ProcessExecutor.h"

#include <unistd.h>

namespace tovak {

namespace {

bool isExecutableFile(const std::string& path) { return isRegularFile(path) && ::access(path.c_str(), X_OK) == 0; }

// Order decides which copy wins: the fixed folders come before the user's PATH. Empty PATH
// segments are dropped because shells read them as the current directory.
std::vector<std::string> searchFolders() {
    std::vector<std::string> folders = {joinPath(homeDirectory(), ".local/bin"), "/usr/local/bin", "/usr/bin", "/bin"};
    auto environment = currentProcessEnvironment();
    if (auto path = environment.find("PATH"); path != environment.end())
        for (auto& folder : split(path->second, ':'))
            if (!folder.empty()) folders.push_back(folder);
    return folders;
}

} // namespace

std::optional<std::string> StandInAIServices::findExecutable(const std::string& name) {
    // A slash would let the joined path leave the search folders.
    if (name.empty() || contains(name, "/")) return std::nullopt;
    for (const auto& folder : searchFolders()) {
        std::string candidate = joinPath(folder, name);
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::map<std::string, std::string> StandInAIServices::environment(const std::string& executable) {
    auto environment = currentProcessEnvironment();
    std::vector<std::string> folders = {parentPath(executable)};
    // Only repeats of the executable's own folder are skipped; other duplicates are harmless in
    // PATH.
    for (auto& folder : searchFolders())
        if (folder != folders.front()) folders.push_back(folder);
    environment["PATH"] = join(folders, ":");
    return environment;
}

StandInAIServices& StandInAIServices::shared() {
    static StandInAIServices services;
    return services;
}

} // namespace tovak
