#pragma once
// One branch of one remote of a repository: the key under which the code host's state and the
// requests under way are kept.
#include <compare>
#include <string>

namespace tovak {

struct GitHubTarget {
    std::string root;  // repository root
    std::string remote;
    std::string branch;
    friend auto operator<=>(const GitHubTarget&, const GitHubTarget&) = default;
};

} // namespace tovak
