// Attention from hook events, and the watch that follows a project's log as it comes to exist.
#include "Tovak/model/AgentAttention.h"
#include "Tovak/agents/AgentEventWatch.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace tovak::test {
namespace {

// The session and the other fixed fields are the same for each event, so two of them differ only
// by kind, time, agent and message.
AIEvent event(AIEvent::Kind kind, double t, std::optional<std::string> agent = std::nullopt,
              std::optional<std::string> message = std::nullopt) {
    return AIEvent(t, kind, "s", "b", std::nullopt, std::nullopt, std::nullopt, std::move(agent), std::move(message));
}

TEST(AgentAttention, FromHookEvents) {
    using K = AIEvent::Kind;
    using A = AgentAttention;
    const double now = 1e6;
    // The rows sit on the limits. A start, edit or waiting event counts for less than 1800
    // seconds, so 1799 is running and 1800 is nothing; a stop counts for less than 86400 and only
    // with unaccepted files. An edit 50 seconds in the future still counts. Messages are trimmed,
    // and a blank one leaves out the colon.
    struct Case {
        AIEvent event;
        int unaccepted;
        std::optional<A> attention;
    } cases[] = {
        {event(K::start, now - 1799), 0, A{A::Kind::running, "Claude 正在改"}},
        {event(K::edit, now - 1800), 0, std::nullopt},
        {event(K::edit, now + 50, "codex"), 0, A{A::Kind::running, "Codex 正在改"}},
        {event(K::stop, now - 86399), 2, A{A::Kind::review, "Claude 改完了 · 2 个文件没验收"}},
        {event(K::stop, now - 86400), 2, std::nullopt},
        {event(K::stop, now), 0, std::nullopt},
        {event(K::waiting, now, "Codex", " \n"), 0, A{A::Kind::waiting, "Claude 在等你处理"}},
        {event(K::waiting, now, "codex", "  需要确认 "), 0, A{A::Kind::waiting, "Codex 在等你处理：需要确认"}},
        {event(K::waiting, now - 1800), 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(A::fromEvent(c.event, c.unaccepted, now), c.attention) << c.event.toJson().data();

    // Waiting takes the place of failed, and a later running does not push it out, so the result
    // is not simply the last one merged.
    std::optional<A> project;
    A::merge(project, A{A::Kind::failed, "Claude 出错了"});
    A::merge(project, A::waiting("Codex", std::nullopt));
    A::merge(project, A{A::Kind::running, "x"});
    EXPECT_EQ(project, A::waiting("Codex", std::nullopt));
    EXPECT_EQ(A::kindFromRaw(4), std::nullopt);
}

// Runs the event loop until the watch reports, and gives what it reported.
struct Reports : QObject {
    Q_OBJECT
public:
    // An empty entry is a report too: it says that the log has no newest event any more.
    std::vector<std::optional<AIEvent>> seen;
    // Stores the event before emitting, so whoever the signal wakes already finds it in `seen`.
    void add(const std::optional<AIEvent>& e) {
        seen.push_back(e);
        emit reported();
    }
signals:
    // A signal in a class defined in a .cpp needs the .moc include at the end of this file.
    void reported();
};

// Creates the log if it is missing. The ASSERTs return from this helper only, so the calling test
// goes on after a failure.
void append(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, text));
    ::close(fd);
}

TEST(AgentEventWatch, MovesDownAsTheLogAppearsAndReportsItsNewestEvent) {
    TestRepo repo;
    std::string gitDir = repo.path() + "/.git";
    std::string events = AIEventStore::events(gitDir);
    // Declared before the watch, whose callback refers to it, so it is destroyed after the watch.
    Reports reports;
    AgentEventWatch watch(gitDir, [&](const std::optional<AIEvent>& e) { reports.add(e); });
    EXPECT_FALSE(watch.hasSource());
    // The log's folder does not exist yet, so the watch settles on the git directory and has
    // nothing to report.
    watch.refresh(true);
    EXPECT_EQ(watch.watched(), gitDir);
    EXPECT_TRUE(reports.seen.empty());

    QSignalSpy spy(&reports, &Reports::reported);
    createDirectories(parentPath(events), 0700);
    // One pass of the loop delivers the folder's change and lets the watch move down before the
    // log is created.
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.watched(), parentPath(events));
    AIEvent first = event(AIEvent::Kind::start, 1);
    append(events, first.toJson().data() + "\n");
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(watch.watched(), events);
    EXPECT_EQ(reports.seen.back(), first);

    // An identical line reports nothing; the next different one does.
    AIEvent second = event(AIEvent::Kind::waiting, 2, "codex", "确认");
    append(events, first.toJson().data() + "\n" + "junk\n");
    // Appended before the loop runs again, so the junk line ends up between two valid ones and
    // must not hide the later event.
    append(events, second.toJson().data() + "\n");
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(reports.seen.size(), 2u);
    EXPECT_EQ(reports.seen.back(), second);

    // Losing the log is reported as no event, and the watch steps back up to the folder, where a
    // new log would appear.
    ASSERT_EQ(::unlink(events.c_str()), 0);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(reports.seen.back(), std::nullopt);
    EXPECT_EQ(watch.watched(), parentPath(events));

    // A last line longer than the tail that is read reports nothing.
    TempDir other;
    std::string log = other / "events.jsonl";
    // The 5000 characters push the last line past the tail. The valid line before it is not used
    // in its place.
    writeFile(log, first.toJson().data() + "\n" + event(AIEvent::Kind::start, 3, std::nullopt, std::string(5000, 'x')).toJson().data() + "\n");
    EXPECT_EQ(AgentEventWatch::newestEvent(log), std::nullopt);
    // A line still being written has no end yet, so the newest complete event before it counts.
    writeFile(log, first.toJson().data() + "\n" + second.toJson().data() + "\n{\"t\":");
    EXPECT_EQ(AgentEventWatch::newestEvent(log), second);
}

} // namespace
} // namespace tovak::test

#include "AgentAttentionTest.moc"
