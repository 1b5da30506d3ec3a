// Pure values and parsers: diff lines and hunks, the hunk parser, side-by-side alignment, the
// bounded line diff and the history log record.
#include "TovakCore/git/GitRepository.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace tovak;

namespace {

using K = DiffLineKind;
using S = std::string;
// The explicit length keeps the NUL. Built from the literal alone the string would be empty, and
// the log records joined with it below would lose their field separators.
const S Z("\0", 1);

DiffLine L(std::int64_t id, S text, K kind) { return DiffLine(id, std::move(text), kind); }

DiffHunk hunkOf(std::vector<std::pair<K, S>> lines) {
    DiffHunk h("hunk-0", "@@ -1 +1 @@", {});
    std::int64_t id = 1;
    for (auto& [k, t] : lines) h.lines.push_back(L(id++, t, k));
    return h;
}

// The flag before the notice is true just when no notice is given. Arguments may be evaluated in
// any order, yet !notice reads the same after the move, because a moved-from optional still
// reports a value.
FileDiff diffWith(S patch, std::vector<DiffHunk> hunks, std::optional<S> notice) {
    return FileDiff(FileChange("f", std::nullopt, ".", "M", false), ChangeArea::working, std::move(patch), std::move(hunks),
                    "fp", !notice, std::move(notice), FileVersions{std::nullopt, FileVersion::worktree("f")});
}

TEST(DiffValues, LineKindRawTextRoundTrips) {
    for (K k : {K::context, K::addition, K::deletion, K::meta}) EXPECT_EQ(diffLineKindFromRaw(rawText(k)), k);
    EXPECT_FALSE(diffLineKindFromRaw("Context"));
    EXPECT_FALSE(diffLineKindFromRaw(""));
    EXPECT_NE(L(1, "a", K::addition), L(1, "a", K::deletion));
    // Unequal values may in general share a hash, so this asks for more than the line above: the
    // kind itself has to feed the hash.
    EXPECT_NE(L(1, "a", K::addition).hash(), L(1, "a", K::deletion).hash());
}

TEST(DiffValues, WhitespaceOnlyHunks) {
    // The rows fit one rule: join the deleted texts and the added texts, drop the white space and
    // compare. Deleting "a" and "b" and adding "ab" gives "ab" twice, so true. Context and meta
    // lines are not changes, and a hunk without a change gives false, while one added blank line
    // gives true.
    struct Case {
        std::vector<std::pair<K, S>> lines;
        bool expected;
    } cases[] = {
        {{}, false},
        {{{K::context, "a"}, {K::meta, "\\ No newline at end of file"}}, false},
        {{{K::deletion, "a = 1"}, {K::addition, "a  =  1"}}, true},
        {{{K::deletion, "ab"}, {K::addition, "a b"}}, true},
        {{{K::deletion, "ab"}, {K::addition, "ba"}}, false},
        {{{K::addition, ""}}, true},
        {{{K::addition, " \t\u3000"}}, true},          // ideographic space is white space too
        {{{K::addition, "x"}}, false},
        {{{K::deletion, "a"}, {K::deletion, "b"}, {K::addition, "ab"}}, true},  // a moved line break
        {{{K::deletion, "a\u00a0b"}, {K::addition, "ab"}}, true},
        {{{K::deletion, "a\u200bb"}, {K::addition, "ab"}}, false},  // zero-width space is not White_Space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hunkOf(c.lines).isWhitespaceOnly(), c.expected) << (c.lines.empty() ? S("(empty)") : c.lines[0].second);
    }
}

TEST(DiffValues, BoundReplacesOnlyTheSnapshotFingerprint) {
    FileDiff d = diffWith("patch", {hunkOf({{K::addition, "x"}})}, std::nullopt);
    EXPECT_FALSE(d.snapshotFingerprint());
    FileDiff once = d.bound("one");
    FileDiff twice = once.bound("two");
    EXPECT_EQ(once.snapshotFingerprint(), "one");
    EXPECT_EQ(twice.snapshotFingerprint(), "two");
    EXPECT_EQ(twice.rawPatch(), "patch");
    EXPECT_EQ(twice.hunks(), d.hunks());
    EXPECT_EQ(twice.notice(), d.notice());
    EXPECT_EQ(twice.versions(), d.versions());
    EXPECT_EQ(twice.fingerprint(), "fp");
    EXPECT_FALSE(d.snapshotFingerprint()) << "the original is untouched";
    // Called on an rvalue, bound may take over the contents of twice, so twice must not be read
    // after this line.
    FileDiff moved = std::move(twice).bound("three");
    EXPECT_EQ(moved.snapshotFingerprint(), "three");
    EXPECT_EQ(moved.rawPatch(), "patch");
}

TEST(DiffValues, BinaryDetection) {
    EXPECT_TRUE(diffWith("x\nGIT binary patch\nliteral 3\n", {hunkOf({{K::addition, "x"}})}, std::nullopt).isBinary());
    EXPECT_TRUE(diffWith("Binary files a/x and b/x differ\n", {}, S("二进制文件仅支持整个文件操作。")).isBinary());
    EXPECT_TRUE(diffWith("", {}, S("二进制文件仅支持整个文件操作。")).isBinary());
    // A notice as such does not mean binary: this one, about additions, deletions and mode
    // changes, has to be told apart by its text.
    EXPECT_FALSE(diffWith("diff --git a/f b/f\nold mode 100644\nnew mode 100755\n", {},
                          S("新增、删除或文件模式变化请使用整个文件操作。"))
                     .isBinary());
    EXPECT_FALSE(diffWith("Binary files", {}, std::nullopt).isBinary()) << "the trailing blank belongs to the marker";
}

TEST(DiffValues, FileVersionsEquality) {
    FileVersions committed{FileVersion::object("HEAD:f"), FileVersion::worktree("f")};
    FileVersions indexed{FileVersion::object(":f"), FileVersion::worktree("f")};
    EXPECT_NE(committed, indexed);
    EXPECT_EQ((FileVersions{std::nullopt, FileVersion::worktree("f")}), (FileVersions{std::nullopt, FileVersion::worktree("f")}));
    EXPECT_NE((FileVersions{std::nullopt, FileVersion::worktree("f")}), indexed);
    EXPECT_NE(FileVersion::worktree("f"), FileVersion::object("f")) << "the case counts, not only the payload";
    // The length 3 keeps the byte after the NUL. Without it both payloads below would be just "a"
    // and could not differ.
    EXPECT_EQ(FileVersion::bytes(S("a\0b", 3)), FileVersion::bytes(S("a\0b", 3)));
    EXPECT_NE(FileVersion::bytes(S("a\0b", 3)), FileVersion::bytes(S("a\0c", 3)));
}

TEST(HunkParser, NumbersHunksAndLinesByTheirPlaceInThePatch) {
    const S header = "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n";
    auto one = parseHunks(header + "@@ -1,2 +1,2 @@\n a\n-b\n+c\n");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, "hunk-4");
    EXPECT_EQ(one[0].header, "@@ -1,2 +1,2 @@");
    EXPECT_EQ(one[0].lines, (std::vector<DiffLine>{L(5, "a", K::context), L(6, "b", K::deletion), L(7, "c", K::addition)}));

    // The first hunk now has four lines, 5 to 8, so the second header stands at 9 and the count
    // runs on to 10 and 11.
    auto two = parseHunks(header + "@@ -1,2 +1,2 @@ fn\n a\n-b\n+c\n x\n@@ -9 +9 @@\n-y\n+z\n");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].id, "hunk-4");
    EXPECT_EQ(two[0].header, "@@ -1,2 +1,2 @@ fn");
    EXPECT_EQ(two[1].id, "hunk-9");
    EXPECT_EQ(two[1].lines.front().id, 10);
    EXPECT_EQ(two[1].lines.back().id, 11);
    std::set<std::int64_t> ids;
    for (const auto& h : two)
        for (const auto& l : h.lines) EXPECT_TRUE(ids.insert(l.id).second) << l.id;
}

TEST(HunkParser, MetaLinesCarriageReturnsAndPatchesWithoutHunks) {
    // The carriage return stays in the text and the blank line becomes an empty meta line with its
    // own id. The last line has no newline and is still read.
    auto h = parseHunks("@@ -1 +1 @@\n-a\r\n+b\n\\ No newline at end of file\n\n+c");
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].id, "hunk-0");
    EXPECT_EQ(h[0].lines, (std::vector<DiffLine>{L(1, "a\r", K::deletion), L(2, "b", K::addition),
                                                 L(3, "\\ No newline at end of file", K::meta), L(4, "", K::meta),
                                                 L(5, "c", K::addition)}));
    // The newline that ends the header does not open a further blank line, so the hunk exists but
    // has no lines.
    auto empty = parseHunks("@@ -0,0 +1 @@\n");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].lines.empty());
    EXPECT_TRUE(parseHunks("").empty());
    EXPECT_TRUE(parseHunks("diff --git a/f b/f\nold mode 100644\nnew mode 100755\n").empty());
    EXPECT_TRUE(parseHunks("Binary files a/f and b/f differ\n").empty());
    EXPECT_TRUE(parseHunks("@@@ -1,1 -1,1 +1,2 @@@\n").empty()) << "a combined diff header is no hunk header";
    EXPECT_TRUE(parseHunks("@@-1 +1 @@\n").empty());
}

// ---------------------------------------------------------------------------------------------
// Alignment

struct RowText {
    // Two levels of "no value": an empty outer optional means nothing on that side of the row, an
    // empty inner one means a line without a number.
    std::optional<std::pair<S, std::optional<std::int64_t>>> old, new_;
    friend bool operator==(const RowText&, const RowText&) = default;
};

// Keeps just texts and line numbers for the expected tables. Callers also get a check that row ids
// count up from 0.
std::vector<RowText> rowsOf(const S& header, const std::vector<DiffLine>& lines) {
    std::vector<RowText> out;
    auto rows = alignedRows(header, lines);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, static_cast<std::int64_t>(i));
        RowText r;
        if (rows[i].old) r.old = std::make_pair(rows[i].old->line.text, rows[i].old->lineNumber);
        if (rows[i].new_) r.new_ = std::make_pair(rows[i].new_->line.text, rows[i].new_->lineNumber);
        out.push_back(r);
    }
    return out;
}

std::pair<S, std::optional<std::int64_t>> C(S text, std::optional<std::int64_t> n) { return {std::move(text), n}; }
const S NoNewline = "\\ No newline at end of file";

TEST(DiffAlignment, PairsDeletionsWithAdditions) {
    // After x (5 and 7) the deletions a, b, c take 6, 7, 8 and the addition A takes 8; a pairs
    // with A, b and c stand alone, and y is 9 on both sides. The header's counts, 4 and 2, are
    // below the 5 old and 3 new lines given, yet no row is cut off.
    auto rows = rowsOf("@@ -5,4 +7,2 @@", {L(1, "x", K::context), L(2, "a", K::deletion), L(3, "b", K::deletion),
                                         L(4, "c", K::deletion), L(5, "A", K::addition), L(6, "y", K::context)});
    EXPECT_EQ(rows, (std::vector<RowText>{{C("x", 5), C("x", 7)},
                                          {C("a", 6), C("A", 8)},
                                          {C("b", 7), std::nullopt},
                                          {C("c", 8), std::nullopt},
                                          {C("y", 9), C("y", 9)}}));
    // The old start without a count, and an unreadable header.
    EXPECT_EQ(rowsOf("@@ -5 +7 @@ ctx", {L(1, "a", K::context)}), (std::vector<RowText>{{C("a", 5), C("a", 7)}}));
    // One unreadable start takes the numbers from both sides, though +7 could be read; the pairing
    // does not need them.
    EXPECT_EQ(rowsOf("@@ -x +7 @@", {L(1, "a", K::context), L(2, "b", K::addition)}),
              (std::vector<RowText>{{C("a", std::nullopt), C("a", std::nullopt)}, {std::nullopt, C("b", std::nullopt)}}));
    // This start is the largest signed 64-bit value, so counting past it would overflow. The new
    // side loses its number too.
    EXPECT_EQ(rowsOf("@@ -9223372036854775807 +1 @@", {L(1, "a", K::context)}),
              (std::vector<RowText>{{C("a", std::nullopt), C("a", std::nullopt)}}))
        << "a start that would overflow drops the numbers";
    DiffHunk hunk("hunk-0", "@@ -1 +1 @@", {L(1, "a", K::deletion), L(2, "b", K::addition)});
    EXPECT_EQ(DiffAlignment::rows(hunk), alignedRows(hunk.header, hunk.lines));
}

// A meta line has no number and does not break up a block of changes: in the first case it stands
// between deletion a and addition b, yet the two share a row and the meta line goes below.
TEST(DiffAlignment, MetaLinesFollowTheirSide) {
    // After the last deletion: an extra row on the old side only.
    EXPECT_EQ(rowsOf("@@ -1,2 +1,2 @@", {L(1, "a", K::deletion), L(2, NoNewline, K::meta), L(3, "b", K::addition)}),
              (std::vector<RowText>{{C("a", 1), C("b", 1)}, {C(NoNewline, std::nullopt), std::nullopt}}));
    // After an addition: on the new side.
    EXPECT_EQ(rowsOf("@@ -1 +1 @@", {L(1, "a", K::deletion), L(2, "b", K::addition), L(3, NoNewline, K::meta)}),
              (std::vector<RowText>{{C("a", 1), C("b", 1)}, {std::nullopt, C(NoNewline, std::nullopt)}}));
    // Both sides annotated: the annotations pair up in one row.
    EXPECT_EQ(rowsOf("@@ -1 +1 @@", {L(1, "a", K::deletion), L(2, NoNewline, K::meta), L(3, "b", K::addition),
                                    L(4, NoNewline, K::meta)}),
              (std::vector<RowText>{{C("a", 1), C("b", 1)}, {C(NoNewline, std::nullopt), C(NoNewline, std::nullopt)}}));
    // Right after context: one row with the meta line on both sides.
    EXPECT_EQ(rowsOf("@@ -1 +1 @@", {L(1, "a", K::context), L(2, NoNewline, K::meta)}),
              (std::vector<RowText>{{C("a", 1), C("a", 1)}, {C(NoNewline, std::nullopt), C(NoNewline, std::nullopt)}}));
}

// ---------------------------------------------------------------------------------------------
// Bounded line diff

using Change = LineDiff::Change;
// The first two numbers are the old range, the last two the new one. Both are half open, so equal
// bounds mark an empty range at that position.
Change Ch(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) { return Change{{a, b}, {c, d}}; }
std::vector<S> V(std::initializer_list<const char*> items) { return std::vector<S>(items.begin(), items.end()); }

TEST(LineDiff, TableOfCases) {
    struct Case {
        std::vector<S> old, new_;
        // Limits inserted plus deleted elements, not changes. Turning a b c d e into a X c Y e
        // costs two deletions and two insertions: with 4 both changes are found, with 3 the answer
        // is one coarse change, Ch(1, 4, 1, 4), between the common a and the common e.
        std::int64_t maxEdits;
        // A limit of 0 can still give an exact answer: from a b to a, one deletion is all that
        // remains after the common start. From a b a to a, the first a is kept.
        std::vector<Change> expected;
    } cases[] = {
        {{}, {}, 10, {}},
        {V({"a", "b"}), V({"a", "b"}), 0, {}},
        {{}, V({"a", "b", "c"}), 10, {Ch(0, 0, 0, 3)}},
        {V({"a", "b", "c"}), V({"a", "x", "c"}), 10, {Ch(1, 2, 1, 2)}},
        {V({"a", "b"}), V({"a"}), 0, {Ch(1, 2, 1, 1)}},
        {V({"a", "b", "a"}), V({"a"}), 10, {Ch(1, 3, 1, 1)}},
        {V({"a", "b", "c", "d", "e"}), V({"a", "X", "c", "Y", "e"}), 4, {Ch(1, 2, 1, 2), Ch(3, 4, 3, 4)}},
        {V({"a", "b", "c", "d", "e"}), V({"a", "X", "c", "Y", "e"}), 100, {Ch(1, 2, 1, 2), Ch(3, 4, 3, 4)}},
        {V({"a", "b", "c", "d", "e"}), V({"a", "X", "c", "Y", "e"}), 3, {Ch(1, 4, 1, 4)}},
        {V({"a", "b", "c", "d", "e"}), V({"a", "X", "c", "Y", "e"}), 0, {Ch(1, 4, 1, 4)}},
        {V({"x"}), V({"y"}), 0, {Ch(0, 1, 0, 1)}},
        {V({"a", "b", "c"}), V({"c", "a", "b"}), 10, {Ch(0, 0, 0, 1), Ch(2, 3, 3, 3)}},
    };
    for (const auto& c : cases) {
        auto got = LineDiff::changes(c.old, c.new_, c.maxEdits);
        EXPECT_EQ(got, c.expected) << c.old.size() << " -> " << c.new_.size() << " max " << c.maxEdits;
    }
    EXPECT_TRUE(Ch(2, 2, 2, 5).isInsertion());
    EXPECT_FALSE(Ch(2, 2, 2, 5).isDeletion());
    EXPECT_TRUE(Ch(2, 4, 2, 2).isDeletion());
}

// Applying the changes to the old sequence must give the new one, and an unbounded search never
// spends more edits than the coarse answer would.
TEST(LineDiff, ChangesRebuildTheNewSequence) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<int> a(random() % 40), b;
        for (int& x : a) x = static_cast<int>(random() % 4);
        b = a;
        int edits = static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // The empty test comes first because a remainder by size 0 is undefined. Each step
            // adds or removes one element, so b is at most that many edits away from a.
            if (!b.empty() && random() % 2) b.erase(b.begin() + static_cast<long>(random() % b.size()));
            else b.insert(b.begin() + static_cast<long>(random() % (b.size() + 1)), static_cast<int>(random() % 4));
        }
        // With at most 39 elements in a and 46 in b, a total of 1000 edits cannot be reached, so
        // that bound leaves the search free.
        for (std::int64_t bound : {std::int64_t(0), std::int64_t(3), std::int64_t(1000)}) {
            auto changes = LineDiff::changes(a, b, bound);
            std::vector<int> rebuilt;
            std::int64_t at = 0, spent = 0;
            for (const auto& c : changes) {
                // Changes must be in order and must not overlap. The check is fatal because the
                // next line would otherwise use a reversed iterator range.
                ASSERT_LE(at, c.old.lowerBound);
                rebuilt.insert(rebuilt.end(), a.begin() + at, a.begin() + c.old.lowerBound);
                rebuilt.insert(rebuilt.end(), b.begin() + c.new_.lowerBound, b.begin() + c.new_.upperBound);
                at = c.old.upperBound;
                spent += c.old.count() + c.new_.count();
            }
            rebuilt.insert(rebuilt.end(), a.begin() + at, a.end());
            ASSERT_EQ(rebuilt, b) << "round " << round << " bound " << bound;
            // With a smaller bound the coarse answer may spend more edits than were made and still
            // be right.
            if (bound == 1000) {
                EXPECT_LE(spent, edits + 0LL) << "round " << round;
            }
        }
    }
}

TEST(LineDiff, LargeBoundOnLargeTextsStaysCheap) {
    std::vector<int> a(200000), b;
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<int>(i);
    b = a;
    b[1000] = -1;
    b[150000] = -2;
    // The values in a are distinct and b differs in two places, so four edits are enough. The
    // bound is far too large to size a buffer with, so the cost has to follow the edits found, not
    // the limit.
    auto changes = LineDiff::changes(a, b, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(changes, (std::vector<Change>{Ch(1000, 1001, 1000, 1001), Ch(150000, 150001, 150000, 150001)}));
}

// ---------------------------------------------------------------------------------------------
// History log record and branch comparison

S record(S id, S parents, S refs, S subject, S date = "1700000000") {
    return id + Z + parents + Z + "abc" + Z + "Ann" + Z + "ann@x" + Z + date + Z + refs + Z + subject + Z;
}

TEST(CommitLog, ParsesRecordsAndSkipsMalformedOnes) {
    EXPECT_TRUE(parseCommitLog("").empty());
    // White space around the id is trimmed. The second record has a blank id and is dropped with
    // all its fields, so the parser is still in step for abc2. Refs are split at commas, while the
    // subject keeps its comma.
    auto nodes = parseCommitLog(record(" \nabc1\n", "p1 p2", "HEAD -> main, tag: v1", "Subject, with comma") +
                                record(" \n ", "", "", "skipped") + record("abc2", "", "", "root", "x"));
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].id, "abc1");
    EXPECT_EQ(nodes[0].parents, (std::vector<S>{"p1", "p2"}));
    EXPECT_TRUE(nodes[0].isMerge());
    EXPECT_EQ(nodes[0].shortID, "abc");
    EXPECT_EQ(nodes[0].author, "Ann");
    EXPECT_EQ(nodes[0].email, "ann@x");
    EXPECT_EQ(nodes[0].date, 1700000000);
    EXPECT_EQ(nodes[0].refs, (std::vector<S>{"HEAD -> main", "tag: v1"}));
    EXPECT_EQ(nodes[0].subject, "Subject, with comma");
    EXPECT_EQ(nodes[1].id, "abc2");
    EXPECT_TRUE(nodes[1].parents.empty());
    EXPECT_TRUE(nodes[1].refs.empty());
    EXPECT_EQ(nodes[1].date, 0) << "an unreadable date is 1970";

    // The last record may lack its final NUL; one that ends earlier is dropped.
    S full = record("a1", "", "", "one") + record("a2", "", "", "two");
    EXPECT_EQ(parseCommitLog(full.substr(0, full.size() - 1)).size(), 2u);
    EXPECT_EQ(parseCommitLog(full.substr(0, full.size() - 1)).back().subject, "two");
    // The a2 record stops after its date, six of eight fields. Above, the subject was there and
    // just its closing NUL was missing.
    S cut = record("a1", "", "", "one") + "a2" + Z + Z + "abc" + Z + "Ann" + Z + "e" + Z + "1" + Z;
    EXPECT_EQ(parseCommitLog(cut).size(), 1u);
    EXPECT_EQ(parseCommitLog(record("a1", "", "", "bad \xff byte"))[0].subject, "bad \xEF\xBF\xBD byte");
    // The whole field must be a number: a blank on either side, no text or a trailing letter gives
    // 0.
    for (S date : {" 5", "5 ", "", "5x"}) EXPECT_EQ(parseCommitLog(record("a", "", "", "s", date))[0].date, 0) << date;
    EXPECT_EQ(parseCommitLog(record("a", "", "", "s", "-1.5e2"))[0].date, -150);
}

TEST(BranchComparison, FindsTheLocalBranchAndItsUpstream) {
    using Ref = BranchOverview::Ref;
    BranchOverview o;
    Ref main;
    main.ref = "refs/heads/main";
    main.commit = "aa";
    main.upstream = "refs/remotes/origin/main";
    Ref lonely;
    lonely.ref = "refs/heads/lonely";
    Ref orphan = lonely;
    orphan.ref = "refs/heads/orphan";
    orphan.upstream = "refs/remotes/origin/gone";
    Ref remote;
    remote.ref = "refs/remotes/origin/main";
    remote.kind = Ref::Kind::remote;
    remote.commit = "bb";
    Ref tag;
    tag.ref = "refs/tags/v1";
    tag.kind = Ref::Kind::tag;
    tag.upstream = "refs/remotes/origin/main";
    o.refs = {main, lonely, orphan, remote, tag};
    // The local branch comes first and its upstream second, even when the upstream side is asked
    // for.
    auto pair = BranchOverview::Comparison{"refs/heads/main", BranchOverview::Comparison::Side::upstream}.branches(o);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first.commit, "aa");
    EXPECT_EQ(pair->second.commit, "bb");
    // Four ways to have no pair: no upstream set, an upstream that is not in the list, a tag, even
    // with an upstream that is, and an unknown name.
    for (S name : {"refs/heads/lonely", "refs/heads/orphan", "refs/tags/v1", "refs/heads/none"}) {
        BranchOverview::Comparison comparison{name, BranchOverview::Comparison::Side::local};
        EXPECT_FALSE(comparison.branches(o)) << name;
    }
}

} // namespace
