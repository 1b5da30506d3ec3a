#pragma once
#include <optional>
#include <string>

namespace tovak {

// The path of a regular file inside the work tree rooted at `root`, or nothing: empty and
// absolute paths, ".." components, anything that resolves outside the root, links and folders.
std::optional<std::string> safeWorkingFileURL(const std::string& path, const std::string& root);

} // namespace tovak
