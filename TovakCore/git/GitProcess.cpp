/*
 * Runs git with a controlled environment and turns its failures into TovakError. The GitProcess
 * constructor prepares two environments, and run picks one, puts fixed settings before the
 * caller's arguments and takes the program path from the shared GitExecutable.
 * GitEnvironment::check bypasses GitProcess and asks that same program for its version, to tell a
 * missing git from one that does not work.
 */
#include "TovakCore/git/GitProcess.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace tovak {

std::string GitOutput::text() const { return decodeUtf8Lossy(stdout_); }

GitExecutable& GitExecutable::shared() {
    static GitExecutable instance;
    return instance;
}

GitExecutable::GitExecutable() : path_("/usr/bin/git") {
    const char* configured = std::getenv("TOVAK_GIT");
    // A relative path or a file that cannot be executed is ignored, leaving the default in place.
    if (configured && configured[0] == '/' && ::access(configured, X_OK) == 0) path_ = configured;
}

std::string GitExecutable::executablePath() {
    std::lock_guard guard(lock_);
    // Returns a copy made under the lock, so a later overridePath cannot change the string a
    // caller is using.
    return path_;
}

void GitExecutable::overridePath(std::string path) {
    std::lock_guard guard(lock_);
    path_ = std::move(path);
}

const Environment& GitProcess::baseEnvironment() {
    // Built once, on first use; later changes to the process's own environment are not seen here.
    static const Environment base = [] {
        Environment env = currentProcessEnvironment();
        // Inherited values of these would point git at another repository, index or object store
        // than the directory it is started in. Values the caller passes to the constructor are
        // merged later and do stay.
        for (const char* key : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY",
                                "GIT_ALTERNATE_OBJECT_DIRECTORIES"}) {
            env.erase(key);
        }
        return env;
    }();
    return base;
}

GitProcess::GitProcess(std::string dir, Environment env) : directory(std::move(dir)), environment(std::move(env)) {
    Environment merged = baseEnvironment();
    for (const auto& [k, v] : environment) merged[k] = v;
    // Set after the caller's values are merged, so a caller cannot turn the prompt back on.
    merged["GIT_TERMINAL_PROMPT"] = "0";
    // git refuses to run when literal pathspecs are combined with either of these.
    merged.erase("GIT_GLOB_PATHSPECS");
    merged.erase("GIT_NOGLOB_PATHSPECS");
    merged["GIT_LITERAL_PATHSPECS"] = "1";
    // LC_ALL would override LC_MESSAGES: its value moves to LANG, where it still sets every other
    // category (the ones it overrode go with it).
    if (auto all = merged.find("LC_ALL"); all != merged.end()) {
        // Taken out first because the loop erases LC_ALL along with the other LC_ entries.
        // LC_ALL=de_DE.UTF-8 with LC_TIME=C ends as LANG=de_DE.UTF-8 and LC_MESSAGES=C: German
        // categories, English messages.
        std::string value = std::move(all->second);
        for (auto it = merged.begin(); it != merged.end();) {
            it = startsWith(it->first, "LC_") ? merged.erase(it) : std::next(it);
        }
        if (!value.empty()) merged["LANG"] = std::move(value);
    }
    merged.erase("LANGUAGE");
    merged["LC_MESSAGES"] = "C";
    // Copied before optional locks are switched off, so a status run with this environment may
    // write its refreshed index back to disk.
    monitorEnvironment = merged;
    merged["GIT_OPTIONAL_LOCKS"] = "0";
    normalEnvironment = std::move(merged);
}

TovakError toTovakError(const ProcessExecutionError& e) {
    switch (e.kind()) {
    case ProcessExecutionError::Kind::workingDirectoryUnavailable:
        return TovakError::projectDirectoryUnavailable(e.subject(), e.message());
    case ProcessExecutionError::Kind::launch: return TovakError::processLaunch(e.subject(), e.message());
    case ProcessExecutionError::Kind::outputLimit: return TovakError::outputLimit();
    case ProcessExecutionError::Kind::io: return TovakError::processIO(e.message());
    case ProcessExecutionError::Kind::timeout: return TovakError::timedOut();
    }
    // Reached only if the kind holds a value outside the cases above.
    return TovakError::processIO(e.message());
}

// Judges from the arguments alone whether a command counts as changing the repository; run uses
// the answer to choose how output is kept. A command not listed here counts as reading, so a new
// writing command has to be added.
bool GitProcess::changesRepository(const std::vector<std::string>& arguments) {
    // Steps over leading options to the subcommand, counting -c as two because its value follows.
    // For "-c gc.auto=0 -c credential.interactive=never fetch", i goes 0, 2, 4 and stops at
    // "fetch".
    size_t i = 0;
    while (i < arguments.size() && startsWith(arguments[i], "-")) i += arguments[i] == "-c" ? 2 : 1;
    if (i >= arguments.size()) return false;
    const std::string& command = arguments[i];
    auto rest = [&](std::initializer_list<std::string_view> words) {
        for (size_t k = i + 1; k < arguments.size(); ++k) {
            // Words after "--" are operands, so a file or branch named like an option does not
            // match.
            if (arguments[k] == "--") break;
            for (std::string_view w : words) {
                if (arguments[k] == w) return true;
            }
        }
        return false;
    };
    auto next = [&]() -> std::string_view { return i + 1 < arguments.size() ? std::string_view(arguments[i + 1]) : ""; };
    static const std::set<std::string_view> always = {
        "add", "am", "apply", "checkout", "cherry-pick", "clean", "clone", "commit", "commit-tree", "fetch", "gc", "init",
        "merge", "mv", "notes", "pull", "push", "read-tree", "rebase", "reset", "restore", "revert", "rm", "switch",
        "update-index", "update-ref", "write-tree"};
    if (always.count(command)) return true;
    // A bare "stash" saves changes; next() is then empty and the answer is true.
    if (command == "stash") return next() != "list" && next() != "show";
    if (command == "worktree") return next() != "list";
    if (command == "hash-object") return rest({"-w"});
    // Leans towards true: "symbolic-ref HEAD" counts as a change although it only reads, while
    // "symbolic-ref --short HEAD" does not. A delete option wins over a quiet one.
    if (command == "symbolic-ref") return !rest({"-q", "--quiet", "--short"}) || rest({"-d", "--delete"});
    if (command == "remote") return rest({"add", "remove", "rm", "rename", "set-url", "set-head", "set-branches", "prune", "update"});
    if (command == "config") return rest({"--add", "--replace-all", "--unset", "--unset-all", "--remove-section", "--rename-section"});
    // A name after "--" is only given to branch and tag to create, delete or rename one.
    if (command == "branch" || command == "tag") {
        // So "branch -- topic" is true and "tag --list" is false.
        return std::find(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end(), "--") != arguments.end() ||
               rest({"-d", "-D", "--delete", "-m", "-M", "--move", "-c", "-C", "--copy", "-f", "--force", "-a",
                     "--set-upstream-to", "-u", "--unset-upstream"});
    }
    return false;
}

GitOutput GitProcess::run(const std::vector<std::string>& arguments, const GitRunOptions& options) const {
    std::vector<std::string> full;
    const Environment* chosen = &normalEnvironment;
    // The subcommand must be the very first argument; a status call with its own -c in front takes
    // the other path.
    if (largeRepository && !arguments.empty() && arguments.front() == "status") {
        // git on Linux has no built-in file-system monitor, and a monitor command named by the
        // repository's own settings is never run: large repositories get the untracked cache.
        full = {"-c", "core.fsmonitor=false", "-c", "core.untrackedCache=true", "-c", "color.ui=false"};
        chosen = refreshMonitorIndex ? &monitorEnvironment : &normalEnvironment;
    } else {
        full = {"--no-optional-locks", "-c", "core.fsmonitor=false", "-c", "color.ui=false"};
    }
    // Declared outside the block below because chosen may point to it until the process has
    // finished.
    Environment withoutLiteral;
    if (!options.literalPathspecs) {
        // Must be absent, not "0": git reads any value of the variable as literal mode.
        withoutLiteral = *chosen;
        withoutLiteral.erase("GIT_LITERAL_PATHSPECS");
        chosen = &withoutLiteral;
    }
    full.insert(full.end(), arguments.begin(), arguments.end());
    std::string git = GitExecutable::shared().executablePath();
    ProcessExecutionResult result;
    try {
        ProcessOutputHandling handling;
        // Both streams follow the same rule, decided from the caller's arguments without the
        // settings added above.
        handling.keepStdoutTail = handling.keepStderrTail = changesRepository(arguments);
        handling.stdoutSink = options.onOutput;
        result = ProcessExecutor::run(git, full, directory, *chosen, options.input, options.timeout, options.stdoutLimit,
                                      2 * 1024 * 1024, handling);
    } catch (const ProcessExecutionError& e) {
        throw toTovakError(e);
    }
    if (result.status != 0 && !options.allowFailure) {
        // Some git commands, such as a merge that meets conflicts, explain their failure on
        // stdout, so that text is used when stderr is empty.
        const std::string& raw = result.stderr_.empty() ? result.stdout_ : result.stderr_;
        std::string message(trimWhitespaceAndNewlines(decodeUtf8Lossy(raw)));
        throw TovakError::git(result.status, std::move(message));
    }
    // A nonzero status gets this far only with allowFailure, and then the caller has to check it.
    return GitOutput{std::move(result.stdout_), std::move(result.stderr_), result.status};
}

namespace {

std::string probeDetails(const ProcessExecutionResult& r) {
    std::string text(trimWhitespaceAndNewlines(decodeUtf8Lossy(r.stderr_.empty() ? r.stdout_ : r.stderr_)));
    if (text.empty()) return "检测命令退出，状态码 " + std::to_string(r.status) + "。";
    // Cut by whole user-visible characters, so a long message does not end in the middle of one.
    return graphemePrefix(text, 2000);
}

} // namespace

GitEnvironment GitEnvironment::check() {
    std::string git = GitExecutable::shared().executablePath();
    struct stat st;
    // Separates a path that cannot be examined, reported as missing with advice on installing,
    // from a program that exists but fails, reported below as unavailable.
    if (::stat(git.c_str(), &st) != 0) {
        return gitMissing("未找到 Git（" + git + "）。请安装 git 软件包（例如 sudo apt install git），或在 TOVAK_GIT 中给出 Git 的绝对路径。");
    }
    Environment env = currentProcessEnvironment();
    env["LC_ALL"] = "C";
    try {
        // Started in "/" so the answer does not depend on a project folder, and limited to 10
        // seconds so a program that hangs is reported as unavailable.
        ProcessExecutionResult r = ProcessExecutor::run(git, {"--version"}, "/", env, std::nullopt, 10, 65536, 65536, false);
        std::string out(trimWhitespaceAndNewlines(decodeUtf8Lossy(r.stdout_)));
        if (r.status != 0 || !startsWith(out, "git version ")) return unavailable(probeDetails(r));
        return ready(out);
    } catch (const ProcessExecutionError& e) {
        return unavailable(e.description());
    }
}

} // namespace tovak
