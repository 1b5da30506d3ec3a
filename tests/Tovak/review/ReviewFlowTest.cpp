/*
 * Exercises review decisions on temporary git repositories, without the model: a diff becomes a
 * plan, the plan is run, and the results are compared with the repository, the undo stacks and the
 * decision log. The table test does this for many kinds of change and then moves the entry through
 * undo and redo, comparing the work tree and index as text at every stop. A plan is tied to the
 * snapshot its diff was read under, so a test must finish its edits before it reads the diff. The
 * remaining tests build plans for their titles, check the recorded preview, and show that a stale
 * or unbound diff is refused.
 */
#include "Tovak/review/ReviewFlow.h"
#include "tests/Tovak/review/ReviewFixture.h"
#include "tests/Tovak/support/ManualClock.h"

#include "TovakCore/agent/TovakShared.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovak {
namespace {

using Action = ReviewDecision::Action;
using Scope = ReviewDecision::Scope;

// Selects which review call planFor makes. It is separate from Scope, which is what the recorded
// decision must say: accepting a hunk of a binary file takes the whole file and still records
// Scope::hunk.
enum class Grain { file, hunk, line };

std::string lines(int from, int to, const std::string& prefix = "line ") {
    std::string out;
    for (int i = from; i <= to; ++i) out += prefix + std::to_string(i) + "\n";
    return out;
}

// Twenty lines, so that edits at both ends make two hunks.
const std::string base = lines(1, 20);
const std::string edited = "first\n" + lines(1, 20) + "last\n";

// One row of the table: how to make the change, which diff to read, what to do with it, and what
// the log must then hold. Action serves twice, to choose the call and to check the decision.
struct Case {
    const char* name;
    std::function<void(test::TestRepo&)> prepare;  // after the base commit
    // Path the change is listed under once prepare has run; for the rename row that is the new
    // name.
    std::string path;
    ChangeArea area;
    Grain grain;
    Action action;
    Scope scope;            // of the recorded decision
    bool changesGit = true; // false: a staged-area accept only records
};

// The rows are built on the first call and then shared, so an index into them means the same row
// for the test body and for the name generator. A new row needs no change elsewhere, because the
// suite takes its range from size().
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"working hunk accept", [](auto& r) { r.write("a.txt", edited); }, "a.txt", ChangeArea::working, Grain::hunk,
         Action::accept, Scope::hunk},
        {"working line accept", [](auto& r) { r.write("a.txt", edited); }, "a.txt", ChangeArea::working, Grain::line,
         Action::accept, Scope::lines},
        {"working file accept", [](auto& r) { r.write("a.txt", edited); }, "a.txt", ChangeArea::working, Grain::file,
         Action::accept, Scope::file},
        {"working hunk reject", [](auto& r) { r.write("a.txt", edited); }, "a.txt", ChangeArea::working, Grain::hunk,
         Action::reject, Scope::hunk},
        {"working line reject", [](auto& r) { r.write("a.txt", edited); }, "a.txt", ChangeArea::working, Grain::line,
         Action::reject, Scope::lines},
        {"working file reject", [](auto& r) { r.write("a.txt", edited); }, "a.txt", ChangeArea::working, Grain::file,
         Action::reject, Scope::file},
        {"staged hunk reject",
         [](auto& r) {
             // The whole edit goes into the index, so work tree and index agree and the staged
             // diff holds both hunks.
             r.write("a.txt", edited);
             r.git({"add", "a.txt"});
         },
         "a.txt", ChangeArea::staged, Grain::hunk, Action::reject, Scope::hunk},
        {"staged line reject",
         [](auto& r) {
             r.write("a.txt", edited);
             r.git({"add", "a.txt"});
         },
         "a.txt", ChangeArea::staged, Grain::line, Action::reject, Scope::lines},
        {"staged file reject",
         [](auto& r) {
             r.write("a.txt", edited);
             r.git({"add", "a.txt"});
         },
         "a.txt", ChangeArea::staged, Grain::file, Action::reject, Scope::file},
        {"staged hunk accept records only",
         [](auto& r) {
             r.write("a.txt", edited);
             r.git({"add", "a.txt"});
         },
         "a.txt", ChangeArea::staged, Grain::hunk, Action::accept, Scope::hunk, false},
        {"intent-to-add file hunk accept",
         [](auto& r) {
             // With -N git registers the path but not its content, so the two lines remain a
             // working-tree change and give a hunk to accept, which a merely untracked file is not
             // tested for here.
             r.write("new.txt", "n1\nn2\n");
             r.git({"add", "-N", "new.txt"});
         },
         "new.txt", ChangeArea::working, Grain::hunk, Action::accept, Scope::hunk},
        {"binary hunk accept stages it whole", [](auto& r) { r.write("b.bin", std::string("\0\1\2changed\0", 11)); },
         "b.bin", ChangeArea::working, Grain::hunk, Action::accept, Scope::hunk},
        {"new file file accept", [](auto& r) { r.write("new.txt", "n1\nn2\n"); }, "new.txt", ChangeArea::working, Grain::file,
         Action::accept, Scope::file},
        {"new file reject deletes it", [](auto& r) { r.write("new.txt", "n1\nn2\n"); }, "new.txt", ChangeArea::working,
         Grain::file, Action::reject, Scope::file},
        {"staged new file reject", [](auto& r) {
             r.write("new.txt", "n1\nn2\n");
             r.git({"add", "new.txt"});
         },
         "new.txt", ChangeArea::staged, Grain::file, Action::reject, Scope::file},
        {"deleted file accept", [](auto& r) { r.run("rm a.txt"); }, "a.txt", ChangeArea::working, Grain::file,
         Action::accept, Scope::file},
        {"deleted file reject restores it", [](auto& r) { r.run("rm a.txt"); }, "a.txt", ChangeArea::working, Grain::file,
         Action::reject, Scope::file},
        {"staged deletion reject", [](auto& r) { r.git({"rm", "-q", "a.txt"}); }, "a.txt", ChangeArea::staged, Grain::file,
         Action::reject, Scope::file},
        {"binary file accept", [](auto& r) { r.write("b.bin", std::string("\0\1\2changed\0", 11)); }, "b.bin",
         ChangeArea::working, Grain::file, Action::accept, Scope::file},
        {"binary file reject", [](auto& r) { r.write("b.bin", std::string("\0\1\2changed\0", 11)); }, "b.bin",
         ChangeArea::working, Grain::file, Action::reject, Scope::file},
        {"staged binary reject",
         [](auto& r) {
             // The length is passed because the text starts with a NUL byte; without it the string
             // would end there and be empty. Three control bytes, seven letters and a last NUL
             // make 11.
             r.write("b.bin", std::string("\0\1\2changed\0", 11));
             r.git({"add", "b.bin"});
         },
         "b.bin", ChangeArea::staged, Grain::file, Action::reject, Scope::file},
        {"staged rename reject puts both paths back", [](auto& r) { r.git({"mv", "a.txt", "moved.txt"}); }, "moved.txt",
         ChangeArea::staged, Grain::file, Action::reject, Scope::file},
        {"mode only accept", [](auto& r) { r.run("chmod +x c.txt"); }, "c.txt", ChangeArea::working, Grain::file,
         Action::accept, Scope::file},
        {"mode only reject", [](auto& r) { r.run("chmod +x c.txt"); }, "c.txt", ChangeArea::working, Grain::file,
         Action::reject, Scope::file},
        {"no final newline hunk accept", [](auto& r) { r.write("c.txt", "c1\nc2 changed"); }, "c.txt", ChangeArea::working,
         Grain::hunk, Action::accept, Scope::hunk},
        {"no final newline line reject", [](auto& r) { r.write("c.txt", "c1\nc2 changed"); }, "c.txt",
         ChangeArea::working, Grain::line, Action::reject, Scope::lines},
        {"no final newline staged line reject",
         [](auto& r) {
             // The committed text "c1\nc2" has no final newline either, so both the removed and
             // the added line carry git's no-newline marker, and a partial patch has to keep it
             // right.
             r.write("c.txt", "c1\nc2 changed");
             r.git({"add", "c.txt"});
         },
         "c.txt", ChangeArea::staged, Grain::line, Action::reject, Scope::lines},
    };
    return all;
}

// The id of the first added line of the hunk (or its first removed line when it adds nothing).
std::set<std::int64_t> firstChangedLine(const DiffHunk& hunk) {
    // Kinds are the outer loop, so an addition anywhere in the hunk wins over a deletion that
    // stands earlier. For "-c2" followed by "+c2 changed" the id returned is that of "c2 changed".
    for (DiffLineKind kind : {DiffLineKind::addition, DiffLineKind::deletion}) {
        for (const DiffLine& line : hunk.lines) {
            if (line.kind == kind) return {line.id};
        }
    }
    // Reached for a hunk with no changed line, such as the empty hunk planFor uses for a binary
    // diff.
    return {};
}

// Translates a row into the call under test. The diff must be bound to its snapshot, since the
// discard path dereferences the fingerprint; ReviewRepo::diff returns it bound.
ReviewPlan planFor(const Case& c, const FileDiff& diff) {
    if (c.grain == Grain::file) {
        if (c.action == Action::accept) return review::acceptFile(diff);
        if (diff.area() == ChangeArea::staged) return review::rejectFile(diff);
        // A working-tree file reject asks first; confirmed, it is this discard.
        EXPECT_EQ(review::rejectFile(diff).kind, ReviewPlan::Kind::confirmDiscard);
        return review::discardFiles({diff.file()}, diff, *diff.snapshotFingerprint());
    }
    // A diff without hunks (binary) still falls back to its whole file.
    static const DiffHunk noHunk;
    // front() must not be called on an empty list, so an empty hunk takes its place.
    const DiffHunk& hunk = diff.hunks().empty() ? noHunk : diff.hunks().front();
    if (c.grain == Grain::hunk) {
        // For rejectChange, nullopt means the whole hunk; the line grain below passes a set of
        // line ids to the same function.
        return c.action == Action::accept ? review::acceptHunk(diff, hunk) : review::rejectChange(diff, hunk, std::nullopt);
    }
    std::set<std::int64_t> one = firstChangedLine(hunk);
    return c.action == Action::accept ? review::acceptLines(diff, hunk, one) : review::rejectChange(diff, hunk, one);
}

// The parameter is an index into cases(), not the row itself, so the name generator can look the
// row up as well.
class AcceptReject : public ::testing::TestWithParam<size_t> {};

// Compares three snapshots of the repository: before the decision, after it, and again after undo
// and redo. The checks on the log come first because they hold for all rows, while the record-only
// rows stop before the undo part.
TEST_P(AcceptReject, ChangesGitRecordsAfterwardsAndUndoesAndRedoesExactly) {
    const Case& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    test::ReviewRepo r;
    // Three tracked files cover the kinds of content the rows change: text long enough for two
    // hunks, binary bytes, and text without a final newline.
    r.repo().write("a.txt", base);
    r.repo().write("b.bin", std::string("\0\1\2binary\0", 10));
    r.repo().write("c.txt", "c1\nc2");
    r.repo().commitAll();
    c.prepare(r.repo());
    // Taken after prepare, so undo has to return to the edited state and not to the commit.
    const std::string before = r.state();

    test::ManualClock clock;
    // The log works from the git directory, which state() leaves out of its listing, so recording
    // a decision does not show up as a changed work tree.
    DecisionLog log(r.gitDir(), clock);
    UndoStacks stacks;
    // Nothing may write to the repository between here and run, or the plan would be refused as
    // stale.
    FileDiff diff = r.diff(c.path, c.area);
    ReviewPlan plan = planFor(c, diff);
    ReviewOutcome outcome = review::run(plan, r.git(), stacks, r.key(), &log);

    std::vector<ReviewDecision> recorded = TovakShared::lines<ReviewDecision>(log.path());
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].path, c.path);
    EXPECT_EQ(recorded[0].action, c.action);
    EXPECT_EQ(recorded[0].scope, c.scope);
    // Compares the decision read back from the log file with the one returned, so a field lost in
    // writing or parsing shows up here.
    EXPECT_EQ(recorded[0], outcome.decisions.at(0));

    const std::string after = r.state();
    // A staged-area accept leaves git as it is, so there is nothing to reverse: no entry may be
    // pushed, and the undo steps below would have nothing to work on.
    if (!c.changesGit) {
        EXPECT_EQ(after, before);
        EXPECT_FALSE(outcome.undoEntryID);
        EXPECT_TRUE(stacks.entries(r.key(), UndoDirection::undo).empty());
        return;
    }
    // Stops the test here if nothing changed; otherwise the comparison after undo would pass
    // without proving anything.
    ASSERT_NE(after, before);
    ASSERT_TRUE(outcome.undoEntryID);
    EXPECT_EQ(stacks.labels(r.key()).undo, plan.title);

    // Copied out of the stacks, because completeMove below changes them while the entry is still
    // in use.
    UndoEntry entry = *stacks.newest(r.key(), UndoDirection::undo);
    // performUndo works on the repository and hands back the reversing step with the state it
    // expects; completeMove then files these under the other direction. Without that second call
    // there would be no redo entry to fetch.
    UndoOutcome undone = performUndo(r.git(), entry);
    stacks.completeMove(r.key(), UndoDirection::undo, entry, undone.reversing, undone.expected);
    EXPECT_EQ(r.state(), before);

    // Redo runs through the same performUndo: the entry now holds the reversing step, so only the
    // direction given to the stacks differs.
    UndoEntry redo = *stacks.newest(r.key(), UndoDirection::redo);
    UndoOutcome redone = performUndo(r.git(), redo);
    stacks.completeMove(r.key(), UndoDirection::redo, redo, redone.reversing, redone.expected);
    EXPECT_EQ(r.state(), after);
    // Undo and redo decide nothing.
    EXPECT_EQ(TovakShared::lines<ReviewDecision>(log.path()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, AcceptReject, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs unique names, so "mode only accept" becomes
                             // "mode_only_accept". Two row names that differ only in punctuation
                             // would collide.
                             std::string name;
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             for (char ch : std::string(cases()[info.param].name)) name += std::isalnum((unsigned char)ch) ? ch : '_';
                             return name;
                         });

// Plans are built here but never run, so one diff can serve for many of them and the repository
// stays as the test left it.
TEST(ReviewFlow, TitlesScopesAndWhatEachPathRecords) {
    test::ReviewRepo r;
    r.repo().write("a/b.txt", base);
    r.repo().commitAll();
    r.repo().write("a/b.txt", edited);
    FileDiff diff = r.diff("a/b.txt", ChangeArea::working);
    const DiffHunk& hunk = diff.hunks().front();

    EXPECT_EQ(review::acceptHunk(diff, hunk).title, "暂存 a/b.txt");
    EXPECT_EQ(review::acceptHunk(diff, hunk).acceptScope, "这处");
    // No selected changed line: exactly the hunk accept, scope and all.
    std::set<std::int64_t> contextOnly;
    // Gives a selection that is not empty and yet holds no changed line.
    for (const DiffLine& l : hunk.lines) {
        if (l.kind == DiffLineKind::context) contextOnly.insert(l.id);
    }
    ReviewPlan none = review::acceptLines(diff, hunk, contextOnly);
    EXPECT_EQ(none.title, "暂存 a/b.txt");
    EXPECT_EQ(none.acceptScope, "这处");
    EXPECT_EQ(none.scope, Scope::hunk);

    // Collects "last" from the second hunk and "first" from the first, two ids in all; the accept
    // on the first hunk must count one.
    std::set<std::int64_t> two;
    for (const DiffLine& l : diff.hunks().back().lines) {
        if (l.kind == DiffLineKind::addition) two.insert(l.id);
    }
    for (const DiffLine& l : hunk.lines) {
        if (l.kind == DiffLineKind::addition) two.insert(l.id);
    }
    // Only the lines of this hunk count, whatever else the selection holds.
    ReviewPlan some = review::acceptLines(diff, hunk, two);
    EXPECT_EQ(some.acceptScope, "选中的 1 行");
    EXPECT_EQ(some.title, "暂存选定行 · a/b.txt");
    EXPECT_EQ(review::applyHunk(diff, hunk, std::nullopt).title, "暂存整块 · a/b.txt");

    EXPECT_EQ(review::rejectChange(diff, hunk, std::set<std::int64_t>{1, 2}).title, "丢弃 a/b.txt 的选中的 2 行");
    EXPECT_EQ(review::rejectChange(diff, hunk, std::nullopt).title, "丢弃 a/b.txt 的一处改动");
    EXPECT_EQ(review::acceptFile(diff).title, "暂存 a/b.txt");

    // The same edit seen from the index: rejecting now means unstaging, and accepting is a
    // decision without a git step.
    r.repo().git({"add", "a/b.txt"});
    FileDiff staged = r.diff("a/b.txt", ChangeArea::staged);
    EXPECT_EQ(review::rejectChange(staged, staged.hunks().front(), std::nullopt).title, "取消暂存 a/b.txt");
    EXPECT_EQ(review::rejectFile(staged).title, "取消暂存 a/b.txt");
    EXPECT_EQ(review::applyHunk(staged, staged.hunks().front(), std::set<std::int64_t>{1}).title, "取消选定行暂存 · a/b.txt");
    EXPECT_EQ(review::acceptFile(staged).kind, ReviewPlan::Kind::decideOnly);

    // Two untracked files next to a staged one; the filter below must pick just these two.
    r.repo().write("n1", "x");
    r.repo().write("n2", "y");
    RepositorySnapshot s = r.snapshot();
    std::vector<FileChange> fresh;
    for (const FileChange& c : s.files) {
        if (c.isUntracked()) fresh.push_back(c);
    }
    ASSERT_EQ(fresh.size(), 2u);
    // The wording depends on the whole list: with new files alone it speaks of deleting them, and
    // once a tracked file joins it speaks of discarding changes.
    EXPECT_EQ(review::discardFiles(fresh, std::nullopt, s.fingerprint).title, "删除新文件 · 2 个文件");
    fresh.push_back(r.change("a/b.txt"));
    EXPECT_EQ(review::discardFiles(fresh, std::nullopt, s.fingerprint).title, "丢弃改动 · 3 个文件");
}

// One context line, one addition of 300 characters and nine deletions: the counts cover all ten
// changes, while the preview stops after four.
TEST(ReviewFlow, ADecisionPreviewsFourChangedLinesOfAtMost120Characters) {
    std::vector<DiffLine> lines{{0, "ctx", DiffLineKind::context}};
    lines.emplace_back(1, std::string(300, 'x'), DiffLineKind::addition);
    for (int i = 2; i < 11; ++i) lines.emplace_back(i, "r" + std::to_string(i), DiffLineKind::deletion);
    ReviewDecision d = DecisionLog::decision(Action::reject, Scope::hunk, "p", lines, 12.5, false, std::string("T"));
    EXPECT_EQ(d.added, 1);
    EXPECT_EQ(d.removed, 9);
    ASSERT_EQ(d.preview.size(), 4u);
    // The limit applies to the text of the line; the sign comes on top, which makes 121
    // characters.
    EXPECT_EQ(d.preview[0], "+" + std::string(120, 'x'));
    EXPECT_EQ(d.preview[1], "-r2");
    EXPECT_EQ(d.batch, "T");
    // A context line alone counts as neither added nor removed and leaves no preview.
    ReviewDecision empty = DecisionLog::decision(Action::accept, Scope::hunk, "p", {lines[0]}, 1, false, std::nullopt);
    EXPECT_EQ(empty.added + empty.removed, 0);
    EXPECT_TRUE(empty.preview.empty());
}

// An edit between reading a diff and deciding on it: refused with the stale-snapshot sentence,
// nothing changed, nothing pushed, nothing recorded.
TEST(ReviewFlow, AStaleDiffIsRefusedAndChangesNothing) {
    // The staged flag picks the area of the diff and also decides whether the later edit is
    // staged.
    struct Stale {
        const char* name;
        bool staged;
        std::function<ReviewPlan(const FileDiff&)> plan;
    };
    const std::vector<Stale> table = {
        {"hunk accept", false, [](const FileDiff& d) { return review::acceptHunk(d, d.hunks().front()); }},
        {"line accept", false,
         [](const FileDiff& d) { return review::acceptLines(d, d.hunks().front(), firstChangedLine(d.hunks().front())); }},
        {"file accept", false, [](const FileDiff& d) { return review::acceptFile(d); }},
        {"hunk discard", false, [](const FileDiff& d) { return review::rejectChange(d, d.hunks().front(), std::nullopt); }},
        {"file discard", false,
         [](const FileDiff& d) { return review::discardFiles({d.file()}, d, *d.snapshotFingerprint()); }},
        {"staged hunk reject", true, [](const FileDiff& d) { return review::rejectChange(d, d.hunks().front(), std::nullopt); }},
        {"staged file reject", true, [](const FileDiff& d) { return review::rejectFile(d); }},
    };
    for (const Stale& s : table) {
        SCOPED_TRACE(s.name);
        test::ReviewRepo r;
        r.repo().write("a.txt", base);
        r.repo().commitAll();
        r.repo().write("a.txt", edited);
        if (s.staged) r.repo().git({"add", "a.txt"});
        FileDiff diff = r.diff("a.txt", s.staged ? ChangeArea::staged : ChangeArea::working);
        // Built before the outside edit, so it carries the old fingerprint and run has to notice
        // the difference.
        ReviewPlan plan = s.plan(diff);
        // Someone edits the file (and, for the staged cases, stages the edit) meanwhile.
        r.repo().write("a.txt", edited + "more\n");
        if (s.staged) r.repo().git({"add", "a.txt"});
        // Includes the outside edit: a refusal must leave that in place, not merely restore the
        // earlier text.
        const std::string now = r.state();

        test::ManualClock clock;
        DecisionLog log(r.gitDir(), clock);
        UndoStacks stacks;
        // Caught by hand instead of with EXPECT_THROW so the message can be compared.
        try {
            review::run(plan, r.git(), stacks, r.key(), &log);
            ADD_FAILURE() << "a stale diff was acted on";
        } catch (const TovakError& e) {
            EXPECT_EQ(std::string(e.what()), "仓库或文件已变化，请刷新后重试。");
        }
        EXPECT_EQ(r.state(), now);
        EXPECT_TRUE(stacks.entries(r.key(), UndoDirection::undo).empty());
        EXPECT_TRUE(TovakShared::lines<ReviewDecision>(log.path()).empty());
    }
}

TEST(ReviewFlow, AFileDecisionNeedsTheSnapshotItWasReadUnder) {
    test::ReviewRepo r;
    r.repo().write("a.txt", base);
    r.repo().commitAll();
    r.repo().write("a.txt", edited);
    // Asks GitRepository directly, because the helper r.diff would bind the result. The refusal
    // then comes while the plan is built, before anything is run.
    FileDiff unbound = r.git().diff(r.change("a.txt"), ChangeArea::working);
    ASSERT_FALSE(unbound.snapshotFingerprint());
    EXPECT_THROW(review::acceptFile(unbound), TovakError);
}

} // namespace
} // namespace tovak
