#include "TovakHook/Hook.h"

#include "TovakCore/mcp/MCPServer.h"

#include <climits>
#include <cstdlib>

namespace tovak::hook {

int runMCP(const char* argv0) {
    // The running copy itself, links resolved: the kernel's name for it does not depend on how
    // the agent spelled the command.
    std::string program;
    if (char* real = ::realpath("/proc/self/exe", nullptr)) {
        program = real;
        std::free(real);
    } else if (argv0) {
        if (char* resolved = ::realpath(argv0, nullptr)) {
            program = resolved;
            std::free(resolved);
        }
    }
    MCPServer::runStdio(settingsDirectoryFor(program));
    return 0;
}

} // namespace tovak::hook
