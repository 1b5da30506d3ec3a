#pragma once
// The entry of tovak-pty: command line, the one-service-per-run-folder lock, the service log and
// the run of the poll loop.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

struct PTYServiceOptions {
    std::string socketPath;
    std::optional<std::string> runDirectory;
    int idleMilliseconds = 10'000;
    // How long a client may leave its queued frames untaken before it is dropped.
    int stallMilliseconds = 5'000;
};

// "serve" "--socket" PATH, then "--run-directory" DIR, "--idle-ms" N (1 to 10000) and
// "--stall-ms" N (1 to 60000) in any order, each at most once. Nothing for a usage error. The
// socket path must be absolute: an empty one would name an abstract socket, which has no file
// permissions.
std::optional<PTYServiceOptions> parsePTYServiceCommandLine(const std::vector<std::string>& arguments);

// One entry of pty.log in the run folder: UTC time, ": ", the message, a line feed, cut to
// 1024 bytes; the file is emptied first when the entry would take it past 1 MiB. Failures are
// ignored.
void appendPTYServiceLog(std::string_view message, const std::string& runDirectory);

// The whole program; returns its exit status: 64 for a usage error, 0 for the normal end or when
// another service holds the run folder's lock, 1 for a failure (told on standard error and, when
// it can be written, in pty.log).
int runPTYService(const std::vector<std::string>& arguments);

} // namespace tovak
