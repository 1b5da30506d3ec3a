#pragma once
// Runs the real tovak-hook program as the agents do: a subcommand, one JSON object on standard
// input (the payloads the real agents sent, with their project path replaced), in a folder.
#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/base/Json.h"
#include "TovakCore/base/Text.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tovak {
inline void PrintTo(const Json& value, std::ostream* out) { *out << value.data(); }
} // namespace tovak

namespace tovak::test {

inline const std::string hookProgram = TOVAK_BIN_DIR "/tovak-hook";

struct HookResult {
    int status = -1;
    std::string out;
    std::string err;
};

// `prefix` is put before the program on the shell line (an environment assignment, a ulimit).
inline HookResult runHook(const std::string& arguments, std::string_view input, const std::string& folder,
                          const std::string& prefix = "") {
    ShellResult r = sh(prefix + quote(hookProgram) + (arguments.empty() ? "" : " " + arguments), folder, input);
    return {r.status, r.out, r.err};
}

// The bytes of a captured payload with the project path replaced by `root`.
inline std::string fixture(const std::string& name, const std::string& root) {
    std::string text = readFile(TOVAK_SOURCE_DIR "/tests/TovakHook/fixtures/" + name + ".json");
    EXPECT_FALSE(text.empty()) << "missing fixture " << name;
    std::string out;
    const std::string from = "/work/PROJECT";
    size_t start = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(root);
        start = at + from.size();
    }
    out.append(text, start, std::string::npos);
    return out;
}

// A payload object with some members replaced or added.
inline std::string fixtureWith(const std::string& name, const std::string& root, const Json::Object& changes) {
    Json json = *Json::parse(fixture(name, root));
    for (const auto& [key, value] : changes) json.set(key, value);
    return json.data();
}

inline std::vector<AIEvent> events(const std::string& gitDir) {
    return AIEventStore::parse(readFile(AIEventStore::events(gitDir))).events;
}

inline std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    std::string text = readFile(path);
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

inline int modeOf(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A committed repository with a.txt ("alpha\nbeta\n") and the notebook nb.ipynb, as the payloads
// of the captured Claude Code turn expect.
struct HookRepo {
    TestRepo repo;
    std::string root;
    std::string gitDir;
    HookRepo() {
        repo.write("a.txt", "alpha\nbeta\n");
        repo.write("nb.ipynb", "{\"cells\":[]}\n");
        repo.commitAll("start");
        root = repo.path();
        gitDir = root + "/.git";
    }
    std::string tovak(const std::string& relative = "") const {
        return AIEventStore::directory(gitDir) + (relative.empty() ? "" : "/" + relative);
    }
    HookResult run(const std::string& arguments, const std::string& payload, const std::string& prefix = "") const {
        return runHook(arguments, payload, root, prefix);
    }
};

} // namespace tovak::test
