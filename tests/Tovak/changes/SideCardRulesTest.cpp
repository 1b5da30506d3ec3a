// The rules behind the side card's file tab and entry rows: the tree filter's commit on the app's
// clock (one refilter per pause in typing, Return at once, an outside change taking over), the
// new-file and rename dialogs' refusals against a real folder, and the entry rows' wording.
#include "Tovak/changes/EntryRowTexts.h"
#include "Tovak/changes/TreePaneRules.h"
#include "tests/Tovak/support/ManualClock.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovak::test {
namespace {

using namespace std::chrono_literals;

// Stands in for the owner of the query: the filter reads it through the first function and writes
// it through the second, which also logs each commit in order. The filter is declared last because
// it is built from the clock, and both functions hold `this`, so a fixture must stay where it was
// made.
struct FilterFixture {
    ManualClock clock;
    std::string query;
    std::vector<std::string> commits;
    TreeFilter filter{clock, [this] { return query; }, [this](const std::string& text) {
                          query = text;
                          commits.push_back(text);
                      }};
};

// Each edit restarts the 150 ms wait. The edits come at 0, 100 and 200 ms, so the single commit is
// due at 350: nothing has happened at 349, and one millisecond later "abc" goes through without
// "a" or "ab" before it.
TEST(TreeFilterTest, CommitsOnceAfterThePauseAndAtOnceOnReturn) {
    FilterFixture f;
    f.filter.edit("a");
    f.clock.advance(100ms);
    f.filter.edit("ab");
    f.clock.advance(100ms);
    f.filter.edit("abc");
    EXPECT_EQ(f.filter.live(), "abc") << "the field shows what was typed at once";
    EXPECT_EQ(f.query, "");
    f.clock.advance(149ms);
    EXPECT_TRUE(f.commits.empty());
    f.clock.advance(1ms);
    EXPECT_EQ(f.commits, std::vector<std::string>{"abc"}) << "three quick letters refilter once";

    f.filter.edit("abcd");
    f.filter.submit();
    EXPECT_EQ(f.commits.back(), "abcd") << "Return commits at once";
    f.clock.advance(1s);
    EXPECT_EQ(f.commits.size(), 2u) << "the waiting commit was cancelled by Return";
    EXPECT_EQ(f.filter.typed(), std::optional<std::string>("abcd")) << "equal texts keep the typed one";
}

TEST(TreeFilterTest, AnOutsideChangeOfTheQueryTakesTheFieldBack) {
    FilterFixture f;
    f.filter.edit("src");
    f.filter.submit();
    f.filter.edit("src/x");
    // The query changes first and the filter is told afterwards, since queryChanged() has to see
    // the new value. It drops the typed text, so live() falls back to the query, and it cancels
    // the commit that "src/x" was waiting for.
    f.query = "";  // another project was opened
    f.filter.queryChanged();
    EXPECT_EQ(f.filter.live(), "");
    EXPECT_FALSE(f.filter.typed());
    f.clock.advance(1s);
    EXPECT_EQ(f.commits, std::vector<std::string>{"src"}) << "the text typed for the old project is not committed";
}

TEST(TreePaneRulesTest, NewFileAndRenameRefusalsLookAtTheRealFolder) {
    TempDir dir("tree-");
    const std::string root = dir.path();
    std::filesystem::create_directories(root + "/docs/sub");
    std::filesystem::create_directories(root + "/src");
    writeFileAtomically(root + "/docs/a.md", "a");
    writeFileAtomically(root + "/Readme.md", "r");
    const std::optional<std::string> r = root;

    struct Case {
        std::string name, folder;
        std::optional<std::string> refusal;
    };
    // Each name is checked inside the folder given beside it: "sub" is refused because docs/sub is
    // a folder on disk, "a.md" because docs/a.md exists. A blank name gets no message, so an empty
    // field does not greet the user with an error.
    for (const Case& c : std::vector<Case>{
             {"notes.md", "docs", std::nullopt},
             {"/notes.md", "docs", std::nullopt},
             {"x/", "", "文件名不能以 / 结尾。"},
             {"a//b.md", "", "文件名不能包含空的路径段、. 、.. 或 .git。"},
             {"../b.md", "docs", "文件名不能包含空的路径段、. 、.. 或 .git。"},
             {"sub", "docs", "已经有叫这个名字的文件夹了。"},
             {"a.md", "docs", "已经有 docs/a.md 了，换个名字。"},
             {"   ", "", std::nullopt},
         })
        EXPECT_EQ(treepane::newFileRefusal(r, c.name, c.folder), c.refusal) << c.name << " in " << c.folder;
    EXPECT_EQ(treepane::newFileRefusal(std::nullopt, "x/", ""), std::nullopt) << "no project, no message";

    EXPECT_EQ(treepane::renameTarget("docs/a.md", "b.md"), "docs/b.md");
    // A plain name stays in the file's own folder, while a leading slash starts from the project
    // root, so "/b.md" moves the file out of docs.
    EXPECT_EQ(treepane::renameTarget("docs/a.md", "/b.md"), "b.md");
    struct Rename {
        std::string path, name;
        std::optional<std::string> refusal;
    };
    // The target is worked out first and then checked. Keeping the name "a.md" is no refusal
    // although that file exists, because it is the file itself. "/Readme.md" leaves docs and meets
    // the file in the root.
    for (const Rename& c : std::vector<Rename>{
             {"Readme.md", "README.md", "只改字母大小写暂不支持。"},
             {"src", "src/old", "不能把文件夹挪进它自己里面。"},
             {"docs/a.md", "a.md", std::nullopt},
             {"docs/a.md", "../b.md", "文件名不能包含空的路径段、. 、.. 或 .git。"},
             {"docs/a.md", "/Readme.md", "已经有 Readme.md 了，换个名字。"},
             {"docs/a.md", "b.md", std::nullopt},
         })
        EXPECT_EQ(treepane::renameRefusal(r, c.path, c.name), c.refusal) << c.path << " → " << c.name;

    EXPECT_TRUE(treepane::isFolderAt(r, "docs"));
    EXPECT_FALSE(treepane::isFolderAt(r, "docs/a.md"));
    EXPECT_EQ(treepane::deleteTitle(true), "删除文件夹");
    EXPECT_EQ(treepane::deleteMessage("docs", true), "「docs」和里面的所有文件会移到废纸篓。Ctrl+Alt+Z 可以放回来，也能在废纸篓里找回。");
    EXPECT_EQ(treepane::deleteMessage("a.md", false), "「a.md」会移到废纸篓。Ctrl+Alt+Z 可以放回来，也能在废纸篓里找回。");
    EXPECT_EQ(treepane::newFileMessage(""), "建在项目根目录里，是一个空文件，建好后直接打开。名字里带 / 会顺便建文件夹。Ctrl+Alt+Z 可撤销。");
    // rfind with start 0 can match at the very beginning alone, which makes this a prefix test.
    EXPECT_EQ(treepane::newFileMessage("docs").rfind("建在「docs」里，", 0), 0u);
}

TEST(TreePaneRulesTest, FilterTextsAndFooter) {
    EXPECT_EQ(treepane::trimmedFilter("  main \t"), "main");
    EXPECT_EQ(treepane::trimmedFilter("\n"), "\n") << "line breaks are not trimmed here";
    EXPECT_EQ(treepane::contentSearchLabel("main"), "在文件内容里搜索「main」 Ctrl+Shift+F");
    EXPECT_EQ(treepane::footerText(0, std::nullopt), "0 个文件");
    EXPECT_EQ(treepane::footerText(1234567, std::string("只读了前 10000 个")), "1,234,567 个文件 · 只读了前 10000 个");
    EXPECT_EQ(treepane::footerText(999, std::nullopt), "999 个文件");
}

// Two things bring the hint up: three stashes of whatever age, or an oldest one more than 14 days
// old. Weeks are rounded down, so 15 days reads as 2 weeks. `now` is a fixed number, which keeps
// the 14-day edge exact.
TEST(EntryRowTextsTest, StashHintAndReviewSummary) {
    const double now = 2'000'000'000;
    const double day = 86400;
    EXPECT_EQ(entryrows::stashHint(2, now - 3 * day, now), std::nullopt) << "few and recent";
    EXPECT_EQ(entryrows::stashHint(3, now - 60, now), std::optional<std::string>("· 最早 1 分钟前，该清理了"));
    EXPECT_EQ(entryrows::stashHint(3, std::nullopt, now), std::nullopt) << "the hint waits for the date";
    EXPECT_EQ(entryrows::stashHint(1, now - 15 * day, now), std::optional<std::string>("· 最早 2 周前，该清理了"));
    EXPECT_FALSE(entryrows::stashHintApplies(1, now - 14 * day, now)) << "exactly 14 days is not older";

    EXPECT_EQ(entryrows::reviewSummary(0, {}), "0 个文件有改动");
    // The pair is the total and the part already seen: 12 and 4 leave 8 to look at and fill 4/12
    // of the bar. With a total of 0 the fraction is 0 and the review does not count as done, so an
    // empty list never shows as finished.
    EXPECT_EQ(entryrows::reviewSummary(5, {12, 4}), "5 个文件 · 8 处没看过");
    EXPECT_EQ(entryrows::reviewSummary(5, {12, 12}), "5 个文件 · 12 处都看过了");
    EXPECT_NEAR(entryrows::reviewFraction({12, 4}), 1.0 / 3, 1e-9);
    EXPECT_EQ(entryrows::reviewFraction({0, 0}), 0);
    EXPECT_TRUE(entryrows::reviewDone({12, 12}));
    EXPECT_FALSE(entryrows::reviewDone({0, 0}));
}

} // namespace
} // namespace tovak::test
