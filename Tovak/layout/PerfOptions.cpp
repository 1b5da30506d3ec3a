/*
 * Finds each switch with its own search of the argument list; a "--perf-log" with nothing after it
 * leaves logPath empty.
 */
#include "Tovak/layout/PerfOptions.h"

#include <algorithm>

namespace tovak {

PerfOptions PerfOptions::fromArguments(const std::vector<std::string>& arguments) {
    PerfOptions options;
    auto log = std::find(arguments.begin(), arguments.end(), "--perf-log");
    if (log != arguments.end() && log + 1 != arguments.end()) options.logPath = *(log + 1);
    options.runRequested = std::find(arguments.begin(), arguments.end(), "--perf-run") != arguments.end();
    return options;
}

} // namespace tovak
