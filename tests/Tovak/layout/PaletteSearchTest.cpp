#include "Tovak/layout/PaletteSearch.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Json.h"
#include "tests/Tovak/support/ManualClock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovak {
namespace {

using namespace std::chrono_literals;
using Usage = std::unordered_map<std::string, PaletteUsage::Record>;

PaletteItem item(PaletteKind kind, std::string title, std::string subtitle = "", std::string_view extra = {}) {
    std::string id = std::string(paletteKindRawValue(kind)) + ":" + title + "|" + subtitle;
    return PaletteItem(id, kind, std::move(title), std::move(subtitle), palette_action::OpenFile{"x"}, extra);
}

std::vector<std::string> titles(const PaletteSearchResult& r) {
    std::vector<std::string> out;
    for (const PaletteItem* i : r.results) out.push_back(i->title());
    return out;
}

std::vector<std::string> tokens(std::initializer_list<const char*> list) {
    std::vector<std::string> out;
    for (const char* t : list) out.push_back(foldForPaletteSearch(t));
    return out;
}

TEST(PaletteSearch, TokenScoresFollowTheMatchKind) {
    // Each row: query token, title, subtitle, expected score before kind bonus and length penalty.
    struct Row {
        const char* token;
        const char* title;
        const char* subtitle;
        std::int64_t points;
    };
    for (const Row& r : std::vector<Row>{
             {"read", "readme.md", "", 900},            // prefix of the title
             {"guide", "docs/guide.md", "", 700},       // after "/"
             {"name", "file_name.txt", "", 700},        // after "_"
             {"ide", "docs/guide.md", "", 500},         // inside a word
             {"src", "app.js", "src/app.js", 250},      // only in the subtitle
             {"abef", "abcdef", "", 120},               // subsequence, best run 2 ("ef")
             {"分支", "新建并切换分支…", "", 500},       // Chinese inside the title
             {"新建", "新建并切换分支…", "", 900},       // Chinese at the start
             {"ÉCRIRE", "ecrire.txt", "", 900},          // case and accents folded away
         }) {
        PaletteItem i = item(PaletteKind::file, r.title, r.subtitle);
        auto score = paletteScore(tokens({r.token}), i);
        ASSERT_TRUE(score) << r.token;
        const auto penalty = std::min<std::int64_t>(static_cast<std::int64_t>(i.titleBytes().size()), 80);
        EXPECT_EQ(*score, r.points + 30 - penalty) << r.token << " in " << r.title;
    }
    EXPECT_FALSE(paletteScore(tokens({"zzz"}), item(PaletteKind::file, "readme.md")));
    // Every token must match; each adds its own points.
    EXPECT_FALSE(paletteScore(tokens({"read", "zzz"}), item(PaletteKind::file, "readme.md")));
    PaletteItem both = item(PaletteKind::command, "stage all");
    EXPECT_EQ(*paletteScore(tokens({"stage", "all"}), both), 900 + 700 + 60 - 9);
    // A run of ten or more caps at 199.
    EXPECT_EQ(*paletteScore(tokens({"abcdefghijk"}), item(PaletteKind::commit, "abcdefghij-k")), 199 - 12);
}

TEST(PaletteSearch, RankingOrderPrefixesAndTies) {
    std::vector<PaletteItem> items = {
        item(PaletteKind::file, "inside-guide.md"),      // 0: "guide" after "-": 700
        item(PaletteKind::file, "guide.md"),             // 1: prefix: 900
        item(PaletteKind::file, "docs.md", "guide/x"),   // 2: subtitle only: 250
        item(PaletteKind::file, "g-u-i-d-e.txt"),        // 3: subsequence
        item(PaletteKind::file, "myguide.md"),           // 4: inside: 500
        item(PaletteKind::heading, "使用说明"),           // 5
        item(PaletteKind::command, "提交暂存区", "", "commit 提交"),  // 6
        item(PaletteKind::change, "a.txt", "src/a.txt"), // 7
        item(PaletteKind::task, "写文档"),                 // 8
        item(PaletteKind::commit, "修复", "abc1234", "abc1234"),  // 9
    };
    const auto now = std::chrono::system_clock::now();
    auto r = paletteSearch(items, "  guide ", {}, 10, now);
    EXPECT_EQ(titles(r), (std::vector<std::string>{"guide.md", "inside-guide.md", "myguide.md", "docs.md", "g-u-i-d-e.txt"}));
    EXPECT_EQ(r.candidates.size(), 5u);
    EXPECT_EQ(r.candidates[0]->title(), "inside-guide.md");  // candidates keep the input order

    // Chinese titles: a command's keywords count as its title.
    EXPECT_EQ(titles(paletteSearch(items, "提交", {}, 10, now)), std::vector<std::string>{"提交暂存区"});
    EXPECT_EQ(titles(paletteSearch(items, "commit", {}, 10, now)), std::vector<std::string>{"提交暂存区"});
    EXPECT_EQ(titles(paletteSearch(items, "说明", {}, 10, now)), std::vector<std::string>{"使用说明"});

    // Empty query: commands before changes; never-picked others are left out.
    auto empty = paletteSearch(items, "", {}, 10, now);
    EXPECT_EQ(titles(empty), (std::vector<std::string>{"提交暂存区", "a.txt"}));
    EXPECT_EQ(empty.candidates.size(), items.size());

    // Prefixes: ">" and "›" are commands, "#" headings, "[" tasks, "@" commits; a blank after
    // the prefix is trimmed again.
    EXPECT_EQ(titles(paletteSearch(items, ">", {}, 10, now)), std::vector<std::string>{"提交暂存区"});
    EXPECT_EQ(titles(paletteSearch(items, "#", {}, 10, now)), std::vector<std::string>{"使用说明"});
    EXPECT_EQ(titles(paletteSearch(items, "[", {}, 10, now)), std::vector<std::string>{"写文档"});
    EXPECT_EQ(titles(paletteSearch(items, "@ abc", {}, 10, now)), std::vector<std::string>{"修复"});
    EXPECT_EQ(titles(paletteSearch(items, "\u203A commit", {}, 10, now)), titles(paletteSearch(items, ">commit", {}, 10, now)));
    EXPECT_TRUE(paletteSearch(items, "# guide", {}, 10, now).results.empty());

    // Only spaces split tokens: a tab stays inside the token.
    EXPECT_TRUE(paletteSearch(items, "guide\tmd", {}, 10, now).results.empty());

    // Ties: equal scores put the shorter title (in characters) first, then the earlier item.
    std::vector<PaletteItem> ties = {item(PaletteKind::file, "abcd-x"), item(PaletteKind::file, "abcd-y"),
                                     item(PaletteKind::file, "abcd")};
    auto t = paletteSearch(ties, "abc", {}, 10, now);
    EXPECT_EQ(titles(t), (std::vector<std::string>{"abcd", "abcd-x", "abcd-y"}));
    // The limit bounds the list without changing who is first.
    EXPECT_EQ(titles(paletteSearch(ties, "abc", {}, 2, now)), (std::vector<std::string>{"abcd", "abcd-x"}));
    EXPECT_TRUE(paletteSearch(ties, "abc", {}, 0, now).results.empty());
}

TEST(PaletteSearch, UsageWeightsByCountAndRecency) {
    test::ManualClock clock;
    std::vector<PaletteItem> items = {item(PaletteKind::file, "guide.md"), item(PaletteKind::file, "old-guide.md")};
    PaletteUsage usage;
    for (int i = 0; i < 9; ++i) usage.record(items[1].id(), clock.wallNow());
    EXPECT_EQ(PaletteUsage::bonus(usage.records.at(items[1].id()), clock.wallNow()), 260 + 400);
    auto r = paletteSearch(items, "guide", usage.records, 10, clock.wallNow());
    EXPECT_EQ(titles(r), (std::vector<std::string>{"old-guide.md", "guide.md"}));

    struct Step {
        std::chrono::seconds age;
        std::int64_t recency;
    };
    for (const Step& s : std::vector<Step>{{3599s, 260}, {3600s, 180}, {86399s, 180}, {86400s, 90}, {604800s, 20}}) {
        PaletteUsage::Record record{1, clock.wallNow()};
        EXPECT_EQ(PaletteUsage::bonus(record, clock.wallNow() + s.age), s.recency + 45) << s.age.count();
    }
    // A pick in the future counts as the most recent; a negative count can cancel the bonus.
    EXPECT_EQ(PaletteUsage::bonus({1, clock.wallNow() + 1h}, clock.wallNow()), 305);
    PaletteUsage::Record negative{-10, clock.wallNow() - 30 * 24h};
    EXPECT_LE(PaletteUsage::bonus(negative, clock.wallNow()), 0);
    // A hand-edited count at the edge of 64 bits neither overflows nor lifts the cap.
    EXPECT_EQ(PaletteUsage::bonus({std::numeric_limits<std::int64_t>::max(), clock.wallNow()}, clock.wallNow()), 660);
    EXPECT_LT(PaletteUsage::bonus({std::numeric_limits<std::int64_t>::min(), clock.wallNow()}, clock.wallNow()), 0);

    // A previously picked file appears with an empty query, above the kinds' own scores.
    std::vector<PaletteItem> mix = {item(PaletteKind::command, "刷新"), item(PaletteKind::file, "picked.md")};
    Usage records{{mix[1].id(), {1, clock.wallNow()}}};
    clock.advance(std::chrono::duration_cast<test::ManualClock::Duration>(2h));
    EXPECT_EQ(titles(paletteSearch(mix, "", records, 10, clock.wallNow())), (std::vector<std::string>{"picked.md", "刷新"}));
    Usage broken{{mix[1].id(), negative}};
    EXPECT_EQ(titles(paletteSearch(mix, "", broken, 10, clock.wallNow())), std::vector<std::string>{"刷新"});
}

TEST(PaletteUsage, PrunesAndRoundTripsTheFile) {
    test::ManualClock clock;
    PaletteUsage usage;
    for (int i = 0; i < 600; ++i) {
        usage.record("id" + std::to_string(i), clock.wallNow());
        clock.advance(test::ManualClock::Duration(1000));
    }
    EXPECT_EQ(usage.records.size(), 600u);
    usage.record("id600", clock.wallNow());
    EXPECT_EQ(usage.records.size(), 500u);
    EXPECT_FALSE(usage.records.count("id100"));
    EXPECT_TRUE(usage.records.count("id101"));

    test::TempDir dir;
    writeFileAtomically(dir / PaletteUsage::fileName,
                        R"({"records":{"command:refresh":{"count":7,"last":788918400.5}}})");
    PaletteUsage loaded = PaletteUsage::load(dir.path());
    ASSERT_EQ(loaded.records.size(), 1u);
    EXPECT_EQ(loaded.records["command:refresh"].count, 7);
    loaded.record("file:a", clock.wallNow());
    loaded.save();
    auto json = Json::parse(readFile(dir / PaletteUsage::fileName));
    ASSERT_TRUE(json);
    EXPECT_EQ(json->find("records")->find("command:refresh")->find("count")->integer(), 7);
    EXPECT_DOUBLE_EQ(*json->find("records")->find("command:refresh")->find("last")->number(), 788918400.5);
    EXPECT_EQ(readFile(dir / PaletteUsage::fileName).find('\n'), std::string::npos);  // compact
    // Seconds since 2001: the manual clock starts its wall time at 2026-01-01 and has run 601 s.
    double last = *json->find("records")->find("file:a")->find("last")->number();
    EXPECT_NEAR(last, 788918400.0 + 601, 1);

    // Any malformed record makes the whole file unreadable; the file is left as it was.
    for (const char* bad : {R"({"records":{"a":{"count":1}}})", R"({"other":{}})", R"({"records":{"a":{"count":"1","last":0}}})",
                            "not json"}) {
        writeFileAtomically(dir / PaletteUsage::fileName, bad);
        EXPECT_TRUE(PaletteUsage::load(dir.path()).records.empty()) << bad;
        EXPECT_EQ(readFile(dir / PaletteUsage::fileName), bad);
    }
    EXPECT_TRUE(PaletteUsage::load(dir / "missing").records.empty());
    // A save that cannot write is logged, not thrown.
    PaletteUsage nowhere;
    nowhere.setSettingsFolder(dir / "missing/deeper");
    EXPECT_NO_THROW(nowhere.save());
}

} // namespace
} // namespace tovak
