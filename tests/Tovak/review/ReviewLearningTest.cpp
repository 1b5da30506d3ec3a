// What the review hands to the learning from review, over a real repository: a rejection becomes
// `lastReject` at the decision's own time and has the rule proposals read again; the reason
// written for it lands in "decision-reasons.jsonl" joined to that decision; empty reasons and
// reasons without a rejection write nothing; an accept forgets the rejection.
#include "Tovak/review/ReviewActions.h"

#include "tests/Tovak/review/ReviewFixture.h"
#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/agent/TovakShared.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

class LearningPeers : public test::RecordingPeers {
public:
    int refreshes = 0;
    void refreshRuleProposals(TovakModel&) override { ++refreshes; }
};

class ReviewLearning : public ::testing::Test {
public:
    void SetUp() override {
        r.repo().write("a.txt", "one\ntwo\n");
        r.repo().write("b.txt", "b\n");
        r.repo().commitAll("first");
        r.repo().write("a.txt", "one\nTWO\n");
        r.repo().write("b.txt", "B\n");
        r.repo().git({"add", "a.txt", "b.txt"});
        TovakModel::Options options;
        options.checkGit = false;
        options.clock = &h.clock;
        options.runner = &h.runner;
        options.peers = &peers;
        model = std::make_unique<TovakModel>(WorkspaceStore(h.workspaceFile()), options);
        h.open(*model, r.repo().path());
    }
    std::vector<ReviewDecision> decisions() { return TovakShared::lines<ReviewDecision>(TovakShared::decisions(r.gitDir())); }
    std::vector<DecisionReason> reasons() { return TovakShared::lines<DecisionReason>(TovakShared::reasons(r.gitDir())); }
    void rejectStaged(const std::string& path) {
        FileDiff d = r.diff(path, ChangeArea::staged);
        review::rejectChange(*model, d, d.hunks()[0], std::nullopt);
        h.settle();
    }

    test::ModelHarness h;
    LearningPeers peers;
    test::ReviewRepo r;
    std::unique_ptr<TovakModel> model;
};

TEST_F(ReviewLearning, AReasonIsStoredUnderItsRejectionAndFeedsTheRuleProposals) {
    h.clock.setWallStart(std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'457)));
    rejectStaged("a.txt");
    ASSERT_EQ(decisions().size(), 1u);
    const OptionalRecentReject reject = model->review.lastReject.get();
    ASSERT_TRUE(reject);
    EXPECT_EQ(reject->path, "a.txt");
    EXPECT_EQ(peers.refreshes, 1);

    review::recordRejectReason(*model, "  太冒险\r\n先别改 \n");
    EXPECT_FALSE(model->review.lastReject.get());
    ASSERT_EQ(reasons().size(), 1u);
    EXPECT_EQ(reasons()[0].reason, "太冒险 先别改");
    EXPECT_EQ(reasons()[0].key(), decisions()[0].key());  // the reader joins the two by this key
    EXPECT_EQ(peers.refreshes, 2);

    // No rejection left to explain: nothing more is written.
    review::recordRejectReason(*model, "再说一次");
    EXPECT_EQ(reasons().size(), 1u);
    EXPECT_EQ(peers.refreshes, 2);
}

TEST_F(ReviewLearning, AnEmptyReasonOnlyDropsTheRejectionAndAnAcceptForgetsIt) {
    rejectStaged("a.txt");
    review::recordRejectReason(*model, " \r\n ");
    EXPECT_FALSE(model->review.lastReject.get());
    EXPECT_TRUE(reasons().empty());
    EXPECT_EQ(peers.refreshes, 1);

    rejectStaged("b.txt");
    ASSERT_TRUE(model->review.lastReject.get());
    EXPECT_EQ(model->review.lastReject.get()->path, "b.txt");
    r.repo().git({"add", "b.txt"});
    model->reloadSnapshot();
    h.settle();
    review::acceptFile(*model, r.diff("b.txt", ChangeArea::staged));
    h.settle();
    EXPECT_FALSE(model->review.lastReject.get());
    EXPECT_EQ(peers.refreshes, 2);  // accepts do not ask for proposals
}

} // namespace
} // namespace tovak
