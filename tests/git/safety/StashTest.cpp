/*
 * Checks parking changes as git stashes, planning and taking them back, dropping them, and undoing
 * each of these, all on real repositories. A stash is known by its commit id, not by its position
 * in the list, since positions shift whenever an entry is added or removed. Calls that park or pop
 * take the fingerprint of the state last read and refuse a stale one. They lead to UndoStep
 * values, and undo returns the opposite step, so the tests go back and forth through the same
 * pair. GitWrapper and LoggingGit make git fail, interfere or record its commands.
 */
#include "tests/git/safety/SafetyTestSupport.h"

#include "TovakCore/base/FileIO.h"

using namespace tovak;
using namespace tovak::test;

namespace {

// rev-parse and log end their output with a line break, which would make every comparison with an
// id from GitRepository fail.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::vector<std::string> ids(GitRepository& git) {
    std::vector<std::string> out;
    for (const StashEntry& e : git.stashes()) out.push_back(e.id);
    return out;
}

// Reads the list anew on each call, so it also sees stashes that git or a wrapper added or dropped
// in between.
bool listed(GitRepository& git, const std::string& id) {
    for (const StashEntry& e : git.stashes()) {
        if (e.id == id) return true;
    }
    return false;
}

// Parks the current changes with git itself and returns the new stash's id.
std::string gitStash(const TestRepo& repo, const std::string& message) {
    // There has to be something to park. On an unchanged tree git succeeds without making an
    // entry, and stash@{0} below would then name an older stash or none.
    repo.run("git stash push -q -u -m " + quote(message));
    return trimmed(repo.run("git rev-parse stash@{0}"));
}

} // namespace

TEST(StashList, SubjectsKeepTheirBlanksAndBreaks) {
    // The separator is a string of its own because a hex escape swallows the hex digits after it:
    // "\x011" in one literal would be the single byte 0x11.
    const std::string U("\x01");
    // Two records of three fields, split by a NUL, which needs the explicit length 1 since a plain
    // literal would end there. In the first subject the branch ends at the colon, the blanks
    // before "msg" go, and the space and tab after it stay.
    auto list = parseStashList("a" + U + "1" + U + "On b:\xE3\x80\x80 msg \t\n" + std::string("\0", 1) + "b" + U + "2" + U +
                               "WIP on \xE3\x80\x80x: y");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].branch, "b");
    EXPECT_EQ(list[0].message, "msg \t\n") << "the ideographic space is a blank, a final line break is not";
    EXPECT_EQ(list[1].branch, "\xE3\x80\x80x") << "the branch is not trimmed";
    EXPECT_EQ(list[1].message, "y");
}

TEST(StashSave, UntrackedFilesLeaveTheWorkTree) {
    RepoFixture f;
    f.repo.write("new/only.txt", "untracked\n");
    // A message of blanks only counts as none and is replaced by "Tovak".
    StashEntry entry = f.git.stashAll("   ", f.fingerprint());
    EXPECT_EQ(entry.message, "Tovak");
    EXPECT_EQ(entry.branch, "main");
    EXPECT_FALSE(pathExists(f.repo / "new/only.txt")) << "parked, not left behind";
    EXPECT_EQ(f.status(), "");
    EXPECT_EQ(f.git.stashes().front(), entry);

    f.repo.write("x.txt", "x");
    StashEntry second = f.git.stashAll("Tovak", f.fingerprint());
    EXPECT_NE(second.id, entry.id) << "the same message makes a second entry";
    EXPECT_EQ(f.git.stashes().size(), 2u);

    // The second park left the tree unchanged, so there is nothing to take even though the
    // fingerprint is current.
    EXPECT_EQ(errorText([&] { f.git.stashAll("m", f.fingerprint()); }), "没有可以暂放的改动。");
    f.repo.write("x.txt", "x");
    EXPECT_EQ(errorKind([&] { f.git.stashAll("m", "old"); }), TovakError::Kind::staleSnapshot);
    {
        // git exits normally but parks nothing.
        GitWrapper wrapper("case \"$*\" in *\"color.ui=false stash push\"*) exit 0 ;; esac");
        // x.txt is still there and two older stashes exist. The call may neither trust the exit
        // status nor return the entry on top; it has to notice that no new one appeared.
        EXPECT_EQ(errorText([&] { f.git.stashAll("m", f.fingerprint()); }), "没有可以暂放的改动。");
    }

    RepoFixture unborn("", false);
    unborn.repo.write("a", "a");
    // A stash is a commit on top of HEAD, so a branch without a commit offers nothing to build it
    // on.
    EXPECT_EQ(errorText([&] { unborn.git.stashAll("m", unborn.fingerprint()); }), "项目还没有提交，不能暂放改动。");
}

TEST(StashSave, RefusedDuringConflictsAndMerges) {
    RepoFixture f;
    f.repo.write("c.txt", "base\n");
    f.repo.commitAll("c");
    // The merge is meant to fail on c.txt; "|| true" keeps the shell command as a whole successful
    // and leaves the conflict in place.
    f.repo.run("git checkout -q -b t && echo t > c.txt && git commit -qam t && git checkout -q main && echo m > c.txt && "
               "git commit -qam m && (git merge -q t >/dev/null 2>&1 || true)");
    LoggingGit log;
    // Read before logging starts, so that the log covers the commands of stashAll alone.
    std::string fingerprint = f.fingerprint();
    {
        GitOverride use(log.path());
        log.clear();
        EXPECT_EQ(errorText([&] { f.git.stashAll("m", fingerprint); }), "有冲突没解决，先解决冲突再暂放。");
        // The refusal has to come before any push is attempted, not from git rejecting one.
        for (const std::string& c : log.commands()) EXPECT_EQ(c.find("stash push"), std::string::npos) << c;
    }
    // Choosing a side and adding the file ends the conflict but not the merge, which leads to the
    // second refusal with a different text.
    f.repo.run("git checkout -q --theirs c.txt && git add c.txt");
    EXPECT_EQ(errorText([&] { f.git.stashAll("m", f.fingerprint()); }), "变基或合并还没完成，先继续或放弃它。");
}

TEST(StashSave, WorkTreeOnlyKeepsTheStagedPart) {
    RepoFixture f;
    f.repo.write("s.txt", "s\n");
    f.repo.write("w.txt", "w\n");
    f.repo.commitAll("files");
    f.repo.write("s.txt", "staged\n");
    f.repo.run("git add s.txt");
    // s.txt is staged and equal in index and work tree, so for a park of unstaged work there is
    // nothing to take.
    EXPECT_EQ(errorText([&] { f.git.stashWorking("m", f.fingerprint()); }), "没有可以暂放的改动。");

    f.repo.write("w.txt", "unstaged\n");
    f.repo.write("u.txt", "untracked\n");
    StashEntry entry = f.git.stashWorking("only work", f.fingerprint());
    EXPECT_EQ(entry.branch, "main");
    EXPECT_EQ(entry.message, "only work");
    EXPECT_EQ(f.status(), "M  s.txt\n") << "the staged change stays in index and work tree";
    EXPECT_EQ(f.repo.read("s.txt"), "staged\n");
    ASSERT_EQ(f.git.stashes().size(), 1u) << "git's own stash was replaced";
    // The author tells who made the stash commit: "Tovak" for one rebuilt without the staged part,
    // "Tovak Test" below for one that git made itself.
    EXPECT_EQ(trimmed(f.repo.run("git log -1 --format=%an%x20%s " + entry.id)), "Tovak On main: only work");
    std::vector<StashedFile> files = f.git.stashedFiles(entry.id, f.git.runner());
    // s.txt must not be listed. If it were, taking the stash back would bring the staged change a
    // second time.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].change.path, "u.txt");
    EXPECT_EQ(files[1].change.path, "w.txt");

    // Taking it back brings only what was not staged.
    GitRepository::StashPop pop = f.git.popStash(entry.id, f.fingerprint());
    EXPECT_FALSE(pop.notice);
    EXPECT_EQ(f.status(), "M  s.txt\n M w.txt\n?? u.txt\n");
    EXPECT_EQ(f.repo.read("w.txt"), "unstaged\n");
    EXPECT_TRUE(f.git.stashes().empty());

    // Nothing staged: git's stash is the result, not rebuilt.
    f.repo.run("git reset -q && git checkout -- s.txt");
    // The reset and checkout removed the staged change to s.txt, while w.txt and u.txt are still
    // changed and give the park something to take.
    StashEntry plain = f.git.stashWorking("plain", f.fingerprint());
    EXPECT_EQ(trimmed(f.repo.run("git log -1 --format=%an " + plain.id)), "Tovak Test");
}

// Covers a pop that throws and has still written to the work tree, and the separate call that
// takes such a half-finished restore back.
TEST(StashRestore, ACleanTreeConflictListsThePathsAndCanBeTakenBack) {
    RepoFixture f;
    f.repo.write("c.txt", "one\n");
    f.repo.write("d.txt", "d\n");
    f.repo.commitAll("c");
    f.repo.write("c.txt", "stashed\n");
    f.repo.write("d.txt", "stashed d\n");
    f.repo.write("added.txt", "added by the stash\n");
    f.repo.write("edited.txt", "added too\n");
    const std::string id = gitStash(f.repo, "work");
    // The stash turns "one" into "stashed" and this commit turns the same line into "committed",
    // so a three-way merge of c.txt has to conflict, while d.txt merges cleanly.
    f.repo.write("c.txt", "committed\n");
    f.repo.commitAll("conflicting");
    f.repo.write("mine.txt", "untracked, elsewhere\n");

    // The same id given twice yields one plan, as the result is keyed by id.
    std::map<std::string, StashRestorePlan> plans = f.git.stashRestorePlans({id, id});
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[id].conflicts, std::vector<std::string>{"c.txt"});
    EXPECT_FALSE(plans[id].blocker) << "no tracked local change: conflicts are allowed";
    EXPECT_EQ(f.git.stashConflicts(id), std::vector<std::string>{"c.txt"});

    // The error reports a restore that did happen: the markers are in c.txt, and the stash stays
    // listed because its changes are not yet settled.
    std::string message = errorText([&] { f.git.popStash(id, f.fingerprint()); });
    EXPECT_EQ(message, "拿回时这些文件和当前提交有冲突，已带冲突标记写入，暂放的改动仍留在列表里：\nc.txt");
    EXPECT_TRUE(listed(f.git, id));
    EXPECT_NE(f.repo.read("c.txt").find("<<<<<<<"), std::string::npos);

    // A partial fix after the restore, and an edit of one restored untracked file.
    f.repo.write("c.txt", "partly fixed\n");
    f.repo.write("edited.txt", "changed by hand\n");
    // Tracked files go back to the current commit. An untracked file is deleted only while it
    // still equals what the stash wrote, so added.txt goes, edited.txt stays, and mine.txt, which
    // the stash never held, is left alone.
    UndoStep takeBack = f.git.undoConflictedRestore(id);
    EXPECT_EQ(f.repo.read("c.txt"), "committed\n");
    EXPECT_EQ(f.repo.read("d.txt"), "d\n");
    EXPECT_FALSE(pathExists(f.repo / "added.txt")) << "unchanged since the restore: deleted";
    EXPECT_EQ(f.repo.read("edited.txt"), "changed by hand\n") << "edited since: kept";
    EXPECT_EQ(f.repo.read("mine.txt"), "untracked, elsewhere\n");
    EXPECT_EQ(f.status(), "?? edited.txt\n?? mine.txt\n");
    EXPECT_TRUE(listed(f.git, id));

    // The take-back can itself be undone: the partial fix is not lost.
    f.git.undo(takeBack);
    EXPECT_EQ(f.repo.read("c.txt"), "partly fixed\n");
    EXPECT_EQ(f.repo.read("added.txt"), "added by the stash\n");
    EXPECT_EQ(f.repo.read("d.txt"), "stashed d\n");

    EXPECT_EQ(errorText([&] { f.git.undoConflictedRestore(std::nullopt); }), "找不到产生冲突的暂放记录，无法安全撤销拿回。");
    // Forty hex digits are a well-formed id, but no stash in the list has it, so the answer is the
    // same as for no id at all.
    EXPECT_EQ(errorText([&] { f.git.undoConflictedRestore(std::string(40, 'a')); }), "找不到产生冲突的暂放记录，无法安全撤销拿回。");
    f.repo.run("git checkout -- . && git clean -qfd && git checkout -q -b other && echo o > c.txt && git commit -qam o && "
               "git checkout -q main && git merge -q --no-ff --no-commit other >/dev/null 2>&1");
    // Compared again after the refusal, to show that the merge in progress was left as it was.
    std::string status = f.status();
    EXPECT_EQ(errorText([&] { f.git.undoConflictedRestore(id); }), "有进行中的变基或合并，用它自己的「放弃」。");
    EXPECT_EQ(f.status(), status);
}

// The stash holds a.txt, s.txt and u.txt, and the local edits touch only b.txt. With no path in
// common the restore may go ahead on a tree with tracked changes.
TEST(StashRestore, DirtyTreeRestoreAndItsGroupUndo) {
    RepoFixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.write("b.txt", "b\n");
    f.repo.commitAll("ab");
    f.repo.write("a.txt", "stashed a\n");
    f.repo.write("s.txt", "staged new\n");
    f.repo.run("git add s.txt");
    f.repo.write("u.txt", "untracked\n");
    const std::string id = gitStash(f.repo, "dirty");
    f.repo.write("b.txt", "local edit\n");
    f.repo.run("git add b.txt");
    // Written after the add, so b.txt has a staged and an unstaged part (MM). The restore and its
    // undo both have to keep the two apart.
    f.repo.write("b.txt", "local edit\nmore\n");
    const std::string before = f.status();

    GitRepository::StashPop pop = f.git.popStash(id, f.fingerprint());
    EXPECT_FALSE(listed(f.git, id));
    EXPECT_EQ(f.repo.read("a.txt"), "stashed a\n");
    EXPECT_EQ(f.repo.read("b.txt"), "local edit\nmore\n");
    EXPECT_EQ(f.status(), " M a.txt\nMM b.txt\nA  s.txt\n?? u.txt\n") << "staged and unstaged parts come back apart";
    ASSERT_TRUE(pop.undo.is<UndoStep::Group>());
    const auto& members = pop.undo.as<UndoStep::Group>().steps;
    // One pop is undone by several steps held in one group; the step that stores the stash again
    // comes first.
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0], UndoStep::stash(StashUndo::store(id, "On main: dirty")));

    UndoStep redo = f.git.undo(pop.undo);
    EXPECT_TRUE(listed(f.git, id));
    EXPECT_EQ(f.status(), before);
    EXPECT_EQ(f.repo.read("a.txt"), "a\n");
    EXPECT_FALSE(pathExists(f.repo / "u.txt"));
    // Undoing the undo takes the stash back once more and removes it from the list.
    f.git.undo(redo);
    EXPECT_FALSE(listed(f.git, id));
    EXPECT_EQ(f.repo.read("a.txt"), "stashed a\n");
}

// A pop restores files and then drops the stash. If the drop reports failure, both halves have to
// be reversed, or the changes would sit in the tree and in the list at once.
TEST(StashRestore, AFailureHalfwayRollsBackAndKeepsTheStash) {
    RepoFixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.write("b.txt", "b\n");
    f.repo.commitAll("ab");
    f.repo.write("a.txt", "stashed a\n");
    f.repo.write("u.txt", "untracked\n");
    const std::string id = gitStash(f.repo, "halfway");
    f.repo.write("b.txt", "local\n");
    const std::string before = f.status();
    const std::string fingerprint = f.fingerprint();
    {
        // The drop happens and then git reports a failure.
        GitWrapper wrapper("case \"$*\" in *\"color.ui=false stash drop\"*) /usr/bin/git \"$@\"; exit 1 ;; esac");
        // The exit status says the drop failed although the entry is gone, so the stash has to be
        // stored again and not just assumed to be there.
        EXPECT_EQ(errorKind([&] { f.git.popStash(id, fingerprint); }), TovakError::Kind::git);
    }
    EXPECT_TRUE(listed(f.git, id)) << "stored again";
    EXPECT_EQ(f.status(), before);
    EXPECT_EQ(f.repo.read("a.txt"), "a\n");
    EXPECT_EQ(f.repo.read("b.txt"), "local\n");
    EXPECT_FALSE(pathExists(f.repo / "u.txt"));

    EXPECT_EQ(errorKind([&] { f.git.popStash(id, "old"); }), TovakError::Kind::staleSnapshot);
    // The id is taken out of the list by git itself, so the pop gets a current fingerprint and an
    // unknown stash.
    f.repo.run("git stash drop -q");
    EXPECT_EQ(errorText([&] { f.git.popStash(id, f.fingerprint()); }), "这份暂放的改动已经不在了。");
}

TEST(StashRestore, WithoutItsIndexTheUserIsTold) {
    RepoFixture f;
    // The staged hunk turns 1 into ONE with 2, 3 and 4 as context. Once 3 has become THREE the
    // hunk no longer matches, but a three-way merge sees changes on separate lines and gives ONE,
    // 2, THREE, 4, 5.
    f.repo.write("f.txt", "1\n2\n3\n4\n5\n");
    f.repo.commitAll("f");
    f.repo.write("f.txt", "ONE\n2\n3\n4\n5\n");
    f.repo.run("git add f.txt");
    const std::string id = gitStash(f.repo, "index part");
    // The staged patch no longer applies (its context changed); the three-way merge still does.
    f.repo.write("f.txt", "1\n2\nTHREE\n4\n5\n");
    f.repo.commitAll("context");

    GitRepository::StashPop pop = f.git.popStash(id, f.fingerprint());
    ASSERT_TRUE(pop.notice);
    EXPECT_NE(pop.notice->find("未暂存"), std::string::npos) << *pop.notice;
    EXPECT_EQ(f.repo.read("f.txt"), "ONE\n2\nTHREE\n4\n5\n");
    EXPECT_EQ(f.status(), " M f.txt\n") << "the staged part came back unstaged";
    EXPECT_FALSE(listed(f.git, id));

    // The same text reaches an undo of a park.
    f.repo.run("git checkout -- f.txt");
    f.repo.write("f.txt", "ONE\n2\nTHREE\n4\n5\n");
    f.repo.run("git add f.txt");
    StashEntry parked = f.git.stashAll("again", f.fingerprint());
    f.repo.write("f.txt", "1\n2\n3\n4\nFIVE\n");
    f.repo.commitAll("move on");
    std::vector<std::string> notices;
    // undo returns only a step, so the text for the user comes out through the vector.
    f.git.undo(UndoStep::stash(StashUndo::pop(parked.id)), std::nullopt, &notices);
    EXPECT_EQ(notices.size(), 1u);
}

TEST(StashDrop, TheRightStashGoesAfterAConcurrentPush) {
    RepoFixture f;
    f.repo.write("one.txt", "1");
    const std::string older = gitStash(f.repo, "older");
    f.repo.write("two.txt", "2");
    const std::string newer = gitStash(f.repo, "newer");
    std::string pushed;
    {
        // Between our list read and the drop an agent parks something.
        GitWrapper wrapper("case \"$*\" in *\"color.ui=false stash drop\"*)\n"
                           "  if [ ! -e \"$WRAP/done\" ]; then touch \"$WRAP/done\"; echo agent > agent.txt;\n"
                           "    env -u GIT_LITERAL_PATHSPECS /usr/bin/git stash push -q -u -m agent; fi ;;\nesac");
        // older is stash@{1} when the list is read. The agent's push moves it to stash@{2} and
        // newer to stash@{1}, so a drop by position hits the wrong entry. The marker file lets
        // this happen once, and later drops run undisturbed.
        UndoStep step = f.git.dropStash(older);
        EXPECT_EQ(step, UndoStep::stash(StashUndo::store(older, "On main: older")));
    }
    std::vector<std::string> now = ids(f.git);
    // Three stashes were made, older, newer and the agent's, and only older may be missing.
    EXPECT_EQ(now.size(), 2u);
    EXPECT_EQ(std::count(now.begin(), now.end(), older), 0);
    EXPECT_EQ(std::count(now.begin(), now.end(), newer), 1) << "the wrongly dropped one is back";

    // Undo stores the dropped stash back under its subject; redo drops it again, also when it
    // is already gone.
    UndoStep redo = f.git.undo(UndoStep::stash(StashUndo::store(older, "On main: older")));
    EXPECT_EQ(f.git.stashes().front().id, older);
    EXPECT_EQ(f.git.stashes().front().message, "older");
    f.git.undo(redo);
    EXPECT_FALSE(listed(f.git, older));
    // A redo of a drop whose stash is already gone counts as done and returns the same store step,
    // while a direct dropStash of it is refused.
    EXPECT_EQ(f.git.undo(redo), UndoStep::stash(StashUndo::store(older, "On main: older")));
    EXPECT_EQ(errorText([&] { f.git.dropStash(older); }), "这份暂放的改动已经不在了。");
    // The id inside an undo step is checked for its form too, before it is used.
    EXPECT_EQ(errorText([&] { f.git.undoStash(StashUndo::store("xyz", "m")); }), "无效的提交编号。");
}

TEST(StashUndoSteps, ParkAndTakeBackBackAndForth) {
    RepoFixture f;
    f.repo.write("base.txt", "changed\n");
    f.repo.write("new.txt", "new\n");
    StashEntry entry = f.git.stashAll("round", f.fingerprint());
    EXPECT_EQ(f.status(), "");

    // The repository had no changes: the redo parks again under the same message.
    UndoStep redo = f.git.undo(UndoStep::stash(StashUndo::pop(entry.id)));
    ASSERT_TRUE(redo.is<UndoStep::Stash>());
    EXPECT_EQ(redo.as<UndoStep::Stash>().undo.kind, StashUndo::Kind::push);
    EXPECT_EQ(redo.as<UndoStep::Stash>().undo.message, "round");
    EXPECT_EQ(f.repo.read("new.txt"), "new\n");
    UndoStep again = f.git.undo(redo);
    ASSERT_TRUE(again.is<UndoStep::Stash>());
    EXPECT_EQ(again.as<UndoStep::Stash>().undo.kind, StashUndo::Kind::pop);
    EXPECT_EQ(f.git.stashes().front().message, "round");
    EXPECT_EQ(f.status(), "");

    // Parking again after the files changed since is stale and parks nothing.
    UndoStep redo2 = f.git.undo(again);
    f.repo.write("new.txt", "edited since\n");
    // Parking now would take in the later edit as well, which is not what the step recorded.
    EXPECT_EQ(errorKind([&] { f.git.undo(redo2); }), TovakError::Kind::staleSnapshot);
    EXPECT_TRUE(f.git.stashes().empty());

    // With changes present, the restore's own step is the redo step.
    f.repo.write("base.txt", "changed\n");
    StashEntry second = f.git.stashAll("second", f.fingerprint());
    // With other.txt in the tree, a redo that parks everything would take it along, so the result
    // has to be a group and not a push.
    f.repo.write("other.txt", "present\n");
    UndoStep own = f.git.undo(UndoStep::stash(StashUndo::pop(second.id)));
    EXPECT_TRUE(own.is<UndoStep::Group>());
    EXPECT_EQ(errorText([&] { f.git.undo(UndoStep::stash(StashUndo::pop(second.id))); }), "这份暂放的改动已经不在了，无法拿回。");
}

TEST(StashPlans, BlockersSidesAndFiles) {
    RepoFixture f;
    {
        LoggingGit log;
        GitOverride use(log.path());
        log.clear();
        // An empty request must be answered without running git at all.
        EXPECT_TRUE(f.git.stashRestorePlans({}).empty());
        for (const std::string& c : log.commands()) EXPECT_TRUE(c.empty()) << c;
    }
    EXPECT_EQ(errorText([&] { f.git.stashRestorePlans({"not-hex"}); }), "无效的提交编号。");
    EXPECT_EQ(errorText([&] { f.git.stashRestorePlans({""}); }), "无效的提交编号。");

    for (int i = 0; i < 6; ++i) f.repo.write("f" + std::to_string(i) + ".txt", "base");
    f.repo.write("same.txt", "base\n");
    f.repo.commitAll("six");
    for (int i = 0; i < 6; ++i) f.repo.write("f" + std::to_string(i) + ".txt", "stashed");
    // same.txt differs in index and work tree, so both commits inside the stash change it. The
    // list still has to name it once: six f files, same.txt, u/new.txt and l.txt make nine.
    f.repo.write("same.txt", "staged\n");
    f.repo.run("git add same.txt");
    f.repo.write("same.txt", "worktree\n");
    f.repo.write("u/new.txt", "untracked\n");
    f.repo.write("l.txt", "untracked link target\n");
    const std::string id = gitStash(f.repo, "six");

    std::vector<StashedFile> files = f.git.stashedFiles(id, f.git.runner());
    ASSERT_EQ(files.size(), 9u);
    // An unknown path yields an empty entry, so the checks below fail with a readable message.
    auto file = [&](const std::string& path) {
        for (const StashedFile& s : files) {
            if (s.change.path == path) return s;
        }
        return StashedFile{};
    };
    EXPECT_EQ(file("same.txt").target, id) << "the work-tree side wins over the index side";
    EXPECT_EQ(file("same.txt").base, id + "^1");
    // git keeps untracked files in the third parent of a stash commit, so their content has to be
    // read from there and not from the stash itself.
    EXPECT_EQ(file("u/new.txt").target, trimmed(f.repo.run("git rev-parse " + id + "^3")));
    EXPECT_EQ(file("u/new.txt").change.status, "A");
    EXPECT_EQ(f.git.stashFiles(id).front(), "f0.txt");
    FileDiff diff = f.git.stashDiff(file("same.txt"));
    EXPECT_NE(diff.rawPatch().find("+worktree"), std::string::npos);

    // Local changes on five of the stash's paths, an untracked item in the way as a folder and
    // one as a link: the first four in order are listed.
    for (int i = 1; i < 6; ++i) f.repo.write("f" + std::to_string(i) + ".txt", "local");
    // The stash wants a file l.txt and a folder u. Here l.txt is a folder holding just an empty
    // one, which git status does not list, and u is a link to nothing, so looking for existing
    // files is not enough to find them.
    f.repo.run("mkdir -p l.txt/inside && ln -s nowhere u");
    StashRestorePlan plan = f.git.stashRestorePlans({id})[id];
    // f5.txt, l.txt and the entry under u are in the way too, but come after the fourth in order
    // and are left out.
    EXPECT_EQ(plan.blocker, "这些文件已有本机改动或同名文件，先处理后再拿回：f1.txt、f2.txt、f3.txt、f4.txt");
    f.repo.run("git checkout -- . && rm u");
    plan = f.git.stashRestorePlans({id})[id];
    EXPECT_EQ(plan.blocker, "这些文件已有本机改动或同名文件，先处理后再拿回：l.txt");
    f.repo.run("rm -r l.txt");
    plan = f.git.stashRestorePlans({id})[id];
    EXPECT_FALSE(plan.blocker);
    EXPECT_TRUE(plan.worktree);
    EXPECT_TRUE(plan.untracked);
    EXPECT_FALSE(plan.index) << "no tracked local change: the index side is not planned";
    EXPECT_TRUE(plan.conflicts.empty());

    // A conflicting stash with one modified, unrelated tracked file is blocked.
    f.repo.write("f0.txt", "committed");
    f.repo.commitAll("conflict");
    // base.txt is not in the stash. It blocks only because this restore would conflict, and a
    // conflicting restore is allowed only without tracked local changes.
    f.repo.write("base.txt", "unrelated\n");
    plan = f.git.stashRestorePlans({id})[id];
    EXPECT_EQ(plan.conflicts, std::vector<std::string>{"f0.txt"});
    EXPECT_EQ(plan.blocker, "这批改动会有冲突。请先提交或暂放手上的改动，再拿回这批。");
    EXPECT_FALSE(plan.index);

    // During a merge and before the first commit there is no base.
    f.repo.run("git checkout -- base.txt && git checkout -q -b m && echo m > m.txt && git add m.txt && git commit -qm m && "
               "git checkout -q main && git merge -q --no-commit --no-ff m");
    EXPECT_EQ(f.git.stashRestorePlans({id})[id].blocker, "先完成当前的冲突处理，再拿回改动。");
    RepoFixture unborn("", false);
    // Deleting the branch ref after the stash leaves HEAD without a commit while the stash can
    // still be resolved.
    unborn.repo.run("git commit -q --allow-empty -m x && echo a > a && git stash -q -u && git update-ref -d refs/heads/main");
    std::string stash = trimmed(unborn.repo.run("git rev-parse stash@{0}"));
    EXPECT_EQ(unborn.git.stashRestorePlans({stash})[stash].blocker, "当前分支还没有提交。");
}

TEST(StashPlans, StagedLocalChangesUseTheIndexTreeAsBase) {
    RepoFixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.write("b.txt", "b\n");
    f.repo.commitAll("ab");
    f.repo.write("a.txt", "stashed\n");
    const std::string id = gitStash(f.repo, "a");
    f.repo.write("b.txt", "staged b\n");
    f.repo.run("git add b.txt");
    // The staged entries, compared after planning, would show any write to the real index.
    const std::string index = f.repo.run("git ls-files -s");
    StashRestorePlan plan = f.git.stashRestorePlans({id})[id];
    EXPECT_FALSE(plan.blocker);
    // Unlike in the clean case above, a tracked local change is present here, so the index side is
    // planned as well.
    ASSERT_TRUE(plan.index);
    EXPECT_EQ(plan.worktree->paths, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(f.repo.run("git ls-files -s"), index) << "the real index is never touched";
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // grep -c prints 0 but exits with 1 when nothing matches, so the output is compared and not
    // the status.
    EXPECT_EQ(sh(std::string("ls ") + quote(std::string(cache) + "/Tovak/tmp") + " | grep -c stash-index").out, "0\n")
        << "the private index copy is removed";

    // A staged change to a path the stash also holds, changed since the stash was made, blocks.
    f.repo.write("a.txt", "moved on\n");
    f.repo.commitAll("a moved");
    // The stash turned "a" into "stashed", the branch has "moved on", and a third text is staged,
    // so a restore would run over local work in a.txt.
    f.repo.write("a.txt", "staged a\n");
    f.repo.run("git add a.txt");
    plan = f.git.stashRestorePlans({id})[id];
    EXPECT_EQ(plan.blocker, "这些文件已有本机改动或同名文件，先处理后再拿回：a.txt");
}

TEST(OperationState, MarkersAndRunnerWithoutEditors) {
    RepoFixture f;
    GitProcess r = f.git.runner();
    EXPECT_FALSE(f.git.currentOperation(r));
    // The markers are made by hand: an empty rebase-apply folder and a MERGE_HEAD file are enough
    // for a state to be reported.
    f.repo.run("mkdir .git/rebase-apply && git rev-parse HEAD > .git/MERGE_HEAD");
    EXPECT_EQ(f.git.currentOperation(r), RepositoryOperation::rebase) << "a rebase wins over a merge";
    f.repo.run("rmdir .git/rebase-apply");
    EXPECT_EQ(f.git.currentOperation(r), RepositoryOperation::merge);
    f.repo.run("rm .git/MERGE_HEAD");

    GitRepository edited(f.repo.path(), Environment{{"GIT_EDITOR", "vi"}});
    GitProcess quiet = edited.nonInteractiveRunner();
    // The command true exits at once with success, so git accepts a prepared message or rebase
    // list unchanged where an editor would wait for input.
    EXPECT_EQ(quiet.environment.at("GIT_EDITOR"), "true");
    EXPECT_EQ(quiet.environment.at("GIT_SEQUENCE_EDITOR"), "true");
    EXPECT_EQ(quiet.directory, edited.runner().directory);
    // The quiet runner changes its own copy of the environment; the ordinary one keeps the user's
    // editor.
    EXPECT_EQ(edited.runner().environment.at("GIT_EDITOR"), "vi");
    // Asks git which editor it would start, which proves that the setting reaches the process and
    // is not just stored in the map.
    EXPECT_EQ(trimmed(quiet.run({"var", "GIT_EDITOR"}).text()), "true");
}
