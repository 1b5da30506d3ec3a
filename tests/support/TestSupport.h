#pragma once
// Fixtures shared by the test programs: an isolated home for every test process, temporary
// folders, a shell runner and real temporary git repositories with a fixed identity.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovak::test {

// The per-process sandbox set up by the test main: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_RUNTIME_DIR and the global git config all point inside it.
const std::string& sandboxRoot();

// A fresh folder inside the sandbox, removed when the object goes.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "t-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view relative) const;

private:
    std::string path_;
};

struct ShellResult {
    int status = -1;     // exit status, or 128 + signal
    std::string out;     // standard output
    std::string err;     // standard error
};

// Runs `command` with /bin/sh -c in `directory` (inheriting the sandboxed environment).
ShellResult sh(const std::string& command, const std::string& directory = ".", std::string_view input = {});
// Like sh() but fails the current test (and returns the output) when the status is not 0.
std::string shOk(const std::string& command, const std::string& directory = ".");

// Shell-quotes one word for the commands above.
std::string quote(std::string_view word);

void writeFile(const std::string& path, std::string_view content);
std::string readFile(const std::string& path);

// A real git repository in a temporary folder with branch "main" and a fixed identity.
class TestRepo {
public:
    explicit TestRepo(std::string_view options = "");  // extra `git init` options, e.g. "--object-format=sha256"
    const std::string& path() const { return dir_.path(); }
    std::string operator/(std::string_view relative) const { return dir_ / relative; }

    // Runs git with the words given (each quoted), in the repository; fails the test on error.
    std::string git(const std::vector<std::string>& args) const;
    // Runs a shell command line in the repository; fails the test on error.
    std::string run(const std::string& command) const;
    void write(const std::string& relative, std::string_view content) const;
    std::string read(const std::string& relative) const;
    // Adds everything and commits; returns the new HEAD id.
    std::string commitAll(const std::string& message = "commit") const;
    std::string head() const;

private:
    TempDir dir_;
};

} // namespace tovak::test
