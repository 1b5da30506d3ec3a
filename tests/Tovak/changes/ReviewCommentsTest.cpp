// Review comments over a real repository: made from a hunk's selection, moved with their lines
// by unrelated edits above them, outdated while their lines are gone and current again when
// they return; the anchor search and the new-side numbering as tables.
#include "Tovak/changes/ReviewCommentOps.h"
#include "Tovak/review/ProjectComments.h"
#include "Tovak/review/ReviewComments.h"

#include "tests/Tovak/changes/ChangesFixture.h"

#include "TovakCore/agent/TovakShared.h"

namespace tovak {
namespace {

using Comments = test::ChangesTest;

// Positions are 1-based, so in this list "x","y" starts at 2, 5 and 8. The whole anchor must match
// line by line, and the start closest to `near` wins: near 4 gives distances 2, 1 and 4, hence 5.
// Distance alone does not rule a match out, as "y","b" is found at 3 from near 9. An empty anchor,
// or one of 10 lines against these 9, finds nothing.
TEST(CommentAnchors, TheNearestExactMatchWins) {
    const std::vector<std::string> lines = {"a", "x", "y", "b", "x", "y", "c", "x", "y"};
    struct Case {
        std::vector<std::string> anchor;
        std::int64_t near;
        std::optional<std::int64_t> at;
    };
    const std::vector<Case> cases = {
        {{"x", "y"}, 5, 5},              // still where it was
        {{"x", "y"}, 4, 5},              // 2 and 5 are 2 and 1 away
        {{"x", "y"}, 6, 5},              // 5 and 8 tie at distance 1 and 2: 5
        {{"x", "y"}, 0, 2},
        {{"y", "b"}, 9, 3},
        {{"q"}, 1, std::nullopt},
        {{}, 1, std::nullopt},
        {std::vector<std::string>(10, "x"), 1, std::nullopt},  // longer than the file
    };
    for (const Case& c : cases) EXPECT_EQ(review::anchorLine(c.anchor, c.near, lines), c.at) << c.near;
}

// Counting starts at the number after the plus sign and moves on after a context or added line. A
// deletion has no new-side number of its own, so it takes that of the next new line without using
// it up: 12 for the context, 13 for the deletion, 13 again for the addition, then 14.
TEST(CommentAnchors, NewSideNumbersOfAHunk) {
    std::vector<DiffLine> lines;
    auto add = [&](std::int64_t id, DiffLineKind kind) {
        DiffLine l;
        l.id = id;
        l.kind = kind;
        lines.push_back(l);
    };
    add(1, DiffLineKind::context);
    add(2, DiffLineKind::deletion);
    add(3, DiffLineKind::addition);
    add(4, DiffLineKind::context);
    auto numbers = review::newLineNumbers("@@ -10,3 +12,3 @@ fn", lines);
    ASSERT_TRUE(numbers);
    EXPECT_EQ(*numbers, (std::map<std::int64_t, std::int64_t>{{1, 12}, {2, 13}, {3, 13}, {4, 14}}));
    // A header may leave out the count after the start, and the counts are not held against the
    // lines: "+1" is accepted with these four lines. A start that is no number or a broken marker
    // gives no map at all.
    EXPECT_TRUE(review::newLineNumbers("@@ -0,0 +1 @@", lines));
    for (const char* bad : {"@@ -1 +x @@", "@ -1 +1 @@", "@@ -1,2 +3,", ""}) EXPECT_FALSE(review::newLineNumbers(bad, lines)) << bad;
}

TEST_F(Comments, ACommentMovesWithItsLinesAndIsOutdatedWhileTheyAreGone) {
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "row " + std::to_string(i) + "\n";
    r.repo().write("long.txt", text);
    r.repo().commitAll("long");
    // The newline is part of the search text and of the 7 characters replaced, so just row 10
    // changes and the file keeps its 20 lines.
    std::string edited = text;
    edited.replace(edited.find("row 10\n"), 7, "ROW 10\n");
    r.repo().write("long.txt", edited);
    reload();
    FileDiff d = r.diff("long.txt", ChangeArea::working);
    // With the added line's id alone selected, the comment quotes "+ROW 10" and leaves out the
    // deleted "row 10" of the same hunk.
    std::set<std::int64_t> added;
    for (const auto& l : d.hunks()[0].lines)
        if (l.kind == DiffLineKind::addition) added.insert(l.id);
    model->review.allChangesSelection = LineSelection{{"working:long.txt", added}};
    changes::addReviewComment(*model, "  为什么大写？ \n", d.hunks()[0], d);
    ASSERT_EQ(review::projectReviewComments(*model).size(), 1u);
    ReviewComment c = review::projectReviewComments(*model).front();
    EXPECT_EQ(c.body, "为什么大写？");
    EXPECT_EQ(c.firstLine, 10);
    EXPECT_EQ(c.lastLine, 10);
    EXPECT_EQ(c.excerpt, std::vector<std::string>{"+ROW 10"});
    // The anchor is the commented line with one unchanged neighbour on each side, so it starts at
    // 9 while the comment itself starts at 10. These three lines are what later refreshes look
    // for.
    EXPECT_EQ(c.anchor, (std::vector<std::string>{"row 9", "ROW 10", "row 11"}));
    EXPECT_EQ(c.anchorStart, 9);
    EXPECT_EQ(review::commentHunkID(c, d), std::optional<std::string>(d.hunks()[0].id));
    // Adding the comment uses the selection up: the file's key stays in the map, with an empty
    // set.
    EXPECT_TRUE(model->review.allChangesSelection->at("working:long.txt").empty());
    EXPECT_EQ(changes::commentsByFile(*model).count("working:long.txt"), 1u);

    auto refresh = [&] {
        changes::refreshReviewComments(*model);
        h.settle();
        return review::projectReviewComments(*model).front();
    };
    // Three lines above push the anchor from 9 to 12, and the comment keeps its offset of one
    // inside it, giving 13.
    r.repo().write("long.txt", "new top\nand another\nthird\n" + edited);
    c = refresh();
    EXPECT_FALSE(c.outdated);
    EXPECT_EQ(c.firstLine, 13);
    EXPECT_EQ(c.anchorStart, 12);
    r.repo().write("long.txt", text);  // the commented line is gone
    c = refresh();
    EXPECT_TRUE(c.outdated);
    EXPECT_EQ(c.firstLine, 13);
    EXPECT_TRUE(changes::activeReviewComments(*model).empty());
    r.repo().write("long.txt", edited);
    c = refresh();
    EXPECT_FALSE(c.outdated);
    EXPECT_EQ(c.firstLine, 10);

    const std::uint64_t revision = model->review.reviewCommentsRevision;
    changes::clearOutdatedReviewComments(*model);
    EXPECT_EQ(model->review.reviewCommentsRevision.get(), revision);  // nothing outdated: unchanged
    changes::deleteReviewComment(*model, c.id);
    EXPECT_TRUE(review::projectReviewComments(*model).empty());
    EXPECT_EQ(h.peers.count("publishReviewState") > 0, true);
}

// The comments the agents read, a reply written by the real MCP tool, and the reply back in the model.
TEST_F(Comments, RepliesOfTheMcpToolComeBackIntoTheComments) {
    FileDiff d = r.diff("a.txt", ChangeArea::working);
    changes::addReviewComment(*model, "改回小写", d.hunks()[0], d);
    const std::vector<SharedComment> shared = changes::sharedComments(*model);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].body, "改回小写");
    const std::string gitDir = r.gitDir();
    // The tool runs as a process of its own and shares nothing with the model but files in the git
    // directory, so the comments must be written before it starts. Its answer is then read from
    // the replies file there.
    ASSERT_TRUE(TovakShared::write(shared, TovakShared::comments(gitDir)));
    const std::string id = shared[0].id;
    // One JSON-RPC message per line, in the order MCP asks for: initialize, the initialized
    // notification, then the tool call. The id is spliced in without escaping, so it must hold no
    // character that JSON would need escaped.
    const std::string input =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-03-26\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"mark_comment_addressed\","
        "\"arguments\":{\"id\":\"" + id + "\",\"note\":\"已改回小写\"}}}\n";
    test::ShellResult run = test::sh(test::quote(TOVAK_BIN_DIR "/tovak-hook") + " mcp", r.repo().path(), input);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto replies = TovakShared::lines<CommentReply>(TovakShared::replies(gitDir));
    ASSERT_EQ(replies.size(), 1u) << run.out;
    // Replies are keyed by comment id, so with several for one comment the last one in the file
    // would win.
    std::map<std::string, std::string> notes;
    for (const CommentReply& reply : replies) notes[reply.id] = reply.note;
    changes::applyCommentReplies(*model, notes);
    EXPECT_EQ(review::projectReviewComments(*model).front().addressed, std::optional<std::string>("已改回小写"));
    const std::uint64_t revision = model->review.reviewCommentsRevision;
    changes::applyCommentReplies(*model, notes);  // the same note again: nothing written
    EXPECT_EQ(model->review.reviewCommentsRevision.get(), revision);
    // And the comment survives the stored form of the project's preferences.
    const ReviewComment stored = review::projectReviewComments(*model).front();
    // The comment compared here already carries the reply, so the round trip runs with `addressed`
    // filled in.
    EXPECT_EQ(ReviewComment::fromJson(stored.toJson()), stored);
}

TEST_F(Comments, BlankTextAddsNothingAndDocumentCommentsAnchorOnTheFile) {
    FileDiff d = r.diff("a.txt", ChangeArea::working);
    EXPECT_FALSE(changes::appendReviewComment(*model, " \n\t", d.hunks()[0], d, {}));
    r.repo().write("doc.md", "# T\none\ntwo\nthree\n");
    ReaderCommentDraft draft{"D", "doc.md", 2, 3, "one\ntwo"};
    model->settings.readerCommentDraft = draft;
    changes::addReaderComment(*model, draft, "改写这两行");
    EXPECT_FALSE(model->settings.readerCommentDraft->has_value());
    ASSERT_EQ(review::projectReviewComments(*model).size(), 1u);
    const ReviewComment c = review::projectReviewComments(*model).front();
    // There is no diff behind a document comment, so its lines are quoted with the leading space
    // of context lines.
    EXPECT_EQ(c.excerpt, (std::vector<std::string>{" one", " two"}));
    EXPECT_EQ(c.anchor, (std::vector<std::string>{"# T", "one", "two", "three"}));
    EXPECT_EQ(c.anchorStart, 1);
    EXPECT_TRUE(review::isReaderComment(c));
    EXPECT_EQ(review::lineLabel(c), "2-3");
}

} // namespace
} // namespace tovak
