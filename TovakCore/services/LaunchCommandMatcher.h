#pragma once
#include "TovakCore/services/LaunchCommand.h"
#include "TovakCore/services/ProcessTable.h"
#include "TovakCore/services/ServiceScanner.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// Which launch command started a running server: the server process and then its ancestors,
// nearest first, are compared by folder and argument vector with the commands.
class LaunchCommandMatcher {
public:
    LaunchCommandMatcher() = delete;

    struct Origin {
        std::string commandID;   // LaunchCommand::id() of the matched command
        std::string process;     // "<pid>@<start seconds>": one process even when pids are reused
        friend bool operator==(const Origin&, const Origin&) = default;
    };

    // A match counts only for a process that started no earlier than this long before `since`.
    // One second of leeway by design, plus one because Linux start times are built from the
    // whole-second boot time and so can read up to a second early.
    static constexpr double startSlack = 2.0;

    static const std::set<std::string, std::less<>>& interpreters();
    static const std::set<std::string, std::less<>>& packageManagers();

    // The first command (in the given order) that the service or its nearest matching ancestor
    // runs, in the same folder; nothing when none matches or the matching process is too old.
    static std::optional<Origin> origin(const RunningService& service, const std::string& root,
                                        const std::vector<LaunchCommand>& commands, double since);
    static std::optional<Origin> origin(const RunningService& service, const std::string& root,
                                        const std::vector<LaunchCommand>& commands, double since,
                                        const ProcessTable& table);

    // Whether the process with these arguments runs `command`.
    static bool matches(const std::vector<std::string>& arguments, std::string_view command);

    // The building blocks, open for tests.
    // Last path component, lowercased, without ".cjs"/".mjs"/".js"; every python becomes "python3".
    static std::string programName(std::string_view word);
    static std::vector<std::string> normalized(std::vector<std::string> words);
    static std::vector<std::vector<std::string>> forms(const std::vector<std::string>& words);
    // The words of a command line as a shell splits them: blanks separate, single and double quotes
    // and backslashes group and are removed; nothing is expanded.
    static std::vector<std::string> commandWords(std::string_view command);
};

} // namespace tovak
