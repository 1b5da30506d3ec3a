#pragma once
#include "TovakCore/git/ProcessExecutor.h"
#include "TovakCore/git/TovakError.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// Whether git can run at all on this machine: the start-up probe's answer.
class GitEnvironment {
public:
    enum class Kind {
        ready,        // payload: the trimmed output of `git --version`
        gitMissing,   // no git executable where we look: the user installs the git package
        unavailable,  // git is there but cannot be run or does not answer like git
    };
    Kind kind() const { return kind_; }
    // ready: the version line; otherwise the details text shown to the user.
    const std::string& text() const { return text_; }
    bool isReady() const { return kind_ == Kind::ready; }
    friend bool operator==(const GitEnvironment& a, const GitEnvironment& b) { return a.kind_ == b.kind_ && a.text_ == b.text_; }

    static GitEnvironment ready(std::string version) { return {Kind::ready, std::move(version)}; }
    static GitEnvironment gitMissing(std::string details) { return {Kind::gitMissing, std::move(details)}; }
    static GitEnvironment unavailable(std::string details) { return {Kind::unavailable, std::move(details)}; }

    // Blocks while `git --version` runs (10-second time-out); never throws.
    static GitEnvironment check();

private:
    GitEnvironment(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
    Kind kind_;
    std::string text_;
};

// Which git executable the process runs: /usr/bin/git, or the absolute path in TOVAK_GIT. Found
// once per process; thread-safe.
class GitExecutable {
public:
    static GitExecutable& shared();
    std::string executablePath();
    // Points every later git run of the process at another executable (tests, settings).
    void overridePath(std::string path);

private:
    GitExecutable();
    std::mutex lock_;
    std::string path_;
};

struct GitOutput {
    std::string stdout_;
    std::string stderr_;
    int status = 0;
    // stdout as UTF-8 with invalid sequences replaced, untrimmed.
    std::string text() const;
};

struct GitRunOptions {
    std::optional<std::string> input;
    bool allowFailure = false;
    bool literalPathspecs = true;
    long long stdoutLimit = 16 * 1024 * 1024;
    double timeout = 60;
    // When set, standard output is handed over in pieces while git writes and is not kept
    // (GitOutput::stdout_ stays empty, stdoutLimit does not apply); see ProcessOutputHandling.
    std::function<void(std::string_view)> onOutput;
};

// How git is run for one repository: fixed leading options, an environment without the variables
// that name a repository, index or object store, terminal prompts off, literal pathspecs and
// untranslated messages (git's wording is matched in places, and a user's locale must not change
// what is recognised; the character type and every other locale category stay the user's).
// A command that changes the repository keeps only the tail of an oversized output instead of
// being stopped for it: killing it part-way, or calling a finished commit failed, is worse than
// losing the start of its chatter.
class GitProcess {
public:
    GitProcess(std::string directory, Environment environment);

    std::string directory;
    Environment environment;       // what the caller asked for, unchanged
    bool largeRepository = false;
    bool refreshMonitorIndex = true;
    Environment normalEnvironment;
    Environment monitorEnvironment;

    // Runs one git command; the arguments start with the subcommand. With allowFailure false a
    // returned output always has status 0. Runner failures arrive as the matching TovakError.
    GitOutput run(const std::vector<std::string>& arguments, const GitRunOptions& options = {}) const;

    // Whether the command (arguments as given to run) changes the repository, the work tree or
    // the configuration, and so keeps its output's tail rather than failing for its size.
    static bool changesRepository(const std::vector<std::string>& arguments);

    // The process environment without GIT_DIR, GIT_WORK_TREE, GIT_INDEX_FILE, GIT_COMMON_DIR,
    // GIT_OBJECT_DIRECTORY and GIT_ALTERNATE_OBJECT_DIRECTORIES; computed once.
    static const Environment& baseEnvironment();
};

// Maps a runner failure onto the git layer's error, one to one.
TovakError toTovakError(const ProcessExecutionError& error);

} // namespace tovak
