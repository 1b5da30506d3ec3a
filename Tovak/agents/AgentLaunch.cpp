/*
 * Chooses, splits and checks the command line that starts an agent's adapter, and builds JSON for
 * talking to it: the initialize params, the MCP server list and the prompt blocks.
 * agentAdapterCommand picks the text, resolveAgentAdapter turns its first word into a program
 * path, and detectAgentAvailability runs both for each kind, with extra checks for the installed
 * adapter. A command that can't start comes back as the issue text of an AgentAvailability, worded
 * for the user. No state is kept here between calls.
 */
#include "Tovak/agents/AgentLaunch.h"

#include "Tovak/agents/AgentAdapterInstall.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/mcp/MCPServer.h"

#include <unistd.h>

namespace tovak {

// The result is also the key into settings.agentCommands, so changing a string here cuts users off
// from the commands they have stored.
std::string agentRawValue(AgentKind kind) { return kind == AgentKind::codex ? "codex" : "claude"; }

// The match is exact, case included: "Codex" gives nullopt, where defaultAgentKind would fall back
// to Claude.
std::optional<AgentKind> agentKindFromRawValue(std::string_view raw) {
    if (raw == "claude") return AgentKind::claude;
    if (raw == "codex") return AgentKind::codex;
    return std::nullopt;
}

std::string agentDisplayName(AgentKind kind) { return kind == AgentKind::codex ? "Codex" : "Claude"; }

AgentKind defaultAgentKind(const AISettings& settings) {
    return settings.defaultAgent == "codex" ? AgentKind::codex : AgentKind::claude;
}

namespace {

// Returns a view into the caller's text, which must outlive it. Line breaks stay, which is why
// detectAgentAvailability strips them itself.
std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string quoted(const std::string& path) {
    // The program path sits in the settings folder, which may hold spaces; the splitter has no
    // escapes, so a path with a single quote is written in double quotes instead.
    char quote = path.find('\'') == std::string::npos ? '\'' : '"';
    // For example /a b/run becomes '/a b/run', which splitCommandLine reads back as one word;
    // unquoted it would fall apart into /a and b/run.
    return quote + path + quote;
}

// The regular-file test is needed because access() with X_OK also succeeds on a folder that may be
// searched.
bool isExecutableFile(const std::string& path) { return isRegularFile(path) && ::access(path.c_str(), X_OK) == 0; }

// Looks for node in every non-empty folder of the PATH that the services give for this executable,
// not just in the executable's own folder. Without a PATH the answer is no.
bool hasNodeBeside(const std::string& executable, AgentAIServices& services) {
    auto environment = services.environment(executable);
    auto found = environment.find("PATH");
    if (found == environment.end()) return false;
    for (const auto& folder : split(found->second, ':'))
        if (!folder.empty() && isExecutableFile(joinPath(folder, "node"))) return true;
    return false;
}

} // namespace

AgentCommand agentAdapterCommand(AgentKind kind, const AISettings& settings, const std::string& settingsFolder) {
    auto found = settings.agentCommands.find(agentRawValue(kind));
    if (found != settings.agentCommands.end()) {
        auto text = trimSpacesAndTabs(found->second);
        // A command of only spaces and tabs counts as unset and falls through to the installed
        // adapter.
        if (!text.empty()) return {std::string(text), false};
    }
    return {quoted(AgentAdapterInstall::programPath(settingsFolder, kind)), true};
}

// A quote switches grouping on or off without ending the word, so --x="a b" c gives the two words
// --x=a b and c. Inside one kind of quote the other kind is plain text: "it's" gives it's.
std::vector<std::string> splitCommandLine(std::string_view text) {
    // Quotes and the space are ASCII, so walking bytes splits exactly where walking characters would.
    std::vector<std::string> words;
    std::string word;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
            else word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ' ') {
            // Runs of spaces add no empty words. The clear() after the move matters, since a
            // moved-from string may hold anything.
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Only the first word is resolved and checked; the remaining words are arguments and are not part
// of the result.
AgentAvailability resolveAgentAdapter(const std::string& command, const std::string& directory,
                                      AgentAIServices& services) {
    auto words = splitCommandLine(command);
    if (words.empty()) return {std::nullopt, "agent 命令是空的：在 AI 设置里填写。"};
    const std::string& first = words.front();
    std::optional<std::string> path;
    if (contains(first, "/")) {
        std::string expanded = first;
        // Dropping the "~" keeps the slash: ~/bin/x becomes the home folder plus /bin/x. A form
        // such as ~name/x is not expanded and is taken as relative to `directory`.
        if (expanded == "~" || startsWith(expanded, "~/")) expanded = homeDirectory() + expanded.substr(1);
        path = startsWith(expanded, "/") ? normalizePath(expanded) : normalizePath(joinPath(directory, expanded));
    } else {
        path = services.findExecutable(first);
    }
    if (!path || !isExecutableFile(*path)) {
        std::string hint = first == "npx" ? "请安装 Node.js（包含 npx），或在 AI 设置里填写已安装的 ACP 适配器命令。"
                                          : "请在 AI 设置里检查 ACP 适配器命令。";
        return {std::nullopt, "没有找到 " + first + "。" + hint};
    }
    // npx is itself run by node, so finding it is not enough. Testing the resolved path's last
    // component covers both a bare npx and a full path to it.
    if (lastPathComponent(*path) == "npx" && !hasNodeBeside(*path, services))
        return {std::nullopt, "找到了 npx，但没有找到 Node.js。请安装 Node.js，或在 AI 设置里填写独立 ACP 适配器命令。"};
    return {*path, std::nullopt};
}

std::map<AgentKind, AgentAvailability> detectAgentAvailability(const AISettings& settings, const std::string& root,
                                                               const std::string& settingsFolder,
                                                               AgentAIServices& services) {
    std::map<AgentKind, AgentAvailability> result;
    for (AgentKind kind : allAgentKinds) {
        // The pane's check also drops line breaks, so a setting of only blank lines is no command.
        AISettings trimmed = settings;
        // Works on a copy, so the caller's settings keep the text as the user typed it.
        auto found = trimmed.agentCommands.find(agentRawValue(kind));
        if (found != trimmed.agentCommands.end()) found->second = std::string(trimWhitespaceAndNewlines(found->second));
        AgentCommand command = agentAdapterCommand(kind, trimmed, settingsFolder);
        // For the installed adapter the install issue is asked first, because it names the cause
        // where resolveAgentAdapter could only report a program not found. Each early exit stores
        // its issue before moving on, so the map ends with an entry for both kinds.
        if (command.builtIn) {
            if (auto issue = AgentAdapterInstall::issue(settingsFolder, kind)) {
                result[kind] = {std::nullopt, *issue};
                continue;
            }
            std::string program = AgentAdapterInstall::programPath(settingsFolder, kind);
            if (!hasNodeBeside(program, services)) {
                result[kind] = {std::nullopt,
                                "装好了 " + agentDisplayName(kind) +
                                    " 的 ACP 适配器，但没有找到 Node.js。请安装 Node.js，或在 AI 设置里填写独立 ACP 适配器命令。"};
                continue;
            }
        }
        result[kind] = resolveAgentAdapter(command.text, root, services);
    }
    return result;
}

// The false values tell the adapter that this client offers no file reading, file writing or
// terminals, so it must not send requests for them. Turning one on needs a handler for those
// requests first.
Json acpInitializeParams() {
    return Json::object(
        {{"protocolVersion", 1},
         {"clientCapabilities",
          Json::object({{"fs", Json::object({{"readTextFile", false}, {"writeTextFile", false}})}, {"terminal", false}})},
         {"clientInfo", Json::object({{"name", "tovak"}, {"title", "Tovak"}, {"version", "1"}})}});
}

Json agentMCPServers(const std::string& settingsFolder) {
    std::string hook = joinPath(joinPath(settingsFolder, "bin"), "tovak-hook");
    // Listing a program that can't be run would hand the adapter a server it can't start, so the
    // list is empty instead.
    if (!isExecutableFile(hook)) return Json::array();
    return Json::array({Json::object({{"name", std::string(MCPServer::name)},
                                      {"command", hook},
                                      {"args", Json::array({"mcp"})},
                                      {"env", Json::array()}})});
}

// The test is a substring match without regard to case, so "Authentication required" gets the
// hint. The original message stays in the text, cut to 160 graphemes; other messages pass through
// whole.
std::string agentFailureMessage(const std::string& message, AgentKind agent) {
    if (!caseInsensitiveContains(message, "auth") && !caseInsensitiveContains(message, "login")) return message;
    std::string how = agent == AgentKind::codex ? "在终端里运行 codex login" : "在终端里运行 claude 登录一次";
    return agentDisplayName(agent) + " 还没登录：" + how + "，再回来发送。（" + graphemePrefix(message, 160) + "）";
}

std::string agentFailureMessage(const std::exception& error, AgentKind agent) {
    return agentFailureMessage(std::string(error.what()), agent);
}

Json agentResourceBlock(const AgentContextItem& context) {
    return Json::object({{"type", "resource"},
                         {"resource", Json::object({{"uri", context.link.value_or("")},
                                                    {"mimeType", "text/plain"},
                                                    {"text", context.text}})}});
}

Json agentPromptBlocks(const std::string& text, const std::vector<AgentContextItem>& contexts, bool embeddedContext) {
    std::vector<const AgentContextItem*> attachments, inlined;
    // A context without a link has no uri to send, so it is inlined even when the adapter takes
    // embedded context.
    for (const auto& context : contexts) (embeddedContext && context.link ? attachments : inlined).push_back(&context);
    std::vector<std::string> pieces;
    for (const auto* context : inlined)
        pieces.push_back(context->title + "：\n```\n" + context->text + "\n```");
    std::string body = join(pieces, "\n\n");
    // The blank line is added only between two non-empty parts. A context titled T with text x and
    // the typed text "fix" gives T：, the fenced x, a blank line, then fix.
    if (!inlined.empty() && !text.empty()) body += "\n\n";
    body += text;
    Json blocks = Json::array();
    // The text block is left out only when there is nothing to say beside the attachments. With
    // neither text nor contexts, one empty text block is sent, so the list is never empty.
    if (!body.empty() || attachments.empty()) {
        // Names the attachments in the text too, ahead of the inlined contexts and the typed
        // words; their content follows as resource blocks.
        if (!attachments.empty()) {
            std::vector<std::string> titles;
            for (const auto* context : attachments) titles.push_back(context->title);
            body = "附件：" + join(titles, "、") + "\n\n" + body;
        }
        blocks.push(Json::object({{"type", "text"}, {"text", body}}));
    }
    for (const auto* context : attachments) blocks.push(agentResourceBlock(*context));
    return blocks;
}

} // namespace tovak
