/*
 * Pins the exact wording and the refusals around discarding changes. Hand-built FileChange and
 * FileDiff values go straight into the prompt functions, with no repository or window, and the
 * returned texts are compared whole. One test covers prompts for files, one covers prompts for a
 * hunk or selected lines, and the last covers the reasons that stop a discard.
 */
#include "Tovak/review/DiscardPrompt.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

FileChange tracked(const std::string& p) { return FileChange(p, std::nullopt, ".", "M", false); }
FileChange untracked(const std::string& p) { return FileChange(p, std::nullopt, "?", "?", false); }

TEST(DiscardPrompt, FileTexts) {
    EXPECT_EQ(discardFilesPrompt({untracked("a"), untracked("b"), untracked("c")}),
              (DiscardPromptText{"删除新文件？", "a\nb\nc\n\n会删除 3 个新文件。\n\nCtrl+Alt+Z 可撤销。", "删除新文件"}));
    EXPECT_EQ(discardFilesPrompt({tracked("src/x.c")}),
              (DiscardPromptText{"丢弃改动？", "src/x.c\n\n已跟踪文件会恢复到暂存区里的样子。\n\nCtrl+Alt+Z 可撤销。", "丢弃改动"}));
    EXPECT_EQ(discardName({tracked("src/x.c")}), "src/x.c");

    // The message lists six names and folds the rest into a count, 8 - 6 = 2. The intent-to-add
    // file is one of the folded two, yet it still counts as 1 new file.
    std::vector<FileChange> eight;
    for (int i = 0; i < 7; ++i) eight.push_back(tracked("f" + std::to_string(i)));
    eight.push_back(FileChange("ita", std::nullopt, ".", "A", false));  // intent to add: new
    EXPECT_EQ(discardFilesPrompt(eight).message,
              "f0\nf1\nf2\nf3\nf4\nf5\n另有 2 个文件\n\n会删除 1 个新文件。\n\n已跟踪文件会恢复到暂存区里的样子。\n\nCtrl+Alt+Z 可撤销。");
    EXPECT_EQ(discardVerb(eight), "丢弃改动");
    EXPECT_EQ(discardName(eight), "8 个文件");
}

TEST(DiscardPrompt, HunkTextsFallBackToTheFileWithoutPartialSupport) {
    std::string patch = "@@ -1 +1 @@\n-a\n+b\n";
    FileDiff partial(tracked("p.txt"), ChangeArea::working, patch, parseHunks(patch), "fp", true, std::nullopt);
    EXPECT_EQ(discardHunkPrompt(partial, std::nullopt), (DiscardPromptText{"丢弃这一处改动？", "p.txt\n\nCtrl+Alt+Z 可撤销。", "丢弃"}));
    EXPECT_EQ(discardHunkPrompt(partial, std::set<std::int64_t>{1, 2}).title, "丢弃选中的 2 行？");
    // Same patch, but with the partial flag false: the prompt must name the whole file's discard,
    // not one hunk's.
    FileDiff whole(tracked("p.txt"), ChangeArea::working, patch, parseHunks(patch), "fp", false, std::nullopt);
    EXPECT_EQ(discardHunkPrompt(whole, std::nullopt), discardFilesPrompt({tracked("p.txt")}));
}

TEST(DiscardPrompt, Blockers) {
    FileChange conflicted("c", std::nullopt, "U", "U", false);
    FileChange sub("s", std::nullopt, ".", "M", true);
    FileChange moved("new", std::string("old"), ".", "R", false);
    // The list holds both a conflict and a submodule; the conflict message wins.
    EXPECT_EQ(discardBlocker({tracked("a"), conflicted, sub}, {}), "先解决冲突，再丢弃改动。");
    EXPECT_EQ(discardBlocker({sub}, {}), "请在子模块里处理这些改动。");
    EXPECT_EQ(discardBlocker({moved}, {"old"}), "编辑器里还有没保存的改动，先保存。");
    EXPECT_EQ(discardBlocker({tracked("a")}, {"a"}), "编辑器里还有没保存的改动，先保存。");
    EXPECT_EQ(discardBlocker({tracked("a")}, {"b"}), std::nullopt);
    // The old path only counts for a move in the work tree.
    EXPECT_EQ(discardBlocker({FileChange("new", std::string("old"), "R", ".", false)}, {"old"}), std::nullopt);
}

} // namespace
} // namespace tovak
