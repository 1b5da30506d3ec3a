// Handing review comments to the agent: the batch text as a table, and over a real repository the
// send (comments leave the list only once the paste went in, by the ids fixed when the command was
// given) and the copy (they stay).
#include "Tovak/changes/ReviewCommentSend.h"

#include "tests/Tovak/changes/ChangesFixture.h"

namespace tovak {
namespace {
using namespace changes;

ReviewComment comment(std::string id, std::string path, std::int64_t first, std::int64_t last,
                      std::vector<std::string> excerpt, std::string body) {
    ReviewComment c;
    c.id = std::move(id);
    c.path = std::move(path);
    c.firstLine = first;
    c.lastLine = last;
    c.excerpt = std::move(excerpt);
    c.body = std::move(body);
    return c;
}

TEST(ReviewCommentText, BlocksAndBatch) {
    struct Case {
        std::vector<ReviewComment> comments;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{comment("1", "src/app.ts", 12, 12, {"+let limit = 3"}, "too small")},
         "src/app.ts:12\n```diff\n+let limit = 3\n```\ntoo small"},
        {{comment("1", "a.c", 10, 12, {"-x", "+y", " z"}, "two\nlines")}, "a.c:10-12\n```diff\n-x\n+y\n z\n```\ntwo\nlines"},
        // An escape, a carriage return and a C1 control go; tabs and line feeds stay.
        {{comment("1", "a.c", 7, 7, {"+\tq"}, "x\x1b[31my\r\n\xc2\x9bz")}, "a.c:7\n```diff\n+\tq\n```\nx[31my\nz"},
        {{comment("1", "a", 1, 1, {" a"}, "first"), comment("2", "b", 2, 3, {" b"}, "second")},
         "a:1\n```diff\n a\n```\nfirst\n\nb:2-3\n```diff\n b\n```\nsecond"},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(reviewCommentsBatchText(c.comments), c.text);
}

class SendComments : public test::ChangesTest {
public:
    void SetUp() override {
        test::ChangesTest::SetUp();
        root = *model->project.repositoryURL.get();
        model->review.reviewComments = ReviewCommentList{mine("A", "a.txt", 12, 12), mine("B", "b.txt", 10, 12)};
        model->settings.showTerminal = true;
        model->settings.terminalSession = std::make_shared<Card>();
    }
    ReviewComment mine(std::string id, std::string path, std::int64_t first, std::int64_t last) {
        ReviewComment c = comment(std::move(id), std::move(path), first, last, {"+x"}, "fix");
        c.projectPath = root;
        return c;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const ReviewComment& c : model->review.reviewComments.get()) out.push_back(c.id);
        return out;
    }
    struct Card final : TerminalSessionBase {
        std::optional<std::string> currentDirectory() const override { return std::nullopt; }
    };
    std::string root;
};

TEST_F(SendComments, ThePastedCommentsLeaveTheListAndAreLogged) {
    sendReviewCommentsToTerminal(*model);
    ASSERT_EQ(h.peers.pasted.size(), 1u);
    EXPECT_EQ(h.peers.pasted[0], "a.txt:12\n```diff\n+x\n```\nfix\n\nb.txt:10-12\n```diff\n+x\n```\nfix");
    // A comment added while the paste waits is not part of it and stays.
    ReviewCommentList list = model->review.reviewComments;
    list.push_back(mine("C", "c.txt", 1, 1));
    model->review.reviewComments = list;
    h.peers.pendingPaste();
    EXPECT_EQ(ids(), std::vector<std::string>{"C"});
    const ActivityEntry& entry = model->project.activity->front();
    EXPECT_EQ(entry.title, "发送审查评论到终端");
    EXPECT_EQ(entry.details, "2 条：\na.txt:12\nb.txt:10-12");
    // Sending again hands on only what was added since.
    sendReviewCommentsToTerminal(*model);
    EXPECT_EQ(h.peers.pasted.back(), "c.txt:1\n```diff\n+x\n```\nfix");
}

TEST_F(SendComments, AFallbackToTheClipboardKeepsTheComments) {
    sendReviewCommentsToTerminal(*model);
    ASSERT_EQ(h.peers.pasted.size(), 1u);
    h.peers.pendingPaste = nullptr;  // the paste never went in
    EXPECT_EQ(ids(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(SendComments, NothingToSendOrNowhereToSendItDoesNothing) {
    ReviewCommentList list = model->review.reviewComments;
    for (ReviewComment& c : list) c.outdated = true;
    model->review.reviewComments = list;
    sendReviewCommentsToTerminal(*model);
    copyReviewComments(*model);
    EXPECT_TRUE(h.peers.pasted.empty());
    EXPECT_TRUE(h.peers.clipboard.empty());

    for (ReviewComment& c : list) c.outdated = false;
    model->review.reviewComments = list;
    model->settings.terminalSession = TerminalSessionPointer();
    sendReviewCommentsToTerminal(*model);  // the pane is asked for, but no card appears
    EXPECT_TRUE(h.peers.pasted.empty());
    EXPECT_EQ(ids(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(SendComments, CopyingPutsTheBatchOnTheClipboardAndKeepsTheComments) {
    copyReviewComments(*model);
    ASSERT_EQ(h.peers.clipboard.size(), 1u);
    EXPECT_EQ(h.peers.clipboard[0], "a.txt:12\n```diff\n+x\n```\nfix\n\nb.txt:10-12\n```diff\n+x\n```\nfix");
    EXPECT_EQ(model->project.preferencesStatus.get(), "已复制 2 条审查评论");
    EXPECT_EQ(ids(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(h.peers.pasted.empty());
}

} // namespace
} // namespace tovak
