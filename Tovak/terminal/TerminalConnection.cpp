#include "Tovak/terminal/TerminalConnection.h"

#include "Tovak/terminal/RetiredNotifier.h"

namespace tovak {

TerminalConnection::TerminalConnection(std::shared_ptr<PTYStream> stream) : stream_(std::move(stream)) {
    reader_ = std::make_unique<QSocketNotifier>(stream_->descriptor(), QSocketNotifier::Read);
    QObject::connect(reader_.get(), &QSocketNotifier::activated, [this] { readFrames(); });
}

TerminalConnection::~TerminalConnection() {
    *alive_ = false;
    retireNotifier(reader_);
    retireNotifier(writer_);
}

void TerminalConnection::readFrames() {
    std::weak_ptr<bool> alive = alive_;
    for (int round = 0; round < readsPerEvent; ++round) {
        if (closed_) return;
        std::vector<PTYProtocol::Frame> frames;
        try {
            std::optional<std::string> bytes = stream_->readAvailable();
            if (!bytes) return;
            if (bytes->empty()) throw PTYProtocol::Failure::disconnected();
            frames = decoder_.receive(*bytes);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        for (const PTYProtocol::Frame& frame : frames) {
            if (closed_ || !onFrame) break;
            onFrame(frame);
            if (alive.expired() || !*alive.lock()) return;
        }
    }
}

void TerminalConnection::send(const PTYProtocol::Frame& frame) {
    if (closed_) return;
    try {
        std::string bytes = frame.encoded();
        if (outgoing_.size() + bytes.size() > outgoingLimit)
            throw PTYProtocol::Failure::service("终端输入太多，请稍后再试");
        outgoing_ += bytes;
        flush();
    } catch (...) {
        fail(std::current_exception());
    }
}

void TerminalConnection::flush() {
    if (!outgoing_.empty()) {
        size_t written = stream_->writeAvailable(outgoing_);
        outgoing_.erase(0, written);
    }
    if (outgoing_.empty()) {
        retireNotifier(writer_);
        return;
    }
    if (writer_) return;
    writer_ = std::make_unique<QSocketNotifier>(stream_->descriptor(), QSocketNotifier::Write);
    QObject::connect(writer_.get(), &QSocketNotifier::activated, [this] {
        if (closed_) return;
        try {
            flush();
        } catch (...) {
            fail(std::current_exception());
        }
    });
}

void TerminalConnection::fail(std::exception_ptr error) {
    close();
    if (onDisconnect) {
        // The callback may release this object: keep it alive no longer than the call.
        auto callback = onDisconnect;
        callback(error);
    }
}

void TerminalConnection::close() {
    if (closed_) return;
    closed_ = true;
    if (reader_) reader_->setEnabled(false);
    retireNotifier(writer_);
}

} // namespace tovak
