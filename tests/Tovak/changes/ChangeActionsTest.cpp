// Staging, unstaging, discarding and committing from the change list on real repositories, each
// step undone and redone, and the list following the model's snapshot.
#include "Tovak/changes/ChangeListRowCache.h"
#include "Tovak/changes/CommitComposerState.h"
#include "tests/Tovak/changes/RepoFixture.h"

#include "TovakCore/base/Text.h"

namespace tovak::test {
namespace {

// Each test writes files, calls reload() so that the model reads them, runs an operation from
// f.ops on files picked out of the model's snapshot, and calls settle() to let the git work end
// before it compares anything. Results are read as status codes, undo titles, file contents or
// git's own output. groupPaths gives one group's paths in the order the row cache lists them.
std::vector<std::string> groupPaths(const RepositorySnapshot& snap, ChangeArea area) {
    ChangeListRowCache cache;
    std::vector<std::string> out;
    for (const auto& f : cache.filter(&snap, area, "")) out.push_back(f.path);
    return out;
}

TEST(ChangeActions, StageUnstageDiscardWithUndoAndRedo) {
    ChangesFixture f;
    f.repo.write("a.txt", "one\nTWO\nthree\n");
    f.repo.write("new.txt", "fresh\n");
    f.reload();
    ASSERT_EQ(f.status("a.txt"), ".M");
    ASSERT_EQ(f.status("new.txt"), "??");

    // act is a function because f.files() must pick from the snapshot as it is when the step runs,
    // not when the table is built.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::string a, fresh;  // statuses after the step
        std::string title;
    };
    // Each step builds on the one before: a.txt goes from ".M" to "M.", back to ".M" and then to
    // "--", while new.txt becomes "A." in the first step and must stay so when the others touch
    // only a.txt.
    const Step steps[] = {
        {"stage both", [&] { f.ops.stageFiles(f.files({"a.txt", "new.txt"})); }, "M.", "A.", "暂存 2 个文件"},
        {"unstage one", [&] { f.ops.unstageFiles(f.files({"a.txt"})); }, ".M", "A.", "取消暂存 a.txt"},
        {"discard one", [&] { f.ops.discardFiles(f.files({"a.txt"})); }, "--", "A.", "丢弃 a.txt"},
    };
    // before[i] holds the statuses just ahead of step i, which is what undoing step i must bring
    // back; for the discard, i = 2, that is ".M" and "A.".
    std::vector<std::pair<std::string, std::string>> before;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        before.push_back({f.status("a.txt"), f.status("new.txt")});
        s.act();
        f.settle();
        EXPECT_EQ(f.errorMessage(), "");
        EXPECT_EQ(f.status("a.txt"), s.a);
        EXPECT_EQ(f.status("new.txt"), s.fresh);
        EXPECT_EQ(f.undoTitle(), s.title);
    }
    EXPECT_EQ(f.repo.read("a.txt"), "one\ntwo\nthree\n");
    // Back through every step, then forward again.
    for (size_t i = std::size(steps); i-- > 0;) {
        // The loop condition compares before it decrements, so i runs 2, 1, 0 and the unsigned
        // counter is never used after wrapping.
        SCOPED_TRACE(steps[i].name);
        f.undo();
        EXPECT_EQ(f.status("a.txt"), before[i].first);
        EXPECT_EQ(f.status("new.txt"), before[i].second);
    }
    // This text was never committed, so HEAD could not supply it; undoing the discard has to bring
    // it back.
    EXPECT_EQ(f.repo.read("a.txt"), "one\nTWO\nthree\n");
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        f.redo();
        EXPECT_EQ(f.status("a.txt"), s.a);
        EXPECT_EQ(f.status("new.txt"), s.fresh);
    }
}

TEST(ChangeActions, RefusedWhileBusyAndOnAStaleSnapshot) {
    ChangesFixture f;
    f.repo.write("a.txt", "changed\n");
    f.reload();
    // Picked once and used for both attempts, so the second one works from a list read before
    // b.txt changed.
    const auto files = f.files({"a.txt"});
    f.model->project.busy = true;
    f.ops.stageFiles(files);
    f.settle();
    f.model->project.busy = false;
    EXPECT_EQ(f.status("a.txt"), ".M");
    EXPECT_EQ(f.undoTitle(), "");
    // Someone changed the repository after the list was read: nothing happens, nothing is pushed.
    f.repo.write("b.txt", "elsewhere\n");
    // No reload() comes first, on purpose. a.txt itself is unchanged since the list was read; a
    // change to another file is enough to refuse.
    f.ops.stageFiles(files);
    f.settle();
    EXPECT_NE(f.errorMessage(), "");
    EXPECT_EQ(f.undoTitle(), "");
    // Asks git directly, since the model's snapshot is the very thing that is out of date here.
    EXPECT_EQ(f.repo.git({"diff", "--cached", "--name-only"}), "");
}

TEST(ChangeActions, GroupsHoldRenamesSubmodulesUntrackedAndConflicts) {
    ChangesFixture f;
    TestRepo inner;
    inner.write("x", "x\n");
    inner.commitAll("inner");
    // Git refuses to clone submodules over the file protocol by default; -c lifts that for this
    // one command.
    f.git({"-c", "protocol.file.allow=always", "submodule", "add", "--quiet", inner.path(), "mod"});
    // Committed so that the new submodule does not show up in the staged group compared below.
    f.git({"commit", "--quiet", "-m", "submodule"});
    f.git({"mv", "b.txt", "renamed.txt"});
    f.repo.write("untracked.txt", "u\n");
    f.repo.write("a.txt", "both\n");
    f.git({"add", "a.txt"});
    // Changed again after the add, so a.txt differs both between HEAD and index and between index
    // and disk, and belongs to both groups.
    f.repo.write("a.txt", "both, more\n");
    writeFile(f.repo / "mod/x", "dirty\n");
    f.reload();
    // The rename is one entry under its new path; b.txt gets no row of its own.
    EXPECT_EQ(groupPaths(f.snap(), ChangeArea::staged), (std::vector<std::string>{"a.txt", "renamed.txt"}));
    const auto workingGroup = groupPaths(f.snap(), ChangeArea::working);
    EXPECT_NE(std::find(workingGroup.begin(), workingGroup.end(), "untracked.txt"), workingGroup.end());
    EXPECT_NE(std::find(workingGroup.begin(), workingGroup.end(), "a.txt"), workingGroup.end());
    ASSERT_TRUE(f.file("renamed.txt"));
    EXPECT_EQ(f.file("renamed.txt")->originalPath, "b.txt");
    ASSERT_TRUE(f.file("mod"));
    EXPECT_TRUE(f.file("mod")->isSubmodule());
    // Unstaging the rename puts both paths back, and its undo restores the rename.
    f.ops.unstageFiles(f.files({"renamed.txt"}));
    f.settle();
    // With the rename out of the index, git sees renamed.txt as an untracked file. The conditional
    // avoids dereferencing a missing entry.
    EXPECT_EQ(f.file("renamed.txt") ? f.file("renamed.txt")->indexCode : "", "?");
    f.undo();
    ASSERT_TRUE(f.file("renamed.txt"));
    EXPECT_EQ(f.file("renamed.txt")->originalPath, "b.txt");
}

TEST(ChangeActions, CommitAndAmendFromTheComposer) {
    ChangesFixture f;
    f.repo.write("a.txt", "second\n");
    f.reload();
    f.ops.stageFiles(f.files({"a.txt"}));
    f.settle();
    f.model->commit.draftMessage = std::string("第二次");
    auto v = CommitComposerValues::of(*f.model);
    EXPECT_EQ(commitcomposer::buttonLabel(commitcomposer::phase(v, false), v, ""), "提交暂存区 1");
    ASSERT_TRUE(v.canCommit);
    // The check result is filled in by hand and carries the current snapshot's fingerprint; the
    // amend below builds another from the snapshot that follows this commit.
    f.model->commit.commitCheck = CommitCheck{f.snap().fingerprint, {}, {}, true};
    f.ops.commit();
    f.settle();
    EXPECT_EQ(f.git({"log", "-1", "--format=%s"}), "第二次\n");
    EXPECT_TRUE(f.snap().files.empty()) << "the list follows the commit";
    // v holds values taken before the commit, so it is read again from the model.
    v = CommitComposerValues::of(*f.model);
    EXPECT_EQ(v.stagedFileCount, 0);
    EXPECT_EQ(commitcomposer::hint(v), std::nullopt);

    const std::string before = f.head();
    // Switching amend on loads the last commit's message into the draft, which is trimmed for the
    // comparison.
    f.model->setAmendLast(true);
    f.settle();
    EXPECT_EQ(std::string(trimWhitespaceAndNewlines(f.model->commit.draftMessage.get())), "第二次");
    f.model->commit.draftMessage = std::string("第二次（改过）");
    f.model->commit.commitCheck = CommitCheck{f.snap().fingerprint, {}, {}, true};
    f.ops.commit();
    f.settle();
    EXPECT_NE(f.head(), before);
    EXPECT_EQ(f.git({"log", "-1", "--format=%s"}), "第二次（改过）\n");
    // The fixture's own commit plus the amended one; an ordinary second commit would make it 3.
    EXPECT_EQ(f.git({"rev-list", "--count", "HEAD"}), "2\n");
}

} // namespace
} // namespace tovak::test
