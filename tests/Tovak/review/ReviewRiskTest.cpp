/*
 * Checks how a diff gets its risk level and reasons, first from path and status code, then from
 * line counts and a secret scan of the added text, and how files are ordered by the result. The
 * helpers build diffs from patch text that goes through the hunk parser, so the content rules see
 * parsed hunks. Reasons are compared as ordered lists, which makes their order part of what is
 * fixed here. Path rules are called without an object, while content rules go through a
 * ReviewRiskRules instance that keeps results between calls.
 */
#include "Tovak/review/ReviewKeys.h"
#include "Tovak/review/ReviewRisk.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using Level = ReviewRisk::Level;

// The code goes into the working slot and the staged slot gets ".", meaning no change there. Files
// made here therefore show their status only when asked about the working area.
FileChange changeOf(const std::string& path, const std::string& code = "M") { return FileChange(path, std::nullopt, ".", code, false); }

// A diff of the given numbers of added and removed lines.
FileDiff diffOf(const FileChange& file, int added, int removed, ChangeArea area = ChangeArea::working,
                const std::string& addedText = "x") {
    // With 2 added and 1 removed this gives "@@ -1,1 +1,2 @@", then "-old 0", "+x0" and "+x1".
    // There are no context lines, so the counts are exactly the arguments.
    std::string patch = "@@ -1," + std::to_string(removed) + " +1," + std::to_string(added) + " @@\n";
    for (int i = 0; i < removed; ++i) patch += "-old " + std::to_string(i) + "\n";
    for (int i = 0; i < added; ++i) patch += "+" + addedText + std::to_string(i) + "\n";
    // The "fp-" string depends on the path alone, so two diffs of one path share it even when
    // their line counts or areas differ.
    return FileDiff(file, area, patch, parseHunks(patch), "fp-" + file.path, true, std::nullopt);
}

TEST(ReviewRisk, PathRules) {
    struct Row {
        const char* path;
        const char* code;
        Level level;
        std::vector<std::string> reasons;
    };
    // Names match in any letter case, and the .env sample files are exempt from the secret-file
    // rule. When several rules hit, all reasons are kept and the highest level wins: the deleted
    // tests/package.json is high for the lost test and caution for the dependency, so it ends up
    // high with both.
    const std::vector<Row> table = {
        {"src/UserTest.java", "D", Level::high, {"删了测试"}},
        {"src/user.java", "D", Level::caution, {"删除文件"}},
        {"docs/Migrations/001.sql", "M", Level::caution, {"数据库迁移"}},
        {"db/migrate/x.rb", "M", Level::caution, {"数据库迁移"}},
        {"tools/cargo.toml", "M", Level::caution, {"依赖变动"}},
        {"tools/Cargo.TOML", "M", Level::caution, {"依赖变动"}},
        {".env.example", "M", Level::none, {}},
        {".env.sample", "M", Level::none, {}},
        {".env.local", "M", Level::high, {"密钥 / 环境文件"}},
        {"keys/server.PEM", "M", Level::high, {"密钥 / 环境文件"}},
        {"home/id_ed25519", "M", Level::high, {"密钥 / 环境文件"}},
        {".GitHub/Workflows/ci.yml", "M", Level::caution, {"构建 / CI 配置"}},
        {"sub/Dockerfile", "M", Level::caution, {"构建 / CI 配置"}},
        {".gitlab-ci.yml", "M", Level::caution, {"构建 / CI 配置"}},
        {"tests/package.json", "D", Level::high, {"删了测试", "依赖变动"}},
        {"README.md", "M", Level::none, {}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.path);
        ReviewRisk risk = ReviewRiskRules::pathRisk(changeOf(row.path, row.code), ChangeArea::working);
        EXPECT_EQ(risk.level, row.level);
        EXPECT_EQ(risk.reasons, row.reasons);
    }
    // The status code is the one of the asked area.
    FileChange stagedDelete("a.txt", std::nullopt, "D", ".", false);
    EXPECT_EQ(ReviewRiskRules::pathRisk(stagedDelete, ChangeArea::staged).reasons, std::vector<std::string>{"删除文件"});
    EXPECT_TRUE(ReviewRiskRules::pathRisk(stagedDelete, ChangeArea::working).reasons.empty());
}

TEST(ReviewRisk, TestPaths) {
    // Covers the ways a path can qualify: a test folder in any letter case, a test_ prefix, and
    // suffixes such as Tests, _test, .test and .spec before the extension.
    for (const char* yes : {"test/a.c", "a/__tests__/b.js", "Spec/x.rb", "FooTests.swift", "test_x.py", "a_test.go",
                            "a.test.ts", "a.spec.js"}) {
        EXPECT_TRUE(ReviewRiskRules::isTestPath(yes)) << yes;
    }
    // A folder name only counts before the last component; suffixes keep their letter case.
    for (const char* no : {"test", "src/tests", "footests.swift", "contest.c", "latest.txt"}) {
        EXPECT_FALSE(ReviewRiskRules::isTestPath(no)) << no;
    }
}

TEST(ReviewRisk, ContentRulesAndTheirOrder) {
    struct Row {
        const char* path;
        const char* code;
        int added, removed;
        Level level;
        std::vector<std::string> reasons;
    };
    // The rows sit on the limits. In a test file 10 removed against 5 added is flagged, while 9
    // removed is not. For a large deletion, 80 removed needs fewer than half as many added: 39
    // triggers it, 40 does not. The last row shows the order, path reasons before content reasons.
    const std::vector<Row> table = {
        {"tests/a.py", "M", 5, 10, Level::high, {"测试被删减"}},
        {"tests/a.py", "M", 0, 9, Level::none, {}},
        {"src/a.c", "M", 40, 80, Level::none, {}},
        {"src/a.c", "M", 39, 80, Level::caution, {"大段删除 80 行"}},
        {"tests/old_test.py", "D", 0, 200, Level::high, {"删了测试", "测试被删减", "大段删除 200 行"}},
    };
    // One object serves all rows, and the two tests/a.py rows expect different results, so a kept
    // result must not be reused merely because the path is the same.
    ReviewRiskRules rules;
    for (const Row& row : table) {
        SCOPED_TRACE(std::string(row.path) + " +" + std::to_string(row.added) + " -" + std::to_string(row.removed));
        ReviewRisk risk = rules.risk(diffOf(changeOf(row.path, row.code), row.added, row.removed));
        EXPECT_EQ(risk.level, row.level);
        EXPECT_EQ(risk.reasons, row.reasons);
    }

    // The secret scan sees the added lines only, joined by line feeds.
    std::string scanned;
    // The callback stands in for the real scan: it records the text it is given and returns the
    // verdict.
    ReviewRiskRules scanning([&](std::string_view text) {
        scanned = std::string(text);
        return text.find("AKIA") != std::string_view::npos;
    });
    // The path carries no risk of its own, so the single reason must come from the scan. The
    // recorded text lacks the removed line, the plus signs and a final line feed.
    ReviewRisk secret = scanning.risk(diffOf(changeOf("src/cfg.c"), 2, 1, ChangeArea::working, "AKIA"));
    EXPECT_EQ(secret.level, Level::high);
    EXPECT_EQ(secret.reasons, std::vector<std::string>{"疑似密钥"});
    EXPECT_EQ(scanned, "AKIA0\nAKIA1");
}

TEST(ReviewRisk, CacheKeepsAreasApartAndEmptiesPastItsLimit) {
    int scans = 0;
    ReviewRiskRules rules([&](std::string_view) {
        ++scans;
        return false;
    });
    // Modified in the staged area and deleted in the working one, so a result kept for one area
    // would be wrong for the other.
    FileChange both("tests/a.py", std::nullopt, "M", "D", false);
    ReviewRisk staged = rules.risk(diffOf(both, 1, 1, ChangeArea::staged));
    ReviewRisk working = rules.risk(diffOf(both, 1, 1, ChangeArea::working));
    EXPECT_EQ(staged.level, Level::none);
    EXPECT_EQ(working.reasons, std::vector<std::string>{"删了测试"});
    // This repeats the first request. Three calls with two scans show that the third was answered
    // from the cache.
    rules.risk(diffOf(both, 1, 1, ChangeArea::staged));
    EXPECT_EQ(scans, 2);
    // Each path is new and adds an entry. The bound allows one above cacheLimit, so emptying may
    // happen just after the limit is passed.
    for (int i = 0; i < 520; ++i) rules.risk(diffOf(changeOf("f" + std::to_string(i)), 1, 0));
    EXPECT_LE(rules.cacheSize(), ReviewRiskRules::cacheLimit + 1);
}

TEST(ReviewRisk, Orders) {
    std::vector<std::pair<FileChange, ChangeArea>> files = {
        {changeOf("a.txt"), ChangeArea::working},
        {changeOf("Makefile"), ChangeArea::working},
        {changeOf(".env"), ChangeArea::working},
        {changeOf("b.txt", "D"), ChangeArea::working},
    };
    std::vector<std::string> order;
    // The .env file is high and moves to the front from third place. Makefile and the deleted
    // b.txt are both caution and come out in their input order, and a.txt without risk is last.
    for (const auto& [f, a] : ReviewRiskRules::pathRisks(files)) order.push_back(f.path);
    EXPECT_EQ(order, (std::vector<std::string>{".env", "Makefile", "b.txt", "a.txt"}));

    // An unseen staged file of no risk comes before a high-risk working file.
    ReviewRiskRules rules;
    FileChange stagedFile("plain.txt", std::nullopt, "M", ".", false);
    std::vector<FileDiff> diffs{diffOf(changeOf(".env"), 1, 0), diffOf(stagedFile, 1, 0, ChangeArea::staged),
                                diffOf(changeOf("z.txt"), 1, 0)};
    ReviewLedger ledger;
    // The predicate captures the ledger by reference and so reads its current content on each
    // call. Unseen changes weigh more than any risk level here.
    std::vector<FileDiff> ranked =
        riskRanking(diffs, [&](const FileDiff& d) { return hasUnseenChanges(d, ledger); }, rules);
    EXPECT_EQ(ranked[0].file().path, "plain.txt");
    EXPECT_EQ(ranked[1].file().path, ".env");
    EXPECT_EQ(ranked[2].file().path, "z.txt");

    // Once its keys are seen it is ranked by risk alone.
    for (const auto& [id, key] : reviewLineKeys(diffs[1])) ledger.insert(key);
    EXPECT_FALSE(hasUnseenChanges(diffs[1], ledger));
    EXPECT_FALSE(hasUnseenChanges(diffs[0], ledger));  // working diffs never count as unseen
    ranked = riskRanking(diffs, [&](const FileDiff& d) { return hasUnseenChanges(d, ledger); }, rules);
    EXPECT_EQ(ranked[0].file().path, ".env");
    EXPECT_EQ(ranked[1].file().path, "plain.txt");
}

} // namespace
} // namespace tovak
