/*
 * Turns a connected byte stream into blocking calls that move whole protocol frames. Sending
 * encodes a frame and writes it piece by piece; reading feeds arriving bytes to the decoder and
 * queues finished frames in pending_, which next() empties from the front. receive() and hello()
 * build on next() and so share that queue.
 */
#include "TovakCore/pty/PTYPeer.h"

#include <poll.h>

#include <algorithm>

#include <cerrno>

namespace tovak {

using Clock = std::chrono::steady_clock;
using Kind = PTYProtocol::Kind;
using Failure = PTYProtocol::Failure;

namespace pty_detail {

void waitUntilReady(int descriptor, short events, Clock::time_point deadline) {
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= deadline) throw Failure::timeout();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Rounding down could give poll() a 0 and make the loop spin, so a last 0.4 ms waits 1 ms.
        // Waits beyond the int range are cut, and the loop polls again until the deadline.
        int milliseconds = left < 1 ? 1 : static_cast<int>(std::min<long long>(left, 2'147'483'647));
        pollfd entry{descriptor, events, 0};
        int ready = ::poll(&entry, 1, milliseconds);
        // An error or hang-up condition counts as ready: the read or write that follows reports it.
        if (ready > 0) return;
        if (ready < 0 && errno != EINTR) throw PTYStream::systemError(errno);
    }
}

} // namespace pty_detail

void PTYPeer::send(const PTYProtocol::Frame& frame, Duration timeout) {
    std::string bytes = frame.encoded();
    Clock::time_point deadline = Clock::now() + timeout;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        pty_detail::waitUntilReady(stream_->descriptor(), POLLOUT, deadline);
        // One write may take only part of the frame; the deadline covers all parts together.
        rest.remove_prefix(stream_->writeAvailable(rest));
    }
}

PTYProtocol::Frame PTYPeer::next(Duration timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    while (pending_.empty()) {
        pty_detail::waitUntilReady(stream_->descriptor(), POLLIN, deadline);
        std::optional<std::string> bytes = stream_->readAvailable();
        if (!bytes) continue;
        if (bytes->empty()) throw Failure::disconnected();
        // One read can complete several frames, or none if a frame is still partial.
        for (auto& frame : decoder_.receive(*bytes)) pending_.push_back(std::move(frame));
    }
    PTYProtocol::Frame frame = std::move(pending_.front());
    pending_.pop_front();
    // The failure frame has already left the queue, so a later call continues with the frame
    // behind it.
    if (frame.kind == Kind::failure) throw Failure::service(frame.decode<std::string>());
    return frame;
}

PTYProtocol::Frame PTYPeer::receive(Kind kind, Duration timeout) {
    PTYProtocol::Frame frame = next(timeout);
    if (frame.kind != kind) {
        pending_.push_front(std::move(frame));
        throw Failure::malformedFrame();
    }
    return frame;
}

PTYProtocol::Hello PTYPeer::hello(std::int64_t version) {
    PTYProtocol::Hello mine{version, 0};
    send(PTYProtocol::Frame::json(Kind::hello, mine), std::chrono::milliseconds(500));
    PTYProtocol::Frame reply = next(std::chrono::milliseconds(500));
    if (reply.kind != Kind::hello) throw Failure::malformedFrame();
    return reply.decode<PTYProtocol::Hello>();
}

} // namespace tovak
