/*
 * Finds an installed `codegraph` command, runs it for one direction and turns its JSON into
 * records. locate() walks candidatePaths() and starts a login shell only when none of them can be
 * run; its result is the kind of path calls() expects as executable. calls() checks the arguments,
 * builds the child's PATH with searchPath() and hands stdout to parseAnswer(), which reads entries
 * through parseNode(). Nothing is cached, so environment, config files and folders are read again
 * each time. A failed shell query means "not found", while a failed tool run throws.
 */
#include "TovakCore/code/CodeGraphTool.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/git/ProcessExecutor.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <unordered_set>

namespace tovak {

namespace {

// Both process runs, the shell query in locate() and the tool run in calls(), pass this pair, so a
// change affects both.
constexpr long long answerLimit = 16LL * 1024 * 1024;
constexpr long long errorLimit = 2LL * 1024 * 1024;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Runs of decimal digits compare by value, everything else byte by byte (no locale, case kept).
int numericCompare(std::string_view a, std::string_view b) {
    // Used to order node versions: for "v9.11.0" against "v18.2.0" the runs 9 and 18 are compared
    // and the result is -1, where a plain byte comparison would rank "v9" higher.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            // Leading zeros go but one digit stays, so "007" equals "7" and "0" does not become
            // empty. After that a longer run is the larger value and runs of equal length compare
            // as text, so no integer can overflow.
            std::string_view da = a.substr(i, ei - i), db = b.substr(j, ej - j);
            while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
            while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
            if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
            if (int c = da.compare(db); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // The string with something left over ranks higher. A result of 0 does not prove the strings
    // identical: "v01" and "v1" tie.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// An existing regular file (links followed) that this user may run.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Trailing slashes are dropped because callers append "/..." to the result; a bare "/" is kept.
std::string homePath() {
    std::string home = homeDirectory();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

// Names come in readdir order, unsorted, with hidden entries and plain files included. A folder
// that cannot be opened gives an empty list, so a home without nvm simply adds no candidates.
std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

// npm's global prefix as the user configured it: NPM_CONFIG_PREFIX, else the "prefix" line of
// ~/.npmrc. Only absolute paths (after "~/" is expanded).
std::vector<std::string> npmPrefixes(const std::string& home) {
    std::vector<std::string> out;
    // The order of steps matters, since "~/" is only visible once the quotes are gone: with home
    // /home/me, the value "~/npm/" in quotes becomes ~/npm/, then /home/me/npm/, and is stored as
    // /home/me/npm. Empty and relative values are dropped.
    auto take = [&](std::string_view value) {
        std::string v(trimWhitespaceAndNewlines(value));
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
        if (startsWith(v, "~/")) v = home + v.substr(1);
        while (v.size() > 1 && v.back() == '/') v.pop_back();
        if (!v.empty() && v.front() == '/') out.push_back(v);
    };
    // A variable set to nothing counts as unset, and the upper-case name wins over the lower-case
    // one. Prefixes from .npmrc are appended after this one, so the environment's folder is
    // searched first.
    if (const char* env = std::getenv("NPM_CONFIG_PREFIX"); env && *env) take(env);
    else if (const char* lower = std::getenv("npm_config_prefix"); lower && *lower) take(lower);
    BoundedRead rc = readFileBounded(home + "/.npmrc", 1 << 20);
    if (rc.ok()) {
        for (const std::string& line : split(rc.data, '\n')) {
            std::string_view l = trimWhitespaceAndNewlines(line);
            if (!startsWith(l, "prefix")) continue;
            std::string_view rest = trimWhitespace(l.substr(6));
            // Requiring "=" right after the key and optional blanks keeps out longer keys that
            // merely begin with "prefix".
            if (rest.empty() || rest.front() != '=') continue;
            take(rest.substr(1));
        }
    }
    return out;
}

// The whole trimmed line must equal the shell's path. An unreadable file answers false for every
// shell, which sends loginShell() to /bin/sh.
bool listedInEtcShells(const std::string& shell) {
    BoundedRead shells = readFileBounded("/etc/shells", 1 << 20);
    if (!shells.ok()) return false;
    for (const std::string& line : split(shells.data, '\n')) {
        std::string_view l = trimWhitespaceAndNewlines(line);
        if (!l.empty() && l.front() != '#' && l == shell) return true;
    }
    return false;
}

// The result is copied into an owning string within the same expression, while the decoded
// temporary still exists.
std::string decodeTrimmed(std::string_view bytes) { return std::string(trimWhitespaceAndNewlines(decodeUtf8Lossy(bytes))); }

void refuseOption(const std::string& value) {
    // Names come from agents: one that starts with "-" would reach the tool as an option.
    if (!value.empty() && value.front() == '-') throw CodeGraphTool::CodeGraphError("codegraph 的参数不能以“-”开头：" + value);
}

} // namespace

// The word serves twice: as the subcommand in calls() and as the JSON key under which
// parseAnswer() looks for the list.
std::string_view rawValue(CodeGraphTool::Direction direction) {
    return direction == CodeGraphTool::Direction::callers ? "callers" : "callees";
}

std::optional<CodeGraphTool::Direction> codeGraphDirection(std::string_view raw) {
    if (raw == "callers") return CodeGraphTool::Direction::callers;
    if (raw == "callees") return CodeGraphTool::Direction::callees;
    return std::nullopt;
}

std::string CodeGraphTool::Node::id() const { return path + ":" + std::to_string(line) + ":" + name; }

// One trailing slash is ignored, so "src/lib/" gives "lib"; a lone "/" gives an empty name.
std::string CodeGraphTool::Node::fileName() const {
    std::string_view p = path;
    if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    size_t slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Covers the same fields as Node's defaulted ==, so equal nodes hash alike. The order of
// relationships counts in both.
size_t CodeGraphTool::NodeHash::operator()(const Node& node) const noexcept {
    size_t h = std::hash<std::string>()(node.name);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(node.kind));
    mix(std::hash<std::string>()(node.path));
    mix(std::hash<int>()(node.line));
    mix(node.relationships.size());
    for (const std::string& r : node.relationships) mix(std::hash<std::string>()(r));
    return h;
}

bool CodeGraphTool::isIndexed(const std::string& root) {
    std::string base = root;
    if (base.empty() || base.back() != '/') base += '/';
    return pathExists(base + ".codegraph/codegraph.db");
}

std::vector<std::string> CodeGraphTool::candidatePaths() {
    const std::string home = homePath();
    std::vector<std::string> out = {
        home + "/.codegraph/bin/codegraph",
        home + "/.local/bin/codegraph",
        "/usr/local/bin/codegraph",
        "/usr/bin/codegraph",
        home + "/.npm-global/bin/codegraph",
    };
    for (const std::string& prefix : npmPrefixes(home)) out.push_back(prefix + "/bin/codegraph");
    out.push_back(home + "/.volta/bin/codegraph");
    const std::string nvm = home + "/.nvm/versions/node";
    std::vector<std::string> versions = listFolder(nvm);
    // Newest first, so "v20.1.0" is tried before "v9.9.0". The sort is stable because different
    // names can tie, and tied names then keep their listing order.
    std::stable_sort(versions.begin(), versions.end(),
                     [](const std::string& a, const std::string& b) { return numericCompare(a, b) > 0; });
    for (const std::string& v : versions) out.push_back(nvm + "/" + v + "/bin/codegraph");
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    // The first occurrence keeps its place in the search order. insert() copies the string into
    // the set, so moving it afterwards is fine.
    for (std::string& c : out)
        if (seen.insert(c).second) unique.push_back(std::move(c));
    return unique;
}

// The password database is asked before $SHELL, and its answer is copied at once because
// getpwuid() returns storage that later calls may overwrite. Empty values are never added, which
// is what makes front() valid below.
std::string CodeGraphTool::loginShell() {
    std::vector<std::string> choices;
    if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell) choices.emplace_back(pw->pw_shell);
    if (const char* shell = std::getenv("SHELL"); shell && *shell) choices.emplace_back(shell);
    for (const std::string& s : choices)
        if (s.front() == '/' && listedInEtcShells(s)) return s;
    return "/bin/sh";
}

// Judges the text alone, not the shell's exit status. An alias definition or a bare function name
// fails the leading "/" test, and extra lines printed by a profile fail the line-break test, so
// neither is mistaken for a path.
std::optional<std::string> CodeGraphTool::shellAnswer(std::string_view output) {
    std::string path = decodeTrimmed(output);
    if (path.empty() || path.front() != '/' || path.find('\n') != std::string::npos || path.find('\r') != std::string::npos)
        return std::nullopt;
    if (!isExecutableFile(path)) return std::nullopt;
    return path;
}

std::optional<std::string> CodeGraphTool::locate() {
    for (const std::string& candidate : candidatePaths())
        if (isExecutableFile(candidate)) return candidate;
    try {
        // "-l" makes it a login shell, so PATH additions from the user's profile apply to the
        // lookup. Any standard exception from the run is turned into "not found" below.
        ProcessExecutionResult result = ProcessExecutor::run(loginShell(), {"-lc", "command -v codegraph"}, homePath(),
                                                             currentProcessEnvironment(), std::nullopt, 5, answerLimit,
                                                             errorLimit, false);
        return shellAnswer(result.stdout_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Example: executable /opt/t/bin/codegraph with inherited "/usr/bin:/opt/x" gives
// "/opt/t/bin:/usr/local/bin:/usr/bin:/opt/x". With the executable's own folder first, a script
// that looks up its interpreter through PATH finds the one installed beside it.
std::string CodeGraphTool::searchPath(const std::string& executable, const std::optional<std::string>& inherited) {
    std::vector<std::string> entries;
    size_t slash = executable.rfind('/');
    entries.push_back(slash == std::string::npos ? std::string() : executable.substr(0, slash));
    entries.emplace_back("/usr/local/bin");
    entries.emplace_back("/usr/bin");
    for (std::string& e : split(inherited ? *inherited : std::string("/usr/bin:/bin"), ':')) entries.push_back(std::move(e));
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    for (std::string& e : entries)
        if (seen.insert(e).second) unique.push_back(std::move(e));
    return join(unique, ":");
}

std::optional<CodeGraphTool::Node> CodeGraphTool::parseNode(const Json& object, const std::string& root) {
    if (!object.isObject()) return std::nullopt;
    auto name = object.stringAt("name");
    auto filePath = object.stringAt("filePath");
    if (!name || !filePath) return std::nullopt;
    Node node;
    node.name = std::move(*name);
    if (auto kind = object.stringAt("kind")) node.kind = std::move(*kind);
    // The slash is part of the prefix so that root /a/app does not shorten /a/application/x.c. A
    // path outside the root stays as the tool gave it.
    std::string prefix = root;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    node.path = startsWith(*filePath, prefix) ? filePath->substr(prefix.size()) : *filePath;
    if (const Json* start = object.find("startLine")) {
        if (auto value = start->number(); value && std::isfinite(*value) && std::floor(*value) == *value &&
                                          *value >= INT_MIN && *value <= INT_MAX)
            node.line = static_cast<int>(*value);
    }
    // All or nothing: a single entry that is not a string leaves relationships empty.
    if (const Json* rel = object.find("relationships"); rel && rel->isArray()) {
        std::vector<std::string> words;
        bool allText = true;
        for (const Json& w : *rel->arrayPtr()) {
            if (!w.isString()) {
                allText = false;
                break;
            }
            words.push_back(*w.stringPtr());
        }
        if (allText) node.relationships = std::move(words);
    }
    return node;
}

std::optional<CodeGraphTool::Calls> CodeGraphTool::parseAnswer(std::string_view output, Direction direction,
                                                               const std::string& root) {
    std::optional<Json> json = Json::parse(output);
    if (!json || !json->isObject()) return std::nullopt;
    const Json* targets = json->find("targets");
    // Without a usable target the whole answer is void, and one target that is not an object is
    // enough for that. Only the first target is kept.
    if (!targets || !targets->isArray() || targets->arrayPtr()->empty()) return std::nullopt;
    for (const Json& t : *targets->arrayPtr())
        if (!t.isObject()) return std::nullopt;
    std::optional<Node> target = parseNode(targets->arrayPtr()->front(), root);
    if (!target) return std::nullopt;

    std::vector<Node> list;
    // The list is treated more leniently than the target: if it is missing or holds a non-object,
    // it becomes empty and the answer stands. Objects lacking a name or filePath are dropped one
    // by one.
    if (const Json* items = json->find(rawValue(direction)); items && items->isArray()) {
        const auto& array = *items->arrayPtr();
        if (std::all_of(array.begin(), array.end(), [](const Json& j) { return j.isObject(); })) {
            for (const Json& item : array)
                if (auto node = parseNode(item, root)) list.push_back(std::move(*node));
        }
    }
    Calls calls;
    calls.target = std::move(*target);
    // Only the requested side is set, even when its list is empty, so "no callers" stays distinct
    // from "callers not asked for".
    if (direction == Direction::callers) calls.callers = std::move(list);
    else calls.callees = std::move(list);
    const Json* ambiguous = json->find("ambiguous");
    calls.ambiguous = ambiguous && ambiguous->boolean().value_or(false);
    const Json* truncated = json->find("truncated");
    calls.truncated = truncated && truncated->boolean().value_or(false);
    return calls;
}

std::optional<CodeGraphTool::Calls> CodeGraphTool::calls(Direction direction, const std::string& of,
                                                         const std::optional<std::string>& file, const std::string& root,
                                                         const std::string& executable) {
    // Both checks come before anything is started, so a refused name never reaches the tool.
    refuseOption(of);
    if (file) refuseOption(*file);

    Environment environment = currentProcessEnvironment();
    auto path = environment.find("PATH");
    // With PATH unset, nullopt makes searchPath() use its own default list.
    environment["PATH"] = searchPath(executable, path == environment.end() ? std::nullopt : std::optional(path->second));
    environment["DO_NOT_TRACK"] = "1";

    std::vector<std::string> arguments = {std::string(rawValue(direction)), of, "--json", "-p", root, "-l", "100"};
    if (file) {
        arguments.emplace_back("-f");
        arguments.push_back(*file);
    }
    ProcessExecutionResult result =
        ProcessExecutor::run(executable, arguments, root, environment, std::nullopt, 20, answerLimit, errorLimit, false);
    // The tool's own stderr text is preferred; the exit code is reported only when that text is
    // blank. Stdout of a failed run is not parsed.
    if (result.status != 0) {
        std::string message = decodeTrimmed(result.stderr_);
        if (message.empty()) message = "codegraph 退出码 " + std::to_string(result.status);
        throw CodeGraphError(message);
    }
    return parseAnswer(result.stdout_, direction, root);
}

} // namespace tovak
