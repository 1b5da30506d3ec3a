// One refresh after another over a repository where the real tovak-hook records a turn.
#include "Tovak/agents/AgentTurns.h"
#include "Tovak/agents/WholeTurnUndo.h"
#include "tests/Tovak/agents/AgentTestSupport.h"
#include "tests/Tovak/support/ManualClock.h"

#include "TovakCore/git/SafetyTypes.h"

#include <QSignalSpy>

#include <fcntl.h>

namespace tovak::test {
namespace {

// Tests AgentTurns by itself, with a host that writes down what it is told in place of the model.
// The real hook adds to the repository's log, a refresh reads the new stretch, and the host
// receives the batches, the capsule and the finished turns. Refreshes answer later through
// signals, so the cases wait on spies before they look at the host. Hook errors take a separate
// path with a remembered position: what stood in the error log at the first look is skipped, and
// later looks report only what was added.
struct RecordingHost final : AgentTurnsHost {
    // Must be set before captureWorktree is called, which dereferences it without a check.
    std::optional<std::string> repository;
    std::vector<std::string> activity;
    // One whole list for each publication: the size tells how often batches were set, and back()
    // is the latest state.
    std::vector<std::vector<AIBatch>> published;
    std::optional<AIActivityCapsule> capsule;
    int publishes = 0;
    int replyReads = 0;
    std::vector<std::string> finished;
    std::optional<std::string> root;

    std::optional<std::string> repositoryPath() const override { return repository; }
    void appendActivity(const std::string& title, const std::string& details, bool isError) override {
        activity.push_back(title + "|" + details + (isError ? "|error" : ""));
    }
    void readCommentReplies() override { ++replyReads; }
    void setBatches(const std::vector<AIBatch>& batches) override { published.push_back(batches); }
    void setCapsule(const std::optional<AIActivityCapsule>& c) override { capsule = c; }
    void publishReviewState() override { ++publishes; }
    void notifyTurnFinished(const std::string& batch) override { finished.push_back(batch); }
    UndoStep captureWorktree(const std::vector<std::string>& paths) override {
        return UndoStep::worktree(captureWorktreeFiles(paths, *repository, false));
    }
    void logFailure(const std::string& what, const std::string& error) override { activity.push_back(what + "|" + error); }
};

void refresh(AgentTurns& turns) {
    QSignalSpy spy(&turns, &AgentTurns::refreshed);
    turns.refreshAgentEvents();
    // A refresh that has already signalled is accepted through the count; otherwise the wait gives
    // it ten seconds.
    ASSERT_TRUE(spy.count() || spy.wait(10000));
}

void appendLine(const std::string& path, const std::string& text) {
    // O_APPEND keeps what is already in the log, which the tests of the remembered position depend
    // on. O_CREAT makes the file but not its folder.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, text));
    ::close(fd);
}

TEST(AgentTurns, RefreshesFollowTheTurnTheHookRecords) {
    HookRepo repo;
    RecordingHost host;
    host.repository = repo.root;
    ManualClock clock;
    // The hook runs as a real process on the system's time, so the manual clock starts from the
    // same moment.
    clock.setWallStart(std::chrono::system_clock::now());
    AgentTurns turns(host, clock);

    refresh(turns);
    EXPECT_TRUE(host.published.empty()) << "no log yet";
    // Comment replies are read even though there is no turn log yet.
    EXPECT_EQ(host.replyReads, 1);

    ASSERT_EQ(repo.run("prompt", fixture("claude-userpromptsubmit", repo.root)).status, 0);
    ASSERT_EQ(repo.run("pre", fixture("claude-pretooluse-edit", repo.root)).status, 0);
    repo.repo.write("a.txt", "alpha\ngamma\n");
    ASSERT_EQ(repo.run("post", fixture("claude-posttooluse-edit", repo.root)).status, 0);
    // Two refreshes at once: the stretch is applied once.
    QSignalSpy spy(&turns, &AgentTurns::refreshed);
    // Both calls start from the same position in the log. If each applied what it read, the host
    // would see two publications and the edit twice.
    turns.refreshAgentEvents();
    turns.refreshAgentEvents();
    while (spy.count() < 2) ASSERT_TRUE(spy.wait(10000));
    ASSERT_EQ(host.published.size(), 1u);
    ASSERT_EQ(host.published[0].size(), 1u);
    // The pre and post calls of one edit make a single step.
    EXPECT_EQ(host.published[0][0].steps.size(), 1u);
    // No stop has been recorded yet, so the turn still counts as working.
    EXPECT_EQ(host.capsule, (AIActivityCapsule{AIActivityCapsule::Working{1, "change a.txt and add b.txt"}}));
    EXPECT_EQ(host.publishes, 1);

    std::string errors = AIEventStore::errorLog(repo.gitDir);
    // Seven lines are there before the next refresh, so an error log read from its start would
    // show in the activity checked below.
    for (int i = 1; i <= 7; ++i) appendLine(errors, "error " + std::to_string(i) + "\n");
    ASSERT_EQ(repo.run("stop", fixture("claude-stop", repo.root)).status, 0);
    // Connected before the refresh, as the end state can be recorded before or after refreshed is
    // signalled.
    QSignalSpy ended(&turns, &AgentTurns::turnEndRecorded);
    refresh(turns);
    std::string batch = host.published.back()[0].id;
    // The whole list is compared, so a turn announced twice would fail here.
    EXPECT_EQ(host.finished, (std::vector<std::string>{batch}));
    EXPECT_EQ(host.capsule, (AIActivityCapsule{AIActivityCapsule::Finished{1, "change a.txt and add b.txt", batch}}));
    ASSERT_TRUE(ended.count() || ended.wait(10000));
    const AIBatch& turn = turns.batches(repo.root)[0];
    ASSERT_TRUE(turn.expected) << "from the hook's end-of-turn snapshot";
    EXPECT_FALSE(turn.resultUnknown);
    // The end state reaches the host as well: the last published list holds the same turn as the
    // reader's own.
    EXPECT_EQ(host.published.back()[0], turn);
    for (const auto& entry : host.activity) {
        EXPECT_NE(entry.rfind("Claude 钩子出错", 0), 0u) << "the first look at a new error log only remembers its end";
    }

    // The turn is now undoable against the recorded end state.
    EXPECT_TRUE(std::holds_alternative<TurnUndoPlan>(checkTurnUndo(turns.batches(repo.root), batch, repo.gitDir)));
    turns.dismissCapsule();
    EXPECT_FALSE(host.capsule);
    // Works the capsule out again from unchanged batches, which would bring it back if the
    // dismissal were not remembered.
    turns.updateActivityCapsule();
    EXPECT_FALSE(host.capsule) << "a dismissed finished turn stays hidden";
}

TEST(AgentTurns, HookErrorsShowTheLastFiveNewLines) {
    HookRepo repo;
    RecordingHost host;
    host.repository = repo.root;
    ManualClock clock;
    AgentTurns turns(host, clock);
    std::string errors = AIEventStore::errorLog(repo.gitDir);
    // No hook has run in this case, so the log's folder may not exist, and appendLine would fail
    // without it.
    createDirectories(parentPath(errors), 0700);
    appendLine(errors, "before the app looked\n");
    turns.checkHookErrors();
    EXPECT_TRUE(host.activity.empty());
    for (int i = 1; i <= 7; ++i) appendLine(errors, "line " + std::to_string(i) + "\n");
    turns.checkHookErrors();
    // Of the seven new lines the first two are dropped, which leaves 3 to 7, oldest first.
    EXPECT_EQ(host.activity, (std::vector<std::string>{"Claude 钩子出错|line 3|error", "Claude 钩子出错|line 4|error",
                                                       "Claude 钩子出错|line 5|error", "Claude 钩子出错|line 6|error",
                                                       "Claude 钩子出错|line 7|error"}));
    host.activity.clear();
    // The bytes FF and FE never occur in valid UTF-8.
    appendLine(errors, "\xff\xfe bad\n");
    turns.checkHookErrors();
    turns.checkHookErrors();
    EXPECT_TRUE(host.activity.empty()) << "invalid UTF-8 is dropped and not read again";
}

} // namespace
} // namespace tovak::test
