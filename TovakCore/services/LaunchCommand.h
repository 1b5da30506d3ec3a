#pragma once
#include "TovakCore/base/Json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// One way of starting something in a project: a command line typed into a shell opened in a folder
// of the project, with a short name, where it was declared and the port it should listen on.
struct LaunchCommand {
    std::string directory;   // relative to the project root, "/"-joined; empty for the root
    std::string name;
    std::string command;
    std::string source;
    std::optional<int> port;

    // Marks the commands the user entered by hand.
    static constexpr std::string_view customSource = "自己加的";

    // Folder and command line joined by U+001F: two commands that run the same line in the same
    // folder are the same command whatever their name, source or port.
    std::string id() const;
    static std::string makeID(std::string_view directory, std::string_view command);

    // {"directory","name","command","source"} strings, "port" an integer written only when set.
    Json toJson() const;
    // Nothing when a required key is missing or mistyped, or "port" is not an integer.
    static std::optional<LaunchCommand> fromJson(const Json& value);

    friend bool operator==(const LaunchCommand&, const LaunchCommand&) = default;
};

} // namespace tovak

template <>
struct std::hash<tovak::LaunchCommand> {
    size_t operator()(const tovak::LaunchCommand& c) const noexcept;
};
