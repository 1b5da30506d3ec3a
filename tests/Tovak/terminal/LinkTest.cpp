// Link texts from terminal output resolved against a real project folder, the position grammar,
// and the previews built from diffs and files.
#include "Tovak/terminal/TerminalLinkPreview.h"
#include "Tovak/terminal/TerminalLinkTarget.h"
#include "TovakCore/base/FileIO.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using T = TerminalLinkTarget;

struct Split {
    const char* text;
    // The path left after cutting, then the line and the column, each empty when the text names
    // none.
    T::Position expected;
};

class SplitPosition : public ::testing::TestWithParam<Split> {};

TEST_P(SplitPosition, CutsPunctuationAndPositions) {
    EXPECT_EQ(T::splitPosition(GetParam().text), GetParam().expected) << GetParam().text;
}

const Split splits[] = {
    {"a.ts:12:5", {"a.ts", 12, 5}},
    {"a.ts:12", {"a.ts", 12, {}}},
    {"a:b:3", {"a:b", 3, {}}},
    {"x:1:2:3", {"x:1", 2, 3}},
    {"a.ts:0", {"a.ts:0", {}, {}}},
    {"Main.cs(12,5)", {"Main.cs", 12, 5}},
    {"Main.cs(12)", {"Main.cs", 12, {}}},
    {"a.py#L7C2", {"a.py", 7, 2}},
    {"a.py#L7", {"a.py", 7, {}}},
    {"a.ts:12.", {"a.ts", 12, {}}},
    {"(see a.ts)", {"(see a.ts", {}, {}}},
    {"src/a.ts:3:4),", {"src/a.ts", 3, 4}},
    {"..", {"..", {}, {}}},
    {"a.ts:+4", {"a.ts", 4, {}}},
    {"a.ts:-4", {"a.ts:-4", {}, {}}},
    {"a.ts:99999999999999999999", {"a.ts:99999999999999999999", {}, {}}},
    {"a.ts::3", {"a.ts:", 3, {}}},
    {".", {"", {}, {}}},
};

INSTANTIATE_TEST_SUITE_P(Table, SplitPosition, ::testing::ValuesIn(splits));

struct Project : ::testing::Test {
    test::TempDir root{"proj-"};
    // Lies outside the project and is reached from it only through the link named out.
    test::TempDir away{"away-"};
    std::string r;
    void SetUp() override {
        // The folder holds two files named a.ts, so a test can tell which base was used, and a
        // link whose target does not exist.
        test::sh("mkdir -p src lib/util docs && echo a > a.ts && echo b > src/a.ts && echo c > lib/util/x.ts && "
                 "echo d > 'src/with space.ts' && ln -s " + away.path() + " out && ln -s /nonexistent dangling",
                 root.path());
        test::sh("echo z > far.txt", away.path());
        // Expected absolute paths are built on the resolved root, since the temporary folder may
        // itself sit behind a link. The resolver is still given the unresolved root.path(), so it
        // has to bring both to the same form.
        r = *resolvedPath(root.path());
    }
    T resolve(std::string_view text, std::optional<std::string> directory = {}, std::vector<std::string> files = {}) {
        return T::resolve(text, root.path(), directory, files);
    }
};

TEST_F(Project, WebAddressesNeedHttpAndAHost) {
    // Surrounding blanks go, but the address keeps its spelling: the scheme is matched without
    // regard to case and not rewritten.
    EXPECT_EQ(resolve("  HTTPS://Example.com/x?y=1  "), T::web("HTTPS://Example.com/x?y=1"));
    EXPECT_EQ(resolve("http://localhost:3000"), T::web("http://localhost:3000"));
    EXPECT_EQ(resolve("http:///nohost"), T::missing("http:///nohost"));
    EXPECT_EQ(resolve("ftp://example.com/a"), T::missing("ftp://example.com/a"));
}

TEST_F(Project, FilesOfTheProjectWithTheirPositions) {
    EXPECT_EQ(resolve("file://" + r + "/src/a.ts:3"), T::file("src/a.ts", 3));
    // A file address is percent-decoded before the lookup, so %20 finds the name with a real
    // space.
    EXPECT_EQ(resolve("file://" + r + "/src/with%20space.ts"), T::file("src/with space.ts"));
    EXPECT_EQ(resolve("a.ts:12:5"), T::file("a.ts", 12, 5));
    EXPECT_EQ(resolve("a.ts", r + "/src"), T::file("src/a.ts")); // the shell's folder first
    // There is no folder a or b here; the first component is dropped as the prefix of a diff
    // header.
    EXPECT_EQ(resolve("a/src/a.ts"), T::file("src/a.ts"));
    EXPECT_EQ(resolve("b/src/a.ts:2"), T::file("src/a.ts", 2));
    EXPECT_EQ(resolve("./src/a.ts"), T::file("src/a.ts"));
    EXPECT_EQ(resolve(r + "/lib/util/x.ts(4,2)"), T::file("lib/util/x.ts", 4, 2));
}

TEST_F(Project, ThingsOutsideAndFoldersAreRevealed) {
    EXPECT_EQ(resolve("src"), T::outside(r + "/src"));
    // The path looks like one inside the project, but the link is followed first and the real
    // place decides.
    EXPECT_EQ(resolve("out/far.txt"), T::outside(*resolvedPath(away.path()) + "/far.txt"));
    EXPECT_EQ(resolve("..", r + "/src"), T::outside(r));
    EXPECT_EQ(resolve("~"), T::outside(*resolvedPath(homeDirectory())));
}

TEST_F(Project, UnknownTextsAreMissingAndTheFileListIsTheLastResort) {
    // Only whole file names count, so x.tsx is no match, and src/x.ts wins over the deeper
    // lib/util/x.ts even though only the latter exists on disk: the list is not checked against
    // the folder.
    EXPECT_EQ(resolve("x.ts:12", {}, {"src/x.ts", "lib/util/x.ts", "x.tsx"}), T::file("src/x.ts", 12));
    // At equal depth the alphabetical order decides, not the order of the list.
    EXPECT_EQ(resolve("b.ts", {}, {"z/b.ts", "y/b.ts"}), T::file("y/b.ts"));
    EXPECT_EQ(resolve("/no/such/file.ts:4"), T::missing("/no/such/file.ts"));
    // The link itself exists but its target does not, which counts as missing.
    EXPECT_EQ(resolve("dangling"), T::missing("dangling"));
    EXPECT_EQ(resolve("   "), T::missing(""));
    // Cutting the punctuation would leave nothing, so the notice gets the text as it was written.
    EXPECT_EQ(resolve(")"), T::missing(")"));
    EXPECT_EQ(resolve("nothing-here.md:3"), T::missing("nothing-here.md"));
}

// Numbers the lines from 0 within each hunk, so two hunks in one test repeat the same ids.
DiffHunk hunk(std::vector<std::pair<DiffLineKind, std::string>> lines) {
    DiffHunk h;
    std::int64_t id = 0;
    for (auto& [kind, text] : lines) h.lines.emplace_back(id++, text, kind);
    return h;
}

TEST(LinkPreview, ChangesShowContextThenChangesAndCountEverything) {
    using K = DiffLineKind;
    std::vector<std::pair<K, std::string>> many{{K::context, "before"}};
    // With the context line this makes 31 lines. The preview stops at 10, the context and add0 to
    // add8, while the summary still counts all 30 additions.
    for (int i = 0; i < 30; ++i) many.emplace_back(K::addition, "add" + std::to_string(i));
    TerminalLinkPreview big = TerminalLinkPreview::changes("a.ts", {{hunk(many)}});
    ASSERT_EQ(big.lines.size(), 10u);
    EXPECT_EQ(big.lines[0], (TerminalLinkPreview::Line{TerminalLinkPreview::Kind::context, "before"}));
    EXPECT_EQ(big.lines[9], (TerminalLinkPreview::Line{TerminalLinkPreview::Kind::added, "add8"}));
    EXPECT_EQ(big.summary, "+30 \u22120");
    EXPECT_EQ(big.hint, "Ctrl+点击看改动");

    // The outer list holds the diffs, each a list of hunks. The meta line is neither shown nor
    // counted, so the sums are 1 + 1 added and 1 removed. The summary uses the minus sign U+2212,
    // not a hyphen.
    TerminalLinkPreview both = TerminalLinkPreview::changes(
        "a.ts", {{hunk({{K::context, "c"}, {K::deletion, "old"}, {K::addition, "new"}})},
                 {hunk({{K::meta, "m"}, {K::addition, "staged"}})}});
    std::vector<TerminalLinkPreview::Line> expected{{TerminalLinkPreview::Kind::context, "c"},
                                                    {TerminalLinkPreview::Kind::removed, "old"},
                                                    {TerminalLinkPreview::Kind::added, "new"},
                                                    {TerminalLinkPreview::Kind::added, "staged"}};
    EXPECT_EQ(both.lines, expected);
    EXPECT_EQ(both.summary, "+2 \u22121");
    EXPECT_EQ(TerminalLinkPreview::changes("a.ts", std::vector<std::vector<DiffHunk>>{}).summary, "有改动");
}

TEST(LinkPreview, FileLinesAroundTheNamedLine) {
    std::string text;
    for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + "\n";
    TerminalLinkPreview at = TerminalLinkPreview::file("a.ts", text, 120, "未改动");
    ASSERT_EQ(at.lines.size(), 10u);
    EXPECT_EQ(at.lines.front().text, "line 118");
    EXPECT_EQ(at.lines.back().text, "line 127");
    EXPECT_EQ(at.hint, "Ctrl+点击打开第 120 行");
    TerminalLinkPreview first = TerminalLinkPreview::file("a.ts", text, 1, "新文件");
    EXPECT_EQ(first.lines.front().text, "line 1");
    EXPECT_EQ(TerminalLinkPreview::file("a.ts", text, std::nullopt, "x").hint, "Ctrl+点击打开");
    // The empty middle line counts as a line of its own.
    EXPECT_EQ(TerminalLinkPreview::file("a.ts", "a\n\nb", std::nullopt, "x").lines.size(), 3u);
}

TEST(LinkPreview, OnlySmallUtf8TextFilesAreRead) {
    test::TempDir dir("prev-");
    std::string p = dir.path();
    writeFileAtomically(p + "/ok.txt", "a\r\nb\rc\n");
    // The literal is split so that the letter a is not read as another digit of the escape \xBF.
    writeFileAtomically(p + "/marked.txt", "\xEF\xBB\xBF" "a\r\n");
    writeFileAtomically(p + "/big.txt", std::string(2 * 1024 * 1024, 'x'));
    // The explicit length keeps the zero byte; without it the string would end after the first
    // letter and pass as text.
    writeFileAtomically(p + "/bin.dat", std::string("a\0b", 3));
    // The byte E9 opens a longer UTF-8 sequence that never follows, so the content is invalid.
    writeFileAtomically(p + "/latin1.txt", "caf\xe9");
    EXPECT_EQ(TerminalLinkPreview::previewText(p + "/ok.txt"), std::optional<std::string>("a\nb\nc\n"));
    // The first line shows no invisible mark in front of its text.
    EXPECT_EQ(TerminalLinkPreview::previewText(p + "/marked.txt"), std::optional<std::string>("a\n"));
    EXPECT_EQ(TerminalLinkPreview::previewText(p + "/big.txt"), std::nullopt);
    EXPECT_EQ(TerminalLinkPreview::previewText(p + "/bin.dat"), std::nullopt);
    EXPECT_EQ(TerminalLinkPreview::previewText(p + "/latin1.txt"), std::nullopt);
    EXPECT_EQ(TerminalLinkPreview::previewText(p + "/none"), std::nullopt);
    // A folder gives no text either, rather than an exception.
    EXPECT_EQ(TerminalLinkPreview::previewText(p), std::nullopt);
}

} // namespace
} // namespace tovak
