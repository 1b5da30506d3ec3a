#pragma once
// Remotes as the remotes sheet shows them, and what a fetch changed.
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

struct GitRemote {
    std::string name;
    std::string fetchURL;                // the first "url" value
    std::optional<std::string> pushURL;  // the first "pushurl" value

    const std::string& id() const { return name; }
    friend bool operator==(const GitRemote&, const GitRemote&) = default;

    // The address to show: a password after the user name becomes "•••", and so does a user part
    // without a password (an access token) unless the scheme is ssh, whose user part is a login.
    static std::string displayURL(std::string_view url);
    // Text with every address in it shown as displayURL shows it (git's messages name the remote's
    // address).
    static std::string maskURLs(std::string_view text);
};

// One remote-tracking branch that a fetch created, moved or removed.
struct RemoteBranchChange {
    enum class Kind { added, updated, deleted };
    std::string remote;
    std::string name;  // below the remote; may contain "/"
    Kind kind = Kind::added;

    // The ref's path below refs/remotes/: unique within one result.
    std::string id() const { return remote + "/" + name; }
    friend bool operator==(const RemoteBranchChange&, const RemoteBranchChange&) = default;
};

// One branch of one remote, for a targeted fetch.
struct FetchTarget {
    std::string remote;
    std::string branch;
    friend bool operator==(const FetchTarget&, const FetchTarget&) = default;
};

} // namespace tovak
