// A comment added from a diff goes to the learning's note log once, after it is in the list; a
// comment that was not added (an empty text) is not logged.
#include "Tovak/changes/ReviewCommentOps.h"

#include "tests/Tovak/review/ReviewFixture.h"
#include "tests/Tovak/support/ModelHarness.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

class NoteLogPeers : public test::RecordingPeers {
public:
    std::vector<ReviewComment> logged;
    size_t listedWhenLogged = 0;
    void logReviewComment(TovakModel& m, const ReviewComment& comment) override {
        logged.push_back(comment);
        listedWhenLogged = m.review.reviewComments->size();
    }
};

TEST(ReviewNoteLog, AnAddedCommentIsLoggedOnce) {
    test::ModelHarness h;
    NoteLogPeers peers;
    test::ReviewRepo r;
    r.repo().write("a.txt", "one\ntwo\n");
    r.repo().commitAll("first");
    r.repo().write("a.txt", "one\nTWO\n");
    TovakModel::Options options;
    options.checkGit = false;
    options.clock = &h.clock;
    options.runner = &h.runner;
    options.peers = &peers;
    TovakModel model(WorkspaceStore(h.workspaceFile()), options);
    h.open(model, r.repo().path());

    FileDiff d = r.diff("a.txt", ChangeArea::working);
    changes::addDiffComment(model, " \n ", d.hunks()[0], d);
    EXPECT_TRUE(peers.logged.empty());
    changes::addDiffComment(model, "为什么大写？", d.hunks()[0], d);
    ASSERT_EQ(peers.logged.size(), 1u);
    EXPECT_EQ(peers.logged[0].body, "为什么大写？");
    EXPECT_EQ(peers.logged[0].path, "a.txt");
    EXPECT_EQ(peers.logged[0], model.review.reviewComments->back());
    EXPECT_EQ(peers.listedWhenLogged, 1u);
}

} // namespace
} // namespace tovak
