/*
 * Checks how a client of the background terminal service finds its socket, connects to it, and
 * installs and starts the helper program when nothing listens. An endpoint is built from a
 * settings folder, and its run folder, locator file and fallback socket name follow from that
 * folder's real path. The tests work on real files, sockets and processes in temporary folders, so
 * modes, owners and links are the kernel's own. Connecting comes before launching: a live listener
 * makes the helper unnecessary. Cases that need a second user run only as root and are skipped or
 * left out otherwise.
 */
#include "TovakCore/pty/PTYEndpoint.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace tovak {
namespace {

using test::TempDir;
using Failure = PTYProtocol::Failure;

// Turns a thrown POSIXError into its number, with 0 for no error. Other exception types pass
// through and fail the calling test.
int errnoOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const POSIXError& error) {
        return error.code();
    }
    return 0;
}

// A folder whose real path has exactly `length` bytes, made inside `parent`.
std::string folderOfLength(const std::string& parent, size_t length) {
    // The folder must exist before its real path can be taken. The length is measured on that real
    // path, because a link in the temporary path could change the byte count.
    createDirectories(parent);
    std::string real = *resolvedPath(parent);
    EXPECT_LT(real.size() + 2, length);
    // One slash plus the filler make up the difference: with a real path of 20 bytes and a length
    // of 90, 69 letters are added, and 20 + 1 + 69 = 90. A parent that is too long would make the
    // unsigned subtraction wrap, hence the check above.
    std::string path = real + "/" + std::string(length - real.size() - 1, 'd');
    createDirectories(path);
    return path;
}

// A listening socket at a path for as long as the object lives. Closing it does not remove the
// socket file, which the stale socket case below relies on.
struct Listener {
    int fd = -1;
    explicit Listener(const std::string& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        PTYStream::withAddress(path, [&](const sockaddr* a, socklen_t l) { return ::bind(fd, a, l); });
        ::listen(fd, 8);
    }
    ~Listener() { ::close(fd); }
};

// Sets a variable for one scope and puts the old state back, telling an unset variable from an
// empty one. The environment belongs to the whole process, so later tests would otherwise see the
// change.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) old = v;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

// Names in a folder, sorted and including hidden ones, so leftover temporary files show up. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PTYEndpoint, NamesFollowTheRealPathOfTheSettingsFolder) {
    TempDir dir;
    std::string settings = dir / "Tovak";
    // Built while the folder does not exist yet. It must give the same names as one built later,
    // or two programs started at different moments would look for different sockets.
    PTYEndpoint before(settings);
    ensurePrivateDirectory(settings);
    PTYEndpoint after(settings);
    ASSERT_EQ(::symlink(settings.c_str(), (dir / "link").c_str()), 0);
    PTYEndpoint throughLink(dir / "link");
    // `x` does not exist, yet the path still has to resolve to the same folder.
    PTYEndpoint dotted(dir / "x/../Tovak/.");

    std::string real = *resolvedPath(settings);
    EXPECT_EQ(after.runDirectory(), real + "/run");
    for (const PTYEndpoint* e : {&before, &throughLink, &dotted}) {
        EXPECT_EQ(e->runDirectory(), after.runDirectory());
        EXPECT_EQ(e->fallbackName(), after.fallbackName());
    }
    // The name carries the first 12 hex digits of the SHA-256 of the real path, so each name has 6
    // + 12 + 5 = 23 bytes however long the folder is.
    EXPECT_EQ(after.fallbackName(), "tovak-" + sha256Hex(real).substr(0, 12) + ".sock");
    EXPECT_EQ(after.locator(), real + "/run/pty.path");
    EXPECT_EQ(PTYEndpoint::shortDigest("abc"), "ba7816bf8f01");

    // A folder that does not exist below a link resolves through the link's target.
    EXPECT_EQ(PTYEndpoint::resolvedDirectory(dir / "link/a/b"), real + "/a/b");
}

TEST(PTYEndpoint, SocketPathUsesTheRunFolderUpTo103Bytes) {
    TempDir dir;
    // "/run/pty.sock" has 13 bytes, so a settings folder of 90 bytes gives exactly 103, the
    // longest path accepted.
    std::string exact = folderOfLength(dir.path(), 103 - std::string("/run/pty.sock").size());
    PTYEndpoint fits(exact);
    EXPECT_EQ(fits.socketPath().size(), 103u);
    EXPECT_EQ(fits.socketPath(), exact + "/run/pty.sock");
    EXPECT_EQ(fits.defaultSocketPath(), fits.socketPath());

    // One byte more, 91, gives 104, and the socket moves to the user's runtime folder under the
    // fallback name.
    std::string longer = folderOfLength(dir / "b", 104 - std::string("/run/pty.sock").size());
    PTYEndpoint tooLong(longer);
    std::string runtime = userRuntimeDirectory();
    EXPECT_EQ(tooLong.defaultSocketPath(), runtime + "/" + tooLong.fallbackName());
    // No locator file has been written, so the path in use is the default one.
    EXPECT_EQ(tooLong.socketPath(), tooLong.defaultSocketPath());
}

TEST(PTYEndpoint, LocatorIsAcceptedOnlyInItsExactForm) {
    TempDir dir;
    // With 120 bytes the path in the run folder would have 133, too long for a socket, so the
    // locator file gets its say.
    std::string settings = folderOfLength(dir.path(), 120);
    PTYEndpoint endpoint(settings);
    createDirectories(endpoint.runDirectory(), 0700);
    const std::string name = endpoint.fallbackName();
    const std::string good = dir.path() + "/" + name;
    ASSERT_LE(good.size(), 103u);
    // One slash, 79 letters, one slash and the 23 byte name make 104. The path is absolute and
    // ends in the right name, so only its length can get it refused.
    std::string longPath = "/" + std::string(103 - name.size() - 1, 'L') + "/" + name;
    ASSERT_EQ(longPath.size(), 104u);

    struct Case {
        const char* name;
        std::optional<std::string> content;
        bool accepted;
    };
    // The first row is accepted; the others each break one rule of the form. Even a trailing line
    // feed counts, as the content is not trimmed.
    std::vector<Case> cases = {
        {"exact", good, true},
        {"with a line feed", good + "\n", false},
        {"with a blank", good + " ", false},
        {"other name", dir.path() + "/tovak-000000000000.sock", false},
        {"104 bytes", longPath, false},
        {"relative", name, false},
        {"relative with folder", "x/" + name, false},
        {"not UTF-8", dir.path() + "/\xff/" + name, false},
        {"missing", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(endpoint.locator().c_str());
        // The old locator is removed before each case, so "missing" really has no file and no case
        // reads the one before it.
        if (c.content) test::writeFile(endpoint.locator(), *c.content);
        // A refused locator raises no error; the endpoint quietly goes back to its default path.
        EXPECT_EQ(endpoint.socketPath(), c.accepted ? good : endpoint.defaultSocketPath());
    }
}

TEST(PTYEndpoint, DefaultSocketPathFallsBackToTmp) {
    TempDir dir;
    std::string settings = folderOfLength(dir.path(), 110);
    // The runtime folder is too long as well: 90 + 1 + 23 = 114 bytes. What remains is /tmp, where
    // the path has 5 + 23 = 28.
    std::string runtime = folderOfLength(dir / "rt", 90);
    // A private mode leaves the length as the reason to pass this folder over.
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    PTYEndpoint endpoint(settings);
    EXPECT_EQ(endpoint.defaultSocketPath(), "/tmp/" + endpoint.fallbackName());
}

TEST(PTYEndpoint, PrepareRunDirectoryMakesAPrivateFolderOfThisUser) {
    TempDir dir;
    PTYEndpoint endpoint(dir / "Tovak");
    endpoint.prepareRunDirectory();
    struct stat st;
    ASSERT_EQ(::lstat(endpoint.runDirectory().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat((dir / "Tovak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The folder now exists with a wider mode. A second call must tighten it to 0700 and not just
    // accept that it is there.
    ASSERT_EQ(::chmod(endpoint.runDirectory().c_str(), 0755), 0);
    endpoint.prepareRunDirectory();
    ASSERT_EQ(::lstat(endpoint.runDirectory().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link to a folder of the same user is still refused.
    TempDir other;
    createDirectories(other / "real", 0700);
    createDirectories(other / "Tovak", 0700);
    ASSERT_EQ(::symlink((other / "real").c_str(), (other / "Tovak/run").c_str()), 0);
    PTYEndpoint linked(other / "Tovak");
    // Any nonzero errno will do, since the test fixes the refusal and not its number.
    EXPECT_NE(errnoOf([&] { linked.prepareRunDirectory(); }), 0);

    // Here an ordinary file sits where the run folder should be.
    test::writeFile(dir / "File/run", "");
    PTYEndpoint file(dir / "File");
    EXPECT_THROW(file.prepareRunDirectory(), std::exception);
}

TEST(PTYEndpoint, PrepareRunDirectoryRefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
    TempDir dir;
    PTYEndpoint endpoint(dir / "Tovak");
    createDirectories(endpoint.runDirectory(), 0700);
    // Giving a folder away needs root. The mode stays 0700, so the owner is the only thing wrong.
    ASSERT_EQ(::chown(endpoint.runDirectory().c_str(), 12345, 12345), 0);
    try {
        endpoint.prepareRunDirectory();
        // Reached only when nothing was thrown.
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::service("后台终端目录不属于当前用户"));
    }
}

TEST(PTYEndpoint, ConnectFindsOnlyAListener) {
    TempDir dir;
    PTYEndpoint endpoint(dir / "Tovak");
    endpoint.prepareRunDirectory();
    EXPECT_EQ(endpoint.connect(), nullptr) << "no socket file";
    {
        // The listener is gone at the end of this block but its file stays, as after a service
        // that died. Connecting must then give null and not throw.
        Listener stale(endpoint.socketPath());
    }
    ASSERT_TRUE(pathExists(endpoint.socketPath()));
    EXPECT_EQ(endpoint.connect(), nullptr) << "socket file without a listener";
    ::unlink(endpoint.socketPath().c_str());
    // The stale file was removed first, because bind fails on a path that already exists.
    Listener live(endpoint.socketPath());
    std::shared_ptr<PTYStream> stream = endpoint.connect();
    // Nobody calls accept here: the kernel completes the connection as soon as there is room in
    // the listen queue.
    ASSERT_NE(stream, nullptr);
    // Listener and client are the same process, so the peer's process id is this one.
    EXPECT_EQ(stream->peerPID(), ::getpid());
    EXPECT_EQ(::fcntl(stream->descriptor(), F_GETFL) & O_NONBLOCK, O_NONBLOCK);
    EXPECT_EQ(::fcntl(stream->descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    // With a service listening no helper is needed and nothing is installed.
    EXPECT_NE(endpoint.connectOrLaunch(std::nullopt), nullptr);
    EXPECT_FALSE(pathExists(dir / "Tovak/bin"));
}

// A child process listens under another user id and the parent must refuse to talk to it. Two
// pipes keep them in step: `ready` tells the parent that the socket listens, and closing `done`
// lets the child exit.
TEST(PTYEndpoint, ListenerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // The other user must reach the folder, which the private sandbox does not allow.
    TemporaryDirectory dir("/tmp", "tovak-foreign-");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    std::string path = dir.path() + "/foreign.sock";
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(done[1]);
        ::close(ready[0]);
        // The group goes first, since a process that has given up root may no longer change its
        // group ids.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        int rc = PTYStream::withAddress(path, [&](const sockaddr* a, socklen_t l) { return ::bind(fd, a, l); });
        ::chmod(path.c_str(), 0777);
        // The socket file was opened to everyone just before, so its mode is not what the expected
        // EACCES comes from.
        if (rc != 0 || ::listen(fd, 4) != 0) ::_exit(3);
        char c = 'r';
        if (::write(ready[1], &c, 1) != 1) ::_exit(4);
        // Blocks until the parent closes its end of `done`. The child had to close its own copy of
        // the write end at the start, or this read would never see the end of the pipe.
        ssize_t ignored = ::read(done[0], &c, 1);
        (void)ignored;
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char c;
    // If the child exits early, the read returns 0 instead of hanging, because the parent has
    // closed its copy of the write end.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(errnoOf([&] { PTYEndpoint::connectSocket(path); }), EACCES);
    ::close(done[1]);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
}

TEST(PTYEndpoint, NothingListensAndNoHelper) {
    TempDir dir;
    PTYEndpoint endpoint(dir / "Tovak");
    try {
        endpoint.connectOrLaunch(std::nullopt);
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::service("找不到 tovak-pty"));
    }
    // The failure comes before anything is created, not even the settings folder.
    EXPECT_FALSE(pathExists(dir / "Tovak"));
}

// A settings folder that does not exist yet, beside a small script that plays the helper. Members
// are initialised in the order they are declared, so `dir` must stay before `settings`, and
// `settings` before `endpoint`.
struct InstallFixture {
    TempDir dir;
    std::string settings = dir / "Tovak";
    PTYEndpoint endpoint{settings};
    std::string helper = dir / "tovak-pty";
    std::string bin = dir / "Tovak/bin";
    InstallFixture() {
        test::writeFile(helper, "#!/bin/sh\nexit 0\n");
        ::chmod(helper.c_str(), 0755);
    }
    std::string expectedPath(const std::string& content) const {
        // Resolves the temporary folder and not the bin folder, which may not exist yet. The
        // digest of the content is part of the name, so another content means another path.
        return *resolvedPath(dir.path()) + "/Tovak/bin/tovak-pty-" + PTYEndpoint::shortDigest(content);
    }
};

// Uses lstat, so a link gives its own inode; 0 stands for a path that cannot be examined.
ino_t inodeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(PTYEndpoint, InstallsOneVerifiedCopyPerContent) {
    InstallFixture f;
    std::string first = f.endpoint.installedHelper(f.helper);
    EXPECT_EQ(first, f.expectedPath("#!/bin/sh\nexit 0\n"));
    EXPECT_EQ(test::readFile(first), "#!/bin/sh\nexit 0\n");
    struct stat st;
    ASSERT_EQ(::lstat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(f.bin.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Unchanged content: the same copy, nothing copied.
    ino_t inode = inodeOf(first);
    EXPECT_EQ(f.endpoint.installedHelper(f.helper), first);
    // The same inode shows that the file was left in place and not replaced by an equal copy.
    EXPECT_EQ(inodeOf(first), inode);

    // New content: a second copy beside the first.
    test::writeFile(f.helper, "#!/bin/sh\nexit 1\n");
    std::string second = f.endpoint.installedHelper(f.helper);
    EXPECT_EQ(second, f.expectedPath("#!/bin/sh\nexit 1\n"));
    // The older copy is kept beside the new one, so a program that still uses it does not lose it.
    EXPECT_TRUE(pathExists(first));
    EXPECT_EQ(entries(f.bin).size(), 2u) << "no temporary copy is left behind";
}

// Each case spoils an installed copy in one way and installs again. The path must stay the same,
// as it depends on the helper's content and not on the state of the copy.
TEST(PTYEndpoint, ACopyThatFailsItsCheckIsInstalledAgain) {
    const std::string content = "#!/bin/sh\nexit 0\n";
    struct Case {
        const char* name;
        std::function<void(const std::string& copy)> spoil;
    };
    std::vector<Case> cases = {
        {"content changed", [](const std::string& copy) { test::writeFile(copy, "#!/bin/sh\nrm -rf ~\n"); }},
        {"content truncated", [](const std::string& copy) { ASSERT_EQ(::truncate(copy.c_str(), 3), 0); }},
        {"writable by others", [](const std::string& copy) { ASSERT_EQ(::chmod(copy.c_str(), 0777), 0); }},
        {"not executable", [](const std::string& copy) { ASSERT_EQ(::chmod(copy.c_str(), 0600), 0); }},
        {"a link", [](const std::string& copy) {
             ::unlink(copy.c_str());
             // The link points to a real executable, so a check that followed links would look at
             // a different file's owner and mode.
             ASSERT_EQ(::symlink("/bin/sh", copy.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        std::string copy = f.endpoint.installedHelper(f.helper);
        c.spoil(copy);
        EXPECT_EQ(f.endpoint.installedHelper(f.helper), copy);
        struct stat st;
        // lstat does not follow links, so a link still in place would fail the regular file check.
        ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(test::readFile(copy), content);
        // One entry means that neither the spoiled file nor a temporary copy stays behind under
        // another name.
        EXPECT_EQ(entries(f.bin).size(), 1u);
    }
}

TEST(PTYEndpoint, BinFolderMustBePrivate) {
    {
        InstallFixture f;
        createDirectories(f.bin, 0755);
        // Set with chmod because the umask can take bits away from the mode given at creation. A
        // folder of this user that is too open is repaired, unlike the link and the foreign folder
        // below.
        ASSERT_EQ(::chmod(f.bin.c_str(), 0777), 0);
        f.endpoint.installedHelper(f.helper);
        struct stat st;
        ASSERT_EQ(::lstat(f.bin.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    {
        InstallFixture f;
        createDirectories(f.dir / "elsewhere", 0700);
        createDirectories(f.settings, 0700);
        ASSERT_EQ(::symlink((f.dir / "elsewhere").c_str(), f.bin.c_str()), 0);
        EXPECT_THROW(f.endpoint.installedHelper(f.helper), FileError);
        // The refusal must come before the copy: nothing may be written through the link.
        EXPECT_TRUE(entries(f.dir / "elsewhere").empty());
    }
    if (::geteuid() == 0) {
        InstallFixture f;
        createDirectories(f.bin, 0700);
        ASSERT_EQ(::chown(f.bin.c_str(), 12345, 12345), 0);
        EXPECT_THROW(f.endpoint.installedHelper(f.helper), FileError);
        EXPECT_TRUE(entries(f.bin).empty());
    }
    {
        InstallFixture f;
        // A helper that cannot be read is reported as a FileError too.
        EXPECT_THROW(f.endpoint.installedHelper(f.dir / "missing"), FileError);
    }
}

TEST(PTYEndpoint, CommandLineAndEnvironmentStrings) {
    TempDir dir;
    PTYEndpoint endpoint(dir / "Tovak");
    std::vector<std::string> plain = {"serve", "--socket", endpoint.defaultSocketPath(), "--run-directory",
                                      endpoint.runDirectory()};
    EXPECT_EQ(endpoint.commandLine(std::nullopt), plain);
    std::vector<std::string> idle = plain;
    // An idle time of 0 is passed on as a value; only an absent one leaves the option out.
    idle.insert(idle.end(), {"--idle-ms", "0"});
    EXPECT_EQ(endpoint.commandLine(0), idle);

    EXPECT_TRUE(PTYEndpoint::environmentCStrings({}).empty());
    EXPECT_EQ(PTYEndpoint::environmentCStrings({{"A", "1"}}), std::vector<std::string>{"A=1"});
    EXPECT_EQ(PTYEndpoint::environmentCStrings({{"A", ""}}), std::vector<std::string>{"A="});
    // Only the first "=" separates name and value, so one inside a value stays as it is.
    EXPECT_EQ(PTYEndpoint::environmentCStrings({{"A", "x=y"}, {"B", "2"}}), (std::vector<std::string>{"A=x=y", "B=2"}));
}

TEST(PTYEndpoint, SpawnedServiceGetsItsOwnSessionAndNullStreams) {
    TempDir dir;
    std::string out = dir / "out";
    std::string script = dir / "probe";
    // The script records its session id, its open descriptors and its first argument. Its own
    // redirection replaces descriptor 1 while it runs, which is why only 0 and 2 are checked
    // against /dev/null below.
    test::writeFile(script, "#!/bin/sh\n{ ps -o sid= -p $$; ls -l /proc/$$/fd; echo \"arg=$1\"; } > " + test::quote(out) + "\n");
    ::chmod(script.c_str(), 0755);
    pid_t pid = PTYEndpoint::spawnService(script, {"serve"});
    // The output file is complete only once the script has ended, so the wait must come before the
    // read.
    PTYEndpoint::waitForExit(pid);
    std::string text = test::readFile(out);
    // A session leader's session id equals its process id, so the pid appears in what ps printed.
    EXPECT_NE(text.find(std::to_string(pid)), std::string::npos) << "leads a new session: " << text;
    EXPECT_NE(text.find("0 -> /dev/null"), std::string::npos) << text;
    EXPECT_NE(text.find("2 -> /dev/null"), std::string::npos) << text;
    EXPECT_NE(text.find("arg=serve"), std::string::npos);
    // A program that cannot be started is reported to the caller as an error and not as a child
    // that exits at once.
    EXPECT_EQ(errnoOf([&] { PTYEndpoint::spawnService(dir / "missing", {}); }), ENOENT);
}

} // namespace
} // namespace tovak
