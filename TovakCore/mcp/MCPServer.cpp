/*
 * Runs a JSON-RPC tool server over two file descriptors, with one message per line. serve collects
 * bytes into lines, handle turns one line into a reply or into nothing, and callTool picks the
 * method for a tool name. Messages are handled one after another, so replies leave in the order of
 * their requests. A tool that fails still gets a normal result marked as an error, while
 * unreadable messages and unknown methods get JSON-RPC errors.
 */
#include "TovakCore/mcp/MCPServer.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Time.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/mcp/MCPSupport.h"

#include <unistd.h>

#include <cerrno>

namespace tovak {

namespace {

const char* const instructions =
    "Tovak is where the user reviews your changes. Read their review comments with list_review_comments, fix "
    "them, then call mark_comment_addressed for each. Before renaming, deleting or changing the parameters of a "
    "JavaScript, TypeScript or Python function, see who calls it with callers; when you are done, run "
    "change_impact to find calls your changes left broken. You cannot stage, commit or push from here: the user "
    "decides in the app.";

// The id is null because no request id could be read from the message.
Json parseErrorReply() {
    return Json::object({{"jsonrpc", "2.0"},
                         {"id", nullptr},
                         {"error", Json::object({{"code", -32700}, {"message", "Parse error"}})}});
}

Json toolResult(const std::string& text, bool isError) {
    return Json::object({{"content", Json::array({Json::object({{"type", "text"}, {"text", text}})})},
                         {"isError", isError}});
}

// The buffer doubles from 4096 bytes while getcwd reports it too small, with a last attempt at 2
// MiB. Any other error gives "/", which repository() treats as no working directory at all.
std::string currentDirectory() {
    std::string buffer(4096, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return std::string(buffer.c_str());
        if (errno != ERANGE || buffer.size() > (size_t(1) << 20)) return "/";
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

const std::vector<std::string>& MCPServer::protocolVersions() {
    static const std::vector<std::string> versions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}

// The clock and the opener are passed in as functions, so a caller can replace them; runStdio
// supplies the system ones. The code graph lookup starts with its default here.
MCPServer::MCPServer(std::optional<std::string> settingsDirectory_, std::string workingDirectory_, Clock now_,
                     OpenLink openLink_)
    : settingsDirectory(std::move(settingsDirectory_)), workingDirectory(std::move(workingDirectory_)),
      openLink(std::move(openLink_)), now(std::move(now_)), locateCodeGraph([] { return CodeGraphTool::locate(); }) {}

// Blocks until the input ends.
void MCPServer::runStdio(const std::optional<std::string>& settingsDirectory) {
    MCPServer server(settingsDirectory, currentDirectory(), [] { return unixNow(); },
                     [](const std::string& url, const std::optional<SharedAppState>& app) {
                         return openWithSystem(url, app);
                     });
    server.serve(STDIN_FILENO, STDOUT_FILENO);
}

void MCPServer::serve(int input, int output) {
    std::string line;
    // Set once a line passes maxLineBytes. The rest of that line is then thrown away up to its
    // newline, and the whole line gets a single parse error as its answer.
    bool overlong = false;
    auto finishLine = [&](bool endedByFeed) {
        if (overlong) {
            overlong = false;
            line.clear();
            std::string reply = parseErrorReply().data() + "\n";
            writeAll(output, reply);
            return;
        }
        // Accepts lines ending in "\r\n". Text cut off by the end of the input keeps its '\r', as
        // no newline followed it.
        if (endedByFeed && !line.empty() && line.back() == '\r') line.pop_back();
        // An empty line gets no reply.
        if (!line.empty()) {
            // Repaired text is a copy; a valid line (the usual case) is read where it is.
            std::string repaired;
            if (!isValidUtf8(line)) repaired = decodeUtf8Lossy(line);
            // The view points into line or repaired, so neither buffer may be released before
            // handle returns. An empty repaired means the line was already valid.
            std::optional<std::string> reply = handle(repaired.empty() ? std::string_view(line) : repaired);
            // A long line's buffer goes with it, rather than being kept for the whole session.
            if (line.capacity() > (size_t(1) << 20)) std::string().swap(line);
            std::string().swap(repaired);
            if (reply) {
                reply->push_back('\n');
                // A client that went away is not our failure; reading goes on to the end.
                writeAll(output, *reply);
            }
        }
        line.clear();
    };

    std::string buffer(size_t(1) << 16, '\0');
    for (;;) {
        // One read may bring part of a line or several lines; whatever follows the last newline
        // waits in line for the next read.
        ssize_t n = ::read(input, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // The end of the input and any read error other than an interruption both end the loop.
        if (n <= 0) break;
        std::string_view chunk(buffer.data(), static_cast<size_t>(n));
        while (!chunk.empty()) {
            size_t feed = chunk.find('\n');
            std::string_view part = chunk.substr(0, feed);
            if (!overlong) {
                // Checked before appending, so line never holds more than maxLineBytes; a line of
                // exactly that length is still accepted.
                if (line.size() + part.size() > maxLineBytes) {
                    overlong = true;
                    std::string().swap(line);
                } else {
                    line.append(part);
                }
            }
            if (feed == std::string_view::npos) break;
            finishLine(true);
            chunk.remove_prefix(feed + 1);
        }
    }
    // A last message without a newline is still handled, and one that was too long still gets its
    // error.
    if (overlong || !line.empty()) finishLine(false);
}

// An empty result means that nothing is written back. No exception leaves this function, so one
// bad message cannot end the loop in serve.
std::optional<std::string> MCPServer::handle(std::string_view message) {
    try {
        auto parsed = Json::parse(message);
        if (!parsed || !parsed->isObject()) return parseErrorReply().data();
        const Json::Object& object = *parsed->objectPtr();
        auto idMember = object.find("id");
        // A message without an id is a notification and gets no reply, whatever its method; a
        // "tools/call" without an id is therefore not run. An id that is present but null is still
        // answered.
        if (object.empty() || idMember == object.end()) return std::nullopt;
        // A response to something we never asked: answering it would only start a loop of errors.
        if (object.find("method") == object.end() &&
            (object.find("result") != object.end() || object.find("error") != object.end())) {
            return std::nullopt;
        }
        const Json& id = idMember->second;
        // A missing method becomes an empty string, matches none of the cases below and ends as
        // "Method not found".
        std::string method = parsed->stringAt("method").value_or("");
        // Taken out of the message rather than copied: a request costs its parse once.
        Json::Object params;
        if (auto p = parsed->objectPtr()->find("params"); p != parsed->objectPtr()->end() && p->second.isObject()) {
            // Only the params member is emptied; id refers to another member of the same parsed
            // object and stays valid for the reply.
            params = std::move(*p->second.objectPtr());
        }

        auto resultReply = [&](Json result) {
            return Json::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}).data();
        };

        if (method == "initialize") {
            // A version from protocolVersions() is echoed back, such as "2025-03-26". Any other
            // request, or none, gets the default version.
            std::string chosen(defaultProtocolVersion);
            auto it = params.find("protocolVersion");
            if (it != params.end() && it->second.isString()) {
                const std::string& asked = *it->second.stringPtr();
                for (const auto& v : protocolVersions()) {
                    if (v == asked) chosen = v;
                }
            }
            return resultReply(Json::object({
                {"protocolVersion", chosen},
                {"capabilities", Json::object({{"tools", Json::object({{"listChanged", false}})}})},
                {"serverInfo", Json::object({{"name", std::string(name)}, {"version", std::string(version)}})},
                {"instructions", instructions},
            }));
        }
        if (method == "ping") return resultReply(Json::object());
        if (method == "tools/list") return resultReply(Json::object({{"tools", toolList()}}));
        if (method == "tools/call") {
            // A missing or non-string name leaves this empty, and callTool then reports an unknown
            // tool.
            std::string tool;
            if (auto it = params.find("name"); it != params.end() && it->second.isString()) tool = *it->second.stringPtr();
            Arguments arguments;
            if (auto it = params.find("arguments"); it != params.end() && it->second.isObject()) {
                arguments = std::move(*it->second.objectPtr());
            }
            Json result;
            // Failures are caught here so that the client gets their message as a tool result.
            // Left to the outer catch, they would leave the request without an answer.
            try {
                result = toolResult(callTool(tool, arguments), false);
            } catch (const Failure& failure) {
                result = toolResult(failure.message(), true);
            } catch (const std::exception& error) {
                result = toolResult(error.what(), true);
            }
            return resultReply(std::move(result));
        }
        return Json::object({{"jsonrpc", "2.0"},
                             {"id", id},
                             {"error", Json::object({{"code", -32601}, {"message", "Method not found: " + method}})}})
            .data();
    } catch (...) {
        // Out of memory while building a reply, say: the request goes unanswered, the loop goes on.
        return std::nullopt;
    }
}

std::string MCPServer::callTool(const std::string& tool, const Arguments& arguments) {
    if (tool == "list_review_comments") return listReviewComments(arguments);
    if (tool == "mark_comment_addressed") return markCommentAddressed(arguments);
    if (tool == "review_status") return reviewStatus(arguments);
    if (tool == "recent_decisions") return recentDecisions(arguments);
    if (tool == "show_in_tovak") return showInTovak(arguments);
    // Callers and callees share one implementation and differ only in the direction they pass.
    if (tool == "callers") return callMap(CodeGraphTool::Direction::callers, arguments);
    if (tool == "callees") return callMap(CodeGraphTool::Direction::callees, arguments);
    if (tool == "change_impact") return changeImpact(arguments);
    if (tool == "endpoints") return endpoints(arguments);
    throw Failure("Unknown tool: " + tool);
}

AIEventStore::Location MCPServer::repository(const Arguments& arguments) const {
    if (auto repo = mcp::stringArgument(arguments, "repo"); repo && !repo->empty()) {
        std::string path = mcp::expandTilde(*repo);
        if (path.empty() || path.front() != '/') path = joinPath(workingDirectory, path);
        if (auto location = AIEventStore::locate(path)) return *location;
        // A repository named by the caller must be found. Falling through to the later choices
        // would answer about a different project than the one asked for.
        throw Failure("Not a Git repository: " + *repo);
    }
    if (workingDirectory != "/") {
        if (auto location = AIEventStore::locate(workingDirectory)) return *location;
    }
    // The last resort is the repository recorded in the app's state, used when the working
    // directory is not in one.
    if (settingsDirectory) {
        auto app = TovakShared::read<SharedAppState>(TovakShared::appState(*settingsDirectory));
        if (app && app->repository) {
            if (auto location = AIEventStore::locate(*app->repository)) return *location;
        }
    }
    throw Failure("No repository: pass `repo`, or open the project in Tovak.");
}

// Paths and excerpts may hold bytes that are not valid UTF-8; the lossy decoding replaces them so
// that the text can go into a JSON reply.
std::string MCPServer::resultText(const Json::Object& object) { return decodeUtf8Lossy(Json(object).prettyData()); }

} // namespace tovak
