#pragma once
#include "TovakCore/pty/PTYProtocol.h"
#include "TovakCore/pty/PTYStream.h"

#include <chrono>
#include <deque>
#include <memory>

namespace tovak {

// A blocking request-and-reply channel of protocol frames over a connected stream, every wait
// bounded by a deadline on the monotonic clock.
//
// Meant for short, dedicated connections (hello, list, create, kill, shutdown). A connection that
// is attached to a session receives output, displaced and exited frames at any moment: read it
// with a dispatcher over next(), never with receive(), which refuses every kind but the one asked.
class PTYPeer {
public:
    using Duration = std::chrono::nanoseconds;

    explicit PTYPeer(std::shared_ptr<PTYStream> stream) : stream_(std::move(stream)) {}

    const std::shared_ptr<PTYStream>& stream() const { return stream_; }

    // Sends our hello (0.5 s) and reads the service's (0.5 s more). The caller compares versions.
    PTYProtocol::Hello hello(std::int64_t version);
    // Writes the whole frame before returning. Throws Failure::frameTooLarge before writing
    // anything, Failure::timeout, POSIXError.
    void send(const PTYProtocol::Frame& frame, Duration timeout);
    // The next frame in the order sent; a `failure` frame comes back as Failure::service with its
    // text. Throws Failure::{timeout, disconnected, malformedFrame, frameTooLarge, service},
    // POSIXError, PTYProtocol::JSONError.
    PTYProtocol::Frame next(Duration timeout);
    // The next frame, which must be of `kind`: otherwise Failure::malformedFrame, and the frame
    // stays first in line for next(), so nothing the service sent is lost.
    PTYProtocol::Frame receive(PTYProtocol::Kind kind, Duration timeout);

    // Frames already decoded and not yet handed out.
    size_t pendingCount() const { return pending_.size(); }

private:
    std::shared_ptr<PTYStream> stream_;
    PTYProtocol::Decoder decoder_;
    std::deque<PTYProtocol::Frame> pending_;
};

namespace pty_detail {
// Waits until the descriptor is ready for `events` (POLLIN, POLLOUT) or the deadline passes
// (Failure::timeout; a passed deadline fails without polling). Throws POSIXError.
void waitUntilReady(int descriptor, short events, std::chrono::steady_clock::time_point deadline);
} // namespace pty_detail

} // namespace tovak
