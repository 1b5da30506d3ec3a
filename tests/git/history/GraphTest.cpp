/*
 * Tests the reading of NUL-separated commit logs and the placing of commits into the lanes of a
 * graph. The log half builds bytes with `record`, parses them whole with `parseCommitLog` or piece
 * by piece with `CommitLogReader`, and compares the resulting nodes. The graph half hands nodes,
 * newest first, to `CommitGraph::layout` or to a `CommitGraph::Layout` that keeps lanes, colours
 * and the next colour from one `append` to the next. Fixed tables state small cases row by row.
 * Random histories then check the same rules against `ReferenceLayout`, both in one go and in
 * pages, where the state left at the end must agree too.
 */
#include "TovakCore/git/GitRepository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace tovak;

namespace {

using Half = CommitGraphRow::Half;
using Line = CommitGraphRow::Line;

// Sets just the id and the parents, the two fields `ReferenceLayout::place` reads; the rest of the
// node keeps its defaults.
CommitNode node(std::string id, std::vector<std::string> parents) {
    CommitNode n;
    n.id = std::move(id);
    n.parents = std::move(parents);
    return n;
}

// ----- History log parser -----

std::string record(const std::vector<std::string>& fields) {
    // Each field gets a closing NUL, the last one too, so records join by plain concatenation and
    // an empty field is still one byte long. The eight fields are id, parents, short id, author,
    // email, date, refs and subject.
    std::string out;
    for (const auto& f : fields) {
        out += f;
        out += '\0';
    }
    return out;
}

TEST(HistoryLog, ReadingInPiecesGivesTheWholeReading) {
    const std::string one = record({"a1", "p1 p2", "a1s", "Ann", "ann@x", "100", "HEAD -> main, tag: v1", "first"});
    // The subject ends in a byte that is not valid UTF-8, so whatever replaces it must come out
    // the same however the bytes were cut.
    const std::string two = record({"b2", "", "b2s", "Bob", "bob@x", "200", "", "second \xff"});
    // With an empty subject, dropping the last byte leaves input that ends right after the seventh
    // field's NUL, with no byte of the eighth.
    const std::string three = record({"c3", "a1", "c3s", "C", "c@x", "300", "", ""});
    const std::string blank = record({" ", "", "", "", "", "1", "", "x"});
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"whole records", one + blank + two + three},
        {"the last without its final NUL", one + two + three.substr(0, three.size() - 1)},
        {"the last cut inside field 7", one + two + record({"c3", "", "c3s", "C", "c@x", "300"}) + "refs"},
        {"the last cut inside field 2", one + two + "d4" + std::string(1, '\0') + "p"},
    };
    for (const Case& c : cases) {
        // Here the whole reading is just the yardstick; what it should contain is checked in the
        // next test.
        const std::vector<CommitNode> whole = parseCommitLog(c.bytes);
        // Every piece size, so that each cut falls on and beside every NUL.
        for (size_t size = 1; size <= c.bytes.size(); ++size) {
            CommitLogReader reader;
            std::vector<CommitNode> read;
            // `substr` shortens the last piece where fewer bytes are left: 10 bytes in pieces of 4
            // arrive as 4, 4 and 2.
            for (size_t at = 0; at < c.bytes.size(); at += size) reader.feed(std::string_view(c.bytes).substr(at, size), read);
            // While feeding, the reader cannot know that the input has ended, so a last record
            // without its NUL has to be settled here.
            reader.finish(read);
            EXPECT_EQ(read, whole) << c.name << ", pieces of " << size;
        }
    }
}

TEST(HistoryLog, ParsesRecordsAsGitWritesThem) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> ids;
    };
    const std::string one = record({"a1", "p1 p2", "a1s", "Ann", "ann@x", "100", "HEAD -> main, tag: v1", "first"});
    const std::string two = record({"b2", "", "b2s", "Bob", "bob@x", "200", "", "second"});
    // The subject is the last field, so the end of the input can stand in for its NUL and the
    // record still counts.
    std::string lastWithoutNul = two.substr(0, two.size() - 1);
    // Six closed fields and an open seventh: the subject never begins, so this record is dropped,
    // unlike the one above.
    std::string endsInField7 = record({"c3", "", "c3s", "C", "c@x", "300"}) + "refs";
    const std::vector<Case> cases = {
        {"empty input", "", {}},
        {"two records", one + two, {"a1", "b2"}},
        {"last record without its final NUL", one + lastWithoutNul, {"a1", "b2"}},
        {"record cut inside field 7", one + endsInField7, {"a1"}},
        {"blank id skipped, next still read", record({" \n", "", "", "", "", "1", "", "x"}) + two, {"b2"}},
    };
    for (const auto& c : cases) {
        std::vector<CommitNode> nodes = parseCommitLog(c.bytes);
        std::vector<std::string> ids;
        for (const auto& n : nodes) ids.push_back(n.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }

    std::vector<CommitNode> nodes = parseCommitLog(one + two);
    // Stops the test here if a node is absent, because the checks below index both.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].parents, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(nodes[0].refs, (std::vector<std::string>{"HEAD -> main", "tag: v1"}));
    EXPECT_EQ(nodes[0].date, 100);
    EXPECT_EQ(nodes[0].author, "Ann");
    EXPECT_EQ(nodes[0].email, "ann@x");
    EXPECT_EQ(nodes[0].subject, "first");
    EXPECT_TRUE(nodes[0].isMerge());
    // An empty field must give an empty list, not a list holding one empty string.
    EXPECT_TRUE(nodes[1].refs.empty());
    EXPECT_TRUE(nodes[1].parents.empty());
}

TEST(HistoryLog, DatesAndTextAreReadLiterally) {
    struct Case {
        std::string date;
        double seconds;
    };
    // The entire text has to be a number: a leading space or a trailing letter gives 0, while an
    // exponent is accepted, so "1.5e3" is 1500. A date that cannot be read does not cost the
    // record.
    for (const Case& c : std::vector<Case>{{"1700000000", 1700000000}, {"1.5e3", 1500}, {"", 0}, {" 12", 0}, {"12x", 0}}) {
        auto nodes = parseCommitLog(record({"id", "", "s", "a", "e", c.date, "", "subject"}));
        ASSERT_EQ(nodes.size(), 1u) << c.date;
        EXPECT_EQ(nodes[0].date, c.seconds) << c.date;
    }
    // The id alone loses its surrounding white space here; short id and subject keep theirs. The
    // invalid byte in the author becomes U+FFFD, which is the three bytes EF BF BD in UTF-8.
    auto nodes = parseCommitLog(record({"  id\n", "", " s ", "a\xff", "e", "1", "", " subject "}));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].id, "id");
    EXPECT_EQ(nodes[0].shortID, " s ");
    EXPECT_EQ(nodes[0].author, "a\xEF\xBF\xBD");
    EXPECT_EQ(nodes[0].subject, " subject ");
}

// ----- Lane layout -----

struct ExpectedRow {
    int lane;
    int color;
    // Each line is lane above, lane below, colour and half of the row. The lists are compared as
    // vectors, so the order of the lines counts as well.
    std::vector<Line> lines;
    // Number of lanes the row spans, counting those busy before the commit as well as after it.
    int width;
};

void expectRows(const std::vector<CommitGraphRow>& rows, const std::vector<ExpectedRow>& expected, const char* what) {
    // ASSERT leaves this helper alone, which keeps the loop from indexing past a shorter list; the
    // calling test carries on.
    ASSERT_EQ(rows.size(), expected.size()) << what;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].lane, expected[i].lane) << what << " row " << i;
        EXPECT_EQ(rows[i].color, expected[i].color) << what << " row " << i;
        EXPECT_EQ(rows[i].lines, expected[i].lines) << what << " row " << i;
        EXPECT_EQ(rows[i].width, expected[i].width) << what << " row " << i;
    }
}

TEST(CommitGraph, WorkedExample) {
    CommitGraph::Layout layout;
    // M opens lane 0 with colour 0 and hands it to its first parent A, while B claims lane 1 with
    // colour 1. After A and B both lanes wait for R, so R takes the lower one and lane 1 bends
    // into it.
    auto rows = layout.append({node("M", {"A", "B"}), node("A", {"R"}), node("B", {"R"}), node("R", {})});
    expectRows(rows,
               {
                   {0, 0, {{0, 0, 0, Half::lower}, {0, 1, 1, Half::lower}}, 2},
                   {0, 0, {{0, 0, 0, Half::upper}, {0, 0, 0, Half::lower}, {1, 1, 1, Half::full}}, 2},
                   {1, 1, {{1, 1, 1, Half::upper}, {1, 1, 1, Half::lower}, {0, 0, 0, Half::full}}, 2},
                   {0, 0, {{0, 0, 0, Half::upper}, {1, 0, 1, Half::upper}}, 2},
               },
               "worked example");
    EXPECT_TRUE(layout.lanes().empty());
    // Colours 0 and 1 are spent. The counter does not go back when lanes are freed, so the next
    // tip gets 2.
    EXPECT_EQ(layout.nextColor(), 2);
    // A later tip reuses lane 0 with a fresh colour.
    auto later = layout.append({node("T", {})});
    expectRows(later, {{0, 2, {}, 1}}, "later tip");
}

TEST(CommitGraph, LaneReuseAndClaimRule) {
    // An entry names the commit its lane is waiting for, and nullopt marks a free lane. The colour
    // 3 given for the free lane below is a leftover that the next claim overwrites with 5.
    const std::vector<std::optional<std::string>> lanes = {"X", std::nullopt, "Y"};
    {
        CommitGraph::Layout layout(lanes, {0, 3, 2}, 5);
        // No lane waits for T, so it takes the first free one, lane 1, and has no upper line.
        auto rows = layout.append({node("T", {"X"})});
        expectRows(rows, {{1, 5, {{1, 1, 5, Half::lower}, {0, 0, 0, Half::full}, {2, 2, 2, Half::full}}, 3}}, "new tip");
        // The first parent stays in its child's lane even though lane 0 already waits for X; the
        // two lanes meet once X itself is placed.
        EXPECT_EQ(layout.lanes(), (std::vector<std::optional<std::string>>{"X", "X", "Y"}));
    }
    {
        // A merge in lane 2 whose second parent nobody waits for, no free lane to its right: the free
        // lane 1 on its left is taken.
        CommitGraph::Layout layout(lanes, {0, 3, 2}, 5);
        auto rows = layout.append({node("Y", {"P", "Q"})});
        expectRows(rows, {{2, 2, {{2, 2, 2, Half::upper}, {2, 2, 2, Half::lower}, {2, 1, 5, Half::lower}, {0, 0, 0, Half::full}}, 3}},
                   "merge takes the free lane on its left");
    }
    {
        // Lanes 0 to 2 are all busy, so Q opens lane 3 and the width grows to 4.
        CommitGraph::Layout layout({"X", "Z", "Y"}, {0, 3, 2}, 5);
        auto rows = layout.append({node("Y", {"P", "Q"})});
        expectRows(rows,
                   {{2, 2,
                     {{2, 2, 2, Half::upper}, {2, 2, 2, Half::lower}, {2, 3, 5, Half::lower}, {0, 0, 0, Half::full},
                      {1, 1, 3, Half::full}},
                     4}},
                   "merge appends a lane when none is free");
    }
}

TEST(CommitGraph, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<CommitNode> nodes;
        std::vector<ExpectedRow> rows;
    };
    // Widths include lanes that the row itself frees. Q in the second case empties lane 1, yet its
    // row is 2 wide because the line still comes in from above; R in the last case is 2 wide for
    // the same reason.
    const std::vector<Case> cases = {
        {"first commit takes lane 0 colour 0", {node("A", {"B"})}, {{0, 0, {{0, 0, 0, Half::lower}}, 1}}},
        {"root in the last lane is trimmed, width counts the lanes before",
         {node("A", {"P"}), node("B", {"Q"}), node("Q", {})},
         {{0, 0, {{0, 0, 0, Half::lower}}, 1},
          {1, 1, {{1, 1, 1, Half::lower}, {0, 0, 0, Half::full}}, 2},
          {1, 1, {{1, 1, 1, Half::upper}, {0, 0, 0, Half::full}}, 2}}},
        {"merge into a lane that already waits for the second parent",
         {node("A", {"C"}), node("M", {"B", "C"})},
         {{0, 0, {{0, 0, 0, Half::lower}}, 1},
          {1, 1, {{1, 1, 1, Half::lower}, {1, 0, 0, Half::lower}, {0, 0, 0, Half::full}}, 2}}},
        {"octopus merge: one lower line per further parent, in parent order",
         {node("O", {"A", "B", "C"})},
         {{0, 0, {{0, 0, 0, Half::lower}, {0, 1, 1, Half::lower}, {0, 2, 2, Half::lower}}, 3}}},
        {"two lanes waiting for one commit converge and the higher is freed",
         {node("X", {"R"}), node("Y", {"R"}), node("R", {"S"})},
         {{0, 0, {{0, 0, 0, Half::lower}}, 1},
          {1, 1, {{1, 1, 1, Half::lower}, {0, 0, 0, Half::full}}, 2},
          {0, 0, {{0, 0, 0, Half::upper}, {1, 0, 1, Half::upper}, {0, 0, 0, Half::lower}}, 2}}},
    };
    for (const auto& c : cases) expectRows(CommitGraph::layout(c.nodes), c.rows, c.name);

    CommitGraph::Layout layout;
    // A takes colour 0, so the counter stands at 1, and an empty page must leave both it and the
    // lanes alone.
    layout.append({node("A", {"B"})});
    auto before = layout.lanes();
    EXPECT_TRUE(layout.append({}).empty());
    EXPECT_EQ(layout.lanes(), before);
    EXPECT_EQ(layout.nextColor(), 1);
}

// The layout as the rules state it, on plain lists: the reference the optimised layout must match.
struct ReferenceLayout {
    // The id each lane waits for, or nullopt when free. `colors` runs parallel and must keep the
    // same length.
    std::vector<std::optional<std::string>> lanes;
    std::vector<int> colors;
    int nextColor = 0;

    // Looks for a free lane to the right of p, then from lane 0, and appends one if both searches
    // fail. A new tip passes -1 and so gets the leftmost free lane. With lanes X, free, Y and p =
    // 2, nothing lies to the right and lane 1 is chosen.
    int claim(const std::string& id, int p) {
        int chosen = -1;
        for (int k = p + 1; k < static_cast<int>(lanes.size()); ++k) {
            if (!lanes[k]) { chosen = k; break; }
        }
        if (chosen < 0) {
            for (int k = 0; k < static_cast<int>(lanes.size()); ++k) {
                if (!lanes[k]) { chosen = k; break; }
            }
        }
        if (chosen < 0) {
            chosen = static_cast<int>(lanes.size());
            // Both lists grow together, so that the two assignments below have a slot to write to.
            lanes.emplace_back();
            colors.push_back(0);
        }
        lanes[chosen] = id;
        // A reused lane gets a new colour too, so the line that starts here differs from the one
        // that ended.
        colors[chosen] = nextColor++;
        return chosen;
    }

    // One more than the index of the last busy lane, or 0 if none is busy: X, free, Y, free gives
    // 3.
    static int lastBusy(const std::vector<std::optional<std::string>>& l) {
        for (int k = static_cast<int>(l.size()) - 1; k >= 0; --k) {
            if (l[k]) return k + 1;
        }
        return 0;
    }

    CommitGraphRow place(const CommitNode& n) {
        // The lanes change below, but the passing lines and the width need them as they were above
        // this commit.
        const auto before = lanes;
        std::vector<int> waiting;
        for (int k = 0; k < static_cast<int>(lanes.size()); ++k) {
            if (lanes[k] == n.id) waiting.push_back(k);
        }
        // `waiting` is in ascending order, so its front is the leftmost lane and the others bend
        // into it.
        int L = waiting.empty() ? claim(n.id, -1) : waiting.front();
        // Read after the claim, which may just have assigned this colour.
        int C = colors[L];
        CommitGraphRow row;
        for (int w : waiting) row.lines.push_back({w, L, colors[w], Half::upper});
        // Freed before the parents are placed, so a further parent of this commit can claim one of
        // these lanes in the same row.
        for (int w : waiting) {
            if (w != L) lanes[w].reset();
        }
        if (n.parents.empty()) {
            lanes[L].reset();
        } else {
            // The first parent inherits lane and colour without a search, even if another lane
            // already waits for it.
            lanes[L] = n.parents[0];
            row.lines.push_back({L, L, C, Half::lower});
            for (size_t i = 1; i < n.parents.size(); ++i) {
                int k = -1;
                for (int j = 0; j < static_cast<int>(lanes.size()); ++j) {
                    // Leaving out lane L matters when a parent is listed twice: with parents P and
                    // P, the second finds no other lane waiting and claims one of its own.
                    if (j != L && lanes[j] == n.parents[i]) { k = j; break; }
                }
                if (k < 0) k = claim(n.parents[i], L);
                // Drawn in the colour of the lane it leads to, not in that of the commit.
                row.lines.push_back({L, k, colors[k], Half::lower});
            }
        }
        // A lane that waited for another commit and still does runs straight through the row.
        // Lanes claimed just now were free or ended here, so they get no full line.
        for (int k = 0; k < static_cast<int>(before.size()); ++k) {
            if (before[k] && *before[k] != n.id && k < static_cast<int>(lanes.size()) && lanes[k] == before[k]) {
                row.lines.push_back({k, k, colors[k], Half::full});
            }
        }
        row.lane = L;
        row.color = C;
        // L + 1 covers a tip without parents: placed into empty lanes it leaves them empty again,
        // and both other values would be 0.
        row.width = std::max({lastBusy(before), lastBusy(lanes), L + 1});
        // Only free lanes at the end go; one in the middle stays, since removing it would shift
        // the lanes to its right.
        while (!lanes.empty() && !lanes.back()) {
            lanes.pop_back();
            colors.pop_back();
        }
        return row;
    }
};

// A random history, newest first: merges, branch tips, roots, parents outside the list and the
// occasional duplicate parent.
std::vector<CommitNode> randomHistory(std::mt19937& rng, int count) {
    std::vector<CommitNode> nodes(static_cast<size_t>(count));
    // All ids are set first, because parents are picked from commits further down the list.
    for (int i = 0; i < count; ++i) nodes[static_cast<size_t>(i)].id = "c" + std::to_string(i) + std::string(20, 'f');
    std::uniform_int_distribution<int> percent(0, 99);
    for (int i = 0; i < count; ++i) {
        int older = count - 1 - i;
        // Each comparison draws anew, so the shares apply to what is left: 5% roots, about 24%
        // with two parents, 2% with three and 69% with one.
        int parents = percent(rng) < 5 ? 0 : percent(rng) < 25 ? 2 : percent(rng) < 3 ? 3 : 1;
        for (int p = 0; p < parents; ++p) {
            // The last commit has nothing older to point to. A missing parent never turns up, so
            // its lane stays busy to the end; with 100 possible names, several commits can share
            // one.
            if (older == 0 || percent(rng) < 4) {
                nodes[static_cast<size_t>(i)].parents.push_back("missing" + std::to_string(percent(rng)));
            } else {
                // Mostly near parents, sometimes far ones, which keep lanes open for long. The cap
                // at `older` holds `i + span` within the list: with 50 commits, i = 48 gives a
                // span of 1 and picks 49.
                int span = std::min(older, percent(rng) < 70 ? 3 : 40);
                std::uniform_int_distribution<int> pick(i + 1, i + span);
                nodes[static_cast<size_t>(i)].parents.push_back(nodes[static_cast<size_t>(pick(rng))].id);
            }
        }
        if (parents >= 1 && percent(rng) < 2) nodes[static_cast<size_t>(i)].parents.push_back(nodes[static_cast<size_t>(i)].parents[0]);
    }
    return nodes;
}

TEST(CommitGraph, PagesMatchTheWholeListAndTheRules) {
    // The fixed seed gives the same histories on each run with the same standard library, so a
    // reported round can be repeated.
    std::mt19937 rng(20240501);
    for (int round = 0; round < 60; ++round) {
        std::vector<CommitNode> nodes = randomHistory(rng, 50 + round * 7);
        std::vector<CommitGraphRow> whole = CommitGraph::layout(nodes);

        ReferenceLayout reference;
        for (size_t i = 0; i < nodes.size(); ++i) {
            CommitGraphRow expected = reference.place(nodes[i]);
            ASSERT_EQ(whole[i], expected) << "round " << round << " row " << i;
        }

        CommitGraph::Layout paged;
        std::vector<CommitGraphRow> rows;
        // Pages may be empty, in which case `start` stays put and the loop draws again.
        std::uniform_int_distribution<size_t> pageSize(0, 40);
        for (size_t start = 0; start < nodes.size();) {
            size_t size = std::min(pageSize(rng), nodes.size() - start);
            std::vector<CommitNode> page(nodes.begin() + static_cast<std::ptrdiff_t>(start),
                                         nodes.begin() + static_cast<std::ptrdiff_t>(start + size));
            if (round % 5 == 0) paged = CommitGraph::Layout(paged);  // a copied layout carries on alike
            auto part = paged.append(page);
            rows.insert(rows.end(), part.begin(), part.end());
            start += size;
        }
        ASSERT_EQ(rows, whole) << "round " << round;
        // Rows alone would not show a wrong state after the last page, so lanes, colours and
        // counter are compared too; the reference has trimmed its free lanes at the end.
        EXPECT_EQ(paged.lanes(), reference.lanes) << "round " << round;
        EXPECT_EQ(paged.colors(), reference.colors) << "round " << round;
        EXPECT_EQ(paged.nextColor(), reference.nextColor) << "round " << round;
    }
}

} // namespace
