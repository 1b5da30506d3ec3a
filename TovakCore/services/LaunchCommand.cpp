/*
 * Gives a launch command its identity, its JSON form and its hash. Reading back is strict: a
 * record is taken whole or refused, never partly filled. The identity uses only folder and command
 * line, while the hash covers the same five fields as operator==, so equal commands hash equally.
 */
#include "TovakCore/services/LaunchCommand.h"

#include <climits>
#include <cmath>
#include <functional>

namespace tovak {

std::string LaunchCommand::makeID(std::string_view directory, std::string_view command) {
    std::string id;
    id.reserve(directory.size() + 1 + command.size());
    id.append(directory);
    // The separator keeps folder "a" with command "bc" apart from folder "ab" with command "c".
    id.push_back('\x1f');
    id.append(command);
    return id;
}

std::string LaunchCommand::id() const { return makeID(directory, command); }

Json LaunchCommand::toJson() const {
    Json object = Json::object({
        {"directory", directory},
        {"name", name},
        {"command", command},
        {"source", source},
    });
    if (port) object.set("port", *port);
    return object;
}

std::optional<LaunchCommand> LaunchCommand::fromJson(const Json& value) {
    if (!value.isObject()) return std::nullopt;
    LaunchCommand c;
    auto directory = value.stringAt("directory");
    auto name = value.stringAt("name");
    auto command = value.stringAt("command");
    auto source = value.stringAt("source");
    if (!directory || !name || !command || !source) return std::nullopt;
    c.directory = std::move(*directory);
    c.name = std::move(*name);
    c.command = std::move(*command);
    c.source = std::move(*source);
    // A null port counts as an absent one and leaves `port` unset.
    if (const Json* port = value.find("port"); port && !port->isNull()) {
        // An integer in JSON, nothing else: "3000", 3000.5 and values beyond int reject the record.
        auto number = port->number();
        if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return std::nullopt;
        auto integer = port->integer();
        if (!integer || *integer < INT_MIN || *integer > INT_MAX) return std::nullopt;
        c.port = static_cast<int>(*integer);
    }
    return c;
}

} // namespace tovak

size_t std::hash<tovak::LaunchCommand>::operator()(const tovak::LaunchCommand& c) const noexcept {
    size_t h = std::hash<std::string>{}(c.directory);
    // The result depends on the order of the calls, so swapping the values of two fields normally
    // changes the hash.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(c.name));
    mix(std::hash<std::string>{}(c.command));
    mix(std::hash<std::string>{}(c.source));
    // Adding 1 keeps port 0 apart from an unset port where an int hashes to its own value.
    mix(c.port ? std::hash<int>{}(*c.port) + 1 : 0);
    return h;
}
