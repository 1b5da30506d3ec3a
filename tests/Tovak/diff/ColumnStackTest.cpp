/*
 * Checks the layout rules of the diff view, the dragging of column dividers, the buttons of a hunk
 * bar and the delayed staging of hunks. Diffs are built from patch text by makeDiff, so no
 * repository is involved. RecordingActions takes the place of the owner: HunkBar and LeavingHunks
 * call into it, and the tests read back the recorded names. Delays run on a ManualClock, so time
 * passes only where a test advances it.
 */
#include "Tovak/diff/DiffActions.h"
#include "Tovak/diff/DiffLayout.h"
#include "Tovak/diff/HunkBar.h"
#include "Tovak/diff/PaneColumnsLayout.h"
#include "Tovak/workspace/PaneColumns.h"

#include "DiffFixtures.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using namespace testing_diff;

TEST(DiffLayout, ChoiceFromWidthAndConfiguration) {
    // Only the automatic layout looks at the width, and 820 itself already counts as wide enough
    // for two sides.
    EXPECT_TRUE(showsUnified(DiffLayout::automatic, 819.9));
    EXPECT_FALSE(showsUnified(DiffLayout::automatic, 820));
    EXPECT_FALSE(showsUnified(DiffLayout::sideBySide, 100));
    EXPECT_TRUE(showsUnified(DiffLayout::unified, 5000));
    // The second argument is a fallback flag that matters only when the stored name is missing or
    // unknown, as with "sideways". A known name wins over it, and with neither present the result
    // is side by side.
    EXPECT_EQ(restoredDiffLayout(std::nullopt, true), DiffLayout::unified);
    EXPECT_EQ(restoredDiffLayout(std::nullopt, std::nullopt), DiffLayout::sideBySide);
    EXPECT_EQ(restoredDiffLayout("automatic", false), DiffLayout::automatic);
    EXPECT_EQ(restoredDiffLayout("sideways", true), DiffLayout::unified);
    EXPECT_EQ(diffColumnWidth(300), 180);
    EXPECT_EQ(diffPreviewHeight(1000, 1), 830);
    EXPECT_EQ(diffPreviewHeight(1000, 2), 480);
}

TEST(PaneColumnsLayout, WidthsRangesDragAndRoom) {
    PaneColumnsLayout two(2, {0.5, 0.5}, 320, 1000);
    // Each divider takes 7 of the width, so two columns share 1000 - 7 = 993. The left one may
    // then grow to 993 - 320 = 673 before the right one falls below its minimum.
    EXPECT_EQ(two.available(), 993);
    EXPECT_EQ(two.width(0), 496.5);
    EXPECT_EQ(two.dividerRange(0).lower, 320);
    EXPECT_EQ(two.dividerRange(0).upper, 673);

    // Three minimums of 240 do not fit into 500 - 14 = 486. The minimum drops to an equal share,
    // 486 / 3 = 162, and the divider range shrinks to a single point.
    PaneColumnsLayout three(3, {1.0 / 3, 1.0 / 3, 1.0 / 3}, 240, 500);
    EXPECT_NEAR(three.dividerRange(0).lower, 162, 1e-9);
    EXPECT_NEAR(three.dividerRange(0).upper, 162, 1e-9);
    // One fraction does not match three columns, so the widths fall back to equal parts of 514 -
    // 14 = 500.
    EXPECT_EQ(PaneColumnsLayout(3, {0.5}, 240, 514).width(2), 500.0 / 3);

    std::vector<double> stored{0.5, 0.5};
    std::vector<std::string> calls;
    // Resize plays the owner's part: it applies the move to the stored fractions, so the checks
    // below see what a finished drag would save. Left and minimum arrive as fractions, not as
    // pixel widths.
    PaneColumnsLayout::Operations ops{[&](size_t i, double left, double minimum) {
                                          calls.push_back("resize");
                                          PaneColumns columns;
                                          columns.fractions = stored;
                                          columns.moveDivider(static_cast<int>(i), left, minimum);
                                          stored = columns.fractions;
                                      },
                                      [&] { calls.push_back("equalize"); }};
    two.beginDrag();
    two.dragTo(0, 600);
    EXPECT_EQ(stored[0], 0.5);  // nothing stored while dragging
    EXPECT_NEAR(two.width(0), 600, 1e-9);
    // Ending the drag reports the position once, as 600 / 993, and the right column takes the rest
    // so that the sum stays 1.
    two.endDrag(0, ops);
    EXPECT_FALSE(two.dragging());
    EXPECT_NEAR(stored[0], 600.0 / 993, 1e-12);
    EXPECT_NEAR(stored[0] + stored[1], 1, 1e-12);
    two.reset(ops);
    EXPECT_EQ(calls, (std::vector<std::string>{"resize", "equalize"}));

    // The limit for 2 is 960, three times 320: one column's minimum beyond the two given, with no
    // allowance for dividers.
    EXPECT_FALSE(PaneColumnsLayout::hasRoom(320, 959, 2));
    EXPECT_TRUE(PaneColumnsLayout::hasRoom(320, 960, 2));
    PaneColumns clamp;
    clamp.fractions = {0.5, 0.5};
    // A position below the minimum is raised to it, so 0.05 becomes 0.2.
    clamp.moveDivider(0, 0.05, 0.2);
    EXPECT_EQ(clamp.fractions[0], 0.2);
}

// Records what the hunk bar asks the owner to do.
class RecordingActions : public DiffActions {
public:
    std::vector<std::string> calls;
    // Lines passed with the latest discard. It is nullopt before the first one and also when a
    // discard carries no line set.
    std::optional<std::set<std::int64_t>> discarded;
    void toggleLine(std::int64_t, const FileDiff&) override { calls.push_back("toggle"); }
    void applyHunk(const DiffHunk&, const FileDiff&) override { calls.push_back("applyHunk"); }
    void applySelection(const DiffHunk&, const FileDiff&) override { calls.push_back("applySelection"); }
    // The empty overrides record nothing, so a call to one of them would not show up in calls.
    void stageFile(const FileChange&) override {}
    void unstageFile(const FileChange&) override {}
    void editFile(const std::string&) override {}
    void comment(const std::string&, const DiffHunk&, const FileDiff&) override {}
    void deleteComment(const std::string&) override {}
    // The optional abilities are all switched on, so a button missing in a test is due to the
    // bar's input and not to the owner.
    bool hasExplain() const override { return true; }
    bool hasEditPoint() const override { return true; }
    void editPoint(const DiffEditPoint& p, const FileDiff&) override { calls.push_back("edit " + std::to_string(p.line)); }
    bool hasDiscard() const override { return true; }
    void discardHunk(const DiffHunk&, const FileDiff&, const std::optional<std::set<std::int64_t>>& lines) override {
        calls.push_back("discard");
        discarded = lines;
    }
};

std::vector<std::string> labels(const HunkBar& bar) {
    std::vector<std::string> out;
    for (const auto& b : bar.buttons) out.push_back(b.label);
    return out;
}

TEST(HunkBar, ActionsByAreaSelectionAndPresentation) {
    DiffSpec s;
    s.patch = "--- a\n+++ b\n@@ -1,3 +1,3 @@\n c\n-a\n-b\n+A\n+B\n";
    auto working = makeDiff(s);
    s.area = ChangeArea::staged;
    auto staged = makeDiff(s);
    RecordingActions actions;
    const DiffHunk& hunk = working->hunks()[0];
    std::set<std::int64_t> changed;
    for (const auto& l : hunk.lines) if (l.kind != DiffLineKind::context) changed.insert(l.id);

    HunkBarInput in;
    in.hunk = &hunk;
    in.diff = working.get();
    in.partialAllowed = true;
    in.selected = {hunk.lines[0].id};  // a context line only
    EXPECT_EQ(labels(HunkBar::make(in, actions)),
              (std::vector<std::string>{"解释", "编辑这一处", "评论此块", "暂存此块", "丢弃此块…"}));
    // Two deletions and one addition give the count of 3 in the labels, and the stage button for
    // the lines appears next to the one for the whole hunk.
    in.selected = {hunk.lines[1].id, hunk.lines[2].id, hunk.lines[3].id};
    auto bar = HunkBar::make(in, actions);
    EXPECT_EQ(labels(bar), (std::vector<std::string>{"解释", "编辑这一处", "评论选中 3 行", "暂存选中 3 行", "暂存此块", "丢弃选中的 3 行…"}));
    HunkBar::activate(HunkAction::discard, in, actions);
    EXPECT_EQ(actions.discarded, in.selected);
    HunkBar::activate(HunkAction::edit, in, actions);
    EXPECT_EQ(actions.calls.back(), "edit 2");  // the first selected addition, new line 2

    // A blocker keeps the discard button visible but disabled, with the reason as its help text.
    in.discardBlocker = "有冲突";
    bar = HunkBar::make(in, actions);
    EXPECT_FALSE(bar.buttons.back().enabled);
    EXPECT_EQ(bar.buttons.back().help, "有冲突");

    // In the staged area the wording turns to unstaging and discard is not offered at all,
    // although the owner supports it.
    HunkBarInput st = in;
    st.diff = staged.get();
    st.selected = {hunk.lines[1].id, hunk.lines[3].id};
    EXPECT_EQ(labels(HunkBar::make(st, actions)),
              (std::vector<std::string>{"解释", "编辑这一处", "评论选中 2 行", "取消暂存选中 2 行", "取消暂存此块"}));

    HunkBarInput limited = in;
    // Without partial staging both stage buttons stay in place but disabled, while discard is
    // removed, leaving 5 buttons instead of 6.
    limited.partialAllowed = false;
    bar = HunkBar::make(limited, actions);
    EXPECT_FALSE(bar.buttons[3].enabled);
    EXPECT_FALSE(bar.buttons[4].enabled);
    EXPECT_EQ(bar.buttons.size(), 5u);  // no discard

    HunkBarInput quiet = in;
    quiet.quietHunkActions = true;
    EXPECT_TRUE(HunkBar::make(quiet, actions).buttons.empty());
    EXPECT_EQ(HunkBar::make(quiet, actions).seenMark, HunkBar::SeenMark::slotOnly);
    // Hovering brings back only the first three buttons; staging and discarding stay hidden in
    // quiet mode.
    quiet.hovered = true;
    EXPECT_EQ(labels(HunkBar::make(quiet, actions)), (std::vector<std::string>{"解释", "编辑这一处", "评论选中 3 行"}));

    HunkBarInput readOnly = in;
    readOnly.readOnly = true;
    EXPECT_EQ(labels(HunkBar::make(readOnly, actions)), (std::vector<std::string>{"解释"}));
}

} // namespace
} // namespace tovak

#include "Tovak/diff/LeavingHunks.h"
#include "tests/Tovak/support/ManualClock.h"

namespace tovak {
namespace {

TEST(LeavingHunks, DelayedStageAndMarksClearedTogether) {
    testing_diff::DiffSpec s;
    s.patch = "--- a\n+++ b\n@@ -1 +1 @@\n-a\n+b\n@@ -9 +9 @@\n-c\n+d\n";
    auto diff = testing_diff::makeDiff(s);
    test::ManualClock clock;
    RecordingActions actions;
    {
        // The inner scope lets the object be destroyed while an action is still waiting.
        LeavingHunks leaving(clock, "f1");
        leaving.stageHunk(diff->hunks()[0], diff, actions, true);
        // The mark is set at once, but the action reaches the owner only after the wait.
        EXPECT_TRUE(leaving.isLeaving(diff->hunks()[0].id));
        EXPECT_TRUE(actions.calls.empty());
        clock.advance(std::chrono::milliseconds(300));
        EXPECT_EQ(actions.calls, (std::vector<std::string>{"applyHunk"}));

        clock.advance(std::chrono::milliseconds(700));  // one second after the first press
        // The second press comes at 1000 ms and restarts the wait for clearing. Both marks are
        // still there at 2900 ms and go together at 3000 ms, two seconds after the last press.
        leaving.stageHunk(diff->hunks()[1], diff, actions, true);
        clock.advance(std::chrono::milliseconds(1900));
        EXPECT_EQ(leaving.leaving().size(), 2u);         // the first mark outlives its own 2 seconds
        clock.advance(std::chrono::milliseconds(100));
        EXPECT_TRUE(leaving.leaving().empty());

        leaving.stageHunk(diff->hunks()[0], diff, actions, false);  // no animation: at once, no mark
        EXPECT_EQ(actions.calls.size(), 3u);
        EXPECT_TRUE(leaving.leaving().empty());

        leaving.stageHunk(diff->hunks()[1], diff, actions, true);
        // A new diff key clears the marks immediately, but the pending stage action is not
        // cancelled with them.
        leaving.diffChanged("f2");
        EXPECT_TRUE(leaving.leaving().empty());
    }
    // The section went away while the last wait ran: the action is still delivered.
    EXPECT_EQ(actions.calls.size(), 4u);
    // Running the clock on shows that the fourth action is not delivered a second time after the
    // object is gone.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(actions.calls.size(), 4u);
}

} // namespace
} // namespace tovak
