#pragma once
// The two command-line switches of the performance log, read once by the program's entry:
// "--perf-log PATH" (the next argument, used unchanged) and "--perf-run" (start the built-in
// measurement run). Only the exact spelling counts: "--perf-log=PATH" is not the option.
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct PerfOptions {
    std::optional<std::string> logPath;  // the first "--perf-log"'s path; none without one
    bool runRequested = false;

    // `arguments` include the program path first, as the process got them.
    static PerfOptions fromArguments(const std::vector<std::string>& arguments);
};

} // namespace tovak
