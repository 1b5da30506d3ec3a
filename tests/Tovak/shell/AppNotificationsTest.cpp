// The program's notifier over a session bus of the test's own with a small notification
// service: notices reach the bus, and a click is routed into the model and to the window only
// after the start-up task attached it.
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/AppNotifications.h"
#include "tests/Tovak/support/ModelHarness.h"
#include "tests/Tovak/support/PrivateSessionBus.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tovak::test {
namespace {

TEST(AppNotifications, PostsOnTheBusAndRoutesClicksOnceAttached) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start (scripts/setup.sh installs dbus)";
    FakeNotifications service;
    ASSERT_TRUE(service.serve(bus.connect("service")));

    ModelHarness h;
    auto model = h.makeModel(false);
    TestRepo repo;
    repo.write("a.txt", "a\n");
    repo.commitAll();
    h.open(*model, repo.path());
    const std::string root = model->project.repositoryURL->value_or("");
    ASSERT_FALSE(root.empty());

    int forward = 0, agent = 0;
    AppNotifications notifications(*model, {[&] { ++forward; }, [&] { ++agent; }}, bus.connect("app"));
    ASSERT_TRUE(notifications.notifier().isSupported());
    QSignalSpy clicks(&notifications.center(), &NotificationCenter::clicked);
    // Posts a notice and answers the service's number once the app knows it.
    auto post = [&](bool agentNotice) -> uint {
        QSignalSpy shown(&notifications.center(), &DBusNotificationCenter::shown);
        notifications.notifier().deliver("Claude 改完了 · a", "1 个文件等你验收", root, agentNotice, std::nullopt);
        if (!shown.wait(10000)) return 0;
        return shown.at(0).at(1).toUInt();
    };

    const uint finished = post(false);
    ASSERT_NE(finished, 0u);
    ASSERT_EQ(service.notices.size(), 1u);
    EXPECT_EQ(service.notices[0].summary, "Claude 改完了 · a");
    EXPECT_EQ(service.notices[0].body, "1 个文件等你验收");

    // A click before the start-up task attached the notifier reaches it but goes nowhere; the
    // same click afterwards brings the window forward and shows the review page.
    model->showContent(TovakContent::diff);
    emit service.ActionInvoked(finished, "default");
    ASSERT_TRUE(clicks.wait(10000));
    EXPECT_EQ(forward, 0);
    EXPECT_EQ(model->changes.content.get(), TovakContent::diff);
    notifications.attach();
    emit service.ActionInvoked(finished, "default");
    ASSERT_TRUE(clicks.wait(10000));
    EXPECT_EQ(forward, 1);
    EXPECT_EQ(agent, 0);
    EXPECT_EQ(model->changes.content.get(), TovakContent::allChanges);
    EXPECT_EQ(model->settings.paneLayout->focused, TovakPane::editor);

    // An agent's permission notice leads to the session that asks.
    const uint permission = post(true);
    ASSERT_NE(permission, 0u);
    emit service.ActionInvoked(permission, "default");
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent == 1; }, 10000));
    EXPECT_EQ(forward, 2);
}

} // namespace
} // namespace tovak::test
