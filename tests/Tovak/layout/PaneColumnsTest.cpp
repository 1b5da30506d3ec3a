#include "Tovak/workspace/PaneColumns.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

constexpr const char* idA = "11111111-1111-4111-8111-111111111111";
constexpr const char* idB = "22222222-2222-4222-8222-222222222222";
constexpr const char* idC = "33333333-3333-4333-8333-333333333333";
constexpr const char* idD = "44444444-4444-4444-8444-444444444444";

Json column(const char* id, std::vector<std::string> tabs, bool isDiff = false) {
    Json list = Json::array();
    for (auto& t : tabs) list.push(t);
    return Json::object({{"id", id}, {"tabs", list}, {"isDiff", isDiff}});
}

PaneColumns read(const std::string& text) {
    auto json = Json::parse(text);
    EXPECT_TRUE(json);
    auto value = PaneColumns::fromJson(*json);
    EXPECT_TRUE(value);
    return *value;
}

double sum(const PaneColumns& p) {
    double s = 0;
    for (double f : p.fractions) s += f;
    return s;
}

TEST(PaneColumns, ReadingRepairsBadInput) {
    // Not an object: the one value that cannot be read.
    EXPECT_FALSE(PaneColumns::fromJson(Json::array()));
    EXPECT_FALSE(PaneColumns::fromJson(Json("x")));

    PaneColumns empty = read("{}");
    ASSERT_EQ(empty.columns.size(), 1u);
    EXPECT_FALSE(empty.columns[0].isDiff);
    EXPECT_EQ(empty.fractions, std::vector<double>{1.0});
    EXPECT_EQ(empty.activeID, empty.columns[0].id);

    // Four tab columns: three kept, the fraction count no longer matches, so thirds.
    Json four = Json::object({{"columns", Json::array({column(idA, {"a"}), column(idB, {"b"}), column(idC, {"c"}),
                                                       column(idD, {"d"})})},
                              {"fractions", Json::array({0.1, 0.2, 0.3, 0.4})}});
    PaneColumns kept = *PaneColumns::fromJson(four);
    ASSERT_EQ(kept.columns.size(), 3u);
    EXPECT_EQ(kept.columns[2].id, idC);
    for (double f : kept.fractions) EXPECT_DOUBLE_EQ(f, 1.0 / 3);

    // diff, tab, diff keeps diff, tab; an active id naming the diff column falls to the tab column.
    Json diffs = Json::object({{"columns", Json::array({column(idA, {}, true), column(idB, {"b"}), column(idC, {}, true)})},
                               {"activeID", idA}});
    PaneColumns d = *PaneColumns::fromJson(diffs);
    ASSERT_EQ(d.columns.size(), 2u);
    EXPECT_TRUE(d.columns[0].isDiff);
    EXPECT_EQ(d.activeID, idB);

    // Only diff columns: one fresh tab column.
    PaneColumns onlyDiff = *PaneColumns::fromJson(Json::object({{"columns", Json::array({column(idA, {}, true)})}}));
    ASSERT_EQ(onlyDiff.columns.size(), 1u);
    EXPECT_FALSE(onlyDiff.columns[0].isDiff);

    // One column without "isDiff" makes the whole list unreadable.
    PaneColumns broken = read(std::string(R"({"columns":[{"id":")") + idA + R"(","tabs":["x"],"isDiff":false},{"id":")" +
                              idB + R"(","tabs":["y"]}]})");
    ASSERT_EQ(broken.columns.size(), 1u);
    EXPECT_TRUE(broken.columns[0].tabs.empty());

    // An id that is not a UUID, and a selected of the wrong type, are unreadable columns too.
    EXPECT_EQ(read(R"({"columns":[{"id":"nope","tabs":[],"isDiff":false}]})").columns[0].tabs.size(), 0u);
    EXPECT_NE(read(std::string(R"({"columns":[{"id":")") + idA + R"(","tabs":[],"isDiff":false,"selected":3}]})").columns[0].id, idA);
    // Lower-case UUIDs are accepted and written back upper-case.
    EXPECT_EQ(read(R"({"columns":[{"id":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa","tabs":[],"isDiff":false}]})").columns[0].id,
              "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA");
}

TEST(PaneColumns, FractionsAreNormalisedOrReset) {
    struct Case {
        std::vector<double> stored;
        std::vector<double> expected;
    };
    const double huge = 1.7e308;
    for (const Case& c : std::vector<Case>{{{2, 6}, {0.25, 0.75}},
                                           {{0.5, 0}, {0.5, 0.5}},
                                           {{1, -1}, {0.5, 0.5}},
                                           {{1}, {0.5, 0.5}},
                                           {{huge, huge}, {0.5, 0.5}}}) {
        Json shares = Json::array();
        for (double f : c.stored) shares.push(f);
        PaneColumns p = *PaneColumns::fromJson(
            Json::object({{"columns", Json::array({column(idA, {"a"}), column(idB, {"b"})})}, {"fractions", shares}}));
        ASSERT_EQ(p.fractions.size(), 2u);
        EXPECT_DOUBLE_EQ(p.fractions[0], c.expected[0]);
        EXPECT_DOUBLE_EQ(p.fractions[1], c.expected[1]);
    }
    // A fraction that is not a number makes the list unreadable.
    PaneColumns text = read(std::string(R"({"columns":[)") + column(idA, {}).data() + "," + column(idB, {}).data() +
                            R"(],"fractions":[1,"2"]})");
    EXPECT_DOUBLE_EQ(text.fractions[0], 0.5);
}

TEST(PaneColumns, SavedFormRoundTrips) {
    PaneColumns p({"a.txt", "b.txt"}, std::string("b.txt"));
    auto second = p.splitColumn(p.columns[0].id, std::string("c.txt"), true, false);
    ASSERT_TRUE(second);
    p.addDiffColumn(false);
    p.columns[2].selected.reset();
    Json json = p.toJson();
    EXPECT_EQ(json.find("columns")->arrayPtr()->at(2).find("selected"), nullptr);  // no selection, no key
    auto back = PaneColumns::fromJson(*Json::parse(json.data()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
    // "selected": null reads as no selection.
    PaneColumns nulled = read(std::string(R"({"columns":[{"id":")") + idA + R"(","tabs":["x"],"isDiff":false,"selected":null}]})");
    EXPECT_FALSE(nulled.columns[0].selected);
}

TEST(PaneColumns, SplitAndDiffColumns) {
    PaneColumns p({"a", "b"}, std::nullopt);
    EXPECT_EQ(p.columns[0].selected, "a");
    const std::string first = p.columns[0].id;
    p.fractions = {1.0};
    auto right = p.splitColumn(first, std::string("b"), true, true);
    ASSERT_TRUE(right);
    EXPECT_EQ(p.columns[0].tabs, std::vector<std::string>{"a"});
    EXPECT_EQ(p.columns[1].tabs, std::vector<std::string>{"b"});
    EXPECT_EQ(p.activeID, *right);
    EXPECT_EQ(p.fractions, (std::vector<double>{0.5, 0.5}));
    // A source whose only tab is the key keeps it: both columns show it.
    auto left = p.splitColumn(first, std::string("a"), false, true);
    ASSERT_TRUE(left);
    EXPECT_EQ(p.columns[0].id, *left);
    EXPECT_EQ(p.columns[1].tabs, std::vector<std::string>{"a"});
    EXPECT_EQ(p.fractions, (std::vector<double>{0.25, 0.25, 0.5}));
    // Three columns: no more splits, no diff column.
    EXPECT_FALSE(p.splitColumn(first, std::nullopt, true, false));
    PaneColumns before = p;
    p.addDiffColumn(true);
    EXPECT_EQ(p, before);

    PaneColumns single;
    const std::string tab = single.columns[0].id;
    single.addDiffColumn(false);
    ASSERT_EQ(single.columns.size(), 2u);
    EXPECT_TRUE(single.columns[0].isDiff);
    EXPECT_EQ(single.fractions, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(single.activeID, tab);
    single.addDiffColumn(true);  // one diff column at most
    EXPECT_EQ(single.columns.size(), 2u);
    // Opening into, or activating, the diff column does nothing.
    single.open("x", single.columns[0].id);
    single.activate(single.columns[0].id);
    EXPECT_TRUE(single.columns[0].tabs.empty());
    EXPECT_EQ(single.activeID, tab);
    // Closing the only tab column beside a diff column removes the diff column instead.
    single.closeColumn(tab);
    ASSERT_EQ(single.columns.size(), 1u);
    EXPECT_EQ(single.columns[0].id, tab);
    EXPECT_EQ(single.fractions, std::vector<double>{1.0});

    PaneColumns sixty({"a"}, std::nullopt);
    sixty.splitColumn(sixty.columns[0].id, std::nullopt, true, false);
    sixty.fractions = {0.6, 0.4};
    sixty.splitColumn(sixty.columns[0].id, std::nullopt, true, false);
    EXPECT_DOUBLE_EQ(sixty.fractions[0], 0.3);
    EXPECT_DOUBLE_EQ(sixty.fractions[1], 0.3);
    EXPECT_DOUBLE_EQ(sum(sixty), 1.0);
}

TEST(PaneColumns, CloseTabsAndColumns) {
    PaneColumns p({"a", "b", "c"}, std::string("b"));
    const std::string left = p.columns[0].id;
    p.close("b", left);
    EXPECT_EQ(p.columns[0].selected, "c");  // the tab that moved into its place
    p.close("c", left);
    EXPECT_EQ(p.columns[0].selected, "a");  // the new last tab
    p.close("a", left);
    ASSERT_EQ(p.columns.size(), 1u);        // the only tab column stays, empty
    EXPECT_TRUE(p.columns[0].tabs.empty());
    EXPECT_FALSE(p.columns[0].selected);

    // Two columns holding only K: closing K everywhere removes the right one, width to the left.
    PaneColumns k({"K"}, std::nullopt);
    auto right = k.splitColumn(k.columns[0].id, std::string("K"), true, false);
    k.close("K");
    ASSERT_EQ(k.columns.size(), 1u);
    EXPECT_NE(k.columns[0].id, *right);
    EXPECT_TRUE(k.columns[0].tabs.empty());
    EXPECT_EQ(k.fractions, std::vector<double>{1.0});

    // Closing a column moves its tabs and selection to its left neighbour and makes it active;
    // removing the first column gives its width to the new first.
    PaneColumns c({"a", "b"}, std::nullopt);
    auto second = c.splitColumn(c.columns[0].id, std::string("b"), true, true);
    c.open("z", *second);
    c.closeColumn(*second);
    ASSERT_EQ(c.columns.size(), 1u);
    EXPECT_EQ(c.columns[0].tabs, (std::vector<std::string>{"a", "b", "z"}));
    EXPECT_EQ(c.columns[0].selected, "z");
    EXPECT_EQ(c.activeID, c.columns[0].id);
    PaneColumns f({"a"}, std::nullopt);
    f.splitColumn(f.columns[0].id, std::string("b"), true, false);
    f.fractions = {0.7, 0.3};
    f.closeColumn(f.columns[0].id);
    EXPECT_EQ(f.fractions, std::vector<double>{1.0});
    EXPECT_EQ(f.columns[0].tabs, (std::vector<std::string>{"b", "a"}));

    // replaceTab may leave a key twice; close takes out only the first occurrence.
    PaneColumns r({"a", "b"}, std::nullopt);
    r.replaceTab("a", "b");
    EXPECT_EQ(r.columns[0].tabs, (std::vector<std::string>{"b", "b"}));
    r.close("b");
    EXPECT_EQ(r.columns[0].tabs, std::vector<std::string>{"b"});
}

TEST(PaneColumns, MoveTabSelectAndPrune) {
    PaneColumns p({"a", "b"}, std::nullopt);
    const std::string left = p.columns[0].id;
    auto right = p.splitColumn(left, std::string("c"), true, false);
    p.addDiffColumn(true);
    EXPECT_FALSE(p.moveTab("c", *right, true));  // only a diff column to the right
    EXPECT_TRUE(p.moveTab("c", *right, false));  // the emptied source disappears
    ASSERT_EQ(p.columns.size(), 2u);
    EXPECT_EQ(p.columns[0].tabs, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(p.activeID, left);
    EXPECT_DOUBLE_EQ(sum(p), 1.0);

    // select moves to the column that holds the key, else appends to the active one.
    PaneColumns s({"a"}, std::nullopt);
    auto other = s.splitColumn(s.columns[0].id, std::string("b"), true, false);
    s.activate(s.columns[0].id);
    s.select(std::string("b"));
    EXPECT_EQ(s.activeID, *other);
    s.select(std::string("new"));
    EXPECT_EQ(s.columns[1].tabs, (std::vector<std::string>{"b", "new"}));
    s.select(std::nullopt);
    EXPECT_FALSE(s.columns[1].selected);

    // prune: an empty list leaves the leftmost tab column (and the diff column).
    PaneColumns q({"a"}, std::nullopt);
    q.splitColumn(q.columns[0].id, std::string("b"), true, false);
    q.addDiffColumn(true);
    q.prune({});
    ASSERT_EQ(q.columns.size(), 2u);
    EXPECT_FALSE(q.columns[0].isDiff);
    EXPECT_TRUE(q.columns[1].isDiff);
    // A key no column holds goes to the active column and is selected there.
    q.prune({"x"});
    EXPECT_EQ(q.columns[0].tabs, std::vector<std::string>{"x"});
    EXPECT_EQ(q.columns[0].selected, "x");
}

TEST(PaneColumns, MoveDividerKeepsPairAndMinimum) {
    PaneColumns p({"a"}, std::nullopt);
    p.splitColumn(p.columns[0].id, std::nullopt, true, false);
    p.splitColumn(p.columns[1].id, std::nullopt, true, false);
    p.fractions = {0.5, 0.25, 0.25};
    p.moveDivider(1, 0.1, 0.4);
    EXPECT_DOUBLE_EQ(p.fractions[1], 0.25);
    EXPECT_DOUBLE_EQ(p.fractions[2], 0.25);
    PaneColumns two({"a"}, std::nullopt);
    two.splitColumn(two.columns[0].id, std::nullopt, true, false);
    two.moveDivider(0, 0.9, 0.2);
    EXPECT_DOUBLE_EQ(two.fractions[0], 0.8);
    EXPECT_DOUBLE_EQ(two.fractions[1], 0.2);
    PaneColumns same = two;
    two.moveDivider(1, 0.5, 0.1);
    two.moveDivider(-1, 0.5, 0.1);
    EXPECT_EQ(two, same);
}

} // namespace
} // namespace tovak
