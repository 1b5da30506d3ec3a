/*
 * Checks the way from a line in a diff to a line in the editor and back again. DiffEditPoint picks
 * the line to open, hunkMatchesText tells whether a text still agrees with the hunk, and mapLine
 * carries a line number across edits. On the way back a DiffEditReturn is resolved to a hunk and
 * an anchor, by exact identity if the diff is unchanged and by header or distance if it isn't. The
 * last test does the same for a list of diffs and adds the targets of comments.
 */
#include "Tovak/diff/DiffEditPoint.h"

#include "DiffFixtures.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using namespace testing_diff;

// Takes the first parsed hunk, so the body must contain at least one hunk header.
DiffHunk hunkOf(const std::string& body) { return parseHunks("--- a\n+++ b\n" + body)[0]; }

TEST(DiffEditPoint, ChoosesTheLineToOpen) {
    const DiffHunk hunk = hunkOf("@@ -10,4 +10,4 @@\n c\n-gone\n+added\n c2\n-last\n");
    // Looks ids up by text, so the test doesn't depend on how the parser assigns them; -1 means no
    // such line.
    auto idOf = [&](const std::string& text) {
        for (const auto& l : hunk.lines) if (l.text == text) return l.id;
        return std::int64_t{-1};
    };
    EXPECT_EQ(DiffEditPoint::make(hunk, {idOf("added")}, std::nullopt)->line, 11);
    EXPECT_EQ(DiffEditPoint::make(hunk, {}, std::nullopt)->lineID, idOf("added"));  // the row's new cell first
    EXPECT_EQ(DiffEditPoint::make(hunk, {}, idOf("gone"))->line, 11);               // a removal opens at the line after it
    EXPECT_EQ(DiffEditPoint::make(hunk, {}, idOf("last"))->line, 13);               // nothing later: previous + 1
    // A hunk of context lines alone offers no change to open at.
    EXPECT_FALSE(DiffEditPoint::make(hunkOf("@@ -1,2 +1,2 @@\n a\n b\n"), {}, std::nullopt));
}

TEST(DiffEditPoint, HunkMatchesTextIgnoringBomAndCarriageReturn) {
    const DiffHunk hunk = hunkOf("@@ -1,2 +1,2 @@\n-x\n+\xEF\xBB\xBFone\r\n two\r\n");
    EXPECT_TRUE(hunkMatchesText(hunk, "one\ntwo\n"));
    EXPECT_FALSE(hunkMatchesText(hunk, "one\nTWO\n"));
    // The hunk's new side has two lines, so a text that ends after the first can't match.
    EXPECT_FALSE(hunkMatchesText(hunk, "one"));
    // Without a hunk there is nothing to contradict the text.
    EXPECT_TRUE(hunkMatchesText(std::nullopt, "anything"));
}

TEST(DiffEditPoint, MapLineAcrossEdits) {
    const std::string base = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
    const std::string replaced = "1\n2\na\nb\nc\nd\ne\n5\n6\n7\n8\n9\n10\n11\n";
    const std::string deleted = "1\n2\n5\n6\n7\n8\n9\n10\n11\n";
    EXPECT_EQ(mapLine(10, base, replaced), 13);
    EXPECT_EQ(mapLine(3, base, replaced), 3);
    EXPECT_EQ(mapLine(4, base, replaced), 4);
    EXPECT_EQ(mapLine(3, base, deleted), 3);
    // Both removed lines map to 3, the place where they were and where the text "5" now stands.
    EXPECT_EQ(mapLine(4, base, deleted), 3);
    EXPECT_EQ(mapLine(1, "gone\nkeep\n", "keep\n"), 1);
    EXPECT_EQ(mapLine(20, base, deleted), 18);  // beyond the end: shifted, not clamped
    EXPECT_EQ(mapLine(7, base, base), 7);
}

TEST(DiffEditReturn, FindsItsHunkAgainAndNamesItsAnchor) {
    DiffSpec s;
    s.patch = "--- a\n+++ b\n@@ -1 +1 @@\n-a\n+b\n@@ -40 +40 @@\n-c\n+d\n";
    auto diff = makeDiff(s);
    DiffEditReturn ret;
    ret.path = "a.txt";
    ret.area = ChangeArea::staged;
    ret.fingerprint = "f1";
    ret.hunkID = diff->hunks()[1].id;
    ret.line = 40;
    ret.lineID = 42;
    // The fingerprint still fits, so the stored hunk id is enough.
    EXPECT_EQ(revealedHunk(ret, *diff), &diff->hunks()[1]);
    EXPECT_EQ(editAnchorID(ret), "staged:a.txt#edit-42");
    ret.lineID.reset();
    // Without a line id the anchor uses -1 in its place.
    EXPECT_EQ(editAnchorID(ret), "staged:a.txt#edit--1");

    // After the file changed: by header, then the nearest hunk.
    DiffSpec moved = s;
    moved.fingerprint = "f2";
    moved.patch = "--- a\n+++ b\n@@ -1 +1 @@\n-a\n+b\n@@ -38 +38 @@\n-c\n+d\n";
    auto changed = makeDiff(moved);
    ret.hunkHeader = "@@ -1 +1 @@";
    // The header wins here, although the stored id was taken from the second hunk.
    EXPECT_EQ(revealedHunk(ret, *changed), &changed->hunks()[0]);
    ret.hunkHeader = "@@ -40 +40 @@";
    EXPECT_EQ(revealedHunk(ret, *changed), &changed->hunks()[1]);
}

} // namespace
} // namespace tovak

#include "Tovak/diff/DiffListTargets.h"

namespace tovak {
namespace {

TEST(DiffListTargets, CommentAndReturnTargets) {
    DiffSpec s;
    s.patch = "--- a\n+++ b\n@@ -1 +1 @@\n-a\n+b\n@@ -40 +40 @@\n-c\n+d\n";
    s.fingerprint = "targets-1";
    auto working = makeDiff(s);
    std::vector<std::shared_ptr<const FileDiff>> diffs{working};
    const std::string second = working->hunks()[1].id;
    // The callback names the comment's hunk for a given diff; here it gives the second one.
    CurrentComment comment{false, [&](const FileDiff&) { return std::optional<std::string>(second); }};
    CommentRequest request{"R1", "C1", "a.txt", ChangeArea::working};
    auto target = resolveCommentTarget(diffs, request, comment);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->anchor(), "working:a.txt#" + second);

    // A staged comment on a working file, a deleted or outdated comment: nothing at all.
    request.area = ChangeArea::staged;
    EXPECT_FALSE(resolveCommentTarget(diffs, request, comment));
    request.area = ChangeArea::working;
    EXPECT_FALSE(resolveCommentTarget(diffs, request, std::nullopt));
    EXPECT_FALSE(resolveCommentTarget(diffs, request, CurrentComment{true, comment.hunkID}));
    // A hunk that is not in the plan: the notice.
    CurrentComment lost{false, [](const FileDiff&) { return std::optional<std::string>("hunk-99"); }};
    EXPECT_EQ(resolveCommentTarget(diffs, request, lost)->anchor(), commentUnavailableAnchor);

    DiffEditReturn back;
    back.path = "a.txt";
    back.fingerprint = "targets-1";
    back.hunkID = second;
    back.lineID = 7;
    // The result is an index into diffs, so 0 is a hit and must not be read as "none".
    EXPECT_EQ(resolveEditTarget(diffs, back), 0u);
    auto scroll = editReturnScroll(*working, back);
    EXPECT_EQ(scroll.topAnchor, "working:a.txt#" + second);
    EXPECT_TRUE(scroll.centreRow);
    // A row id belongs to one version of the diff, so with another fingerprint the row can't be
    // centred.
    back.fingerprint = "older";
    EXPECT_FALSE(editReturnScroll(*working, back).centreRow);  // scrolls to the hunk, not the row
    back.path = "b.txt";
    EXPECT_FALSE(resolveEditTarget(diffs, back));
}

} // namespace
} // namespace tovak
