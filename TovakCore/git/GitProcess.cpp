#include "TovakCore/git/GitProcess.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tovak {

std::string GitOutput::text() const { return decodeUtf8Lossy(stdout_); }

GitExecutable& GitExecutable::shared() {
    static GitExecutable instance;
    return instance;
}

GitExecutable::GitExecutable() : path_("/usr/bin/git") {
    const char* configured = std::getenv("TOVAK_GIT");
    if (configured && configured[0] == '/' && ::access(configured, X_OK) == 0) path_ = configured;
}

std::string GitExecutable::executablePath() {
    std::lock_guard guard(lock_);
    return path_;
}

void GitExecutable::overridePath(std::string path) {
    std::lock_guard guard(lock_);
    path_ = std::move(path);
}

const Environment& GitProcess::baseEnvironment() {
    static const Environment base = [] {
        Environment env = currentProcessEnvironment();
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
    merged["GIT_TERMINAL_PROMPT"] = "0";
    merged.erase("GIT_GLOB_PATHSPECS");
    merged.erase("GIT_NOGLOB_PATHSPECS");
    merged["GIT_LITERAL_PATHSPECS"] = "1";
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
    return TovakError::processIO(e.message());
}

GitOutput GitProcess::run(const std::vector<std::string>& arguments, const GitRunOptions& options) const {
    std::vector<std::string> full;
    const Environment* chosen = &normalEnvironment;
    if (largeRepository && !arguments.empty() && arguments.front() == "status") {
        full = {"-c", "core.fsmonitor=true", "-c", "core.untrackedCache=true", "-c", "color.ui=false"};
        chosen = refreshMonitorIndex ? &monitorEnvironment : &normalEnvironment;
    } else {
        full = {"--no-optional-locks", "-c", "core.fsmonitor=false", "-c", "color.ui=false"};
    }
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
        result = ProcessExecutor::run(git, full, directory, *chosen, options.input, options.timeout, options.stdoutLimit,
                                      2 * 1024 * 1024, false);
    } catch (const ProcessExecutionError& e) {
        throw toTovakError(e);
    }
    if (result.status != 0 && !options.allowFailure) {
        const std::string& raw = result.stderr_.empty() ? result.stdout_ : result.stderr_;
        std::string message(trimWhitespaceAndNewlines(decodeUtf8Lossy(raw)));
        throw TovakError::git(result.status, std::move(message));
    }
    return GitOutput{std::move(result.stdout_), std::move(result.stderr_), result.status};
}

namespace {

std::string probeDetails(const ProcessExecutionResult& r) {
    std::string text(trimWhitespaceAndNewlines(decodeUtf8Lossy(r.stderr_.empty() ? r.stdout_ : r.stderr_)));
    if (text.empty()) return "检测命令退出，状态码 " + std::to_string(r.status) + "。";
    return graphemePrefix(text, 2000);
}

} // namespace

GitEnvironment GitEnvironment::check() {
    std::string git = GitExecutable::shared().executablePath();
    struct stat st;
    if (::stat(git.c_str(), &st) != 0) {
        return gitMissing("未找到 Git（" + git + "）。请安装 git 软件包（例如 sudo apt install git），或在 TOVAK_GIT 中给出 Git 的绝对路径。");
    }
    Environment env = currentProcessEnvironment();
    env["LC_ALL"] = "C";
    try {
        ProcessExecutionResult r = ProcessExecutor::run(git, {"--version"}, "/", env, std::nullopt, 10, 65536, 65536, false);
        std::string out(trimWhitespaceAndNewlines(decodeUtf8Lossy(r.stdout_)));
        if (r.status != 0 || !startsWith(out, "git version ")) return unavailable(probeDetails(r));
        return ready(out);
    } catch (const ProcessExecutionError& e) {
        return unavailable(e.description());
    }
}

} // namespace tovak
