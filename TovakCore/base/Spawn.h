#pragma once
// Starting a helper program we do not talk to (an opener, a detached app): its standard streams go
// to the null device, so a program that lives on never holds a pipe of ours open, no other
// descriptor of ours reaches it, and it gets default signal handling back (we ignore SIGPIPE).
#include <sys/types.h>

#include <string>
#include <vector>

namespace tovak {

// Starts argv[0] (an absolute path) with `argv` and the current environment; `newSession` puts it
// in a session of its own, detached from our terminal. Returns 0 and sets `pid`, or the error
// number of the failed start.
int spawnQuietly(const std::vector<std::string>& argv, bool newSession, pid_t& pid);

} // namespace tovak
