/*
 * Edits a project's agent configuration as JSON: readConfig validates it, removingOwnHooks strips
 * the app's handlers, install appends fresh ones and writeConfig replaces the file.
 * parseOwnCommand decides which handlers are the app's, so hookCommand must produce lines that it
 * accepts; otherwise a second install would add duplicates and uninstall would leave entries
 * behind. status walks the same structure without writing and turns an exception into an empty
 * result. The executable is copied separately, before the configuration refers to it.
 */
#include "Tovak/agents/HooksInstaller.h"

#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <set>

namespace tovak {
namespace {

// What differs between the agents: the event that runs the notify subcommand, the matcher for the
// editing tools, and the words added at the end of a hook command.
struct AgentConstants {
    const char* notification;
    const char* editMatcher;
    const char* suffix;
};

AgentConstants constants(AgentKind agent) {
    if (agent == AgentKind::codex) return {"PermissionRequest", "apply_patch|Edit|Write", " --agent codex"};
    return {"Notification", "Edit|Write|MultiEdit|NotebookEdit", ""};
}

std::string configPath(const std::string& root, AgentKind agent) {
    return joinPath(root, HooksInstaller::configRelativePath(agent));
}

// Called before reading and again before writing, because the path may have changed on disk in
// between.
void checkConfigPath(const std::string& path, const std::string& root) {
    if (!AIEventStore::safeRelativePath(path, root, root)) {
        throw AgentFailure("钩子配置路径包含符号链接或不是普通文件，没有修改它：" + path);
    }
}

// Nothing when the file does not exist.
std::optional<Json> readConfig(const std::string& root, AgentKind agent) {
    std::string path = configPath(root, agent);
    checkConfigPath(path, root);
    if (!pathExists(path)) return std::nullopt;
    std::string bytes = readFile(path);
    auto json = Json::parse(bytes);
    if (!json) throw AgentFailure(path + " 不是有效的 JSON，没有修改它。");
    if (!json->isObject()) throw AgentFailure(path + " 不是 JSON 对象，没有修改它。");
    // The shape is checked before anything is changed: hooks must be an object whose values are
    // arrays of objects, so {"hooks": {"Stop": {}}} is refused. install relies on this when it
    // pushes a group onto an event that is already there.
    if (const Json* hooks = json->find("hooks")) {
        bool valid = hooks->isObject();
        if (valid) {
            for (const auto& [event, groups] : *hooks->objectPtr()) {
                if (!groups.isArray()) valid = false;
                else {
                    for (const Json& group : *groups.arrayPtr()) valid = valid && group.isObject();
                }
            }
        }
        if (!valid) throw AgentFailure(path + " 的 hooks 格式无效，没有修改它。");
    }
    return json;
}

void writeConfig(const Json& config, const std::string& root, AgentKind agent) {
    std::string path = configPath(root, agent);
    checkConfigPath(path, root);
    createDirectories(parentPath(path), 0755);
    writeConfigurationFile(path, config.prettyData(), 0644);
}

bool isOwnHandler(const Json& handler) {
    const Json* command = handler.find("command");
    return command && command->isString() && HooksInstaller::parseOwnCommand(*command->stringPtr());
}

// Visits the app's commands within one event's groups and passes over values of another shape, so
// callers need no checks of their own.
template <class F>
void forEachOwnCommand(const Json& value, F&& visit) {
    const Json::Array* groups = value.arrayPtr();
    if (!groups) return;
    for (const Json& group : *groups) {
        const Json* hooks = group.find("hooks");
        if (!hooks || !hooks->isArray()) continue;
        for (const Json& handler : *hooks->arrayPtr()) {
            if (auto command = handler.stringAt("command")) {
                if (auto own = HooksInstaller::parseOwnCommand(*command)) visit(*own);
            }
        }
    }
}

// An unreadable file counts as different, which makes updateInstalledHook attempt the copy and
// lets an error surface there.
bool sameBytes(const std::string& a, const std::string& b) {
    try {
        return readFile(a) == readFile(b);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

void writeConfigurationFile(const std::string& path, std::string_view data, mode_t newMode) {
    mode_t mode = newMode;
    struct stat st;
    // The mask drops the file type bits and keeps the permissions together with setuid, setgid and
    // sticky.
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    writeFileAtomically(path, data, mode);
}

std::string HooksInstaller::configRelativePath(AgentKind agent) {
    return agent == AgentKind::codex ? ".codex/hooks.json" : ".claude/settings.local.json";
}

// The link to the running program is resolved first, so the hook is looked for beside the real
// executable even when the app was started through a symlink.
std::optional<std::string> HooksInstaller::appHook() {
    auto self = resolvedPath("/proc/self/exe");
    if (!self) return std::nullopt;
    std::string hook = joinPath(parentPath(*self), "tovak-hook");
    if (!isRegularFile(hook) || ::access(hook.c_str(), X_OK) != 0) return std::nullopt;
    return hook;
}

// Unquotes the first word as the program, then accepts a fixed set of argument forms. For '/a
// b/tovak-hook' stop --check --agent codex the program is /a b/tovak-hook and the words are stop,
// --check, --agent and codex; once --check is noted and erased, the three left match the Codex
// form. Further arguments give nothing, so a command that the user has extended is treated as the
// user's and is kept.
std::optional<HooksInstaller::OwnCommand> HooksInstaller::parseOwnCommand(std::string_view command) {
    size_t i = 0;
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (i < command.size() && blank(command[i])) ++i;
    std::string program;
    // Bare and quoted pieces join until an unquoted blank, so 'it'\''s' gives it's, which undoes
    // the quoting of hookCommand. An unclosed quote or a trailing backslash gives nothing.
    for (; i < command.size() && !blank(command[i]); ++i) {
        char c = command[i];
        if (c == '\\') {
            if (++i == command.size()) return std::nullopt;
            program += command[i];
        } else if (c == '\'') {
            size_t end = command.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            program.append(command.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= command.size()) return std::nullopt;
                if (command[i] == '"') break;
                if (command[i] == '\\') {
                    if (++i >= command.size()) return std::nullopt;
                }
                program += command[i];
            }
        } else {
            program += c;
        }
    }
    std::vector<std::string> words;
    for (auto& word : split(command.substr(i), ' ')) {
        for (auto& token : split(word, '\t')) {
            if (!token.empty()) words.push_back(token);
        }
    }
    if (lastPathComponent(program) != "tovak-hook" || words.empty()) return std::nullopt;
    // A subcommand newly written by install must be listed here too, or its handler would not be
    // recognised and each install would add another.
    static const std::set<std::string> subcommands{"prompt", "pre", "post", "stop", "notify", "guard"};
    if (!subcommands.count(words[0])) return std::nullopt;
    OwnCommand own{words[0], false};
    if (own.subcommand == "stop" && words.size() > 1 && words[1] == "--check") {
        own.check = true;
        words.erase(words.begin() + 1);
    }
    if (words.size() == 1) return own;
    if (words.size() == 3 && words[1] == "--agent" && words[2] == "codex") return own;
    return std::nullopt;
}

std::string HooksInstaller::hookCommand(std::string_view subcommand, const std::string& hookPath, AgentKind agent) {
    // A single quote in the path closes the quoted part, is written escaped and opens the next
    // part, so a path with blanks or quotes remains one word for the shell.
    return "'" + replaceAll(hookPath, "'", "'\\''") + "' " + std::string(subcommand) + constants(agent).suffix;
}

// Builds the events anew without the app's handlers. A group that mixes them with others loses
// just the app's; a group with no handler left is dropped, and so is an event with no group left.
// Values of an unexpected shape are copied unchanged.
Json HooksInstaller::removingOwnHooks(const Json& hooks) {
    const Json::Object* events = hooks.objectPtr();
    if (!events) return hooks;
    Json::Object out;
    for (const auto& [event, value] : *events) {
        const Json::Array* groups = value.arrayPtr();
        bool ofObjects = groups != nullptr;
        if (groups) {
            for (const Json& group : *groups) ofObjects = ofObjects && group.isObject();
        }
        if (!ofObjects) {
            out[event] = value;
            continue;
        }
        Json::Array kept;
        for (const Json& group : *groups) {
            const Json* handlers = group.find("hooks");
            bool handlerObjects = handlers && handlers->isArray();
            if (handlerObjects) {
                for (const Json& h : *handlers->arrayPtr()) handlerObjects = handlerObjects && h.isObject();
            }
            if (!handlerObjects) {
                kept.push_back(group);
                continue;
            }
            Json::Array remaining;
            for (const Json& h : *handlers->arrayPtr()) {
                if (!isOwnHandler(h)) remaining.push_back(h);
            }
            if (remaining.empty()) continue;
            // Starting from a copy keeps the group's matcher and its other keys.
            Json copy = group;
            copy.set("hooks", Json(std::move(remaining)));
            kept.push_back(std::move(copy));
        }
        if (!kept.empty()) out[event] = Json(std::move(kept));
    }
    return Json(std::move(out));
}

// The order matters. The executable is put in place before the configuration names it, and old
// entries are removed before new ones are appended, so installing again with another guard or
// check setting leaves a single set. A configuration that readConfig refuses throws after the copy
// but before the write, so that file stays as it was.
void HooksInstaller::install(const std::string& root, AgentKind agent, bool guard, bool check, const std::string& hookPath,
                             std::optional<std::string> source) {
    if (!source) source = appHook();
    if (!source) throw AgentFailure(missingExecutable);
    installHook(hookPath, source);
    Json config = readConfig(root, agent).value_or(Json::object());
    const Json* existing = config.find("hooks");
    Json hooks = removingOwnHooks(existing ? *existing : Json::object());
    AgentConstants c = constants(agent);
    // Each handler gets a group of its own instead of joining an existing one, whose matcher would
    // then apply to it as well.
    auto append = [&](const std::string& event, const char* subcommand, int timeout, std::optional<std::string> matcher) {
        Json group = Json::object({{"hooks", Json::array({Json::object({{"type", "command"},
                                                                        {"command", hookCommand(subcommand, hookPath, agent)},
                                                                        {"timeout", timeout}})})}});
        if (matcher) group.set("matcher", *matcher);
        Json::Object& events = *hooks.objectPtr();
        if (!events.count(event)) events[event] = Json::array();
        events[event].push(std::move(group));
    };
    append("UserPromptSubmit", "prompt", 10, std::nullopt);
    append(c.notification, "notify", 10, std::nullopt);
    append("PreToolUse", "pre", 10, std::string(c.editMatcher));
    if (guard) append("PreToolUse", "guard", 10, std::string("Bash"));
    // For Codex this matcher becomes apply_patch|Edit|Write|Bash: shell commands are reported
    // after they ran, while the pre entry covers the editing tools alone.
    append("PostToolUse", "post", 10, std::string(c.editMatcher) + "|Bash");
    // hookCommand adds the agent suffix behind the flag, giving stop --check --agent codex, the
    // order that parseOwnCommand expects.
    append("Stop", check ? "stop --check" : "stop", check ? 60 : 10, std::nullopt);
    if (agent == AgentKind::codex) append("Interrupt", "stop", 3, std::nullopt);
    config.set("hooks", std::move(hooks));
    writeConfig(config, root, agent);
}

HooksInstaller::Status HooksInstaller::status(const std::string& root, AgentKind agent) noexcept {
    Status status;
    try {
        auto config = readConfig(root, agent);
        const Json* hooks = config ? config->find("hooks") : nullptr;
        if (!hooks || !hooks->isObject()) return status;
        for (const auto& [event, groups] : *hooks->objectPtr()) {
            forEachOwnCommand(groups, [&](const OwnCommand& own) {
                status.installed = true;
                status.guarded = status.guarded || own.subcommand == "guard";
                status.checked = status.checked || (own.subcommand == "stop" && own.check);
            });
        }
        // An update is needed when the app's handlers are present but none under the agent's
        // notification event runs notify; installing again adds it.
        if (status.installed) {
            bool notify = false;
            if (const Json* groups = hooks->find(constants(agent).notification)) {
                forEachOwnCommand(*groups, [&](const OwnCommand& own) { notify = notify || own.subcommand == "notify"; });
            }
            status.needsUpdate = !notify;
        }
    } catch (...) {
        // A fresh Status is returned, so flags set before the exception do not leak out.
        return {};
    }
    return status;
}

void HooksInstaller::uninstall(const std::string& root, AgentKind agent) {
    auto config = readConfig(root, agent);
    if (!config) return;
    const Json* existing = config->find("hooks");
    Json hooks = removingOwnHooks(existing ? *existing : Json::object());
    // An emptied hooks object goes together with its key, so a file that held nothing but the
    // app's entries becomes an empty object; the file itself is not deleted.
    if (hooks.objectPtr() && hooks.objectPtr()->empty()) config->objectPtr()->erase("hooks");
    else config->set("hooks", std::move(hooks));
    writeConfig(*config, root, agent);
}

void HooksInstaller::installHook(const std::string& to, std::optional<std::string> from) {
    if (!from) from = appHook();
    if (!from) throw AgentFailure(missingExecutable);
    createDirectories(parentPath(to), 0755);
    writeFileAtomically(to, readFile(*from), 0755);
}

bool HooksInstaller::updateInstalledHook(const std::string& at, std::optional<std::string> from) {
    if (!from) from = appHook();
    // Unlike in installHook, a missing source is no error here: nothing is written and the result
    // is false.
    if (!from || !pathExists(at) || sameBytes(at, *from)) return false;
    writeFileAtomically(at, readFile(*from), 0755);
    return true;
}

} // namespace tovak
