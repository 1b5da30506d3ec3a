// The rendered Markdown diff's page and versions: marks and old blocks for the kinds of change a
// document sees (added, deleted, edited, removed, blank, inside a fence, a lost final newline),
// newline normalisation, and the two texts read from a real repository for each area.
#include "tests/support/TestSupport.h"

#include "Tovak/window/MarkdownDiffPage.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

// Renders every line as one block, so the HTML says which lines were rendered and how.
class LineRenderer final : public MarkdownBlockRenderer {
public:
    std::vector<std::string> renderBlocks(const std::string& text, const std::string& path) const override {
        std::vector<std::string> blocks;
        for (std::string line : keptLines(text)) {
            if (!line.empty() && line.back() == '\n') line.pop_back();
            blocks.push_back("<" + path + ">" + line + "|");
        }
        return blocks;
    }
};

using Mark = MarkdownDiffPage::Mark;
using Old = MarkdownDiffPage::Old;

TEST(MarkdownDiffPage, MarksAndOldBlocksFollowTheChanges) {
    struct Case {
        const char* what;
        std::string old, now;
        std::vector<Mark> marks;
        std::vector<Old> olds;
    };
    const LineRenderer r;
    const Case cases[] = {
        {"untracked", "", "# T\nbody\n", {{0, 1, "add"}}, {}},
        {"deleted", "# T\nbody\n", "", {}, {{0, "<d.md># T|<d.md>body|"}}},
        {"one line edited", "a\nb\nc\n", "a\nB\nc\n", {{1, 1, "mod"}}, {{1, "<d.md>b|"}}},
        {"lines removed", "a\nb\nc\n", "a\nc\n", {}, {{1, "<d.md>b|"}}},
        {"blank lines removed", "a\n\n\nc\n", "a\nc\n", {}, {}},
        {"removed inside a fence", "```\nx\ny\n```\n", "```\nx\n```\n", {}, {{2, "<d.md>```|<d.md>y|<d.md>```|"}}},
        {"final newline lost", "a\nb\n", "a\nb", {{1, 1, "mod"}}, {{1, "<d.md>b|"}}},
        {"removal at the end", "a\nb\n", "a\n", {}, {{1, "<d.md>b|"}}},
    };
    for (const Case& c : cases) {
        const MarkdownDiffPage page = MarkdownDiffPage::build("d.md", c.old, c.now, r);
        EXPECT_EQ(page.marks, c.marks) << c.what;
        EXPECT_EQ(page.olds, c.olds) << c.what;
        std::string html;
        for (const std::string& b : r.renderBlocks(c.now, "d.md")) html += b;
        EXPECT_EQ(page.html, html) << c.what;
    }
    const MarkdownDiffPage page = MarkdownDiffPage::build("d.md", "a\nb\n", "a\nB\n", r);
    EXPECT_EQ(page.marksJson().data(), "[[1,1,\"mod\"]]");
    EXPECT_EQ(page.oldsJson().data(), "[[1,\"<d.md>b|\"]]");
}

TEST(MarkdownDiffPage, NewlinesAndByteOrderMarksCompareEqual) {
    EXPECT_EQ(normalizedNewlines("\xEF\xBB\xBF\xEF\xBB\xBF" "a\r\nb\rc\n"), "a\nb\nc\n");
    EXPECT_EQ(keptLines("a\nb"), (std::vector<std::string>{"a\n", "b"}));
    EXPECT_TRUE(keptLines("").empty());
    const LineRenderer r;
    EXPECT_TRUE(MarkdownDiffPage::build("d.md", normalizedNewlines("a\r\nb\r\n"), "a\nb\n", r).marks.empty());
    EXPECT_TRUE(MarkdownDiffPage::insideFence({"  ```js\n", "x\n"}, 2));
    EXPECT_FALSE(MarkdownDiffPage::insideFence({"~~~\n", "x\n", "~~~\n"}, 3));
}

TEST(MarkdownDiffVersions, EachAreaReadsItsTwoTextsFromTheRepository) {
    test::TestRepo repo;
    repo.write("doc.md", "# one\n");
    repo.write("old.md", "# renamed\n");
    repo.commitAll("first");
    const GitProcess runner(repo.path(), {});
    auto diff = [](FileChange f, ChangeArea area) { return FileDiff(std::move(f), area, "", {}, "fp", true, std::nullopt); };

    // Working: the index against the work tree, with its newlines normalised.
    repo.write("doc.md", "# one\r\nmore\r\n");
    MarkdownVersions v = loadMarkdownVersions(diff(FileChange("doc.md", std::nullopt, " ", "M", false), ChangeArea::working),
                                              repo.path(), runner);
    EXPECT_EQ(v.old, "# one\n");
    EXPECT_EQ(v.new_, "# one\nmore\n");
    // Untracked: nothing old.
    repo.write("new.md", "fresh\n");
    v = loadMarkdownVersions(diff(FileChange("new.md", std::nullopt, "?", "?", false), ChangeArea::working), repo.path(), runner);
    EXPECT_EQ(v.old, "");
    EXPECT_EQ(v.new_, "fresh\n");
    // Staged rename: HEAD at the original path against the index.
    repo.git({"mv", "old.md", "moved.md"});
    v = loadMarkdownVersions(diff(FileChange("moved.md", std::string("old.md"), "R", " ", false), ChangeArea::staged),
                             repo.path(), runner);
    EXPECT_EQ(v.old, "# renamed\n");
    EXPECT_EQ(v.new_, "# renamed\n");
    // Bytes that are not UTF-8, a path outside the work tree and a missing file read as empty.
    repo.write("bin.md", std::string("\xff\xfe\x00x", 4));
    v = loadMarkdownVersions(diff(FileChange("bin.md", std::nullopt, "?", "?", false), ChangeArea::working), repo.path(), runner);
    EXPECT_EQ(v.new_, "");
    v = loadMarkdownVersions(diff(FileChange("../escape.md", std::nullopt, "?", "?", false), ChangeArea::working),
                             repo.path(), runner);
    EXPECT_EQ(v.new_, "");
    v = loadMarkdownVersions(diff(FileChange("gone.md", std::nullopt, "A", " ", false), ChangeArea::staged), repo.path(), runner);
    EXPECT_EQ(v.old, "");
    EXPECT_EQ(v.new_, "");
}

} // namespace
} // namespace tovak
