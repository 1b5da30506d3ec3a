/*
 * Tests PTYStream and PTYProcess against the real kernel: socket pairs, pipes, forked children and
 * shells on pseudo-terminals. The stream tests settle what a non-blocking read or write reports
 * and how descriptors, addresses and peer identity are handled. The process tests start programs
 * through startOnTerminal() and look at them by process id, polling with waitUntil() because a
 * child changes state at its own pace. Child ends and reaps its process when a test leaves early,
 * so a failed assertion does not leave that process running.
 */
#include "TovakCore/pty/PTYProcess.h"
#include "TovakCore/pty/PTYStream.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tovak {
namespace {

using namespace std::chrono_literals;

struct Pair {
    std::shared_ptr<PTYStream> a, b;
};

Pair socketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    PTYStream::configure(fds[0], true);
    PTYStream::configure(fds[1], true);
    return {std::make_shared<PTYStream>(fds[0]), std::make_shared<PTYStream>(fds[1])};
}

// Returns the code of the POSIXError that the body throws, or 0 if it throws nothing, so success
// and failure fit in one table column.
int errnoOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const POSIXError& error) {
        return error.code();
    }
    return 0;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last look after the deadline, in case the condition came true during the final sleep.
    return condition();
}

TEST(PTYStream, ReadDistinguishesBytesNothingAndEnd) {
    Pair p = socketPair();
    // No value means that the stream is open but nothing is waiting. An empty string means that
    // the far end is closed, and it is returned again on later reads.
    EXPECT_FALSE(p.a->readAvailable().has_value());
    ASSERT_EQ(p.b->writeAvailable("abc"), 3u);
    EXPECT_EQ(p.a->readAvailable(), std::optional<std::string>("abc"));
    p.b.reset();
    EXPECT_EQ(p.a->readAvailable(), std::optional<std::string>(""));
    EXPECT_EQ(p.a->readAvailable(), std::optional<std::string>(""));
}

TEST(PTYStream, ReadReturnsAtMostOneChunk) {
    Pair p = socketPair();
    // Asks for a large send buffer so that more than one chunk can be waiting. The system may
    // grant less, which is why the amount really sent is asserted before the read.
    int size = 1 << 20;
    ::setsockopt(p.b->descriptor(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    std::string big(100'000, 'q');
    size_t sent = p.b->writeAvailable(big);
    ASSERT_GT(sent, PTYStream::readChunk);
    std::optional<std::string> got = p.a->readAvailable();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), PTYStream::readChunk);
}

TEST(PTYStream, WriteTakesWhatFitsAndZeroWhenFull) {
    Pair p = socketPair();
    int small = 4096;
    ::setsockopt(p.b->descriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // An empty write also returns 0, so a zero count means a full socket just when there were
    // bytes to send.
    EXPECT_EQ(p.b->writeAvailable(""), 0u);
    std::string big(100'000, 'x');
    size_t first = p.b->writeAvailable(big);
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, big.size());
    // Starts at 1 to enter the loop. The bound of 1000 makes the test fail, not hang, if the
    // socket never fills.
    size_t more = 1;
    for (int i = 0; i < 1000 && more != 0; ++i) more = p.b->writeAvailable(big);
    EXPECT_EQ(more, 0u);
}

// Run in a child with SIGPIPE at its default action: a signal would end the child instead of the
// write failing with EPIPE.
TEST(PTYStream, WritingToAGonePeerFailsWithEPIPEAndNoSignal) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]); // before the fork, so no copy of the peer survives anywhere
    pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        // Assertions in the child would not reach the parent's test run, so the outcome travels as
        // an exit code: 0 for EPIPE, 2 for another error and 3 if the write succeeded. The child
        // leaves with _exit so that it does not go on running the tests.
        PTYStream stream(fds[0]);
        try {
            PTYStream::configure(fds[0], true);
            stream.writeAvailable("x");
        } catch (const POSIXError& error) {
            ::_exit(error.code() == EPIPE ? 0 : 2);
        }
        ::_exit(3);
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PTYStream, AddressLengthLimits) {
    struct Case {
        std::string path;
        int error; // 0: accepted
    };
    std::string threeByte = "中";
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // The limit is 103 bytes, not characters: 34 three-byte characters make 102 and pass, 35 make
    // 105 and fail. A zero byte inside a path is refused because the system would take the path as
    // ending there.
    std::vector<Case> cases = {
        {"/" + std::string(102, 'a'), 0},
        {"/" + std::string(103, 'a'), ENAMETOOLONG},
        {repeat(threeByte, 34), 0},
        {repeat(threeByte, 35), ENAMETOOLONG},
        {"", EINVAL},
        {std::string("/tmp/a\0b", 8), EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.size());
        bool called = false;
        socklen_t length = 0;
        int error = errnoOf([&] {
            PTYStream::withAddress(c.path, [&](const sockaddr* address, socklen_t l) {
                called = true;
                length = l;
                EXPECT_EQ(address->sa_family, AF_UNIX);
                return 0;
            });
        });
        EXPECT_EQ(error, c.error);
        // A refused path must not reach the callback, which would otherwise work with a wrong
        // address.
        EXPECT_EQ(called, c.error == 0);
        if (c.error == 0) {
            // Two bytes for the address family and one for the closing zero are added to the path,
            // so the longest path of 103 bytes gives 106.
            EXPECT_EQ(length, c.path.size() + 3);
        }
    }
    socklen_t longest = 0;
    PTYStream::withAddress("/" + std::string(102, 'a'), [&](const sockaddr*, socklen_t l) { return longest = l; });
    EXPECT_EQ(longest, 106u);
}

TEST(PTYStream, ConfigureSetsFlagsBeforeRefusingANonSocket) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The streams own the two pipe ends from here on, so the test does not close them itself.
    PTYStream reader(fds[0]), writer(fds[1]);
    ::fcntl(fds[1], F_SETFL, O_APPEND);
    // With true, configure() also does a step that needs a socket, and a pipe fails there. The
    // checks below show that the descriptor flags were already set by then.
    EXPECT_EQ(errnoOf([&] { PTYStream::configure(fds[1], true); }), ENOTSOCK);
    EXPECT_EQ(::fcntl(fds[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    int flags = ::fcntl(fds[1], F_GETFL);
    EXPECT_TRUE(flags & O_NONBLOCK);
    // The status flags are replaced and not added to, so a flag set earlier, such as O_APPEND, is
    // lost.
    EXPECT_FALSE(flags & O_APPEND);
    EXPECT_EQ(errnoOf([&] { PTYStream::configure(fds[0], false); }), 0);
    // A descriptor that is no socket is written with write(): the pipe takes the bytes.
    EXPECT_EQ(writer.writeAvailable("hi"), 2u);
    EXPECT_EQ(reader.readAvailable(), std::optional<std::string>("hi"));
}

TEST(PTYStream, PeerIdentity) {
    Pair p = socketPair();
    // Both ends were made by this process, so the peer it finds is itself.
    EXPECT_EQ(p.a->peerPID(), ::getpid());
    EXPECT_TRUE(PTYStream::isSameUser(p.a->descriptor()));
    EXPECT_TRUE(p.a->peerSharesResourceCoalition());

    int fds[2];
    // A pipe has no peer credentials, so identity questions are answered with no value or false
    // and do not throw.
    ASSERT_EQ(::pipe(fds), 0);
    PTYStream r(fds[0]), w(fds[1]);
    EXPECT_FALSE(r.peerPID());
    EXPECT_FALSE(r.peerSharesResourceCoalition());
    EXPECT_FALSE(PTYStream::isSameUser(fds[0]));

    // This is a socket, but nobody is at the other end, and an unknown user must not pass as the
    // same one.
    PTYStream unconnected(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_FALSE(PTYStream::isSameUser(unconnected.descriptor()));
}

TEST(PTYStream, PeerOfAnotherUserIsNotTheSameUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Keeps the child alive while the parent inspects its socket: the child waits on this pipe
    // until the parent closes the write end.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // The credentials of a socket are those of the process that made it: make a new pair
        // as the other user and pass one end back.
        ::close(fds[0]);
        ::close(ready[1]);
        // The group has to change first, because a process that has given up root may no longer
        // change it.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        int mine[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, mine) != 0) ::_exit(3);
        // A stream socket passes a descriptor just along with at least one byte of ordinary data,
        // so this byte is sent for that purpose alone.
        char byte = 'x';
        iovec io{&byte, 1};
        char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &mine[0], sizeof(int));
        if (::sendmsg(fds[1], &message, 0) != 1) ::_exit(4);
        // The read returns zero once the last write end is closed. That is why the child closed
        // its own copy of it above; otherwise it would wait on itself forever.
        char wait;
        ssize_t ignored = ::read(ready[0], &wait, 1);
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    char byte;
    iovec io{&byte, 1};
    char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Waits until the child has sent its socket. The descriptor that arrives is a new one in this
    // process, and the stream below takes it over.
    ASSERT_EQ(::recvmsg(fds[0], &message, 0), 1);
    int theirs = -1;
    std::memcpy(&theirs, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof(int));
    PTYStream stream(theirs);
    EXPECT_FALSE(PTYStream::isSameUser(theirs));
    // The parent now holds this end itself, yet the peer is still the child, because the
    // credentials date from when the pair was made.
    EXPECT_EQ(stream.peerPID(), child);
    ::close(ready[1]);
    ::close(ready[0]);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PTYStream, SystemErrors) {
    EXPECT_EQ(PTYStream::systemError(2).code(), ENOENT);
    // Numbers that are no known error, as well as zero and negative ones, become EIO, so the
    // result is a real error code in these cases too.
    EXPECT_EQ(PTYStream::systemError(99999).code(), EIO);
    EXPECT_EQ(PTYStream::systemError(0).code(), EIO);
    EXPECT_EQ(PTYStream::systemError(-3).code(), EIO);
    EXPECT_STREQ(PTYStream::systemError(ENOENT).what(), systemErrorText(ENOENT).c_str());
}

// MARK: Process inspection

struct Child {
    // Stays at -1 until a program has started, and the destructor then does nothing.
    pid_t pid = -1;
    int master = -1;
    ~Child() {
        // The check matters: with pid at -1 the second kill would signal every process that this
        // user may signal. The group is killed first to catch children that share it, then the
        // process itself in case it does not lead a group yet; waitpid then removes the zombie.
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0) ::close(master);
    }
};

// A program on a pseudo-terminal of its own, leading its own session, as the service runs shells.
void startOnTerminal(Child& child, std::vector<std::string> args) {
    winsize size{24, 80, 0, 0};
    child.pid = ::forkpty(&child.master, nullptr, nullptr, &size);
    // An assertion leaves just this function and not the test, so callers check the pid again. It
    // also needs a void function, hence the Child passed by reference.
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        std::vector<char*> argv;
        // execve wants writable pointers and a null at the end. args was passed by value, so these
        // strings belong to this call and stay valid until the program is replaced.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        char env0[] = "TERM=dumb";
        char env1[] = "PATH=/usr/bin:/bin";
        char env2[] = "PS1=$ ";
        char* envp[] = {env0, env1, env2, nullptr};
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(argv[0], argv.data(), envp);
        ::_exit(127);
    }
}

void typeInto(const Child& child, std::string_view text) {
    // Bytes written to the master side reach the program as if typed on a keyboard, so a newline
    // is needed to run a command.
    ASSERT_EQ(::write(child.master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Keeps the terminal's output moving so the program never blocks on a full terminal.
void drain(const Child& child) {
    char buffer[4096];
    pollfd entry{child.master, POLLIN, 0};
    // A zero timeout makes poll return at once when no output is waiting. Without POLLIN, as on a
    // bare hang-up, the loop ends and does not try to read.
    while (::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN)) {
        if (::read(child.master, buffer, sizeof buffer) <= 0) break;
    }
}

TEST(PTYProcess, NamesOfRunningAndEndedProcesses) {
    // This is the name of the test program itself, so renaming its build target breaks the check.
    EXPECT_EQ(PTYProcess::name(::getpid()), std::optional<std::string>("pty_tests"));
    pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    // Right after the fork the child still has the name of the test program; it turns into sleep
    // when execl takes effect, so the test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return PTYProcess::name(child) == std::optional<std::string>("sleep"); }));
    EXPECT_EQ(PTYProcess::resourceCoalition(child), PTYProcess::resourceCoalition(::getpid()));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(PTYProcess::name(child));
    EXPECT_FALSE(PTYProcess::resourceCoalition(child));
    EXPECT_FALSE(PTYProcess::name(0));
}

TEST(PTYProcess, BackgroundJobOfAShellWithJobControl) {
    Child shell;
    // An interactive bash has job control and puts each background command in a process group of
    // its own. The two other options skip the startup files, which could start children or change
    // the prompt.
    startOnTerminal(shell, {"/bin/bash", "--norc", "--noprofile", "-i"});
    ASSERT_GT(shell.pid, 0);
    std::this_thread::sleep_for(100ms);
    drain(shell);
    EXPECT_FALSE(PTYProcess::backgroundJob(shell.pid)) << "a shell with no children";
    typeInto(shell, "sleep 30 &\n");
    // The output is drained in each round, because a shell stuck on a full terminal would never
    // start the job.
    EXPECT_TRUE(waitUntil([&] {
        drain(shell);
        return PTYProcess::backgroundJob(shell.pid) == std::optional<std::string>("sleep");
    }));
    std::vector<pid_t> children = PTYProcess::childProcessIds(shell.pid, 64);
    ASSERT_EQ(children.size(), 1u);
    // The job leads its own group, which is what sets it apart from the child in the next test.
    EXPECT_EQ(::getpgid(children[0]), children[0]);
}

TEST(PTYProcess, ChildInTheShellsOwnGroupIsNoJob) {
    Child shell;
    // The command after sleep keeps the shell from replacing itself with sleep, so there is a
    // child to find. A shell run with -c has no job control, and the child stays in the shell's
    // group.
    startOnTerminal(shell, {"/bin/sh", "-c", "/bin/sleep 30; :"});
    ASSERT_GT(shell.pid, 0);
    ASSERT_TRUE(waitUntil([&] { return PTYProcess::childProcessIds(shell.pid, 64).size() == 1; }));
    pid_t sleeper = PTYProcess::childProcessIds(shell.pid, 64)[0];
    EXPECT_EQ(::getpgid(sleeper), shell.pid);
    EXPECT_FALSE(PTYProcess::backgroundJob(shell.pid));
}

TEST(PTYProcess, ChildListIsCutAtTheLimit) {
    Child shell;
    // The final wait keeps the shell alive; otherwise it would exit and its five children would
    // pass to another parent.
    startOnTerminal(shell, {"/bin/sh", "-c", "for i in 1 2 3 4 5; do /bin/sleep 30 & done; wait"});
    ASSERT_TRUE(waitUntil([&] { return PTYProcess::childProcessIds(shell.pid, 64).size() == 5; }));
    std::vector<pid_t> three = PTYProcess::childProcessIds(shell.pid, 3);
    EXPECT_EQ(three.size(), 3u);
    EXPECT_TRUE(std::is_sorted(three.begin(), three.end()));
    std::vector<pid_t> mine = PTYProcess::userProcessIds();
    // Checks membership and not the whole list, as other processes of this user come and go during
    // the test.
    EXPECT_NE(std::find(mine.begin(), mine.end(), shell.pid), mine.end());
}

} // namespace
} // namespace tovak
