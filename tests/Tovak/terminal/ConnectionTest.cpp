// The attached connection over a socket pair: frames cut and delivered in order on the event
// loop, closing inside a callback, the service going away, and the cap on waiting input.
#include "Tovak/terminal/TerminalConnection.h"
#include "TerminalFixtures.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace tovak {
namespace {

using Kind = PTYProtocol::Kind;

struct ConnectionFixture : ::testing::Test {
    test::StreamPair pair;
    // Held by pointer so that a test can destroy the connection in the middle of a callback.
    std::unique_ptr<TerminalConnection> connection = std::make_unique<TerminalConnection>(pair.app);
    std::vector<PTYProtocol::Frame> frames;
    std::vector<std::string> disconnects;

    void SetUp() override {
        connection->onFrame = [this](const PTYProtocol::Frame& f) { frames.push_back(f); };
        connection->onDisconnect = [this](std::exception_ptr e) {
            try {
                // The error arrives as an exception_ptr, and rethrowing it is the way to reach its
                // message, which the tests compare word for word.
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                disconnects.push_back(x.what());
            }
        };
    }
    void peerWrites(std::string_view bytes) { ASSERT_EQ(pair.peer->writeAvailable(bytes), bytes.size()); }
    std::string peerReadsAll() {
        std::string all;
        // Reading stops at an empty optional as well as at an empty string, so this returns what
        // is waiting now and does not wait for more.
        while (std::optional<std::string> b = pair.peer->readAvailable()) {
            if (b->empty()) break;
            all += *b;
        }
        return all;
    }
};

TEST_F(ConnectionFixture, SplitFramesArriveOnceAndBatchesInOrder) {
    std::string one = PTYProtocol::Frame(Kind::output, std::string(20, 'a')).encoded();
    std::string two = PTYProtocol::Frame(Kind::exited, "{}").encoded();
    std::string three = PTYProtocol::Frame(Kind::displaced).encoded();
    peerWrites(one.substr(0, 7));
    // Gives the event loop a chance to read the seven bytes. Without these turns the check for no
    // frames would pass simply because nothing had been read.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frames.empty());
    // The tail of the first frame and two whole frames go out in one write, so one read can hold
    // the end of one frame and the start of others.
    peerWrites(one.substr(7) + two + three);
    ASSERT_TRUE(test::eventually([&] { return frames.size() == 3; }));
    EXPECT_EQ(frames[0].payload, std::string(20, 'a'));
    EXPECT_EQ(frames[1].kind, Kind::exited);
    EXPECT_EQ(frames[2].kind, Kind::displaced);
}

TEST_F(ConnectionFixture, ClosingInsideTheCallbackStopsTheRestOfTheBatch) {
    connection->onFrame = [this](const PTYProtocol::Frame& f) {
        frames.push_back(f);
        connection->close();
    };
    // Both frames go in one write, so the second can already be waiting when the callback closes
    // the connection.
    peerWrites(PTYProtocol::Frame(Kind::output, "1").encoded() + PTYProtocol::Frame(Kind::output, "2").encoded());
    ASSERT_TRUE(test::eventually([&] { return !frames.empty(); }));
    // One more turn, in which a second frame that was wrongly kept would show up.
    QCoreApplication::processEvents();
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_TRUE(disconnects.empty()); // an owner's close tells nobody
}

TEST_F(ConnectionFixture, ReleasingTheConnectionInsideTheCallbackIsSafe) {
    connection->onFrame = [this](const PTYProtocol::Frame& f) {
        // Recorded before the reset, because the reset destroys onFrame and may take this lambda
        // and its captured pointer with it.
        frames.push_back(f);
        connection.reset();
    };
    peerWrites(PTYProtocol::Frame(Kind::output, "1").encoded() + PTYProtocol::Frame(Kind::output, "2").encoded());
    ASSERT_TRUE(test::eventually([&] { return !frames.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(frames.size(), 1u);
}

TEST_F(ConnectionFixture, TheServiceGoingAwayIsOneDisconnectAndLaterSendsAreDropped) {
    ::shutdown(pair.peer->descriptor(), SHUT_RDWR);
    ASSERT_TRUE(test::eventually([&] { return !disconnects.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(disconnects, std::vector<std::string>{"后台终端连接已断开"});
    EXPECT_TRUE(connection->isClosed());
    // Sending after the end must neither throw nor report a second disconnect.
    connection->send(PTYProtocol::Frame(Kind::list));
    EXPECT_EQ(disconnects.size(), 1u);
}

TEST_F(ConnectionFixture, GarbageFromTheServiceEndsTheConnection) {
    // The length is given explicitly: built from the literal alone, the string would stop at the
    // first zero byte and be empty.
    peerWrites(std::string("\0\0\0\0", 4));
    ASSERT_TRUE(test::eventually([&] { return !disconnects.empty(); }));
    EXPECT_EQ(disconnects, std::vector<std::string>{"后台终端消息格式不正确"});
}

TEST_F(ConnectionFixture, WaitingInputIsCappedAndDrainsThroughAWriteNotifier) {
    // Fill the socket so that everything sent from now on waits in the connection.
    std::string filler(65536, 'x');
    // Writes to the stream directly, past the connection, until the socket takes no more.
    while (pair.app->writeAvailable(filler) > 0) {
    }
    // Four such frames make 4 x 1,049,600 = 4,198,400 bytes, which must equal the cap, so reaching
    // the cap is still allowed and going over it is not.
    const size_t payload = static_cast<size_t>(PTYProtocol::Frame::maxLength) - 5; // 1,049,600 bytes encoded
    for (int i = 0; i < 4; ++i) connection->send(PTYProtocol::Frame(Kind::input, std::string(payload, 'i')));
    EXPECT_TRUE(disconnects.empty());
    EXPECT_EQ(connection->outgoingSize(), TerminalConnection::outgoingLimit); // exactly at the cap
    EXPECT_TRUE(connection->isWaitingToWrite());

    // The peer reads: the notifier writes the rest and goes away once all is out.
    size_t received = 0;
    // Reading belongs inside the polled condition: the notifier can write only while the peer
    // keeps making room.
    ASSERT_TRUE(test::eventually([&] {
        received += peerReadsAll().size();
        return !connection->isWaitingToWrite() && connection->outgoingSize() == 0;
    }));
    connection->send(PTYProtocol::Frame(Kind::input, "after"));
    received += peerReadsAll().size();
    // At least, not exactly, because the filler bytes are counted too.
    EXPECT_GE(received, TerminalConnection::outgoingLimit);

    while (pair.app->writeAvailable(filler) > 0) {
    }
    for (int i = 0; i < 4; ++i) connection->send(PTYProtocol::Frame(Kind::input, std::string(payload, 'i')));
    // The queue is at the cap again after four frames, so even a one-byte payload goes over it and
    // ends the connection.
    connection->send(PTYProtocol::Frame(Kind::input, "1"));
    EXPECT_EQ(disconnects, std::vector<std::string>{"终端输入太多，请稍后再试"});
    EXPECT_TRUE(connection->isClosed());
}

TEST_F(ConnectionFixture, AFloodIsDeliveredOverSeveralTurnsInOrder) {
    // More than 32 reads of 32 KiB: the connection yields and comes back for the rest.
    const int count = 80;
    // Writes from a second thread, because 80 frames of 40,000 bytes come to over 3 MB. Writing
    // them here would keep the event loop from reading and making room.
    std::thread writer([&] {
        for (int i = 0; i < count; ++i) {
            std::string frame = PTYProtocol::Frame(Kind::output, std::to_string(i) + std::string(40000, '.')).encoded();
            size_t at = 0;
            while (at < frame.size()) at += pair.peer->writeAvailable(std::string_view(frame).substr(at));
        }
    });
    bool ok = test::eventually([&] { return frames.size() == static_cast<size_t>(count); });
    // Joined before the assertion, which returns from the test on failure; destroying a thread
    // that is still joinable terminates the program.
    writer.join();
    ASSERT_TRUE(ok);
    // Each payload starts with its number, so frame 12 must begin with "12" to be in its place.
    for (int i = 0; i < count; ++i) EXPECT_EQ(frames[i].payload.substr(0, std::to_string(i).size()), std::to_string(i));
}

} // namespace
} // namespace tovak
