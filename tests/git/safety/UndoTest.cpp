/*
 * Each test records or builds an undo step, changes a real git repository, runs the undo and looks
 * at what is on disk and in the refs. An undo returns the step that reverses it, so the tests feed
 * that result back in as the redo and expect to land where they were. Steps hold both the state to
 * restore and the state they expect to find, and that second half is what the refusal tests break.
 * After a refusal the tests check that files and refs are as they were, not only that an error
 * came.
 */
#include "tests/git/safety/SafetyTestSupport.h"

#include "TovakCore/base/FileIO.h"

#include <sys/stat.h>

using namespace tovak;
using namespace tovak::test;

namespace {

// git ends its output with a newline; it is stripped so that the result compares equal to the
// plain commit ids the tests hold.
std::string rev(const TestRepo& repo, const std::string& what) {
    std::string out = repo.run("git rev-parse " + quote(what));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

} // namespace

// An undo of several files is all or nothing: a.txt and c.txt are restorable, but the one between
// them is not. Only the final contents are compared, so the test holds whether the undo finds the
// problem before its first write or rolls back afterwards.
TEST(UndoWorktree, AFailedWriteOnTheSecondOfThreePutsAllBack) {
    RepoFixture f;
    const std::string root = f.repo.path();
    f.repo.write("a.txt", "a-before");
    f.repo.write("b.txt", "b-before");
    f.repo.write("c.txt", "c-before");
    UndoStep step = f.git.captureWorktree({"a.txt", "b.txt", "c.txt"}, false);
    // The returned step is the state found before the undo. Here that is the recorded state
    // itself, so step comes back equal.
    EXPECT_EQ(f.git.undo(step), step) << "files already as recorded: nothing to write";

    // The recorded b.txt lives in a backup whose folder a cleaner removed meanwhile.
    TempDir gone("gone-");
    WorktreeFile b("b.txt", std::nullopt, 0644u);
    b.backup = std::make_shared<const WorktreeBackup>(gone / "removed", Sha256::digest("x"));
    std::vector<WorktreeFile> recorded = step.as<UndoStep::Worktree>().files;
    // Index 1 is b.txt because the files are taken to be in the order in which the paths were
    // passed to the capture.
    recorded[1] = b;
    f.repo.write("a.txt", "a-after");
    f.repo.write("b.txt", "b-after");
    f.repo.write("c.txt", "c-after");
    // The wording is left open here; what matters is that some error is thrown.
    EXPECT_NE(errorText([&] { f.git.undo(UndoStep::worktree(recorded)); }), "(no error)");
    EXPECT_EQ(f.repo.read("a.txt"), "a-after");
    EXPECT_EQ(f.repo.read("b.txt"), "b-after");
    EXPECT_EQ(f.repo.read("c.txt"), "c-after");
}

TEST(UndoWorktree, UndoAndRedoGoBackAndForth) {
    RepoFixture f;
    f.repo.write("x.txt", "one\n");
    f.repo.write("gone.txt", "was here\n");
    f.repo.run("ln -s x.txt link && chmod 0755 x.txt");
    // The four paths cover four cases: an executable file, a plain file that will be deleted, a
    // symbolic link, and new.txt, which does not exist yet. Its absence is part of the record, so
    // undoing has to delete it.
    UndoStep before = f.git.captureWorktree({"x.txt", "gone.txt", "link", "new.txt"}, false);
    f.repo.run("rm gone.txt link && printf two > x.txt && chmod 0644 x.txt && echo new > new.txt");
    // recapture reads the same paths as the given step again, so its result can be compared with
    // that step directly.
    UndoStep after = f.git.recapture(before);

    UndoStep redo = f.git.undo(before);
    EXPECT_EQ(redo, after);
    EXPECT_EQ(f.git.recapture(before), before);
    // Each round goes to the after state and back. Running it twice shows that the steps returned
    // by undo stay equal to the first ones and lose nothing, such as the mode or the link, on the
    // way.
    for (int round = 0; round < 2; ++round) {
        UndoStep undoAgain = f.git.undo(redo);
        EXPECT_EQ(undoAgain, before);
        EXPECT_EQ(f.git.recapture(before), after);
        redo = f.git.undo(undoAgain);
        EXPECT_EQ(f.git.recapture(before), before);
    }
    // Equal steps alone would not show a wrong capture, so the disk is read as well.
    EXPECT_EQ(f.repo.read("gone.txt"), "was here\n");
    EXPECT_FALSE(pathExists(f.repo / "new.txt"));

    // The index goes back and forth the same way.
    f.repo.run("git add x.txt");
    // At this point x.txt is staged and gone.txt is not. The next line swaps the two, so each
    // direction has to add one index entry and remove another.
    UndoStep index = f.git.captureIndex({"x.txt", "gone.txt"});
    f.repo.run("git rm -q --cached x.txt && git add gone.txt");
    UndoStep indexRedo = f.git.undo(index);
    EXPECT_EQ(f.git.captureIndex({"x.txt", "gone.txt"}), index);
    f.git.undo(indexRedo);
    EXPECT_EQ(f.git.captureIndex({"x.txt", "gone.txt"}), indexRedo);
}

// Passing an expected state makes the undo compare the files with it first. If they differ it
// throws StaleUndoError with the paths that changed and leaves the later edit alone.
TEST(UndoWorktree, ExpectedStateIsCheckedInTheSameOperation) {
    RepoFixture f;
    f.repo.write("a.txt", "mine");
    UndoStep step = f.git.captureWorktree({"a.txt"}, false);
    f.repo.write("a.txt", "agent");
    UndoStep expected = f.git.recapture(step);
    f.repo.write("a.txt", "edited later");
    try {
        f.git.undo(step, expected);
        ADD_FAILURE() << "no refusal";
    } catch (const StaleUndoError& e) {
        EXPECT_EQ(e.paths(), std::vector<std::string>{"a.txt"});
        EXPECT_NE(std::string(e.what()).find("a.txt"), std::string::npos);
    }
    EXPECT_EQ(f.repo.read("a.txt"), "edited later");
    // Writing the expected content again is enough for the undo to be accepted, even though the
    // file was edited in between.
    f.repo.write("a.txt", "agent");
    UndoStep redo = f.git.undo(step, expected);
    EXPECT_EQ(f.repo.read("a.txt"), "mine");
    EXPECT_EQ(redo, expected);
    EXPECT_EQ(f.git.undo(redo, std::nullopt), step);
}

// In these steps the first commit id is the one to restore and the second is the one that must be
// there now. For example head(h1, h2, main) moves main from h2 to h1, and its redo has the two ids
// swapped.
TEST(UndoRefs, HeadRefAndResetGuards) {
    RepoFixture f;
    const std::string h1 = f.repo.head();
    f.repo.write("f.txt", "two\n");
    const std::string h2 = f.repo.commitAll("two");

    // Recorded on main; another branch or a detached HEAD is refused by name.
    UndoStep head = UndoStep::head(h1, h2, std::string("refs/heads/main"));
    // The new branch dev also points at h2, so the commit matches the step and the branch name
    // alone causes the refusal.
    f.repo.run("git checkout -q -b dev");
    EXPECT_EQ(errorText([&] { f.git.undo(head); }), "这一步记录在「main」上，现在在「dev」。切回「main」再撤销，免得改错分支。");
    f.repo.run("git checkout -q --detach main");
    EXPECT_EQ(errorText([&] { f.git.undo(head); }), "这一步记录在「main」上，现在在「游离 HEAD」。切回「main」再撤销，免得改错分支。");
    // The message shortens refs/heads/main to main, but a ref outside refs/heads is shown in full.
    EXPECT_EQ(errorText([&] { f.git.undo(UndoStep::head(h1, h2, std::string("refs/remotes/o/x"))); }),
              "这一步记录在「refs/remotes/o/x」上，现在在「游离 HEAD」。切回「refs/remotes/o/x」再撤销，免得改错分支。");
    // On a detached HEAD the step moves HEAD itself.
    UndoStep detachedRedo = f.git.undo(UndoStep::head(h1, h2, std::nullopt));
    EXPECT_EQ(f.repo.head(), h1);
    EXPECT_EQ(detachedRedo, UndoStep::head(h2, h1, std::nullopt));
    f.git.undo(detachedRedo);
    EXPECT_EQ(f.repo.head(), h2);
    f.repo.run("git checkout -q main");

    // A commit made after the step: git's old-value check refuses and nothing moves.
    f.repo.write("f.txt", "three\n");
    const std::string h3 = f.repo.commitAll("three");
    // This step was refused earlier and still expects main at h2, but main is now at h3.
    EXPECT_EQ(errorKind([&] { f.git.undo(head); }), TovakError::Kind::git);
    EXPECT_EQ(f.repo.head(), h3);
    UndoStep headNow = UndoStep::head(h2, h3, std::string("refs/heads/main"));
    UndoStep headRedo = f.git.undo(headNow);
    EXPECT_EQ(f.repo.head(), h2);
    EXPECT_EQ(f.repo.run("git reflog -1 --format=%gs main"), "Tovak：撤销\n");
    // The index and the file still hold the content of h3 while main is back at h2, so git reports
    // f.txt as staged, with nothing changed between the index and the file.
    EXPECT_EQ(f.repo.run("git status --porcelain"), "M  f.txt\n") << "only the ref moved";
    f.git.undo(headRedo);
    EXPECT_EQ(f.repo.head(), h3);

    // A head step without restore deletes the ref while it still holds current; its redo
    // creates it again and requires that it does not exist.
    UndoStep unborn = UndoStep::head(std::nullopt, h3, std::string("refs/heads/main"));
    UndoStep recreate = f.git.undo(unborn);
    EXPECT_EQ(recreate, UndoStep::head(h3, std::nullopt, std::string("refs/heads/main")));
    // With these options rev-parse exits with 1 when the ref does not exist.
    EXPECT_EQ(sh("git rev-parse --verify --quiet refs/heads/main", f.repo.path()).status, 1);
    f.git.undo(recreate);
    EXPECT_EQ(f.repo.head(), h3);
    // The same step worked a moment ago, but main exists now, and the step demands that it does
    // not.
    EXPECT_EQ(errorKind([&] { f.git.undo(recreate); }), TovakError::Kind::git);

    // A deleted tag comes back with the empty old value, and not over a new tag of the name.
    UndoStep tag = UndoStep::ref("refs/tags/v1", h1, std::nullopt);
    UndoStep tagRedo = f.git.undo(tag);
    EXPECT_EQ(rev(f.repo, "v1"), h1);
    EXPECT_EQ(tagRedo, UndoStep::ref("refs/tags/v1", std::nullopt, h1));
    // This deletes v1 again and frees the name, so that the next line can create a different tag
    // under it.
    f.git.undo(tagRedo);
    f.repo.run("git tag v1 " + h2);
    EXPECT_EQ(errorKind([&] { f.git.undo(tag); }), TovakError::Kind::git);
    EXPECT_EQ(rev(f.repo, "v1"), h2);

    // Reset: HEAD must still be at current, and uncommitted edits in the way refuse it.
    UndoStep reset = UndoStep::reset(h1, h3, std::string("refs/heads/main"));
    // f.txt is missing at h1 and present at h3, so the reset has to touch it, and this edit is in
    // its way.
    f.repo.write("f.txt", "edited\n");
    EXPECT_EQ(errorText([&] { f.git.undo(reset); }),
              "没提交的改动和要恢复的文件有重叠，撤销会覆盖它们，所以没有执行。先提交或暂放改动。");
    EXPECT_EQ(f.repo.read("f.txt"), "edited\n");
    EXPECT_EQ(f.repo.head(), h3);
    f.repo.run("git checkout -- f.txt");
    // base.txt is not part of the difference between h1 and h3, so the reset can go ahead and keep
    // this edit.
    f.repo.write("base.txt", "unrelated edit\n");
    UndoStep resetRedo = f.git.undo(reset);
    EXPECT_EQ(f.repo.head(), h1);
    EXPECT_FALSE(pathExists(f.repo / "f.txt"));
    EXPECT_EQ(f.repo.read("base.txt"), "unrelated edit\n") << "an edit of another file survives";
    EXPECT_EQ(resetRedo, UndoStep::reset(h3, h1, std::string("refs/heads/main")));
    f.repo.write("later.txt", "x");
    f.repo.commitAll("later");
    // resetRedo expects main at h1, but the commit above moved it on. A reset step reports this in
    // its own words, unlike the head and ref steps, where the error is git's.
    EXPECT_EQ(errorText([&] { f.git.undo(resetRedo); }), "之后又有了新的提交或切换，撤销会丢掉它们，所以没有执行。");
}

// A rename step names the old branch first and the new one second. Undoing it goes from the second
// to the first, and the redo has the names swapped.
TEST(UndoRefs, RenameBranchAndGroups) {
    RepoFixture f;
    const std::string h1 = f.repo.head();
    f.repo.run("git branch feature && git branch -m feature renamed");
    UndoStep rename = UndoStep::renameBranch("feature", "renamed");
    UndoStep back = f.git.undo(rename);
    EXPECT_EQ(back, UndoStep::renameBranch("renamed", "feature"));
    EXPECT_EQ(rev(f.repo, "refs/heads/feature"), h1);
    f.git.undo(back);
    EXPECT_EQ(rev(f.repo, "refs/heads/renamed"), h1);

    // An empty group is a valid step that does nothing, and its redo is an empty group too.
    EXPECT_EQ(f.git.undo(UndoStep::group({})), UndoStep::group({}));

    // Three members: the third and second are undone, the first fails, and the two are redone
    // in the order second, third (the other order would fail on the ref's old value).
    f.repo.write("a", "a");
    const std::string a = f.repo.commitAll("a");
    f.repo.write("b", "b");
    const std::string b = f.repo.commitAll("b");
    f.repo.run("git branch side " + b);
    // side is at b. Undoing third takes it from b to a, and only then does it hold the value
    // second needs to go from a to h1. That is why a group is undone from its last member to its
    // first.
    UndoStep second = UndoStep::ref("refs/heads/side", h1, a);
    UndoStep third = UndoStep::ref("refs/heads/side", a, b);
    UndoStep failing = UndoStep::ref("refs/heads/nothere", h1, a);
    std::string message = errorText([&] { f.git.undo(UndoStep::group({failing, second, third})); });
    EXPECT_NE(message.find("refs/heads/nothere"), std::string::npos) << message;
    // The rollback went from h1 to a and then from a to b, so side is back where it started.
    EXPECT_EQ(rev(f.repo, "refs/heads/side"), b);

    UndoStep redo = f.git.undo(UndoStep::group({second, third}));
    EXPECT_EQ(rev(f.repo, "refs/heads/side"), h1);
    // The redo lists its members in the order they were undone, third's first. Since it is also
    // run from the end, side goes from h1 to a and then to b.
    EXPECT_EQ(redo, UndoStep::group({UndoStep::ref("refs/heads/side", b, a), UndoStep::ref("refs/heads/side", a, h1)}));
    f.git.undo(redo);
    EXPECT_EQ(rev(f.repo, "refs/heads/side"), b);
}

// Moves run while dest keeps changing between a real folder and a link to a folder outside the
// project. A path check made before the move would not be enough, as the parent can change between
// the two.
TEST(UndoItems, AParentSwappedForALinkNeverMovesAnythingInOrOut) {
    RepoFixture f;
    TempDir outside("outside-");
    writeFile(outside / "x.txt", "not the project's");
    f.repo.write("dest/keep", "");
    f.repo.write("a.txt", "mine");
    ASSERT_EQ(::symlink(outside.path().c_str(), (f.repo / "swap").c_str()), 0);
    int moved = 0;
    {
        // The inner block ends the swapping before the checks below look at the folders.
        Swapper swapper(f.repo / "dest", f.repo / "swap");
        for (int i = 0; i < 1500; ++i) {
            // Undoing a move takes the item from the second path to the first. The first step puts
            // a.txt into dest and the second brings it out again, while the third asks for
            // dest/x.txt, which can only be reached through the link and so must fail every time.
            for (const UndoStep& step : {UndoStep::move("dest/a.txt", "a.txt"), UndoStep::move("a.txt", "dest/a.txt"),
                                         UndoStep::move("taken.txt", "dest/x.txt")}) {
                try {
                    f.git.undo(step);
                    ++moved;
                } catch (const std::exception&) {
                    // Refused while the link was in place, or the item is elsewhere: fine.
                }
            }
        }
    }
    // Without this the test would also pass if every single move were refused.
    EXPECT_GT(moved, 0);
    EXPECT_EQ(names(outside.path()), std::vector<std::string>{"x.txt"}) << "an item went through the link";
    EXPECT_FALSE(pathExists(f.repo / "taken.txt"));
}

// Both kinds of step refuse when something already stands at the place they restore to, and then
// both the item there and the item to be moved stay as they are.
TEST(UndoItems, MoveAndTrashNeverReplaceAnItem) {
    RepoFixture f;
    f.repo.write("moved/b.txt", "moved");
    UndoStep move = UndoStep::move("old/a.txt", "moved/b.txt");
    UndoStep moveBack = f.git.undo(move);
    // The test never creates the folder old, so the undo has to make it.
    EXPECT_EQ(f.repo.read("old/a.txt"), "moved");
    EXPECT_EQ(moveBack, UndoStep::move("moved/b.txt", "old/a.txt"));
    f.repo.write("moved/b.txt", "someone else's");
    EXPECT_NE(errorText([&] { f.git.undo(moveBack); }), "(no error)");
    EXPECT_EQ(f.repo.read("moved/b.txt"), "someone else's");
    EXPECT_EQ(f.repo.read("old/a.txt"), "moved");
    EXPECT_EQ(errorText([&] { f.git.undo(UndoStep::move("../out", "old/a.txt")); }), "路径不在项目内：../out");

    const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
    // The Trash keeps the item under files and a record with the same name plus .trashinfo under
    // info, so the test creates both.
    writeFile(trash + "/files/t.txt", "trashed");
    writeFile(trash + "/info/t.txt.trashinfo", "[Trash Info]\n");
    f.repo.write("t.txt", "new file of that name");
    UndoStep fromTrash = UndoStep::trash("t.txt", trash + "/files/t.txt");
    EXPECT_NE(errorText([&] { f.git.undo(fromTrash); }), "(no error)");
    EXPECT_EQ(f.repo.read("t.txt"), "new file of that name");
    EXPECT_TRUE(pathExists(trash + "/files/t.txt"));
    f.repo.run("rm t.txt");
    // The redo has no Trash path, since the item has left the Trash and would get its place there
    // only when trashed again.
    EXPECT_EQ(f.git.undo(fromTrash), UndoStep::trash("t.txt", std::nullopt));
    EXPECT_EQ(f.repo.read("t.txt"), "trashed");
    EXPECT_FALSE(pathExists(trash + "/info/t.txt.trashinfo")) << "the Trash record goes with the item";
    // t.txt is back in the project by now, yet the error is about the item missing from the Trash,
    // not about the occupied name.
    EXPECT_EQ(errorText([&] { f.git.undo(fromTrash); }),
              "废纸篓里已经找不到 t.txt 了（可能已经清空或被放回），没法撤销。");
}
