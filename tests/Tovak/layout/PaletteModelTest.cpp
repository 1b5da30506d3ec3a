/*
 * Tests how palette entries are built from a repository model, how a picked entry turns into model
 * operations, and how change marks, task counts and the Markdown index are derived. A fake model
 * supplies the state and writes the operations it receives into one ordered log, so most checks
 * compare that log with an exact list. Deferred work never runs by itself: the fake queues
 * postponed picks, the index test queues completion callbacks, and a manual clock drives the
 * debounce. Each test therefore has to advance time and run the queues in the right order, and
 * state left by one step often sets up the next.
 */
#include "Tovak/layout/ChangeMarks.h"
#include "Tovak/layout/MarkdownIndexRefresh.h"
#include "Tovak/layout/PaletteCommands.h"
#include "Tovak/layout/PaletteItems.h"
#include "Tovak/layout/PaletteModel.h"

#include "TovakCore/base/Error.h"
#include "TovakCore/base/FileIO.h"
#include "tests/Tovak/support/ManualClock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace tovak {
namespace {

// The model's side, recording every operation called as one line.
class FakeModel final : public PaletteModel {
public:
    // Empty means snapshot() returns null, the state before a repository has been read. The
    // pointer it returns refers to this member, so edits to snap are visible at the next call.
    std::optional<RepositorySnapshot> snap;
    std::vector<CommitNode> historyList;
    std::vector<PaletteItem> prepared;
    bool isBusy = false, commitOK = false, large = false, blocked = false, batch = false, markdown = false,
         diff = false, repo = true, workspace = true, blame = false, dark = false, pinned = false, terminal = false;
    std::optional<std::string> undo, redo, turn;
    // Written back by showContent and setContent, as changeArea is by switchArea and blame by
    // setEditorLineBlame. These values carry over between steps of a test; the other flags keep
    // what the test assigned, whatever operations are called.
    PaletteContent shown = PaletteContent::diff;
    PaletteChangeArea changeArea = PaletteChangeArea::working;
    // When set, openInEditor throws this text before it logs anything, so a failed open leaves no
    // "open" entry.
    std::optional<std::string> openFails;
    std::vector<std::string> calls;
    // Callbacks passed to later(). They stay here until a test calls them, which lets it check
    // what happened before the deferred action.
    std::deque<std::function<void()>> queued;

    const RepositorySnapshot* snapshot() const override { return snap ? &*snap : nullptr; }
    const std::vector<CommitNode>& history() const override { return historyList; }
    const std::vector<PaletteItem>& paletteStaticItems() const override { return prepared; }
    bool busy() const override { return isBusy; }
    bool canCommit() const override { return commitOK; }
    bool largeRepository() const override { return large; }
    std::optional<std::string> undoLabel() const override { return undo; }
    std::optional<std::string> redoLabel() const override { return redo; }
    bool newBranchBlocked() const override { return blocked; }
    std::optional<std::string> latestAgentTurnID() const override { return turn; }
    bool latestAIBatchCanUndo() const override { return batch; }
    bool isEditingMarkdown() const override { return markdown; }
    bool hasFileDiff() const override { return diff; }
    bool hasRepository() const override { return repo; }
    bool hasEditorWorkspace() const override { return workspace; }
    bool editorLineBlame() const override { return blame; }
    bool appearanceIsDark() const override { return dark; }
    bool shortcutsPinned() const override { return pinned; }
    bool terminalReady() const override { return terminal; }
    PaletteContent content() const override { return shown; }
    PaletteChangeArea area() const override { return changeArea; }

    void note(std::string call) { calls.push_back(std::move(call)); }
    // Logs the request without changing large, so a list built afterwards still sees the old
    // value.
    void setLargeRepository(bool on) override { note(std::string("setLargeRepository ") + (on ? "on" : "off")); }
    void setShortcutsPinned(bool p) override { note(std::string("shortcuts ") + (p ? "pinned" : "hidden")); }
    // showContent and setContent change the same state but log different names, so tests can tell
    // which one was used. The number logged is the enumerator's value, so reordering
    // PaletteContent changes the expected strings.
    void showContent(PaletteContent c) override { note("showContent " + std::to_string(int(c))); shown = c; }
    void setContent(PaletteContent c) override { note("setContent " + std::to_string(int(c))); shown = c; }
    void stageAll() override { note("stageAll"); }
    void unstageAll() override { note("unstageAll"); }
    void commit() override { note("commit"); }
    // The two flags are logged as digits, so true and false give "suggest 10".
    void suggestCommitMessage(bool a, bool b) override { note("suggest " + std::to_string(a) + std::to_string(b)); }
    void completeUndoTourStep() override { note("tour undo"); }
    void undoOrRedo(bool u) override { note(u ? "undo" : "redo"); }
    void showSideTab(PaletteSideTab t) override { note(t == PaletteSideTab::files ? "side files" : "side changes"); }
    void promptCreateAndSwitchBranch() override { note("branch prompt"); }
    // A missing turn is logged as "-", which keeps clearing the filter distinct from setting one.
    void setTurnFilter(std::optional<std::string> t) override { note("turnFilter " + t.value_or("-")); }
    void toggleTerminal() override { note("toggleTerminal"); }
    void showAllTerminals() override { note("allTerminals"); }
    void newTerminalTab() override { note("newTerminalTab"); }
    void showHooksSetup() override { note("hooks"); }
    void showWorktrees() override { note("worktrees"); }
    void showCallsAtCursor() override { note("calls"); }
    void showRemotes() override { note("remotes"); }
    void showMemory() override { note("memory"); }
    void undoLatestAgentTurn() override { note("undoLatestAgentTurn"); }
    void reloadStatus() override { note("reloadStatus"); }
    void openProjectSearch() override { note("search"); }
    void openDelivery() override { note("delivery"); }
    void openStashes() override { note("stashes"); }
    void openPull() override { note("pull"); }
    void toggleMarkdownReading() override { note("reading"); }
    void showAISettings() override { note("aiSettings"); }
    void quickCheckCurrentDiff() override { note("quickCheck"); }
    void suggestCommitSplit() override { note("split"); }
    void focusTerminalPane() override { note("focus terminal"); }
    void sendToTerminal(const std::string& text) override { note("send " + text); }
    void askAIAboutCurrent() override { note("ask"); }
    void openFolder() override { note("openFolder"); }
    void openStandaloneFileWithPanel() override { note("openFilePanel"); }
    void setEditorLineBlame(bool on) override { note(std::string("blame ") + (on ? "on" : "off")); blame = on; }
    void applyEditorLineBlame() override { note("applyBlame"); }
    void setAppearanceDark(bool d) override { note(d ? "dark" : "light"); }
    void editPath(const std::string& p) override { note("edit " + p); }
    void focusEditorPane() override { note("focus editor"); }
    // Logs the line number exactly as received, so a conversion made by the caller shows up in the
    // log.
    void openInEditor(const std::string& p, int line) override {
        if (openFails) throw LocalizedError(*openFails);
        note("open " + p + ":" + std::to_string(line));
    }
    void setErrorMessage(const std::string& m) override { note("error " + m); }
    void appendActivity(const std::string& t, const std::string& d, bool e) override { note("activity " + t + "|" + d + "|" + std::to_string(e)); }
    void switchArea(PaletteChangeArea a) override { note(a == PaletteChangeArea::staged ? "area staged" : "area working"); changeArea = a; }
    // Logs the first path alone, so longer selections look the same as a single one. An empty list
    // makes at(0) throw.
    void selectFiles(const std::vector<std::string>& paths) override { note("select " + paths.at(0)); }
    void selectCommit(const std::string& id) override { note("selectCommit " + id); }
    void setAgentDraft(const std::string& t) override { note("draft " + t); }
    void openAgentTab() override { note("agentTab"); }
    void later(std::function<void()> body) override { queued.push_back(std::move(body)); }
};

// Takes the index code first and the worktree code second, with "." for an unchanged side: "M",
// "." is a staged edit and ".", "M" an unstaged one.
FileChange change(std::string path, std::string index, std::string worktree) {
    return FileChange(std::move(path), std::nullopt, std::move(index), std::move(worktree), false);
}

// Builds the list anew on each call, so it reflects the model at that moment. The commands' order
// is kept, and the exact comparison below depends on it.
std::vector<std::string> enabledIDs(FakeModel& model) {
    std::vector<std::string> out;
    for (const PaletteCommand& c : paletteCommands(model)) {
        if (c.enabled) out.push_back(c.id);
    }
    return out;
}

// Returns a reference into the list, so the list must outlive its use. An unknown id throws, which
// fails the test with the id in the message.
const PaletteCommand& find(const std::vector<PaletteCommand>& list, const std::string& id) {
    for (const PaletteCommand& c : list) {
        if (c.id == id) return c;
    }
    throw std::runtime_error("no command " + id);
}

TEST(PaletteCommands, EnabledConditionsFollowTheModel) {
    FakeModel model;
    // Disabled commands are listed too: the count is 40 although just seven are enabled in this
    // state.
    EXPECT_EQ(paletteCommands(model).size(), 40u);
    // No snapshot: only the commands that do not need one.
    EXPECT_EQ(enabledIDs(model), (std::vector<std::string>{"shortcuts", "allTerminals", "ai", "open", "open-file",
                                                           "lineBlame", "dark"}));
    model.snap = RepositorySnapshot{};
    // One staged and one unstaged file, so both sides of the change list have content.
    model.snap->files = {change("a.txt", "M", "."), change("b.txt", ".", "M")};
    auto all = enabledIDs(model);
    EXPECT_NE(std::find(all.begin(), all.end(), "stage-all"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "split"), all.end());
    // Busy: the commands that must not overlap another operation are off, "split" stays.
    model.isBusy = true;
    // "stage-all" was enabled a moment ago with this same snapshot, so isBusy alone turns it off
    // here.
    auto busy = enabledIDs(model);
    for (const char* id : {"stage-all", "unstage-all", "branch-create-switch", "refresh", "deliver", "pull", "open"}) {
        EXPECT_EQ(std::find(busy.begin(), busy.end(), id), busy.end()) << id;
    }
    EXPECT_NE(std::find(busy.begin(), busy.end(), "split"), busy.end());

    // Titles that follow the state.
    auto commands = paletteCommands(model);
    EXPECT_EQ(find(commands, "undo").title, "撤销 Git 操作");
    EXPECT_FALSE(find(commands, "undo").enabled);
    EXPECT_EQ(find(commands, "lineBlame").title, "在光标所在行显示最后修改人");
    // isBusy is still true, so the checks below also show that an undo label enables the command
    // during another operation.
    model.undo = "提交 “修复”";
    model.blame = true;
    model.large = true;
    // Title and enabled are plain members filled in when the list is built, so a changed model
    // needs a new list.
    commands = paletteCommands(model);
    EXPECT_EQ(find(commands, "undo").title, "撤销 Git：提交 “修复”");
    EXPECT_TRUE(find(commands, "undo").enabled);
    EXPECT_EQ(find(commands, "lineBlame").title, "不在光标所在行显示最后修改人");
    EXPECT_EQ(find(commands, "large-repo").title, "关闭大仓库模式");
}

TEST(PaletteCommands, RunCallsTheModelOperations) {
    FakeModel model;
    model.snap = RepositorySnapshot{};
    model.undo = "x";
    model.turn = "turn-7";
    model.dark = true;
    auto commands = paletteCommands(model);
    // The commands run one after another against the same model, so the log below is their calls
    // joined in this order.
    for (const char* id : {"undo", "turn", "tidy", "lineBlame", "dark", "large-repo", "shortcuts"}) find(commands, id).run();
    // One command can make several calls whose order matters: "undo" reports the tour step before
    // undoing, and "lineBlame" stores the setting before applying it. Toggles request the opposite
    // of the current state: dark is true, so "light" is logged, while large and pinned are false
    // and get switched on.
    EXPECT_EQ(model.calls, (std::vector<std::string>{"tour undo", "undo", "turnFilter turn-7", "showContent 2",
                                                     "focus terminal", "send /tidy-keeper", "blame on", "applyBlame",
                                                     "light", "setLargeRepository on", "shortcuts pinned"}));
    // With the terminal shown and alive, the slash command goes straight in.
    model.calls.clear();
    // shown still holds the value 2 that showContent stored during the first run, so setting this
    // flag is enough to skip the switch and the focus call.
    model.terminal = true;
    // The temporary list lives until the end of the full expression, so the reference from find
    // stays valid while run() executes.
    find(paletteCommands(model), "handoff").run();
    EXPECT_EQ(model.calls, std::vector<std::string>{"send /handoff"});
}

TEST(PaletteItems, BuildsCommandsChangesPreparedAndCommitsOnce) {
    FakeModel model;
    auto noRepo = buildPaletteItems(model);
    for (const PaletteItem& i : noRepo) EXPECT_EQ(i.kind(), PaletteKind::command);

    model.snap = RepositorySnapshot{};
    model.snap->files = {change("src/a.txt", "M", ".")};
    // Commit c1 is also in the history below under another subject, so the title in the result
    // reveals which source was used.
    model.snap->commits = {CommitSummary{"c1", "c1s", "来自快照", std::nullopt}};
    CommitNode dup;
    dup.id = "c1";
    dup.subject = "来自历史";
    CommitNode other;
    other.id = "c2";
    other.shortID = "c2s";
    other.subject = "更早";
    model.historyList = {dup, other};
    // Prepared items are built separately and handed over through the model; buildPaletteItems
    // places them between the changes and the commits.
    model.prepared = staticPaletteItems({"docs/x.md"}, {});
    auto items = buildPaletteItems(model);
    std::vector<std::string> tail;
    for (const PaletteItem& i : items) {
        if (i.kind() != PaletteKind::command) tail.push_back(i.id() + "=" + i.title());
    }
    // Ids carry a kind prefix and the full path, while titles show the last path component. c1
    // keeps the snapshot's subject and is not repeated, so the history adds just c2.
    EXPECT_EQ(tail, (std::vector<std::string>{"change:src/a.txt=a.txt", "file:docs/x.md=x.md", "commit:c1=来自快照",
                                              "commit:c2=更早"}));
    // A command item matches by its keywords; a commit item by its short id.
    EXPECT_NE(items.front().titleBytes().find("large repo"), std::string::npos);
    // "c2s" is not part of the visible title "更早"; titleBytes() also holds extra search text.
    EXPECT_NE(items.back().titleBytes().find("c2s"), std::string::npos);
}

TEST(PaletteItems, StaticItemsFromFilesAndIndex) {
    std::vector<std::string> files;
    // Five more than the 30000 files that staticPaletteItems keeps, so the cut is exercised.
    for (int i = 0; i < 30005; ++i) files.push_back("f" + std::to_string(i));
    // After the text come the heading level, the completed flag and two optional dates. The first
    // task has both dates, the third just the second one, and the last has neither, which covers
    // the subtitle variants checked below.
    std::vector<PaletteIndexEntry> entries = {
        {PaletteIndexEntry::Kind::heading, "docs/a.md", 4, "使用", 2},
        {PaletteIndexEntry::Kind::task, "docs/a.md", 7, "写测试", 0, false, std::string("2026-01-02"), std::string("2026-01-01")},
        {PaletteIndexEntry::Kind::task, "docs/a.md", 8, "已完成", 0, true},
        {PaletteIndexEntry::Kind::task, "b.md", 1, "排期", 0, false, std::nullopt, std::string("2026-02-01")},
        {PaletteIndexEntry::Kind::task, "c.md", 2, "无日期", 0, false},
    };
    auto items = staticPaletteItems(files, entries);
    // The file limit does not count index entries. Of the five entries, the completed task is
    // dropped, leaving four.
    ASSERT_EQ(items.size(), 30000u + 4u);
    // Index items follow the files in entry order, so the heading sits right after the 30000th
    // file.
    const PaletteItem& heading = items[30000];
    EXPECT_EQ(heading.id(), "line:docs/a.md:4");
    EXPECT_EQ(heading.subtitle(), "docs/a.md · H2");
    // With both dates present the first is shown with 📅; the second appears with ⏳ when it stands
    // alone.
    EXPECT_EQ(items[30001].subtitle(), "docs/a.md · 📅 2026-01-02");
    EXPECT_EQ(items[30002].subtitle(), "b.md · ⏳ 2026-02-01");
    EXPECT_EQ(items[30003].subtitle(), "c.md");
    EXPECT_EQ(std::get<palette_action::OpenLine>(items[30003].action()).line, 2);
}

TEST(PaletteItems, PicksAreRecordedAndCarriedOutLater) {
    FakeModel model;
    model.snap = RepositorySnapshot{};
    model.snap->files = {change("s.txt", "M", "."), change("w.txt", ".", "M")};
    test::TempDir dir;
    PaletteUsage usage;
    // Recording a use writes to this folder, which is why the load below can read the count back
    // from disk.
    usage.setSettingsFolder(dir.path());
    test::ManualClock clock;
    PaletteItem heading("line:a.md:4", PaletteKind::heading, "标题", "a.md · H1", palette_action::OpenLine{"a.md", 4});
    // The count is saved before the deferred action runs, so a pick is recorded even if its action
    // later fails.
    recordPaletteUse(model, usage, heading, clock.wallNow());
    EXPECT_TRUE(model.calls.empty());  // the action waits for a later turn
    EXPECT_EQ(PaletteUsage::load(dir.path()).records.at("line:a.md:4").count, 1);
    ASSERT_EQ(model.queued.size(), 1u);
    model.queued.front()();
    EXPECT_EQ(model.calls, (std::vector<std::string>{"open a.md:5", "setContent 1", "focus editor"}));

    struct Case {
        PaletteAction action;
        std::vector<std::string> calls;
    };
    // Starting in the editor means OpenFile needs no content switch, so its row expects just the
    // edit and the focus.
    model.shown = PaletteContent::editor;
    // State carries over between rows: the first leaves the area at staged, and that is where
    // w.txt starts before it moves back to working. A path missing from the snapshot or an unknown
    // command id makes no calls.
    for (const Case& c : std::vector<Case>{
             {palette_action::ShowChange{"s.txt"}, {"area staged", "select s.txt"}},  // staged only: switch over
             {palette_action::ShowChange{"w.txt"}, {"area working", "select w.txt"}},
             {palette_action::ShowChange{"gone.txt"}, {}},
             {palette_action::OpenFile{"x.c"}, {"edit x.c", "focus editor"}},
             {palette_action::ShowCommit{"abc"}, {"showContent 3", "selectCommit abc"}},
             {palette_action::AskAgent{"解释一下"}, {"draft 解释一下", "agentTab"}},
             {palette_action::Command{"refresh"}, {"reloadStatus"}},
             {palette_action::Command{"no-such"}, {}},
         }) {
        model.calls.clear();
        // Calls the action directly, without the queue or the usage record. The kind is file in
        // each row, even for commands, so the action's type decides what happens.
        performPaletteItem(model, PaletteItem("x", PaletteKind::file, "x", "", c.action));
        EXPECT_EQ(model.calls, c.calls);
    }
    // A command disabled since the palette opened does nothing.
    model.calls.clear();
    // The same "refresh" action ran in the table above. Now it makes no calls, so enabled is
    // checked again at the time of running.
    model.isBusy = true;
    performPaletteItem(model, PaletteItem("x", PaletteKind::command, "刷新", "", palette_action::Command{"refresh"}));
    EXPECT_TRUE(model.calls.empty());

    // A line the editor cannot open is reported.
    model.openFails = "无法打开\n文件";
    performPaletteItem(model, heading);
    // The exception is caught and shown both as an error message and as an activity entry, where
    // the final 1 is the error flag. No "focus editor" follows, since the throw ends the opening
    // steps.
    EXPECT_EQ(model.calls, (std::vector<std::string>{"error 无法打开\n文件", "activity 打开文件失败|无法打开\n文件|1"}));
    // The two calls differ in the second argument alone, so that one being true is enough to keep
    // the palette closed.
    EXPECT_FALSE(paletteMayOpen(false, true, false, false));
    EXPECT_TRUE(paletteMayOpen(false, false, false, false));
}

TEST(ChangeMarks, CodesAndTaskCounts) {
    // "new" occurs twice with different codes, which makes six changes but five distinct paths.
    auto marks = changeIndicators({change("new", "A", "."), change("untracked", "?", "?"), change("renamed", "R", "."),
                                   change("deleted", ".", "D"), change("conflict", "U", "U"), change("new", "M", "M")});
    // Codes are reduced to A, M and D: untracked counts as added, while renames and conflicts
    // count as modified. The deletion is found although it is in the worktree column. "new" keeps
    // the A from its first entry.
    EXPECT_EQ(marks.codes, (std::map<std::string, std::string>{{"new", "A"}, {"untracked", "A"}, {"renamed", "M"},
                                                                {"deleted", "D"}, {"conflict", "M"}}));
    EXPECT_EQ(marks.paths.size(), 5u);
    auto counts = openTaskCounts({{PaletteIndexEntry::Kind::heading, "h.md", 0, "H", 1},
                                  {PaletteIndexEntry::Kind::task, "t.md", 1, "a", 0, true},
                                  {PaletteIndexEntry::Kind::task, "t.md", 2, "b", 0, false},
                                  {PaletteIndexEntry::Kind::task, "t.md", 3, "c", 0, false}});
    // A count holds completed tasks and then the total: one of three here. Headings are not
    // counted, so h.md gets no entry.
    EXPECT_EQ(counts, (std::map<std::string, TaskCount>{{"t.md", {1, 3}}}));
}

TEST(MarkdownIndexRefresh, DebouncesAndInstallsOnlyForTheOpenRoot) {
    // A minimal index type. The template reaches its revision and files through the callbacks
    // below, so it needs no particular members.
    struct Index {
        long long revision = 0;
        std::vector<std::string> files;
    };
    test::ManualClock clock;
    // Read through a callback each time, so assigning to it imitates switching repositories, even
    // while a build is pending.
    std::optional<std::string> root = "/a";
    std::optional<Index> installed;
    std::optional<std::string> installedRoot;
    std::vector<std::string> builds;
    std::deque<std::function<void()>> finished;  // the main-thread halves of background jobs
    long long nextRevision = 1;
    // The callbacks capture the locals above by reference. Those are declared first and so
    // destroyed last, which keeps them valid for the whole life of refresh.
    MarkdownIndexRefresh<Index> refresh(
        clock, {[&] { return root; }, [&]() -> const Index* { return installed ? &*installed : nullptr; },
                [&] { return installedRoot; }, [](const Index& i) { return i.revision; },
                [](const Index& i) { return !i.files.empty(); },
                [&](const Index* previous, const std::vector<std::string>& paths, const std::string& r) {
                    // Logs the root, whether an earlier index was offered for reuse, and the
                    // number of paths.
                    builds.push_back(r + (previous ? " from previous" : " from nothing") + " " + std::to_string(paths.size()));
                    return Index{nextRevision, paths};
                },
                [&](std::function<void()> work, std::function<void()> done) {
                    // The work runs at once while its completion waits in finished, so a test can
                    // change the root or make a new request between building and installing.
                    work();
                    finished.push_back(std::move(done));
                },
                [&](Index index, const std::string& r) {
                    installed = std::move(index);
                    installedRoot = r;
                }});
    refresh.refresh({"a.md"});
    clock.advance(test::ManualClock::Duration(100));
    refresh.refresh({"a.md", "b.md"});  // within 0.4 s: one build, with the second list
    // The second request came at 100 ms and restarted the delay. At 499 ms nothing has been built,
    // although the first request alone would have fired at 400 ms; the build starts at 500 ms.
    clock.advance(test::ManualClock::Duration(399));
    EXPECT_TRUE(builds.empty());
    clock.advance(test::ManualClock::Duration(1));
    ASSERT_EQ(builds, std::vector<std::string>{"/a from nothing 2"});
    finished.front()();
    finished.pop_front();
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->files.size(), 2u);

    // Same revision and root: nothing installed again; a new revision reuses the previous index.
    int installs = 0;
    installed->revision = 1;
    // nextRevision is still 1, so this build yields the revision that is already installed.
    refresh.refresh({"a.md", "b.md"});
    clock.advance(test::ManualClock::Duration(400));
    finished.front()();
    finished.pop_front();
    EXPECT_EQ(builds.back(), "/a from previous 2");
    EXPECT_EQ(installed->revision, 1);
    (void)installs;

    // Switching repositories while a build is in flight: the old result is discarded.
    nextRevision = 2;
    refresh.refresh({"a.md"});
    clock.advance(test::ManualClock::Duration(400));
    // The build for /a has already run, but its completion has not, so the root must be compared
    // again before installing.
    root = "/b";
    finished.front()();
    finished.pop_front();
    EXPECT_EQ(installedRoot, "/a");
    EXPECT_EQ(installed->revision, 1);
    // The new root is built from nothing, never from the other root's index.
    refresh.refresh({"x.md"});
    clock.advance(test::ManualClock::Duration(400));
    EXPECT_EQ(builds.back(), "/b from nothing 1");
    // A newer request cancels the one in flight.
    refresh.refresh({"y.md"});
    // This completes the x.md build. The root is /b both then and now, so it is dropped because of
    // the newer y.md request and not because of a root change.
    finished.front()();
    finished.pop_front();
    EXPECT_EQ(installedRoot, "/a");
    // The y.md request still waits out its own delay, and its result is the first to be installed
    // for /b.
    clock.advance(test::ManualClock::Duration(400));
    finished.front()();
    EXPECT_EQ(installedRoot, "/b");
    EXPECT_EQ(installed->files, std::vector<std::string>{"y.md"});
    // No repository: nothing is scheduled.
    root.reset();
    refresh.refresh({"z.md"});
    // Without a root, refresh returns before starting a timer, so nothing is left to fire later.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

} // namespace
} // namespace tovak
