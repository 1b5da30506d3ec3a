// The review's decisions as the model runs them, over a real repository: the git step, the undo
// entry, then the decision, the counters and the seen state; undo and redo in the model with the
// work tree and index compared byte for byte; the stale guard; the discard confirmation.
#include "Tovak/review/ReviewActions.h"
#include "Tovak/review/ReviewRunners.h"
#include "Tovak/review/SeenMarking.h"
#include "Tovak/review/UndoWork.h"

#include "tests/Tovak/review/ReviewFixture.h"
#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::ModelHarness;
using test::ReviewRepo;

// Compared as a whole with the model's error, so a change of wording fails the tests that expect a
// refusal.
constexpr const char* stale = "仓库或文件已变化，请刷新后重试。";

// Opens a model on a repository that already has edits. Review calls that touch git only start
// their work, so a test calls h.settle() before it looks at the outcome. The members are public
// because the table lambdas below reach them through a ReviewModel reference.
class ReviewModel : public ::testing::Test {
public:
    // The edits are made before the model opens the repository, so they are part of what it first
    // loads.
    void SetUp() override {
        std::string text;
        for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
        r.repo().write("a.txt", text);
        r.repo().write("b.txt", "keep\n");
        r.repo().commitAll("first");
        // Two hunks far apart in a.txt.
        std::string changed = text;
        changed.replace(changed.find("line 2\n"), 7, "LINE 2\n");
        changed.replace(changed.find("line 28\n"), 8, "LINE 28\n");
        r.repo().write("a.txt", changed);
        r.repo().write("new.txt", "fresh\nfile\n");
        model = h.makeModel();
        h.open(*model, r.repo().path());
    }
    // Read through the fixture's own GitRepository and bound to the repository as it is now. This
    // does not refresh the model, so tests that run git add first also call reloadStatus.
    FileDiff diff(const std::string& path, ChangeArea area) { return r.diff(path, area); }
    // Counts newlines, one per recorded decision. A log that was never written counts as zero.
    size_t decisions() {
        const std::string path = TovakShared::decisions(r.gitDir());
        if (!pathExists(path)) return 0;
        const std::string text = readFile(path);
        return size_t(std::count(text.begin(), text.end(), '\n'));
    }
    // Passing false redoes. The helper settles afterwards, so it also finishes any work that was
    // already running when it was called.
    void undo(bool back = true) {
        review::undoOrRedo(*model, back);
        h.settle();
    }
    // Entries run from oldest to newest, so back() is the one the next undo takes.
    const std::vector<UndoEntry>& undoEntries() { return model->review.undoStacks.entries(r.key(), UndoDirection::undo); }

    // Members are destroyed in reverse order, so the model goes first, while the harness and
    // repository it was opened with still exist.
    ModelHarness h;
    ReviewRepo r;
    std::unique_ptr<TovakModel> model;
};

// Follows one hunk through everything an accept touches: index, undo entry, decision log, daily
// counter and seen keys. It then checks that undo takes back the index and the keys but leaves the
// log alone.
TEST_F(ReviewModel, AcceptingAHunkStagesThenRecordsAndUndoTakesBothBack) {
    const std::string before = r.state();
    FileDiff d = diff("a.txt", ChangeArea::working);
    ASSERT_EQ(d.hunks().size(), 2u);
    review::acceptHunk(*model, d, d.hunks()[0]);
    // Busy is set before the call returns; the git work itself is finished by settle.
    EXPECT_TRUE(model->project.busy.get());
    h.settle();
    EXPECT_FALSE(model->project.busy.get());
    EXPECT_FALSE(model->project.errorMessage->has_value());
    // "git show :a.txt" prints the staged version, which must hold the first edit and not the
    // second.
    EXPECT_NE(r.repo().git({"show", ":a.txt"}).find("LINE 2\n"), std::string::npos);
    EXPECT_EQ(r.repo().git({"show", ":a.txt"}).find("LINE 28\n"), std::string::npos);
    EXPECT_EQ(model->review.undoLabel.get(), "暂存 a.txt");
    EXPECT_EQ(decisions(), 1u);
    ASSERT_TRUE(model->review.lastAccept->has_value());
    EXPECT_EQ(model->review.lastAccept.get()->scope, "这处");
    EXPECT_EQ(model->commit.dailyStats->day(h.clock.wallNow()).accepted, 1);
    EXPECT_EQ(h.peers.count("completeTourStep:accept"), 1u);
    // The hunk replaces one line, so it has one removed and one added line and therefore two keys;
    // its context lines have none.
    const std::vector<std::string> keys = review::keysOf(*model, d, d.hunks()[0].lines);
    ASSERT_EQ(keys.size(), 2u);
    for (const auto& k : keys) EXPECT_TRUE(model->review.reviewLedger->contains(k));
    ASSERT_EQ(undoEntries().size(), 1u);
    // The keys travel with the undo entry, which lets undo unmark exactly these lines and redo
    // mark them again.
    EXPECT_EQ(undoEntries().back().seenKeys, std::set<std::string>(keys.begin(), keys.end()));
    const std::string accepted = r.state();

    undo();
    EXPECT_EQ(r.state(), before);
    EXPECT_EQ(model->review.redoLabel.get(), "暂存 a.txt");
    EXPECT_FALSE(model->review.undoLabel->has_value());
    EXPECT_FALSE(model->review.lastAccept->has_value());
    for (const auto& k : keys) EXPECT_FALSE(model->review.reviewLedger->contains(k));
    ASSERT_TRUE(model->review.reviewFocusAfterUndo->has_value());
    EXPECT_EQ(model->review.reviewFocusAfterUndo.get()->first, std::vector<std::string>{"a.txt"});
    // The newest activity stands at the front of the list.
    EXPECT_EQ(model->project.activity->front().title, "撤销：暂存 a.txt");

    undo(false);
    EXPECT_EQ(r.state(), accepted);
    for (const auto& k : keys) EXPECT_TRUE(model->review.reviewLedger->contains(k));
    EXPECT_EQ(model->project.activity->front().title, "重做：暂存 a.txt");
    // The decision was appended once, for the accept; undo and redo write none.
    EXPECT_EQ(decisions(), 1u);
}

// Each accept or reject grain through the model, then undo and redo byte for byte.
struct GrainCase {
    // One row: an optional setup, the decision to take, and the label its undo entry must show.
    // Both steps get the fixture, and act reads its diff when it runs, so it sees what prepare
    // did.
    const char* name;
    // May be empty, in which case the test skips it; calling an empty std::function would throw.
    std::function<void(ReviewModel&)> prepare;
    std::function<void(ReviewModel&)> act;
    const char* title;
};

const std::vector<GrainCase>& grainCases() {
    static const std::vector<GrainCase> cases = {
        {"hunk", {}, [](ReviewModel& t) { auto d = t.diff("a.txt", ChangeArea::working); review::acceptHunk(*t.model, d, d.hunks()[1]); },
         "暂存 a.txt"},
        {"selected lines",
         [](ReviewModel& t) {
             auto d = t.diff("a.txt", ChangeArea::working);
             std::set<std::int64_t> one;
             for (const auto& l : d.hunks()[0].lines)
                 if (l.kind == DiffLineKind::addition) one.insert(l.id);
             t.model->review.allChangesSelection = LineSelection{{"working:a.txt", one}};
         },
         [](ReviewModel& t) { auto d = t.diff("a.txt", ChangeArea::working); review::acceptSelectedLines(*t.model, d, d.hunks()[0]); },
         "暂存选定行 · a.txt"},
        {"intent-to-add file",
         [](ReviewModel& t) {
             // The index is changed behind the model's back, so its status has to be reloaded, and
             // settled, before the accept.
             t.r.repo().git({"add", "-N", "new.txt"});
             t.model->reloadStatus();
             t.h.settle();
         },
         [](ReviewModel& t) { review::acceptFile(*t.model, t.diff("new.txt", ChangeArea::working)); },
         "暂存 new.txt"},
        {"file", {}, [](ReviewModel& t) { review::acceptFile(*t.model, t.diff("a.txt", ChangeArea::working)); }, "暂存 a.txt"},
        {"discard one hunk", {},
         [](ReviewModel& t) { auto d = t.diff("a.txt", ChangeArea::working); review::rejectChange(*t.model, d, d.hunks()[0], std::nullopt); },
         "丢弃 a.txt 的一处改动"},
        {"unstage a staged hunk",
         [](ReviewModel& t) {
             // Stages both hunks; rejecting the first one then has to leave the second in the
             // index.
             t.r.repo().git({"add", "a.txt"});
             t.model->reloadStatus();
             t.h.settle();
         },
         [](ReviewModel& t) { auto d = t.diff("a.txt", ChangeArea::staged); review::rejectChange(*t.model, d, d.hunks()[0], std::nullopt); },
         "取消暂存 a.txt"},
        {"unstage a staged file",
         [](ReviewModel& t) {
             t.r.repo().git({"add", "a.txt"});
             t.model->reloadStatus();
             t.h.settle();
         },
         [](ReviewModel& t) { review::rejectFile(*t.model, t.diff("a.txt", ChangeArea::staged)); }, "取消暂存 a.txt"},
    };
    return cases;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one ReviewModel already has.
class ReviewGrain : public ReviewModel, public ::testing::WithParamInterface<size_t> {};

TEST_P(ReviewGrain, UndoesAndRedoesByteForByte) {
    const GrainCase& c = grainCases()[GetParam()];
    SCOPED_TRACE(c.name);
    {
        if (c.prepare) c.prepare(*this);
        // Taken after prepare, so undo must return to the prepared state, staged parts included.
        const std::string before = r.state();
        c.act(*this);
        h.settle();
        EXPECT_FALSE(model->project.errorMessage->has_value()) << model->project.errorMessage->value_or("");
        EXPECT_EQ(model->review.undoLabel.get(), c.title);
        const std::string after = r.state();
        EXPECT_NE(after, before);
        undo();
        EXPECT_EQ(r.state(), before);
        undo(false);
        EXPECT_EQ(r.state(), after);
    }
}

// The upper end is excluded and written out: 0 to 6 covers the seven rows of grainCases(). A row
// added there is not run until this number grows with it.
INSTANTIATE_TEST_SUITE_P(Table, ReviewGrain, ::testing::Range<size_t>(0, 7));

// The edit is made in b.txt although the diff is of a.txt: the fingerprint stands for the whole
// repository, so a change in another file is enough for a refusal.
TEST_F(ReviewModel, AStaleDiffIsRefusedWithNothingChanged) {
    FileDiff d = diff("a.txt", ChangeArea::working);
    r.repo().write("b.txt", "edited meanwhile\n");
    const std::string before = r.state();
    // A copy, so it can be compared with the model's ledger after the refused accept.
    const ReviewLedger ledger = model->review.reviewLedger;
    review::acceptHunk(*model, d, d.hunks()[0]);
    h.settle();
    EXPECT_EQ(model->project.errorMessage.get(), std::optional<std::string>(stale));
    // A failed action is still listed, under its own title with the failure word added, and
    // flagged as an error.
    EXPECT_EQ(model->project.activity->front().title, "暂存 a.txt失败");
    EXPECT_TRUE(model->project.activity->front().isError);
    EXPECT_EQ(r.state(), before);
    EXPECT_TRUE(undoEntries().empty());
    EXPECT_EQ(decisions(), 0u);
    EXPECT_EQ(model->review.reviewLedger.get(), ledger);
    EXPECT_FALSE(model->review.lastAccept->has_value());
    EXPECT_EQ(model->commit.dailyStats->day(h.clock.wallNow()).accepted, 0);
    EXPECT_FALSE(model->project.busy.get());
}

TEST_F(ReviewModel, AStagedAcceptRecordsAtOnceEvenWhileBusy) {
    r.repo().git({"add", "a.txt"});
    model->reloadStatus();
    h.settle();
    const std::string before = r.state();
    FileDiff d = diff("a.txt", ChangeArea::staged);
    // Busy is set by hand to show that it does not hold up a staged accept, which has no git step.
    // For the same reason the results are checked without settling first.
    model->project.busy = true;
    review::acceptHunk(*model, d, d.hunks()[0]);
    model->project.busy = false;
    EXPECT_EQ(r.state(), before);
    EXPECT_TRUE(undoEntries().empty());
    EXPECT_EQ(decisions(), 1u);
    EXPECT_EQ(model->review.lastAccept.get()->scope, "这处");
    // The second hunk is still unseen.
    EXPECT_TRUE(review::hasUnseenChanges(*model, diff("a.txt", ChangeArea::staged)));
    review::acceptHunk(*model, d, d.hunks()[1]);
    EXPECT_FALSE(review::hasUnseenChanges(*model, diff("a.txt", ChangeArea::staged)));
    EXPECT_NE(model->review.lastAccept.get()->id, std::string());

    // Selected staged lines leave the selection entry in place, without the accepted ids.
    std::set<std::int64_t> ids;
    // Takes the removed and the added line of the first hunk, which is why the scope below speaks
    // of 2 lines.
    for (const auto& l : d.hunks()[0].lines)
        if (l.kind != DiffLineKind::context) ids.insert(l.id);
    model->review.allChangesSelection = LineSelection{{"staged:a.txt", ids}};
    review::acceptSelectedLines(*model, d, d.hunks()[0]);
    EXPECT_EQ(model->review.lastAccept.get()->scope, "选中的 2 行");
    // The entry has to remain with an empty set; erasing the key would fail here, and the at()
    // below would throw.
    ASSERT_EQ(model->review.allChangesSelection->count("staged:a.txt"), 1u);
    EXPECT_TRUE(model->review.allChangesSelection->at("staged:a.txt").empty());
}

// An undo is carried out only if the files still look as the action left them. When refused, it
// must keep the entry, so that it can be tried again once the content matches.
TEST_F(ReviewModel, AnUndoOfFilesChangedSinceIsRefusedAndTheEntryStays) {
    FileDiff d = diff("a.txt", ChangeArea::working);
    review::rejectChange(*model, d, d.hunks()[0], std::nullopt);
    h.settle();
    ASSERT_EQ(undoEntries().size(), 1u);
    // The text right after the discard, which is the state the undo entry expects to find.
    const std::string discarded = r.repo().read("a.txt");
    r.repo().write("a.txt", "typed in a terminal\n");
    undo();
    EXPECT_EQ(model->project.errorMessage.get(), std::optional<std::string>(changedSinceMessage("丢弃 a.txt 的一处改动", {"a.txt"})));
    EXPECT_EQ(model->project.activity->front().title, "撤销：丢弃 a.txt 的一处改动失败");
    EXPECT_EQ(undoEntries().size(), 1u);
    EXPECT_EQ(r.repo().read("a.txt"), "typed in a terminal\n");
    // Writing the same bytes back is enough to make the undo acceptable again.
    r.repo().write("a.txt", discarded);
    undo();
    EXPECT_NE(r.repo().read("a.txt").find("LINE 2\n"), std::string::npos);
    EXPECT_TRUE(undoEntries().empty());
}

// Beeps are counted cumulatively: one for an empty undo stack, a second for an undo during a
// running action, a third for an empty redo stack.
TEST_F(ReviewModel, NothingToUndoOrBusyBeeps) {
    undo();
    EXPECT_EQ(h.peers.count("beep"), 1u);
    FileDiff d = diff("a.txt", ChangeArea::working);
    review::acceptHunk(*model, d, d.hunks()[0]);
    // The beep comes from the undo call itself; the settle inside the helper then lets the accept
    // finish.
    undo();  // still running: busy
    EXPECT_EQ(h.peers.count("beep"), 2u);
    h.settle();
    undo(false);  // nothing undone yet
    EXPECT_EQ(h.peers.count("beep"), 3u);
    // A second git action while one runs is dropped.
    d = diff("a.txt", ChangeArea::working);
    ASSERT_EQ(d.hunks().size(), 1u);
    review::acceptHunk(*model, d, d.hunks()[0]);
    review::acceptHunk(*model, d, d.hunks()[0]);
    h.settle();
    // One entry from the accept at the start and one from the pair just above; had both calls of
    // the pair run, there would be three.
    EXPECT_EQ(undoEntries().size(), 2u);
}

TEST_F(ReviewModel, ABlockedBranchSwitchUndoSaysWhyAndChangesNothing) {
    h.peers.switchBlocker = std::string("编辑器里还有没保存的改动，先保存。");
    // The entry is pushed by hand with an empty step, since the blocker has to stop the undo
    // before the step matters.
    model->pushUndo("切换到 main", UndoStep::branchSwitch({}), std::nullopt);
    undo();
    EXPECT_EQ(model->project.errorMessage.get(), h.peers.switchBlocker);
    EXPECT_EQ(undoEntries().size(), 1u);
    EXPECT_FALSE(model->project.busy.get());
}

// Rejecting a whole working-tree file only raises a prompt; the change happens when its confirm
// callback is called.
TEST_F(ReviewModel, DiscardingAFileAsksFirstAndTheConfirmedDiscardIsUndoable) {
    const std::string before = r.state();
    FileDiff d = diff("a.txt", ChangeArea::working);
    review::rejectFile(*model, d);
    h.settle();
    ASSERT_TRUE(model->review.discardPrompt->has_value());
    EXPECT_EQ(model->review.discardPrompt.get()->title, "丢弃改动？");
    EXPECT_EQ(r.state(), before);  // nothing on the first click
    // Copied first, because clearing the prompt destroys the object that holds the callback.
    auto confirm = model->review.discardPrompt.get()->confirm;
    model->review.discardPrompt = std::nullopt;
    confirm();
    h.settle();
    // Only the edits use capital letters, so the absence of "LINE" shows that both hunks are gone.
    EXPECT_EQ(r.repo().read("a.txt").find("LINE"), std::string::npos);
    EXPECT_EQ(model->review.undoLabel.get(), "丢弃改动 · a.txt");
    EXPECT_EQ(decisions(), 1u);
    EXPECT_EQ(model->commit.dailyStats->day(h.clock.wallNow()).rejected, 1);
    undo();
    EXPECT_EQ(r.state(), before);
}

// The confirmation belongs to the snapshot it was asked under. If the file changes while the
// prompt is open, confirming must fail and keep the newer text, as it would otherwise discard
// content nobody was asked about.
TEST_F(ReviewModel, AConfirmationGoesStaleWithTheRepository) {
    const std::string before = r.state();
    review::confirmDiscardFiles(*model, {r.change("a.txt")}, std::nullopt);
    ASSERT_TRUE(model->review.discardPrompt->has_value());
    r.repo().write("a.txt", "changed while the alert was open\n");
    model->review.discardPrompt.get()->confirm();
    h.settle();
    EXPECT_EQ(model->project.errorMessage.get(), std::optional<std::string>(stale));
    EXPECT_EQ(r.repo().read("a.txt"), "changed while the alert was open\n");
    EXPECT_TRUE(undoEntries().empty());
    EXPECT_EQ(decisions(), 0u);
}

// The spy counts announcements of the ledger revision. Marking the first hunk gives one; marking
// it again, or marking context lines that have no keys, must leave the count at 1.
TEST_F(ReviewModel, SeenMarksChangeTheLedgerOnlyWhenSomethingChanges) {
    FileDiff d = diff("a.txt", ChangeArea::working);
    test::PropertySpy spy(*model);
    review::markHunks(*model, d.hunks()[0].lines, d, true);
    EXPECT_EQ(spy.count(PropertyId::reviewLedgerRevision), 1u);
    review::markHunks(*model, d.hunks()[0].lines, d, true);
    EXPECT_EQ(spy.count(PropertyId::reviewLedgerRevision), 1u);
    std::vector<DiffLine> context;
    for (const auto& l : d.hunks()[1].lines)
        if (l.kind == DiffLineKind::context) context.push_back(l);
    review::markHunks(*model, context, d, true);
    EXPECT_EQ(spy.count(PropertyId::reviewLedgerRevision), 1u);
    // Passing false unmarks the whole file, which removes the keys of the first hunk and leaves
    // the ledger empty.
    review::markFile(*model, d, false);
    EXPECT_EQ(model->review.reviewLedger->size(), 0u);
    // Keys recorded with no undo entry change only the ledger; with one they join its newest entry.
    review::recordSeenKeys(*model, {"k1"});
    EXPECT_TRUE(model->review.reviewLedger->contains("k1"));
    // An entry with an empty step, pushed just to have something the keys can join.
    model->pushUndo("x", UndoStep::index({}), std::nullopt);
    review::recordSeenKeys(*model, {"k1"});
    // "k1" was in the ledger before this call, and the entry receives it all the same.
    EXPECT_EQ(undoEntries().back().seenKeys, std::set<std::string>{"k1"});
}

} // namespace
} // namespace tovak
