// Parking and restoring over a real repository: the note rule, restoring with and without
// conflicts, taking a conflicted restore back, dropping, each with undo, and the refusals.
#include "tests/Tovak/gitflows/FlowFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovak {
namespace {

using test::FlowFixture;

TEST(StashNote, AnEmptyNoteNamesTheFirstThreeFiles) {
    struct Case {
        const char* typed;
        std::vector<std::string> paths;
        const char* note;
    };
    const Case cases[] = {
        {"", {"src/a.txt"}, "1 个文件：a.txt"},
        {" \n", {"a", "b", "c"}, "3 个文件：a、b、c"},
        {"", {"a", "b", "c", "d/e"}, "4 个文件：a、b、c 等"},
        {"  半成品 \n", {"a"}, "半成品"},
    };
    for (const Case& c : cases) EXPECT_EQ(stashNote(c.typed, c.paths), c.note);
}

std::vector<StashEntry> stashes(FlowFixture& f) { return f.model->project.repository->stashes(); }

TEST(StashFlow, ParkingWithAnEmptyNoteTakesEveryChangeAndUndoBringsItBack) {
    FlowFixture f;
    f.repo.write("a.txt", "one\nchanged\nthree\n");
    f.repo.write("b.txt", "b staged\n");
    f.git({"add", "b.txt"});
    f.repo.write("c.txt", "new\n");
    f.repo.write("d.txt", "new too\n");
    f.reload();
    f.flows->stashChanges("", false);
    f.settle();
    ASSERT_EQ(stashes(f).size(), 1u);
    EXPECT_EQ(stashes(f)[0].message, "4 个文件：a.txt、b.txt、c.txt 等");
    EXPECT_TRUE(f.snap().files.empty());
    EXPECT_EQ(f.undoTitle(), "暂放改动：4 个文件：a.txt、b.txt、c.txt 等");

    f.undoLatest();
    EXPECT_TRUE(stashes(f).empty());
    EXPECT_EQ(f.repo.read("a.txt"), "one\nchanged\nthree\n");
    EXPECT_EQ(f.repo.read("c.txt"), "new\n");
    EXPECT_EQ(f.repo.git({"diff", "--cached", "--name-only"}), "b.txt\n");
}

TEST(StashFlow, ParkingOnlyTheWorkTreeKeepsTheStagedChange) {
    FlowFixture f;
    f.repo.write("a.txt", "one\nchanged\nthree\n");
    f.repo.write("b.txt", "b staged\n");
    f.git({"add", "b.txt"});
    f.reload();
    f.flows->stashChanges("only work", true);
    f.settle();
    EXPECT_EQ(stashes(f).at(0).message, "only work");
    EXPECT_EQ(f.repo.read("a.txt"), "one\ntwo\nthree\n");
    EXPECT_EQ(f.repo.read("b.txt"), "b staged\n");
}

TEST(StashFlow, RestoringListsThePlanBringsTheChangesBackAndUndoParksThemAgain) {
    FlowFixture f;
    f.repo.write("a.txt", "one\nchanged\nthree\n");
    f.reload();
    f.flows->stashChanges("mine", false);
    f.settle();
    f.flows->openStashes();
    EXPECT_TRUE(f.model->flows.showStashes);
    f.settle();
    ASSERT_EQ(f.model->flows.stashEntries->size(), 1u);
    const StashEntry entry = f.model->flows.stashEntries->front();
    const StashRestorePlan& plan = f.model->flows.stashPlans->at(entry.id);
    EXPECT_FALSE(plan.blocker);
    EXPECT_TRUE(plan.conflicts.empty());
    ASSERT_EQ(plan.files.size(), 1u);

    f.flows->stashDiffs(entry.id).then([](const Outcome<std::vector<FileDiff>>& diffs) {
        ASSERT_TRUE(diffs.ok());
        ASSERT_EQ(diffs.get().size(), 1u);
        EXPECT_NE(diffs.get()[0].rawPatch().find("+changed"), std::string::npos);
    });
    f.settle();

    f.flows->restoreStash(entry);
    f.settle();
    EXPECT_EQ(f.errorMessage(), "");
    EXPECT_EQ(f.repo.read("a.txt"), "one\nchanged\nthree\n");
    EXPECT_TRUE(f.model->flows.stashEntries->empty());  // the open sheet's list follows
    f.undoLatest();
    EXPECT_EQ(f.repo.read("a.txt"), "one\ntwo\nthree\n");
    EXPECT_EQ(stashes(f).size(), 1u);
}

TEST(StashFlow, ARestoreThatConflictsIsReportedKeptAndCanBeTakenBack) {
    FlowFixture f;
    f.repo.write("a.txt", "one\nparked\nthree\n");
    f.repo.write("new.txt", "added by the stash\n");
    f.reload();
    f.flows->stashChanges("parked", false);
    f.settle();
    f.repo.write("a.txt", "one\ncommitted\nthree\n");
    const std::string committed = f.repo.commitAll("later");
    f.reload();
    f.flows->openStashes();
    f.settle();
    const StashEntry entry = f.model->flows.stashEntries->front();
    EXPECT_EQ(f.model->flows.stashPlans->at(entry.id).conflicts, (std::vector<std::string>{"a.txt"}));

    f.flows->restoreStash(entry);
    f.settle();
    EXPECT_NE(f.errorMessage().find("a.txt"), std::string::npos);
    EXPECT_TRUE(f.model->project.activity->front().isError);
    EXPECT_EQ(f.model->flows.conflictedRestores->at(f.root()), entry);
    EXPECT_NE(f.repo.read("a.txt").find("<<<<<<<"), std::string::npos);
    EXPECT_EQ(stashes(f).size(), 1u);  // nothing is lost: the stash stays listed

    f.flows->takeBackConflictedRestore();
    f.settle();
    EXPECT_TRUE(f.model->flows.conflictedRestores->empty());
    EXPECT_EQ(f.repo.read("a.txt"), "one\ncommitted\nthree\n");
    EXPECT_FALSE(std::filesystem::exists(f.repo / "new.txt"));
    EXPECT_EQ(f.head(), committed);
    EXPECT_EQ(stashes(f).size(), 1u);
    EXPECT_EQ(f.undoTitle(), "撤回拿回的改动");
}

TEST(StashFlow, DroppingIsUndoneWithTheSameStash) {
    FlowFixture f;
    f.repo.write("a.txt", "one\nchanged\nthree\n");
    f.reload();
    f.flows->stashChanges("keep me", false);
    f.settle();
    const StashEntry entry = stashes(f).at(0);
    f.flows->dropStash(entry);
    f.settle();
    EXPECT_TRUE(stashes(f).empty());
    EXPECT_EQ(f.undoTitle(), "删除暂放的改动：keep me");
    f.undoLatest();
    ASSERT_EQ(stashes(f).size(), 1u);
    EXPECT_EQ(stashes(f)[0].id, entry.id);
    EXPECT_EQ(stashes(f)[0].message, "keep me");
}

TEST(StashFlow, ParkingIsRefusedWithTheBlockersText) {
    FlowFixture f;
    f.reload();
    f.flows->stashChanges("", false);
    f.settle();
    EXPECT_EQ(f.errorMessage(), "没有可以暂放的改动。");

    f.repo.write("a.txt", "dirty\n");
    f.unsaved = {"b.txt"};
    f.reload();
    f.flows->stashChanges("", false);
    f.settle();
    EXPECT_EQ(f.errorMessage(), "编辑器里还有没保存的改动。先保存，再暂放。");
    EXPECT_TRUE(stashes(f).empty());
    EXPECT_EQ(f.model->project.activity->front().title, "暂放改动失败");
}

TEST(StashFlow, ParkingThenApplyingACommitIsOneStepUndoneTogether) {
    FlowFixture f;
    f.repo.write("b.txt", "b\nsecond\n");
    const std::string commit = f.repo.commitAll("second line");
    f.repo.write("a.txt", "one\ndirty\nthree\n");
    f.reload();

    f.unsaved = {"a.txt"};
    f.flows->stashThenApplyCommit(commit, GitRepository::ApplyKind::revert);
    f.settle();
    EXPECT_EQ(f.model->project.activity->front().title, "仍有编辑草稿");
    EXPECT_EQ(f.errorMessage(), "编辑器里还有没保存的改动。先保存，再暂放。");
    EXPECT_TRUE(stashes(f).empty());
    f.unsaved.clear();
    f.model->project.errorMessage = std::nullopt;

    f.flows->stashThenApplyCommit(commit, GitRepository::ApplyKind::revert);
    f.settle();
    EXPECT_EQ(f.errorMessage(), "");
    EXPECT_EQ(stashes(f).size(), 1u);
    EXPECT_EQ(f.repo.read("b.txt"), "b\n");
    EXPECT_EQ(f.repo.read("a.txt"), "one\ntwo\nthree\n");

    f.undoLatest();
    EXPECT_TRUE(stashes(f).empty());
    EXPECT_EQ(f.repo.read("b.txt"), "b\nsecond\n");
    EXPECT_EQ(f.repo.read("a.txt"), "one\ndirty\nthree\n");
}

TEST(StashFlow, ThePresentationOptionParksEverythingWithAnEmptyNote) {
    FlowFixture f;
    f.repo.write("a.txt", "one\nchanged\nthree\n");
    f.reload();
    f.flows->runPresentation("stash");
    f.settle();
    EXPECT_EQ(stashes(f).at(0).message, "1 个文件：a.txt");
    f.flows->runPresentation("nothing");
    f.flows->runPresentation("pull");
    EXPECT_TRUE(f.model->flows.showPull);
    f.settle();
}

} // namespace
} // namespace tovak
