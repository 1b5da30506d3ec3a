#pragma once
// The bridge to the outside `codegraph` command, which keeps its own index of a project in
// .codegraph/codegraph.db: whether a project has one, where the command is, and its callers and
// callees answers as plain records. No state: every call looks again.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovakCore/base/Error.h"
#include "TovakCore/base/Json.h"

namespace tovak {

class CodeGraphTool {
public:
    CodeGraphTool() = delete;

    struct Node {
        std::string name;
        std::string kind = "function";
        std::string path;  // relative to the project root when it lies under it
        int line = 1;
        std::vector<std::string> relationships;

        // path + ":" + line + ":" + name
        std::string id() const;
        // The last component of path.
        std::string fileName() const;

        bool operator==(const Node&) const = default;
    };

    struct NodeHash {
        size_t operator()(const Node& node) const noexcept;
    };

    struct Calls {
        Node target;
        std::optional<std::vector<Node>> callers;  // present exactly when callers were asked for
        std::optional<std::vector<Node>> callees;  // present exactly when callees were asked for
        bool ambiguous = false;
        bool truncated = false;
        bool operator==(const Calls&) const = default;
    };

    enum class Direction { callers, callees };

    // A failure reported by the tool; what() is its message unchanged.
    class CodeGraphError : public LocalizedError {
    public:
        explicit CodeGraphError(std::string message) : LocalizedError(std::move(message)) {}
        const std::string& message() const { return description(); }
    };

    // Whether anything is at <root>/.codegraph/codegraph.db.
    static bool isIndexed(const std::string& root);

    // The absolute path of an executable `codegraph`, or nothing: the fixed install places, the
    // node version folders (newest first), then the user's login shell.
    static std::optional<std::string> locate();
    // The fixed and node-version candidates of locate(), in search order.
    static std::vector<std::string> candidatePaths();
    // The login shell that locate() asks: the password database's (or $SHELL) when it is an
    // absolute path listed in /etc/shells, otherwise /bin/sh.
    static std::string loginShell();
    // What a shell's `command -v codegraph` printed, as locate() takes it: the whole trimmed output
    // when it is the absolute path of an executable file.
    static std::optional<std::string> shellAnswer(std::string_view output);

    // Runs `codegraph <direction> <name> --json -p <root> -l 100 [-f <file>]` in root. Nothing when
    // the tool answered without a usable target. Throws CodeGraphError for a non-zero exit or a
    // name or file that starts with "-" (it would be read as an option), and the runner's
    // ProcessExecutionError unchanged.
    static std::optional<Calls> calls(Direction direction, const std::string& of, const std::optional<std::string>& file,
                                      const std::string& root, const std::string& executable);

    // The child's PATH: the executable's folder, the system install folders, then `inherited`
    // (or /usr/bin:/bin), repeats dropped.
    static std::string searchPath(const std::string& executable, const std::optional<std::string>& inherited);
    // The tool's JSON answer read for one direction.
    static std::optional<Calls> parseAnswer(std::string_view output, Direction direction, const std::string& root);
    static std::optional<Node> parseNode(const Json& object, const std::string& root);
};

// "callers", "callees".
std::string_view rawValue(CodeGraphTool::Direction direction);
std::optional<CodeGraphTool::Direction> codeGraphDirection(std::string_view raw);

} // namespace tovak
