// The service client against the built tovak-pty and against a stand-in service that misbehaves.
#include "TerminalFixtures.h"
#include "TovakCore/services/ServiceScanner.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tovak {
namespace {

using namespace std::chrono_literals;
using test::FakeService;
using test::ServiceFolder;
using Kind = PTYProtocol::Kind;
using FailureKind = TerminalService::OpenFailure::Kind;

// Builds a create request for a plain /bin/sh whose project root, working directory and HOME are
// all `root`. Each call draws a new random id, so two requests name the same session only when a
// test copies one, as the clash below does.
PTYProtocol::Create request(const std::string& root) {
    PTYProtocol::Create create;
    create.id = Uuid::random();
    create.projectRoot = root;
    create.cwd = root;
    create.env = {{"PATH", "/usr/bin:/bin"}, {"PS1", "$ "}, {"HOME", root}};
    create.argv = {"/bin/sh"};
    create.cols = 80;
    create.rows = 24;
    return create;
}

TEST(TerminalService, OnlyOpeningStartsTheService) {
    ServiceFolder f;
    const TerminalService& s = f.service;
    // With no service running, listing gives an empty result instead of throwing, and it must not
    // start the service as a side effect.
    TerminalService::Listing empty = s.listSessions();
    EXPECT_TRUE(empty.sessions.empty());
    EXPECT_FALSE(empty.sharesCoalition);
    EXPECT_NO_THROW(s.kill({Uuid::random()}));
    EXPECT_NO_THROW(s.shutdown(1, true));
    EXPECT_EQ(s.openExisting(Uuid::random()), std::nullopt);
    EXPECT_EQ(s.endpoint().connect(), nullptr); // still nothing listens

    PTYProtocol::Create create = request(f.folder.path());
    // The flag chooses between a new session (false) and a re-attach (true). This is the first
    // call here that may launch the service.
    TerminalService::OpenResult opened = s.openNow(create, false);
    ASSERT_TRUE(std::holds_alternative<TerminalService::Opened>(opened));
    PTYProtocol::Session info = std::get<TerminalService::Opened>(opened).info;
    EXPECT_EQ(info.id, create.id);
    EXPECT_GT(info.shellPid, 0);

    TerminalService::Listing listing = s.listSessions();
    ASSERT_EQ(listing.sessions.size(), 1u);
    EXPECT_EQ(listing.sessions[0].id, create.id);
    // The new shell enters its folder just after the service forked it.
    EXPECT_TRUE(test::eventually([&] {
        // The size is tested first so that `listed[0]` is not read from an empty list. The
        // expected folder is resolved because a temporary folder can be reached through a link.
        std::vector<TerminalService::ListedSession> listed = s.listedSessions();
        return listed.size() == 1 && listed[0].directory == ServiceScanner::realPath(f.folder.path());
    }));

    // A re-attach finds the session without creating one; an unknown id is created afresh.
    TerminalService::OpenResult again = s.openNow(create, true);
    ASSERT_TRUE(std::holds_alternative<TerminalService::Opened>(again));
    // The same shell pid shows that the re-attach reached the running shell and did not fork a
    // second one under the same id.
    EXPECT_EQ(std::get<TerminalService::Opened>(again).info.shellPid, info.shellPid);
    PTYProtocol::Create other = request(f.folder.path());
    ASSERT_TRUE(std::holds_alternative<TerminalService::Opened>(s.openNow(other, true)));
    EXPECT_EQ(s.listSessions().sessions.size(), 2u);

    // An id taken by another project's session is refused with the service's message.
    PTYProtocol::Create clash = create;
    // The clash keeps the id of `create` and changes only the project root, so the refusal can
    // come from nothing but the differing root.
    clash.projectRoot = "/elsewhere";
    TerminalService::OpenResult taken = s.openNow(clash, false);
    ASSERT_TRUE(std::holds_alternative<TerminalService::OpenFailure>(taken));
    EXPECT_EQ(std::get<TerminalService::OpenFailure>(taken).kind, FailureKind::rejected);
    EXPECT_EQ(std::get<TerminalService::OpenFailure>(taken).description, "终端编号已被使用");

    std::optional<TerminalService::Opened> existing = s.openExisting(other.id);
    ASSERT_TRUE(existing);
    EXPECT_EQ(existing->info.id, other.id);

    // Killing waits for the service to answer a list sent after the ids, so the next line can
    // expect an empty table without polling.
    s.kill({create.id, other.id});
    EXPECT_TRUE(s.listSessions().sessions.empty());
    s.shutdown(1, true);
    // Polled, because the service may need a moment after the shutdown call to stop listening.
    EXPECT_TRUE(test::eventually([&] { return s.endpoint().connect() == nullptr; }));
}

TEST(TerminalService, OpenDeliversOnTheContextThread) {
    ServiceFolder f;
    QObject context;
    // Filled by the callback and polled by the test with no lock, which works only because the
    // callback runs on the thread that owns `context`, the test's own.
    std::optional<TerminalService::OpenResult> result;
    f.service.open(request(f.folder.path()), false, &context, [&](TerminalService::OpenResult r) { result = std::move(r); });
    ASSERT_TRUE(test::eventually([&] { return result.has_value(); }));
    EXPECT_TRUE(std::holds_alternative<TerminalService::Opened>(*result));
}

TEST(TerminalService, WithoutHelperNothingStartsAndTheOpenIsUnavailable) {
    test::TempDir folder("pty-");
    // The missing second argument is the path of the helper to launch. Without it the open ends as
    // `unavailable`, the failure on which a card falls back to a local shell.
    TerminalService s(folder.path(), std::nullopt);
    TerminalService::OpenResult result = s.openNow(request(folder.path()), false);
    ASSERT_TRUE(std::holds_alternative<TerminalService::OpenFailure>(result));
    const auto& failure = std::get<TerminalService::OpenFailure>(result);
    EXPECT_EQ(failure.kind, FailureKind::unavailable);
    EXPECT_EQ(failure.description, "找不到 tovak-pty");
}

// A stand-in that answers hello with `version` and then does what `after` says.
void helloThen(PTYPeer& peer, std::int64_t version, const std::function<void(PTYPeer&)>& after) {
    // The client speaks first, so its hello is read before the answer goes out. When `after`
    // returns the conversation is over, which is how some cases below make the service hang up.
    PTYProtocol::Frame hello = peer.next(2s);
    if (hello.kind != Kind::hello) return;
    peer.send(PTYProtocol::Frame::json(Kind::hello, PTYProtocol::Hello{version, 0}), 1s);
    after(peer);
}

// One way of failing and what the caller must see. `rejected` means the service turned the request
// down; `uncertain` means the create had gone out and no usable answer came back, so a session may
// or may not exist.
struct Misbehaving {
    const char* name;
    std::int64_t version;
    std::function<void(PTYPeer&)> after;
    bool reattach;
    FailureKind expected;
    const char* description;
};

class MisbehavingService : public ::testing::TestWithParam<Misbehaving> {};

TEST_P(MisbehavingService, OpenFailsAsTheCardMustBeTold) {
    const Misbehaving& m = GetParam();
    test::TempDir folder("pty-");
    // No helper is given, so the only service the client can reach is the fake listening on the
    // same endpoint. The fake has to be set up before `openNow` connects.
    TerminalService s(folder.path(), std::nullopt);
    FakeService fake(s.endpoint(), [&](PTYPeer& peer) { helloThen(peer, m.version, m.after); });
    TerminalService::OpenResult result = s.openNow(request(folder.path()), m.reattach);
    ASSERT_TRUE(std::holds_alternative<TerminalService::OpenFailure>(result));
    const auto& failure = std::get<TerminalService::OpenFailure>(result);
    EXPECT_EQ(failure.kind, m.expected);
    EXPECT_EQ(failure.description, m.description);
}

// A re-attach first asks which sessions exist. The empty list tells the client its id is unknown,
// so it goes on to create the session.
void answerList(PTYPeer& peer) {
    if (peer.next(2s).kind == Kind::list)
        peer.send(PTYProtocol::Frame::json(Kind::sessions, std::vector<PTYProtocol::Session>{}), 1s);
}

// Versions 2 and 0 are both refused, so a newer and an older service fail alike. Those two rows do
// nothing after hello because the client gives up there; the rows that get further answer with
// version 1.
const Misbehaving misbehaving[] = {
    {"version2", 2, [](PTYPeer&) {}, false, FailureKind::rejected, "后台终端服务版本不兼容"},
    {"version0_reattach", 0, [](PTYPeer&) {}, true, FailureKind::rejected, "后台终端服务版本不兼容"},
    {"failure_frame", 1,
     [](PTYPeer& peer) {
         // Takes the create off the stream first, so that the failure is the answer to it.
         peer.next(2s);
         peer.send(PTYProtocol::Frame::json(Kind::failure, std::string_view("后台终端数量已达上限")), 1s);
     },
     false, FailureKind::rejected, "后台终端数量已达上限"},
    {"closes_after_create", 1, [](PTYPeer& peer) { peer.next(2s); }, false, FailureKind::uncertain,
     "后台终端连接已断开"},
    {"answers_create_wrongly", 1,
     [](PTYPeer& peer) {
         // The answer is a well-formed frame of the wrong kind. The create was already delivered,
         // so the outcome is uncertain and not rejected.
         peer.next(2s);
         peer.send(PTYProtocol::Frame(Kind::sessions, "[]"), 1s);
     },
     false, FailureKind::uncertain, "后台终端消息格式不正确"},
    {"reattach_list_then_close", 1,
     [](PTYPeer& peer) {
         // The list is answered properly and the connection drops only after the create that
         // follows, which makes a re-attach as uncertain as a plain open.
         answerList(peer);
         peer.next(2s);
     },
     true, FailureKind::uncertain, "后台终端连接已断开"},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so new rows must follow that.
INSTANTIATE_TEST_SUITE_P(Cases, MisbehavingService, ::testing::ValuesIn(misbehaving),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalService, AnotherVersionFailsListingAndAGuardedShutdownSendsNothing) {
    test::TempDir folder("pty-");
    TerminalService s(folder.path(), std::nullopt);
    std::atomic<int> shutdowns{0};
    FakeService fake(s.endpoint(), [&](PTYPeer& peer) {
        helloThen(peer, 2, [&](PTYPeer& p) {
            try {
                // When the client hangs up after seeing version 2, `next` throws. That is expected
                // for the listing and the refused shutdown, so it is swallowed and only a real
                // shutdown frame is counted.
                if (p.next(1s).kind == Kind::shutdown) ++shutdowns;
            } catch (...) {
            }
        });
    });
    try {
        s.listSessions();
        FAIL() << "listing an incompatible service succeeded";
    } catch (const PTYProtocol::Failure& f) {
        EXPECT_EQ(f.kind(), PTYProtocol::Failure::Case::incompatible);
        // The failure carries the peer's hello, which tells the caller the version a later
        // shutdown has to name.
        EXPECT_EQ(f.peerHello()->protocolVersion, 2);
    }
    // The first argument is the version the caller believes is running. The fake says 2, so 3
    // throws before a shutdown frame is sent, while 2 on the next line goes through. The count of
    // 1 tells the two apart.
    EXPECT_THROW(s.shutdown(3, false), PTYProtocol::Failure);
    EXPECT_NO_THROW(s.shutdown(2, false)); // the restart of an old service: it goes away
    EXPECT_EQ(shutdowns.load(), 1);
}

TEST(TerminalService, KillSendsEveryIdBeforeOneListAndSkipsExitedFrames) {
    test::TempDir folder("pty-");
    TerminalService s(folder.path(), std::nullopt);
    std::vector<Kind> seen;
    FakeService fake(s.endpoint(), [&](PTYPeer& peer) {
        helloThen(peer, 1, [&](PTYPeer& p) {
            for (;;) {
                PTYProtocol::Frame frame = p.next(2s);
                // The list is recorded before it is answered, and `kill` waits for that answer, so
                // `seen` is complete once `kill` returns.
                seen.push_back(frame.kind);
                // Each kill is answered with an exit notice, so three of them lie ahead of the
                // session list and the client has to read past them.
                if (frame.kind == Kind::kill)
                    p.send(PTYProtocol::Frame::json(Kind::exited, PTYProtocol::Exit{frame.decode<Uuid>(), 0}), 1s);
                if (frame.kind == Kind::list) {
                    p.send(PTYProtocol::Frame::json(Kind::sessions, std::vector<PTYProtocol::Session>{}), 1s);
                    return;
                }
            }
        });
    });
    EXPECT_NO_THROW(s.kill({Uuid::random(), Uuid::random(), Uuid::random()}));
    EXPECT_EQ(seen, (std::vector<Kind>{Kind::kill, Kind::kill, Kind::kill, Kind::list}));
}

TEST(TerminalService, ShutdownAnsweredWithAFrameIsMalformed) {
    test::TempDir folder("pty-");
    TerminalService s(folder.path(), std::nullopt);
    FakeService fake(s.endpoint(), [&](PTYPeer& peer) {
        helloThen(peer, 1, [](PTYPeer& p) {
            // The proper end of a shutdown is the connection closing. Even a valid frame in its
            // place counts as malformed.
            p.next(2s);
            p.send(PTYProtocol::Frame(Kind::sessions, "[]"), 1s);
        });
    });
    try {
        s.shutdown(1, true);
        FAIL();
    } catch (const PTYProtocol::Failure& f) {
        EXPECT_EQ(f.description(), "后台终端消息格式不正确");
    }
}

TEST(TerminalService, CommandSummary) {
    using S = std::optional<std::string>;
    // Only the program is cut to its last path component; the arguments stay as they are.
    EXPECT_EQ(TerminalService::commandSummary(std::vector<std::string>{"/opt/homebrew/bin/node", "server.js", "--port", "3000"}),
              S("node server.js --port 3000"));
    // A program without arguments gives no summary, and neither does an empty program name.
    EXPECT_EQ(TerminalService::commandSummary(std::vector<std::string>{"/bin/zsh"}), std::nullopt);
    EXPECT_EQ(TerminalService::commandSummary(std::vector<std::string>{"", "x"}), std::nullopt);
    // A run of whitespace becomes one space, so the newline, tab and two spaces between `a` and
    // `b` shrink to a single one.
    EXPECT_EQ(TerminalService::commandSummary(std::vector<std::string>{"sh", "-c", "echo a\n\t  b"}), S("sh -c echo a b"));
    // Holds 57 characters: with "a " in front and "y" behind, the summary is 2 + 57 + 1 = 60 long,
    // the greatest length that is kept whole.
    std::string sixty(57, 'x');
    EXPECT_EQ(TerminalService::commandSummary(std::vector<std::string>{"a", sixty + "y"}), S("a " + sixty + "y"));
    std::string over = "a " + sixty + "yz"; // 61 characters
    // At 61 characters the summary is cut to its first 59 and an ellipsis, which makes 60 again.
    EXPECT_EQ(TerminalService::commandSummary(std::vector<std::string>{"a", sixty + "yz"}),
              S(over.substr(0, 59) + "\u2026"));
    EXPECT_EQ(TerminalService::commandSummary(std::vector<std::string>{"a", "中文中文"}), S("a 中文中文"));
    // The overload that takes a process id accepts a missing one and gives no summary.
    EXPECT_EQ(TerminalService::commandSummary(std::optional<std::int32_t>()), std::nullopt);
}

} // namespace
} // namespace tovak
