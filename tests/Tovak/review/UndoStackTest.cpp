#include "Tovak/review/ReviewError.h"
#include "Tovak/review/UndoStacks.h"
#include "Tovak/review/UndoWork.h"
#include "tests/Tovak/review/ReviewFixture.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

UndoStep refStep(int n) { return UndoStep::ref("refs/heads/x" + std::to_string(n), std::nullopt, std::nullopt); }

TEST(UndoStacks, PushCapsAtFiftyClearsRedoAndIgnoresTheEmptyKey) {
    UndoStacks stacks;
    EXPECT_FALSE(stacks.push("", "t", refStep(0), std::nullopt));
    EXPECT_TRUE(stacks.entries("", UndoDirection::undo).empty());

    for (int i = 0; i < 51; ++i) stacks.push("/r", "step " + std::to_string(i), refStep(i), std::nullopt);
    const auto& undo = stacks.entries("/r", UndoDirection::undo);
    ASSERT_EQ(undo.size(), 50u);
    EXPECT_EQ(undo.front().title, "step 1");
    EXPECT_EQ(undo.back().title, "step 50");
    EXPECT_TRUE(undo.back().seenKeys.empty());

    // An undo moves the newest to the redo stack; the next push empties it again.
    UndoEntry taken = *stacks.newest("/r", UndoDirection::undo);
    stacks.completeMove("/r", UndoDirection::undo, taken, refStep(99), std::nullopt);
    EXPECT_EQ(stacks.labels("/r"), (UndoLabels{"step 49", "step 50"}));
    stacks.push("/r", "new", refStep(100), std::nullopt);
    EXPECT_TRUE(stacks.entries("/r", UndoDirection::redo).empty());
    EXPECT_EQ(stacks.labels("/r"), (UndoLabels{"new", std::nullopt}));

    // Other repositories keep their stacks until their project is removed.
    stacks.push("/other", "o", refStep(1), std::nullopt);
    stacks.removeRepository("/r");
    EXPECT_EQ(stacks.labels("/r"), UndoLabels{});
    EXPECT_EQ(stacks.labels("/other").undo, "o");
}

TEST(UndoStacks, AMoveFindsItsEntryByIdCarriesSeenKeysAndGetsAFreshId) {
    UndoStacks stacks;
    stacks.push("/r", "first", refStep(1), std::nullopt);
    stacks.attachSeenKeys("/r", {"aaaa"});
    stacks.attachSeenKeys("/r", {"bbbb"});
    UndoEntry taken = *stacks.newest("/r", UndoDirection::undo);
    // A push while the undo ran: the finished undo removes its own entry, not the newest one.
    // (The push empties the redo stack, which is empty here anyway.)
    stacks.push("/r", "meanwhile", refStep(2), std::nullopt);
    stacks.completeMove("/r", UndoDirection::undo, taken, refStep(3), refStep(3));

    const auto& undo = stacks.entries("/r", UndoDirection::undo);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].title, "meanwhile");
    const auto& redo = stacks.entries("/r", UndoDirection::redo);
    ASSERT_EQ(redo.size(), 1u);
    EXPECT_EQ(redo[0].title, "first");
    EXPECT_NE(redo[0].id, taken.id);
    EXPECT_EQ(redo[0].step, refStep(3));
    EXPECT_EQ(redo[0].seenKeys, (std::set<std::string>{"aaaa", "bbbb"}));

    // Seen keys go to the newest undo entry only, and nowhere without one.
    stacks.attachSeenKeys("/empty", {"cccc"});
    EXPECT_TRUE(stacks.entries("/empty", UndoDirection::undo).empty());
}

TEST(UndoStacks, UndoForgetsTheSeenKeysOfItsStepAndRedoBringsThemBack) {
    ReviewLedger ledger(std::vector<std::string>{"old", "k1"});
    EXPECT_FALSE(applySeenKeys(ledger, {}, UndoDirection::undo));
    EXPECT_TRUE(applySeenKeys(ledger, {"k1", "k2"}, UndoDirection::undo));
    EXPECT_EQ(ledger.order(), std::vector<std::string>{"old"});
    EXPECT_FALSE(applySeenKeys(ledger, {"k1"}, UndoDirection::undo));
    EXPECT_TRUE(applySeenKeys(ledger, {"k1", "k2"}, UndoDirection::redo));
    EXPECT_EQ(ledger.order(), (std::vector<std::string>{"old", "k1", "k2"}));
    EXPECT_FALSE(applySeenKeys(ledger, {"k2"}, UndoDirection::redo));
}

TEST(UndoStacks, MenuAndActivityTitles) {
    EXPECT_EQ(UndoStacks::menuTitle(UndoDirection::undo, std::nullopt), "撤销 Git 操作");
    EXPECT_EQ(UndoStacks::menuTitle(UndoDirection::redo, std::nullopt), "重做 Git 操作");
    // Forty user-perceived characters, not bytes: a Chinese label is cut after its 40th character.
    std::string label;
    for (int i = 0; i < 45; ++i) label += "改";
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "改";
    EXPECT_EQ(UndoStacks::menuTitle(UndoDirection::undo, label), "撤销 Git：" + forty);
    EXPECT_EQ(UndoStacks::menuTitle(UndoDirection::redo, std::string("暂存 a.txt")), "重做 Git：暂存 a.txt");
    EXPECT_EQ(UndoStacks::activityTitle(UndoDirection::undo, "暂存 a.txt"), "撤销：暂存 a.txt");
    EXPECT_EQ(UndoStacks::activityTitle(UndoDirection::redo, "暂存 a.txt"), "重做：暂存 a.txt");
}

// Stages a file as an undoable step and pushes it, as the runner does.
RecordedStep stageUndoably(test::ReviewRepo& r, const std::string& path) {
    return performUndoable(
        r.git(), [&] { return r.git().captureIndex({path}); },
        [&] {
            r.git().stage(r.change(path), r.snapshot().fingerprint);
            return path;
        });
}

TEST(UndoWork, UndoAndRedoOfAStagingRestoreTheIndexByteForByte) {
    test::ReviewRepo r;
    r.repo().write("a.txt", "one\n");
    r.repo().commitAll();
    r.repo().write("a.txt", "one\ntwo\n");
    const std::string before = r.state();

    UndoStacks stacks;
    RecordedStep done = stageUndoably(r, "a.txt");
    ASSERT_TRUE(done.expected);
    stacks.push(r.key(), "暂存 a.txt", done.step, done.expected);
    const std::string staged = r.state();
    ASSERT_NE(staged, before);

    UndoEntry entry = *stacks.newest(r.key(), UndoDirection::undo);
    UndoOutcome undone = performUndo(r.git(), entry);
    stacks.completeMove(r.key(), UndoDirection::undo, entry, undone.reversing, undone.expected);
    EXPECT_EQ(r.state(), before);
    EXPECT_EQ(undone.message, "a.txt");
    EXPECT_EQ(stacks.labels(r.key()), (UndoLabels{std::nullopt, "暂存 a.txt"}));

    UndoEntry redo = *stacks.newest(r.key(), UndoDirection::redo);
    UndoOutcome redone = performUndo(r.git(), redo);
    stacks.completeMove(r.key(), UndoDirection::redo, redo, redone.reversing, redone.expected);
    EXPECT_EQ(r.state(), staged);
    EXPECT_EQ(stacks.labels(r.key()), (UndoLabels{"暂存 a.txt", std::nullopt}));
}

TEST(UndoWork, AnUndoOverFilesChangedSinceIsRefusedAndTheEntryStays) {
    test::ReviewRepo r;
    r.repo().write("a.txt", "one\n");
    r.repo().write("b.txt", "b\n");
    r.repo().commitAll();
    r.repo().write("a.txt", "one\ntwo\n");

    UndoStacks stacks;
    RecordedStep done = performUndoable(
        r.git(), [&] { return r.git().captureIndex({"a.txt", "b.txt"}); },
        [&] {
            r.git().stage(r.change("a.txt"), r.snapshot().fingerprint);
            return std::string();
        });
    stacks.push(r.key(), "暂存 a.txt", done.step, done.expected);
    // Another tool stages a newer version meanwhile.
    r.repo().write("a.txt", "one\ntwo\nthree\n");
    r.repo().git({"add", "a.txt"});
    const std::string changed = r.state();

    UndoEntry entry = *stacks.newest(r.key(), UndoDirection::undo);
    try {
        performUndo(r.git(), entry);
        FAIL() << "undo ran over newer changes";
    } catch (const ReviewError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "「暂存 a.txt」之后这些文件又被改过（终端、编辑器或其他工具），撤销会覆盖那些改动，所以没有执行：\n"
                  "a.txt\nb.txt\n\n这一步还留着：处理好这些文件后可以再撤销一次。");
    }
    EXPECT_EQ(r.state(), changed);
    EXPECT_EQ(stacks.entries(r.key(), UndoDirection::undo).size(), 1u);

    // Without an expected state there is nothing to compare, and the undo goes ahead.
    entry.expected.reset();
    performUndo(r.git(), entry);
    EXPECT_EQ(r.repo().git({"diff", "--cached", "--name-only"}), "");
}

TEST(UndoWork, AFailedOperationLeavesNothingToPush) {
    test::ReviewRepo r;
    r.repo().write("a.txt", "one\n");
    r.repo().commitAll();
    r.repo().write("a.txt", "two\n");
    EXPECT_THROW(performUndoable(
                     r.git(), [&] { return r.git().captureIndex({"a.txt"}); },
                     [&]() -> std::string {
                         r.git().stage(r.change("a.txt"), "stale");
                         return "";
                     }),
                 TovakError);
    EXPECT_EQ(r.repo().git({"diff", "--cached", "--name-only"}), "");
}

} // namespace
} // namespace tovak
