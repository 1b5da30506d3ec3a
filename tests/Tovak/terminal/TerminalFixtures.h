#pragma once
// Fixtures of the terminal suites: a private settings folder whose tovak-pty is the built one, a
// socket pair standing in for the service, and a fake service listening on the endpoint's socket.
#include "Tovak/terminal/TerminalService.h"
#include "TovakCore/pty/PTYPeer.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tovak::test {

inline const std::string builtService = TOVAK_BIN_DIR "/tovak-pty";

// Waits on the event loop (no sleeping) until the condition holds, at most 10 s.
inline bool eventually(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// A settings folder with its own service; the service is shut down when the fixture goes.
struct ServiceFolder {
    TempDir folder{"pty-"};
    TerminalService service{folder.path(), builtService};
    ~ServiceFolder() {
        try {
            service.queue().run([this] { service.shutdown(PTYProtocol::version, true); });
        } catch (...) {
        }
    }
};

// Two connected non-blocking stream ends: `app` for the code under test, `peer` for the test.
struct StreamPair {
    std::shared_ptr<PTYStream> app, peer;
    StreamPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
        PTYStream::configure(fds[0], true);
        PTYStream::configure(fds[1], true);
        app = std::make_shared<PTYStream>(fds[0]);
        peer = std::make_shared<PTYStream>(fds[1]);
    }
};

// A stand-in service on the endpoint's socket: accepts connections one after the other and hands
// each to `serve` on its own thread.
class FakeService {
public:
    FakeService(const PTYEndpoint& endpoint, std::function<void(PTYPeer&)> serve);
    ~FakeService();

private:
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace tovak::test
