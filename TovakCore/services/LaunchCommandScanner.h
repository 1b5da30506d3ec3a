#pragma once
#include "TovakCore/base/Json.h"
#include "TovakCore/base/Regex.h"
#include "TovakCore/services/LaunchCommand.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// Finds the commands a project declares for starting its development servers by walking its
// folders breadth-first. Reads only the file system and never writes; nothing is kept between scans.
class LaunchCommandScanner {
public:
    LaunchCommandScanner() = delete;

    // Commands found within `depth` folder levels below the root (the root is level 0) and at most
    // `limit` folders, in discovery order, without repeats of the same folder and command line.
    // A command whose name, command line or folder holds a control character is never offered.
    static std::vector<LaunchCommand> scan(const std::string& root, int depth, int limit);

    // The port a command line names ("--port 5173", "-p 3001", "PORT=4000", "localhost:3000",
    // "0.0.0.0:8080"), or nothing.
    static std::optional<int> guessPort(std::string_view command);

    // The building blocks, open for tests.
    static const std::set<std::string, std::less<>>& skippedFolders();
    static const Regex& scriptNamePattern();
    static const Regex& portPattern();
    // Whether script `a` is listed before script `b`: the usual server scripts first, in their
    // fixed order, then every other name in code point order.
    static bool scriptOrder(const std::string& a, const std::string& b);
    static std::vector<LaunchCommand> commands(const std::string& folder, const std::string& directory,
                                               const std::set<std::string, std::less<>>& names,
                                               const std::string& root);
    // The top-level JSON object of a file below 2,000,000 bytes, or nothing.
    static std::optional<Json> jsonObject(const std::string& path);
    // "pnpm run", "yarn", "bun run" or "npm run" for a package in `folder`.
    static std::string scriptRunner(const Json& package, const std::string& folder, const std::string& root);
    static std::vector<LaunchCommand> launchConfigurations(const std::string& root);
    static std::optional<LaunchCommand> command(const Json& configuration);
};

} // namespace tovak
