// Applying chosen lines of one hunk to a text, in both directions.
#include "TovakCore/git/Staging.h"

#include <gtest/gtest.h>

using namespace tovak;

namespace {

using K = DiffLineKind;
using S = std::string;
using Selection = std::optional<std::set<std::int64_t>>;

std::vector<DiffLine> lines(std::initializer_list<std::pair<K, const char*>> items) {
    std::vector<DiffLine> out;
    std::int64_t id = 1;
    for (const auto& [k, t] : items) out.emplace_back(id++, t, k);
    return out;
}

// One hunk: context a, deletion b, addition c (ids 1, 2, 3).
const std::vector<DiffLine> abc = lines({{K::context, "a"}, {K::deletion, "b"}, {K::addition, "c"}});
const S abcHeader = "@@ -1,2 +1,2 @@";

struct Outcome {
    std::optional<S> text;
    std::optional<TovakError::Kind> error;
    S message;
};

Outcome run(const S& text, const S& header, const std::vector<DiffLine>& hunk, const Selection& selection, bool reverse) {
    try {
        return {applySelectedLines(text, header, hunk, selection, reverse), std::nullopt, {}};
    } catch (const TovakError& e) {
        return {std::nullopt, e.kind(), e.description()};
    }
}

TEST(SelectedLines, StagesChosenLinesOfAWorkingHunk) {
    struct Case {
        Selection selection;
        std::optional<S> expected;
    } cases[] = {
        {std::set<std::int64_t>{3}, S("a\nb\nc\nx\n")},
        {std::set<std::int64_t>{2}, S("a\nx\n")},
        {std::set<std::int64_t>{2, 3}, S("a\nc\nx\n")},
        {std::nullopt, S("a\nc\nx\n")},
        {std::set<std::int64_t>{}, std::nullopt},
        {std::set<std::int64_t>{1}, std::nullopt},  // a context line is no change
        {std::set<std::int64_t>{99}, std::nullopt},
    };
    for (const auto& c : cases) {
        Outcome o = run("a\nb\nx\n", abcHeader, abc, c.selection, false);
        EXPECT_EQ(o.text, c.expected);
        if (!c.expected) {
            EXPECT_EQ(o.error, TovakError::Kind::invalidSelection);
            EXPECT_EQ(o.message, "请在当前块中选择至少一行新增或删除内容。");
        }
    }
}

TEST(SelectedLines, UnstagesChosenLinesOfAStagedHunk) {
    EXPECT_EQ(run("a\nc\nx\n", abcHeader, abc, std::set<std::int64_t>{3}, true).text, "a\nx\n");
    EXPECT_EQ(run("a\nc\nx\n", abcHeader, abc, std::set<std::int64_t>{2}, true).text, "a\nb\nc\nx\n");
    EXPECT_EQ(run("a\nc\nx\n", abcHeader, abc, std::nullopt, true).text, "a\nb\nx\n");
    EXPECT_EQ(run("a\nc\nx\n", abcHeader, abc, std::set<std::int64_t>{}, true).error, TovakError::Kind::invalidSelection);
}

TEST(SelectedLines, AnchorsAndLineEndings) {
    // A zero old count names the line before the insertion point.
    auto insertion = lines({{K::addition, "new"}});
    EXPECT_EQ(run("1\n2\n3\n4\n", "@@ -3,0 +4 @@", insertion, std::nullopt, false).text, "1\n2\n3\nnew\n4\n");
    EXPECT_EQ(run("", "@@ -0,0 +1 @@", insertion, std::nullopt, false).text, "new\n");
    // Taking it back reads the new side (start 4, count 1); a zero new count anchors the same way.
    EXPECT_EQ(run("1\n2\n3\nnew\n4\n", "@@ -3,0 +4 @@", insertion, std::nullopt, true).text, "1\n2\n3\n4\n");
    EXPECT_EQ(run("a\nc\n", "@@ -2 +1,0 @@", lines({{K::deletion, "b"}}), std::nullopt, true).text, "a\nb\nc\n");
    // A text without a final line break keeps that state when its last line is not touched.
    EXPECT_EQ(run("a\nb\nx", abcHeader, abc, std::nullopt, false).text, "a\nc\nx");
    // An inserted last line followed by the marker leaves the text without a final line break.
    auto lastLine = lines({{K::context, "a"}, {K::addition, "z"}, {K::meta, "\\ No newline at end of file"}});
    EXPECT_EQ(run("a\n", "@@ -1 +1,2 @@", lastLine, std::nullopt, false).text, "a\nz");
    // The marker after a context line changes nothing.
    auto contextMarker = lines({{K::deletion, "a"}, {K::context, "b"}, {K::meta, "\\ No newline at end of file"}});
    EXPECT_EQ(run("a\nb", "@@ -1,2 +1 @@", contextMarker, std::nullopt, false).text, "b");
    // Carriage returns stay part of each line on both sides.
    auto crlf = lines({{K::context, "a\r"}, {K::deletion, "b\r"}, {K::addition, "c\r"}});
    EXPECT_EQ(run("a\r\nb\r\nx\r\n", abcHeader, crlf, std::nullopt, false).text, "a\r\nc\r\nx\r\n");
    EXPECT_EQ(run("a\nb\nx\n", abcHeader, crlf, std::nullopt, false).error, TovakError::Kind::staleSnapshot);
}

TEST(SelectedLines, RefusesWhatItCannotApply) {
    struct Case {
        S text, header;
        std::vector<DiffLine> hunk;
        TovakError::Kind kind;
        S message;
    } cases[] = {
        {"a\nx\nx\n", abcHeader, abc, TovakError::Kind::staleSnapshot, "仓库或文件已变化，请刷新后重试。"},  // context mismatch
        {"a\n", abcHeader, abc, TovakError::Kind::staleSnapshot, "仓库或文件已变化，请刷新后重试。"},        // text too short
        {"a\nb\n", "@@ -5,2 +5,2 @@", abc, TovakError::Kind::staleSnapshot, "仓库或文件已变化，请刷新后重试。"},
        {"a\nb\n", "@@ -0,2 +1,2 @@", abc, TovakError::Kind::staleSnapshot, "仓库或文件已变化，请刷新后重试。"},
        {"a\nb\n", "@@ -a +1 @@", abc, TovakError::Kind::unsupported, "无法解析此差异块。"},
        {"a\nb\n", "@@ -1,x +1 @@", abc, TovakError::Kind::unsupported, "无法解析此差异块。"},
        {"a\nb\n", "@@ -99999999999999999999 +1 @@", abc, TovakError::Kind::unsupported, "无法解析此差异块。"},
        {"a\nb\n", "hunk", abc, TovakError::Kind::unsupported, "无法解析此差异块。"},
        {"a\nb\n", abcHeader, lines({{K::context, "a"}, {K::meta, "index 1..2"}, {K::deletion, "b"}}),
         TovakError::Kind::unsupported, "此差异包含暂不支持的元数据。"},
        {"a\nb\n", abcHeader, lines({{K::context, "a"}, {K::meta, ""}, {K::deletion, "b"}}), TovakError::Kind::unsupported,
         "此差异包含暂不支持的元数据。"},
        {"a\nb\n", abcHeader, {}, TovakError::Kind::invalidSelection, "请在当前块中选择至少一行新增或删除内容。"},
    };
    for (const auto& c : cases) {
        Outcome o = run(c.text, c.header, c.hunk, std::nullopt, false);
        EXPECT_FALSE(o.text) << c.header;
        EXPECT_EQ(o.error, c.kind) << c.header;
        EXPECT_EQ(o.message, c.message) << c.header;
    }
}

} // namespace
