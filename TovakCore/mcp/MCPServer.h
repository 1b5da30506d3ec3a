#pragma once
// The Model Context Protocol server that a coding agent starts through `tovak-hook mcp`: one
// JSON-RPC 2.0 message per line on standard input and output, nine tools over the user's review
// (comments, status, decisions, opening a file in the app) and the call map (callers, callees,
// endpoints, change impact). It meets the app only through the shared files of the repository's
// git directory and `app.json` in the app's settings folder. One thread; requests in order.
#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/agent/SharedRecords.h"
#include "TovakCore/base/Error.h"
#include "TovakCore/base/Json.h"
#include "TovakCore/code/CallGraph.h"
#include "TovakCore/code/ChangeImpact.h"
#include "TovakCore/code/CodeGraphTool.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

class MCPServer {
public:
    static constexpr std::string_view name = "tovak";
    static constexpr std::string_view version = "1";
    // Newest first; the first one is the answer to an unknown or missing version.
    static const std::vector<std::string>& protocolVersions();
    static constexpr std::string_view defaultProtocolVersion = "2025-11-25";
    // A line longer than this is answered with a parse error and dropped as it arrives, so a
    // client cannot make the server hold an unbounded line in memory.
    static constexpr size_t maxLineBytes = size_t(64) << 20;

    // A tool's refusal meant for the agent: one English sentence, shown unchanged.
    class Failure : public LocalizedError {
    public:
        explicit Failure(std::string message) : LocalizedError(std::move(message)) {}
        const std::string& message() const { return description(); }
    };

    // Opens an app link; nothing on success, else the complete message for the agent.
    using OpenLink = std::function<std::optional<std::string>(const std::string& url,
                                                              const std::optional<SharedAppState>& app)>;
    // Seconds since 1970.
    using Clock = std::function<double()>;
    using LocateCodeGraph = std::function<std::optional<std::string>()>;
    using Arguments = Json::Object;

    MCPServer(std::optional<std::string> settingsDirectory, std::string workingDirectory, Clock now, OpenLink openLink);

    const std::optional<std::string> settingsDirectory;
    const std::string workingDirectory;
    const OpenLink openLink;
    const Clock now;
    CallGraphCache callCache;
    std::optional<std::string> callCacheRoot;
    LocateCodeGraph locateCodeGraph;

    // Serves standard input and output with the system clock and opener until input ends.
    static void runStdio(const std::optional<std::string>& settingsDirectory);
    // The loop of runStdio over any pair of descriptors.
    void serve(int input, int output);

    // One message in, at most one reply out; never throws.
    std::optional<std::string> handle(std::string_view message);
    // The tool's result text; throws Failure or any other error.
    std::string callTool(const std::string& tool, const Arguments& arguments);
    // The repository a call is about (work-tree root, git directory); throws Failure.
    AIEventStore::Location repository(const Arguments& arguments) const;
    // Pretty-printed, sorted keys, slashes unescaped.
    static std::string resultText(const Json::Object& object);
    // The nine tools as tools/list gives them.
    static Json toolList();

    // ---- review tools ----
    std::string listReviewComments(const Arguments& arguments);
    std::string markCommentAddressed(const Arguments& arguments);
    std::string reviewStatus(const Arguments& arguments);
    std::string recentDecisions(const Arguments& arguments);
    std::string showInTovak(const Arguments& arguments);

    // ---- call-map tools ----
    std::string callMap(CodeGraphTool::Direction direction, const Arguments& arguments);
    std::string endpoints(const Arguments& arguments);
    // The graph of the repository's files, built again only when a file or config changed.
    std::shared_ptr<const CallGraph> projectGraph(const AIEventStore::Location& repository);
    CodeSymbol findSymbol(const Arguments& arguments, const CallGraph& graph);
    std::string codeGraphCalls(CodeGraphTool::Direction direction, const Arguments& arguments, const std::string& root);
    std::string changeImpact(const Arguments& arguments);
    // New-side lines and deletion gaps of a zero-context unified diff, hunk by hunk.
    static ChangedLines changedLines(std::string_view diff);

    // ---- app links ----
    static constexpr std::string_view scheme = "tovak";

    // What a `tovak://open` link names.
    struct Link {
        std::string repository; // absolute path of the work-tree root
        std::optional<std::string> path;
        std::optional<std::int64_t> line;
        std::optional<std::int64_t> column;
        bool openInEditor = false;
        friend bool operator==(const Link&, const Link&) = default;
    };

    // tovak://open?repo=…[&path=…][&line=…][&column=…][&view=editor], values percent-encoded.
    static std::optional<std::string> link(const std::string& repository, const std::optional<std::string>& path,
                                           std::optional<std::int64_t> line, std::optional<std::int64_t> column,
                                           bool openInEditor);
    // Nothing for anything that is not a well-formed open link with an absolute "repo".
    static std::optional<Link> parse(std::string_view url);
    // tovak://finder-open?path=… for a file or folder the file manager hands to the app.
    static std::string finderOpenLink(const std::string& absolutePath);
    // The absolute path of a finder-open link with exactly one "path" item, or nothing.
    static std::optional<std::string> parseFinderOpen(std::string_view url);
    // Opens the link with xdg-open (found on PATH, else /usr/bin/xdg-open) and waits for it.
    static std::optional<std::string> openWithSystem(const std::string& url, const std::optional<SharedAppState>& app);
    // The opener program openWithSystem runs.
    static std::string systemOpener();
};

// The link of a path typed after the terminal command `tovak` (a file, a file:line[:column], or a
// folder), as the app's link handler reads it.
class TerminalCommand {
public:
    TerminalCommand() = delete;

    class Failure : public LocalizedError {
    public:
        explicit Failure(std::string message) : LocalizedError(std::move(message)) {}
        const std::string& message() const { return description(); }
    };

    // Throws Failure.
    static std::string link(const std::string& argument, const std::string& folder);
};

} // namespace tovak
