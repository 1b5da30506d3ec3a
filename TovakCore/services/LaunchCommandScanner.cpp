/*
 * Finds the ways to start something in a project by looking at its well-known files. scan walks
 * the folders breadth first, lists each one and hands the names to commands, which opens or
 * recognises only files on that list, apart from a few checks of nested paths and the root's
 * launch configurations. Each source adds its entries in a fixed order, and scan finally drops
 * repeats by LaunchCommand::id(), so the earlier source keeps its name and port. A file that is
 * missing, unreadable or malformed adds nothing and does not stop the scan.
 */
#include "TovakCore/services/LaunchCommandScanner.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/services/ShellQuote.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_set>

namespace tovak {

namespace {

constexpr size_t maxFileBytes = 1'999'999;

constexpr std::array<std::string_view, 7> makeTargets = {"dev", "run", "serve", "server", "start", "up", "watch"};
constexpr std::array<std::string_view, 7> preferredScripts = {"dev",     "start", "serve",    "server",
                                                              "preview", "watch", "storybook"};
constexpr std::array<std::string_view, 4> composeFiles = {"docker-compose.yml", "docker-compose.yaml", "compose.yml",
                                                          "compose.yaml"};
constexpr std::array<std::string_view, 2> denoFiles = {"deno.json", "deno.jsonc"};
constexpr std::array<std::string_view, 2> procfiles = {"Procfile.dev", "Procfile"};

// A name that ends up typed into a terminal must not carry control characters: inside quotes the
// shell would keep them, but the terminal acts on them first (a ^C or ^U there throws the quoted
// part away and leaves the rest of the line to run).
bool hasControlCharacter(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = nextCodePoint(text, pos);
        // Tests decoded code points, not bytes: "À" is stored as C3 80, and its second byte alone
        // would look like a control character.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

bool hasName(const std::set<std::string, std::less<>>& names, std::string_view name) {
    return names.find(name) != names.end();
}

// Follows a final symbolic link as an ordinary file read would, but reads only regular files of
// bounded size (never a FIFO or a device a hostile checkout points at).
std::optional<std::string> readBounded(const std::string& path) {
    auto resolved = resolvedPath(path);
    if (!resolved) return std::nullopt;
    BoundedRead r = readFileBounded(*resolved, maxFileBytes);
    if (!r.ok()) return std::nullopt;
    return std::move(r.data);
}

std::optional<std::string> readText(const std::string& path) {
    auto data = readBounded(path);
    if (!data || !isValidUtf8(*data)) return std::nullopt;
    return data;
}

// Lines split at line feeds with empty ones dropped; a carriage return before the feed is removed
// so that files written on Windows read the same.
std::vector<std::string_view> textLines(std::string_view text) {
    // The lines are views into `text`, so the caller must keep that text alive. None is empty,
    // which lets callers use front() without a check.
    std::vector<std::string_view> lines;
    for (std::string_view line : splitView(text, "\n")) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The string values of an object whose values are all strings; nothing otherwise.
std::optional<std::vector<std::pair<std::string, std::string>>> stringTable(const Json* value) {
    if (!value) return std::nullopt;
    const Json::Object* object = value->objectPtr();
    if (!object) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, member] : *object) {
        const std::string* text = member.stringPtr();
        // One value that is not a string refuses the whole table, so such a package.json
        // contributes no scripts at all.
        if (!text) return std::nullopt;
        out.emplace_back(key, *text);
    }
    return out;
}

// Script or task entries: the server-like names in the preferred order, each run through
// `prefix` with the name quoted so that a name like "dev:$(…)" stays one inert word.
void addScripts(std::vector<LaunchCommand>& out, std::vector<std::pair<std::string, std::string>> scripts,
                const std::string& prefix, const std::string& directory, const std::string& source) {
    // Sorts its own copy, taken by value.
    std::stable_sort(scripts.begin(), scripts.end(),
                     [](const auto& a, const auto& b) { return LaunchCommandScanner::scriptOrder(a.first, b.first); });
    for (const auto& [name, text] : scripts) {
        bool wanted = false;
        try {
            wanted = LaunchCommandScanner::scriptNamePattern().fullMatch(name);
        } catch (const RegexError&) {
            // A name the pattern engine fails on is treated as unwanted, so that one entry cannot
            // end the scan.
            wanted = false;
        }
        if (!wanted || hasControlCharacter(name)) continue;
        // The port is guessed from the script's text, not from the line to be typed: "dev" defined
        // as "vite --port 5173" gives the command "npm run dev" with port 5173.
        out.push_back({directory, name, prefix + ShellQuote::quote(name), source, LaunchCommandScanner::guessPort(text)});
    }
}

bool existsBelow(const std::string& folder, std::string_view relative) {
    struct stat st;
    // stat() follows links, and a folder of that name counts as well as a file.
    return ::stat(joinPath(folder, relative).c_str(), &st) == 0;
}

bool isRealFolder(const std::string& folder, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    // DT_UNKNOWN means the file system did not report a type, so lstat() decides below. It does
    // not follow links either, so a linked folder is not entered and a link back to a parent
    // cannot make the scan loop.
    if (entry->d_type != DT_UNKNOWN) return false;   // links, files, sockets...
    struct stat st;
    return ::lstat(joinPath(folder, entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

const std::set<std::string, std::less<>>& LaunchCommandScanner::skippedFolders() {
    static const std::set<std::string, std::less<>> folders = {
        "node_modules", "dist", "build", "out", "target", "vendor", "Pods", "coverage",
        "DerivedData", "bower_components", "venv", "env", "__pycache__", "tmp", "logs"};
    return folders;
}

const Regex& LaunchCommandScanner::scriptNamePattern() {
    // The name must be one of these words, alone or followed by ":", "_" or "-" and anything more:
    // "dev:web" and "api-local" match, "developer" and "predev" do not.
    static const Regex pattern("^(dev|start|serve|server|preview|watch|storybook|web|api|app)([:_-].*)?$");
    return pattern;
}

const Regex& LaunchCommandScanner::portPattern() {
    // Group 1 holds the digits alone; guessPort reads only that group. A single-digit port is not
    // recognised.
    static const Regex pattern(R"((?:--port[= ]|-p |PORT=|localhost:|0\.0\.0\.0:)(\d{2,5}))");
    return pattern;
}

bool LaunchCommandScanner::scriptOrder(const std::string& a, const std::string& b) {
    auto rank = [](const std::string& name) -> size_t {
        // A name outside the list gets the list's size as its rank: "dev" is 0, "start" is 1 and
        // "lint" is 7, after all the preferred ones.
        auto it = std::find(preferredScripts.begin(), preferredScripts.end(), name);
        return static_cast<size_t>(it - preferredScripts.begin());
    };
    size_t ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    // Equal ranks inside the list mean the same name. Neither goes before the other, as a sort
    // comparison requires.
    if (ra < preferredScripts.size()) return false;
    return a < b;   // UTF-8 byte order is code point order
}

std::optional<int> LaunchCommandScanner::guessPort(std::string_view command) {
    std::optional<Regex::Match> match;
    try {
        match = portPattern().search(command);
    } catch (const RegexError&) {
        return std::nullopt;
    }
    if (!match) return std::nullopt;
    auto value = parseInt(match->group(1, command));
    // Five digits can exceed the port range: "PORT=70000" matches the pattern but gives nothing
    // here.
    if (!value || *value < 0 || *value >= 65536) return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<Json> LaunchCommandScanner::jsonObject(const std::string& path) {
    auto data = readBounded(path);
    if (!data) return std::nullopt;
    auto json = Json::parse(*data);
    if (!json || !json->isObject()) return std::nullopt;
    return json;
}

std::string LaunchCommandScanner::scriptRunner(const Json& package, const std::string& folderPath,
                                               const std::string& rootPath) {
    if (auto manager = package.stringAt("packageManager")) {
        // The field holds a name, "@" and a version, so the first piece is the name. Names other
        // than these three, "npm" included, fall through to the lock files.
        auto pieces = splitNonEmpty(*manager, '@');
        if (!pieces.empty()) {
            if (pieces[0] == "pnpm") return "pnpm run";
            if (pieces[0] == "yarn") return "yarn";
            if (pieces[0] == "bun") return "bun run";
        }
    }
    // The order decides when one folder holds several lock files: the first one listed wins.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> locks = {{
        {"pnpm-lock.yaml", "pnpm run"},
        {"yarn.lock", "yarn"},
        {"bun.lockb", "bun run"},
        {"bun.lock", "bun run"},
    }};
    std::string folder = normalizePath(folderPath);
    std::string root = normalizePath(rootPath);
    // Bounded by the depth of the path; the guard only protects against a path that never shortens.
    for (int steps = 0; steps < 4096; ++steps) {
        // Climbs from the package's folder to the root and no further, so the nearest lock file
        // wins. For root "/p" and folder "/p/apps/web" it looks in "/p/apps/web", "/p/apps" and
        // "/p".
        if (!startsWith(folder, root)) break;
        for (const auto& [file, runner] : locks) {
            if (existsBelow(folder, file)) return std::string(runner);
        }
        if (folder == root) break;
        std::string parent = parentPath(folder);
        // The parent of the topmost folder is itself; stop there.
        if (parent == folder) break;
        folder = std::move(parent);
    }
    return "npm run";
}

std::optional<LaunchCommand> LaunchCommandScanner::command(const Json& configuration) {
    const std::string* executable = nullptr;
    if (const Json* value = configuration.find("runtimeExecutable")) executable = value->stringPtr();
    if (!executable || executable->empty() || hasControlCharacter(*executable)) return std::nullopt;

    std::vector<std::string> arguments;
    if (const Json* value = configuration.find("runtimeArgs"); value && value->isArray()) {
        // Arguments are taken all together or not at all. One item that is not a string drops the
        // whole list, and the executable is then used alone.
        bool allStrings = true;
        for (const Json& item : *value->arrayPtr()) {
            if (!item.isString()) {
                allStrings = false;
                break;
            }
        }
        if (allStrings) {
            for (const Json& item : *value->arrayPtr()) arguments.push_back(*item.stringPtr());
        }
    }
    for (const auto& argument : arguments) {
        // Refuses the whole configuration, since leaving out one argument would change what the
        // command does.
        if (hasControlCharacter(argument)) return std::nullopt;
    }

    LaunchCommand c;
    c.command = ShellQuote::quote(*executable);
    for (const auto& argument : arguments) c.command += " " + ShellQuote::quote(argument);

    std::string directory = configuration.stringAt("cwd").value_or("");
    directory = replaceAll(directory, "${workspaceFolder}", "");
    // Strips leading "/" and "./" until none is left, so that the folder is relative to the root:
    // "${workspaceFolder}/web" has become "/web" by now and ends as "web".
    for (;;) {
        if (startsWith(directory, "/")) directory.erase(0, 1);
        else if (startsWith(directory, "./")) directory.erase(0, 2);
        else break;
    }
    for (const auto& component : splitNonEmpty(directory, '/')) {
        // A ".." component anywhere sends the command to the root, even in "a/../b"; a folder
        // merely named "..a" is left alone.
        if (component == "..") {
            directory.clear();
            break;
        }
    }
    c.directory = std::move(directory);
    c.name = configuration.stringAt("name").value_or(*executable);
    if (const Json* port = configuration.find("port"); port && port->isNumber()) {
        auto number = port->number();
        auto integer = port->integer();
        // A port that is not a whole number within int range is left unset and the command is
        // kept, unlike LaunchCommand::fromJson, which refuses the record.
        if (number && integer && static_cast<double>(*integer) == *number && *integer >= INT32_MIN &&
            *integer <= INT32_MAX) {
            c.port = static_cast<int>(*integer);
        }
    }
    c.source = ".claude/launch.json";
    return c;
}

std::vector<LaunchCommand> LaunchCommandScanner::launchConfigurations(const std::string& root) {
    std::vector<LaunchCommand> out;
    auto json = jsonObject(joinPath(joinPath(root, ".claude"), "launch.json"));
    if (!json) return out;
    const Json* configurations = json->find("configurations");
    if (!configurations || !configurations->isArray()) return out;
    for (const Json& item : *configurations->arrayPtr()) {
        // One item that is not an object voids the whole list, which is why this check runs before
        // any entry is added. An object that command() refuses is merely skipped.
        if (!item.isObject()) return out;
    }
    for (const Json& item : *configurations->arrayPtr()) {
        if (auto c = command(item)) out.push_back(std::move(*c));
    }
    return out;
}

std::vector<LaunchCommand> LaunchCommandScanner::commands(const std::string& folder, const std::string& directory,
                                                          const std::set<std::string, std::less<>>& names,
                                                          const std::string& root) {
    std::vector<LaunchCommand> out;
    // The configurations belong to the project and carry their own folders, so they are read once,
    // for the root, and come ahead of the other sources.
    if (directory.empty()) {
        auto configurations = launchConfigurations(root);
        out.insert(out.end(), configurations.begin(), configurations.end());
    }

    if (hasName(names, "package.json")) {
        if (auto package = jsonObject(joinPath(folder, "package.json"))) {
            if (auto scripts = stringTable(package->find("scripts"))) {
                // The runner is worked out only after a usable script table is found, since it may
                // have to look for lock files in several folders.
                std::string runner = scriptRunner(*package, folder, root);
                addScripts(out, std::move(*scripts), runner + " ", directory, "package.json");
            }
        }
    }

    for (std::string_view file : denoFiles) {
        if (!hasName(names, file)) continue;
        if (auto deno = jsonObject(joinPath(folder, file))) {
            if (auto tasks = stringTable(deno->find("tasks"))) {
                addScripts(out, std::move(*tasks), "deno task ", directory, std::string(file));
            }
        }
    }

    if (hasName(names, "Makefile")) {
        if (auto text = readText(joinPath(folder, "Makefile"))) {
            for (std::string_view line : textLines(*text)) {
                size_t colon = line.find(':');
                if (colon == std::string_view::npos) continue;
                // Indented lines belong to a recipe, so a colon inside them does not name a
                // target.
                if (line.front() == '\t' || line.front() == ' ') continue;
                std::string_view target = line.substr(0, colon);
                // The text before the colon must equal a listed name exactly: "dev: build" gives
                // "make dev", while "dev test: build" gives nothing.
                if (std::find(makeTargets.begin(), makeTargets.end(), target) == makeTargets.end()) continue;
                out.push_back({directory, std::string(target), "make " + std::string(target), "Makefile", std::nullopt});
            }
        }
    }

    for (std::string_view file : procfiles) {
        if (!hasName(names, file)) continue;
        std::string source(file);
        // Added before the file is read, so it comes ahead of the file's own entries and stays
        // even when the file cannot be read.
        if (file == "Procfile.dev" && hasName(names, "bin")) {
            out.push_back({directory, "dev", "bin/dev", source, std::nullopt});
        }
        auto text = readText(joinPath(folder, file));
        if (!text) continue;
        for (std::string_view line : textLines(*text)) {
            if (line.front() == '#') continue;
            // Only the first colon splits the line: "web: vite --host localhost:5173" gives the
            // name "web", and the rest keeps its own colon, from which guessPort takes 5173.
            size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view type = trimWhitespace(line.substr(0, colon));
            std::string_view command = trimWhitespace(line.substr(colon + 1));
            if (type.empty() || command.empty() || contains(type, " ")) continue;
            out.push_back({directory, std::string(type), std::string(command), source, guessPort(command)});
        }
    }

    // Several compose files in one folder still give a single entry.
    if (std::any_of(composeFiles.begin(), composeFiles.end(), [&](std::string_view f) { return hasName(names, f); })) {
        out.push_back({directory, "compose", "docker compose up", "docker compose", std::nullopt});
    }
    if (hasName(names, "manage.py")) {
        // The command line names no port, so Django's default is filled in; the Rails entry below
        // does the same with 3000.
        out.push_back({directory, "runserver", "python3 manage.py runserver", "manage.py", 8000});
    }
    // `names` lists only the folder's direct entries, so a nested path needs its own look at the
    // disk.
    if (hasName(names, "Cargo.toml") && existsBelow(folder, "src/main.rs")) {
        out.push_back({directory, "run", "cargo run", "Cargo.toml", std::nullopt});
    }
    if (hasName(names, "go.mod") && hasName(names, "main.go")) {
        out.push_back({directory, "run", "go run .", "go.mod", std::nullopt});
    }
    if (hasName(names, "Gemfile") && existsBelow(folder, "bin/rails")) {
        out.push_back({directory, "server", "bin/rails server", "Rails", 3000});
    }
    return out;
}

std::vector<LaunchCommand> LaunchCommandScanner::scan(const std::string& root, int depth, int limit) {
    std::vector<LaunchCommand> found;
    if (limit < 1) return found;

    struct Entry {
        std::string relative;
        int level;
    };
    // A first-in, first-out queue visits all folders of one level before the next, so when `limit`
    // runs out it is the deeper folders that are left out.
    std::deque<Entry> queue;
    queue.push_back({"", 0});
    int taken = 0;
    while (!queue.empty() && taken < limit) {
        Entry entry = std::move(queue.front());
        queue.pop_front();
        // Counted before the folder is opened, so one that cannot be read also uses up part of
        // `limit`.
        ++taken;
        std::string folder = entry.relative.empty() ? root : joinPath(root, entry.relative);

        // The smart pointer closes the directory on every way out, including an exception while
        // names are collected.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        if (!dir) continue;
        std::set<std::string, std::less<>> names;
        std::vector<std::string> folders;
        while (dirent* item = ::readdir(dir.get())) {
            std::string_view name = item->d_name;
            if (name == "." || name == "..") continue;
            // Every entry is recorded, hidden and skipped ones too, because commands looks up
            // files and folders here. The test below only decides which folders are entered; with
            // `depth` 0 that is none, and with 1 it is the root's direct subfolders.
            names.emplace(name);
            if (entry.level < depth && name.front() != '.' && !hasName(skippedFolders(), name) &&
                isValidUtf8(name) && isRealFolder(folder, item)) {
                // Names that are not UTF-8 cannot be carried in a relative path text, so they are not entered.
                folders.emplace_back(name);
            }
        }
        // Closes the directory before the files are read, so its descriptor is not held any longer
        // than needed.
        dir.reset();

        auto commands = LaunchCommandScanner::commands(folder, entry.relative, names, root);
        found.insert(found.end(), std::make_move_iterator(commands.begin()), std::make_move_iterator(commands.end()));

        // readdir() promises no order. Sorting makes the result repeatable, and with it the choice
        // of folders that fit within `limit`.
        std::sort(folders.begin(), folders.end());
        for (auto& name : folders) {
            queue.push_back({entry.relative.empty() ? name : entry.relative + "/" + name, entry.level + 1});
        }
    }

    std::vector<LaunchCommand> unique;
    std::unordered_set<std::string> seen;
    for (auto& c : found) {
        // insert() reports whether the id is new, so the first command found for a folder and
        // command line stays. The id is built before the command is moved away.
        if (seen.insert(c.id()).second) unique.push_back(std::move(c));
    }
    return unique;
}

} // namespace tovak
