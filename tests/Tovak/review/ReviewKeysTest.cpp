#include "Tovak/review/ReviewKeys.h"
#include "Tovak/review/ReviewLedger.h"
#include "tests/Tovak/review/ReviewFixture.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using review::sha256Hex;

std::string lineKey(const std::string& path, char sign, const std::string& text, int n) {
    return sha256Hex(path + '\0' + sign + text + '\0' + std::to_string(n));
}

std::vector<std::string> keysOf(const std::map<std::int64_t, std::string>& m) {
    std::vector<std::string> out;
    for (const auto& [id, key] : m) out.push_back(key);
    return out;
}

std::multiset<std::string> allKeys(const std::vector<const FileDiff*>& diffs, const FileDiff* staged) {
    std::multiset<std::string> out;
    for (const FileDiff* d : diffs) {
        for (const auto& k : keysOf(reviewLineKeys(*d, d->area() == ChangeArea::working ? staged : nullptr))) out.insert(k);
    }
    return out;
}

TEST(ReviewKeys, HashAndLineKeyRecipes) {
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea");
    EXPECT_EQ(sha256Hex("").size(), 16u);

    // Two identical added lines in different hunks: occurrences 0 and 1, in file order; the
    // removed line of the same text and the same text in another file differ.
    std::string patch =
        "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,3 @@\n ctx\n+same\n-same\n@@ -10,1 +11,2 @@\n+same\n\\ No newline at end of file\n"
        "diff --git a/g b/g\n--- a/g\n+++ b/g\n@@ -1 +1,2 @@\n+same\n";
    std::vector<PatchHunkKeys> hunks = patchHunkKeys(patch);
    ASSERT_EQ(hunks.size(), 3u);
    EXPECT_EQ(hunks[0], (PatchHunkKeys{"f", {lineKey("f", '+', "same", 0), lineKey("f", '-', "same", 0)}}));
    EXPECT_EQ(hunks[1], (PatchHunkKeys{"f", {lineKey("f", '+', "same", 1)}}));
    EXPECT_EQ(hunks[2], (PatchHunkKeys{"g", {lineKey("g", '+', "same", 0)}}));

    // A deleted file keys by its old path, a new file by its new one; text before the first "@@"
    // and context-only hunks give nothing.
    std::string deleted = "diff --git a/old b/old\ndeleted file mode 100644\n--- a/old\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n";
    EXPECT_EQ(patchHunkKeys(deleted), (std::vector<PatchHunkKeys>{{"old", {lineKey("old", '-', "x", 0)}}}));
    std::string added = "diff --git a/n b/n\nnew file mode 100644\n--- /dev/null\n+++ b/n\n@@ -0,0 +1 @@\n+y\n@@ -5 +5 @@\n ctx\n";
    EXPECT_EQ(patchHunkKeys(added), (std::vector<PatchHunkKeys>{{"n", {lineKey("n", '+', "y", 0)}}}));

    EXPECT_EQ(addedLineKeys("p", "a\na\n"), (std::vector<std::string>{lineKey("p", '+', "a", 0), lineKey("p", '+', "a", 1)}));
    EXPECT_EQ(addedLineKeys("p", "a\n\n"), (std::vector<std::string>{lineKey("p", '+', "a", 0), lineKey("p", '+', "", 0)}));
    EXPECT_TRUE(addedLineKeys("p", "").empty());
}

TEST(ReviewKeys, KeysOfARealFileSurviveStagingItsLines) {
    test::ReviewRepo r;
    r.repo().write("a.txt", "x\ny\n");
    r.repo().commitAll();
    // "dup" is added once and staged, then added once more in the work tree.
    r.repo().write("a.txt", "dup\nx\ny\n");
    r.repo().git({"add", "a.txt"});
    r.repo().write("a.txt", "dup\nx\ny\ndup\n");
    FileDiff staged = r.diff("a.txt", ChangeArea::staged);
    FileDiff working = r.diff("a.txt", ChangeArea::working);

    std::map<std::int64_t, std::string> workingKeys = reviewLineKeys(working, &staged);
    ASSERT_EQ(workingKeys.size(), 1u);
    EXPECT_EQ(workingKeys.begin()->second, lineKey("a.txt", '+', "dup", 1));
    // Without the counterpart, or with one that is not the staged diff of this path, it is occurrence 0.
    EXPECT_EQ(keysOf(reviewLineKeys(working)), std::vector<std::string>{lineKey("a.txt", '+', "dup", 0)});
    EXPECT_EQ(keysOf(reviewLineKeys(working, &working)), std::vector<std::string>{lineKey("a.txt", '+', "dup", 0)});

    const std::multiset<std::string> before = allKeys({&staged, &working}, &staged);
    // The parsed staged diff and the staged patch text agree.
    std::vector<PatchHunkKeys> fromPatch = patchHunkKeys(r.git().stagedReviewPatch(1 << 20, std::nullopt));
    ASSERT_EQ(fromPatch.size(), 1u);
    EXPECT_EQ(fromPatch[0].keys, keysOf(reviewLineKeys(staged)));

    r.repo().git({"add", "a.txt"});
    FileDiff stagedAfter = r.diff("a.txt", ChangeArea::staged);
    EXPECT_EQ(allKeys({&stagedAfter}, nullptr), before);
    std::vector<PatchHunkKeys> afterPatch = patchHunkKeys(r.git().stagedReviewPatch(1 << 20, std::nullopt));
    std::multiset<std::string> patchKeys;
    for (const auto& e : afterPatch) patchKeys.insert(e.keys.begin(), e.keys.end());
    EXPECT_EQ(patchKeys, before);

    // Keys are stable across reloads and change when the line's text changes.
    EXPECT_EQ(reviewLineKeys(r.diff("a.txt", ChangeArea::staged)), reviewLineKeys(stagedAfter));
    r.repo().write("a.txt", "dup\nx\ny\ndup!\n");
    r.repo().git({"add", "a.txt"});
    FileDiff edited = r.diff("a.txt", ChangeArea::staged);
    EXPECT_NE(allKeys({&stagedAfter}, nullptr), allKeys({&edited}, nullptr));
}

TEST(ReviewKeys, FileKeysAndTallies) {
    test::ReviewRepo r;
    r.repo().write("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    r.repo().write("b.bin", std::string("\0bin", 4));
    r.repo().commitAll();
    r.repo().write("a.txt", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    r.repo().write("b.bin", std::string("\0bin2", 5));
    FileDiff text = r.diff("a.txt", ChangeArea::working);
    FileDiff binary = r.diff("b.bin", ChangeArea::working);
    ASSERT_EQ(text.hunks().size(), 2u);
    EXPECT_FALSE(reviewFileKey(text));
    const FileChange& f = binary.file();
    EXPECT_EQ(reviewFileKey(binary), sha256Hex("file" + f.path + '\0' + f.indexCode + f.worktreeCode + '\0' + binary.rawPatch()));

    std::vector<FileDiff> diffs{text, binary};
    EXPECT_EQ(tallyReview(diffs, {}), ReviewTally(3, 0));
    std::map<std::int64_t, std::string> keys = reviewLineKeys(text);
    std::set<std::string> seen{*reviewFileKey(binary)};
    // Half of the first hunk's keys: not seen; all of them: seen.
    for (const DiffLine& l : text.hunks()[0].lines) {
        if (keys.count(l.id)) seen.insert(keys[l.id]);
    }
    EXPECT_EQ(tallyReview(diffs, seen), ReviewTally(3, 2));

    // A hunk of context lines only is no item.
    FileDiff contextOnly(FileChange("c", std::nullopt, ".", "M", false), ChangeArea::working, "@@ -1 +1 @@\n ctx\n",
                         {DiffHunk("hunk-0", "@@ -1 +1 @@", {DiffLine(1, "ctx", DiffLineKind::context)})}, "fp", true, std::nullopt);
    EXPECT_EQ(tallyReview({contextOnly}, {}), ReviewTally(0, 0));
    EXPECT_EQ(tallyReview({contextOnly}, {"x"}), ReviewTally(0, 0));
}

TEST(ReviewKeys, TextLines) {
    EXPECT_EQ(textLines("one\r\ntwo\n"), (std::vector<std::string>{"one", "two", ""}));
    EXPECT_EQ(textLines("a\rb"), (std::vector<std::string>{"a\rb"}));
    EXPECT_EQ(textLines(std::string("a\0b", 3)), std::nullopt);
    EXPECT_EQ(textLines("\xff"), (std::vector<std::string>{"\xEF\xBF\xBD"}));
    std::string exact(size_t(8) << 20, 'x');
    EXPECT_TRUE(textLines(exact));
    EXPECT_FALSE(textLines(exact + "x"));
}

TEST(ReviewLedger, CappedInsertionKeepsPlacesAndRemovalKeepsOrder) {
    ReviewLedger ledger(std::vector<std::string>{"a", "b", "a", "c"});
    EXPECT_EQ(ledger.order(), (std::vector<std::string>{"a", "b", "c"}));
    ledger.insert("a");
    EXPECT_EQ(ledger.order(), (std::vector<std::string>{"a", "b", "c"}));

    const ReviewLedger copy = ledger;
    ledger.remove({"zz"});
    EXPECT_EQ(ledger, copy);
    ledger.remove({"b", "zz"});
    EXPECT_EQ(ledger.order(), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(ledger.contains("b"));

    std::vector<std::string> stored;
    for (int i = 0; i < 8005; ++i) stored.push_back("k" + std::to_string(i));
    ReviewLedger full(stored);
    ASSERT_EQ(full.size(), 8000u);
    EXPECT_EQ(full.order().front(), "k5");
    EXPECT_FALSE(full.contains("k4"));
    full.insert("new");
    EXPECT_EQ(full.size(), 8000u);
    EXPECT_EQ(full.order().front(), "k6");
    EXPECT_EQ(full.order().back(), "new");
    EXPECT_EQ(full.keys().size(), 8000u);

    // Only keys that were not seen before are reported as newly seen (and so attached to an undo
    // entry); three new keys into a full ledger drop the three oldest.
    EXPECT_EQ(full.insertAll({"new", "n1", "n2", "n3"}), (std::set<std::string>{"n1", "n2", "n3"}));
    EXPECT_EQ(full.size(), 8000u);
    EXPECT_EQ(full.order().front(), "k9");
}

} // namespace
} // namespace tovak
