// Whole-turn undo on a real repository, with the turn recorded by the real tovak-hook.
#include "Tovak/agents/AgentEventReader.h"
#include "Tovak/agents/TurnSnapshots.h"
#include "Tovak/agents/WholeTurnUndo.h"
#include "tests/Tovak/agents/AgentTestSupport.h"

#include <sys/stat.h>

#include <ctime>

namespace tovak::test {
namespace {

// Plays one agent turn by hand: hook calls for prompt, pre, post and stop go around the file
// edits, and the recorded events are then loaded into an AgentTurnStore. From there the order is
// fixed: setTurnEnd stores the end state, checkTurnUndo builds a plan from the stored batches,
// performTurnUndo runs it on the work tree, and recordTurnUndo pushes the redo step and marks the
// batch undone. RecordingStack keeps what was pushed, so that the step can be compared with that
// end state.
struct RecordingStack final : TurnUndoStack {
    struct Entry {
        std::string title;
        UndoStep step;
        std::optional<UndoStep> expected;
    };
    std::vector<Entry> entries;
    void pushUndo(const std::string& title, const UndoStep& step, const std::optional<UndoStep>& expected) override {
        entries.push_back({title, step, expected});
    }
};

// A failed ASSERT leaves only this helper, not the calling test, which goes on; the path in the
// message tells which file it was.
void setMode(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }

TEST(WholeTurnUndo, PutsTheTurnBackByteForByteAndNamesWhatItCannot) {
    HookRepo repo;
    // Private modes: the hook's copies are private, so only these survive its round trip today.
    repo.repo.write("run.sh", "#!/bin/sh\necho one\n");
    repo.repo.write("c.txt", "to be deleted\n");
    repo.repo.write("d.bin", "big\n");
    setMode(repo.root + "/a.txt", 0600);
    setMode(repo.root + "/run.sh", 0700);
    setMode(repo.root + "/c.txt", 0600);
    repo.repo.commitAll("files");

    ASSERT_EQ(repo.run("prompt", fixture("claude-userpromptsubmit", repo.root)).status, 0);
    // The pre calls have to come before the writes below: they see the contents that the undo must
    // bring back.
    for (const std::string path : {"a.txt", "run.sh", "c.txt"}) {
        ASSERT_EQ(repo.run("pre", editOf(repo, "claude-pretooluse-edit", path)).status, 0);
    }
    // b.txt does not exist yet here, which is why undoing the turn deletes it.
    ASSERT_EQ(repo.run("pre", fixture("claude-pretooluse-write", repo.root)).status, 0);
    ASSERT_EQ(repo.run("pre", fixture("claude-pretooluse-bash", repo.root)).status, 0);
    repo.repo.write("a.txt", "alpha\ngamma\n");
    repo.repo.write("run.sh", "#!/bin/sh\necho two\n");
    ASSERT_EQ(::unlink((repo.root + "/c.txt").c_str()), 0);
    repo.repo.write("b.txt", "new file\n");
    // b.txt is new, so its mode can only be set now, after the write.
    setMode(repo.root + "/b.txt", 0600);
    for (const std::string path : {"a.txt", "run.sh", "c.txt"}) {
        ASSERT_EQ(repo.run("post", editOf(repo, "claude-posttooluse-edit", path)).status, 0);
    }
    ASSERT_EQ(repo.run("post", fixture("claude-posttooluse-write", repo.root)).status, 0);
    ASSERT_EQ(repo.run("post", fixture("claude-posttooluse-bash", repo.root)).status, 0);
    // d.bin had no edit calls of its own in the loops above; it ends up in the result text as a
    // file without a saved copy.
    editTooLargeToCopy(repo, "d.bin");
    ASSERT_EQ(repo.run("stop", fixture("claude-stop", repo.root)).status, 0);

    AgentTurnStore store;
    store.apply(*readAgentEvents(repo.gitDir, 0), "repo", repo.gitDir);
    ASSERT_EQ(store.batches("repo").size(), 1u);
    const AIBatch& turn = store.batches("repo")[0];
    std::vector<std::string> paths(turn.restorable.begin(), turn.restorable.end());
    // No capture of our own is needed: the hook left its end-of-turn snapshot.
    TurnEnd end = decideTurnEnd(AIEventStore::post(turn.id, repo.gitDir), paths, *turn.stopped, double(std::time(nullptr)),
                                [](const std::vector<std::string>&) -> UndoStep { throw std::runtime_error("unused"); });
    ASSERT_TRUE(end.expected);
    EXPECT_FALSE(end.resultUnknown);
    store.setTurnEnd("repo", turn.id, end.expected, end.resultUnknown);

    TurnUndoCheck check = checkTurnUndo(store.batches("repo"), turn.id, repo.gitDir);
    // ASSERT, not EXPECT: std::get below would throw if the check gave anything but a plan.
    ASSERT_TRUE(std::holds_alternative<TurnUndoPlan>(check));
    const TurnUndoPlan& plan = std::get<TurnUndoPlan>(check);
    EXPECT_EQ(plan.title, "撤回 Claude 的一批改动「change a.txt and add b.txt」");
    WorkTreeFiles worktree(repo.root);

    // An edit from outside after the turn: refused with nothing written.
    repo.repo.write("a.txt", "the user's line\n");
    try {
        performTurnUndo(plan, worktree);
        FAIL() << "the undo went ahead";
    } catch (const AgentFailure& failure) {
        EXPECT_STREQ(failure.what(), "这批改动之后文件又被改过，整批撤回会覆盖那些改动，所以没有执行。可以在「全部改动」里按块处理。");
    }
    // The outside edit touched only a.txt, so these two would show an undo that wrote some files
    // before it noticed the conflict.
    EXPECT_EQ(repo.repo.read("run.sh"), "#!/bin/sh\necho two\n");
    EXPECT_EQ(repo.repo.read("b.txt"), "new file\n");

    // With the agent's text back in a.txt the disk matches the expected end state again, and the
    // plan refused above now goes through.
    repo.repo.write("a.txt", "alpha\ngamma\n");
    TurnUndoResult result = performTurnUndo(plan, worktree);
    EXPECT_EQ(result.text,
              "a.txt\nb.txt\nc.txt\nrun.sh\n\n命令行（Bash）改过的文件无法自动撤回。"
              "\n\n这些文件在第一次修改前没能保存副本，无法自动撤回：\nd.bin");
    EXPECT_EQ(repo.repo.read("a.txt"), "alpha\nbeta\n");
    EXPECT_EQ(repo.repo.read("run.sh"), "#!/bin/sh\necho one\n");
    EXPECT_EQ(repo.repo.read("c.txt"), "to be deleted\n");
    // The mask drops the file type bits. Git records only the execute bit, so 0600 could not come
    // from a checkout, and c.txt, deleted during the turn, had no mode left on disk to keep.
    EXPECT_EQ(modeOf(repo.root + "/a.txt") & 07777, 0600);
    EXPECT_EQ(modeOf(repo.root + "/run.sh") & 07777, 0700);
    EXPECT_EQ(modeOf(repo.root + "/c.txt") & 07777, 0600);
    EXPECT_FALSE(pathExists(repo.root + "/b.txt"));
    EXPECT_EQ(repo.repo.read("d.bin"), "edited by the agent\n") << "no pre-image was invented for it";
    EXPECT_EQ(repo.repo.run("git status --porcelain"), " M d.bin\n");

    RecordingStack stack;
    recordTurnUndo(plan, result, store, "repo", stack);
    ASSERT_EQ(stack.entries.size(), 1u);
    EXPECT_EQ(stack.entries[0].step, *end.expected) << "redo brings the agent's version back";
    // Reading the same paths back from disk must give exactly the state the plan set out to
    // restore.
    EXPECT_EQ(worktree.recapture(plan.restore), plan.restore);
    EXPECT_TRUE(store.batches("repo")[0].undone);
    EXPECT_TRUE(std::holds_alternative<TurnUndoBeep>(checkTurnUndo(store.batches("repo"), turn.id, repo.gitDir)));
}

// The same path with an ordinary 0644 file: the hook's private copy differs from it in mode though
// nobody changed the file, and that alone must not block the undo.
TEST(WholeTurnUndo, OrdinaryFilesAreNotTakenForChangedByTheHooksPrivateCopies) {
    HookRepo repo; // a.txt as git checks it out: 0644
    // The default mode depends on the umask. Under 077 the file would be private already and the
    // test would prove nothing, so it stops here.
    ASSERT_EQ(modeOf(repo.root + "/a.txt") & 07777, 0644);
    ASSERT_EQ(repo.run("prompt", fixture("claude-userpromptsubmit", repo.root)).status, 0);
    ASSERT_EQ(repo.run("pre", fixture("claude-pretooluse-edit", repo.root)).status, 0);
    repo.repo.write("a.txt", "alpha\ngamma\n");
    ASSERT_EQ(repo.run("post", fixture("claude-posttooluse-edit", repo.root)).status, 0);
    ASSERT_EQ(repo.run("stop", fixture("claude-stop", repo.root)).status, 0);
    AgentTurnStore store;
    store.apply(*readAgentEvents(repo.gitDir, 0), "repo", repo.gitDir);
    const AIBatch& turn = store.batches("repo")[0];
    TurnEnd end = decideTurnEnd(AIEventStore::post(turn.id, repo.gitDir), {"a.txt"}, *turn.stopped, *turn.stopped,
                                [](const std::vector<std::string>&) -> UndoStep { throw std::runtime_error("unused"); });
    store.setTurnEnd("repo", turn.id, end.expected, end.resultUnknown);
    auto check = checkTurnUndo(store.batches("repo"), turn.id, repo.gitDir);
    ASSERT_TRUE(std::holds_alternative<TurnUndoPlan>(check));
    WorkTreeFiles worktree(repo.root);
    TurnUndoResult result = performTurnUndo(std::get<TurnUndoPlan>(check), worktree);
    EXPECT_EQ(result.text, "a.txt");
    EXPECT_EQ(repo.repo.read("a.txt"), "alpha\nbeta\n");
    // A real change of the execute bit after the turn still blocks.
    repo.repo.write("a.txt", "alpha\ngamma\n");
    // The text is the agent's version again, so only the mode can cause the refusal: 0755 has
    // execute bits that 0644 lacks.
    ASSERT_EQ(::chmod((repo.root + "/a.txt").c_str(), 0755), 0);
    EXPECT_THROW(performTurnUndo(std::get<TurnUndoPlan>(check), worktree), AgentFailure);
}

} // namespace
} // namespace tovak::test
