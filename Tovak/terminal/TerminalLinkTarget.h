#pragma once
// What a link in terminal output names, decided from its text alone plus the project's root, the
// shell's current folder and the project's file list: a web address, a file of the project (with
// the line and column of compiler, test and grep messages), anything else that exists on disk, or
// nothing. Resolution never fails; whatever the text, one of the four answers comes back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

struct TerminalLinkTarget {
    enum class Kind { web, file, outside, missing };

    Kind kind = Kind::missing;
    // web: the address; file: the path relative to the root; outside: the canonical path;
    // missing: the text shown to the user.
    std::string text;
    std::optional<int> line, column; // file only, 1-based

    static TerminalLinkTarget web(std::string url) { return {Kind::web, std::move(url), {}, {}}; }
    static TerminalLinkTarget file(std::string path, std::optional<int> line = {}, std::optional<int> column = {}) {
        return {Kind::file, std::move(path), line, column};
    }
    static TerminalLinkTarget outside(std::string path) { return {Kind::outside, std::move(path), {}, {}}; }
    static TerminalLinkTarget missing(std::string text) { return {Kind::missing, std::move(text), {}, {}}; }
    friend bool operator==(const TerminalLinkTarget&, const TerminalLinkTarget&) = default;

    struct Position {
        std::string path;
        std::optional<int> line, column;
        friend bool operator==(const Position&, const Position&) = default;
    };

    // `directory` is the working folder of the card's foreground program, when known; `files`
    // the project's paths relative to the root.
    static TerminalLinkTarget resolve(std::string_view text, const std::string& root,
                                      const std::optional<std::string>& directory, const std::vector<std::string>& files);
    // Cuts sentence punctuation and a position suffix (":12:5", "(12,5)", "#L7C2") off a path.
    static Position splitPosition(std::string_view text);
};

} // namespace tovak
