/*
 * Drives PTYPeer over a real socket pair while the test reads and writes raw bytes on the far end.
 * Most replies are queued before the call under test, so one thread can play both sides; where the
 * two ends must overlap in time, a second thread works the far end. Frames that arrive together
 * wait inside the peer, and next() hands those out before it needs the socket again. Each test
 * builds its own Fixture, so no bytes or decoder state carry over between tests.
 */
#include "TovakCore/pty/PTYPeer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tovak {
namespace {

using namespace std::chrono_literals;
using Kind = PTYProtocol::Kind;
using Frame = PTYProtocol::Frame;
using Failure = PTYProtocol::Failure;

// A peer on one end of a socket pair; the test plays the service on the other end with raw bytes.
struct Fixture {
    std::shared_ptr<PTYStream> ours, theirs;
    std::unique_ptr<PTYPeer> peer;
    Fixture() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        // Both ends must be non-blocking: serviceReads() relies on a read that returns at once
        // when nothing is waiting.
        PTYStream::configure(fds[0], true);
        PTYStream::configure(fds[1], true);
        ours = std::make_shared<PTYStream>(fds[0]);
        theirs = std::make_shared<PTYStream>(fds[1]);
        peer = std::make_unique<PTYPeer>(ours);
    }
    // Loops because a single write may take just part of the bytes. A full socket takes zero and
    // the loop spins, so larger data needs a reader running at the same time.
    void serviceWrites(std::string_view bytes) const {
        while (!bytes.empty()) bytes.remove_prefix(theirs->writeAvailable(bytes));
    }
    std::string serviceReads() const {
        std::string all;
        while (auto bytes = theirs->readAvailable()) {
            // An empty string means the peer closed its end; no value at all, which ends the loop
            // above, means that nothing is waiting right now.
            if (bytes->empty()) break;
            all += *bytes;
        }
        return all;
    }
};

// Returns the case of the Failure that the body throws. The value after ADD_FAILURE merely
// satisfies the return type, since the test has failed by then; exceptions of other types pass
// through.
Failure::Case caseOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Failure& failure) {
        return failure.kind();
    }
    ADD_FAILURE() << "no protocol failure";
    return Failure::Case::service;
}

std::string wire(const Frame& frame) { return frame.encoded(); }

TEST(PTYPeer, FramesOfOneReadAreHandedOutOneByOne) {
    Fixture f;
    // Both frames go out in one write, so the first next() reads them together and the second is
    // left pending. That is why a zero timeout is enough for it below.
    f.serviceWrites(wire(Frame(Kind::sessions, "[]")) + wire(Frame::json(Kind::displaced, Uuid::random())));
    EXPECT_EQ(f.peer->next(1s).kind, Kind::sessions);
    EXPECT_EQ(f.peer->pendingCount(), 1u);
    EXPECT_EQ(f.peer->next(0s).kind, Kind::displaced);
}

TEST(PTYPeer, ZeroTimeoutWithNothingPendingFailsWithoutReading) {
    Fixture f;
    f.serviceWrites(wire(Frame(Kind::sessions, "[]")));
    // The frame is already in the socket, yet a zero timeout looks just at pending frames. The
    // next call, with time to read, still finds it intact.
    EXPECT_EQ(caseOf([&] { f.peer->next(0s); }), Failure::Case::timeout);
    EXPECT_EQ(f.peer->next(1s).kind, Kind::sessions);
}

TEST(PTYPeer, SilenceTimesOutAndClosingDisconnects) {
    Fixture f;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(caseOf([&] { f.peer->next(100ms); }), Failure::Case::timeout);
    // Just the lower bound is checked; a busy machine may wake the thread much later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    f.theirs.reset();
    EXPECT_EQ(caseOf([&] { f.peer->next(1s); }), Failure::Case::disconnected);
}

TEST(PTYPeer, ReplyInTwoPartsArrivesWhole) {
    Fixture f;
    // The encoded frame is 5021 bytes: 4 of length, 1 of kind, 16 of id and 5000 of data. The
    // first write ends inside the data, and the pause makes next() keep a partial frame and wait
    // again within its one 500 ms limit.
    std::string bytes = wire(Frame::bytes(Kind::output, Uuid::random(), std::string(5000, 'o')));
    std::thread writer([&] {
        f.serviceWrites(std::string_view(bytes).substr(0, 2000));
        std::this_thread::sleep_for(100ms);
        f.serviceWrites(std::string_view(bytes).substr(2000));
    });
    Frame frame = f.peer->next(500ms);
    writer.join();
    EXPECT_EQ(frame.bytes().second, std::string(5000, 'o'));
}

TEST(PTYPeer, FailureFramesBecomeServiceFailures) {
    Fixture f;
    // Three frames queue up: a readable failure, a failure whose text is not JSON, and a normal
    // one that shows the peer still works after both.
    f.serviceWrites(wire(Frame::json(Kind::failure, std::string_view("后台终端已满，请先关掉一些终端"))) +
                    wire(Frame(Kind::failure, "not json")) + wire(Frame(Kind::sessions, "[]")));
    try {
        f.peer->next(1s);
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::service("后台终端已满，请先关掉一些终端"));
    }
    EXPECT_THROW(f.peer->next(1s), PTYProtocol::JSONError);
    // Both failures consumed their frame and left the peer usable.
    EXPECT_EQ(f.peer->next(1s).kind, Kind::sessions);
}

TEST(PTYPeer, HelloSendsOurRecordAndChecksTheReplyKind) {
    {
        Fixture f;
        // The reply is queued before hello() runs, so the call can send its record and find the
        // answer without a second thread.
        f.serviceWrites(wire(Frame::json(Kind::hello, PTYProtocol::Hello{1, 4})));
        EXPECT_EQ(f.peer->hello(1), (PTYProtocol::Hello{1, 4}));
        PTYProtocol::Decoder decoder;
        std::vector<Frame> sent = decoder.receive(f.serviceReads());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, Kind::hello);
        // Our own record carries a running count of 0; the 4 in the reply belongs to the service.
        EXPECT_EQ(sent[0].decode<PTYProtocol::Hello>(), (PTYProtocol::Hello{1, 0}));
    }
    {
        Fixture f;
        f.serviceWrites(wire(Frame(Kind::sessions, "[]")));
        EXPECT_EQ(caseOf([&] { f.peer->hello(1); }), Failure::Case::malformedFrame);
    }
    {
        Fixture f;
        f.serviceWrites(wire(Frame::json(Kind::failure, std::string_view("不行"))));
        // A failure frame is also not a hello, but it must surface as the service's own failure
        // and not as a malformed reply.
        EXPECT_EQ(caseOf([&] { f.peer->hello(1); }), Failure::Case::service);
    }
}

TEST(PTYPeer, ReceiveOfAnotherKindKeepsTheFrameForNext) {
    Fixture f;
    Uuid id = Uuid::random();
    f.serviceWrites(wire(Frame::json(Kind::exited, PTYProtocol::Exit{id, 3})));
    EXPECT_EQ(caseOf([&] { f.peer->receive(Kind::created, 1s); }), Failure::Case::malformedFrame);
    // The zero timeout proves that the refused frame went back to the pending ones, because such a
    // call does not read the socket.
    Frame kept = f.peer->next(0s);
    EXPECT_EQ(kept.kind, Kind::exited);
    EXPECT_EQ(kept.decode<PTYProtocol::Exit>(), (PTYProtocol::Exit{id, 3}));
}

TEST(PTYPeer, OversizedFrameIsRefusedBeforeWriting) {
    Fixture f;
    // The kind byte counts towards the length, so this payload gives 1,049,601, one more than the
    // limit.
    EXPECT_EQ(caseOf([&] { f.peer->send(Frame(Kind::input, std::string(1'049'600, 'i')), 1s); }),
              Failure::Case::frameTooLarge);
    EXPECT_FALSE(f.theirs->readAvailable().has_value());
}

TEST(PTYPeer, SendTimesOutOnASocketThatStaysFull) {
    Fixture f;
    // Small buffers and a far end that never reads make the socket fill early. The payload itself
    // is within the limit, so the failure can come from the clock alone.
    int small = 4096;
    ::setsockopt(f.ours->descriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(f.theirs->descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    EXPECT_EQ(caseOf([&] { f.peer->send(Frame(Kind::input, std::string(1'000'000, 'i')), 200ms); }),
              Failure::Case::timeout);
}

TEST(PTYPeer, WholeFrameIsWrittenAcrossManyWrites) {
    Fixture f;
    std::string payload(900'000, '\0');
    // 31 is odd, so the bytes run through all 256 values before they repeat, and a lost or doubled
    // byte shifts everything after it.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31);
    std::string received;
    // The reader has to run during send(), which cannot finish until the far end drains the
    // socket. Its deadline lets join() return even if no whole frame arrives; received then stays
    // empty and the comparison fails.
    std::thread reader([&] {
        PTYProtocol::Decoder decoder;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto bytes = f.theirs->readAvailable(); bytes && !bytes->empty()) {
                auto frames = decoder.receive(*bytes);
                if (!frames.empty()) {
                    received = frames[0].payload;
                    return;
                }
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    f.peer->send(Frame(Kind::input, payload), 5s);
    reader.join();
    // Compared inside EXPECT_TRUE so that a mismatch does not print 900,000 bytes of binary.
    EXPECT_TRUE(received == payload);
}

TEST(PTYPeer, DecoderFailureRepeats) {
    Fixture f;
    f.serviceWrites("\xFF\xFF\xFF\xFF");
    EXPECT_EQ(caseOf([&] { f.peer->next(1s); }), Failure::Case::frameTooLarge);
    // The bad length stays at the front of the decoder's buffer, so a later byte cannot start a
    // new frame and the connection stays unusable.
    f.serviceWrites("x");
    EXPECT_EQ(caseOf([&] { f.peer->next(1s); }), Failure::Case::frameTooLarge);
}

} // namespace
} // namespace tovak
