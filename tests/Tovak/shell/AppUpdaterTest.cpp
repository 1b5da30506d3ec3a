#include "Tovak/shell/AppRelease.h"
#include "Tovak/shell/AppUpdater.h"
#include "tests/Tovak/support/LoopbackFeed.h"
#include "tests/Tovak/support/ManualClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tovak {
namespace {

using test::ManualClock;

using test::FeedServer;
using test::feedRelease;

TEST(AppRelease, VersionsAreThreeNumbersComparedAsNumbers) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.4.10", "1.4.2", true}, {"v1.4.10", "1.4.2", true}, {"1.4.2", "1.4.2", false}, {"1.4.2", "v1.4.2", false},
        {"2.0.0", "1.99.99", true}, {"1.5.0", "1.4", false},   {"1.4.2.1", "1.0.0", false}, {"1.4.2-beta", "1.0.0", false},
        {"1..2", "1.0.0", false}, {"", "1.0.0", false},        {"1.5.00", "1.5.0", false}, {"1.4.+3", "1.4.2", true},
        {"vv1.0.0", "0.0.1", false}, {"1.0.0", "1.-1.0", true}, {"99999999999999999999.0.0", "1.0.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " vs " + c.current);
        EXPECT_EQ(AppRelease::isNewer(c.candidate, c.current), c.newer);
    }
    EXPECT_EQ(AppRelease::versionNumbers("v1.4.2"), (AppRelease::VersionNumbers{1, 4, 2}));
}

TEST(AppRelease, TheNewestUsableReleaseOfTheFeedIsChosen) {
    // Equal versions: the first listed wins; a draft and a pre-release tag are skipped; an archive
    // without its checksum asset makes the release unusable even when a later archive has one.
    std::string feed = "[" + feedRelease("v1.5.0", "first.tar.gz") + "," + feedRelease("v1.5.0", "second.tar.gz") + "," +
                       feedRelease("v9.0.0", "draft.tar.gz", true, ",\"draft\":true") + "," +
                       feedRelease("v2.0.0-beta.1") + "," +
                       "{\"tag_name\":\"v3.0.0\",\"assets\":[{\"name\":\"a.tar.gz\",\"browser_download_url\":\"https://e/a\"},"
                       "{\"name\":\"b.tar.gz\",\"browser_download_url\":\"https://e/b\"},"
                       "{\"name\":\"b.tar.gz.sha256\",\"browser_download_url\":\"https://e/b.sha256\"}]}," +
                       feedRelease("v1.4.9") + "]";
    auto chosen = AppRelease::latest(feed);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->version, "1.5.0");
    EXPECT_EQ(chosen->archiveURL, "https://example.com/first.tar.gz");
    EXPECT_EQ(chosen->checksumURL, "https://example.com/first.tar.gz.sha256");
    EXPECT_EQ(chosen->pageURL, "https://example.com/r/v1.5.0");

    auto notes = [](const std::string& body) {
        return AppRelease::latest("[" + feedRelease("1.0.0", "x.tar.gz", true, ",\"body\":\"" + body + "\"") + "]")->notes;
    };
    EXPECT_EQ(notes("  whole body\\n"), "whole body");
    EXPECT_EQ(notes("intro\\n## 这一版有什么\\n- faster\\n"), "- faster");
    EXPECT_EQ(notes("## 这一版有什么"), "");
    for (const char* bad : {"not json", "{}", "[1]", "[]", "[{}]"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(AppRelease::latest(bad));
    }
}

struct Checked {
    ManualClock clock;
    std::vector<std::string> opened;
    AppUpdater updater;
    Checked(std::optional<std::string> version, std::string feed)
        : updater(std::move(version), std::move(feed), clock, [this](const std::string& url) { opened.push_back(url); }) {}

    bool check(bool silently) {
        QSignalSpy finished(&updater, &AppUpdater::checkFinished);
        updater.check(silently);
        return finished.wait(20000);
    }
};

TEST(AppUpdater, ChecksTheFeedOnLoopbackAndOffersOnlyANewerRelease) {
    FeedServer feed;
    feed.body = "[" + feedRelease("v1.4.10") + "]";
    Checked c("1.4.2", feed.url());
    ASSERT_TRUE(c.check(false));
    ASSERT_EQ(feed.requests.size(), 1u);
    EXPECT_NE(feed.requests[0].find("GET /repos/vemok/Tovak/releases?per_page=10 HTTP/1.1\r\n"), std::string::npos);
    EXPECT_NE(feed.requests[0].find("User-Agent: Tovak/1.4.2\r\n"), std::string::npos);
    EXPECT_NE(feed.requests[0].find("Accept: application/vnd.github+json\r\n"), std::string::npos);
    ASSERT_TRUE(c.updater.available());
    EXPECT_EQ(c.updater.available()->version, "1.4.10");
    EXPECT_EQ(c.updater.phase().kind, AppUpdater::Phase::Kind::idle);
    EXPECT_EQ(c.updater.lastChecked(), c.clock.wallNow());

    auto item = UpdateStatusItemState::of(c.updater);
    EXPECT_TRUE(item.dot);
    EXPECT_EQ(item.tooltip, "Tovak 1.4.10 可以更新了，点按查看");
    EXPECT_EQ(item.accessibilityLabel, "有新版本 1.4.10");
    auto panel = UpdatePanelState::of(c.updater, [](auto) { return "10:00"; });
    EXPECT_EQ(panel.title, "Tovak 1.4.10 可以更新了");
    EXPECT_EQ(panel.subtitles.front(), "现在是 1.4.2");
    ASSERT_TRUE(panel.pageButton);
    ASSERT_TRUE(panel.installButton);
    EXPECT_TRUE(panel.installButton->enabled);
    EXPECT_FALSE(panel.checkButton);
    // The Linux flow opens the archive's download; nothing is installed.
    c.updater.install();
    EXPECT_EQ(c.opened, std::vector<std::string>{"https://example.com/Tovak-linux-x86_64.tar.gz"});
    EXPECT_EQ(c.updater.phase().kind, AppUpdater::Phase::Kind::idle);

    // The same version is no offer; the earlier offer is withdrawn.
    feed.body = "[" + feedRelease("v1.4.2") + "]";
    ASSERT_TRUE(c.check(false));
    EXPECT_FALSE(c.updater.available());
    panel = UpdatePanelState::of(c.updater, [](auto) { return "10:00"; });
    EXPECT_EQ(panel.title, "Tovak 1.4.2");
    EXPECT_EQ(panel.subtitles, std::vector<std::string>{"已是最新版本 · 10:00 检查过"});
    ASSERT_TRUE(panel.checkButton);
    EXPECT_TRUE(panel.checkButton->enabled);
    EXPECT_EQ(UpdateStatusItemState::of(c.updater).tooltip, "Tovak 1.4.2：检查更新");
}

TEST(AppUpdater, AMalformedFeedIsASuccessWithoutARelease) {
    FeedServer feed;
    feed.body = "<html>rate limited</html>";
    Checked c("1.4.2", feed.url());
    EXPECT_EQ(UpdatePanelState::of(c.updater, nullptr).subtitles, std::vector<std::string>{"还没检查过更新"});
    ASSERT_TRUE(c.check(false));
    EXPECT_FALSE(c.updater.available());
    EXPECT_TRUE(c.updater.lastChecked());
    EXPECT_EQ(c.updater.phase().kind, AppUpdater::Phase::Kind::idle);
}

TEST(AppUpdater, FailuresAreQuietInTheLoopAndShownOnRequest) {
    FeedServer feed;
    feed.body = "[" + feedRelease("v2.0.0") + "]";
    Checked c("1.4.2", feed.url());
    ASSERT_TRUE(c.check(true));
    ASSERT_TRUE(c.updater.available());
    auto checkedAt = c.updater.lastChecked();
    c.clock.advance(1h);

    feed.status = 403;
    ASSERT_TRUE(c.check(true));
    EXPECT_EQ(c.updater.phase().kind, AppUpdater::Phase::Kind::idle);
    EXPECT_EQ(c.updater.lastChecked(), checkedAt);
    ASSERT_TRUE(c.updater.available()); // kept

    ASSERT_TRUE(c.check(false));
    EXPECT_EQ(c.updater.phase(), (AppUpdater::Phase{AppUpdater::Phase::Kind::failed, "检查失败：GitHub 暂时没有响应，稍后再试"}));
    auto panel = UpdatePanelState::of(c.updater, nullptr);
    EXPECT_EQ(panel.progress, UpdatePanelState::Progress::failure);
    EXPECT_EQ(panel.progressText, "检查失败：GitHub 暂时没有响应，稍后再试");

    // A network failure: nothing listens on the port any more.
    std::string closed;
    {
        FeedServer gone;
        closed = gone.url();
    }
    Checked offline("1.4.2", closed);
    ASSERT_TRUE(offline.check(false));
    EXPECT_EQ(offline.updater.phase().kind, AppUpdater::Phase::Kind::failed);
    EXPECT_TRUE(offline.updater.phase().text.rfind("检查失败：", 0) == 0);
    EXPECT_GT(offline.updater.phase().text.size(), std::string("检查失败：").size());
    EXPECT_FALSE(offline.updater.lastChecked());
    // A failed check may be retried; one while checking does nothing.
    FeedServer back;
    Checked retry("1.4.2", back.url());
    QSignalSpy finished(&retry.updater, &AppUpdater::checkFinished);
    retry.updater.check(false);
    EXPECT_EQ(retry.updater.phase().kind, AppUpdater::Phase::Kind::checking);
    EXPECT_TRUE(UpdatePanelState::of(retry.updater, nullptr).checkButton->enabled == false);
    retry.updater.check(false);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(back.requests.size(), 1u);
}

TEST(AppUpdater, ThePeriodicCheckRunsTenSecondsAfterStartThenEverySixHoursOnce) {
    FeedServer feed;
    Checked c("1.4.2", feed.url());
    c.updater.startChecking();
    c.updater.startChecking();
    c.clock.advance(10s - 1ms);
    QSignalSpy finished(&c.updater, &AppUpdater::checkFinished);
    EXPECT_EQ(c.updater.phase().kind, AppUpdater::Phase::Kind::idle);
    c.clock.advance(1ms);
    EXPECT_EQ(c.updater.phase().kind, AppUpdater::Phase::Kind::checking);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(feed.requests.size(), 1u);
    c.clock.advance(6h - 1ms);
    EXPECT_EQ(c.updater.phase().kind, AppUpdater::Phase::Kind::idle);
    c.clock.advance(1ms);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(feed.requests.size(), 2u);

    // Without a version of its own the app never checks.
    Checked unversioned(std::nullopt, feed.url());
    EXPECT_FALSE(unversioned.updater.canUpdate());
    unversioned.updater.startChecking();
    EXPECT_EQ(unversioned.clock.pendingCount(), 0u);
    EXPECT_EQ(Checked("1.0.0", "").updater.feedURL(), AppUpdater::defaultFeedURL);
}

} // namespace
} // namespace tovak
