/*
 * Gives tests a private sandbox folder, temporary folders and git repositories inside it, and a
 * way to run shell commands. setUpSandbox must run first: it stores the root that TempDir builds
 * on and changes this process's environment, which sh passes to its children. TestRepo sends its
 * git commands through shOk, and so through sh, where pipes, signals and exit status are handled.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tovak::test {

namespace {
std::string& rootStorage() {
    static std::string root;
    return root;
}
} // namespace

// Empty until setUpSandbox has stored the path, so no TempDir may be created before that.
const std::string& sandboxRoot() { return rootStorage(); }

void setUpSandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    std::string tmpl = base + "/tovak-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer ending in
    // NUL.
    std::vector<char> buffer(tmpl.begin(), tmpl.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    std::string root = buffer.data();
    rootStorage() = root;
    for (const char* sub : {"/home", "/config", "/data", "/run", "/cache"}) ::mkdir((root + sub).c_str(), 0700);
    ::setenv("HOME", (root + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    std::string gitconfig = root + "/home/.gitconfig";
    ::setenv("GIT_CONFIG_GLOBAL", gitconfig.c_str(), 1);
    // Inherited values would win over the sandbox: GIT_DIR could point commands at another
    // repository, and the author and committer variables override the identity in the config
    // below.
    for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY",
                          "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                          "GIT_COMMITTER_EMAIL", "GIT_AUTHOR_DATE", "GIT_COMMITTER_DATE", "CODEX_HOME"}) {
        ::unsetenv(v);
    }
    std::ofstream(gitconfig) << "[user]\n\tname = Tovak Test\n\temail = test@tovak.invalid\n"
                                "[init]\n\tdefaultBranch = main\n"
                                "[core]\n\tautocrlf = false\n"
                                "[commit]\n\tgpgsign = false\n"
                                "[tag]\n\tgpgsign = false\n"
                                "[protocol \"file\"]\n\tallow = always\n"
                                "[advice]\n\tdetachedHead = false\n";
}

void tearDownSandbox() {
    // Setting the variable to any value, even an empty one, keeps the folder for inspection.
    if (!rootStorage().empty() && !std::getenv("TOVAK_KEEP_TEST_SANDBOX")) {
        std::error_code ec;
        std::filesystem::remove_all(rootStorage(), ec);
    }
}

TempDir::TempDir(std::string_view prefix) {
    std::string tmpl = sandboxRoot() + "/" + std::string(prefix) + "XXXXXX";
    std::vector<char> buffer(tmpl.begin(), tmpl.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; open them up so removal succeeds.
    sh("chmod -R u+rwx " + quote(path_) + " 2>/dev/null");
    std::filesystem::remove_all(path_, ec);
}

// Plain joining, unlike std::filesystem::path: "/a" / "/b" gives "/a//b" and stays inside the
// folder, where path would give "/b".
std::string TempDir::operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

// Inside single quotes only the quote itself is special, so it closes the quotes, adds an escaped
// one and reopens them: it's becomes 'it'\''s'.
std::string quote(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += "'";
    return out;
}

// Feeds input and collects both outputs in one poll loop, so neither side can block for good on a
// full pipe. It returns after both outputs reach end of file, so a background process that keeps
// them open prolongs the call. Status stays -1 if the shell could not be started.
ShellResult sh(const std::string& command, const std::string& directory, std::string_view input) {
    ShellResult result;
    int outPipe[2], errPipe[2], inPipe[2];
    // Close-on-exec leaves the child only the copies made by dup2. If it also held the write end
    // of its own input, it would never see end of file there.
    if (::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC) || ::pipe2(inPipe, O_CLOEXEC)) return result;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, directory.c_str());
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    // The test main ignores SIGPIPE, and an ignored signal stays ignored across exec. Restoring
    // the default lets the early parts of a pipeline end normally when their reader quits.
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/bin/sh", &fa, &attr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(inPipe[0]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ::close(inPipe[1]);
        return result;
    }
    size_t written = 0;
    int inFd = inPipe[1];
    // With no input, closing at once gives the command end of file. Otherwise writes must not
    // block, since input larger than the free pipe space would stall the loop and leave the
    // outputs unread.
    if (input.empty()) { ::close(inFd); inFd = -1; }
    else ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    int fds[2] = {outPipe[0], errPipe[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    bool open[2] = {true, true};
    while (open[0] || open[1] || inFd >= 0) {
        pollfd p[3];
        // p holds only the pipes still open, and map leads back to their source: 0 output, 1
        // errors, 2 input. Once output has closed, p[0] may be errors, with map[0] = 1.
        int n = 0, map[3];
        for (int i = 0; i < 2; ++i) if (open[i]) { p[n] = {fds[i], POLLIN, 0}; map[n++] = i; }
        if (inFd >= 0) { p[n] = {inFd, POLLOUT, 0}; map[n++] = 2; }
        if (::poll(p, static_cast<nfds_t>(n), -1) < 0 && errno != EINTR) break;
        for (int k = 0; k < n; ++k) {
            // A hangup also sets revents, and the read below then returns 0 and marks the pipe
            // closed. After an interrupted poll all are still zero, so the pass does nothing.
            if (!p[k].revents) continue;
            int i = map[k];
            if (i == 2) {
                ssize_t w = ::write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A command may exit without reading its input. The rest then counts as written,
                // so the pipe is closed and the loop can end.
                if (w < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
                if (written >= input.size()) { ::close(inFd); inFd = -1; }
                continue;
            }
            char buf[65536];
            ssize_t r = ::read(fds[i], buf, sizeof buf);
            if (r > 0) sinks[i]->append(buf, static_cast<size_t>(r));
            else if (r == 0 || (errno != EINTR && errno != EAGAIN)) open[i] = false;
        }
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Follows the shell's own convention: a shell killed by signal 9 gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string shOk(const std::string& command, const std::string& directory) {
    ShellResult r = sh(command, directory);
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value; the
    // test goes on after the failure.
    EXPECT_EQ(r.status, 0) << "command failed: " << command << "\n" << r.out << r.err;
    return r.out;
}

void writeFile(const std::string& path, std::string_view content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A missing file and an empty one both give an empty string.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TestRepo::TestRepo(std::string_view options) : dir_("repo-") {
    // The options go in unquoted so that one string can carry several.
    shOk("git init -q " + std::string(options) + " .", dir_.path());
}

std::string TestRepo::git(const std::vector<std::string>& args) const {
    std::string command = "git";
    for (const auto& a : args) command += " " + quote(a);
    return shOk(command, dir_.path());
}

std::string TestRepo::run(const std::string& command) const { return shOk(command, dir_.path()); }

void TestRepo::write(const std::string& relative, std::string_view content) const { writeFile(dir_ / relative, content); }

std::string TestRepo::read(const std::string& relative) const { return readFile(dir_ / relative); }

std::string TestRepo::commitAll(const std::string& message) const {
    // --allow-empty makes a new commit even when nothing changed, so callers can build history
    // without touching files.
    shOk("git add -A && git commit -q --allow-empty -m " + quote(message), dir_.path());
    return head();
}

std::string TestRepo::head() const {
    // Needs at least one commit: in a fresh repository HEAD does not resolve, and shOk fails the
    // test.
    std::string out = shOk("git rev-parse HEAD", dir_.path());
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

} // namespace tovak::test
