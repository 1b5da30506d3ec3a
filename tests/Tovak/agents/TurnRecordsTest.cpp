// The turn records' questions: capsule, banner, recent turns, refusals and the snapshot prune.
#include "Tovak/agents/ActivityCapsule.h"
#include "Tovak/agents/TurnLists.h"
#include "Tovak/agents/TurnSnapshots.h"
#include "Tovak/agents/WholeTurnUndo.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace tovak::test {
namespace {

// These tests ask questions of turn records built in memory, without a hook or a log. The turn
// helper fills a record whose paths are all restorable, and single fields are then changed to
// reach each answer. The current time is passed in as seconds, so ages are exact and no test
// waits. Only the undo, diff and prune checks touch the disk, in a temporary directory.
AIBatch turn(std::string id, double started, std::optional<double> stopped, std::vector<std::string> paths = {"a.txt"}) {
    AIBatch b;
    b.id = std::move(id);
    b.started = started;
    b.stopped = stopped;
    b.paths = std::move(paths);
    // This reads b.paths because the parameter has just been moved from and may be empty.
    b.restorable = {b.paths.begin(), b.paths.end()};
    return b;
}

TEST(TurnRecords, CapsuleFollowsTheTurns) {
    const double now = 10000;
    ActivityCapsule capsule;
    std::vector<AIBatch> batches{turn("old", 1000, 1100), turn("run", now - 10, std::nullopt, {"a", "b"})};
    batches[1].prompt = "p";
    // update returns whether the capsule changed. The running turn wins over the finished one, and
    // the 2 in the capsule is its number of paths.
    EXPECT_TRUE(capsule.update(batches, now));
    EXPECT_EQ(capsule.capsule(), (AIActivityCapsule{AIActivityCapsule::Working{2, "p"}}));
    // No agent was set on this turn, and the name comes out as Claude.
    EXPECT_EQ(capsuleAgentName(batches, capsule.capsule(), now), "Claude");
    batches[1].stopped = now - 5;
    batches[1].agent = "codex";
    capsule.update(batches, now);
    EXPECT_EQ(capsule.capsule(), (AIActivityCapsule{AIActivityCapsule::Finished{2, "p", "run"}}));
    EXPECT_EQ(capsuleAgentName(batches, capsule.capsule(), now), "Codex");
    batches.push_back(turn("empty", now - 1, now, {})); // changed no files: does not hide the finished one
    EXPECT_FALSE(capsule.update(batches, now));
    capsule.dismiss();
    // The dismissal is remembered by turn id, so the update that follows does not bring the same
    // finished turn back.
    EXPECT_EQ(capsule.dismissed(), "run");
    capsule.update(batches, now);
    EXPECT_FALSE(capsule.capsule());
    // Past the running window a stopless turn is no longer working.
    EXPECT_EQ(runningTurn({turn("x", now - 1800, std::nullopt)}, now), nullptr);

    // Between the snapshots a moves from unstaged to staged and b appears: two changes. Noting
    // them twice adds up, 2 + 2 = 4, beside the latest fingerprint.
    RepositorySnapshot before, after;
    before.files = {FileChange("a", std::nullopt, ".", "M", false)};
    after.files = {FileChange("a", std::nullopt, "M", ".", false),
                   FileChange("b", std::nullopt, "?", "?", false)};
    after.fingerprint = "f2";
    ActivityCapsule outside;
    EXPECT_FALSE(outside.noteExternalChanges(before, after, true, {}, now)) << "only while the app is inactive";
    EXPECT_TRUE(outside.noteExternalChanges(before, after, false, {}, now));
    EXPECT_TRUE(outside.noteExternalChanges(before, after, false, {}, now));
    EXPECT_EQ(outside.capsule(), (AIActivityCapsule{AIActivityCapsule::External{4, "f2"}}));
    EXPECT_EQ(capsuleAgentName({}, outside.capsule(), now), "AI");
}

TEST(TurnRecords, OpeningBannerTexts) {
    AIBatch done = turn("t", 1, 2);
    done.prompt = "修好";
    AIBatch running = turn("r", 3, std::nullopt);
    // The inputs are changed files, hunks, reviewed hunks and unpushed commits, in that order.
    // {60, 5, 1, 2} gives 5 - 1 = 4 places and 2 commits. With 61 files the text counts files
    // instead and leaves the commits out. Once all hunks are reviewed, as in {3, 5, 5, 0}, there
    // is no banner.
    struct Case {
        std::vector<AIBatch> batches;
        BannerInput input;
        std::optional<std::string> text;
    } cases[] = {
        {{}, {61, 0, 0, 0}, "61 个文件有改动"},
        {{done, running}, {61, 0, 0, 3}, "Claude 改完了「修好」 · 61 个文件等你验收"},
        {{done}, {60, 5, 1, 2}, "Claude 改完了「修好」 · 4 处等你验收 · 2 个提交没推送"},
        {{}, {3, 5, 0, 0}, "5 处改动等你看"},
        {{running}, {3, 5, 2, 1}, "上次还有 3 处没看完 · 1 个提交没推送"},
        {{done}, {3, 5, 5, 0}, std::nullopt},
        {{done}, {0, 0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(openingBannerText(c.batches, c.input), c.text);
}

TEST(TurnRecords, RecentTurnsAndLaterEdits) {
    std::vector<AIBatch> batches;
    // There are 26 turns: t0 to t24 and one without paths. That one and the undone t24 drop out,
    // leaving 24; the limit of 20, newest first, gives t23 down to t4.
    for (int i = 0; i < 25; ++i) batches.push_back(turn("t" + std::to_string(i), i, i + 1));
    batches.push_back(turn("nopaths", 30, 31, {}));
    batches[24].undone = true;
    auto recent = recentAgentTurns(batches);
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent.front().id, "t23");
    EXPECT_EQ(recent.back().id, "t4");
    // t23 touched the same file after t22 and still stands. After t23 comes only the undone t24
    // and a turn without files.
    EXPECT_TRUE(laterBatchEdited(batches, "a.txt", "t22"));
    EXPECT_FALSE(laterBatchEdited(batches, "a.txt", "t23")) << "the later one was undone";
    // An unknown id has no place in the order, so the answer is no.
    EXPECT_FALSE(laterBatchEdited(batches, "a.txt", "unknown"));
    EXPECT_EQ(latestUndoableTurn(batches)->id, "t23");
}

TEST(TurnRecords, RefusalsBeforeAnythingIsWritten) {
    TempDir dir;
    std::string gitDir = dir / ".git";
    std::string pre = AIEventStore::batch("t", gitDir) + "/pre";
    AIEventStore::prepareSnapshot(pre);
    writeFile(pre + "/a.txt", "before\n");
    AIBatch b = turn("t", 1, 2);
    auto message = [&](const AIBatch& x) {
        auto check = checkTurnUndo({x}, "t", gitDir);
        auto refusal = std::get_if<TurnUndoRefusal>(&check);
        return refusal ? refusal->message : std::string("(none)");
    };
    // The earlier copy exists but no result of the turn was recorded, so there is nothing to
    // compare the current file with.
    EXPECT_EQ(message(b), turn_undo_text::notYetRecorded);
    b.resultUnknown = true;
    b.agent = "codex";
    EXPECT_EQ(message(b), turn_undo_text::stateUnknown("Codex"));
    EXPECT_NE(turn_undo_text::stateUnknown("Codex").find("是不是 Codex 做的"), std::string::npos);
    // resultUnknown is still set, so this also shows that the legacy refusal takes precedence.
    b.ambiguousLegacySnapshot = true;
    b.restorable.clear();
    EXPECT_EQ(message(b), turn_undo_text::legacy);
    // A turn that has not stopped gets a beep instead of a message.
    AIBatch runningTurn = turn("t", 1, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<TurnUndoBeep>(checkTurnUndo({runningTurn}, "t", gitDir)));

    // The turn diff of the same turn: pre copy against the current file while nothing was recorded.
    writeFile(dir / "a.txt", "now\n");
    TurnFileVersions versions = turnFileVersions({turn("t", 1, 2)}, "t", "a.txt", dir.path(), gitDir);
    EXPECT_TRUE(versions.diffable);
    EXPECT_EQ(versions.before, "before\n");
    EXPECT_EQ(versions.after, "now\n");
    EXPECT_EQ(versions.note, turn_diff_text::noSnapshot);
    // A path without an earlier copy gets the shell note, while an unknown turn gets the gone
    // note.
    EXPECT_EQ(turnFileVersions({turn("t", 1, 2)}, "t", "other", dir.path(), gitDir).note, turn_diff_text::shell);
    EXPECT_EQ(turnFileVersions({}, "t", "a.txt", dir.path(), gitDir).note, turn_diff_text::gone);
}

TEST(TurnRecords, PruneKeepsTwentyRecentFolders) {
    TempDir dir;
    std::string gitDir = dir / ".git";
    std::string batches = AIEventStore::directory(gitDir) + "/batches";
    const double now = 2e9;
    auto make = [&](const std::string& name, double age) {
        createDirectories(batches + "/" + name + "/pre", 0700);
        // Both times are set, and only after the pre folder exists: creating a child updates its
        // parent's modification time and would undo the age.
        timespec times[2] = {{time_t(now - age), 0}, {time_t(now - age), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (batches + "/" + name).c_str(), times, 0), 0);
    };
    for (int i = 0; i < 25; ++i) make("t" + std::to_string(i), 100 + i);
    make("week-old", 8 * 86400);
    pruneTurnSnapshots(gitDir, now);
    // t0 is the youngest at 100 s and t24 the oldest of the series at 124 s, so t0 to t19 stay and
    // t20 to t24 go.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(pathExists(batches + "/t" + std::to_string(i)), i < 20) << i;
    EXPECT_FALSE(pathExists(batches + "/week-old"));
}

} // namespace
} // namespace tovak::test
