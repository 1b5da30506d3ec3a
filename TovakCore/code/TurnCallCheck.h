#pragma once
// The end-of-turn call check of the agent hook: whether an agent turn left calls broken (a
// definition removed or renamed while other files still call the old name, or a parameter list
// changed while its callers were not adapted), told to the agent in Chinese.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class TurnCallCheck {
public:
    TurnCallCheck() = delete;

    struct Problem {
        std::string summary;
        std::vector<std::string> sites;
        bool operator==(const Problem&) const = default;
    };

    // A clock in seconds; only differences are used.
    using Clock = std::function<double()>;

    static constexpr int maxSourceFiles = 5000;
    static constexpr int maxTouchedFiles = 20;
    static constexpr double timeBudget = 20;  // seconds, from before the graph build
    static constexpr int maxProblems = 10;
    static constexpr int maxSites = 8;

    // The message for the turn's broken calls, or nothing (also on every failure).
    static std::optional<std::string> run(const std::string& root, const std::string& gitDir, const std::string& batch);

    // The problems of the files recorded in `pre` (the turn's pre-turn copies) against the project
    // now. The time budget covers the graph build: a build that overruns it ends early and gives
    // no problems.
    static std::vector<Problem> problems(const std::string& root, const std::vector<std::string>& files,
                                         const std::string& pre, const Clock& now);

    static std::optional<std::string> message(const std::vector<Problem>& problems);

    // The monotonic clock that run() uses.
    static double monotonicSeconds();
};

} // namespace tovak
