// The agent turns joined to the model, over a repository in which the real tovak-hook records
// turns: the turns and capsule in the model's properties, whole-turn undo as a model operation
// with its undo entry, refusals and beeps, the review-state publish and comment replies.
#include "Tovak/agents/AINotifier.h"
#include "Tovak/agents/AgentTurnsModel.h"
#include "Tovak/agents/ModelNotifierRoutes.h"
#include "tests/Tovak/agents/AgentTestSupport.h"
#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/agent/SharedRecords.h"
#include "TovakCore/base/Uuid.h"

#include <QSignalSpy>
#include <QTest>

namespace tovak::test {
namespace {

// Follows agent turns from the hook's records on disk into the model. The real hook program writes
// its records in a temporary repository, a refresh of AgentTurns reads them, and AgentTurnsModel
// puts the outcome into the model's review properties, where the cases look. The way back is
// covered too: undo through the model's operations, the published state files, and the notices
// with the route a click takes. The repository must be open in the model before the turns object
// is built, and recordTurn must finish before a case asks to undo, since undo needs the recorded
// end state.
class AgentTurnsModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = h.makeModel();
        h.open(*model, repo.root);
        // The options go by position: no notifier, a beep that only counts, and an empty third
        // callback. The fourth is left at its default.
        turns = std::make_unique<AgentTurnsModel>(*model, AgentTurnsModel::Options{nullptr, [this] { ++beeps; }, {}});
    }
    void refresh() {
        // The spy is connected before the refresh starts, and its count is checked first, because
        // wait() sees only signals that come after it is called.
        QSignalSpy spy(&turns->turns(), &AgentTurns::refreshed);
        turns->refreshAgentEvents();
        ASSERT_TRUE(spy.count() || spy.wait(10000));
    }
    // One whole turn: prompt, an edit of a.txt, stop; refreshed until its end state is recorded.
    std::string recordTurn(const std::string& text) {
        // The end state may be recorded while refresh() below is still waiting, so this spy has to
        // exist before the hook runs.
        QSignalSpy ended(&turns->turns(), &AgentTurns::turnEndRecorded);
        EXPECT_EQ(repo.run("prompt", fixture("claude-userpromptsubmit", repo.root)).status, 0);
        EXPECT_EQ(repo.run("pre", fixture("claude-pretooluse-edit", repo.root)).status, 0);
        // The write has to fall between the pre and post calls: the hook looks at the file before
        // and after the edit, and the difference is the turn's step.
        repo.repo.write("a.txt", text);
        EXPECT_EQ(repo.run("post", fixture("claude-posttooluse-edit", repo.root)).status, 0);
        EXPECT_EQ(repo.run("stop", fixture("claude-stop", repo.root)).status, 0);
        refresh();
        EXPECT_TRUE(ended.count() || ended.wait(10000));
        // The newest batch stands last, so a case that records several turns gets the id of the
        // one just made.
        return model->review.aiBatches->back().id;
    }

    HookRepo repo;
    ModelHarness h;
    std::unique_ptr<TovakModel> model;
    // Declared after the model it refers to, so it is destroyed first.
    std::unique_ptr<AgentTurnsModel> turns;
    int beeps = 0;
};

TEST_F(AgentTurnsModelTest, ATurnShowsInTheModelAndIsUndoneAsAnOperationWithItsUndoEntry) {
    const std::string id = recordTurn("alpha\nchanged by the agent\n");
    ASSERT_EQ(model->review.aiBatches->size(), 1u);
    EXPECT_TRUE(model->review.aiBatches->front().expected);
    // The list on show must agree with the one stored under the repository's path.
    EXPECT_EQ(model->review.aiBatchStore.at(repo.root), model->review.aiBatches.get());
    ASSERT_TRUE(model->review.capsule->has_value());
    EXPECT_TRUE(std::holds_alternative<AIActivityCapsule::Finished>(model->review.capsule.get()->value));

    turns->undoBatch(id);
    // Busy is already set when undoBatch returns, so the wait below cannot pass before the
    // operation has begun.
    EXPECT_TRUE(model->project.busy.get());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        h.settle();
        return !model->project.busy.get();
    }, 10000));
    // This is the file's text before the turn: "beta" had been replaced by "changed by the agent".
    EXPECT_EQ(repo.repo.read("a.txt"), "alpha\nbeta\n");
    EXPECT_TRUE(model->review.aiBatches->front().undone);
    // The quoted part is the prompt of the fixture, not a list of changed files. That is why it
    // names b.txt, while the activity entry below lists only a.txt.
    const std::string title = "撤回 Claude 的一批改动「change a.txt and add b.txt」";
    EXPECT_EQ(model->review.undoLabel.get(), std::optional(title));
    bool logged = false;
    for (const auto& entry : model->currentActivity()) logged = logged || (entry.title == title && entry.details == "a.txt");
    EXPECT_TRUE(logged);
    // The day is taken from the model's clock, which the harness controls, rather than from the
    // system's time.
    EXPECT_EQ(model->commit.dailyStats->day(model->clock().wallNow()).aiUndone, 1);
    EXPECT_FALSE(model->review.capsule->has_value()) << "the undone turn's capsule goes";

    // Undone once: nothing left to undo, only a beep.
    turns->undoBatch(id);
    turns->undoLatestTurn();
    // One beep from each of the two calls above; the unknown id below adds the third.
    EXPECT_EQ(beeps, 2);
    turns->undoBatch("no-such-turn");
    EXPECT_EQ(beeps, 3);
}

TEST_F(AgentTurnsModelTest, AnEditAfterTheTurnBlocksTheUndoAndNothingIsWritten) {
    const std::string id = recordTurn("alpha\nby the agent\n");
    // Written after the end state was recorded, so the file no longer matches what the turn left
    // behind.
    repo.repo.write("a.txt", "alpha\nby the user afterwards\n");
    turns->undoBatch(id);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        h.settle();
        return !model->project.busy.get();
    }, 10000));
    EXPECT_EQ(repo.repo.read("a.txt"), "alpha\nby the user afterwards\n");
    EXPECT_FALSE(model->review.aiBatches->front().undone);
    ASSERT_TRUE(model->project.errorMessage->has_value());
    // Only a part of the message is compared, so the text around it may change.
    EXPECT_NE(model->project.errorMessage.get()->find("这批改动之后文件又被改过"), std::string::npos);
    EXPECT_FALSE(model->review.undoLabel->has_value());
}

TEST_F(AgentTurnsModelTest, PublishingWritesWhatTheModelHoldsAndRepliesMarkComments) {
    ReviewComment comment;
    comment.id = makeUuid();
    comment.projectPath = repo.root;
    comment.path = "a.txt";
    comment.body = "rename this";
    // A copy that differs only in id and project path, so the path alone can decide that it is
    // left out of the capture.
    ReviewComment elsewhere = comment;
    elsewhere.id = makeUuid();
    elsewhere.projectPath = "/other";
    model->review.reviewComments = ReviewCommentList{comment, elsewhere};
    // The turn gives the capture a latest batch to carry.
    recordTurn("alpha\nx\n");

    auto capture = turns->captureReviewState();
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->app.repository, std::optional(repo.root));
    ASSERT_EQ(capture->comments.size(), 1u) << "only the open repository's comments";
    EXPECT_EQ(capture->comments[0].body, "rename this");
    ASSERT_TRUE(capture->latestBatch);

    turns->publishReviewState();
    // Publishing is put off for a moment. The files are written only after the harness clock moves
    // on by the 300 ms below.
    EXPECT_TRUE(turns->publishPending());
    h.advance(std::chrono::milliseconds(300));
    const std::string status = AIEventStore::directory(repo.gitDir) + "/review-status.json";
    const std::string comments = AIEventStore::directory(repo.gitDir) + "/comments.json";
    // The clock step only starts the writing; the files themselves are awaited in real time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isRegularFile(status) && isRegularFile(comments); }, 10000));

    // An agent marks the comment addressed; the next refresh reads it back into the model.
    const std::string replies = AIEventStore::directory(repo.gitDir) + "/comment-replies.jsonl";
    // The log holds one JSON object per line, and the id ties the reply to its comment. The second
    // comment's id is not mentioned, so it must stay without an answer.
    writeFileAtomically(replies, "{\"id\":\"" + comment.id + "\",\"note\":\"done\",\"t\":1}\n");
    refresh();
    EXPECT_EQ(model->review.reviewComments->at(0).addressed, std::optional<std::string>("done"));
    EXPECT_EQ(model->review.reviewComments->at(1).addressed, std::nullopt);
}

// Keeps the notices in the order they were posted instead of showing them, so that posted.back()
// is the newest.
class RecordingCenter final : public NotificationCenter {
public:
    struct Posted {
        std::string identifier, title, body;
        NoticeInfo info;
    };
    std::vector<Posted> posted;
    bool isSupported() const override { return true; }
    void post(const std::string& identifier, const std::string& title, const std::string& body,
              const NoticeInfo& info) override {
        posted.push_back({identifier, title, body, info});
    }
};

TEST_F(AgentTurnsModelTest, AFinishedTurnIsAnnouncedWithItsUnseenHunksAndAClickShowsTheReview) {
    RecordingCenter center;
    AINotifier notifier(center, 0);
    int forward = 0;
    ModelNotifierRoutes routes(*model, [&] { ++forward; }, {});
    notifier.setRoutes(&routes);
    // The notice names the repository by the last part of its path.
    const std::string folder = repo.root.substr(repo.root.find_last_of('/') + 1);
    struct Case {
        std::function<Deferred<std::int64_t>()> unseen;
        std::string body;
    };
    // With a callback the body gives the count of unseen hunks, here 3. Without one it falls back
    // to the number of files in the turn, here 1.
    for (const Case& c : std::vector<Case>{{[] { return Deferred<std::int64_t>::resolved(3); }, "「change a.txt and add b.txt」 · 3 处等你验收"},
                                           {{}, "「change a.txt and add b.txt」 · 1 个文件等你验收"}}) {
        turns = std::make_unique<AgentTurnsModel>(*model, AgentTurnsModel::Options{&notifier, {}, [] { return false; }, c.unseen});
        center.posted.clear();
        // The expected body goes into the file so that each turn writes a different text.
        recordTurn("alpha\n" + c.body + "\n");
        // A fresh reader announces every stop it reads; the newest is this turn's.
        ASSERT_FALSE(center.posted.empty());
        EXPECT_EQ(center.posted.back().title, "Claude 改完了 · " + folder);
        EXPECT_EQ(center.posted.back().body, c.body);
        EXPECT_EQ(center.posted.back().info, (NoticeInfo{repo.root, false, false}));
    }
    // Nothing left to review: no notice.
    turns = std::make_unique<AgentTurnsModel>(
        *model, AgentTurnsModel::Options{&notifier, {}, [] { return false; }, [] { return Deferred<std::int64_t>::resolved(0); }});
    center.posted.clear();
    recordTurn("alpha\nnothing left\n");
    // An unseen count of 0 silences the earlier stops this fresh reader meets as well as the new
    // one.
    EXPECT_TRUE(center.posted.empty());

    // The response is handed in directly, as a click would do it, so no posted notice is needed
    // here.
    notifier.handleResponse(NoticeInfo{repo.root, false, false});
    EXPECT_EQ(forward, 1);
    EXPECT_EQ(model->changes.content.get(), TovakContent::allChanges);
    EXPECT_EQ(model->settings.paneLayout->focused, TovakPane::editor);
}

} // namespace
} // namespace tovak::test
