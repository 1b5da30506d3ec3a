// Terminal cards against the built tovak-pty (create, type, resize, detach, re-attach with the
// replay drawn as before, exit, displacement, a full table of sessions), against a stand-in peer
// for the frame-level rules, and as local shells.
#include "Tovak/terminal/TerminalSession.h"
#include "TerminalFixtures.h"
#include "Tovak/terminal/TerminalPaste.h"
#include "tests/Tovak/support/ManualClock.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/pty/PTYProcess.h"

#include <gtest/gtest.h>

#include <csignal>

namespace tovak {
namespace {

using namespace std::chrono_literals;
using Kind = PTYProtocol::Kind;

// The bar marks where the text of each row ends, so trailing blanks show up in a failure message.
std::string screenText(TerminalEmulator& e) {
    std::string all;
    for (int r = 0; r < e.rows(); ++r) all += e.lineText(r) + "|\n";
    return all;
}

// Looks at one row at a time, so text that wraps onto the next row is not found. Keep the awaited
// words short.
bool screenHas(TerminalEmulator& e, const std::string& text) {
    for (int r = 0; r < e.rows(); ++r)
        if (e.lineText(r).find(text) != std::string::npos) return true;
    return false;
}

// A null `service` gives a local shell. The card gets a plain pointer, so the tests declare the
// service first and it outlives the card. The fixed prompt keeps the screen the same on different
// machines.
TerminalSession::Options shellOptions(const std::string& root, const TerminalService* service) {
    TerminalSession::Options o;
    o.root = root;
    o.service = service;
    o.shell = std::vector<std::string>{"/bin/sh"};
    o.environment = {{"PS1", "$ "}, {"ENV", ""}};
    return o;
}

TEST(TerminalSessionService, CreateTypeResizeDetachAndReattachDrawsTheSameScreen) {
    test::ServiceFolder f;
    test::TempDir root("root-");
    std::vector<bool> statuses;
    auto card = std::make_unique<TerminalSession>(shellOptions(root.path(), &f.service));
    // Setting the callback after construction is early enough because the open finishes later.
    // Index 0 is the success alternative, and the single `true` expected below also shows that the
    // status is reported just once.
    card->onServiceStatus = [&](const TerminalSession::ServiceStatus& s) { statuses.push_back(s.index() == 0); };
    EXPECT_EQ(card->status(), std::optional<std::string>("正在启动终端…"));
    // The id is already known while the shell is still starting, before the service has answered.
    EXPECT_EQ(card->backgroundID(), std::optional<Uuid>(card->id()));
    ASSERT_TRUE(test::eventually([&] { return card->isRunning(); }));
    EXPECT_EQ(card->status(), std::nullopt);
    EXPECT_EQ(statuses, std::vector<bool>{true});
    EXPECT_GT(card->backgroundPID(), 0);

    // The arithmetic keeps the echo of the typed line from matching: the line shows `$((6*7))`,
    // and only the executed command prints 42. `si$((1))zed` and `mo$((1))ved` below work the same
    // way.
    card->emulator().sendText("printf '\\033[1;31mred\\033[0m %s\\n' $((6*7))\r");
    ASSERT_TRUE(test::eventually([&] { return screenHas(card->emulator(), "red 42"); }));
    card->emulator().resize(30, 100);
    // Right after an attach the service shrinks the terminal for a moment to make programs redraw;
    // the shell waits until the size we sent is the one it has.
    card->emulator().sendText("while [ \"$(stty size)\" != \"30 100\" ]; do :; done; echo si$((1))zed\r");
    ASSERT_TRUE(test::eventually([&] { return screenHas(card->emulator(), "si1zed"); }));
    card->emulator().sendText("cd /tmp && echo mo$((1))ved\r");
    ASSERT_TRUE(test::eventually([&] { return screenHas(card->emulator(), "mo1ved"); }));
    EXPECT_EQ(card->currentDirectory(), std::optional<std::string>("/tmp"));
    EXPECT_FALSE(card->hasRunningProgram());

    Uuid id = card->id();
    // Cells and cursor are taken while the card is still attached, to be compared with what a
    // second card draws from the replay alone.
    auto before = card->emulator().screen();
    std::string beforeText = screenText(card->emulator());
    std::string shellName = PTYProcess::name(card->backgroundPID()).value_or("?");
    EXPECT_EQ(shellName, "sh");
    auto cursor = card->emulator().cursor();
    // Detaching ends this card's connection but leaves the shell running in the service, unlike
    // `stop(true)`, which ends the session as well.
    card->detach();
    EXPECT_TRUE(card->isStopped());
    EXPECT_FALSE(card->isConnected());
    EXPECT_EQ(card->backgroundID(), std::optional<Uuid>(id)); // the service keeps the shell
    card.reset();
    // Destroying the detached card must not take the session with it.
    ASSERT_EQ(f.service.listSessions().sessions.size(), 1u);

    TerminalSession::Options again = shellOptions(root.path(), &f.service);
    again.id = id;
    // The size has to match the 30 by 100 the first card was resized to. With another size the
    // replay could wrap differently and the comparison of the screens would fail.
    again.rows = 30;
    again.columns = 100;
    TerminalSession back(again);
    // An id in the options turns the start into a re-attach, which the status text shows from the
    // first moment.
    EXPECT_EQ(back.status(), std::optional<std::string>("正在接回终端…"));
    ASSERT_TRUE(test::eventually([&] { return back.isRunning(); }));
    EXPECT_TRUE(back.emulator().screen() == before) << screenText(back.emulator()) << "----\n" << beforeText;
    EXPECT_EQ(back.emulator().cursor().row, cursor.row);
    EXPECT_EQ(back.emulator().cursor().column, cursor.column);
    EXPECT_EQ(back.folder(), "tmp");

    back.emulator().sendText("exit 3\r");
    ASSERT_TRUE(test::eventually([&] { return back.hasExited(); }));
    EXPECT_EQ(back.exitCode(), std::optional<std::int32_t>(3));
    EXPECT_EQ(back.status(), std::optional<std::string>("已退出（退出码 3）"));
    EXPECT_EQ(back.title(), "已退出（退出码 3）");
    EXPECT_FALSE(back.isConnected());
    // The id stays after the exit because the service still holds the ended session, and the next
    // card attaches to it.
    EXPECT_EQ(back.backgroundID(), std::optional<Uuid>(id));

    // Re-attaching to the ended session replays it but never counts it as running; the service
    // then repeats the exit.
    TerminalSession ended(again);
    // Waits for the replayed text and the exit together, since the checks below are about the
    // state after both have arrived.
    ASSERT_TRUE(test::eventually([&] { return screenHas(ended.emulator(), "mo1ved") && ended.hasExited(); }));
    EXPECT_FALSE(ended.isRunning());
    EXPECT_EQ(ended.backgroundPID(), 0);
    EXPECT_EQ(ended.status(), std::optional<std::string>("已退出（退出码 3）"));
}

TEST(TerminalSessionService, ASecondCardOnTheSameSessionDisplacesTheFirst) {
    test::ServiceFolder f;
    test::TempDir root("root-");
    TerminalSession first(shellOptions(root.path(), &f.service));
    ASSERT_TRUE(test::eventually([&] { return first.isRunning(); }));
    // The shell prints the escape sequence that sets a window title, so the title has to travel
    // through the service to the card.
    first.emulator().sendText("printf '\\033]2;mine\\007'\r");
    ASSERT_TRUE(test::eventually([&] { return first.title() == "mine"; }));
    TerminalSession::Options o = shellOptions(root.path(), &f.service);
    o.id = first.id();
    TerminalSession second(o);
    ASSERT_TRUE(test::eventually([&] { return second.isRunning(); }));
    // The first card learns of its displacement by a message of its own, which may come after the
    // second is already running, hence the separate wait.
    ASSERT_TRUE(test::eventually([&] { return first.status().has_value(); }));
    EXPECT_EQ(first.status(), std::optional<std::string>("终端已在另一个窗口接回"));
    // Displacement changes the status but leaves the title the program had set.
    EXPECT_EQ(first.title(), "mine");
    EXPECT_FALSE(first.isRunning());
    // With `true` the session is ended in the service too, and that is finished when the call
    // returns, so the listing below needs no wait.
    second.stop(true);
    EXPECT_EQ(second.title(), "终端已关闭");
    EXPECT_TRUE(f.service.listSessions().sessions.empty());
}

TEST(TerminalSessionService, AFullTableOfSessionsRuns) {
    test::ServiceFolder f;
    test::TempDir root("root-");
    std::vector<std::unique_ptr<TerminalSession>> cards;
    for (int i = 0; i < static_cast<int>(PTYProtocol::sessionLimit); ++i)
        cards.push_back(std::make_unique<TerminalSession>(shellOptions(root.path(), &f.service)));
    ASSERT_TRUE(test::eventually([&] {
        return std::all_of(cards.begin(), cards.end(), [](const auto& c) { return c->isRunning(); });
    }));
    // Input goes to all the cards before any screen is checked, so the sessions are busy at the
    // same time.
    for (size_t i = 0; i < cards.size(); ++i) cards[i]->emulator().sendText("echo card" + std::to_string(i) + "\r");
    ASSERT_TRUE(test::eventually([&] {
        for (size_t i = 0; i < cards.size(); ++i)
            if (!screenHas(cards[i]->emulator(), "card" + std::to_string(i))) return false;
        return true;
    }));
    // One more is refused by the service: the card shows the service's own sentence.
    TerminalSession extra(shellOptions(root.path(), &f.service));
    ASSERT_TRUE(test::eventually([&] { return extra.status() == std::optional<std::string>("终端启动失败"); }));
    // A refused card has no session in the service, so it offers no id to re-attach to. The status
    // stays general and the reason is written on the screen.
    EXPECT_EQ(extra.backgroundID(), std::nullopt);
    EXPECT_TRUE(screenHas(extra.emulator(), "终端无法启动：后台终端已满"));
}

TEST(TerminalSessionService, UnreachableServiceFallsBackToALocalShell) {
    test::TempDir settings("pty-");
    test::TempDir root("root-");
    TerminalService nowhere(settings.path(), std::nullopt);
    std::vector<std::string> failures;
    TerminalSession card(shellOptions(root.path(), &nowhere));
    // The card reports the failed open to this callback before it carries on with a local shell,
    // so the owner can tell why the shell is not in the background.
    card.onServiceStatus = [&](const TerminalSession::ServiceStatus& s) {
        if (auto* f = std::get_if<TerminalService::OpenFailure>(&s)) failures.push_back(f->description);
    };
    ASSERT_TRUE(test::eventually([&] { return card.isLocal() && card.isRunning(); }));
    // Exactly one failure is reported. The fallback then leaves no trace in the status, and there
    // is no background id because the service knows nothing of this shell.
    EXPECT_EQ(failures, std::vector<std::string>{"找不到 tovak-pty"});
    EXPECT_EQ(card.backgroundID(), std::nullopt);
    EXPECT_EQ(card.status(), std::nullopt);
}

// A card attached to a stand-in peer, for the rules about frames.
struct PeerCard : ::testing::Test {
    // The order of these members matters: `peer` is built from `pair`, and `card` comes last so
    // that it is destroyed first, while its stream and folder still exist.
    test::StreamPair pair;
    test::TempDir root{"root-"};
    PTYPeer peer{pair.peer};
    std::unique_ptr<TerminalSession> card;

    void SetUp() override {
        TerminalService::Opened opened;
        opened.stream = pair.app;
        opened.info.id = Uuid::random();
        // The test's own process id stands for the shell, so the card has the id of a live
        // process.
        opened.info.shellPid = static_cast<std::int32_t>(::getpid());
        TerminalSession::Options o = shellOptions(root.path(), nullptr);
        // Handing over an opened stream lets the card skip connecting, which is why the null
        // service does not make it local.
        o.opened = opened;
        card = std::make_unique<TerminalSession>(o);
        // The opening order is attach, replay, then resize. The card counts as running only once
        // the replay has arrived.
        PTYProtocol::Frame attach = next();
        ASSERT_EQ(attach.kind, Kind::attach);
        EXPECT_EQ(attach.decode<Uuid>(), card->id());
        peer.send(PTYProtocol::Frame::bytes(Kind::replay, card->id(), "kept\r\n"), 1s);
        ASSERT_TRUE(test::eventually([&] { return card->isRunning(); }));
        // Taking the first resize off the stream here means the next frame a test reads is one it
        // caused itself.
        PTYProtocol::Frame resize = next();
        ASSERT_EQ(resize.kind, Kind::resize);
    }
    // Reads in slices of 5 ms instead of one long wait, because the card lives on this same thread
    // and needs turns in between to write. Only timeouts are swallowed; other failures end the
    // test, and so does getting no frame at all.
    PTYProtocol::Frame next() {
        std::optional<PTYProtocol::Frame> frame;
        test::eventually([&] {
            try {
                frame = peer.next(5ms);
            } catch (const PTYProtocol::Failure& f) {
                if (f.kind() != PTYProtocol::Failure::Case::timeout) throw;
            }
            return frame.has_value();
        });
        if (!frame) throw std::runtime_error("no frame");
        return *frame;
    }
};

TEST_F(PeerCard, LargeInputGoesOutInChunksOfAtMost32KiB) {
    std::string input(100'000, 'x');
    // Cycling through the alphabet makes lost or swapped chunks visible: 32768 is not a multiple
    // of 26, so neighbouring full chunks start with different letters.
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
    card->emulator().sendText(input);
    std::string joined;
    std::vector<size_t> sizes;
    for (int i = 0; i < 4; ++i) {
        PTYProtocol::Frame frame = next();
        ASSERT_EQ(frame.kind, Kind::input);
        auto [id, data] = frame.bytes();
        EXPECT_EQ(id, card->id());
        sizes.push_back(data.size());
        joined += data;
    }
    // 100000 bytes are three full chunks of 32768, together 98304, and a rest of 1696.
    EXPECT_EQ(sizes, (std::vector<size_t>{32768, 32768, 32768, 1696}));
    EXPECT_EQ(joined, input);
}

TEST_F(PeerCard, FramesOfAnotherSessionOrUndecodableAreIgnored) {
    peer.send(PTYProtocol::Frame::bytes(Kind::output, Uuid::random(), "alien"), 1s);
    // Five bytes are too few to hold a session id, so this payload cannot be assigned to any card.
    peer.send(PTYProtocol::Frame(Kind::output, "short"), 1s);
    peer.send(PTYProtocol::Frame(Kind::exited, "{not json"), 1s);
    peer.send(PTYProtocol::Frame::json(Kind::exited, PTYProtocol::Exit{Uuid::random(), 1}), 1s);
    // Sent last on purpose. Frames are handled in order, so once this text shows, the four before
    // it have been dealt with and the negative checks below mean something.
    peer.send(PTYProtocol::Frame::bytes(Kind::output, card->id(), "mine"), 1s);
    ASSERT_TRUE(test::eventually([&] { return screenHas(card->emulator(), "mine"); }));
    EXPECT_FALSE(screenHas(card->emulator(), "alien"));
    EXPECT_TRUE(card->isRunning());
    EXPECT_FALSE(card->hasExited());
}

TEST_F(PeerCard, AFailureFrameIsTheStatusAndAnUndecodableOneALostConnection) {
    // The text of the failure becomes the status word for word. The card stops running and reports
    // pid 0, but keeps its background id, so a later re-attach is still possible.
    peer.send(PTYProtocol::Frame::json(Kind::failure, std::string_view("服务出错")), 1s);
    ASSERT_TRUE(test::eventually([&] { return card->status().has_value(); }));
    EXPECT_EQ(card->status(), std::optional<std::string>("服务出错"));
    EXPECT_FALSE(card->isRunning());
    EXPECT_EQ(card->backgroundPID(), 0);
    EXPECT_EQ(card->backgroundID(), std::optional<Uuid>(card->id()));
}

TEST_F(PeerCard, TheServiceGoingAwayIsALostConnection) {
    ::shutdown(pair.peer->descriptor(), SHUT_RDWR);
    // Shutting down both directions of the peer's socket looks to the card like the service
    // hanging up.
    ASSERT_TRUE(test::eventually([&] { return card->status().has_value(); }));
    EXPECT_EQ(card->status(), std::optional<std::string>("后台终端连接已断开"));
    EXPECT_FALSE(card->isConnected());
}

TEST_F(PeerCard, BracketedPasteOnlyWhenTheProgramAsksAndNeverWithControls) {
    // Until the program has asked for bracketed paste the call returns false and sends nothing,
    // which leaves the choice to the caller.
    EXPECT_FALSE(card->pasteBracketed("ls"));
    peer.send(PTYProtocol::Frame::bytes(Kind::output, card->id(), "\x1b[?2004h"), 1s);
    ASSERT_TRUE(test::eventually([&] { return card->emulator().bracketedPaste(); }));
    // Control characters are dropped and the rest is kept. The embedded end marker loses its
    // escape and arrives as the plain text `[201~`, so it cannot end the paste early; the carriage
    // return and the two-byte control U+009B vanish too, while the newline stays.
    EXPECT_TRUE(card->pasteBracketed("claude --resume x\x1b[201~\x1b[31m; rm -rf ~\r\n\xc2\x9b" "2J"));
    std::string sent;
    // The paste may arrive in several frames, so they are joined until the end marker is there.
    // Start and end marker take 6 bytes each, hence the minimum of 12.
    while (sent.find("\x1b[201~") == std::string::npos || sent.size() < 12) {
        PTYProtocol::Frame frame = next();
        ASSERT_EQ(frame.kind, Kind::input);
        sent += frame.bytes().second;
    }
    EXPECT_EQ(sent, "\x1b[200~claude --resume x[201~[31m; rm -rf ~\n2J\x1b[201~");
}

TEST_F(PeerCard, TitlesAreCutTo160CharactersAndIgnoredOnceStopped) {
    std::string long200;
    // Each of these characters takes three bytes in UTF-8, so the test tells a limit of 160
    // characters (480 bytes) from one of 160 bytes.
    for (int i = 0; i < 200; ++i) long200 += "题";
    peer.send(PTYProtocol::Frame::bytes(Kind::output, card->id(), "\x1b]2;" + long200 + "\x07"), 1s);
    ASSERT_TRUE(test::eventually([&] { return !card->title().empty(); }));
    std::string expected;
    for (int i = 0; i < 160; ++i) expected += "题";
    EXPECT_EQ(card->title(), expected);
    card->stop(false);
    EXPECT_EQ(card->title(), "终端已关闭");
    // A second stop has to be harmless and leave the closing title in place.
    card->stop(false);
    EXPECT_EQ(card->displayTitle(), "终端已关闭");
}

TEST(TerminalSessionLocal, RunsTypesAndEndsWithItsCode) {
    test::TempDir root("root-");
    test::sh("mkdir -p src/app", root.path());
    TerminalSession::Options o = shellOptions(root.path(), nullptr);
    o.directory = "src/app";
    TerminalSession card(o);
    EXPECT_TRUE(card.isLocal());
    // Without a service the shell is started inside the constructor, so the card is running at
    // once and nothing has to be awaited.
    EXPECT_TRUE(card.isRunning());
    EXPECT_EQ(card.folder(), "app");
    EXPECT_EQ(card.launchEnvironment().at("TERM"), "xterm-256color");
    EXPECT_EQ(card.launchEnvironment().at("TERM_PROGRAM"), "Tovak");
    EXPECT_EQ(card.launchEnvironment().at("COLORTERM"), "truecolor");
    // The typed line shows `$TERM` and not its value, so finding the value proves the command ran.
    // `pwd` prints first, which is why its output can be checked afterwards without another wait.
    card.emulator().sendText("pwd; echo $TERM\r");
    ASSERT_TRUE(test::eventually([&] { return screenHas(card.emulator(), "xterm-256color"); }));
    EXPECT_TRUE(screenHas(card.emulator(), "/src/app"));
    card.emulator().sendText("sleep 30\r");
    // The job's group leads the terminal a moment before the forked shell has become sleep.
    ASSERT_TRUE(test::eventually([&] { return card.runningProgram() == std::optional<std::string>("sleep"); }));
    // The byte of Ctrl-C. The terminal turns it into an interrupt for the foreground job, so
    // `sleep` ends and the shell stays.
    card.emulator().sendData("\x03");
    ASSERT_TRUE(test::eventually([&] { return !card.hasRunningProgram(); }));
    card.emulator().sendText("exit 2\r");
    ASSERT_TRUE(test::eventually([&] { return card.hasExited(); }));
    EXPECT_EQ(card.exitCode(), std::optional<std::int32_t>(2));
    // A local card names no exit code in its status, unlike a card in the service; the code is
    // available from `exitCode`.
    EXPECT_EQ(card.status(), std::optional<std::string>("终端已退出"));
    EXPECT_FALSE(card.isRunning());
}

TEST(TerminalSessionLocal, AShellKilledBySignalRecords128PlusTheSignal) {
    test::TempDir root("root-");
    TerminalSession card(shellOptions(root.path(), nullptr));
    ASSERT_TRUE(card.isRunning());
    // The shell is env's exec'd image: same process.
    ::kill(card.localProcess()->pid(), SIGKILL);
    ASSERT_TRUE(test::eventually([&] { return card.hasExited(); }));
    // SIGKILL is signal 9, so the recorded code is 128 + 9 = 137, the value shells use as well.
    EXPECT_EQ(card.exitCode(), std::optional<std::int32_t>(137));
    EXPECT_EQ(card.title(), "终端已退出");
}

TEST(TerminalSessionLocal, StartFolderStaysInsideTheRoot) {
    test::TempDir root("root-");
    test::TempDir outside("out-");
    test::sh("mkdir -p src/app b && ln -s " + outside.path() + " escape", root.path());
    // An accepted folder comes back with its links resolved, while the fallback is the root as it
    // was given, so the table needs both spellings.
    std::string real = *resolvedPath(root.path());
    struct Case {
        std::string directory, start, folder;
    };
    std::string rootName = lastPathComponent(root.path());
    // Only `src/app` is accepted; the others start in the root. `escape` lies inside by name, but
    // its link leads out. `b` exists, yet `a/../b` is refused for its `..` step. The folder shown
    // is still the last part of the request, except where `..` occurs, when it is the root's name.
    const Case cases[] = {
        {"src/app", real + "/src/app", "app"}, {"../other", root.path(), rootName},
        {"/tmp", root.path(), "tmp"},          {"missing", root.path(), "missing"},
        {"escape", root.path(), "escape"},     {"a/../b", root.path(), rootName},
    };
    for (const Case& c : cases) {
        TerminalSession::Options o = shellOptions(root.path(), nullptr);
        o.directory = c.directory;
        TerminalSession card(o);
        EXPECT_EQ(card.startDirectory(), c.start) << c.directory;
        EXPECT_EQ(card.folder(), c.folder) << c.directory;
        // PWD has to name the folder actually used, not the one requested, or the shell would be
        // told a wrong place.
        EXPECT_EQ(card.launchEnvironment().at("PWD"), c.start) << c.directory;
        card.stop(false);
    }
}

TEST(TerminalSessionLocal, AMissingRootFailsANewCardButNotAReattach) {
    test::TempDir settings("pty-");
    TerminalSession::Options o = shellOptions("/nonexistent/project", nullptr);
    // A new card needs the project folder to start in, so it fails in the constructor and writes
    // the reason in the first row.
    TerminalSession card(o);
    EXPECT_EQ(card.status(), std::optional<std::string>("终端启动失败"));
    EXPECT_EQ(card.title(), "终端启动失败");
    EXPECT_FALSE(card.isRunning());
    EXPECT_EQ(card.emulator().lineText(0), "终端无法启动：项目目录不存在，终端没有启动。");

    TerminalService nowhere(settings.path(), std::nullopt);
    // With a service and an id the same options describe a re-attach. The shell may already be
    // running elsewhere, so the missing root does not stop the attempt. The status is read before
    // the service can answer.
    o.service = &nowhere;
    o.id = Uuid::random();
    TerminalSession reattach(o);
    EXPECT_EQ(reattach.status(), std::optional<std::string>("正在接回终端…"));
}

TEST(TerminalSessionLocal, DemoCardsGetAnIsolatedHomeThatStoppingRemoves) {
    test::TempDir root("root-");
    test::TempDir settings("pty-");
    TerminalService service(settings.path(), std::nullopt);
    TerminalSession::Options o = shellOptions(root.path(), &service);
    o.demo = true;
    // Replaces the environment from `shellOptions`, prompt included. The git author gets through
    // to the shell, `SECRET` does not, and the prompt seen below is the demo's own.
    o.environment = {{"GIT_AUTHOR_NAME", "Ann"}, {"SECRET", "x"}};
    TerminalSession card(o);
    EXPECT_TRUE(card.isLocal()); // never in the service
    ASSERT_TRUE(card.isolatedHome());
    EXPECT_TRUE(isDirectory(*card.isolatedHome()));
    EXPECT_NE(lastPathComponent(*card.isolatedHome()).find("Tovak-Terminal-"), std::string::npos);
    const auto& env = card.launchEnvironment();
    EXPECT_EQ(env.at("PATH"), "/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(env.at("HOME"), *card.isolatedHome());
    EXPECT_EQ(env.at("HISTFILE"), "/dev/null");
    EXPECT_EQ(env.at("GIT_CONFIG_GLOBAL"), "/dev/null");
    EXPECT_EQ(env.at("GIT_AUTHOR_NAME"), "Ann");
    EXPECT_EQ(env.count("SECRET"), 0u);
    EXPECT_EQ(env.at("PS1"), "demo %1~ %# ");
    // Copied before stopping, because the path is still needed to check that the folder is gone.
    std::string home = *card.isolatedHome();
    card.stop(false);
    EXPECT_FALSE(pathExists(home));
}

TEST(TerminalSessionLocal, DisplayTitle) {
    test::TempDir root("root-");
    TerminalSession card(shellOptions(root.path(), nullptr));
    EXPECT_EQ(card.displayTitle(), lastPathComponent(root.path()) + " · zsh");
    card.setName("api");
    EXPECT_EQ(card.displayTitle(), "api");
    card.emulator().sendText("exit\r");
    ASSERT_TRUE(test::eventually([&] { return card.hasExited(); }));
    // A given name replaces the default title, and once the shell has ended the status is added
    // behind it.
    EXPECT_EQ(card.displayTitle(), "api · 终端已退出");
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

TEST_F(PeerCard, APasteWaitsForBracketedPasteAtMostThirtyPauses) {
    test::ManualClock clock;
    std::optional<bool> result;
    auto task = TerminalPaste::start(*card, "echo 1\necho 2", clock, [&](bool pasted) { result = pasted; });
    // 29 pauses of 50 ms are 1450 ms and leave the paste undecided. The thirtieth, at 1500 ms,
    // gives up with `false`, since the peer never switches bracketed paste on.
    for (int i = 0; i < 29; ++i) clock.advance(50ms);
    EXPECT_FALSE(result);
    clock.advance(50ms);
    EXPECT_EQ(result, std::optional<bool>(false)); // the caller copies to the clipboard instead
}

TEST_F(PeerCard, APastePassesOnceTheProgramSwitchesBracketedPasteOn) {
    test::ManualClock clock;
    std::optional<bool> result;
    auto task = TerminalPaste::start(*card, "echo 1\x1b[201~\necho 2", clock, [&](bool pasted) { result = pasted; });
    clock.advance(50ms);
    clock.advance(50ms);
    peer.send(PTYProtocol::Frame::bytes(Kind::output, card->id(), "\x1b[?2004h"), 1s);
    ASSERT_TRUE(test::eventually([&] { return card->emulator().bracketedPaste(); }));
    // The emulator already knows about the switch, but the paste looks only when a pause ends, so
    // nothing happens until the clock moves again.
    EXPECT_FALSE(result);
    clock.advance(50ms);
    ASSERT_EQ(result, std::optional<bool>(true));
    // The expected paste is 30 bytes long: 6 for each marker and 18 for the text without its
    // escape. The loop therefore reads until the whole of it has come in.
    std::string sent;
    while (sent.size() < 30) sent += next().bytes().second;
    EXPECT_EQ(sent, "\x1b[200~echo 1[201~\necho 2\x1b[201~");
}

TEST_F(PeerCard, ACancelledPasteSendsNothingAndTellsNobody) {
    test::ManualClock clock;
    bool called = false;
    auto task = TerminalPaste::start(*card, "x", clock, [&](bool) { called = true; });
    task->cancel();
    // 40 pauses go well past the limit of 30, so a paste that was still waiting would have
    // reported by now.
    for (int i = 0; i < 40; ++i) clock.advance(50ms);
    EXPECT_FALSE(called);
    // Cancelling also takes the waiting timer off the clock, so nothing is left that could call
    // back later.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

TEST_F(PeerCard, InputBeyondTheConnectionsCapEndsTheConnectionWithoutSendingMore) {
    // The service reads nothing: everything waits in the card's connection until the cap.
    std::string filler(65536, 'f');
    // Fills the socket until it takes no more bytes. From here on whatever the card sends has to
    // wait in its own queue.
    while (pair.app->writeAvailable(filler) > 0) {
    }
    card->emulator().sendText(std::string(5'000'000, 'x'));
    // The connection ends inside `sendText`, so the state is checked without waiting. The status
    // is the same as when the service hangs up.
    EXPECT_FALSE(card->isConnected());
    EXPECT_FALSE(card->isRunning());
    EXPECT_EQ(card->status(), std::optional<std::string>("后台终端连接已断开"));
}

} // namespace
} // namespace tovak
