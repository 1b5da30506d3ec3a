#include "TovakPTY/ServiceMain.h"

#include <csignal>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Writes to a client that has gone fail with EPIPE instead of ending the service.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return tovak::runPTYService(arguments);
}
