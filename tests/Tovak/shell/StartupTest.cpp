/*
 * Runs the Git check at launch, the startup steps around it and the decision to quit against fake
 * hosts. The fakes append short texts to a log as they are called, so comparing a log checks both
 * which steps ran and in what order. Their other fields are the state the host reports, which a
 * test may change between steps. Timed steps use a clock that moves only when a test advances it,
 * so a pause of 1 s can be checked at 999 ms and again 1 ms later. The startup screen needs no
 * host: its texts follow from the check's state and an optional message.
 */
#include "Tovak/shell/GitStartupCheck.h"
#include "Tovak/shell/QuitFlow.h"
#include "Tovak/shell/ShellError.h"
#include "Tovak/shell/StartupScreenState.h"
#include "Tovak/shell/StartupSequence.h"
#include "tests/Tovak/support/ManualClock.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Json.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tovak {
namespace {

using test::ManualClock;
using test::TempDir;

// Carries nothing but the root it was started for, so the "restore" entry in the log shows which
// load was handed back.
struct Load final : PendingSnapshotLoad {
    std::string root;
    explicit Load(std::string r) : root(std::move(r)) {}
    const std::string& rootPath() const override { return root; }
};

// Every selected project, link and demo flag here steers what the check does once Git is found;
// the log shows which of those ways it took.
struct GitHost final : GitStartupHost {
    std::vector<std::string> log;
    GitStartupState state;
    bool snapshot = false;
    bool projects = true;
    // Holds a ".." on purpose. The tests expect "cache /work/repo", so the path has to be
    // normalised before the cache load starts: "/work/a/../repo" drops "a" and becomes
    // "/work/repo".
    std::optional<std::string> selected = "/work/a/../repo";
    std::optional<std::string> pendingLink;
    void setGitStartupState(const GitStartupState& s) override {
        state = s;
        // Any finished state that is not usable logs "checked missing", so the log alone does not
        // tell a missing Git from one that is unavailable.
        log.push_back(s.kind == GitStartupState::Kind::checking ? "checking"
                                                                : std::string("checked ") + (s.usable() ? "ready" : "missing"));
    }
    void setGitInstallMessage(const std::optional<std::string>&) override {}
    bool hasSnapshot() const override { return snapshot; }
    bool busy() const override { return false; }
    bool hasProjects() const override { return projects; }
    std::optional<std::string> selectedProjectPath() const override { return selected; }
    std::unique_ptr<PendingSnapshotLoad> startSnapshotCacheLoad(const std::string& root) override {
        log.push_back("cache " + root);
        return std::make_unique<Load>(root);
    }
    // Taking the link also clears it, so one parked link can be opened by one check and not again
    // by the next.
    std::optional<std::string> takePendingLink() override { return std::exchange(pendingLink, std::nullopt); }
    void openLink(const std::string& url) override { log.push_back("link " + url); }
    void createDemoProject() override { log.push_back("demo"); }
    void restoreSelectedProject(std::unique_ptr<PendingSnapshotLoad> load) override {
        // A null load logs "restore -", which keeps a restore without a cache load distinct from
        // one that received it.
        log.push_back("restore " + (load ? load->rootPath() : std::string("-")));
    }
    void mark(const std::string& name) override { log.push_back(name); }
};

// Runs one check to its end and tells whether exactly one finish was seen by then. The spy is
// connected before the check starts so that the signal cannot be missed, and the wait runs the
// event loop for up to 10 s.
bool runCheck(GitStartupCheck& check, GitEnvironment result) {
    QSignalSpy finished(&check, &GitStartupCheck::finished);
    check.checkAndResume([result] { return result; });
    check.checkAndResume([] { return GitEnvironment::ready("second"); }); // ignored while one runs
    return finished.wait(10000) && finished.size() == 1;
}

TEST(GitStartupCheck, ResumesOnceWhenGitIsReadyAndWaitsForARecheckWhenMissing) {
    GitHost host;
    GitStartupCheck check(host, false);
    ASSERT_TRUE(runCheck(check, GitEnvironment::gitMissing("git: not found")));
    // The cache load starts before the Git check does, so reading the cache can overlap the check.
    // With Git missing the log ends at the result: no restore, link or demo follows.
    EXPECT_EQ(host.log, (std::vector<std::string>{"checking", "cache /work/repo", "launch.gitCheckStart",
                                                  "launch.gitCheckReady", "checked missing"}));
    EXPECT_FALSE(check.startupResumed());
    EXPECT_FALSE(host.state.usable());

    host.log.clear();
    ASSERT_TRUE(runCheck(check, GitEnvironment::ready("git version 2.39.5")));
    // The entry names the root, not "-", so the restore got a load for the normalised path even
    // though the first check had failed.
    EXPECT_EQ(host.log.back(), "restore /work/repo");
    EXPECT_EQ(host.state, GitStartupState::checked(GitEnvironment::ready("git version 2.39.5")));
    EXPECT_TRUE(check.startupResumed());

    // A later successful check reopens nothing; a link parked meanwhile is opened.
    host.log.clear();
    // Startup has already resumed, so the log ends at the check's result and the selected project
    // is not restored a second time.
    ASSERT_TRUE(runCheck(check, GitEnvironment::ready("git version 2.39.5")));
    EXPECT_EQ(host.log.back(), "checked ready");
    // The link is expected back exactly as parked, with "%2F" still encoded; decoding is not the
    // check's work.
    host.pendingLink = "tovak://open?repo=%2Fx";
    ASSERT_TRUE(runCheck(check, GitEnvironment::ready("git version 2.39.5")));
    EXPECT_EQ(host.log.back(), "link tovak://open?repo=%2Fx");
}

TEST(GitStartupCheck, APendingLinkWinsAndADemoRunWithoutProjectsCreatesTheDemo) {
    GitHost linked;
    // This host still has projects and a selected path, so ending with the link rather than a
    // restore shows which of the two takes precedence.
    linked.pendingLink = "tovak://open?repo=%2Fy";
    GitStartupCheck first(linked, false);
    ASSERT_TRUE(runCheck(first, GitEnvironment::ready("git version 2")));
    EXPECT_EQ(linked.log.back(), "link tovak://open?repo=%2Fy");

    // The demo needs both the flag passed to the check and a host without projects. The next host
    // has the flag but keeps its projects, and gets its selected one restored instead.
    GitHost demo;
    demo.projects = false;
    demo.selected.reset();
    GitStartupCheck second(demo, true);
    ASSERT_TRUE(runCheck(second, GitEnvironment::ready("git version 2")));
    EXPECT_EQ(demo.log.back(), "demo");

    GitHost demoWithProjects;
    GitStartupCheck third(demoWithProjects, true);
    ASSERT_TRUE(runCheck(third, GitEnvironment::ready("git version 2")));
    EXPECT_EQ(demoWithProjects.log.back(), "restore /work/repo");
}

// A quit host over a real configuration file; its save behaves as the store does: the file is
// replaced whole, except when it could not be read at start, when every save is refused.
struct Quit final : QuitHost {
    std::vector<std::string> log;
    std::string file;
    bool isBusy = false;
    bool unsaved = false;
    UnsavedAnswer answer = UnsavedAnswer::cancel;
    // True leaves the terminals running: the quit logs "note" and ends with "detach". False logs
    // "shutdown" and ends with "stop".
    bool keep = true;
    // The two save failures differ in outcome: an unreadable configuration is reported and the
    // quit goes on, while an unwritable one is reported and the quit is called off.
    bool unreadable = false;
    bool unwritable = false;
    bool service = true;
    bool serviceFails = false;
    bool busy() const override { return isBusy; }
    void showBusyAlert(const std::string& m) override { log.push_back("alert " + m); }
    bool hasUnsavedChanges() const override { return unsaved; }
    UnsavedAnswer askAboutUnsavedChanges(const std::string& m, const std::string& i) override {
        log.push_back("ask " + m + " / " + i);
        return answer;
    }
    void saveAllEditors() override { log.push_back("save editors"); }
    bool keepTerminalsRunning() const override { return keep; }
    void noteTerminalsKeepRunningAtQuit() override { log.push_back("note"); }
    bool configurationUnreadable() const override { return unreadable; }
    void saveNow() override {
        // Throws before the file is touched, so the bytes on disk stay as they were and no "saved"
        // entry appears.
        if (unreadable) throw ShellError("个人配置无法读取，未保存，以免覆盖原文件。");
        if (unwritable) throw ShellError("保存个人配置失败：写入配置失败。请检查配置目录权限。");
        writeFileAtomically(file, "{\"version\":1}", 0600);
        log.push_back("saved");
    }
    void drainSnapshotCacheWrites() override { log.push_back("drain"); }
    bool hasTerminalService() const override { return service; }
    void shutDownTerminalService() override {
        // Throws before logging, so "shutdown" in a log means that the service did close.
        if (serviceFails) throw ShellError("终端服务没有按请求关闭连接。");
        log.push_back("shutdown");
    }
    bool isIncompatibleTerminalService(const std::exception&) const override { return false; }
    void reportTerminalServiceError(const std::exception&) override {}
    void cancelProjectSearch() override { log.push_back("cancel search"); }
    void detachTerminals() override { log.push_back("detach"); }
    void stopTerminals() override { log.push_back("stop"); }
    void reportFailure(const std::string& t, const std::string& d) override { log.push_back("report " + t + ": " + d); }
};

TEST(QuitFlow, QuittingWithAnUnreadableConfigurationReportsThenEndsAndLeavesTheFileAlone) {
    TempDir dir;
    Quit host;
    host.file = dir / "workspace.json";
    // Cut off in the middle of an array and ended with the byte 0xff, which is never valid in
    // UTF-8, so the text can be read neither as JSON nor as UTF-8. The test compares it byte for
    // byte afterwards.
    const std::string garbage = "{\"version\": 1, \"projects\": [trunc\xff";
    test::writeFile(host.file, garbage);
    host.unreadable = true;
    EXPECT_TRUE(QuitFlow::prepareToQuit(host));
    // The report stands where "saved" would be, and the steps after it still run, through to
    // "detach".
    EXPECT_EQ(host.log, (std::vector<std::string>{"note",
                                                  "report 退出 Tovak 失败: 个人配置无法读取，未保存，以免覆盖原文件。",
                                                  "drain", "cancel search", "detach"}));
    EXPECT_EQ(test::readFile(host.file), garbage);

    // A configuration that only cannot be written still keeps the app running.
    Quit readOnly;
    readOnly.file = dir / "other.json";
    readOnly.unwritable = true;
    EXPECT_FALSE(QuitFlow::prepareToQuit(readOnly));
    // The report is the last entry: nothing is drained and the terminals are not detached, since
    // the app goes on running.
    EXPECT_EQ(readOnly.log.back(), "report 退出 Tovak 失败: 保存个人配置失败：写入配置失败。请检查配置目录权限。");
}

TEST(QuitFlow, RefusesWhileBusyAsksAboutUnsavedEditsAndEndsOrKeepsTheTerminals) {
    TempDir dir;
    // One way of quitting: setUp changes a fresh host, quits is the expected answer, and log is
    // the complete list of calls, so an extra step fails the case as surely as a missing one.
    struct Case {
        const char* what;
        std::function<void(Quit&)> setUp;
        bool quits;
        std::vector<std::string> log;
    };
    const std::string ask = "ask 有文件尚未保存 / 包含其他项目中打开的编辑。";
    // A busy app is refused before anything is asked. Discarding leaves out "save editors" but
    // still saves the configuration. In the last case the configuration is already saved and the
    // cache drained when the service fails; the quit then stops before "cancel search" and "stop",
    // so the terminals survive the refusal.
    const std::vector<Case> cases = {
        {"busy", [](Quit& q) { q.isBusy = true; }, false, {"alert 操作正在执行，请完成后再退出。"}},
        {"cancel", [](Quit& q) { q.unsaved = true; }, false, {ask}},
        {"save all", [](Quit& q) { q.unsaved = true; q.answer = QuitHost::UnsavedAnswer::saveAll; }, true,
         {ask, "save editors", "note", "saved", "drain", "cancel search", "detach"}},
        {"discard, stop terminals", [](Quit& q) { q.unsaved = true; q.answer = QuitHost::UnsavedAnswer::discard; q.keep = false; },
         true, {ask, "saved", "drain", "shutdown", "cancel search", "stop"}},
        {"service fails", [](Quit& q) { q.keep = false; q.serviceFails = true; }, false,
         {"saved", "drain", "report 退出 Tovak 失败: 终端服务没有按请求关闭连接。"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own host, so neither flags nor log entries carry over from the case
        // before.
        Quit host;
        host.file = dir / "workspace.json";
        c.setUp(host);
        EXPECT_EQ(QuitFlow::prepareToQuit(host), c.quits);
        EXPECT_EQ(host.log, c.log);
    }
}

// Keeps the callbacks it is given instead of acting on them, so a test decides when the Git check
// ends and when the model changes.
struct Boot final : StartupHost {
    std::vector<std::string> log;
    bool resumed = false;
    bool usable = true;
    bool snapshot = false;
    bool isBusy = false;
    std::function<void()> gitDone;
    void mark(const std::string& n) override { log.push_back(n); }
    void refreshAgentExecutables() override { log.push_back("agents"); }
    void installQuickNoteHotKey() override { log.push_back("hotkey"); }
    void attachDelegate() override { log.push_back("delegate"); }
    void attachIntake() override { log.push_back("intake"); }
    void attachNotifier() override { log.push_back("notifier"); }
    void installHoldMonitor() override { log.push_back("monitor"); }
    void activateApplication() override { log.push_back("activate"); }
    bool startupResumed() const override { return resumed; }
    void runGitCheck(std::function<void()> done) override {
        log.push_back("git check");
        // Nothing runs here. The sequence stays at "git check" until the test calls gitDone
        // itself.
        gitDone = std::move(done);
    }
    void restoreBackgroundTerminals() override { log.push_back("terminals"); }
    void updateTerminalTabs() override { log.push_back("tabs"); }
    bool gitUsable() const override { return usable; }
    bool hasSnapshot() const override { return snapshot; }
    bool busy() const override { return isBusy; }
    // Keeps one follower at a time, and an empty function ends the following. The tests therefore
    // read `changed` as a flag for whether the sequence is still waiting on the model.
    void followSnapshotAndBusy(std::function<void()> call) override { changed = std::move(call); }
    std::function<void()> changed;
    // The model's state moves on and the change reaches whoever follows it.
    void set(bool hasSnapshot, bool busyNow) {
        // Both values are stored before the call, so the follower never sees a new snapshot next
        // to an old busy state.
        snapshot = hasSnapshot;
        isBusy = busyNow;
        // Calls a copy, because the follower may stop following during the call. That empties
        // `changed`, and a function must not be destroyed while it is running.
        if (auto call = changed) call();
    }
    void runPresentation(const std::string& v) override { log.push_back("present " + v); }
    void warmReader() override { log.push_back("warm"); }
    void startUpdateChecking() override { log.push_back("updates"); }
    void refreshBoard() override { log.push_back("board"); }
};

TEST(StartupSequence, BootstrapsOnceInOrderAndPresentsOnceASnapshotShowsAndTheModelIsIdle) {
    ManualClock clock;
    Boot host;
    StartupSequence sequence(host, clock, std::string("pull"));
    sequence.windowShown();
    EXPECT_EQ(host.log, (std::vector<std::string>{"launch.windowTask", "agents", "hotkey", "delegate", "intake",
                                                  "notifier", "monitor", "activate", "git check"}));
    host.log.clear();
    host.gitDone();
    EXPECT_EQ(host.log, (std::vector<std::string>{"terminals", "tabs"}));
    ASSERT_TRUE(host.changed); // the wait follows the model
    clock.advance(3s); // no snapshot yet: warm-up and updates wait with the presentation
    EXPECT_EQ(host.log.size(), 2u);
    // A snapshot alone is not enough: while the model is busy the pause does not start, so the
    // second that follows adds nothing to the log.
    host.set(true, true);
    clock.advance(1s);
    EXPECT_EQ(host.log.size(), 2u);
    host.set(true, false); // seen idle: the pause starts now, and later changes leave it alone
    EXPECT_FALSE(host.changed);
    // 999 ms plus 1 ms make the 1 s pause counted from the idle moment. The 4 s that passed
    // earlier do not shorten it.
    clock.advance(999ms);
    EXPECT_EQ(host.log.size(), 2u);
    clock.advance(1ms);
    EXPECT_EQ(host.log, (std::vector<std::string>{"terminals", "tabs", "present pull", "updates"}));
    // The warm-up is due 800 ms after the presentation, not after the window was shown.
    clock.advance(800ms);
    EXPECT_EQ(host.log.back(), "warm");
    host.log.clear();
    // Subtracts the 800 ms already spent, so this lands exactly 5 s after the presentation, when
    // the board is first refreshed.
    clock.advance(5s - 800ms);
    EXPECT_EQ(host.log, std::vector<std::string>{"board"});
    host.usable = false;
    // The board is due every 120 s after its first refresh. A round without usable Git logs
    // nothing but does not end the loop: the next round adds the second "board" expected below.
    clock.advance(120s); // not usable: skipped
    host.usable = true;
    clock.advance(120s);
    EXPECT_EQ(host.log, (std::vector<std::string>{"board", "board"}));

    // A reopened window runs only its board loop; the closed one's loop stopped.
    sequence.windowClosed();
    host.log.clear();
    // Ten minutes would hold five rounds of 120 s, so a loop still running would show in the log.
    clock.advance(10min);
    EXPECT_TRUE(host.log.empty());
    sequence.windowShown();
    clock.advance(5s);
    EXPECT_EQ(host.log, std::vector<std::string>{"board"});
}

TEST(StartupSequence, AProjectShownBeforeTheWaitIsPresentedAfterThePauseWithoutAChange) {
    ManualClock clock;
    Boot host;
    // With startup already resumed and an idle snapshot present there is nothing to wait for: no
    // follower is set, and the 1 s pause starts as soon as the window is shown.
    host.resumed = true;
    host.snapshot = true;
    StartupSequence sequence(host, clock, std::string("stash"));
    sequence.windowShown();
    EXPECT_FALSE(host.changed);
    clock.advance(999ms);
    // Counts one entry instead of comparing the whole log, because the startup steps and other
    // timed work write to it as well.
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "present stash"), 0);
    clock.advance(1ms);
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "present stash"), 1);
}

TEST(StartupSequence, WithoutUsableGitNothingIsPresentedAndClosingGivesUpTheWait) {
    ManualClock clock;
    Boot missing;
    missing.usable = false;
    StartupSequence first(missing, clock, std::string("pull"));
    first.windowShown();
    missing.gitDone();
    // No time has passed since the check ended, so without usable Git the updates start at once,
    // with no wait for a snapshot.
    EXPECT_EQ(missing.log.back(), "updates");
    // An hour is long enough for the presentation pause and for many board rounds; neither may
    // leave an entry while Git stays unusable.
    clock.advance(1h);
    EXPECT_EQ(std::count(missing.log.begin(), missing.log.end(), "present pull"), 0);
    EXPECT_EQ(std::count(missing.log.begin(), missing.log.end(), "board"), 0);

    Boot waiting;
    waiting.resumed = true; // no second git check
    StartupSequence second(waiting, clock, std::string("pull"));
    second.windowShown();
    EXPECT_EQ(std::count(waiting.log.begin(), waiting.log.end(), "git check"), 0);
    clock.advance(10s);
    ASSERT_TRUE(waiting.changed);
    second.windowClosed();
    EXPECT_FALSE(waiting.changed); // no longer followed
    // Closing the window ends the wait but does not cancel what was queued behind it: updates
    // start right away and the warm-up still follows. Only the presentation is dropped.
    EXPECT_EQ(waiting.log.back(), "updates");
    clock.advance(1h);
    EXPECT_EQ(waiting.log.back(), "warm");
    EXPECT_EQ(std::count(waiting.log.begin(), waiting.log.end(), "present pull"), 0);
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

// Builds the screen from plain values with no host or clock. A missing Git and an unavailable one
// both pass their detail text through and differ in the headline.
TEST(StartupScreenState, ExplainsEachStateOfTheCheck) {
    EXPECT_FALSE(StartupScreenState::of({}, std::nullopt).showsRecheck);
    auto checking = StartupScreenState::of({GitStartupState::Kind::checking, std::nullopt}, std::nullopt);
    EXPECT_TRUE(checking.spinner && checking.centred);
    EXPECT_EQ(checking.statusText, "正在检查 Git 环境…");
    auto ready = StartupScreenState::of(GitStartupState::checked(GitEnvironment::ready("git version 2")), "m");
    EXPECT_EQ(ready.statusText, "Git 已就绪。");
    EXPECT_TRUE(ready.showsRecheck);
    EXPECT_EQ(ready.installMessage, "m");
    auto missing = StartupScreenState::of(GitStartupState::checked(GitEnvironment::gitMissing("找不到 /usr/bin/git")),
                                          std::nullopt);
    EXPECT_EQ(missing.headline, "需要安装 Git");
    EXPECT_EQ(missing.details, "找不到 /usr/bin/git");
    EXPECT_FALSE(missing.spinner);
    auto broken = StartupScreenState::of(GitStartupState::checked(GitEnvironment::unavailable("exit 1")), std::nullopt);
    EXPECT_EQ(broken.headline, "Git 暂不可用");
    EXPECT_EQ(broken.details, "exit 1");
}

} // namespace
} // namespace tovak
