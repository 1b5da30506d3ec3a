#pragma once
// The live connection of one attached terminal card to the terminal service: reads the socket
// whenever it is readable, cuts the bytes into frames and hands each one to `onFrame` at once, on
// the thread that owns it (the main thread), with no hop in between; outgoing frames are buffered
// and written as fast as the socket takes them, never blocking. A write notifier exists only
// while the socket is full, so an idle connection costs one read notifier.
//
// Open → closed is the only transition. Every error closes the connection first and then calls
// `onDisconnect` once, so that callback may release the connection; close() by the owner calls
// nothing.
#include "TovakCore/pty/PTYProtocol.h"
#include "TovakCore/pty/PTYStream.h"

#include <QSocketNotifier>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace tovak {

class TerminalConnection {
public:
    // At most this many reads per readiness event, so a flood of output cannot starve drawing.
    static constexpr int readsPerEvent = 32;
    // Four of the largest frames may wait to be written; a send beyond ends the connection.
    static constexpr size_t outgoingLimit = 4 * static_cast<size_t>(PTYProtocol::Frame::maxLength);

    explicit TerminalConnection(std::shared_ptr<PTYStream> stream);
    ~TerminalConnection();
    TerminalConnection(const TerminalConnection&) = delete;
    TerminalConnection& operator=(const TerminalConnection&) = delete;

    // Queues the frame and writes what the socket takes now. Errors reach onDisconnect.
    void send(const PTYProtocol::Frame& frame);
    void close();

    bool isClosed() const { return closed_; }
    // Whether a write notifier waits for room in the socket.
    bool isWaitingToWrite() const { return writer_ != nullptr; }
    size_t outgoingSize() const { return outgoing_.size(); }
    const std::shared_ptr<PTYStream>& stream() const { return stream_; }

    std::function<void(const PTYProtocol::Frame&)> onFrame;
    std::function<void(std::exception_ptr)> onDisconnect;

private:
    void readFrames();
    void flush();
    void fail(std::exception_ptr error);

    std::shared_ptr<PTYStream> stream_;
    PTYProtocol::Decoder decoder_;
    std::string outgoing_;
    std::unique_ptr<QSocketNotifier> reader_;
    std::unique_ptr<QSocketNotifier> writer_;
    bool closed_ = false;
    // Cleared when the object goes away, so a callback that destroys the connection is noticed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tovak
