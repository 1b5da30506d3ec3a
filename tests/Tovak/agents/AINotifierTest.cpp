// Agent notifications through a private session bus with a small notification service of our own.
#include "Tovak/agents/AINotifier.h"
#include "Tovak/agents/DBusNotificationCenter.h"
#include "tests/Tovak/support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tovak::test {
namespace {

// Keeps what the notifier asks for as short strings in call order, so a test can compare a whole
// sequence at once. `open` stands for the repository open at that moment and is changed mid-test.
// Two paths count as listed, so a path such as /work/new has to be opened as a folder.
struct RecordingRoutes final : AINotifierRoutes {
    std::vector<std::string> calls;
    std::optional<std::string> open = "/work/web";
    void bringForward() override { calls.push_back("forward"); }
    bool isListedProject(const std::string& path) const override { return path == "/work/web" || path == "/work/api"; }
    void openProject(const std::string& path) override { calls.push_back("open " + path); }
    void openFolder(const std::string& path) override { calls.push_back("folder " + path); }
    std::optional<std::string> openRepositoryPath() const override { return open; }
    void showAgentAwaitingPermission() override { calls.push_back("agent"); }
    void showReview() override { calls.push_back("review"); }
};

// Leaves the arguments these tests don't vary empty. `t` is on the same clock as the start and now
// values passed to the notifier.
AIEvent waiting(double t, std::string session, std::optional<std::string> agent, std::optional<std::string> message) {
    return AIEvent(t, AIEvent::Kind::waiting, std::move(session), "", std::nullopt, std::nullopt, std::nullopt, std::move(agent),
                   std::move(message));
}

TEST(AINotifier, ReplacesByIdentifierAndRoutesClicks) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection server = bus.connect("server");
    FakeNotifications fake;
    DBusNotificationCenter center(bus.connect("client"));
    EXPECT_FALSE(center.isSupported()) << "no service on the bus yet";
    ASSERT_TRUE(fake.serve(server));
    ASSERT_TRUE(center.isSupported());

    const double start = 1000;
    AINotifier notifier(center, start);
    RecordingRoutes routes;
    notifier.setRoutes(&routes);
    QSignalSpy shown(&center, &DBusNotificationCenter::shown);

    // None of these first two calls shows a notice: one event is 6 seconds older than the
    // notifier's start, and the other passes true for the flag. Neither starts the quiet time, or
    // the third call, 4 seconds before the start, would be held back too.
    notifier.notifyWaiting(waiting(start - 6, "s1", "codex", "old"), "/work/api", "api", false, start);
    notifier.notifyWaiting(waiting(start - 4, "s1", "codex", "需要确认"), "/work/api", "api", true, start);
    notifier.notifyWaiting(waiting(start - 4, "s1", "Codex", std::nullopt), "/work/api", "api", false, start);
    // The service answers over the bus, so the loop has to run before the next step can count on
    // this notice being shown.
    ASSERT_TRUE(shown.wait());
    // One second short of the 300 seconds of quiet, so nothing is shown and there is no signal to
    // wait for.
    notifier.notifyWaiting(waiting(start + 299, "s1", "codex", "again"), "/work/api", "api", false, start + 299);
    AIBatch turn;
    turn.id = "t";
    turn.agent = "codex";
    turn.prompt = "修复登录";
    turn.paths = {"a"};
    NoticeText text = finishedNoticeText(turn, 3, false, "web");
    EXPECT_EQ(text, (NoticeText{"Codex 改完了 · web", "「修复登录」 · 3 处等你验收"}));
    notifier.deliver(text.title, text.body, "/work/web", false, std::nullopt);
    ASSERT_TRUE(shown.wait());
    notifier.deliver(text.title, "「修复登录」 · 2 处等你验收", "/work/web", false, std::nullopt);
    ASSERT_TRUE(shown.wait());
    notifier.notifyWaiting(waiting(start + 300, "s1", "codex", "third"), "/work/api", "api", false, start + 300);
    ASSERT_TRUE(shown.wait());

    // Seven calls leave four notices: the third waiting event, the two finished texts and the
    // waiting event at start + 300.
    ASSERT_EQ(fake.notices.size(), 4u);
    EXPECT_EQ(fake.notices[0].summary, "Claude 在等你处理 · api") << "only exactly \"codex\" is Codex";
    EXPECT_EQ(fake.notices[0].body, "");
    EXPECT_EQ(fake.notices[0].replaces, 0u);
    EXPECT_EQ(fake.notices[0].actions, (QStringList{"default", "打开"}));
    EXPECT_EQ(fake.notices[1].replaces, 0u);
    // A replaced id of 0 asks the service for a new notice. The api notice came out as 42 and the
    // web one as 43, which the later posts name to replace them.
    EXPECT_EQ(fake.notices[2].replaces, 43u) << "the newer finished notice replaces the older";
    EXPECT_EQ(fake.notices[2].body, "「修复登录」 · 2 处等你验收");
    EXPECT_EQ(fake.notices[3].replaces, 42u) << "the same hook session, after the quiet time";
    EXPECT_EQ(fake.notices[3].body, "third");

    // The click travels over the bus, so the lambda waits for the center's signal before the
    // routes are checked. A failed ASSERT in here leaves only the lambda, not the test.
    auto click = [&](uint id) {
        QSignalSpy clicked(&center, &NotificationCenter::clicked);
        emit fake.ActionInvoked(id, "default");
        ASSERT_TRUE(clicked.wait());
    };
    click(42);
    EXPECT_EQ(routes.calls, (std::vector<std::string>{"forward", "open /work/api"}));
    routes.calls.clear();
    click(43);
    EXPECT_EQ(routes.calls, (std::vector<std::string>{"forward", "review"}));
    routes.calls.clear();
    // With /work/web open, a click on its finished notice showed the review. Now another project
    // is open, and the same click must not switch to it.
    routes.open = "/work/api";
    click(43);
    EXPECT_EQ(routes.calls, (std::vector<std::string>{"forward"})) << "a notice of another project only brings the app forward";
    routes.calls.clear();
    // Calls the handler directly, without the bus. The unlisted path becomes a folder to open, and
    // the notice with the first flag set leads to the agent.
    notifier.handleResponse(NoticeInfo{"/work/new", false, true});
    notifier.handleResponse(NoticeInfo{"/work/api", true, false});
    EXPECT_EQ(routes.calls, (std::vector<std::string>{"forward", "folder /work/new", "forward", "agent"}));
}

TEST(AINotifier, NothingFailsWithoutAService) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    DBusNotificationCenter center(bus.connect("lonely"));
    AINotifier notifier(center, 0);
    EXPECT_FALSE(notifier.isSupported());
    // There is nothing to check afterwards: the call only has to return with no service to take
    // the notice, as does the post on a dead connection below.
    notifier.deliver("t", "b", "/p", false, std::nullopt);
    DBusNotificationCenter disconnected(QDBusConnection::connectToBus(QString("unix:path=/nonexistent"), "none"));
    EXPECT_FALSE(disconnected.isSupported());
    disconnected.post("x", "t", "b", {});
}

TEST(AINotifier, TextsAndThrottle) {
    // Each character takes three bytes in UTF-8, so the 40 are 120 bytes. The limit therefore
    // counts characters, and the 41st becomes an ellipsis.
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "字";
    EXPECT_EQ(promptQuote(forty), "「" + forty + "」 · ");
    EXPECT_EQ(promptQuote(forty + "多"), "「" + forty + "…」 · ");
    AIBatch turn;
    turn.paths = {"a", "b"};
    // With a count of 0 and the flag set, the text counts the turn's paths instead, here 2 files.
    // Without an agent the name is Claude, and without a prompt there is no quote.
    EXPECT_EQ(finishedNoticeText(turn, 0, true, "big"), (NoticeText{"Claude 改完了 · big", "2 个文件等你验收"}));
    HookNoticeThrottle throttle;
    EXPECT_TRUE(throttle.shouldPost("a", 0));
    // A refused try does not restart the quiet time: "a" posted at 0 is refused at 299 and goes
    // through at 300. Keys are held apart, so "b" passes meanwhile.
    EXPECT_FALSE(throttle.shouldPost("a", 299));
    EXPECT_TRUE(throttle.shouldPost("b", 299));
    EXPECT_TRUE(throttle.shouldPost("a", 300));
}

} // namespace
} // namespace tovak::test

