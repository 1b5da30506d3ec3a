// Staging operations of the model over a real repository: titles and messages, the seen keys a
// staging step records and its undo takes back, refusals while busy and on a stale snapshot.
#include "Tovak/changes/Staging.h"
#include "Tovak/review/ReviewRunners.h"
#include "Tovak/review/SeenMarking.h"

#include "tests/Tovak/changes/ChangesFixture.h"

namespace tovak {
namespace {

using Staging = test::ChangesTest;

// Each row stages a list of paths, checks the texts and then undoes the step. Title and details
// come from the files that were really kept: in the second row four paths go in, e.txt drops out,
// and the title counts 3.
TEST_F(Staging, TitlesAndMessagesFollowTheKeptFiles) {
    struct Case {
        std::vector<std::string> given;
        std::string title;
        std::string details;
    };
    const std::vector<Case> cases = {
        {{"a.txt", "e.txt"}, "暂存 a.txt", "a.txt"},  // e.txt has no working change: one kept
        {{"a.txt", "b.txt", "c.txt", "e.txt"}, "暂存 3 个文件", "a.txt\nb.txt\nc.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The index is emptied first, and the reload makes the snapshot match it again, because
        // staging against an outdated snapshot is refused.
        r.repo().git({"reset", "-q"});
        reload();
        const std::string before = r.state();
        std::vector<FileChange> files;
        for (const auto& p : c.given) {
            // A path without a snapshot entry keeps this placeholder, so e.txt still reaches
            // stageFiles and has to be filtered out there.
            FileChange f(p, std::nullopt, ".", ".", false);
            for (const FileChange& s : model->project.snapshot.get()->files)
                if (s.path == p) f = s;
            files.push_back(f);
        }
        changes::stageFiles(*model, files);
        h.settle();
        EXPECT_EQ(model->project.activity->front().title, c.title);
        EXPECT_EQ(model->project.activity->front().details, c.details);
        EXPECT_EQ(model->review.undoLabel.get(), c.title);
        // Passing true undoes. The state must then equal the one taken before staging, so no row
        // leaves anything behind for the next.
        review::undoOrRedo(*model, true);
        h.settle();
        EXPECT_EQ(r.state(), before);
    }
}

TEST_F(Staging, StagingRecordsExactlyTheNewlyStagedKeysAndUndoTakesThemBack) {
    changes::stageFile(*model, change("a.txt"));
    h.settle();
    const auto& entry = model->review.undoStacks.entries(r.key(), UndoDirection::undo).back();
    ASSERT_EQ(entry.seenKeys.size(), 2u);  // "-one", "+ONE"
    for (const auto& k : entry.seenKeys) EXPECT_TRUE(model->review.reviewLedger->contains(k));
    // Together with the loop above, a size of 2 proves that the ledger holds the entry's keys and
    // no others.
    EXPECT_EQ(model->review.reviewLedger->size(), 2u);
    // The keys are copied because entry refers into the undo stack, which the undo below changes.
    const std::set<std::string> keys = entry.seenKeys;
    review::undoOrRedo(*model, true);
    h.settle();
    for (const auto& k : keys) EXPECT_FALSE(model->review.reviewLedger->contains(k));
    // Unstaging records nothing.
    changes::stageFile(*model, change("b.txt"));
    h.settle();
    // The baseline is taken after b.txt was staged, so the comparison measures the unstaging
    // alone.
    const size_t seen = model->review.reviewLedger->size();
    changes::unstageFile(*model, change("b.txt"));
    h.settle();
    EXPECT_EQ(model->review.reviewLedger->size(), seen);
    EXPECT_TRUE(model->review.undoStacks.entries(r.key(), UndoDirection::undo).back().seenKeys.empty());
}

TEST_F(Staging, AHunkOfTheStagedAreaIsUnstagedUnderItsOwnTitle) {
    r.repo().git({"add", "a.txt"});
    reload();
    FileDiff d = r.diff("a.txt", ChangeArea::staged);
    changes::applyHunk(*model, d.hunks()[0], d, std::set<std::int64_t>{});
    h.settle();
    // A present line set names the lines whatever its size; the empty one stages nothing.
    EXPECT_EQ(model->project.activity->front().title.rfind("取消选定行暂存 · a.txt", 0), 0u);
    // With nullopt in place of a line set the whole hunk is meant. The same diff can be used again
    // because the empty set above left the index as it was.
    changes::applyHunk(*model, d.hunks()[0], d, std::nullopt);
    h.settle();
    EXPECT_EQ(model->review.undoLabel.get(), "取消整块暂存 · a.txt");
    EXPECT_EQ(r.repo().git({"diff", "--cached", "--name-only"}), "");
    EXPECT_TRUE(model->review.undoStacks.entries(r.key(), UndoDirection::undo).back().seenKeys.empty());
}

TEST_F(Staging, LineSelectionCountsOnlyTheHunksOwnChangedLines) {
    FileDiff d = r.diff("a.txt", ChangeArea::working);
    std::int64_t context = -1;
    for (const auto& l : d.hunks()[0].lines)
        if (l.kind == DiffLineKind::context) context = l.id;
    // Neither id names a changed line of the hunk: one is a context line, and 9999 stands for an
    // id from elsewhere. With nothing left to apply, the model must not even become busy, which is
    // why it is checked without settling first.
    model->changes.selectedLines = LineSelection{{"a.txt", {context, 9999}}};
    changes::applyLineSelection(*model, d.hunks()[0], d);
    EXPECT_FALSE(model->project.busy.get());
    EXPECT_TRUE(model->review.undoStacks.entries(r.key(), UndoDirection::undo).empty());
}

TEST_F(Staging, BusyDropsAndAStaleSnapshotFailsWithNothingChanged) {
    model->project.busy = true;
    changes::stageFile(*model, change("a.txt"));
    // Busy is cleared before settling, so a request that had been queued instead of dropped would
    // now run and show up in the index.
    model->project.busy = false;
    h.settle();
    EXPECT_EQ(r.repo().git({"diff", "--cached", "--name-only"}), "");
    EXPECT_TRUE(model->project.activity->empty() || model->project.activity->front().title != "暂存 a.txt");

    // The edit touches e.txt, not the file being staged, and no reload follows. A change anywhere
    // in the snapshot is therefore enough to refuse a.txt.
    r.repo().write("e.txt", "edited outside\n");
    changes::stageFile(*model, change("a.txt"));
    h.settle();
    EXPECT_EQ(model->project.errorMessage.get(), std::optional<std::string>("仓库或文件已变化，请刷新后重试。"));
    EXPECT_EQ(model->project.activity->front().title, "暂存 a.txt失败");
    EXPECT_EQ(r.repo().git({"diff", "--cached", "--name-only"}), "");
    // A refused step adds no undo entry, and busy must be released so that later operations can
    // run.
    EXPECT_TRUE(model->review.undoStacks.entries(r.key(), UndoDirection::undo).empty());
    EXPECT_FALSE(model->project.busy.get());
}

TEST_F(Staging, SelectionStagingFollowsTheArea) {
    model->changes.selectedFileIDs = TextSet{"a.txt", "b.txt"};
    changes::stageOrUnstageSelection(*model);
    h.settle();
    EXPECT_EQ(r.repo().git({"diff", "--cached", "--name-only"}), "a.txt\nb.txt\n");
    // The same call now unstages, since the area picks the direction. No reload is needed in
    // between: the second step is accepted straight after the first has settled.
    model->changes.area = ChangeArea::staged;
    model->changes.selectedFileIDs = TextSet{"b.txt"};
    changes::stageOrUnstageSelection(*model);
    h.settle();
    EXPECT_EQ(r.repo().git({"diff", "--cached", "--name-only"}), "a.txt\n");
    EXPECT_EQ(model->review.undoLabel.get(), "取消暂存 b.txt");
}

} // namespace
} // namespace tovak
