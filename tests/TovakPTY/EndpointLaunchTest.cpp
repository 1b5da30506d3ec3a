// The client side finding, installing and starting the real tovak-pty, and an independent peer.
#include "tests/TovakPTY/ServiceHarness.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/pty/PTYEndpoint.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace tovak::test {
namespace {

using Kind = PTYProtocol::Kind;
using Frame = PTYProtocol::Frame;
using Failure = PTYProtocol::Failure;

// Follows the kernel's own link to the running program, so the answer does not depend on how the
// process was named. readlink writes no terminating NUL, hence the string built from the returned
// length. On failure the result is empty and matches no path.
std::string executableOf(pid_t pid) {
    char buffer[4096];
    ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Ends a service this test started through the endpoint (it is not our child to wait for).
void shutDown(PTYPeer& peer) {
    // The pid has to be read while the peer is still connected. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    std::optional<pid_t> pid = peer.stream()->peerPID();
    ASSERT_TRUE(pid);
    peer.send(Frame(Kind::shutdown), 1s);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(*pid); }));
}

TEST(PTYEndpointLaunch, InstallsAndStartsTheServiceWhenNothingListens) {
    TempDir dir;
    PTYEndpoint endpoint(dir / "Tovak");
    std::shared_ptr<PTYStream> stream = endpoint.connectOrLaunch(servicePath, 5000);
    ASSERT_NE(stream, nullptr);
    PTYPeer peer(stream);
    EXPECT_EQ(peer.hello(PTYProtocol::version), (PTYProtocol::Hello{1, 0}));

    std::string installed = endpoint.installedHelper(servicePath);
    EXPECT_EQ(parentPath(installed), *resolvedPath(dir / "Tovak/bin"));
    pid_t pid = *stream->peerPID();
    EXPECT_EQ(executableOf(pid), installed) << "the verified copy runs, not the build";
    // A session id is the pid of its leader, so equality means the service leads its own session.
    EXPECT_EQ(::getsid(pid), pid) << "in a session of its own";
    EXPECT_TRUE(pathExists(endpoint.runDirectory() + "/pty.sock"));

    // A second call reaches the running service without starting another.
    std::shared_ptr<PTYStream> again = endpoint.connectOrLaunch(servicePath);
    EXPECT_EQ(again->peerPID(), pid);
    shutDown(peer);
    // shutDown has already waited for the process to go, so this needs no polling.
    EXPECT_FALSE(pathExists(endpoint.runDirectory() + "/pty.sock"));
}

TEST(PTYEndpointLaunch, AServiceThatRefusesItsCommandLineTimesOut) {
    TempDir dir;
    PTYEndpoint endpoint(dir / "Tovak");
    auto start = std::chrono::steady_clock::now();
    try {
        // An idle time of 0 is a usage error to the service (see ProcessTest.cpp), so it exits
        // without listening and the client runs into its time limit.
        endpoint.connectOrLaunch(servicePath, 0);
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::timeout());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
}

// A service at its idle end drops the connection it had just accepted; the client launches once
// more and reaches the new service.
TEST(PTYEndpointLaunch, HelloFailingOnAnEndingServiceLaunchesOnceMore) {
    TempDir dir;
    PTYEndpoint endpoint(dir / "Tovak");
    endpoint.prepareRunDirectory();
    std::string path = endpoint.socketPath();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(PTYStream::withAddress(path, [&](const sockaddr* a, socklen_t l) { return ::bind(listener, a, l); }), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::thread ending([&] {
        // The order matters: the path is unlinked and the listener closed before the connection is
        // dropped, so by the time the client sees its hello fail the path is free for a new
        // service.
        int connection = ::accept(listener, nullptr, nullptr);
        ::unlink(path.c_str());
        ::close(listener);
        ::close(connection);
    });
    PTYEndpoint::Greeting greeting = endpoint.connectOrLaunchWithHello(servicePath, 5000);
    ending.join();
    EXPECT_EQ(greeting.hello.protocolVersion, 1);
    // The fake listener lives in this process, so our own pid here would mean the greeting came
    // from it.
    EXPECT_NE(greeting.peer.stream()->peerPID(), ::getpid());
    shutDown(greeting.peer);
}

TEST(PTYEndpointLaunch, IndependentPythonPeerSpeaksTheProtocol) {
    Service service;
    std::string script = std::string(TOVAK_SOURCE_DIR) + "/tests/peers/pty-python/pty_peer.py";
    ShellResult result = sh("/usr/bin/python3 " + quote(script) + " " + quote(service.socketPath()));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "ok\n");
}

} // namespace
} // namespace tovak::test
