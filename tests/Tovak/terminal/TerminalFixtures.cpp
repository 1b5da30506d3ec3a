/*
 * Runs a Unix-socket listener on a background thread: the constructor binds and listens before it
 * starts the thread, so a client can connect as soon as it returns, and the destructor raises
 * stopping_, which the accept loop reads between connections, before it joins and closes the
 * socket.
 */
#include "TerminalFixtures.h"

#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovak::test {

FakeService::FakeService(const PTYEndpoint& endpoint, std::function<void(PTYPeer&)> serve) {
    endpoint.prepareRunDirectory();
    std::string path = endpoint.socketPath();
    ::unlink(path.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    PTYStream::withAddress(path, [&](const sockaddr* address, socklen_t length) {
        if (::bind(listener_, address, length) != 0 || ::listen(listener_, 8) != 0)
            throw std::runtime_error("fake service cannot listen");
        return 0;
    });
    thread_ = std::thread([this, serve = std::move(serve)] {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            // The 50 ms limit brings the loop back to stopping_ when no client comes; without it
            // the destructor's join would hang.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            PTYStream::configure(fd, true);
            PTYPeer peer(std::make_shared<PTYStream>(fd));
            try {
                serve(peer);
            } catch (...) {
            }
        }
    });
}

FakeService::~FakeService() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

} // namespace tovak::test
