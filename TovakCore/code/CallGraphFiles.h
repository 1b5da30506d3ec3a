#pragma once
// File access of the call graph, kept apart from the outline headers: bounded reads that never
// follow a final symbolic link nor block on a FIFO, and plain path helpers.
#include <cstddef>
#include <string>
#include <string_view>

namespace tovak::graphfiles {

struct Read {
    enum class Status { ok, tooLarge, failed };
    Status status = Status::failed;
    std::string data;
};

// A regular file of at most `limit` bytes (tooLarge beyond it, failed when it cannot be read).
Read readRegular(const std::string& path, size_t limit);

// `root` and a relative path joined with one "/".
std::string join(std::string_view root, std::string_view relative);

// Whether any file-system item is at the path (a dangling link counts).
bool exists(const std::string& path);

} // namespace tovak::graphfiles
