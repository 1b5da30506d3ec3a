/*
 * Registers the hook executable as an MCP server named tovak with each client by its own route:
 * the claude command line, a merged JSON file or an edited TOML text. install copies the
 * executable first and throws when an entry of that name does not look like the app's own. The
 * TOML file is worked on line by line through tableName, serverSection and commandLine, without a
 * TOML parser, so the user's other tables stay as text. isInstalled only reads, and manualEntry
 * only builds text to enter by hand.
 */
#include "Tovak/agents/MCPInstaller.h"

#include "Tovak/agents/HooksInstaller.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Regex.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <sys/stat.h>

#include <cstdlib>

namespace tovak {
namespace {

constexpr const char* serverName = "tovak";
const std::string customEntry = std::string("已有自定义的 ") + serverName + " MCP 服务，没有覆盖它。";

// Backslashes are doubled first; in the other order the ones added before quotes would be doubled
// too. The path a"b\c becomes a\"b\\c.
std::string tomlEscaped(const std::string& path) { return replaceAll(replaceAll(path, "\\", "\\\\"), "\"", "\\\""); }

std::string trimmed(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

// The table name of a header line, or nothing for another line.
std::optional<std::string> tableName(const std::string& line) {
    // Whatever follows a # is cut off, so "[mcp_servers.tovak] # mine" still gives
    // mcp_servers.tovak.
    std::string part = trimmed(line.substr(0, line.find('#')));
    if (part.size() < 2 || part.front() != '[' || part.back() != ']') return std::nullopt;
    // Headers with double brackets must be recognised as well, because serverSection ends a
    // section at the next header of either kind.
    if (part.size() >= 4 && part.compare(0, 2, "[[") == 0 && part.compare(part.size() - 2, 2, "]]") == 0) {
        return part.substr(2, part.size() - 4);
    }
    return part.substr(1, part.size() - 2);
}

// The bare spelling and the two quoted spellings name the same table in TOML.
bool isServerTable(const std::string& name) {
    return name == "mcp_servers.tovak" || name == "mcp_servers.\"tovak\"" || name == "mcp_servers.'tovak'";
}

struct Section {
    size_t header = 0;
    size_t end = 0; // one past the last line
};

// The section runs from its header to the next header or the end of the text. A subtable such as
// [mcp_servers.tovak.env] therefore lies outside, and a command key in it is not taken for the
// server's.
std::optional<Section> serverSection(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = tableName(lines[i]);
        if (!name || !isServerTable(*name)) continue;
        size_t end = i + 1;
        while (end < lines.size() && !tableName(lines[end])) ++end;
        return Section{i, end};
    }
    return std::nullopt;
}

struct CommandLine {
    size_t line = 0;
    std::string path;
};

// Finds the first line in the section that assigns command a string on one line. A single-quoted
// value is taken literally; a double-quoted one is decoded as a JSON string, since TOML shares the
// common escapes, so "a\\b" gives a\b. A value that cannot be decoded is passed over. The line
// number is returned too, because codexConfig replaces that line.
std::optional<CommandLine> commandLine(const Section& section, const std::vector<std::string>& lines) {
    static const Regex whole(R"(^\s*command\s*=\s*("(?:\\.|[^"\\])*"|'[^']*')\s*(?:#.*)?$)");
    static const Regex basic(R"(^"(?:\\.|[^"\\])*")");
    for (size_t i = section.header + 1; i < section.end; ++i) {
        const std::string& line = lines[i];
        if (!whole.contains(line)) continue;
        std::string value = trimmed(std::string_view(line).substr(line.find('=') + 1));
        if (!value.empty() && value[0] == '\'') {
            size_t end = value.find('\'', 1);
            return CommandLine{i, value.substr(1, end - 1)};
        }
        // The value may still carry a trailing comment, so just the quoted part is cut out for
        // decoding.
        auto match = basic.search(value);
        if (!match) continue;
        auto decoded = Json::parse(value.substr(0, match->end()));
        if (!decoded || !decoded->isString()) continue;
        return CommandLine{i, *decoded->stringPtr()};
    }
    return std::nullopt;
}

// Both signs are required: a command whose last path component is tovak-hook and an args line
// holding nothing but "mcp". With either missing the entry counts as the user's, and codexConfig
// refuses to touch it.
bool isOwnCodexEntry(const Section& section, const std::vector<std::string>& lines) {
    static const Regex args(R"(^\s*args\s*=\s*\[\s*(?:"mcp"|'mcp')\s*,?\s*\]\s*(?:#.*)?$)");
    auto command = commandLine(section, lines);
    if (!command || lastPathComponent(command->path) != "tovak-hook") return false;
    for (size_t i = section.header; i < section.end; ++i) {
        if (args.contains(lines[i])) return true;
    }
    return false;
}

std::string manualClaudeCommand(const std::string& command) {
    return std::string("claude mcp add --scope user ") + serverName + " -- '" + command + "' mcp";
}

// Nothing when the file is missing or unreadable.
std::optional<std::string> readIfReadable(const std::string& path) {
    try {
        return readFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void runClaude(const std::string& executable, const std::vector<std::string>& arguments, const Environment& environment,
               bool ignoreFailure) {
    ProcessExecutionResult result;
    try {
        ProcessOutputHandling handling;
        handling.keepStdoutTail = true; // its output is not wanted, only its end
        result = ProcessExecutor::run(executable, arguments, "/", environment, std::nullopt, 120, 1,
                                      std::int64_t(1) << 20, handling);
    } catch (const ProcessExecutionError& error) {
        // Even when failure is tolerated, a program that could not be launched is reported, since
        // the call after it could not work either.
        if (ignoreFailure && error.kind() != ProcessExecutionError::Kind::launch) return;
        throw;
    }
    if (result.status == 0 || ignoreFailure) return;
    // The cut at 300 bytes can fall inside a UTF-8 character, hence the lossy decoding below.
    std::string err = result.stderr_.substr(0, 300);
    throw AgentFailure("claude " + arguments[0] + " " + arguments[1] + " 失败：" + decodeUtf8Lossy(err));
}

// The file is replaced by a rename: a link would be swapped for a plain copy behind the user's back.
void refuseLink(const std::string& path) {
    struct stat st;
    // A path that does not exist yet is fine. lstat is needed because stat would follow the link
    // and report its target.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISLNK(st.st_mode)) throw AgentFailure(path + " 是符号链接，没有修改它。");
    if (!S_ISREG(st.st_mode)) throw AgentFailure(path + " 不是普通文件，没有修改它。");
}

// A file that exists but cannot be read is refused rather than read as empty: replacing it with
// only the app's entry would lose the user's whole configuration.
std::string readForRewrite(const std::string& path) {
    if (!pathExists(path)) return {};
    auto bytes = readIfReadable(path);
    if (!bytes) throw AgentFailure(path + " 读不出来，没有改动它。");
    return *bytes;
}

} // namespace

const std::vector<MCPInstaller::Client>& MCPInstaller::allClients() {
    static const std::vector<Client> all{Client::claudeCode, Client::claudeApp, Client::codex};
    return all;
}

std::string MCPInstaller::rawValue(Client client) {
    switch (client) {
    case Client::claudeCode: return "claudeCode";
    case Client::claudeApp: return "claudeApp";
    case Client::codex: return "codex";
    }
    return {};
}

// Compares against rawValue instead of keeping a second table, so the two directions stay in step;
// an unknown string gives nothing.
std::optional<MCPInstaller::Client> MCPInstaller::clientFromRawValue(std::string_view raw) {
    for (Client client : allClients()) {
        if (rawValue(client) == raw) return client;
    }
    return std::nullopt;
}

std::string MCPInstaller::title(Client client) {
    switch (client) {
    case Client::claudeCode: return "Claude Code（终端）";
    case Client::claudeApp: return "Claude 桌面 App";
    case Client::codex: return "Codex（命令行和桌面 App）";
    }
    return {};
}

std::string MCPInstaller::configPath(Client client) {
    std::string home = homeDirectory();
    switch (client) {
    case Client::claudeCode: return joinPath(home, ".claude.json");
    case Client::claudeApp: {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        // Only an absolute XDG_CONFIG_HOME counts; an empty or relative value falls back to
        // .config in the home directory.
        std::string config = xdg && *xdg == '/' ? std::string(xdg) : joinPath(home, ".config");
        return joinPath(config, "Claude/claude_desktop_config.json");
    }
    case Client::codex: {
        const char* codexHome = std::getenv("CODEX_HOME");
        return joinPath(codexHome && *codexHome ? std::string(codexHome) : joinPath(home, ".codex"), "config.toml");
    }
    }
    return {};
}

// args must equal ["mcp"] exactly, while further keys in the entry, such as env, do not matter.
bool MCPInstaller::isOwnJSONEntry(const Json& entry) {
    auto command = entry.stringAt("command");
    const Json* args = entry.find("args");
    return entry.isObject() && command && args && *args == Json::array({"mcp"}) && lastPathComponent(*command) == "tovak-hook";
}

// Works on a copy of the document and returns it, so a throw leaves the caller's value as it was.
// An entry of the app's own is updated in place of being rebuilt, which keeps the further keys a
// user added to it.
Json MCPInstaller::mergingServer(const Json& root, const std::string& command) {
    Json out = root;
    const Json* existing = root.find("mcpServers");
    Json servers = existing && existing->isObject() ? *existing : Json::object();
    const Json* member = servers.find(serverName);
    if (member && !isOwnJSONEntry(*member)) throw AgentFailure(customEntry);
    Json entry = member && member->isObject() ? *member : Json::object();
    entry.set("command", command);
    entry.set("args", Json::array({"mcp"}));
    servers.set(serverName, std::move(entry));
    out.set("mcpServers", std::move(servers));
    return out;
}

std::string MCPInstaller::codexEntry(const std::string& command) {
    return std::string("[mcp_servers.") + serverName + "]\ncommand = \"" + tomlEscaped(command) + "\"\nargs = [\"mcp\"]\n";
}

std::string MCPInstaller::codexConfig(const std::string& text, const std::string& command) {
    std::vector<std::string> lines = split(text, '\n');
    auto section = serverSection(lines);
    if (!section) {
        std::string out = text;
        // Leaves a blank line before the appended table: text without a final newline gets two,
        // text ending in one gets one more, and an empty text gets none.
        if (!out.empty() && !endsWith(out, "\n\n")) out += endsWith(out, "\n") ? "\n" : "\n\n";
        return out + codexEntry(command);
    }
    if (!isOwnCodexEntry(*section, lines)) throw AgentFailure(customEntry);
    // isOwnCodexEntry has just found a command line in this section, so the result cannot be empty
    // here. The args line and the section's other keys are kept.
    lines[commandLine(*section, lines)->line] = "command = \"" + tomlEscaped(command) + "\"";
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

std::string MCPInstaller::install(Client client, const std::optional<std::string>& given, const std::string& command,
                                  const std::optional<std::string>& hookSource, const ClaudeProgram& claude) {
    // Copied first, so the entry made below refers to a program that exists. If the configuration
    // is then refused, the copy stays.
    HooksInstaller::installHook(command, hookSource);
    std::string path = given ? *given : configPath(client);
    switch (client) {
    case Client::claudeCode: {
        if (!claude.executable) throw AgentFailure("没有找到 claude 命令行。在终端里运行：\n" + manualClaudeCommand(command));
        // mergingServer is called for its exception alone: a custom entry must stop the install
        // before the remove command below would delete it. The merged document is discarded,
        // because claude writes the file itself. A file that is missing or does not parse is no
        // obstacle.
        if (auto bytes = readIfReadable(path)) {
            if (auto json = Json::parse(*bytes); json && json->isObject()) mergingServer(*json, command);
        }
        // The old entry is removed so that the add does not meet an existing name; failure is
        // tolerated because there may be nothing to remove.
        runClaude(*claude.executable, {"mcp", "remove", "--scope", "user", serverName}, claude.environment, true);
        runClaude(*claude.executable, {"mcp", "add", "--scope", "user", serverName, "--", command, "mcp"},
                  claude.environment, false);
        return "已通过 claude mcp add 接入（所有项目可用）";
    }
    case Client::claudeApp: {
        refuseLink(path);
        std::string bytes = readForRewrite(path);
        Json root = Json::object();
        // A missing or empty file starts from an empty object instead of failing to parse.
        if (!bytes.empty()) {
            auto json = Json::parse(bytes);
            if (!json) throw AgentFailure(path + " 不是有效的 JSON，没有改动它。");
            if (!json->isObject()) throw AgentFailure(path + " 不是 JSON 对象，没有改动它。");
            root = std::move(*json);
        }
        Json merged = mergingServer(root, command);
        createDirectories(parentPath(path), 0700);
        writeConfigurationFile(path, merged.prettyData(), 0600);
        return "已写入 " + path + "，重启 Claude 桌面 App 后生效";
    }
    case Client::codex: {
        refuseLink(path);
        std::string text = readForRewrite(path);
        std::string updated = codexConfig(text, command);
        // When the edit makes no difference the file is not written, so it is not replaced for
        // nothing.
        if (updated == text) return path + " 里已经有 " + serverName + "，没有改动";
        createDirectories(parentPath(path), 0700);
        writeConfigurationFile(path, updated, 0600);
        return "已写入 " + path + "，新开的 Codex 会话生效";
    }
    }
    return {};
}

// Asks whether an entry of that name is present, not whether it is the app's own. An unreadable
// file, broken JSON or an exception counts as not installed.
bool MCPInstaller::isInstalled(Client client, const std::optional<std::string>& given) noexcept {
    try {
        std::string path = given ? *given : configPath(client);
        auto bytes = readIfReadable(path);
        if (!bytes) return false;
        if (client == Client::codex) {
            // Line endings are unified first, because trimmed strips blanks and tabs but not a
            // carriage return, and a header ending in one would not compare equal.
            std::string text = replaceAll(*bytes, "\r\n", "\n");
            for (const std::string& line : split(replaceAll(text, "\r", "\n"), '\n')) {
                if (trimmed(line) == "[mcp_servers.tovak]") return true;
            }
            return false;
        }
        auto json = Json::parse(*bytes);
        const Json* servers = json ? json->find("mcpServers") : nullptr;
        return servers && servers->isObject() && servers->find(serverName);
    } catch (...) {
        return false;
    }
}

// The Codex text is the same block that codexConfig appends, so a pasted entry whose command ends
// in tovak-hook is later recognised as the app's own.
std::string MCPInstaller::manualEntry(Client client, const std::string& command) {
    switch (client) {
    case Client::claudeCode: return manualClaudeCommand(command);
    case Client::claudeApp:
        return std::string("\"mcpServers\": {\n  \"") + serverName + "\": { \"command\": \"" + command +
               "\", \"args\": [\"mcp\"] }\n}";
    case Client::codex: return codexEntry(command);
    }
    return {};
}

} // namespace tovak
