/*
 * Decides which launch command a running process came from. origin walks from the service to its
 * ancestors, and for each process looks for a command with the same folder whose words match its
 * arguments. Before comparing, matches splits the command line with commandWords, and forms
 * reduces both sides to comparable spellings, so that a script run through an interpreter still
 * equals the plain command. The first process that matches settles the answer, even when it turns
 * out to be too old.
 */
#include "TovakCore/services/LaunchCommandMatcher.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <algorithm>

namespace tovak {

const std::set<std::string, std::less<>>& LaunchCommandMatcher::interpreters() {
    static const std::set<std::string, std::less<>> words = {"node", "python", "python3", "ruby",
                                                             "perl", "sh",     "bash",    "zsh"};
    return words;
}

const std::set<std::string, std::less<>>& LaunchCommandMatcher::packageManagers() {
    static const std::set<std::string, std::less<>> words = {"npm", "pnpm", "yarn", "bun"};
    return words;
}

std::string LaunchCommandMatcher::programName(std::string_view word) {
    while (word.size() > 1 && word.back() == '/') word.remove_suffix(1);
    // The length test leaves a lone "/" as it is instead of reducing it to an empty name.
    if (size_t slash = word.rfind('/'); slash != std::string_view::npos && word.size() > 1) word.remove_prefix(slash + 1);
    std::string name = lowercased(word);
    for (std::string_view suffix : {".cjs", ".mjs", ".js"}) {
        if (endsWith(name, suffix)) name.resize(name.size() - suffix.size());
    }
    // "/usr/bin/Python3.11" arrives here as "python3.11" and leaves as "python3"; "python2" keeps
    // its own name.
    if (name == "python" || startsWith(name, "python3")) name = "python3";
    return name;
}

std::vector<std::string> LaunchCommandMatcher::normalized(std::vector<std::string> words) {
    if (words.empty()) return words;
    words[0] = programName(words[0]);
    // "yarn run dev" and "yarn dev" both become "yarn dev". The size test keeps a bare "npm run",
    // which has no script name to move up.
    if (words.size() > 2 && packageManagers().count(words[0]) && words[1] == "run") words.erase(words.begin() + 1);
    return words;
}

std::vector<std::vector<std::string>> LaunchCommandMatcher::forms(const std::vector<std::string>& words) {
    std::vector<std::vector<std::string>> out;
    out.push_back(normalized(words));
    // "node /p/node_modules/.bin/vite --host" also yields "vite --host". A first argument such as
    // "-c" is an option and not a script, so it gives no second form.
    if (words.size() > 1 && interpreters().count(programName(words[0])) && !startsWith(words[1], "-")) {
        out.push_back(normalized(std::vector<std::string>(words.begin() + 1, words.end())));
    }
    return out;
}

std::vector<std::string> LaunchCommandMatcher::commandWords(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;   // a quoted empty word ('') is still a word
    enum class Quote { none, single, dbl } quote = Quote::none;
    size_t pos = 0;
    while (pos < command.size()) {
        size_t start = pos;
        char32_t c = nextCodePoint(command, pos);
        std::string_view raw = command.substr(start, pos - start);
        switch (quote) {
        case Quote::single:
            if (c == '\'') quote = Quote::none;
            else word.append(raw);
            break;
        case Quote::dbl:
            if (c == '"') {
                // Inside double quotes a backslash escapes only the characters tested here. Before
                // any other character it stays in the word, and together with a line feed it
                // vanishes.
                quote = Quote::none;
            } else if (c == '\\' && pos < command.size() &&
                       (command[pos] == '$' || command[pos] == '`' || command[pos] == '"' || command[pos] == '\\' ||
                        command[pos] == '\n')) {
                if (command[pos] != '\n') word.push_back(command[pos]);
                ++pos;
            } else {
                word.append(raw);
            }
            break;
        case Quote::none:
            if (isWhitespaceOrNewline(c)) {
                if (inWord) words.push_back(std::move(word));
                // A moved-from string has unspecified contents, so it is cleared before the next
                // word is collected.
                word.clear();
                inWord = false;
            } else if (c == '\'') {
                quote = Quote::single;
                inWord = true;
            } else if (c == '"') {
                quote = Quote::dbl;
                inWord = true;
            } else if (c == '\\' && pos < command.size()) {
                // Steps over a whole code point, so an escaped multi-byte character is not cut. An
                // escaped line feed adds nothing and starts no word; a backslash at the very end
                // of the command falls to the branch below and is kept.
                size_t next = pos;
                nextCodePoint(command, next);
                if (command[pos] != '\n') {
                    word.append(command.substr(pos, next - pos));
                    inWord = true;
                }
                pos = next;
            } else {
                word.append(raw);
                inWord = true;
            }
            break;
        }
    }
    // A quote left open is not an error: what was collected so far becomes the last word.
    if (inWord) words.push_back(std::move(word));
    return words;
}

bool LaunchCommandMatcher::matches(const std::vector<std::string>& arguments, std::string_view command) {
    auto words = commandWords(command);
    // An empty word list would be a prefix of every argument list, so it must be refused before
    // the comparison.
    if (words.empty() || arguments.empty()) return false;
    auto commandForms = forms(words);
    auto argumentForms = forms(arguments);
    for (const auto& c : commandForms) {
        for (const auto& a : argumentForms) {
            // The command needs only to be a prefix: "npm run dev" matches a process run as "npm
            // run dev --host", but not the reverse.
            if (a.size() >= c.size() && std::equal(c.begin(), c.end(), a.begin())) return true;
        }
    }
    return false;
}

std::optional<LaunchCommandMatcher::Origin> LaunchCommandMatcher::origin(const RunningService& service,
                                                                         const std::string& root,
                                                                         const std::vector<LaunchCommand>& commands,
                                                                         double since) {
    ProcTable table;
    return origin(service, root, commands, since, table);
}

std::optional<LaunchCommandMatcher::Origin> LaunchCommandMatcher::origin(const RunningService& service,
                                                                         const std::string& rootPath,
                                                                         const std::vector<LaunchCommand>& commands,
                                                                         double since, const ProcessTable& table) {
    std::string root = ServiceScanner::realPath(rootPath);
    std::vector<std::int32_t> candidates;
    // The service itself comes before its ancestors, so the process nearest to the server wins.
    candidates.push_back(service.pid);
    candidates.insert(candidates.end(), service.ancestors.begin(), service.ancestors.end());

    for (std::int32_t pid : candidates) {
        auto record = table.record(pid);
        if (!record) continue;
        auto arguments = table.arguments(pid);
        auto cwd = table.workingDirectory(pid);
        if (!cwd) continue;
        auto relative = ServiceScanner::relativeDirectory(*cwd, root);
        if (!relative) continue;
        auto match = std::find_if(commands.begin(), commands.end(), [&](const LaunchCommand& c) {
            return c.directory == *relative && matches(arguments, c.command);
        });
        if (match == commands.end()) continue;
        // Ends the search instead of trying the next ancestor. With `since` at 100, a start at 97
        // gives nothing and a start at 98 still counts.
        if (static_cast<double>(record->startSeconds) < since - startSlack) return std::nullopt;
        return Origin{match->id(), std::to_string(pid) + "@" + std::to_string(record->startSeconds)};
    }
    return std::nullopt;
}

} // namespace tovak
